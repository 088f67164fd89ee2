// Loading: the first screen. It loads what a round needs that is not art (the game's sounds,
// the settings and achievements saved last time), counts the launch, and hands over to the main
// menu. The step-by-step loading of fonts, texts, banks and music, its progress bar and the
// intro come with the loading screen's own rules. Stands on the game object and the save store.
#pragma once

#include "game/shell/BaseState.h"

class Loading final : public BaseState {
 public:
  static Loading* Instance();
  void Init() override;
  void Cleanup() override;
  void Update(ExampleApp* app, float seconds) override;
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;

 private:
  static Loading* m_State;
  bool loaded = false;
};
