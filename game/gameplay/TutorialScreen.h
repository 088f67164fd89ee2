// Tutorial: a screen of eight picture pages with a caption each, turned by a tap, that returns
// to the main menu after the last one. Nothing in the game enters it (the in-game tutorial is
// TutorialObj). Its pictures are the interface bank's frames 0 to 7. Stands on BaseState, the
// game's banks and the application's small font.
#pragma once

#include "game/shell/BaseState.h"

class Tutorial final : public BaseState {
 public:
  static constexpr int LAST_PAGE = 7;

  static Tutorial* Instance() { return &m_State; }

  void Init() override;
  void Cleanup() override {}
  void Pause() override;
  void Resume() override;
  void Update(ExampleApp* app, float seconds) override;
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;

  // Where the screen goes after the last page (the main menu, set by Init).
  static BaseState* goToState;
  static int tutorStep;
  static bool tutorDone;

 private:
  static Tutorial m_State;
};
