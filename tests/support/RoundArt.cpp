#include "tests/support/RoundArt.h"

#include <cstdlib>
#include <string>

#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameApp.h"
#include "tests/support/TempDir.h"
#include "tools/mkbundle/BitmapFonts.h"
#include "tools/mkbundle/Bundle.h"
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

const fs::path& BuiltBundle() {
  static TempDir* dir = [] {
    auto* d = new TempDir();
    mkbundle::BundleOptions options;
    options.out = (d->path() / "bundle").string();
    options.theme = 0;
    host::ErrorPtr error = mkbundle::BuildBundle(options);
    if (error != nullptr) std::abort();
    return d;
  }();
  static const fs::path path = dir->path() / "bundle";
  return path;
}

std::unique_ptr<VUZ::Legacy::Rarazuv> Bank(const char* file, int texture) {
  auto bank = std::make_unique<VUZ::Legacy::Rarazuv>(file, Stream::FT_BUNDLE);
  bank->SetImage(texture);
  return bank;
}

}  // namespace

void InstallDefaultBundle(const fs::path& folder) {
  fs::create_directories(folder);
  for (const auto& entry : fs::recursive_directory_iterator(BuiltBundle())) {
    const fs::path target = folder / fs::relative(entry.path(), BuiltBundle());
    if (entry.is_directory()) {
      fs::create_directories(target);
    } else if (!fs::exists(target)) {
      fs::copy_file(entry.path(), target);
    }
  }
}

RoundArt::RoundArt(ExampleGame* game) {
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  VUZ::Legacy::TextureManager* textures = desktop != nullptr ? desktop->GetTextureManager() : nullptr;
  if (textures == nullptr || game == nullptr) return;
  if (!textures->OpenBinaryPack("0_iphone_textures.bin", Stream::FT_BUNDLE)) return;
  for (int index : {kCardTexture, kBgTexture, kEffectsTexture, kHudTexture, mkbundle::kLargeFont.texture,
                    mkbundle::kSmallFont.texture, 10, 11, 12, 15, 16, 17, 18, 19})
    textures->LoadTextureIfNotAlready(index);
  card_ = Bank("0_slide.bin", kCardTexture);
  bg_ = Bank("0_bg.bin", kBgTexture);
  effects_ = Bank("0_effects.bin", kEffectsTexture);
  hud_ = Bank("interface.bin", kHudTexture);
  game->cardBank = card_.get();
  game->bgBank = bg_.get();
  game->effectsBank = effects_.get();
  game->hudBank = hud_.get();
  large_ = std::make_unique<VUZ::Legacy::Font>();
  const auto& m = mkbundle::kLargeFont;
  if (large_->Load(m.file, m.texture, m.spaceWidth, m.letterSpacing, m.height) &&
      GameApp::Instance() != nullptr)
    GameApp::Instance()->largeFont = large_.get();
  game->createSpritePlayers();
  game->createStandingEffects();
}

RoundArt::~RoundArt() {
  GameApp* app = GameApp::Instance();
  if (app != nullptr && app->largeFont == large_.get()) app->largeFont = app->smallFont;
  ExampleGame* game = ExampleGame::Existing();
  if (game != nullptr && game->cardBank == card_.get()) {
    game->cardBank = game->bgBank = game->effectsBank = game->hudBank = nullptr;
  }
}

}  // namespace testsupport
