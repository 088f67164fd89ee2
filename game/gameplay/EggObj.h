// EggObj: the egg tossed up from the middle of the board now and then. It flies on a curve of
// its age; a tap on it before it leaves the screen hatches it (a chick egg lets out a chick that
// flies off and can be caught with a second tap, a plain egg breaks open, a battery egg gives a
// battery). The round update releases, updates and deletes it; the board input offers it every
// release first; the board painting draws it after the birds. Stands on the engine's sprite
// players and the game (score, effects, sounds, achievements).
#pragma once

#include "vuz/math/Vector2.h"

namespace VUZ::GUI::Types {
class InputInfo;
}
namespace VUZ::Legacy {
class Graphics;
class Object2D;
}  // namespace VUZ::Legacy

class EggObj {
 public:
  static constexpr int KIND_CHICK = 0;
  static constexpr int KIND_PLAIN = 1;
  static constexpr int KIND_BATTERY = 2;

  EggObj(int x, int y, VUZ::Math::Vector2 velocity, int kind);
  ~EggObj();
  EggObj(const EggObj&) = delete;
  EggObj& operator=(const EggObj&) = delete;

  void Update(float seconds);
  // A release within `radius` of the egg hits it; true when the egg took the touch.
  bool OnInput(VUZ::GUI::Types::InputInfo& info);
  void Paint(VUZ::Legacy::Graphics* graphics);
  // One hit: a hatched egg first (the chick caught, a broken plain egg finished), then a flying one.
  void progressState();

  float age = 0.0f;
  VUZ::Math::Vector2 pos;
  VUZ::Math::Vector2 start;
  VUZ::Math::Vector2 travel;
  VUZ::Math::Vector2 velocity;
  VUZ::Math::Vector2 pull;
  float radius = 40.0f;
  int birdColour = 0;
  int look = 0;
  int eggKind = 0;
  int eggState = 0;  // 0 flying, 1 hatched, 2 finished
  bool tapped = false;
  bool hitOnce = false;
  VUZ::Legacy::Object2D* contents = nullptr;
  VUZ::Legacy::Object2D* shell = nullptr;
};
