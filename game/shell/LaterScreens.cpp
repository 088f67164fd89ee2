/*
 * Draws a plain veil until a released touch or the back key hands control to the main menu. The
 * three singletons are made at first use and kept until the program ends; returnPage is passed on
 * before the state changes.
 */
#include "game/shell/LaterScreens.h"

#include "game/gameplay/Rms.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/ShellCommon.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Graphics.h"

void ReturnToMenuScreen::Paint(VUZ::Legacy::Graphics* g) {
  if (g != nullptr) g->FillRect(0, 0, shell::ScreenW(), shell::ScreenH(), static_cast<int>(0xFF202838u));
}

void ReturnToMenuScreen::OnInput(VUZ::GUI::Types::InputInfo& info) {
  if (info.action != VUZ::Managers::InputActions::IA_RELEASED && !shell::backRequested) return;
  shell::backRequested = false;
  ExampleApp* app = shell::App();
  // An event that arrives when another state is already current must not change the state again;
  // the back request is spent by then all the same.
  if (app == nullptr || app->getState() != this) return;
  MainMenuState::introPage = returnPage;
  app->ChangeState(MainMenuState::Instance());
}

BuyState* BuyState::Instance() {
  static auto* state = new BuyState();
  return state;
}

ChangeSkin* ChangeSkin::Instance() {
  static auto* state = new ChangeSkin();
  return state;
}

Downloading* Downloading::Instance() {
  static auto* state = new Downloading();
  return state;
}

bool Downloading::PackExist(int n) {
  return Rms::PackExists(n);
}

void Downloading::PackDelete(int n) {
  Rms::PackDelete(n);
}
