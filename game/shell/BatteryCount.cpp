/*
 * Turns a battery count into text, fits it to its plate's room and draws it in white. The order
 * matters: the text gives the width, the fit may shrink it, and the fitted width then places the
 * left end. Without graphics or a font nothing is drawn.
 */
#include "game/shell/BatteryCount.h"

#include <algorithm>
#include <cmath>

#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"

namespace shell {

namespace {

constexpr int kWhite = static_cast<int>(0xFFFFFFFFu);

}  // namespace

VUZ::Types::String BatteryCountText(int batteries) {
  VUZ::Types::String text;
  if (batteries > kBatteryCountMost) {
    text.Printf("%d+", kBatteryCountMost);
  } else {
    text.Printf("%d", std::max(batteries, 0));
  }
  return text;
}

CountFit FitBatteryCount(VUZ::Legacy::Font* font, const VUZ::Types::String& text, const CountRoom& room) {
  const int width = font != nullptr ? font->GetStringWidth(text.toCharArray()) : 0;
  // At least 1, so an empty or reversed room still gives a scale above zero.
  const int space = std::max(room.right - room.left, 1);
  if (width <= space) return {width, 1.0f};
  const float scale = static_cast<float>(space) / static_cast<float>(width);
  return {static_cast<int>(std::ceil(static_cast<float>(width) * scale)), scale};
}

void DrawBatteryCount(VUZ::Legacy::Graphics* g, VUZ::Legacy::Font* font, int batteries,
                      const CountRoom& room) {
  if (g == nullptr || font == nullptr) return;
  const VUZ::Types::String text = BatteryCountText(batteries);
  const CountFit fit = FitBatteryCount(font, text, room);
  // Where its left end falls at the anchor asked, kept inside the room.
  int left = room.x;
  if (room.anchor & VUZ::Legacy::Graphics::HCENTER) left -= fit.width / 2;
  if (room.anchor & VUZ::Legacy::Graphics::RIGHT) left -= fit.width;
  // In a room from 10 to 110, a count 40 wide with its left end at 85 moves to 70; one wider than
  // the room starts at the room's left.
  left = std::max(room.left, std::min(left, room.right - fit.width));
  font->DrawStringS(g, text, left, room.middleY, VUZ::Legacy::Graphics::LEFT | VUZ::Legacy::Graphics::VCENTER,
                    fit.scale, kWhite);
}

}  // namespace shell
