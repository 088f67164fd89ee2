/*
 * Builds input events and copies them with their delivery flags cleared, so a copied event starts
 * out as not yet handled.
 */
#include "vuz/gui/InputInfo.h"

namespace VUZ::GUI::Types {

InputInfo::InputInfo(InputAction a, int px, int py, void* t, void* /*extra*/)
    : action(a),
      x(px),
      y(py),
      dx(0),
      dy(0),
      dragX(0),
      dragY(0),
      value(0),
      tapCount(0),
      downX(0),
      downY(0),
      handled(false),
      handledUntilRelease(false),
      index(-1),
      touch(t) {}

InputInfo::InputInfo(const InputInfo& other) : action(other.action), touch(nullptr) {
  Copy(other);
}

void InputInfo::Copy(const InputInfo& other) {
  action = other.action;
  x = other.x;
  y = other.y;
  dx = other.dx;
  dy = other.dy;
  dragX = other.dragX;
  dragY = other.dragY;
  value = other.value;
  tapCount = other.tapCount;
  downX = other.downX;
  downY = other.downY;
  index = other.index;
  // A mark that a receiver left on this event is lost here, so read both flags before calling
  // Copy.
  handled = false;
  handledUntilRelease = false;
}

}  // namespace VUZ::GUI::Types
