#include "game/shell/ShellCommon.h"

#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameSounds.h"
#include "game/shell/ExampleApp.h"
#include "modules/VelmoraManager.h"
#include "vuz/legacy/TextManager.h"
#include "vuz/managers/GameBoard.h"

namespace shell {

ExampleApp* App() {
  return static_cast<ExampleApp*>(VUZ::GUI::Desktop::Instance());
}

VUZ::Managers::SoundManager* Sounds() {
  ExampleApp* app = App();
  return app != nullptr ? app->GetSoundManager() : nullptr;
}

bool BoardActive() {
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  return desktop != nullptr && desktop->GetBoard() != nullptr && desktop->GetBoard()->IsActive();
}

VUZ::Types::String Text(int id) {
  VUZ::Legacy::TextManager* texts = VUZ::Legacy::TextManager::getInstance();
  return texts != nullptr ? texts->GetVUZString(id) : VUZ::Types::String();
}

void RequestAd(const char* placement, const char* paidPlacement, bool show) {
  ExampleApp* app = App();
  const bool paid = app != nullptr && app->appType == GameApp::APP_TYPE_PAID;
  if (VelmoraManager* ads = VelmoraManager::GetInstance())
    ads->SendRequest(paid ? paidPlacement : placement, show);
}

void Click() {
  ExampleGame::Instance()->playSound(SND_MENU_CLICK);
}

int ScreenW() {
  ExampleApp* app = App();
  return app != nullptr && app->GetScreenWidth() > 0 ? app->GetScreenWidth() : 480;
}

int ScreenH() {
  ExampleApp* app = App();
  return app != nullptr && app->GetScreenHeight() > 0 ? app->GetScreenHeight() : 320;
}

}  // namespace shell
