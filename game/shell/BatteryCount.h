// The player's battery count as the screens write it: the home page's shop key (beside the key's
// battery) and the battery page (over its big battery) both write it by this one rule. Up to
// kBatteryCountMost it reads as its number; above, as that number and a plus ("9999+"), which
// stays readable; a count wider than the room its plate leaves is written smaller until it fits
// there. Called by MainMenuState and BuyState; stands on the legacy font and graphics.
#pragma once

#include "vuz/types/String.h"

namespace VUZ::Legacy {
class Font;
class Graphics;
}  // namespace VUZ::Legacy

namespace shell {

inline constexpr int kBatteryCountMost = 9999;

// What the count reads: "4321", or "9999+" above kBatteryCountMost (a count below 0 reads 0).
VUZ::Types::String BatteryCountText(int batteries);

// The room the count's plate leaves it, in screen points: from `left` to `right`, its line's
// middle at `middleY`. A count that needs less than the room stands at `x` with the font's
// horizontal anchor `anchor` (Graphics::LEFT, HCENTER or RIGHT), moved inside the room where it
// would pass either end.
struct CountRoom {
  int left;
  int right;
  int middleY;
  int x;
  int anchor;
};

// The drawn width and the scale of the count in `font` in that room: the font's width at full
// size when it fits, else the room's width at the scale that fits it.
struct CountFit {
  int width;
  float scale;
};
CountFit FitBatteryCount(VUZ::Legacy::Font* font, const VUZ::Types::String& text, const CountRoom& room);

// Writes the count (BatteryCountText) in `font`, white, inside the room.
void DrawBatteryCount(VUZ::Legacy::Graphics* g, VUZ::Legacy::Font* font, int batteries,
                      const CountRoom& room);

}  // namespace shell
