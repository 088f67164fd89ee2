// TextMetrics: one FreeType face per font file, loaded on first use and kept.
#include "host/ui/TextMetrics.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "host/core/Settings.h"
#include "host/ui/FreeTypeApi.h"

namespace host::ui {

namespace {

// Measures and draws a line of text with FreeType faces held in one mutex-guarded state. LayOut
// and Draw each take the lock, get a sized face from FaceFor, decode the text and move a pen by
// kerning and advance in the same way, so measured positions match drawn ones. Measure goes
// through LayOut and must not be called with the lock held.
const bool kDefaults =
    host::Settings::DefineDefault(TextMetrics::kFontFolderSetting, "/usr/share/fonts/truetype/dejavu");

struct Faces {
  std::mutex mutex;
  FT_Library library = nullptr;
  std::map<std::string, FT_Face> faces;  // by path; null for files that failed
};

// Allocated once and never deleted, so the mutex and faces stay usable while other static objects
// are destroyed.
Faces& State() {
  static Faces* faces = new Faces();
  return *faces;
}

// The face for the font, sized; null when unavailable. Call with the mutex held.
FT_Face FaceFor(const Font& font) {
  (void)kDefaults;
  Faces& s = State();
  if (!FreeType().ok()) return nullptr;
  if (!s.library && FreeType().Init_FreeType(&s.library) != 0) {
    s.library = nullptr;
    return nullptr;
  }
  // The setting is read on every call and the path is the cache key, so a changed folder gets its
  // own faces.
  const std::string path = host::Settings::Current().Get(TextMetrics::kFontFolderSetting) +
                           (font.bold ? "/DejaVuSans-Bold.ttf" : "/DejaVuSans.ttf");
  auto it = s.faces.find(path);
  if (it == s.faces.end()) {
    FT_Face face = nullptr;
    if (FreeType().New_Face(s.library, path.c_str(), 0, &face) != 0) face = nullptr;
    // A failed load is stored as null too, so the same path is not opened again.
    it = s.faces.emplace(path, face).first;
  }
  FT_Face face = it->second;
  if (!face) return nullptr;
  const double size = std::clamp(font.size, 1.0, 512.0);
  // All sizes of a font file share one face, so the size is set on each call. FreeType takes 1/64
  // points, and at 72 dpi a point is a pixel: size 16 is passed as 1024.
  if (FreeType().Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72) != 0)
    return nullptr;
  return face;
}

}  // namespace

std::u32string TextMetrics::DecodeUtf8(std::string_view text) {
  std::u32string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // The mask keeps the payload bits of the lead byte. For C3 A9, C3 & 1F gives 3, and (3 << 6) |
    // 29 gives E9, all in hex.
    char32_t cp = len == 1 ? b : (len ? b & (0x7F >> len) : 0);
    bool ok = len > 0 && i + len <= text.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // Only one byte is skipped, so decoding picks up again at the very next one: C3 41 gives
      // U+FFFD and then "A".
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::optional<Size> TextMetrics::Measure(std::string_view text, const Font& font) {
  std::optional<Layout> layout = LayOut(text, font);
  if (!layout) return std::nullopt;
  return Size{layout->width, layout->height};
}

std::optional<TextMetrics::Layout> TextMetrics::LayOut(std::string_view text, const Font& font) {
  // Held to the end because loading a glyph overwrites the slot of the shared face.
  std::lock_guard<std::mutex> lock(State().mutex);
  FT_Face face = FaceFor(font);
  if (!face) return std::nullopt;
  Layout layout;
  double width = 0;
  FT_UInt previous = 0;
  const std::u32string codePoints = DecodeUtf8(text);
  layout.penX.reserve(codePoints.size());
  for (char32_t cp : codePoints) {
    const FT_UInt glyph = FreeType().Get_Char_Index(face, cp);
    // Glyph 0 means the font lacks the character, and previous is also 0 at the start of the line;
    // neither is kerned.
    if (previous && glyph && FT_HAS_KERNING(face)) {
      FT_Vector kern;
      if (FreeType().Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern) == 0)
        width += kern.x / 64.0;
    }
    // Recorded after kerning and before the advance. A glyph that fails to load still gets its
    // entry, which keeps one position per code point.
    layout.penX.push_back(width);
    if (FreeType().Load_Glyph(face, glyph, FT_LOAD_NO_HINTING) == 0) width += face->glyph->advance.x / 64.0;
    previous = glyph;
  }
  layout.width = width;
  layout.height = face->size->metrics.height / 64.0;
  return layout;
}

bool TextMetrics::Draw(Canvas& canvas, std::string_view text, Point origin, const Font& font, Color color,
                       const Transform& transform, double alpha) {
  std::lock_guard<std::mutex> lock(State().mutex);
  FT_Face face = FaceFor(font);
  if (!face) return false;
  // The origin is the top-left corner, while glyphs are placed from the baseline, one ascent
  // lower.
  const double ascent = face->size->metrics.ascender / 64.0;
  double penX = origin.x;
  FT_UInt previous = 0;
  for (char32_t cp : DecodeUtf8(text)) {
    const FT_UInt glyph = FreeType().Get_Char_Index(face, cp);
    if (previous && glyph && FT_HAS_KERNING(face)) {
      FT_Vector kern;
      if (FreeType().Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern) == 0)
        penX += kern.x / 64.0;
    }
    previous = glyph;
    if (FreeType().Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    // The coverage as a premultiplied bitmap of the colour, drawn one pixel per point.
    if (bm.width > 0 && bm.rows > 0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
      Bitmap glyphImage(static_cast<int>(bm.width), static_cast<int>(bm.rows));
      auto& px = glyphImage.pixels();
      for (unsigned y = 0; y < bm.rows; ++y) {
        for (unsigned x = 0; x < bm.width; ++x) {
          // Source rows are pitch bytes apart, but the target is packed at four bytes a pixel.
          // Coverage 128 with an opaque colour whose red is 0.5 stores red 64 and alpha 128.
          const double cov = bm.buffer[y * bm.pitch + x] / 255.0 * color.a;
          uint8_t* p = &px[(static_cast<size_t>(y) * bm.width + x) * 4];
          p[0] = static_cast<uint8_t>(color.r * cov * 255 + 0.5);
          p[1] = static_cast<uint8_t>(color.g * cov * 255 + 0.5);
          p[2] = static_cast<uint8_t>(color.b * cov * 255 + 0.5);
          p[3] = static_cast<uint8_t>(cov * 255 + 0.5);
        }
      }
      // bitmap_top counts upwards from the baseline and y grows downwards, so it is subtracted.
      const Rect where(penX + slot->bitmap_left, origin.y + ascent - slot->bitmap_top, bm.width, bm.rows);
      canvas.drawBitmap(glyphImage, where, transform, alpha);
    }
    penX += slot->advance.x / 64.0;
  }
  return true;
}

}  // namespace host::ui
