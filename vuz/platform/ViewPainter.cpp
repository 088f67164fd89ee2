// ViewPainter: see ViewPainter.h.
#include "vuz/platform/ViewPainter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "host/core/Log.h"
#include "host/gl/GlApi.h"
#include "host/ui/Bitmap.h"
#include "host/ui/TextMetrics.h"
#include "host/ui/View.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/math/Matrix.h"

using host::ui::Bitmap;
using host::ui::Color;
using host::ui::Point;
using host::ui::Rect;
using host::ui::Transform;
using VUZ::Legacy::Graphics;

namespace {

constexpr const char* kTag = "ViewPainter";

uint8_t Byte(double v) {
  // Clamps first, then rounds to the nearest step: 0.45 gives 114.75 + 0.5, cut to 115; 1.7 gives
  // 255.
  return static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
}

// 0xAARRGGBB of a colour under an alpha.
int Argb(Color c, double alpha) {
  // Only the alpha byte takes the extra alpha; the colour bytes stay straight, as the context
  // blends them. Black at 0.45 under alpha 1 gives 0x73000000. From alpha byte 0x80 up the
  // returned int is negative, so a caller must cast it to unsigned before shifting.
  const uint32_t argb = (static_cast<uint32_t>(Byte(c.a * alpha)) << 24) |
                        (static_cast<uint32_t>(Byte(c.r)) << 16) | (static_cast<uint32_t>(Byte(c.g)) << 8) |
                        Byte(c.b);
  return static_cast<int>(argb);
}

// The text as Latin-1 bytes of the character list: code points outside it become '?'.
std::string ToCharacterList(std::string_view utf8) {
  // A table by byte value spares a search of the list for each character. The list must be loaded
  // by now, which LoadFonts sees to before drawText comes here.
  bool inList[256] = {};
  for (int i = 0; i < VUZ::Legacy::Font::cCharList_length; ++i)
    inList[static_cast<unsigned char>(VUZ::Legacy::Font::cCharList_[i])] = true;
  const char fallback = inList[static_cast<unsigned char>('?')] ? '?' : ' ';
  std::string out;
  // Exactly one byte goes out per code point, whether it is in the list or not; drawText relies on
  // this to match glyphs with the pens that TextMetrics lays out. The test against 256 comes first
  // because it guards the index.
  for (char32_t cp : host::ui::TextMetrics::DecodeUtf8(utf8))
    out.push_back(cp < 256 && inList[cp] ? static_cast<char>(cp) : fallback);
  return out;
}

// "ZUZ_font_bold_14.png" gives (true, 14); false for other names.
bool ParseFontName(const char* name, bool* bold, int* size) {
  if (name == nullptr) return false;
  char weight[16] = {};
  char tail[8] = {};
  int n = 0;
  // The widths 15 and 7 leave room for the closing zero in the two buffers. The letters-only set
  // stops the weight at the next underscore, and all three parts must be found.
  if (std::sscanf(name, "ZUZ_font_%15[a-z]_%d.%7s", weight, &n, tail) != 3) return false;
  if (std::string(tail) != "png" || n <= 0 || n > 100) return false;
  const std::string w(weight);
  // The out parameters are written only after every check has passed, so a false result leaves the
  // caller's values alone.
  if (w != "bold" && w != "regular") return false;
  *bold = w == "bold";
  *size = n;
  return true;
}

}  // namespace

// The context is borrowed, not owned: it must outlive the painter, or at least its last Paint.
ViewPainter::ViewPainter(Graphics* graphics) : graphics_(graphics) {}

ViewPainter::~ViewPainter() {
  // The fonts are let go here, in the body, so they are gone before the destruction of the members
  // reaches fontTextures_, whose images they draw from.
  fonts_.clear();
  textures_.clear();
}

Transform ViewPainter::FitTransform(double width, double height) const {
  if (graphics_ == nullptr || width <= 0 || height <= 0) return Transform::Identity();
  const double w = graphics_->GetWidth();
  const double h = graphics_->GetHeight();
  // The smaller ratio keeps the whole view visible, and the spare space is split evenly. A 400 x
  // 300 view on a 1000 x 600 target gets s = min(2.5, 2) = 2, is 800 x 600 there and moves right
  // by 100.
  const double s = std::min(w / width, h / height);
  return Transform::Scale(s, s).concat(Transform::Translation((w - width * s) / 2, (h - height * s) / 2));
}

