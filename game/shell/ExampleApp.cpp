#include "game/shell/ExampleApp.h"

#include <cmath>
#include <cstring>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/Rms.h"
#include "game/gameplay/SaveCodec.h"
#include "game/gameplay/ThemePacks.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/multiplayer/Network.h"
#include "game/shell/AppInfoSettings.h"
#include "game/shell/EndStats.h"
#include "game/shell/Loading.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/PauseMenu.h"
#include "game/shell/ShellCommon.h"
#include "game/shell/SocialHandlers.h"
#include "game/shell/WebLoadSettings.h"
#include "host/core/Log.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/GraphicsInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/managers/SoundManager.h"
#include "vuz/platform/AppAnalyticsBridge.h"
#include "vuz/platform/PersistentStorage.h"

namespace {

constexpr float kPi = 3.14159265358979f;

struct DeviceLabel {
  const char* machine;
  const char* label;
};

constexpr DeviceLabel kDevices[] = {
    {"iPod1,1", "iPod 1st Gen"},    {"iPod2,1", "iPod 2nd Gen"},
    {"iPod2,2", "iPod 2.5 Gen"},    {"iPod3,1", "iPod 3rd Gen"},
    {"iPod4,1", "iPod 4th Gen"},    {"iPhone1,1", "iPhone 2G"},
    {"iPhone1,2", "iPhone 3G"},     {"iPhone2,1", "iPhone 3Gs"},
    {"iPhone3,1", "iPhone 4"},      {"iPhone3,2", "iPhone 4 (CDMA/Verizon)"},
    {"iPhone4,1", "iPhone 4s"},     {"iPad1,1", "iPad 1 (wifi)"},
    {"iPad1,2", "iPad 1 (3G/GSM)"}, {"iPad2,1", "iPad 2 (wifi)"},
    {"iPad2,2", "iPad 2 (3G/GSM)"}, {"iPad2,3", "iPad 2 (CDMA)"},
};

}  // namespace

ExampleApp::ExampleApp() {
  // A run starts knowing nothing of the store's files (the game object's first read of the
  // settings, below, looks at the themes' first).
  Rms::ForgetRun();
  const VUZ::Types::String machine = VUZ::Common::HardwareDevice::GetMachineName();
  const char* name = machine.toCharArray() != nullptr ? machine.toCharArray() : "";
  lowEndDevice = false;
  if (std::strcmp(name, "iPod1,1") == 0 || std::strcmp(name, "iPhone1,1") == 0) {
    SetRequestedMilisecPerFrame(65);
    lowEndDevice = true;
  } else if (std::strcmp(name, "iPhone1,2") == 0) {
    SetRequestedMilisecPerFrame(55);
  } else if (std::strcmp(name, "iPod1,2") == 0) {
    SetRequestedMilisecPerFrame(65);
    lowEndDevice = true;
  }
  resetSubMenuButton = false;
  skin = 0;
  firstRun = true;
  appType = 0;
  billingState = 0;
  Register();
  AppInfoSettings::Install(this);
  SocialHandlers::Install();
  previousState = nullptr;
  language = 0;
  menuPageNumber = -1;
  // The storage decides which copy of a save stands with the game's readers and merges.
  if (PersistentStorage* storage = PersistentStorage::GetGameLoopStorage())
    storage->SetCopyRules(Rms::CopyRules());
  game = ExampleGame::Instance();
  EnableAccelerometer(true);
  // A picture of a downloaded theme that cannot be loaded gives way to theme 0 before anything is
  // drawn with it, wherever it is loaded (a screen's Init, a step of a round, an animated sprite).
  if (VUZ::Legacy::TextureManager* textures = GetTextureManager()) {
    textures->SetLoadFailureHandler(
        [this](const VUZ::Legacy::TextureManager::LoadFailure& failure) { onPictureLoadFailure(failure); });
  }
  ChangeState(Loading::Instance());
  MultiTouchEnable(2);
  for (int& offset : layoutOffsets) offset = 0;
  // The offsets belong to the tall screen of 512 x 384 points, whose extra height the menus, the
  // hills under the ground and the round's panels move into: its geometry decides, whichever of
  // the classes that share it (2 and 6) is imitated.
  if (VUZ::Common::HardwareDevice::HasHighResolution()) {
    layoutOffsets[1] = 32;
    layoutOffsets[3] = 16;
  }
  billingCancelRect = VUZ::Types::DRect(0, GetScreenHeight() - 50, 90, 50);
  billingCancelPressed = 0;
  // The lobby hosts and joins on the downloaded configuration's match server.
  Multiplayer::SetServerHostSource([this]() -> std::string {
    return settings != nullptr && settings->server != nullptr ? settings->server : "";
  });
}

