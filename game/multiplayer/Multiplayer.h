// Multiplayer: the two-player lobby screen, and the questions the round asks of the current
// match (is it against the computer opponent). The lobby's pages, transports and the in-match
// link come with the two-player session; until then the lobby is a screen with no body and no
// match is ever a bot match. Stands on BaseState and the network facade.
#pragma once

#include "game/shell/BaseState.h"

class Multiplayer final : public BaseState {
 public:
  // The lobby screen, created on first use (never deleted during play).
  static Multiplayer* Instance();
  // True when the current match is against the computer opponent; false when no lobby exists.
  static bool IsBotGame();
  // Puts the lobby into its quick-play mode before it is entered.
  static void SetQuickPlay();
  static bool IsQuickPlay();
  // Tests only: forget the lobby.
  static void ResetForTesting();

  void Init() override;
  void Cleanup() override;
  void Update(ExampleApp* app, float seconds) override;
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;

  bool botGame = false;
  bool quickPlay = false;

 private:
  static Multiplayer* m_State;
};
