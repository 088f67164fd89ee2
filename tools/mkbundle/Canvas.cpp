/*
 * Wraps Cairo with colour arithmetic, path and fill helpers, outlined text, and conversion between
 * Cairo surfaces and plain pixel buffers. Path helpers such as RoundedRect and StarPath only add
 * to the current path; a fill helper called afterwards paints and clears it. Text goes through a
 * process-wide, mutex-guarded cache of font faces. Cairo surfaces hold colour premultiplied by
 * alpha while Pixels holds it straight, so ToPixels divides by alpha and WritePng multiplies
 * again.
 */
#include "tools/mkbundle/Canvas.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "host/core/AtomicFile.h"
#include "tools/bundle/Encoded.h"

namespace mkbundle {

// Alpha sits in the top byte: 0x80FF0000 is pure red at alpha 128 / 255, about 0.5.
Rgba Argb(uint32_t argb) {
  return Rgba{((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
              ((argb >> 24) & 0xFF) / 255.0};
}

// Blends alpha along with the colour. t is not clamped, so values outside 0 to 1 overshoot.
Rgba Mix(const Rgba& a, const Rgba& b, double t) {
  return Rgba{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Rgba Lighter(const Rgba& c, double t) {
  // The white carries c's own alpha, so the blend leaves transparency unchanged; Darker does the
  // same with black.
  return Mix(c, Rgba{1, 1, 1, c.a}, t);
}
Rgba Darker(const Rgba& c, double t) {
  return Mix(c, Rgba{0, 0, 0, c.a}, t);
}
Rgba WithAlpha(const Rgba& c, double a) {
  return Rgba{c.r, c.g, c.b, a};
}

void SetColour(cairo_t* cr, const Rgba& c) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Keeps opposite corners from overlapping: a 10 x 40 box asked for radius 8 gets 5, which makes
  // its short ends half circles.
  r = std::min({r, w / 2, h / 2});
  // Without a new sub-path Cairo would draw a line from the previous current point to the first
  // arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void StarPath(cairo_t* cr, double cx, double cy, double outer, double inner, int points, double rotation) {
  cairo_new_sub_path(cr);
  for (int i = 0; i < points * 2; ++i) {
    const double r = i % 2 == 0 ? outer : inner;
    // The y axis points down, so subtracting a quarter turn puts the first outer tip straight up
    // at rotation 0. Five points give ten vertices, 36 degrees apart, alternating between the
    // outer and inner radius.
    const double a = rotation - M_PI / 2 + i * M_PI / points;
    if (i == 0) {
      cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    } else {
      cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    }
  }
  cairo_close_path(cr);
}

void FillAndOutline(cairo_t* cr, const Rgba& fill, const Rgba& outline, double width) {
  SetColour(cr, fill);
  if (width > 0) {
    // The plain fill would clear the path and leave the stroke nothing to follow. The stroke is
    // centred on the edge, so half its width covers the fill.
    cairo_fill_preserve(cr);
    SetColour(cr, outline);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  } else {
    cairo_fill(cr);
  }
}

void VerticalGradient(cairo_t* cr, double y0, double y1, const Rgba& top, const Rgba& bottom) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
  cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
  cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
  cairo_set_source(cr, p);
  // Drops only this function's reference; the context holds its own for as long as the pattern is
  // its source.
  cairo_pattern_destroy(p);
}

void GradientFillAndOutline(cairo_t* cr, double y0, double y1, const Rgba& top, const Rgba& bottom,
                            const Rgba& outline, double width) {
  VerticalGradient(cr, y0, y1, top, bottom);
  cairo_fill_preserve(cr);
  SetColour(cr, outline);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

void Glow(cairo_t* cr, double cx, double cy, double r, const Rgba& colour) {
  cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r);
  cairo_pattern_add_color_stop_rgba(p, 0, colour.r, colour.g, colour.b, colour.a);
  cairo_pattern_add_color_stop_rgba(p, 0.45, colour.r, colour.g, colour.b, colour.a * 0.45);
  cairo_pattern_add_color_stop_rgba(p, 1, colour.r, colour.g, colour.b, 0);
  cairo_set_source(cr, p);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

std::string FacePath(Face face) {
  const std::string dir = "/usr/share/fonts/truetype/dejavu/";
  switch (face) {
    case Face::kSans:
      return dir + "DejaVuSans.ttf";
    case Face::kSansCondensedBold:
      return dir + "DejaVuSansCondensed-Bold.ttf";
    case Face::kSansBold:
    default:
      return dir + "DejaVuSans-Bold.ttf";
  }
}

namespace {

// FreeType faces and their Cairo faces live for the whole run: Cairo keeps its own cache of them.
struct FaceCache {
  std::mutex mutex;
  FT_Library library = nullptr;
  std::map<Face, cairo_font_face_t*> faces;
};

FaceCache& Cache() {
  // Allocated once and never deleted, so no destructor runs at exit while Cairo may still refer to
  // the faces.
  static FaceCache* cache = new FaceCache();
  return *cache;
}

}  // namespace

// The returned face belongs to the cache, so callers must not destroy it. Null means that FreeType
// or the font file could not be opened; failures are not stored, so a later call tries again.
cairo_font_face_t* CairoFace(Face face) {
  FaceCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  auto it = cache.faces.find(face);
  if (it != cache.faces.end()) return it->second;
  if (cache.library == nullptr && FT_Init_FreeType(&cache.library) != 0) return nullptr;
  FT_Face ft = nullptr;
  if (FT_New_Face(cache.library, FacePath(face).c_str(), 0, &ft) != 0) return nullptr;
  cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING);
  cache.faces[face] = cf;
  return cf;
}

// x is the anchor and y the baseline. Nothing is drawn when the font cannot be loaded.
void OutlinedText(cairo_t* cr, const std::string& utf8, double x, double y, double size, double anchorX,
                  const Rgba& fill, const Rgba& outline, double outlineWidth, Face face) {
  cairo_font_face_t* cf = CairoFace(face);
  if (cf == nullptr) return;
  cairo_save(cr);
  cairo_set_font_face(cr, cf);
  cairo_set_font_size(cr, size);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, utf8.c_str(), &ext);
  // anchorX is the share of the text's advance lying left of x: 0 starts at x, 0.5 centres, 1 ends
  // there. Text 80 wide at x = 100 with 0.5 starts at 60.
  cairo_move_to(cr, x - ext.x_advance * anchorX, y);
  cairo_text_path(cr, utf8.c_str());
  if (outlineWidth > 0) {
    SetColour(cr, outline);
    // Doubled because the fill below hides the half of the stroke that lies inside the letters.
    cairo_set_line_width(cr, outlineWidth * 2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke_preserve(cr);
  }
  SetColour(cr, fill);
  cairo_fill(cr);
  cairo_restore(cr);
}

cairo_surface_t* NewSurface(int w, int h) {
  // An empty size is raised to one pixel. The caller owns the surface and must destroy it.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1));
  return s;
}

namespace {

// Gives fully transparent texels the mean colour of their non-transparent neighbours, a few rings
// deep, so that bilinear filtering at a sprite's edge blends towards its own colour.
void BleedColour(Pixels& p) {
  const int w = p.width, h = p.height;
  std::vector<uint8_t> known(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < known.size(); ++i) known[i] = p.rgba[i * 4 + 3] != 0;
  for (int pass = 0; pass < 3; ++pass) {
    // Each pass reads the old arrays and writes to copies, so colour spreads exactly one ring per
    // pass whatever the scan order. Writing in place would smear it right and down.
    std::vector<uint8_t> next = known;
    std::vector<uint8_t> out = p.rgba;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        if (known[i]) continue;
        int sum[3] = {0, 0, 0}, n = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const size_t j = static_cast<size_t>(ny) * w + nx;
            if (!known[j]) continue;
            for (int c = 0; c < 3; ++c) sum[c] += p.rgba[j * 4 + c];
            ++n;
          }
        }
        if (n == 0) continue;
        // Only the three colour bytes change. Alpha stays 0, so the sprite looks the same when
        // drawn unfiltered.
        for (int c = 0; c < 3; ++c) out[i * 4 + c] = static_cast<uint8_t>(sum[c] / n);
        next[i] = 1;
      }
    }
    p.rgba.swap(out);
    known.swap(next);
  }
}

}  // namespace

