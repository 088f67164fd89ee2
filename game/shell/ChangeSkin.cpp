#include "game/shell/ChangeSkin.h"

#include "game/gameplay/Achievements.h"
#include "game/gameplay/Effects.h"
#include "game/gameplay/ExampleGame.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Loading.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/ShellCommon.h"
#include "host/core/Log.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextManager.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/managers/SoundManager.h"

bool skinDone = false;
int changeStep = 0;

namespace {

constexpr const char* kTag = "ChangeSkin";
constexpr int kWhite = static_cast<int>(0xFFFFFFFFu);
constexpr int kLoadingText = 167;
constexpr int kPromptText = 148;

VUZ::Legacy::TextureManager* Textures() {
  ExampleApp* app = shell::App();
  return app != nullptr ? app->GetTextureManager() : nullptr;
}

void Load(int index) {
  if (VUZ::Legacy::TextureManager* textures = Textures()) textures->LoadTextureIfNotAlready(index);
}

void Remove(int index) {
  VUZ::Legacy::TextureManager* textures = Textures();
  if (textures == nullptr) return;
  if (VUZ::Legacy::Image* image = textures->GetImage(index)) textures->RemoveTexture(image);
}

// A bank of the theme in use as it is now (a picture loaded just before may have given way to theme
// 0): "%s%d_..." with the empty prefix and the theme, from the bundle for theme 0 and from Documents
// otherwise.
VUZ::Legacy::Rarazuv* ThemeBank(const char* pattern, int texture) {
  ExampleApp* app = shell::App();
  const int skin = app != nullptr ? app->skin : 0;
  auto* bank =
      new VUZ::Legacy::Rarazuv(Loading::SkinFileName(pattern, skin).c_str(), Loading::SkinFileLocation(skin));
  bank->SetImage(texture);
  return bank;
}

void Replace(VUZ::Legacy::Object2D*& player, VUZ::Legacy::Rarazuv* bank, int anim) {
  delete player;
  player = nullptr;
  if (bank == nullptr) return;
  player = new VUZ::Legacy::Object2D(bank, bank->GetImage(), 0);
  player->SetAnim(anim);
}

}  // namespace

ChangeSkin* ChangeSkin::Instance() {
  static ChangeSkin* state = new ChangeSkin();
  return state;
}

void ChangeSkin::Init() {
  skinDone = false;
  changeStep = 0;
  ExampleApp* app = shell::App();
  ExampleGame* game = ExampleGame::Instance();
  for (int index : kRemovedTextures) Remove(index);
  // Effects draw from the banks that go now (particle systems keep the bank they started on):
  // all of them end here, and step 5 sets up the standing beams and leaves again.
  if (EffHandler* effects = game->effHandler) {
    while (!effects->effects.IsEmpty()) {
      delete effects->effects.Last();
      effects->effects.Pop();
    }
  }
  for (VUZ::Legacy::Rarazuv** bank : {&game->cardBank, &game->bgBank, &game->effectsBank}) {
    delete *bank;
    *bank = nullptr;
  }
  // The players drawn from those banks go with them; steps 4 and 5 make them again.
  for (ExampleGame::TCard& proto : ExampleGame::m_cardProp) {
    for (VUZ::Legacy::Object2D*& player : proto.sprites) {
      delete player;
      player = nullptr;
    }
  }
  for (VUZ::Legacy::Object2D** player :
       {&game->zapSprite, &game->pipSprite, &game->frostSprite, &game->sparkSprite, &game->rushSprite}) {
    delete *player;
    *player = nullptr;
  }
  if (app != nullptr) {
    app->SetGameFonts(nullptr, nullptr);
    app->largeFont = nullptr;
    app->smallFont = nullptr;
  }
  const int skin = app != nullptr ? app->skin : 0;
  // Opening the pack removes whatever images the previous one still had loaded.
  if (VUZ::Legacy::TextureManager* textures = Textures()) {
    textures->OpenBinaryPack(Loading::SkinFileName("%s%d_iphone_textures.bin", skin).c_str(),
                             Loading::SkinFileLocation(skin));
  }
  Load(kLoadingTexture);
  delete loadingSprite;
  delete loadingBank;
  loadingBank = new VUZ::Legacy::Rarazuv("loading.bin", Stream::FT_BUNDLE);
  loadingBank->SetImage(kLoadingTexture);
  loadingSprite = new VUZ::Legacy::Object2D(loadingBank, kLoadingTexture, 0);
  loadingSprite->SetAnim(0);
  // A theme that does not load gives way to theme 0 here and after every group.
  if (app != nullptr) app->CheckThemeLoads();
}

