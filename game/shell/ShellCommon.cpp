#include "game/shell/ShellCommon.h"

#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameSounds.h"
#include "game/shell/ExampleApp.h"
#include "vuz/legacy/TextManager.h"
#include "vuz/managers/GameBoard.h"

namespace shell {

bool backRequested = false;

ExampleApp* App() { return static_cast<ExampleApp*>(VUZ::GUI::Desktop::Instance()); }

bool BoardActive() {
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  return desktop != nullptr && desktop->GetBoard() != nullptr && desktop->GetBoard()->IsActive();
}

VUZ::Types::String Text(int id) {
  VUZ::Legacy::TextManager* texts = VUZ::Legacy::TextManager::getInstance();
  return texts != nullptr ? texts->GetVUZString(id) : VUZ::Types::String();
}

void Click() { ExampleGame::Instance()->playSound(SND_MENU_CLICK); }

int ScreenW() {
  ExampleApp* app = App();
  return app != nullptr && app->GetScreenWidth() > 0 ? app->GetScreenWidth() : 480;
}

int ScreenH() {
  ExampleApp* app = App();
  return app != nullptr && app->GetScreenHeight() > 0 ? app->GetScreenHeight() : 320;
}

}  // namespace shell
