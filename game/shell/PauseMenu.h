// PauseMenu: the screen of a paused round. Until its list exists it draws nothing; a tap
// resumes the round. resumeGame and restartGame are what its items (and a peer's resume and
// rematch messages) do; resume acts only while this screen is up. Stands on the game object.
#pragma once

#include "game/shell/BaseState.h"

class PauseMenu final : public BaseState {
 public:
  static PauseMenu* Instance();
  // Back to the round as it was (the game's next Init keeps the board).
  static void resumeGame();
  // A new board of the same mode.
  static void restartGame();

  void Init() override;
  void Cleanup() override;
  void Update(ExampleApp* app, float seconds) override;
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;

 private:
  static PauseMenu* m_PauseMenu;
};