void ViewPainter::Paint(const host::ui::View& view, const Transform& toTarget) {
  if (graphics_ == nullptr) return;
  // Counted before rendering, so that what this paint draws is stamped with its number. After
  // rendering, clips a view left pushed are popped, so none stays in force for whatever is drawn
  // next.
  ++paints_;
  view.render(*this, toTarget, 1.0);
  while (!clips_.empty()) popClip();
  // Must follow the render: the drawing methods use pointers into the caches, and entries used in
  // this paint have their fresh stamp only now.
  ReleaseUnused();
}

// --- Fonts --------------------------------------------------------------------------------------

bool ViewPainter::LoadFonts() {
  if (fontsTried_) return !fonts_.empty();
  // Set before the work, so a failed attempt is not repeated, with its file reads and warnings,
  // for each line of text.
  fontsTried_ = true;
  if (!VUZ::Legacy::Font::IsCharListLoaded() && !VUZ::Legacy::Font::Init(kCharacterList)) {
    host::Log::Warningf(kTag, "no character list \"%s\": text is left out", kCharacterList);
    return false;
  }
  fontTextures_ = std::make_unique<VUZ::Legacy::TextureManager>();
  if (!fontTextures_->OpenBinaryPack(kFontPack, Stream::FT_BUNDLE) || fontTextures_->GetCount() == 0) {
    host::Log::Warningf(kTag, "no font pack \"%s\": text is left out", kFontPack);
    return false;
  }
  for (int i = 0; i < fontTextures_->GetCount(); ++i) {
    bool bold = false;
    int size = 0;
    if (!ParseFontName(fontTextures_->GetName(i), &bold, &size)) continue;
    const std::string file =
        std::string("ZUZ_font_") + (bold ? "bold_" : "regular_") + std::to_string(size) + ".bin";
    auto font = std::make_unique<VUZ::Legacy::Font>();
    // The index i ties the glyph data to its image in the pack. It has meaning only within
    // fontTextures_, which is why drawText makes that the current texture manager.
    if (!font->Load(file.c_str(), i)) {
      host::Log::Warningf(kTag, "font \"%s\" could not be read", file.c_str());
      continue;
    }
    fontTextures_->LoadTextureIfNotAlready(i);
    // A font without its image is left out of the list, so FontFor cannot choose one that would
    // draw nothing.
    if (!fontTextures_->IsImageLoaded(i)) continue;
    fonts_.push_back({bold, size, std::move(font)});
  }
  std::sort(fonts_.begin(), fonts_.end(), [](const LoadedFont& a, const LoadedFont& b) {
    // Regular fonts come before bold ones, each by rising size: bold 14, regular 20, regular 12
    // become regular 12, regular 20, bold 14.
    return a.bold != b.bold ? !a.bold : a.size < b.size;
  });
  return !fonts_.empty();
}

const ViewPainter::LoadedFont* ViewPainter::FontFor(const host::ui::Font& font) const {
  // The same weight first; of its sizes the exact one, else the smallest larger (scaled down),
  // else the largest.
  const LoadedFont* best = nullptr;
  // The second pass, over the other weight, runs only if the wanted weight has no font at all; a
  // poor size in the right weight beats an exact one in the wrong weight.
  for (int pass = 0; pass < 2 && best == nullptr; ++pass) {
    const bool bold = pass == 0 ? font.bold : !font.bold;
    for (const LoadedFont& f : fonts_) {
      if (f.bold != bold) continue;
      if (best == nullptr) {
        best = &f;
        continue;
      }
      // "Larger" includes the exact size, with a small tolerance for fractions, and the smallest
      // of the larger ones wins. With 12, 14 and 18 loaded, a wish for 14 gets 14, one for 16 gets
      // 18 and one for 24 gets 18.
      const bool fLarger = f.size >= font.size - 1e-6;
      const bool bestLarger = best->size >= font.size - 1e-6;
      if (fLarger && (!bestLarger || f.size < best->size)) best = &f;
      if (!fLarger && !bestLarger && f.size > best->size) best = &f;
    }
  }
  return best;
}

int ViewPainter::FontSizeFor(const host::ui::Font& font) const {
  const LoadedFont* f = FontFor(font);
  // Gives 0 while no font is loaded; this does not load any itself.
  return f != nullptr ? f->size : 0;
}

// --- Drawing ------------------------------------------------------------------------------------

