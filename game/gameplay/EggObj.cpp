#include "game/gameplay/EggObj.h"

void EggObj::Update(float seconds) {
  if (state == 2) return;
  constexpr float kGravity = 20.0f;
  vy += kGravity * seconds;
  x += vx * seconds;
  y += vy * seconds;
  if (x < -64.0f || x > width + 64.0f || y < -64.0f || y > height + 64.0f) state = 2;
}

bool EggObj::OnInput(VUZ::GUI::Types::InputInfo&) {
  tapped = false;
  lastReleaseHit = false;
  return false;
}
