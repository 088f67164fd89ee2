#include "game/shell/MainMenuState.h"

#include "game/gameplay/ExampleGame.h"
#include "game/shell/ExampleApp.h"
#include "vuz/gui/InputInfo.h"

MainMenuState* MainMenuState::m_State = nullptr;
int MainMenuState::introPage = 0;
bool MainMenuState::isMusicPlaying = false;

MainMenuState* MainMenuState::Instance() {
  if (m_State == nullptr) m_State = new MainMenuState();
  return m_State;
}

void MainMenuState::StartRound(int mode, int rows, int colours) {
  ExampleGame* game = ExampleGame::Instance();
  ExampleGame::GAME_MODE = mode;
  const bool growing = mode == ExampleGame::MODE_SURVIVAL || mode == ExampleGame::MODE_BLITZ;
  ExampleGame::NUM_OF_SLIDERS = growing ? 3 : rows;
  ExampleGame::NUM_OF_CARDS = growing ? 3 : colours;
  game->survivalLevel = 0;
  game->isMultiplayer = false;
  game->newGamePending = true;
  game->gamePhase = ExampleGame::PHASE_INTRO;
  if (auto* app = static_cast<ExampleApp*>(VUZ::GUI::Desktop::Instance())) {
    app->menuPageNumber = 23;
    app->ChangeState(game);
  }
}

void MainMenuState::Init() {
  if (auto* app = static_cast<ExampleApp*>(VUZ::GUI::Desktop::Instance())) {
    app->menuPageNumber = introPage;
    app->introFromMenu = false;
  }
}

void MainMenuState::Cleanup() {}

void MainMenuState::Update(ExampleApp*, float) {}

void MainMenuState::Paint(VUZ::Legacy::Graphics*) {}

void MainMenuState::OnInput(VUZ::GUI::Types::InputInfo& info) {
  if (info.action != VUZ::Managers::InputActions::IA_RELEASED) return;
  StartRound(ExampleGame::GAME_MODE, ExampleGame::NUM_OF_SLIDERS, ExampleGame::NUM_OF_CARDS);
}
