// ViewPainter: paints a view tree of host/ui through the engine's 2D context. Images are uploaded
// once as engine textures and lines of text converted and measured once (both kept while they are
// painted, released when a few hundred paints pass without them), stretchable images are drawn in
// nine parts, text is drawn with the overlay's bitmap fonts from the bundle ("ZUZ_fonts.bin" and
// its "ZUZ_font_<weight>_<size>.bin" files), each glyph where host/ui's text metrics put it (the
// pen moves by the face's fractional advances; only each glyph's own place is rounded) so that
// layout and pixels agree, and views that clip their subviews set the context's clip. The game's host views
// (the social overlay over the game) paint with it inside a frame of the context. Stands on Graphics, Image,
// Font and TextureManager of the legacy layer and on host/ui's Painter and TextMetrics.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/core/KeyedHash.h"
#include "host/ui/Painter.h"

namespace host::ui {
class View;
}

namespace VUZ::Legacy {
class Font;
class Graphics;
class TFormatFont;
class Image;
class TextureManager;
}  // namespace VUZ::Legacy

class ViewPainter : public host::ui::Painter {
 public:
  // Bundle files of the bitmap fonts.
  static constexpr const char* kFontPack = "ZUZ_fonts.bin";
  static constexpr const char* kCharacterList = "fontdesc";
  // Paints after which an image not painted since is released.
  static constexpr int kTextureKeepPaints = 300;

  explicit ViewPainter(VUZ::Legacy::Graphics* graphics);
  ~ViewPainter() override;
  ViewPainter(const ViewPainter&) = delete;
  ViewPainter& operator=(const ViewPainter&) = delete;

  // Paints the view and its subviews, `toTarget` mapping the view's coordinates to the context's
  // logical points. Call it between the context's BeginFrame and EndFrame with its GL context
  // current; the draws are queued and drawn when the context flushes.
  void Paint(const host::ui::View& view, const host::ui::Transform& toTarget);
  // The transform that fits a screen of `width` x `height` points into the context, centred.
  host::ui::Transform FitTransform(double width, double height) const;

  // Reads the bitmap fonts from the bundle (once; Paint does it on first text). False when the
  // pack, the character list or any font is missing; text is then left out.
  bool LoadFonts();
  // Fonts loaded, and images held as textures.
  int fontCount() const { return static_cast<int>(fonts_.size()); }
  int textureCount() const { return static_cast<int>(textures_.size()); }
  // The size of the font text of `font` is drawn with (its point size; 0 without fonts).
  int FontSizeFor(const host::ui::Font& font) const;

  // Painter.
  void fillRect(const host::ui::Rect& rect, const host::ui::Transform& transform, host::ui::Color color,
                double alpha = 1.0) override;
  void drawBitmap(const host::ui::Bitmap& image, const host::ui::Rect& rect,
                  const host::ui::Transform& transform, double alpha = 1.0) override;
  void drawText(std::string_view text, host::ui::Point origin, const host::ui::Font& font,
                host::ui::Color color, const host::ui::Transform& transform, double alpha = 1.0) override;
  void pushClip(const host::ui::Rect& rect, const host::ui::Transform& transform) override;
  void popClip() override;

 private:
  struct LoadedFont {
    bool bold;
    int size;
    std::unique_ptr<VUZ::Legacy::Font> font;
  };
  struct Texture {
    std::unique_ptr<VUZ::Legacy::Image> image;
    uint64_t lastPaint = 0;
  };
  // A line of text as the font's glyphs, with the pen position of each glyph in points of the
  // text's size.
  struct Line {
    std::unique_ptr<VUZ::Legacy::TFormatFont> glyphs;
    std::vector<double> penX;
    uint64_t lastPaint = 0;
  };
  struct ClipBox {
    int x0, y0, x1, y1;
  };

  // The texture of a bitmap, uploaded on first use; null for an empty bitmap.
  VUZ::Legacy::Image* TextureOf(const host::ui::Bitmap& bitmap);
  const LoadedFont* FontFor(const host::ui::Font& font) const;
  // Makes `transform` the context's current transform (pushed; the caller pops).
  void PushMatrix(const host::ui::Transform& transform);
  void ApplyClip();
  void ReleaseUnused();

  VUZ::Legacy::Graphics* graphics_;
  std::unique_ptr<VUZ::Legacy::TextureManager> fontTextures_;
  std::vector<LoadedFont> fonts_;
  bool fontsTried_ = false;
  bool fontsLogged_ = false;
  std::unordered_map<uint64_t, Texture> textures_;
  // By text, size and weight; texts can come from servers (names, messages), so under the keyed
  // hash.
  std::unordered_map<std::string, Line, host::KeyedHash> lines_;
  uint64_t paints_ = 0;
  std::vector<ClipBox> clips_;
};
