/*
 * Compiles the art tables in and hands out references to their entries; an index out of range gets
 * entry 0.
 */
#include "tools/mkbundle/Recipes.h"

namespace mkbundle {
namespace {

const Palette kPalettes[] = {
#include "assets/art/Palettes.inc"
};

const BirdShape kBirds[] = {
#include "assets/art/Birds.inc"
};

const AchievementBadge kBadges[] = {
#include "assets/art/Achievements.inc"
};

// BirdShapeOf and AchievementBadgeOf test against fixed bounds, so a table of another length must
// not compile. ThemeCount measures its table instead.
static_assert(sizeof(kBirds) / sizeof(kBirds[0]) == 4, "four bird colours");
static_assert(sizeof(kBadges) / sizeof(kBadges[0]) == kAchievementCount, "one badge per achievement");

}  // namespace

const Palette& ThemePalette(int theme) {
  if (theme < 0 || theme >= ThemeCount()) theme = 0;
  return kPalettes[theme];
}

int ThemeCount() {
  return static_cast<int>(sizeof(kPalettes) / sizeof(kPalettes[0]));
}

const BirdShape& BirdShapeOf(int colour) {
  return kBirds[colour < 0 || colour > 3 ? 0 : colour];
}

const AchievementBadge& AchievementBadgeOf(int index) {
  return kBadges[index < 0 || index >= kAchievementCount ? 0 : index];
}

}  // namespace mkbundle
