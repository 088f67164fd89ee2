// Painter: the strokes every painter shares.
#include "host/ui/Painter.h"

#include <algorithm>

namespace host::ui {

// Draws four bands that do not overlap. The side bands leave out the top and bottom `w`, so a
// translucent colour is not blended twice at the corners.
void Painter::strokeRect(const Rect& rect, const Transform& transform, Color color, double width,
                         double alpha) {
  if (width <= 0) return;
  // A 10 x 4 rectangle with width 3 gets w = 2: the top and bottom bands fill it and the sides
  // have height 0.
  const double w = std::min(width, std::min(rect.width(), rect.height()) / 2);
  fillRect(Rect(rect.minX(), rect.minY(), rect.width(), w), transform, color, alpha);
  fillRect(Rect(rect.minX(), rect.maxY() - w, rect.width(), w), transform, color, alpha);
  fillRect(Rect(rect.minX(), rect.minY() + w, w, rect.height() - 2 * w), transform, color, alpha);
  fillRect(Rect(rect.maxX() - w, rect.minY() + w, w, rect.height() - 2 * w), transform, color, alpha);
}

}  // namespace host::ui
