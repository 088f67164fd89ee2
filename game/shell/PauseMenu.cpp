#include "game/shell/PauseMenu.h"

#include "game/gameplay/Achievements.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/Rms.h"
#include "game/shell/ExampleApp.h"
#include "vuz/gui/InputInfo.h"

PauseMenu* PauseMenu::m_PauseMenu = nullptr;

PauseMenu* PauseMenu::Instance() {
  if (m_PauseMenu == nullptr) m_PauseMenu = new PauseMenu();
  return m_PauseMenu;
}

void PauseMenu::resumeGame() {
  auto* app = static_cast<ExampleApp*>(VUZ::GUI::Desktop::Instance());
  if (app == nullptr || app->getState() != Instance()) return;
  ExampleGame* game = ExampleGame::Instance();
  game->resumePending = true;
  game->resetInput();
  app->menuPageNumber = 23;
  app->ChangeState(game);
}

void PauseMenu::restartGame() {
  auto* app = static_cast<ExampleApp*>(VUZ::GUI::Desktop::Instance());
  if (app == nullptr) return;
  ExampleGame* game = ExampleGame::Instance();
  game->newGamePending = true;
  game->gamePhase = game->isTutorial() ? ExampleGame::PHASE_TUTORIAL : ExampleGame::PHASE_INTRO;
  if (ExampleGame::GAME_MODE == ExampleGame::MODE_SURVIVAL) game->survivalLevel = 0;
  app->menuPageNumber = 23;
  app->ChangeState(game);
}

void PauseMenu::Init() {
  if (auto* app = static_cast<ExampleApp*>(VUZ::GUI::Desktop::Instance())) app->menuPageNumber = -1;
  Rms::SaveSettings(Rms::SETTINGS_SLOT);
  ExampleGame::Instance()->achievements->Save(true);
}

void PauseMenu::Cleanup() {}

void PauseMenu::Update(ExampleApp*, float) {}

void PauseMenu::Paint(VUZ::Legacy::Graphics*) {}

void PauseMenu::OnInput(VUZ::GUI::Types::InputInfo& info) {
  if (info.action == VUZ::Managers::InputActions::IA_RELEASED) resumeGame();
}
