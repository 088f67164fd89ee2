// EndStats: the screen after every round, alone or in a two-player match. On entry it books the
// round (the mode's records, two-player victories, the achievement counters and achievements a
// finished round earns, the race time board, the saves), ends the mode's analytics event, and
// then, over the frozen background, counts the round's figures up line by line (0.6 s a line),
// chooses a result animation and after 3.6 s offers its buttons: replay, back (to the main menu,
// or to the lobby after a match) and, outside a match, the leaderboards. A tap before 3.6 s
// jumps there. In a match it keeps reading the peer's messages. Stands on the game object, the
// achievements, the save store and the game board.
#pragma once

#include "game/shell/BaseState.h"
#include "vuz/gui/HeldKey.h"
#include "vuz/types/Rect.h"

namespace VUZ::Legacy {
class Object2D;
}

class EndStats final : public BaseState {
 public:
  static EndStats* Instance();

  void Init() override;
  void Cleanup() override;
  void Pause() override;
  void Resume() override;
  void Update(ExampleApp* app, float seconds) override;
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;
  // The device's back key is the menu key (before the keys show, it skips the count-up as a tap
  // does).
  void OnBackKey() override;
  void PaintLine(VUZ::Legacy::Graphics* g, int textId, int value, int value2, int line);

  // The number of line slots of the mode (5 or 6).
  int LineCount() const;
  // The result animation: 5 won or a record, 4 lost or below par, 6 even or par.
  int ChooseResult() const;

  int jingle = -1;
  bool newRecord = false;
  bool resultChosen = false;
  int resultAnim = -1;
  VUZ::Types::DRect replayRect;
  VUZ::Types::DRect menuRect;
  VUZ::Types::DRect scoresRect;
  int replayHover = 0;
  int menuHover = 0;
  int scoresHover = 0;
  // The replay, menu and scores keys, each acting only for the finger that lit it.
  VUZ::GUI::HeldKey replayKey;
  VUZ::GUI::HeldKey menuKey;
  VUZ::GUI::HeldKey scoresKey;
  // The keys have appeared (the count-up ended, or a tap or the back key skipped it) and the
  // fingers that were down then were retired.
  bool keysShown = false;
  int lineCount = 6;
  VUZ::Legacy::Object2D* resultSprite = nullptr;
  VUZ::Legacy::Object2D* recordSprite = nullptr;
  VUZ::Legacy::Object2D* leaderCap = nullptr;
  VUZ::Legacy::Object2D* trailerCap = nullptr;

  // The match chart's geometry: the foot of its plate, the bars' base line and height room, the
  // bird counts of both sides and the taller, the bars' x, and the top of the label between the
  // bars.
  struct ChartBars {
    int plateBottom = 0;
    int labelTop = 0;
    int base = 0;
    int room = 0;
    int own = 0;
    int opp = 0;
    int top = 0;
    int ownX = 0;
    int oppX = 0;
  };
  ChartBars Chart() const;
  // The pole's resting place: the background runs faster until it is within 5 pixels of it.
  static float PoleRest();
  // Set by the frame's update while the background still runs to its resting place.
  bool poleMoved = false;
  static constexpr float kButtonsAt = 3.6f;
  static constexpr int kRaceTimeBoard = 4;
  static constexpr int kRaceVictoriesBoard = 5;
  static constexpr int kBattleVictoriesBoard = 6;

 private:
  void toMenu(ExampleApp* app);
  // The keys appear, when the count-up ends or is skipped: the fingers that are down are retired,
  // once. True when it happened now.
  bool keysAppear();
  void Book();
  void PaintChart(VUZ::Legacy::Graphics* g);
  void deleteSprites();
  static EndStats* m_State;
};

// amplitude x sin(phase0 + phaseSpan x p), p the progress of time through [start, start + duration].
float interpSin(float amplitude, float start, float duration, float time, float phaseSpan, float phase0);
