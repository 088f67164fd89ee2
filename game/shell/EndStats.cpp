#include "game/shell/EndStats.h"

#include "game/gameplay/Achievements.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/Rms.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/MainMenuState.h"
#include "vuz/gui/InputInfo.h"

EndStats* EndStats::m_State = nullptr;

EndStats* EndStats::Instance() {
  if (m_State == nullptr) m_State = new EndStats();
  return m_State;
}

void EndStats::Init() {
  if (auto* app = static_cast<ExampleApp*>(VUZ::GUI::Desktop::Instance())) app->menuPageNumber = -1;
  ExampleGame* game = ExampleGame::Instance();
  game->achievements->Update(0.0f);
  Rms::SaveSettings(Rms::SETTINGS_SLOT);
  game->achievements->Save(true);
}

void EndStats::Cleanup() {
  Rms::SaveSettings(Rms::SETTINGS_SLOT);
}

void EndStats::Update(ExampleApp*, float) {
  ExampleGame* game = ExampleGame::Instance();
  if (game->isMultiplayer) game->EndStats_Multiplayer();
}

void EndStats::Paint(VUZ::Legacy::Graphics*) {}

void EndStats::OnInput(VUZ::GUI::Types::InputInfo& info) {
  if (info.action != VUZ::Managers::InputActions::IA_RELEASED) return;
  MainMenuState::introPage = 0;
  if (auto* app = static_cast<ExampleApp*>(VUZ::GUI::Desktop::Instance()))
    app->ChangeState(MainMenuState::Instance());
}