void ViewPainter::PushMatrix(const Transform& t) {
  // The 2D transform as a 4 x 4 matrix, column by column: x' = a*x + c*y + tx and y' = b*x + d*y +
  // ty, with z left as it is.
  float values[16] = {static_cast<float>(t.a),
                      static_cast<float>(t.b),
                      0.0f,
                      0.0f,
                      static_cast<float>(t.c),
                      static_cast<float>(t.d),
                      0.0f,
                      0.0f,
                      0.0f,
                      0.0f,
                      1.0f,
                      0.0f,
                      static_cast<float>(t.tx),
                      static_cast<float>(t.ty),
                      0.0f,
                      1.0f};
  // The push makes a stack entry, and its matrix is then written over. So t has to be the full way
  // to the target, which is why callers concat their own transform last. Each call needs a
  // PopTransform after drawing.
  graphics_->PushTransform(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
  graphics_->GetCurrentTransform()->Set(values, 0);
}

void ViewPainter::fillRect(const Rect& rect, const Transform& transform, Color color, double alpha) {
  if (rect.isNull() || rect.width() <= 0 || rect.height() <= 0) return;
  const int argb = Argb(color, alpha);
  // An alpha that rounds to 0 would leave no mark, so the drawing is skipped.
  if ((static_cast<uint32_t>(argb) >> 24) == 0) return;
  // The context fills a unit square and the matrix carries size and place, fractions included. For
  // a rect at (10, 20) of 30 x 40 the corner (1, 1) goes to (30, 40), then to (40, 60), then
  // through the transform.
  PushMatrix(Transform::Scale(rect.width(), rect.height())
                 .concat(Transform::Translation(rect.minX(), rect.minY()))
                 .concat(transform));
  VUZ::Types::Color c;
  c.SetARGB(argb);
  graphics_->FillRect(0, 0, 1, 1, c);
  graphics_->PopTransform();
}

VUZ::Legacy::Image* ViewPainter::TextureOf(const Bitmap& bitmap) {
  if (bitmap.empty()) return nullptr;
  auto it = textures_.find(bitmap.serial());
  if (it == textures_.end()) {
    // Bitmaps are premultiplied; the context blends straight alpha.
    std::vector<uint8_t> texels = bitmap.pixels();
    for (size_t i = 0; i + 3 < texels.size(); i += 4) {
      const unsigned a = texels[i + 3];
      // Alpha 0 would divide by zero, and at 255 both forms are equal. Otherwise the colour is
      // divided by alpha with rounding: 64 under alpha 128 gives (16320 + 64) / 128 = 128. The min
      // holds a colour greater than its alpha at 255.
      if (a == 0 || a == 255) continue;
      for (int k = 0; k < 3; ++k)
        texels[i + k] = static_cast<uint8_t>(std::min(255u, (texels[i + k] * 255u + a / 2) / a));
    }
    auto image = std::make_unique<VUZ::Legacy::Image>(0);
    image->Generate(bitmap.pixelWidth(), bitmap.pixelHeight(), GL_UNSIGNED_BYTE, GL_RGBA, 0, 0,
                    texels.data());
    // A failure is not stored, so the next draw of this bitmap tries again.
    if (image->GetTextureID() == 0) return nullptr;
    // Edges sample their own texels, not the far side's (the pack images repeat).
    const host::gl::GlApi& gl = host::gl::Api();
    gl.glBindTexture(GL_TEXTURE_2D, image->GetTextureID());
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    it = textures_.emplace(bitmap.serial(), Texture{std::move(image), paints_}).first;
  }
  // Runs for found and new textures alike, which keeps ReleaseUnused from dropping one still in
  // use. The cache goes on owning the image; the returned pointer is for drawing within this
  // paint.
  it->second.lastPaint = paints_;
  return it->second.image.get();
}

void ViewPainter::drawBitmap(const Bitmap& bitmap, const Rect& rect, const Transform& transform,
                             double alpha) {
  if (rect.isNull() || rect.width() <= 0 || rect.height() <= 0) return;
  VUZ::Legacy::Image* image = TextureOf(bitmap);
  if (image == nullptr) return;
  // White leaves the texels' own colours as they are, so only the alpha has an effect.
  const int colour = Argb(Color::White(), alpha);
  // Columns and rows of source texels and of target points: one part without a cap; with a cap
  // the cap as it is, the texel after it stretched (sampled at its centre only, so that filtering
  // takes nothing of its neighbours), and the rest as it is.
  struct Span {
    double src0, src1, dst0, dst1;
  };
  auto spans = [](int texels, int cap, double length, double scale) {
    std::vector<Span> out;
    if (cap <= 0) {
      out.push_back({0, static_cast<double>(texels), 0, length});
      return out;
    }
    // Caps are in texels and lengths in points, hence the division. For 21 texels, cap 10 and
    // length 100, scale 1 gives 10, 80 and 10 points, and scale 2 gives 5, 90 and 5. When space is
    // short the head is served first: length 12 at scale 1 leaves 10, 0 and 2.
    const double head = std::min(cap / scale, length);
    const double tail = std::min((texels - cap - 1) / scale, std::max(0.0, length - head));
    out.push_back({0, static_cast<double>(cap), 0, head});
    // The strip is very thin but not zero wide, since the stretch below divides by its width.
    out.push_back({cap + 0.5 - 1e-3, cap + 0.5 + 1e-3, head, length - tail});
    out.push_back({cap + 1.0, static_cast<double>(texels), length - tail, length});
    return out;
  };
  const double scale = bitmap.scale();
  const auto columns = spans(bitmap.pixelWidth(), bitmap.leftCap(), rect.width(), scale);
  const auto rows = spans(bitmap.pixelHeight(), bitmap.topCap(), rect.height(), scale);
  for (const Span& row : rows) {
    for (const Span& col : columns) {
      const double sw = col.src1 - col.src0, sh = row.src1 - row.src0;
      const double dw = col.dst1 - col.dst0, dh = row.dst1 - row.dst0;
      // Drops parts with nothing to show, such as the middle of a rect no longer than its caps,
      // and keeps the divisions below from meeting a zero.
      if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
      // The region is drawn in texel units from (0, 0); the matrix stretches it to its points and
      // moves it to its place in the rect.
      PushMatrix(Transform::Scale(dw / sw, dh / sh)
                     .concat(Transform::Translation(rect.minX() + col.dst0, rect.minY() + row.dst0))
                     .concat(transform));
      graphics_->DrawRegionC(image, static_cast<float>(col.src0), static_cast<float>(row.src0),
                             static_cast<float>(sw), static_cast<float>(sh), 0.0f, 0.0f, 0, colour, colour,
                             colour, colour);
      graphics_->PopTransform();
    }
  }
}

void ViewPainter::drawText(std::string_view text, Point origin, const host::ui::Font& font, Color color,
                           const Transform& transform, double alpha) {
  if (text.empty()) return;
  LoadFonts();
  const LoadedFont* loaded = FontFor(font);
  if (loaded == nullptr) {
    if (!fontsLogged_) host::Log::Warningf(kTag, "no bitmap font: text is left out");
    // The warning comes once per painter, not once per line and frame.
    fontsLogged_ = true;
    return;
  }
  // A line is converted and measured once, then kept while it is painted.
  std::string key(text);
  // The separator keeps the text's end apart from the size, so a text ending in digits does not
  // run into it. Colour and alpha are not in the key, because neither glyphs nor pens depend on
  // them.
  key += '\x1f';
  key += std::to_string(font.size);
  key += font.bold ? 'b' : 'r';
  auto it = lines_.find(key);
  if (it == lines_.end()) {
    std::unique_ptr<VUZ::Legacy::TFormatFont> glyphs(
        VUZ::Legacy::Font::ConvertToFontFormat(ToCharacterList(text).c_str(), -1));
    if (glyphs == nullptr) return;
    // Pens follow host/ui's metrics, which laid the text out, with their fractions: the font's own
    // advances are whole texels, and adding those up loses up to half a point a glyph (a word
    // space shrinks to almost nothing). Each character became one glyph.
    std::vector<double> penX;
    // Pens are looked up by glyph index, so the layout is used only if it has exactly one for each
    // glyph; otherwise the font's own advances serve.
    if (auto layout = host::ui::TextMetrics::LayOut(text, font);
        layout && static_cast<int>(layout->penX.size()) == glyphs->Length()) {
      penX = std::move(layout->penX);
    } else {
      const double scale = font.size / loaded->size;
      double pen = 0;
      for (int i = 0; i < glyphs->Length(); ++i) {
        penX.push_back(pen);
        const int g = glyphs->charAt(i);
        // Advances are in the loaded font's units and pens in points, hence the scale. A line
        // break moves the pen on by a space, as the text stays on one line.
        pen += (g == VUZ::Legacy::TFormatFont::kLineBreak
                    ? loaded->font->GetSpaceWidth()
                    : loaded->font->GetGlyphAdvance(g) + loaded->font->GetLetterSpacing()) *
               scale;
      }
    }
    it = lines_.emplace(std::move(key), Line{std::move(glyphs), std::move(penX), paints_}).first;
  }
  Line& line = it->second;
  line.lastPaint = paints_;
  const VUZ::Legacy::TFormatFont* glyphs = line.glyphs.get();
  VUZ::Legacy::Font& f = *loaded->font;
  const double scale = font.size / loaded->size;
  PushMatrix(
      Transform::Scale(scale, scale).concat(Transform::Translation(origin.x, origin.y)).concat(transform));
  // The texture manager is shared by the whole program, so the previous one is put back after the
  // last glyph; otherwise later drawing would look up its images in the font pack.
  VUZ::Legacy::TextureManager* previous = Graphics::GetTextureManager();
  Graphics::SetTextureManager(fontTextures_.get());
  // A glyph's cell carries transparent columns on both sides that the (negative) letter spacing
  // takes back: half of it on the left.
  const double cellShift = f.GetLetterSpacing() / 2.0;
  const int baseline = f.GetLineHeight();
  const int colour = Argb(color, alpha);
  for (int i = 0; i < glyphs->Length(); ++i) {
    const int g = glyphs->charAt(i);
    // Skipped without drawing, but they keep their index, so the pens of later glyphs still match.
    if (g == VUZ::Legacy::TFormatFont::kLineBreak || g == VUZ::Legacy::TFormatFont::kEscape) continue;
    // The matrix scales by `scale`, so the pen is first taken back to font units and then rounded
    // to a whole one. For size 16 drawn from an 18 font, a pen at 24 points is 27 units, and a
    // letter spacing of -4 moves it to 25.
    const int x = static_cast<int>(std::lround(line.penX[static_cast<size_t>(i)] / scale + cellShift));
    f.DrawFontLetter(graphics_, g, x, baseline, colour);
  }
  Graphics::SetTextureManager(previous);
  graphics_->PopTransform();
}

// --- Clipping -----------------------------------------------------------------------------------

void ViewPainter::pushClip(const Rect& rect, const Transform& transform) {
  ClipBox box{0, 0, graphics_->GetWidth(), graphics_->GetHeight()};
  // A nested clip starts from the one around it, so it can only narrow what is visible.
  if (!clips_.empty()) box = clips_.back();
  const Rect r = transform.apply(rect);
  box.x0 = std::max(box.x0, static_cast<int>(std::floor(r.minX())));
  box.y0 = std::max(box.y0, static_cast<int>(std::floor(r.minY())));
  // Edges round outwards, so a partly covered pixel stays: 10.4 to 20.2 becomes 10 to 21. The
  // outer max keeps the size from going negative: 120 to 150 inside 0 to 100 gives 120 to 120, an
  // empty box.
  box.x1 = std::max(box.x0, std::min(box.x1, static_cast<int>(std::ceil(r.maxX()))));
  box.y1 = std::max(box.y0, std::min(box.y1, static_cast<int>(std::ceil(r.maxY()))));
  clips_.push_back(box);
  ApplyClip();
}

void ViewPainter::popClip() {
  // A pop without a push does nothing, so the stack cannot run below empty.
  if (clips_.empty()) return;
  clips_.pop_back();
  ApplyClip();
}

void ViewPainter::ApplyClip() {
  // SetClip draws what was queued under the old rectangle first.
  const host::gl::GlApi& gl = host::gl::Api();
  if (clips_.empty()) {
    // SetClip has to come before glDisable: what is still queued must be drawn while the old
    // scissor is on, or it would spill out of its clip.
    graphics_->SetClip(0, 0, graphics_->GetWidth(), graphics_->GetHeight());
    gl.glDisable(GL_SCISSOR_TEST);
    return;
  }
  const ClipBox& c = clips_.back();
  graphics_->SetClip(c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0);
  // Switched on after SetClip for the same reason: drawing queued before a first clip must not be
  // cut by the scissor.
  gl.glEnable(GL_SCISSOR_TEST);
}

void ViewPainter::ReleaseUnused() {
  auto release = [this](auto& cache) {
    for (auto it = cache.begin(); it != cache.end();) {
      // Entries drawn in this paint have a difference of 0 and stay. With a limit of K, one last
      // drawn in paint 10 goes at the end of paint 11 + K. Without this, text that keeps changing
      // would add lines without end.
      if (paints_ - it->second.lastPaint > static_cast<uint64_t>(kTextureKeepPaints)) {
        it = cache.erase(it);
      } else {
        ++it;
      }
    }
  };
  release(textures_);
  release(lines_);
}
