/*
 * Copies the default bundle into a host's folder, then loads a round's art from the bundle into a
 * running game. The copy has to come first, because RoundArt opens the texture pack, the banks and
 * the font by their bundle names. Ownership splits there: the banks are released to the game,
 * while the large font stays with RoundArt and the application only borrows its pointer.
 */
#include "tests/support/RoundArt.h"

#include <cstdlib>
#include <string>
#include <tuple>

#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameApp.h"
#include "tests/support/TestBundles.h"
#include "tools/mkbundle/BitmapFonts.h"
#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/types/Stream.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// Texture pack indices of the banks and the beams, as the bundle lays them out.
constexpr int kCardTexture = 48;
constexpr int kBgTexture = 8;
constexpr int kEffectsTexture = 13;
constexpr int kHudTexture = 34;

// Pairs a bank file with the pack index of its picture; the caller owns the result until it
// releases it.
std::unique_ptr<VUZ::Legacy::Rarazuv> Bank(const char* file, int texture) {
  auto bank = std::make_unique<VUZ::Legacy::Rarazuv>(file, Stream::FT_BUNDLE);
  bank->SetImage(texture);
  return bank;
}

}  // namespace

// The walk reaches a folder before its contents, so a file's target folder exists by the time it
// is copied.
void InstallDefaultBundle(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path& built = DefaultBundle();
  for (const auto& entry : fs::recursive_directory_iterator(built)) {
    const fs::path target = folder / fs::relative(entry.path(), built);
    if (entry.is_directory()) {
      fs::create_directories(target);
    } else if (!fs::exists(target)) {
      fs::copy_file(entry.path(), target);
    }
  }
}

// Without a desktop, a texture manager, a game or the pack, this returns early and leaves the game
// as it was.
RoundArt::RoundArt(ExampleGame* game) {
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  VUZ::Legacy::TextureManager* textures = desktop != nullptr ? desktop->GetTextureManager() : nullptr;
  if (textures == nullptr || game == nullptr) return;
  if (!textures->OpenBinaryPack("0_iphone_textures.bin", Stream::FT_BUNDLE)) return;
  for (int index : {kCardTexture, kBgTexture, kEffectsTexture, kHudTexture, mkbundle::kLargeFont.texture,
                    mkbundle::kSmallFont.texture, 10, 11, 12, 15, 16, 17, 18, 19})
    textures->LoadTextureIfNotAlready(index);
  // The game owns its banks, as it owns the ones the loading screen makes: the application
  // deletes them with the game, and a screen that loads a bank again replaces (deletes) the old.
  for (auto [slot, file, texture] : {std::tuple{&game->cardBank, "0_slide.bin", kCardTexture},
                                     std::tuple{&game->bgBank, "0_bg.bin", kBgTexture},
                                     std::tuple{&game->effectsBank, "0_effects.bin", kEffectsTexture},
                                     std::tuple{&game->hudBank, "interface.bin", kHudTexture}}) {
    // Each slot is a pointer to the game's own member, so the old bank is freed and replaced in
    // place; a null slot is harmless to delete.
    delete *slot;
    *slot = Bank(file, texture).release();
  }
  // The application gets the font only if it loaded; otherwise its largeFont stays unchanged.
  large_ = std::make_unique<VUZ::Legacy::Font>();
  const auto& m = mkbundle::kLargeFont;
  if (large_->Load(m.file, m.texture, m.spaceWidth, m.letterSpacing, m.height) &&
      GameApp::Instance() != nullptr)
    GameApp::Instance()->largeFont = large_.get();
  // Called last, once the four bank slots hold the new banks.
  game->createSpritePlayers();
  game->createStandingEffects();
}

// large_ is freed after this body, so an application still pointing at it is moved to the small
// font first; a font set by someone else since then is left alone.
RoundArt::~RoundArt() {
  GameApp* app = GameApp::Instance();
  if (app != nullptr && app->largeFont == large_.get()) app->largeFont = app->smallFont;
}

}  // namespace testsupport