ExampleApp::~ExampleApp() {
  if (VUZ::Legacy::TextureManager* textures = GetTextureManager()) textures->SetLoadFailureHandler(nullptr);
  Multiplayer::SetServerHostSource(nullptr);
  AppInfoSettings::Uninstall(this);
  Rms::SaveSettings(Rms::SETTINGS_SLOT);
  if (game != nullptr && game->achievements != nullptr) game->achievements->Save(true);
  while (!stack.IsEmpty()) {
    stack.Last()->Cleanup();
    stack.Pop();
  }
  // The banks the loading screen made: the game's go before the game does.
  if (game != nullptr) {
    for (VUZ::Legacy::Rarazuv** bank : {&game->cardBank, &game->bgBank, &game->hudBank, &game->effectsBank}) {
      delete *bank;
      *bank = nullptr;
    }
    if (game->achievements != nullptr) {
      delete game->achievements->bannerBank;
      game->achievements->bannerBank = nullptr;
    }
  }
  delete menuItemBank;
  delete moreGamesBank;
  menuItemBank = moreGamesBank = nullptr;
  delete settings;
  settings = nullptr;
  SetGameFonts(nullptr, nullptr);
  ExampleGame::Release();
  game = nullptr;
}

// --- Screens ----------------------------------------------------------------------------------------

void ExampleApp::ChangeState(BaseState* next) {
  _ChangeState(next);
}

void ExampleApp::_ChangeState(BaseState* next) {
  if (next == nullptr) return;
  // What a finger held on the old screen never acts on the new one.
  RetireTouches();
  if (!stack.IsEmpty()) {
    previousState = stack.Last();
    stack.Last()->Cleanup();
    stack.Pop();
  }
  stack.Push(next);
  next->Init();
}

BaseState* ExampleApp::getState() {
  return stack.IsEmpty() ? nullptr : stack.Last();
}

BaseState* ExampleApp::PauseMenuScreen() {
  return PauseMenu::Instance();
}

BaseState* ExampleApp::EndStatsScreen() {
  return EndStats::Instance();
}

BaseState* ExampleApp::MainMenuScreen() {
  return MainMenuState::Instance();
}

// The menu's Init shows its intro page; setting it afterwards would leave the page on screen
// and the page number apart.
void ExampleApp::OpenMainMenu(int page) {
  MainMenuState::introPage = page;
  ChangeState(MainMenuState::Instance());
}

void ExampleApp::SetMenuPageToOpen(int page) {
  MainMenuState::Instance()->SetPageToOpen(page);
}

void ExampleApp::ResumeFromPause() {
  PauseMenu::resumeGame();
}

void ExampleApp::RestartFromPause() {
  PauseMenu::restartGame();
}

void ExampleApp::SetSkin(int index) {
  // A theme in Documents is used only while the record of its passed check names its files as they
  // are; one that cannot be read now stays the player's choice for the next start.
  skin = 0;
  heldBackSkin = 0;
  if (index == 0) return;
  switch (ThemePacks::CheckPack(index)) {
    case ThemePacks::PackState::kInstalled:
      skin = index;
      break;
    case ThemePacks::PackState::kCannotReadNow:
      heldBackSkin = index;
      break;
    case ThemePacks::PackState::kUnchecked:
      break;
  }
}

void ExampleApp::onPictureLoadFailure(const VUZ::Legacy::TextureManager::LoadFailure& failure) {
  if (skin == 0) return;
  VUZ::Legacy::TextureManager* textures = GetTextureManager();
  const std::string pack =
      textures != nullptr && textures->m_pPath != nullptr ? textures->m_pPath : "its texture pack";
  FallBackToDefaultTheme(pack + ": " + failure.reason, failure.outcome);
}

