/*
 * Turns a list of Latin-1 characters into a glyph atlas at single and double resolution, plus the
 * description that locates each glyph in it. BuildFont measures each character at the nominal
 * pixel size, queues one cell with a painter for it, packs the atlas, then reads the packed
 * rectangles back in the same order. A character's index in the list is its glyph number, so
 * reordering the list changes what already encoded text shows.
 */
#include "tools/mkbundle/BitmapFonts.h"

#include <cairo.h>

#include <cmath>

#include "tools/mkbundle/Atlas.h"

namespace mkbundle {
namespace {

// How a font's glyph cells are cut: the face size, the rows above and below the baseline, the
// padding left and right (together the letter spacing eats them), outline and shadow widths.
struct CellStyle {
  double pixelSize;
  int above, below;
  int padLeft, padRight;
  double outline;
  double shadow;
};

// In each row padLeft plus padRight equals the size of that font's letter spacing: 7 + 8 against
// -15, and 5 + 5 against -10. Changing one without the other alters the gap between letters.
const CellStyle kCellStyles[2] = {
    {24.0, 28, 9, 7, 8, 2.2, 1.6},  // large: font height 33, baseline 26 rows below the line top
    {16.0, 19, 6, 5, 5, 1.6, 1.1},  // small: font height 22, baseline 17 rows below the line top
};

// Latin-1 codes equal the first 256 Unicode code points, so two bytes are enough: 0xE9 becomes
// 0xC3 0xA9.
std::string Utf8Of(unsigned char c) {
  std::string s;
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return s;
}

// The caller owns the result and must destroy it. Hinting is off here and in the painter of
// BuildFont, so measured and drawn widths agree.
cairo_scaled_font_t* ScaledFont(double size) {
  cairo_matrix_t matrix, identity;
  cairo_matrix_init_scale(&matrix, size, size);
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_scaled_font_t* font =
      cairo_scaled_font_create(CairoFace(Face::kSansBold), &matrix, &identity, options);
  cairo_font_options_destroy(options);
  return font;
}

}  // namespace

std::string CharacterListText() {
  std::string list;
  list.push_back(' ');
  list.push_back(static_cast<char>(0xA0));
  list.push_back('-');
  for (char d = '0'; d <= '9'; ++d) list.push_back(d);
  // Skips what was already added, so no character gets two glyph numbers; '!' becomes glyph 13 and
  // 'A' glyph 34.
  for (int c = 33; c <= 126; ++c) {
    if (c == '-' || (c >= '0' && c <= '9')) continue;
    list.push_back(static_cast<char>(c));
  }
  for (int c = 0xA1; c <= 0xFF; ++c) {
    if (c == 0xAD) continue;  // the soft hyphen has no picture of its own
    list.push_back(static_cast<char>(c));
  }
  return list;
}

FontArt BuildFont(int which, const Palette& pal, const std::string& characters) {
  const CellStyle& style = kCellStyles[which == 0 ? 0 : 1];
  const FontMetrics& metrics = which == 0 ? kLargeFont : kSmallFont;
  FontArt art;
  art.description.extended = true;
  art.description.height = metrics.height;
  art.description.spaceWidth = metrics.spaceWidth;
  art.description.letterSpacing = metrics.letterSpacing;

  cairo_scaled_font_t* font = ScaledFont(style.pixelSize);
  const Rgba ink = Darker(Argb(pal.outline), 0.35);
  Atlas atlas(512, 1);
  std::vector<int> modules;
  const int cellH = style.above + style.below;
  for (size_t i = 0; i < characters.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(characters[i]);
    const std::string text = Utf8Of(c);
    cairo_text_extents_t ext;
    cairo_scaled_font_text_extents(font, text.c_str(), &ext);
    const bool blank = i < 2;  // glyphs 0 and 1 are spaces: the engine gives them the space width
    // In the large font an x_advance of 16.7 gives a cell of 17 + 7 + 8 = 32 pixels, and the
    // letter spacing of -15 brings the step back to 17.
    const int advance = blank ? metrics.spaceWidth
                              : static_cast<int>(std::lround(ext.x_advance)) + style.padLeft + style.padRight;
    const double size = style.pixelSize;
    // Captures by value, so the painter does not depend on this iteration's locals still existing
    // when it runs.
    modules.push_back(atlas.Add(advance, cellH, [=](cairo_t* cr) {
      if (blank) return;
      cairo_set_font_face(cr, CairoFace(Face::kSansBold));
      cairo_set_font_size(cr, size);
      cairo_font_options_t* options = cairo_font_options_create();
      cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
      cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
      cairo_set_font_options(cr, options);
      cairo_font_options_destroy(options);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      // Shadow, outline, then the white body.
      cairo_move_to(cr, style.padLeft + style.shadow, style.above + style.shadow);
      cairo_text_path(cr, text.c_str());
      SetColour(cr, WithAlpha(ink, 0.55));
      cairo_set_line_width(cr, style.outline * 2);
      cairo_stroke_preserve(cr);
      cairo_fill(cr);
      cairo_move_to(cr, style.padLeft, style.above);
      cairo_text_path(cr, text.c_str());
      SetColour(cr, ink);
      // The stroke straddles the letter's edge, hence the doubled width; the white fill then
      // covers the inner half.
      cairo_set_line_width(cr, style.outline * 2);
      cairo_stroke_preserve(cr);
      SetColour(cr, Rgba{1, 1, 1, 1});
      cairo_fill(cr);
    }));
  }
  cairo_scaled_font_destroy(font);
  atlas.Pack();
  for (size_t i = 0; i < characters.size(); ++i) {
    const AtlasRect& r = atlas.rect(modules[i]);
    bundle::FontGlyph g;
    g.glyph = static_cast<int>(i);
    g.advance = r.w;
    g.height = r.h;
    g.textureX = r.x;
    g.textureY = r.y;
    g.baseline = style.above;
    art.description.glyphs.push_back(g);
  }
  art.image1x = atlas.Render(1);
  art.image2x = atlas.Render(2);
  return art;
}

}  // namespace mkbundle
