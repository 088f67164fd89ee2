// Recipes: the shapes of the art recipes that assets/art/*.inc fill in: the palette of each theme,
// the silhouette of each bird kind and the badge of each achievement. The drawing code reads only
// these tables, so a new look is a change of data. Used by every art builder of mkbundle; the
// tables are compiled in from assets/ (Recipes.cpp).
#pragma once

#include <cstdint>

namespace mkbundle {

// Colours are 0xAARRGGBB, as the game writes them.
struct Palette {
  const char* name;
  uint32_t outline;                       // ink of every outline
  uint32_t skyTop, skyBottom;             // painted skies (loading picture, intro, splashes)
  uint32_t cloud, cloudShade;             // clouds (tinted in game by the theme's cloud colour)
  uint32_t hillFar, hillNear, hillShade;  // hills (tinted in game by the theme's hill colour)
  uint32_t sunCore, sunRay;
  uint32_t wood, woodDark, woodLight;  // poles, signs, plates
  uint32_t wire, wireShadow, insulator;
  uint32_t plate, plateEdge, plateLit;     // menu item plates (white labels sit on them)
  uint32_t panel, panelEdge, panelInner;   // dialog panel
  uint32_t button, buttonEdge, buttonLit;  // soft keys
  uint32_t ice, iceEdge;
  uint32_t leaves[4];
  bool petals;  // the drifting leaves are drawn as blossom petals
  uint32_t spark, sparkCore;
  uint32_t birdBody[4], birdBelly[4], birdWing[4];  // colours 0-3: red, green, yellow, blue
  uint32_t beak, eyeWhite, eyeInk;
  uint32_t egg[3], eggSpot[3];
  uint32_t confetti[7];
  uint32_t good, bad, gold;  // accents: go, stop, reward
};

enum Crest { kNoCrest = 0, kTuftCrest = 1, kSpikeCrest = 2, kSweptCrest = 3, kCurlCrest = 4 };
enum Tail { kShortTail = 0, kLongTail = 1, kFanTail = 2, kForkTail = 3 };
enum Beak { kConeBeak = 0, kHookBeak = 1, kWideBeak = 2, kLongBeak = 3 };

// The silhouette of one bird kind, in units of a 64 x 64 cell whose centre is (32, 34).
struct BirdShape {
  const char* name;
  double bodyRx, bodyRy, bodyTilt;  // body ellipse and its tilt in radians
  double headR, headX, headY;       // head circle, relative to the cell centre
  int crest, tail, beak;
  double eyeR;
  double wingLift;  // 0 folded wing, 1 raised
};

enum BadgeSymbol {
  kSymStar,
  kSymFeather,
  kSymEgg,
  kSymChick,
  kSymBolt,
  kSymClock,
  kSymBomb,
  kSymSnow,
  kSymRainbow,
  kSymTrophy,
  kSymCrown,
  kSymHeart,
  kSymFlag,
  kSymSwords,
  kSymText,
  kSymBird,
  kSymFlame,
  kSymCap,
};

struct AchievementBadge {
  int symbol;         // BadgeSymbol
  int tier;           // 0 bronze, 1 silver, 2 gold
  const char* label;  // drawn on kSymText badges and as a small corner tag on others ("" for none)
};

// The tables compiled in from assets/art.
const Palette& ThemePalette(int theme);  // theme 0 or 1 (others fall back to 0)
int ThemeCount();
const BirdShape& BirdShapeOf(int colour);               // colour 0-3
const AchievementBadge& AchievementBadgeOf(int index);  // 0-47
inline constexpr int kAchievementCount = 48;

}  // namespace mkbundle
