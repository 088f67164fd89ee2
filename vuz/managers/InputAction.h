// InputAction: the integer codes of every input event that travels from the host through the
// Desktop to the controls; the input manager also keeps them as the state of a finger slot.
// The view produces the touch codes, the Desktop the accelerometer, long-press and shake codes.
// InputManager derives from InputActions, so the codes read InputManager::InputAction and
// InputManager::IA_PRESSED. Stands on nothing.
#pragma once

#include <cstdint>

namespace VUZ::Managers {

class InputActions {
 public:
  enum InputAction : int32_t {
    IA_NONE = 0,                // free finger slot (slot state only)
    IA_RELEASED = 1,            // touch ended or cancelled
    IA_PRESSED = 2,             // touch began with a tap count below 2
    IA_MOVED = 3,               // touch moved
    IA_TAP = 4,                 // a tap; the game board reads it, nothing in the engine sends it
    IA_IGNORE_UNTIL_PRESS = 6,  // drop input until the next press, double tap or release
    IA_ACCELEROMETER = 8,       // accelerometer sample
    IA_LONG_PRESS = 9,          // a touch held in place
    IA_DOUBLE_TAP = 10,         // touch began with a tap count of 2 or more
    IA_SHAKE = 11,              // the device was shaken
    IA_RELEASE_REPORTED = 12,   // released, and the release already reported (slot state only)
    IA_HELD = 13,               // pressed in an earlier frame and still down (slot state only)
  };
};

static_assert(sizeof(InputActions::InputAction) == 4, "input actions travel as 32-bit codes");

}  // namespace VUZ::Managers
