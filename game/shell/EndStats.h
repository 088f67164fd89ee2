// EndStats: the screen after a round. Until its statistics pages exist it saves the settings
// (records, batteries, the race ghost) and the achievements when it opens and when it closes,
// takes part in a match's messages, and a tap returns to the main menu. Stands on the game
// object and the save store.
#pragma once

#include "game/shell/BaseState.h"

class EndStats final : public BaseState {
 public:
  static EndStats* Instance();

  void Init() override;
  void Cleanup() override;
  void Update(ExampleApp* app, float seconds) override;
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;

 private:
  static EndStats* m_State;
};
