// InputInfo: one input event as it travels down the widget tree. The Desktop builds it from the
// host's touch, accelerometer, long-press and shake events; every control's DoInput hands it to
// its children (in their parent's client coordinates) and to its own OnInput. Receivers mark it
// handled to stop delivery. Stands on the input action codes (InputAction.h).
#pragma once

#include <cstdint>

#include "vuz/managers/InputAction.h"

namespace VUZ::GUI {

class Control;

namespace Types {

class InputInfo {
 public:
  using InputAction = VUZ::Managers::InputActions::InputAction;

  // Sets action, position and touch; every integer from dx to downY is 0, both flags are clear
  // and index is -1. `extra` is accepted and not kept. The creator fills the acceleration and
  // the handler where it needs them.
  InputInfo(InputAction action, int x, int y, void* touch, void* extra);
  // Copies the fields from action to downY and index, with both flags clear; the acceleration,
  // the handler and the touch are not copied (they start at 0 and null).
  InputInfo(const InputInfo& other);
  InputInfo& operator=(const InputInfo&) = delete;

  // Restores the fields from action to downY and index from `other` and clears both flags; the
  // acceleration, the handler and the touch keep their values.
  void Copy(const InputInfo& other);

  InputAction action;
  int32_t x;  // in the client coordinates of the receiver's parent (screen at the root)
  int32_t y;
  int32_t dx;  // movement since the previous touch event
  int32_t dy;
  int32_t dragX;  // offset from the touch-down point (moves and releases)
  int32_t dragY;
  int32_t value;     // the host's float argument, truncated
  int32_t tapCount;  // the host's tap count
  int32_t downX;     // touch-down point
  int32_t downY;
  float accelX = 0.0f;  // accelerometer reading (accelerometer events only)
  float accelY = 0.0f;
  float accelZ = 0.0f;
  bool handled;                // a receiver took the event: stop delivering it
  bool handledUntilRelease;    // every later event of this touch counts as handled until it ends
  int32_t index;               // item chosen by the receiver, -1 for none
  Control* handler = nullptr;  // the control that chose `index`
  void* touch;                 // the platform touch object, null for synthetic events
};

}  // namespace Types
}  // namespace VUZ::GUI
