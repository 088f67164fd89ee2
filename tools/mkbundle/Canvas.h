// Canvas: the drawing helpers every art recipe of mkbundle paints with: colours, rounded shapes,
// outlined text in a DejaVu face, and the conversion of a Cairo surface into straight-alpha RGBA
// texels (with colour bled into transparent texels so filtering leaves no dark fringes) and PNG.
// Used by the atlas, the pictures, the fonts and the preview. Stands on Cairo and FreeType.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/Error.h"

namespace mkbundle {

// A colour with straight alpha, every channel 0 to 1.
struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
};

Rgba Argb(uint32_t argb);
Rgba Mix(const Rgba& a, const Rgba& b, double t);
Rgba Lighter(const Rgba& c, double t);  // towards white
Rgba Darker(const Rgba& c, double t);   // towards black
Rgba WithAlpha(const Rgba& c, double a);

void SetColour(cairo_t* cr, const Rgba& c);
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
void StarPath(cairo_t* cr, double cx, double cy, double outer, double inner, int points, double rotation);
// Fills the current path, then strokes it with an outline of the given width (none when width <= 0).
void FillAndOutline(cairo_t* cr, const Rgba& fill, const Rgba& outline, double width);
// A vertical linear gradient from top to bottom colour across [y0, y1], set as the source.
void VerticalGradient(cairo_t* cr, double y0, double y1, const Rgba& top, const Rgba& bottom);
// Fills the current path with VerticalGradient(y0, y1, top, bottom), then strokes it with an outline
// of the given width (keeping the current line join).
void GradientFillAndOutline(cairo_t* cr, double y0, double y1, const Rgba& top, const Rgba& bottom,
                            const Rgba& outline, double width);
// A radial glow: colour at the centre fading to transparent at radius r.
void Glow(cairo_t* cr, double cx, double cy, double r, const Rgba& colour);

// The DejaVu faces the art and the fonts use.
enum class Face { kSansBold, kSans, kSansCondensedBold };
std::string FacePath(Face face);
// The Cairo face of a DejaVu file, created once per process through FreeType; null when the
// file cannot be read.
cairo_font_face_t* CairoFace(Face face);

// Text with an outline: anchorX 0 left, 0.5 centre, 1 right; y is the baseline.
void OutlinedText(cairo_t* cr, const std::string& utf8, double x, double y, double size, double anchorX,
                  const Rgba& fill, const Rgba& outline, double outlineWidth, Face face = Face::kSansBold);

// Straight-alpha RGBA texels, row by row.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// A transparent ARGB surface of w x h texels; the caller destroys it.
cairo_surface_t* NewSurface(int w, int h);
// The surface's texels as straight-alpha RGBA with colour bled into the transparent ones.
Pixels ToPixels(cairo_surface_t* surface);
// Copies src into dst with its top-left corner at (x, y) (clipped to dst).
void Blit(const Pixels& src, Pixels& dst, int x, int y);
// Writes the pixels as a PNG file that appears whole or not at all (streamed through a
// host::AtomicWriter), also when two writers write one path at once; what a writer killed before
// its rename left is removed by the next write of the path.
host::ErrorPtr WritePng(const std::string& path, const Pixels& pixels);

// The smallest power of two that is at least n (1 for n <= 1).
int NextPowerOfTwo(int n);

}  // namespace mkbundle
