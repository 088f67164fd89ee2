// Intro: the opening animation of the game: its six pictures (texture pack indices 0-4 and 54) and
// the animated sprite "intro_1.runnybin" with the nine animations the intro screen plays (0-2,
// 8, 3-5 once, 6 as the loop, 7 to close): the sky opens, the birds land on the wire, one is
// zapped and tumbles, the logo drops in and the scene bobs until the player taps. Used by the
// theme art stage and the tests. Stands on Scenery, BirdArt and the bundle's AnimatedSprite
// writer.
#pragma once

#include <map>

#include "tools/bundle/AnimatedSprite.h"
#include "tools/mkbundle/ThemeArt.h"

namespace mkbundle {

inline constexpr const char* kIntroFile = "intro_1.runnybin";
inline constexpr int kIntroAnimationCount = 9;

// The intro's pictures by texture index (0-4 and 54).
std::map<int, TextureArt> BuildIntroPictures(const Palette& pal);
// The animated sprite; every track has at least two keyframes so that every animation ends.
bundle::AnimatedSpriteDescription BuildIntroSprite();

}  // namespace mkbundle
