// TextMetrics: measuring and drawing a line of text in the system font, DejaVu Sans (bold:
// DejaVu Sans Bold) rasterised by FreeType at one pixel per point. Used by labels, the ad
// client's badge and anything else that sizes itself to text. The font folder is the setting
// "ui.font_folder" (default /usr/share/fonts/truetype/dejavu). Stands on Bitmap and Settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ui/Bitmap.h"

namespace host::ui {

class TextMetrics {
 public:
  static constexpr const char* kFontFolderSetting = "ui.font_folder";

  // Where each code point of a line starts: its pen position in points from the line's left
  // edge (kerning included, never rounded), and the advance width and line height of the whole.
  struct Layout {
    std::vector<double> penX;  // one per code point of DecodeUtf8(text)
    double width = 0;
    double height = 0;
  };

  // The advance width (with kerning) and the line height of the text, in points; nothing when
  // the font cannot be loaded. Invalid UTF-8 bytes count as U+FFFD.
  static std::optional<Size> Measure(std::string_view text, const Font& font);
  // The same with the pen position of every code point; nothing when the font cannot be loaded.
  static std::optional<Layout> LayOut(std::string_view text, const Font& font);
  // Draws the text with its top-left corner at `origin` (points, before `transform`); false when
  // the font cannot be loaded.
  // The code points of UTF-8 text; an invalid byte becomes U+FFFD.
  static std::u32string DecodeUtf8(std::string_view text);
  static bool Draw(Canvas& canvas, std::string_view text, Point origin, const Font& font, Color color,
                   const Transform& transform, double alpha = 1.0);
};

}  // namespace host::ui
