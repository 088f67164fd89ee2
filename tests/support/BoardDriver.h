// BoardDriver: a player for tests and benchmarks. After a frame it reads the board's card
// rectangles, plans a drag through a chain of neighbouring matching birds (or a tap on a special,
// or on a bird of the running colour freeze) and delivers it through the Desktop's real input
// path, a few touch events per frame, so the next updates consume it exactly as a finger's.
// Drives whole rounds with FrameDriver. Stands on the game object and the Desktop.
#pragma once

#include <functional>
#include <vector>

#include "tests/support/GameFixture.h"

namespace testsupport {

class BoardDriver {
 public:
  struct Cell {
    int row;
    int card;
  };

  BoardDriver(GameHost& host, FrameDriver& frames) : host_(host), frames_(frames) {}

  // One frame: delivers the next touch events of the gesture under way, or plans a new one,
  // then runs the frame.
  void Step();
  // The driver's half of a step: plans and delivers touch events, without running the frame.
  void Prepare();
  // Steps until `done` holds (checked before every step) or `limit` frames ran.
  bool PlayUntil(const std::function<bool()>& done, int limit);

  // A press and release at (x, y) through the input path (a tap; also a button press).
  void Tap(int x, int y);
  // The longest chain of matching on-screen birds the driver can find (empty for none).
  std::vector<Cell> PlanChain(int maxLength) const;
  // Specials and taps the driver makes besides chains.
  bool tapSpecials = true;
  bool playChains = true;
  int maxChain = 7;

  int chainsPlanned = 0;
  int tapsPlanned = 0;

 private:
  void Input(int action, int x, int y);
  bool BoardSettled() const;
  bool PlanGesture();
  void Deliver();

  GameHost& host_;
  FrameDriver& frames_;
  std::vector<Cell> plan_;
  size_t next_ = 0;
  bool pressed_ = false;
  bool tapPending_ = false;
  int tapX_ = 0;
  int tapY_ = 0;
  char touch_ = 0;  // its address stands for the platform's touch object
  int lastX_ = 0;
  int lastY_ = 0;
};

}  // namespace testsupport