// Expects an ARGB32 image surface, whose pixels are native-endian 32-bit words with alpha on top.
Pixels ToPixels(cairo_surface_t* surface) {
  // Pending drawing must reach the memory before it is read directly.
  cairo_surface_flush(surface);
  Pixels p;
  p.width = cairo_image_surface_get_width(surface);
  p.height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  p.rgba.assign(static_cast<size_t>(p.width) * p.height * 4, 0);
  for (int y = 0; y < p.height; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < p.width; ++x) {
      const uint32_t v = row[x];
      const uint32_t a = v >> 24;
      uint8_t* out = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
      // Avoids dividing by zero; the texel stays all zero until BleedColour gives it a colour.
      if (a == 0) continue;
      const uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
      // Undoes the premultiplication, with a / 2 added for rounding: a stored 64 at alpha 128
      // gives (16320 + 64) / 128 = 128.
      out[0] = static_cast<uint8_t>(std::min<uint32_t>(255, (r * 255 + a / 2) / a));
      out[1] = static_cast<uint8_t>(std::min<uint32_t>(255, (g * 255 + a / 2) / a));
      out[2] = static_cast<uint8_t>(std::min<uint32_t>(255, (b * 255 + a / 2) / a));
      out[3] = static_cast<uint8_t>(a);
    }
  }
  BleedColour(p);
  return p;
}

