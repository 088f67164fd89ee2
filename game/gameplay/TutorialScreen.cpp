/*
 * Runs the tutorial as one step counter: taps raise it, painting picks the picture and caption by
 * it, and updating hands control to the main menu once it passes the last page; Init must run
 * first, since it resets that static state.
 */
#include "game/gameplay/TutorialScreen.h"

#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameApp.h"
#include "host/core/Log.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Rarazuv.h"

namespace {
constexpr const char* kTag = "Tutorial";
constexpr int kWhite = static_cast<int>(0xFFFFFFFF);
}  // namespace

Tutorial Tutorial::m_State;
BaseState* Tutorial::goToState = nullptr;
int Tutorial::tutorStep = 0;
bool Tutorial::tutorDone = false;

void Tutorial::Init() {
  GameApp* app = GameApp::Instance();
  goToState = app != nullptr ? app->MainMenuScreen() : nullptr;
  tutorDone = false;
  tutorStep = 0;
}

void Tutorial::Pause() {
  BaseState::Pause();
  host::Log::Infof(kTag, "TUTORIAL -->  Pause");
}

void Tutorial::Resume() {
  BaseState::Resume();
  host::Log::Infof(kTag, "TUTORIAL -->  Resume");
}

void Tutorial::OnInput(VUZ::GUI::Types::InputInfo& info) {
  if (info.action == 1) ++tutorStep;
}

void Tutorial::Update(ExampleApp*, float) {
  // The eighth tap takes tutorStep from 7 to 8, which is past LAST_PAGE.
  if (tutorStep > LAST_PAGE) tutorDone = true;
  GameApp* app = GameApp::Instance();
  if (tutorDone && app != nullptr && goToState != nullptr) app->ChangeState(goToState);
}

void Tutorial::Paint(VUZ::Legacy::Graphics* g) {
  ExampleGame* game = ExampleGame::Existing();
  GameApp* app = GameApp::Instance();
  // A tap can reach step 8 before Update changes the state, so nothing is drawn for it.
  if (g == nullptr || game == nullptr || tutorStep > LAST_PAGE) return;
  const int W = game->screenWidth();
  const int H = game->screenHeight();
  if (game->hudBank != nullptr) game->hudBank->PaintFrame(g, tutorStep, 0, 0, 0);
  VUZ::Legacy::Font* font = app != nullptr ? app->smallFont : nullptr;
  if (font == nullptr) return;
  font->DrawTextInBox(g, game->text(210 + tutorStep).toCharArray(), 10, H - 100, W - 20, 60, 3, 0, kWhite);
  // The prompt blinks in cycles of 666 ms, lit for the first 333: at 0.75 s, 750 % 666 is 84 and
  // it shows; at 0.5 s it is hidden.
  if (static_cast<int>(elapsed * 1000.0f) % 666 < 333)
    font->DrawString(g, "Tap screen to continue...", W / 2, H - 20, 3, kWhite);
}