void ExampleApp::CheckThemeLoads() {
  if (skin == 0) return;
  std::string why;
  host::ReadOutcome outcome = host::ReadOutcome::kRead;
  VUZ::Legacy::TextureManager* textures = GetTextureManager();
  if (textures != nullptr && !textures->GetLoadFailures().empty()) {
    const VUZ::Legacy::TextureManager::LoadFailure& failure = textures->GetLoadFailures().front();
    why = std::string(textures->m_pPath != nullptr ? textures->m_pPath : "its texture pack") + ": " +
          failure.reason;
    outcome = failure.outcome;
  } else if (game != nullptr) {
    for (VUZ::Legacy::Rarazuv* bank : {game->cardBank, game->bgBank, game->effectsBank}) {
      if (bank != nullptr && !bank->IsLoaded()) {
        const char* name = bank->GetName().toCharArray() != nullptr ? bank->GetName().toCharArray() : "";
        outcome = bank->Outcome();
        why = std::string(name) + (outcome == host::ReadOutcome::kCannotReadNow ? " cannot be read now"
                                   : outcome == host::ReadOutcome::kMissing     ? " is missing"
                                                                                : " is not a sprite bank");
        break;
      }
    }
  }
  if (!why.empty()) FallBackToDefaultTheme(why, outcome);
}

void ExampleApp::FallBackToDefaultTheme(const std::string& why, host::ReadOutcome outcome) {
  const int failed = skin;
  if (failed == 0) return;
  if (outcome == host::ReadOutcome::kCannotReadNow) {
    // Nothing is known against the theme: its files are held for the run (nothing deletes them)
    // and it stays the player's choice; the skins page tries it again.
    host::Log::Warningf("ExampleApp",
                        "theme %d cannot be read now, theme 0 is used this run and theme %d kept: %s", failed,
                        failed, why.c_str());
    ThemePacks::HoldPack(failed, why);
    heldBackSkin = failed;
  } else {
    // Its bytes were read and are not the theme's, or a file of it is gone: the theme goes.
    host::Log::Warningf("ExampleApp", "theme %d does not load, theme 0 is used and theme %d removed: %s",
                        failed, failed, why.c_str());
    ThemePacks::PackDelete(failed);
    heldBackSkin = 0;
  }
  skin = 0;
  VUZ::Legacy::TextureManager* textures = GetTextureManager();
  if (textures != nullptr) {
    // What the screens asked for that never became an image (an index outside the failed pack's
    // directory), with their mipmap settings.
    std::vector<std::pair<int, int>> wanted;
    for (const VUZ::Legacy::TextureManager::LoadFailure& failure : textures->GetLoadFailures()) {
      if (failure.index >= 0 && textures->GetImage(failure.index) == nullptr)
        wanted.emplace_back(failure.index, failure.mipmapSetting);
    }
    // Every image loaded so far stays the same object and takes theme 0's picture (an animated
    // sprite or a round's splash holding one draws theme 0's from now on).
    textures->SwitchBinaryPack(Loading::SkinFileName("%s%d_iphone_textures.bin", 0).c_str(),
                               Loading::SkinFileLocation(0));
    for (const auto& [index, mipmaps] : wanted) {
      if (!textures->IsImageLoaded(index)) textures->LoadTexture(index, mipmaps);
    }
  }
  if (game == nullptr) return;
  const std::pair<VUZ::Legacy::Rarazuv*, const char*> banks[] = {{game->cardBank, "%s%d_slide.bin"},
                                                                 {game->bgBank, "%s%d_bg.bin"},
                                                                 {game->effectsBank, "%s%d_effects.bin"}};
  for (const auto& [bank, pattern] : banks) {
    if (bank != nullptr)
      bank->Reload(Loading::SkinFileName(pattern, 0).c_str(), Loading::SkinFileLocation(0));
  }
  auto restart = [](VUZ::Legacy::Object2D* player) {
    if (player == nullptr) return;
    player->ResetAnim();
    player->m_bRectDirty = true;
  };
  for (ExampleGame::TCard& proto : ExampleGame::m_cardProp) {
    for (VUZ::Legacy::Object2D* player : proto.sprites) restart(player);
  }
  for (VUZ::Legacy::Object2D* player :
       {game->zapSprite, game->pipSprite, game->frostSprite, game->sparkSprite})
    restart(player);
  // What the theme colours itself (the sky and the tints of the hills and clouds) is theme 0's too,
  // so a round under way goes on in theme 0 whole.
  game->applySkinColours(0);
}

void ExampleApp::SetGameFonts(VUZ::Legacy::Font* large, VUZ::Legacy::Font* small) {
  delete ownedLarge;
  delete ownedSmall;
  ownedLarge = large;
  ownedSmall = small;
  largeFont = large != nullptr ? large : m_pFonts[0];
  smallFont = small != nullptr ? small : m_pFonts[0];
}

