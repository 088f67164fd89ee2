// Painter: what a view draws through. Views describe their pixels as filled and stroked
// rectangles, images and lines of text, each under a transform to the target, with clipping
// for scroll and table views. The headless Canvas implements it (screenshots of the view tree),
// and the engine's host paints the same tree through its 2D context. Stands on Geometry.
#pragma once

#include <string_view>

#include "host/ui/Geometry.h"

namespace host::ui {

class Bitmap;

// The system face (DejaVu Sans, bold: DejaVu Sans Bold) at a size in points.
struct Font {
  double size = 17;
  bool bold = false;
};

class Painter {
 public:
  virtual ~Painter() = default;
  // Source-over blends a colour into the rectangle (points, before `transform`).
  virtual void fillRect(const Rect& rect, const Transform& transform, Color color, double alpha = 1.0) = 0;
  // Strokes the rectangle's edge inwards with the given width.
  virtual void strokeRect(const Rect& rect, const Transform& transform, Color color, double width,
                          double alpha = 1.0);
  // Draws the image stretched into rect, honouring its stretch caps.
  virtual void drawBitmap(const Bitmap& image, const Rect& rect, const Transform& transform,
                          double alpha = 1.0) = 0;
  // One line of text with its top-left corner at `origin`; laid out with TextMetrics.
  virtual void drawText(std::string_view text, Point origin, const Font& font, Color color,
                        const Transform& transform, double alpha = 1.0) = 0;
  // Limits what follows to the rectangle under the transform (its bounding box on the target)
  // until the matching popClip; clips nest by intersection.
  virtual void pushClip(const Rect& rect, const Transform& transform) = 0;
  virtual void popClip() = 0;
};

}  // namespace host::ui