void ChangeSkin::loadGroup(int step) {
  ExampleGame* game = ExampleGame::Instance();
  switch (step) {
    case 0:
      Loading::CreateFonts();
      break;
    case 1:
      Load(theme::kCardAtlas);
      game->cardBank = ThemeBank("%s%d_slide.bin", theme::kCardAtlas);
      break;
    case 2:
      Load(theme::kMoreGamesAtlas);
      Load(theme::kAchievementAtlas);
      break;
    case 3:
      Load(theme::kBackgroundAtlas);
      game->bgBank = ThemeBank("%s%d_bg.bin", theme::kBackgroundAtlas);
      break;
    case 4:
      Loading::CreateCardPlayers();
      break;
    case 5:
      Load(theme::kEffectsAtlas);
      game->effectsBank = ThemeBank("%s%d_effects.bin", theme::kEffectsAtlas);
      Replace(game->zapSprite, game->cardBank, 84);
      Replace(game->pipSprite, game->cardBank, 45);
      Replace(game->rushSprite, game->hudBank, 3);
      Replace(game->sparkSprite, game->effectsBank, 2);
      Replace(game->frostSprite, game->bgBank, 4);
      // Sizes the new players as the board's cards are sized.
      game->createSpritePlayers();
      game->createStandingEffects();
      break;
    case 6:
      // The pictures of the loading screen's groups that the new pack must provide again.
      for (int index : {theme::kInterfaceAtlas, theme::kSplash, theme::kMenuItemsAtlas, theme::kZapBeamFirst,
                        theme::kLoosePictures[0], theme::kLoosePictures[1], theme::kLoosePictures[2]})
        Load(index);
      break;
    default:
      break;
  }
}

void ChangeSkin::Update(ExampleApp*, float seconds) {
  if (loadingSprite != nullptr) loadingSprite->Update(seconds);
  if (changeStep > kLastStep) {
    // The splash that a tap leaves shows now: a finger that went down while the theme loaded
    // never gives that tap.
    if (!skinDone) {
      if (ExampleApp* app = shell::App()) app->RetireTouches();
    }
    skinDone = true;
  } else {
    loadGroup(changeStep);
    if (ExampleApp* app = shell::App()) app->CheckThemeLoads();
  }
  ++changeStep;
}

void ChangeSkin::Paint(VUZ::Legacy::Graphics* g) {
  if (g == nullptr) return;
  if (skinDone) {
    PaintSplash(g);
    return;
  }
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  if (loadingSprite != nullptr) loadingSprite->Paint(g, W / 2.0f, H / 2.0f + 20.0f, -1);
  ExampleApp* app = shell::App();
  if (app == nullptr || app->largeFont == nullptr || app->smallFont == nullptr || changeStep <= 0) return;
  const VUZ::Types::String text = shell::Text(kLoadingText);
  VUZ::Types::String line;
  line.Printf("%s%.*s", text.toCharArray() != nullptr ? text.toCharArray() : "", changeStep % 4, "...");
  app->smallFont->DrawString(g, line, W / 2, H - 10, 3, kWhite);
}

void ChangeSkin::PaintSplash(VUZ::Legacy::Graphics* g) {
  const int W = shell::ScreenW();
  const int H = shell::ScreenH();
  if (VUZ::Legacy::TextureManager* textures = Textures())
    shell::DrawScreenPicture(g, textures->GetImage(kSplashPicture));
  ExampleApp* app = shell::App();
  const int t = static_cast<int>(elapsed * 1000.0f);
  if (app == nullptr || app->smallFont == nullptr || t % 666 > 332) return;
  VUZ::Legacy::TextManager* texts = app->GetTextManager();
  if (texts == nullptr) return;
  // The formatted copy is the caller's.
  if (VUZ::Legacy::TFormatFont* prompt = texts->GetString(kPromptText)) {
    app->smallFont->DrawString(g, prompt, W / 2, H - 10, 3);
    delete prompt;
  }
}

void ChangeSkin::OnInput(VUZ::GUI::Types::InputInfo& info) {
  if (!skinDone || info.action != VUZ::Managers::InputActions::IA_RELEASED) return;
  ExampleApp* app = shell::App();
  if (app == nullptr || app->getState() != this) return;
  MainMenuState::introPage = 0;
  app->ChangeState(MainMenuState::Instance());
}

void ChangeSkin::Cleanup() {
  Remove(kLoadingTexture);
  delete loadingSprite;
  loadingSprite = nullptr;
  delete loadingBank;
  loadingBank = nullptr;
}

void ChangeSkin::Pause() {
  host::Log::Infof(kTag, "CMenuState Pause");
  if (VUZ::Managers::SoundManager* sounds = shell::Sounds()) sounds->stopMusic();
  MainMenuState::isMusicPlaying = false;
}

void ChangeSkin::Resume() {
  host::Log::Infof(kTag, "CMenuState Resume");
  if (MainMenuState::isMusicPlaying) return;
  if (VUZ::Managers::SoundManager* sounds = shell::Sounds()) sounds->playMusic("gamebg.mp3", 99);
  MainMenuState::isMusicPlaying = true;
}
