/*
 * Measures, lays out and paints one bitmap font per weight and size, then writes a metrics file
 * for each and one texture pack for all of them. WriteOverlayFonts drives the work: for each size,
 * Build measures the characters with a scaled font, queues a cell per character in an atlas, packs
 * it, and only then reads the cell positions and renders both images. Glyph numbers are positions
 * in the character list, so reordering that list renumbers the glyphs of every font.
 */
#include "tools/mkbundle/OverlayFonts.h"

#include <cairo.h>

#include <cmath>

#include "tools/bundle/FontFile.h"
#include "tools/bundle/TexturePack.h"
#include "tools/mkbundle/Atlas.h"
#include "tools/mkbundle/Canvas.h"

namespace mkbundle {
namespace {

// Transparent columns left and right of each glyph; the letter spacing takes them back.
constexpr int kPad = 1;

// Cairo's text calls take UTF-8, while the character list holds Latin-1 bytes. From 0x80 up a byte
// becomes two: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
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

// Must match the options Build measures with; hinted drawing could shift outlines away from the
// measured advances, and differently at 1x and 2x.
void Unhinted(cairo_t* cr) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

// One description serves both images: its coordinates are those of the 1x atlas.
struct BuiltFont {
  bundle::FontDescription description;
  Pixels image1x;
  Pixels image2x;  // the double-resolution twin
};

BuiltFont Build(const OverlayFontSize& which, const std::string& characters) {
  const Face face = which.bold ? Face::kSansBold : Face::kSans;
  const double size = which.size;
  cairo_matrix_t matrix, identity;
  cairo_matrix_init_scale(&matrix, size, size);
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_scaled_font_t* font = cairo_scaled_font_create(CairoFace(face), &matrix, &identity, options);
  cairo_font_options_destroy(options);
  cairo_font_extents_t extents;
  cairo_scaled_font_extents(font, &extents);
  // Rounded up so that a fractional ascent or descent still gets a whole row: an ascent of 11.2
  // takes 12 rows.
  const int above = static_cast<int>(std::ceil(extents.ascent));
  const int below = static_cast<int>(std::ceil(extents.descent));
  cairo_text_extents_t space;
  cairo_scaled_font_text_extents(font, " ", &space);
  const int spaceWidth = static_cast<int>(std::lround(space.x_advance));

  BuiltFont out;
  out.description.extended = true;
  // The engine puts the baseline at 0.8 of the font height below the line's top: the height is
  // the smallest whose 0.8 reaches the ascent.
  int height = static_cast<int>(std::ceil(above / 0.8));
  while (static_cast<int>(height * 0.8) < above) ++height;
  out.description.height = height;
  out.description.spaceWidth = spaceWidth;
  out.description.letterSpacing = -2 * kPad;

  Atlas atlas(256, 1);
  std::vector<int> cells;
  for (size_t i = 0; i < characters.size(); ++i) {
    const std::string text = Utf8Of(static_cast<unsigned char>(characters[i]));
    cairo_text_extents_t ext;
    cairo_scaled_font_text_extents(font, text.c_str(), &ext);
    // The first two entries of the character list get empty cells as wide as a space, whatever
    // bytes stand there.
    const bool blank = i < 2;
    // An advance of 7.6 rounds to 8 and makes a cell 10 wide; the letter spacing of -2 then moves
    // the pen by 8 again.
    const int advance = (blank ? spaceWidth : static_cast<int>(std::lround(ext.x_advance))) + 2 * kPad;
    // Captured by value, so the painter doesn't depend on this iteration's locals. It sets face
    // and size itself instead of using the scaled font, which is destroyed before the atlas is
    // rendered.
    cells.push_back(atlas.Add(advance, above + below, [=](cairo_t* cr) {
      if (blank) return;
      cairo_set_font_face(cr, CairoFace(face));
      cairo_set_font_size(cr, size);
      Unhinted(cr);
      cairo_move_to(cr, kPad, above);
      SetColour(cr, Rgba{1, 1, 1, 1});
      cairo_show_text(cr, text.c_str());
    }));
  }
  cairo_scaled_font_destroy(font);
  atlas.Pack();
  for (size_t i = 0; i < characters.size(); ++i) {
    const AtlasRect& r = atlas.rect(cells[i]);
    bundle::FontGlyph g;
    g.glyph = static_cast<int>(i);
    // The cell width, padding included, which is why the description's letter spacing has to be
    // negative.
    g.advance = r.w;
    g.height = r.h;
    g.textureX = r.x;
    g.textureY = r.y;
    // The same row the painter used as its pen height, so the two must change together.
    g.baseline = above;
    out.description.glyphs.push_back(g);
  }
  out.image1x = atlas.Render(1);
  out.image2x = atlas.Render(2);
  return out;
}

}  // namespace

// The order here is also the order of the pack's entries. Each pair must be unique, because weight
// and size alone make up the file and entry names.
std::vector<OverlayFontSize> OverlayFontSizes() {
  // Plain: table rows and tickers (12), help text (14), fields (16), the default label (17), the
  // player's name fitted from 16 up to 33 (16, 20, 24, 28, 33). Bold: captions (14), button
  // titles (15), results (16), help headings (18), page headers (20).
  return {{false, 10}, {false, 12}, {false, 14}, {false, 16}, {false, 17}, {false, 20}, {false, 24},
          {false, 28}, {false, 33}, {true, 14},  {true, 15},  {true, 16},  {true, 18},  {true, 20}};
}

std::string OverlayFontName(const OverlayFontSize& font) {
  return std::string("ZUZ_font_") + (font.bold ? "bold_" : "regular_") + std::to_string(font.size);
}

host::ErrorPtr WriteOverlayFonts(const std::string& folder, const std::string& characters) {
  bundle::TexturePackDescription pack;
  for (const OverlayFontSize& which : OverlayFontSizes()) {
    BuiltFont font = Build(which, characters);
    const std::string name = OverlayFontName(which);
    // Font files go out one by one and the pack last, so a failure here leaves the earlier font
    // files in the folder without a new pack.
    if (host::ErrorPtr e =
            bundle::WriteBundleFile(folder + "/" + name + ".bin", bundle::EncodeFont(font.description)))
      return e;
    auto entry = [](const Pixels& pixels) {
      bundle::TextureImage image;
      image.format = bundle::PixelFormat::kRGBA8888;
      image.header = bundle::ImageHeader::kOwn;
      image.width = pixels.width;
      image.height = pixels.height;
      image.texels = pixels.rgba;
      return image;
    };
    pack.entries.push_back(
        bundle::TextureEntry{name + ".png", entry(font.image1x), bundle::BlockStorage::kCompressed});
    pack.entries.push_back(bundle::TextureEntry{bundle::TwinName(name + ".png"), entry(font.image2x),
                                                bundle::BlockStorage::kCompressed});
  }
  return bundle::WriteBundleFile(folder + "/" + kOverlayFontPack, bundle::EncodeTexturePack(pack));
}

}  // namespace mkbundle
