// ThemeArt: everything one theme draws: its sprite banks with their atlas images and every picture
// of its texture pack, by texture index. Theme 0 is the application bundle's look, theme 1 the
// downloadable one; both are made by the same recipes with their own palette, and the layouts
// (atlas positions, frame sizes, glyph places) never depend on the palette, so the banks and
// fonts of the bundle fit the textures of either theme. Used by the theme stages; each builder
// lives in its own file (CardBank, BackgroundBank, EffectsBank, InterfaceBank, MenuBanks,
// Pictures, Intro).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/bundle/SpriteBank.h"
#include "tools/bundle/TexturePack.h"
#include "tools/mkbundle/BankBuilder.h"
#include "tools/mkbundle/Canvas.h"
#include "tools/mkbundle/Recipes.h"

namespace mkbundle {

// A sprite bank file with the texture it is drawn from.
struct BankArt {
  std::string file;  // bundle file name, "%d" already replaced by the theme for themed banks
  int texture = -1;  // texture pack index
  bundle::SpriteBankDescription bank;
  Pixels image1x;
  Pixels image2x;  // empty when the texture has no double-resolution twin
};

// One picture of the texture pack.
struct TextureArt {
  std::string name;  // entry name, "name.png"
  Pixels image1x;
  Pixels image2x;  // empty: no twin
};

// Packs a finished builder into a bank with its atlas at 1x and 2x.
BankArt FinishBank(BankBuilder& builder, const std::string& file, int texture);

// The builders of each bank, for a theme's palette. `theme` names the themed files.
BankArt BuildCardBank(const Palette& pal, int theme);
BankArt BuildBackgroundBank(const Palette& pal, int theme);
BankArt BuildEffectsBank(const Palette& pal, int theme);
BankArt BuildInterfaceBank(const Palette& pal);
BankArt BuildAchievementBank(const Palette& pal);
BankArt BuildMenuItemsBank(const Palette& pal);
BankArt BuildMoreGamesBank(const Palette& pal);
BankArt BuildLoadingBank(const Palette& pal);

// Pictures of the texture pack that no bank uses, by texture index: the loading picture (50), the
// two-player splashes (6 battle, 43 race), the short light beams (10-12), the zap beams (15-19) and
// the loose pictures 45-47.
std::map<int, TextureArt> BuildPictures(const Palette& pal);

// The pack entries of a theme: every texture index the game loads, double-resolution twins
// right after their entry where the next index is free, and a 1 x 1 placeholder in every other
// gap. Refused when a twin would take an index that holds a picture.
bundle::Encoded EncodeThemeTextures(const std::map<int, TextureArt>& textures);

// The texture indices the game loads (its loading, intro, skin, download and game screens), for
// checks.
const std::vector<int>& GameTextureIndices();

}  // namespace mkbundle
