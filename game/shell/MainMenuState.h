// MainMenuState: the main menu. Until its pages exist it is a screen that draws nothing and
// starts a round of the chosen mode at the player's tap (StartRound is what every menu entry of
// a mode does: mode, rows and colours, a new board, the intro). Stands on the game object.
#pragma once

#include "game/shell/BaseState.h"

class MainMenuState final : public BaseState {
 public:
  static MainMenuState* Instance();
  static int introPage;
  static bool isMusicPlaying;
  static void SetPageToOpen(int page) { introPage = page; }
  // Starts a round of `mode` (0 survival, 1 blitz, 2 race, 3 zen) with `rows` rows and
  // `colours` colours (survival and blitz start at 3 and 3 whatever is given).
  static void StartRound(int mode, int rows, int colours);

  void Init() override;
  void Cleanup() override;
  void Update(ExampleApp* app, float seconds) override;
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;

 private:
  static MainMenuState* m_State;
};
