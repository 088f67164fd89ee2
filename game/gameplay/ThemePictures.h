// ThemePictures: every picture the game loads from a theme's texture pack, by its index in the
// pack: the loading and skin screens' pictures, the intro's, the fonts', the atlases of the banks,
// the two-player splashes and the beams. The screens load them by these names, and the check of a
// downloaded theme (Downloading) requires and reads every one in kAll, so what is checked and what
// is loaded cannot drift apart. Header only; stands on nothing.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace theme {

// The intro's animated sprite (a bundle file) names its pictures; they are found in the pack by
// those names, which theme 0's pack gives these indices.
inline constexpr int kIntroPictures[] = {0, 1, 2, 3, 4, 54};
// The splash of a two-player round before it starts: a battle's, a race's.
inline constexpr int kBattleSplash = 6;
inline constexpr int kRaceSplash = 43;
// The atlases of the theme's banks: background, effects, birds and rows.
inline constexpr int kBackgroundAtlas = 8;
inline constexpr int kEffectsAtlas = 13;
inline constexpr int kCardAtlas = 48;
// The beams: the short lights between birds (three frames) and the zap along a wire (five).
inline constexpr int kShortLightFirst = 10;
inline constexpr int kShortLightFrames = 3;
inline constexpr int kZapBeamFirst = 15;
inline constexpr int kZapBeamFrames = 5;
// The glyphs of the large and the small font.
inline constexpr int kLargeFont = 27;
inline constexpr int kSmallFont = 29;
// The atlases of the bundle's own banks, drawn in the theme's pictures: the achievement banners,
// the head-up display, the turning loading animation, the menu items and the more-games key.
inline constexpr int kAchievementAtlas = 31;
inline constexpr int kInterfaceAtlas = 34;
inline constexpr int kLoadingAnimation = 36;
inline constexpr int kMenuItemsAtlas = 39;
inline constexpr int kMoreGamesAtlas = 41;
// Loose pictures the round draws.
inline constexpr int kLoosePictures[] = {45, 46, 47};
// The loading picture, which the skin change shows as its splash too.
inline constexpr int kSplash = 50;

namespace detail {
inline constexpr std::size_t kCount = std::size(kIntroPictures) + 2 + 3 + kShortLightFrames + kZapBeamFrames +
                                      2 + 5 + std::size(kLoosePictures) + 1;
constexpr std::array<int, kCount> All() {
  std::array<int, kCount> all{};
  std::size_t n = 0;
  for (int i : kIntroPictures) all[n++] = i;
  for (int i : {kBattleSplash, kRaceSplash, kBackgroundAtlas, kEffectsAtlas, kCardAtlas}) all[n++] = i;
  for (int i = 0; i < kShortLightFrames; ++i) all[n++] = kShortLightFirst + i;
  for (int i = 0; i < kZapBeamFrames; ++i) all[n++] = kZapBeamFirst + i;
  for (int i : {kLargeFont, kSmallFont, kAchievementAtlas, kInterfaceAtlas, kLoadingAnimation,
                kMenuItemsAtlas, kMoreGamesAtlas})
    all[n++] = i;
  for (int i : kLoosePictures) all[n++] = i;
  all[n++] = kSplash;
  std::sort(all.begin(), all.end());
  return all;
}
}  // namespace detail

// Every picture above, in ascending order: what a theme's pack must hold and what its check reads.
inline constexpr std::array<int, detail::kCount> kAll = detail::All();
static_assert(std::adjacent_find(kAll.begin(), kAll.end()) == kAll.end(), "a picture is named twice");

}  // namespace theme