void ExampleApp::SaveSettings() {
  Rms::SaveSettings(Rms::SETTINGS_SLOT);
}

void ExampleApp::AddBatt(int n) {
  if (game != nullptr) game->addBatteries(n);
}

// --- Analytics ---------------------------------------------------------------------------------------

void ExampleApp::Ostrel_LogEvent(const char* name) {
  OS_logEvent(name);
}

void ExampleApp::Ostrel_LogEvent(const char* name, const char* value, const char* key, bool timed) {
  OS_logEvent(name, value, key, timed);
}

void ExampleApp::Ostrel_LogTimedEvent(const char* name) {
  OS_logEventTimed(name);
}

void ExampleApp::SetMenuMusicPlaying(bool playing) {
  GameApp::SetMenuMusicPlaying(playing);
  MainMenuState::isMusicPlaying = playing;
}

void ExampleApp::Ostrel_EndTimedEvent(const char* name) {
  OS_endEventTimed(name);
}

// --- Engine hooks --------------------------------------------------------------------------------------

float ExampleApp::StepSeconds(int32_t ms) {
  float step = static_cast<float>(ms) / 1000.0f;
  if (step > 0.2f) step = 0.2f;
  if (step < 0.001f) step = 0.001f;
  return step;
}

void ExampleApp::OnUpdate(int32_t ms) {
  const float step = StepSeconds(ms);
  VUZ::NetworkEnet::Network::Update();
  UpdateChangeState();
  if (BaseState* top = getState()) top->Update(this, step);
  if (BaseState* top = getState()) top->elapsed += step;
  if (GetSoundManager() != nullptr) GetSoundManager()->update(step);
  if (game != nullptr && game->achievements != nullptr)
    game->achievements->UpdateGameCenterAchievements(step);
  UpdateChangeState();
}

void ExampleApp::OnPaint(VUZ::GUI::Types::GraphicsInfo& info) {
  if (BaseState* top = getState()) top->Paint(info.graphics);
  if (game != nullptr && game->achievements != nullptr)
    game->achievements->RenderGameCenterAchievements(info.graphics);
}

bool ExampleApp::OnAppInput(VUZ::GUI::Types::InputInfo& info) {
  if (BaseState* top = getState()) top->OnInput(info);
  return true;
}

void ExampleApp::OnAppBackKey() {
  if (BaseState* top = getState()) top->OnBackKey();
}

void ExampleApp::OnAppTouchCancelled(void* touch, int x, int y) {
  BaseState* top = getState();
  if (top != nullptr) top->OnTouchCancelled(touch, x, y);
  // Outside the round the wire laid on a lit key or menu item follows the finger that holds it:
  // with no finger left down nothing is lit, and the screen forgets its touches as on a resume.
  if (game != nullptr && top != game && !AnyFingerLive()) game->resetInput();
}

void ExampleApp::OnPerformAccelerometerInput(float x, float y, float z) {
  Desktop::OnPerformAccelerometerInput(x, y, z);
  if (game == nullptr || game->jokerRush <= 0.0f) return;
  float angle = std::atan2(z, y);
  if (angle < 0.0f) angle += kPi;
  game->tiltAngle = angle;
  game->tiltAngle2 = std::atan2(z, x);
}

void ExampleApp::PauseApp() {
  if (BaseState* top = getState()) top->Pause();
  if (GetSoundManager() != nullptr) {
    GetSoundManager()->SuspendOpenAL();
    GetSoundManager()->stopAll();
  }
}

void ExampleApp::ResumeApp() {
  if (GetSoundManager() != nullptr) GetSoundManager()->ResumeOpenAL();
  if (BaseState* top = getState()) top->Resume();
}

void ExampleApp::RemoveTexturesApp() {
  if (GetTextureManager() != nullptr) GetTextureManager()->RemoveTextures();
}

void ExampleApp::OnPostInitializateApplication() {
  if (launchNumber > 1) return;
  const VUZ::Types::String machine = VUZ::Common::HardwareDevice::GetMachineName();
  const char* name = machine.toCharArray() != nullptr ? machine.toCharArray() : "";
  bool matched = false;
  for (const DeviceLabel& device : kDevices) {
    if (std::strstr(name, device.machine) != nullptr) {
      Ostrel_LogEvent("Devices", device.label, "Device", false);
      matched = true;
    }
  }
  if (!matched) Ostrel_LogEvent("Devices", name, "Device", false);
}
