// The tuning screens: PauseState edits board sizes, row speeds, bird prototypes and a few
// options, PauseSurvive the table of survival levels, each with a page of spinners built from a
// compiled-in table (min, max, value, step a row; min = max makes a yes/no row). Before the
// spinners are made the value column is refilled from the game; every change goes straight into
// the game's tunables and marks a new board for the next round. "Back" (15, 280, 70 x 40) saves
// the settings and returns to the previous screen, "Main" (W - 70, 280, 70 x 40) to the main
// menu. The main menu enters PauseState for text 195. Stands on the game object, the menu
// widgets and the save store.
#pragma once

#include "game/shell/BaseState.h"
#include "vuz/gui/HeldKey.h"
#include "vuz/types/Rect.h"

class Spinner;

class PauseState final : public BaseState {
 public:
  static constexpr int kRows = 16;
  static float paraVals[kRows][4];
  static PauseState* Instance();
  static void setCurrentValues();
  static void spinHandler(Spinner* spinner, int textId);

  void Init() override;
  void Cleanup() override;
  void Pause() override;
  void Resume() override;
  void Update(ExampleApp*, float) override {}
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;

  Spinner* sparams[kRows] = {};
  VUZ::Types::DRect backRect;
  VUZ::Types::DRect mainRect;
  VUZ::GUI::HeldKey backKey;
  VUZ::GUI::HeldKey mainKey;

 private:
  static PauseState m_PauseState;
};

class PauseSurvive final : public BaseState {
 public:
  static constexpr int kRows = 8;
  static float survVals[kRows][4];
  static int cLevel;
  static PauseSurvive* Instance();
  static void setCurrentSValues();
  static void spinSurvHandler(Spinner* spinner, int textId);

  void Init() override;
  void Cleanup() override;
  void Pause() override;
  void Resume() override;
  void Update(ExampleApp*, float) override {}
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;

  Spinner* survparams[kRows] = {};
  VUZ::Types::DRect backRect;
  VUZ::Types::DRect mainRect;
  VUZ::GUI::HeldKey backKey;
  VUZ::GUI::HeldKey mainKey;

 private:
  static PauseSurvive m_State;
};
