// HeldKey: what one key of a screen remembers of the finger that holds it, so that the key acts
// on a release only when that finger lifts on it. A finger takes the key by going down on it or
// sliding onto it, while no other finger holds it; it lets the key go by sliding off it or by
// lifting (acting when it lifts on the key). Fingers are independent: while one finger holds the
// key, another finger's press, move or release neither lights, cancels nor fires it. A key held
// when the Desktop retired the fingers that were down (a change of screen, page or panel) is let
// go with them, so a finger held across the change never acts on it; so is a key whose own finger
// was retired alone (the system took it away) or is no longer down. The game's screens keep one
// for each key they draw: they hand it every touch with whether the touch lies on the key, draw
// the key lit while it is held and act when it reports its release. Stands on InputInfo and the
// Desktop's count of retirements.
#pragma once

#include <cstdint>

namespace VUZ::GUI {

namespace Types {
class InputInfo;
}  // namespace Types

class HeldKey {
 public:
  // One touch, and whether it lies on the key; true for the release that makes the key act. A
  // touch of another finger than the one holding the key changes nothing. Otherwise a press
  // (also a double tap) or a move takes the key for the touch's finger when it lies on it and
  // lets the key go when it does not; a release lets the key go and returns true when the
  // releasing finger held it and lifts on it. A long press (which carries no finger and stands
  // where the latest press went down) and every other event change nothing.
  bool Feed(const Types::InputInfo& info, bool inside);
  // The key is held (lit): a finger that is still live took it and has not slid off it. A finger
  // the Desktop does not know (a touch without identity, events handed straight to a screen) is
  // live until the fingers are retired.
  bool IsHeld() const;
  bool IsHeldBy(void* finger) const { return IsHeld() && finger_ == finger; }
  // Another finger than `finger` holds the key: `finger`'s touches leave it alone.
  bool IsHeldByAnother(void* finger) const { return IsHeld() && finger_ != finger; }
  void Take(void* finger);
  void Reset() {
    held_ = false;
    finger_ = nullptr;
    serial_ = 0;
  }

 private:
  bool held_ = false;
  void* finger_ = nullptr;
  uint32_t retirements_ = 0;  // the Desktop's count of retirements when the key was taken
  uint32_t serial_ = 0;       // the Desktop's press number of the finger that took it, 0 for none
};

}  // namespace VUZ::GUI