// Replaces destination texels, alpha included, instead of blending. Parts outside dst are clipped,
// so x = -3 drops the first three source columns.
void Blit(const Pixels& src, Pixels& dst, int x, int y) {
  for (int sy = 0; sy < src.height; ++sy) {
    const int dy = y + sy;
    if (dy < 0 || dy >= dst.height) continue;
    for (int sx = 0; sx < src.width; ++sx) {
      const int dx = x + sx;
      if (dx < 0 || dx >= dst.width) continue;
      std::copy_n(&src.rgba[(static_cast<size_t>(sy) * src.width + sx) * 4], 4,
                  &dst.rgba[(static_cast<size_t>(dy) * dst.width + dx) * 4]);
    }
  }
}

host::ErrorPtr WritePng(const std::string& path, const Pixels& pixels) {
  cairo_surface_t* s = NewSurface(pixels.width, pixels.height);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < pixels.height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < pixels.width; ++x) {
      const uint8_t* in = &pixels.rgba[(static_cast<size_t>(y) * pixels.width + x) * 4];
      const uint32_t a = in[3];
      // Cairo needs premultiplied colour, rounded down here: 200 at alpha 128 is stored as 100.
      row[x] = (a << 24) | ((in[0] * a / 255) << 16) | ((in[1] * a / 255) << 8) | (in[2] * a / 255);
    }
  }
  // Tells Cairo that the pixels were changed behind its back, so that it drops anything cached.
  cairo_surface_mark_dirty(s);
  // Streamed to a temporary of its own beside the file, then renamed: two writers of one path (two
  // runs of a test at once) never meet half-way, and the last rename wins with a whole picture. A
  // picture is for anyone to read.
  host::AtomicWriter writer(path, 0644);
  const auto writeOut = [](void* closure, const unsigned char* bytes, unsigned int length) {
    // Write returns something that tests true on failure, hence the seemingly reversed choice.
    return static_cast<host::AtomicWriter*>(closure)->Write(bytes, length) ? CAIRO_STATUS_WRITE_ERROR
                                                                           : CAIRO_STATUS_SUCCESS;
  };
  const cairo_status_t status =
      writer.error() ? CAIRO_STATUS_WRITE_ERROR : cairo_surface_write_to_png_stream(s, writeOut, &writer);
  cairo_surface_destroy(s);
  // Commit runs only after the whole picture was streamed. It can fail too, which is why
  // writer.error() is looked at again below.
  if (status == CAIRO_STATUS_SUCCESS) writer.Commit();
  // Handles failures of Cairo itself; errors of the writer carry a more precise reason and are
  // reported next.
  if (status != CAIRO_STATUS_SUCCESS && !writer.error()) {
    return bundle::MakeBundleError(bundle::BundleError::kInvalid,
                                   "cannot write " + path + ": " + cairo_status_to_string(status));
  }
  if (const host::ErrorPtr& failed = writer.error()) {
    const std::string why = failed->domain() == host::kPosixErrorDomain
                                ? std::string(std::strerror(static_cast<int>(failed->code())))
                                : failed->localizedDescription();
    return bundle::MakeBundleError(bundle::BundleError::kInvalid, "cannot write " + path + ": " + why);
  }
  return nullptr;
}

// Rounds up and keeps exact powers: 33 gives 64, 64 stays 64, and 0 or less gives 1. n must not
// exceed 2^30, the largest power an int holds.
int NextPowerOfTwo(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace mkbundle
