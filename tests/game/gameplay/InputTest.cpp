// Board input: what touches queue, the queue limits, the intro, and finger slots.
#include <memory>

#include "tests/game/gameplay/GameTestSupport.h"
#include "vuz/gui/InputInfo.h"

namespace gametest {
namespace {

using BoardInput = GameTest;

// The press adds no drag point of its own: the move becomes point 0 and the release point 1,
// flagged as the end. The release also queues the click, at its own x of 140.
TEST_F(BoardInput, AReleaseEndsItsDragAndIsATap) {
  StartRound(ExampleGame::MODE_ZEN);
  char finger = 0;
  Input(IA::IA_PRESSED, 100, 100, &finger);
  Input(IA::IA_MOVED, 120, 100, &finger);
  Input(IA::IA_RELEASED, 140, 100, &finger);
  ASSERT_EQ(game()->dragCount, 2);
  EXPECT_FALSE(game()->dragEnd[0]);
  EXPECT_TRUE(game()->dragEnd[1]);
  EXPECT_EQ(game()->dragX[1], 140);
  EXPECT_EQ(game()->dragTouch[1], &finger);
  ASSERT_EQ(game()->clickCount, 1);
  EXPECT_EQ(game()->clickX[0], 140);
  // One frame empties both queues, so everything queued has to be checked before it runs.
  frames_.Frame();
  EXPECT_EQ(game()->dragCount, 0);
  EXPECT_EQ(game()->clickCount, 0);
}

TEST_F(BoardInput, TheQueuesKeepTwentyNinePointsAFrame) {
  StartRound(ExampleGame::MODE_ZEN);
  for (int i = 0; i < 40; ++i) {
    game()->addDrag(i, 100, false, nullptr);
    game()->addClick(i, 100);
  }
  EXPECT_EQ(game()->dragCount, 29);
  EXPECT_EQ(game()->clickCount, 29);
  // Each x is its loop index, so 28 in the last place shows that the first 29 points stay and 29
  // to 39 are dropped, not written over older ones.
  EXPECT_EQ(game()->dragX[28], 28);
}

TEST_F(BoardInput, DuringTheIntroOnlyReleasesAreQueued) {
  MainMenuState::StartRound(ExampleGame::MODE_ZEN, 3, 4);
  char finger = 0;
  Input(IA::IA_PRESSED, 100, 100, &finger);
  Input(IA::IA_MOVED, 130, 100, &finger);
  game()->OnInput(*std::make_unique<VUZ::GUI::Types::InputInfo>(IA::IA_TAP, 50, 50, nullptr, nullptr));
  EXPECT_EQ(game()->dragCount, 0);
  EXPECT_EQ(game()->clickCount, 0);
  Input(IA::IA_RELEASED, 130, 100, &finger);
  EXPECT_EQ(game()->dragCount, 1);
  EXPECT_EQ(game()->clickCount, 1);
}

TEST_F(BoardInput, EachFingerHasItsSlotAndASixthSharesSlotZero) {
  StartRound(ExampleGame::MODE_ZEN);
  char fingers[6] = {};
  // The address of each char stands for a finger's identity. Fingers 0 to 4 fill the five slots,
  // and finger 5 finds none free.
  for (int i = 0; i < 6; ++i) game()->addDrag(10 + i, 100, false, &fingers[i]);
  game()->addDrag(40, 100, false, &fingers[2]);
  game()->processInputQueues();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(game()->touchSlot[i].touch, i == 0 ? &fingers[5] : &fingers[i]) << i;
  // Finger 5 takes over slot 0 without clearing it: the count goes on from finger 0's point to 2.
  EXPECT_EQ(game()->touchSlot[0].count, 2);
  EXPECT_EQ(game()->touchSlot[2].count, 2);
  // Finger 2 is found again by its pointer, so x 40 follows its first point, x 12, in the same
  // path.
  EXPECT_EQ(game()->touchPaths[2][1].x, 40.0f);
}

TEST_F(BoardInput, ALongPressOnAFrozenRowWearsItsFrostDown) {
  StartRound(ExampleGame::MODE_ZEN);
  // All rows start equally frosted, so a later difference between rows 0 and 1 comes from the
  // finger alone.
  for (auto& s : game()->slides) {
    s.frozen = true;
    s.frost = 255.0f;
    s.freezeLeft = 8.0f;
  }
  char finger = 0;
  const int y = static_cast<int>(CY(1, 0));
  Input(IA::IA_PRESSED, 200, y, &finger);
  frames_.Frames(25);                              // held past the long-press time
  EXPECT_FLOAT_EQ(game()->slides[1].frost, 0.0f);  // 255 - 307.2, not below 0
  EXPECT_FLOAT_EQ(game()->slides[0].frost, 255.0f);
  Input(IA::IA_RELEASED, 200, y, &finger);
  frames_.Frames(2);
  EXPECT_FLOAT_EQ(game()->slides[1].frost, 255.0f) << "a lifted finger frosts every row again";
}

TEST_F(BoardInput, InZenTheLeftKeyLightsUnderAFingerOnItsSoftKey) {
  StartRound(ExampleGame::MODE_ZEN);
  char finger = 0;
  struct Case {
    int x, y;
    bool held;
  };
  // The left soft key spans (0, H - 50) to (90, H); the stop button inside it is smaller.
  for (const Case& c :
       {Case{85, 280, true}, Case{20, 310, true}, Case{95, 300, false}, Case{20, 260, false}}) {
    Input(IA::IA_PRESSED, c.x, c.y, &finger);
    // x 85 lies inside the edge at 90 and 95 outside it; y 260 is above the key's top.
    EXPECT_EQ(game()->leftKeyHeld, c.held) << c.x << "," << c.y;
    EXPECT_FALSE(game()->rightKeyHeld);
    // Lifted away from the buttons: no key stays lit.
    Input(IA::IA_RELEASED, 300, 150, &finger);
    EXPECT_FALSE(game()->leftKeyHeld);
    // A stop dialog left open here would carry over into the next case, as all four share one
    // round.
    EXPECT_FALSE(game()->zenStopDialog);
    frames_.Frame();
  }
}

}  // namespace
}  // namespace gametest
