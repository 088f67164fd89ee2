// Finger ids and tap counts shared by the window's input and input scripts.
#include <gtest/gtest.h>

#include "host/gl/FingerTracker.h"

namespace host::gl {
namespace {

// The middle field stays 0, so two script fingers differ by their number alone, while the source
// keeps them apart from mouse and touch-screen keys with the same number.
FingerKey Script(int64_t finger) {
  return {FingerKey::Source::kScript, 0, finger};
}

TEST(FingerTracker, IdsStayWithTheirFingerAndAreReusedOnlyAfterRelease) {
  FingerTracker tracker;
  const FingerKey mouse{FingerKey::Source::kMouse, 0, 0};
  const FingerKey screen7{FingerKey::Source::kTouchScreen, 3, 7};
  // The lowest free id is given out, starting from 1, so these three calls yield 1, 2 and 3, and
  // the checks further down depend on that numbering.
  EXPECT_EQ(tracker.Begin(mouse, 0, 0, 0)->id, 1u);
  EXPECT_EQ(tracker.Begin(screen7, 50, 50, 0)->id, 2u);
  EXPECT_EQ(tracker.Begin(Script(7), 90, 90, 0)->id, 3u) << "same finger number, other source";
  EXPECT_FALSE(tracker.Begin(mouse, 5, 5, 1)) << "a finger that is down cannot go down again";

  EXPECT_EQ(tracker.Move(screen7, 60, 60, 2)->id, 2u);
  EXPECT_EQ(tracker.End(mouse, 1, 1, 3, false)->id, 1u);
  EXPECT_EQ(tracker.Move(screen7, 70, 70, 4)->id, 2u) << "others keep their ids";
  EXPECT_EQ(tracker.Begin(Script(1), 0, 0, 5)->id, 1u) << "the released id is free again";
  // Four calls to Begin succeeded and one finger ended, which leaves screen7, Script(7) and
  // Script(1); the refused second mouse press added nothing.
  EXPECT_EQ(tracker.downCount(), 3u);

  EXPECT_FALSE(tracker.Move(mouse, 1, 1, 6)) << "not down";
  EXPECT_FALSE(tracker.End(mouse, 6, false));
  EXPECT_FALSE(tracker.Move(screen7, 70, 70, 6)) << "no change of position is no move";
}

TEST(FingerTracker, TouchesCarryPreviousPositionsAndPhases) {
  FingerTracker tracker;
  // A finger going down has no earlier position, so its previous position equals the starting one.
  Touch began = *tracker.Begin(Script(0), 10, 20, 5);
  EXPECT_EQ(began.phase, TouchPhase::kBegan);
  EXPECT_EQ(began.previousX, 10);
  EXPECT_EQ(began.timestampMs, 5);
  Touch moved = *tracker.Move(Script(0), 15, 25, 6);
  EXPECT_EQ(moved.phase, TouchPhase::kMoved);
  EXPECT_EQ(moved.previousX, 10);
  EXPECT_EQ(moved.previousY, 20);
  // This form of End takes no position, so the touch keeps the one stored by the last Move, here
  // (15, 25).
  Touch ended = *tracker.End(Script(0), 7, false);
  EXPECT_EQ(ended.phase, TouchPhase::kEnded);
  EXPECT_EQ(ended.x, 15) << "released where it last was";
  EXPECT_EQ(ended.y, 25);
}

TEST(FingerTracker, CancelAllReleasesEveryFingerInIdOrder) {
  FingerTracker tracker;
  // Ids follow the order of pressing, not the finger numbers: 5 gets id 1, 2 gets id 2, 9 gets id
  // 3. Ending 5 frees id 1 for finger 3, so neither pressing order (ids 2, 3, 1) nor finger order
  // (ids 2, 1, 3) would pass the loop below.
  tracker.Begin(Script(5), 0, 0, 0);
  tracker.Begin(Script(2), 1, 1, 0);
  tracker.Begin(Script(9), 2, 2, 0);
  tracker.End(Script(5), 1, false);
  tracker.Begin(Script(3), 3, 3, 2);  // takes id 1
  std::vector<Touch> cancelled = tracker.CancelAll(10);
  ASSERT_EQ(cancelled.size(), 3u);
  for (size_t i = 0; i < cancelled.size(); ++i) {
    EXPECT_EQ(cancelled[i].id, i + 1);
    EXPECT_EQ(cancelled[i].phase, TouchPhase::kCancelled);
  }
  EXPECT_EQ(tracker.downCount(), 0u);
}

// First tap at (100, 100) from t=0 to t=50; then what happens before the second tap.
struct TapCase {
  const char* name;
  double firstMoveTo;  // the first tap drifts this far right before release (0: stays)
  bool firstCancelled;
  // Counted from the first press at t=0, not from its release at t=50.
  double secondDownMs;
  double secondDx;  // second tap's offset to the right
  int expectedTaps;
  // GoogleTest finds this function by argument lookup and prints a failing case by its name
  // instead of its raw bytes.
  friend void PrintTo(const TapCase& c, std::ostream* os) { *os << c.name; }
};

class TapCount : public testing::TestWithParam<TapCase> {};

TEST_P(TapCount, SecondTap) {
  const TapCase& c = GetParam();
  FingerTracker tracker;
  EXPECT_EQ(tracker.Begin(Script(0), 100, 100, 0)->tapCount, 1);
  if (c.firstMoveTo) tracker.Move(Script(0), 100 + c.firstMoveTo, 100, 20);
  // The release is back at (100, 100) even after a drift, so only the Move can tell the tracker of
  // a drag: going 30 away breaks the chain, going 15 away does not.
  tracker.End(Script(0), 100, 100, 50, c.firstCancelled);
  // Another finger number is used on purpose: the count follows the time and place of the taps,
  // not the finger's key.
  Touch second = *tracker.Begin(Script(1), 100 + c.secondDx, 100, c.secondDownMs);
  EXPECT_EQ(second.tapCount, c.expectedTaps);
  // The extra 1 to the right is needed, since a Move to an unchanged position returns no touch to
  // read.
  EXPECT_EQ(tracker.Move(Script(1), 101 + c.secondDx, 100, c.secondDownMs + 1)->tapCount, c.expectedTaps)
      << "every phase carries the count";
}

// The pairs 350/351 ms and 20/20.5 fix both limits as inclusive: the first value of each still
// counts as a second tap, the next one starts again at 1.
INSTANTIATE_TEST_SUITE_P(FingerTracker, TapCount,
                         testing::Values(TapCase{"QuickAndClose", 0, false, 200, 5, 2},
                                         TapCase{"AtTheLimits", 0, false, 350, 20, 2},
                                         TapCase{"TooLate", 0, false, 351, 0, 1},
                                         TapCase{"TooFar", 0, false, 100, 20.5, 1},
                                         TapCase{"FirstWasADrag", 30, false, 100, 0, 1},
                                         TapCase{"FirstDriftedButCameBack", 15, false, 100, 0, 2},
                                         TapCase{"FirstWasCancelled", 0, true, 100, 0, 1}),
                         [](const testing::TestParamInfo<TapCase>& info) { return info.param.name; });

TEST(FingerTracker, TapsChainIntoTripleTapsAndRestartAfterAPause) {
  FingerTracker tracker;
  std::vector<int> counts;
  // The presses at 200 and 400 come 160 ms after the releases at 40 and 240. The one at 400 is
  // beyond 350 ms from the first press yet still counts 3, so the time runs from the previous tap.
  // The press at 1000 comes 560 ms after the last release and restarts at 1.
  for (double t : {0.0, 200.0, 400.0, 1000.0}) {
    counts.push_back(tracker.Begin(Script(0), 10, 10, t)->tapCount);
    tracker.End(Script(0), t + 40, false);
  }
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 1}));
}

}  // namespace
}  // namespace host::gl
