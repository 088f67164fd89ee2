// EggObj: an egg released during a round. It flies from where it was released with its velocity
// under gravity and is finished (state 2) once it has left the screen. Hatching by a tap comes
// with the eggs' own rules; here no release takes it. Stands on nothing of the engine.
#pragma once

namespace VUZ::GUI::Types {
class InputInfo;
}

class EggObj {
 public:
  EggObj(float x, float y, float vx, float vy, int kind, int screenWidth, int screenHeight)
      : x(x), y(y), vx(vx), vy(vy), kind(kind), width(screenWidth), height(screenHeight) {}

  void Update(float seconds);
  // Offered every release of the board; true when the egg took it.
  bool OnInput(VUZ::GUI::Types::InputInfo& info);

  float x;
  float y;
  float vx;
  float vy;
  int kind;       // 0 chick egg, 1 plain egg, 2 battery egg
  int state = 0;  // 0 flying, 2 finished
  bool tapped = false;
  bool lastReleaseHit = false;
  int width;
  int height;
};
