#include "game/shell/Loading.h"

#include "game/gameplay/Achievements.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameSounds.h"
#include "game/gameplay/Rms.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/MainMenuState.h"

Loading* Loading::m_State = nullptr;

Loading* Loading::Instance() {
  if (m_State == nullptr) m_State = new Loading();
  return m_State;
}

void Loading::Init() {
  auto* app = static_cast<ExampleApp*>(VUZ::GUI::Desktop::Instance());
  ExampleGame* game = ExampleGame::Instance();
  if (!game->soundsLoaded) {
    LoadGameSounds(app != nullptr ? app->GetSoundManager() : nullptr, game->sounds);
    game->soundsLoaded = true;
  }
  Rms::LoadSettings(Rms::SETTINGS_SLOT);
  game->achievements->Load();
  if (app != nullptr) ++app->launchNumber;
  Rms::SaveSettings(Rms::SETTINGS_SLOT);
  loaded = true;
}

void Loading::Cleanup() {
  if (auto* app = static_cast<ExampleApp*>(VUZ::GUI::Desktop::Instance())) app->introFromMenu = false;
}

void Loading::Update(ExampleApp* app, float) {
  if (loaded && app != nullptr) app->ChangeState(MainMenuState::Instance());
}

void Loading::Paint(VUZ::Legacy::Graphics*) {}

void Loading::OnInput(VUZ::GUI::Types::InputInfo&) {}
