// Whole rounds of every single-player mode, played by the board driver through the Desktop's
// input path to their end rules; then the score, records, counters and save files.
#include "game/shell/EndStats.h"
#include "game/shell/PauseMenu.h"
#include "tests/game/gameplay/GameTestSupport.h"
#include "tests/game/gameplay/LeWriter.h"

namespace gametest {
namespace {

// Plays a whole round per mode through the board driver until the end screen comes up, then
// compares the game's live records and counters with the bytes in its save files. Each test starts
// a round, lets the driver play until a condition holds or a limit runs out, and finishes with
// ExpectSaved, which reads the files that the round's end has written. The zen test also starts
// the host again to see the same values loaded back.
class Play : public GameTest {
 protected:
  bool AtEnd() const { return app()->getState() == EndStats::Instance(); }
  std::string Doc(const std::string& name) const { return host_.documents() + "/" + name; }
  int32_t Int(const std::vector<uint8_t>& b, size_t at) const {
    // The low byte comes first, so 33 00 00 00 in hex gives 51. The top byte is widened to
    // unsigned before its shift, because 0x80 or more shifted by 24 would not fit an int. Nothing
    // checks the range here, so callers assert the file's size first.
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                static_cast<uint32_t>(b[at + 3]) << 24);
  }
  // The records and counters on file match the game's.
  void ExpectSaved(int mode) {
    const auto settings = ReadAll(Doc("save59.rms"));
    ASSERT_EQ(settings.size(), 1731u);
    EXPECT_EQ(Int(settings, 12 * mode), game()->bestRecords[mode].bestScore);
    // The last four bytes of the file: 1727 + 4 = 1731.
    EXPECT_EQ(Int(settings, 1727), game()->batteries);
    const auto achieve = ReadAll(Doc("achieve.rms"));
    ASSERT_EQ(achieve.size(), 412u);
    // A count of 51 entries, eight bytes each, follows from the size: 4 + 51 * 8 = 412. Entry 5
    // has its earned flag at byte 44 and its value at byte 48.
    EXPECT_EQ(Int(achieve, 0), 51);
    EXPECT_EQ(Int(achieve, 8 + 8 * 5), game()->achievements->get(5));
    EXPECT_EQ(achieve[4 + 8 * 5], game()->achievements->earned(5) ? 1 : 0);
  }
  testsupport::BoardDriver driver_{host_, frames_};
};

TEST_F(Play, SurvivalRisesALevelThenEndsWhenItsEnergyRunsOut) {
  StartRound(ExampleGame::MODE_SURVIVAL);
  const int lifetime = game()->achievements->get(5);
  // AtEnd also stops the play, so a round lost early fails at the next check instead of running to
  // the limit.
  ASSERT_TRUE(driver_.PlayUntil([&] { return game()->score >= 5200 || AtEnd(); }, 20000));
  ASSERT_FALSE(AtEnd()) << "the driver keeps the energy up while it plays";
  // The level waits for a moment with no finger down and no freeze, so it may come some time after
  // the score.
  ASSERT_TRUE(driver_.PlayUntil([&] { return game()->survivalLevel >= 1; }, 300));
  driver_.playChains = false;
  driver_.tapSpecials = false;
  ASSERT_TRUE(driver_.PlayUntil([&] { return AtEnd(); }, 6000));
  EXPECT_LT(game()->energy, 0.0f);
  EXPECT_GE(game()->score, 5200);
  EXPECT_EQ(game()->bestRecords[0].bestScore, game()->score);
  EXPECT_GT(game()->achievements->get(5), lifetime + 100);
  // Counter 49 covers this round alone: if counter 5 went from 200 to 350, it must read 150.
  EXPECT_EQ(game()->achievements->get(49), game()->achievements->get(5) - lifetime);
  EXPECT_GE(game()->achievements->get(50), 15);
  EXPECT_GT(driver_.chainsPlanned, 20);
  ExpectSaved(ExampleGame::MODE_SURVIVAL);
}

TEST_F(Play, BlitzPlaysSixtySecondsOnAGrowingBoard) {
  StartRound(ExampleGame::MODE_BLITZ);
  ASSERT_TRUE(driver_.PlayUntil([&] { return AtEnd(); }, 12000)) << game()->elapsed;
  EXPECT_NEAR(game()->elapsed, 60.0f, 0.05f);
  EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, 5);
  EXPECT_GT(game()->score, 500);
  EXPECT_EQ(game()->bestRecords[1].bestScore, game()->score);
  EXPECT_GT(driver_.chainsPlanned, 30);
  ExpectSaved(ExampleGame::MODE_BLITZ);
}

TEST_F(Play, ARaceEndsAtFifteenThousandAndBecomesTheGhost) {
  StartRound(ExampleGame::MODE_RACE);
  driver_.maxChain = 8;
  ASSERT_TRUE(driver_.PlayUntil([&] { return AtEnd(); }, 30000));
  EXPECT_GE(game()->score, 15000);
  EXPECT_GT(game()->raceFinishTime, 10.0f);
  EXPECT_EQ(game()->raceTrace.Last().score, game()->score);
  ASSERT_EQ(game()->raceGhost.Length(), game()->raceTrace.Length());
  const auto ghost = ReadAll(Doc("saveRaceGhost.rms"));
  // A four-byte length, then a score and a time for each point: three points make 28 bytes.
  ASSERT_EQ(ghost.size(), 4u + 8u * game()->raceGhost.Length());
  EXPECT_EQ(Int(ghost, 0), game()->raceGhost.Length());
  EXPECT_EQ(Int(ghost, ghost.size() - 8), game()->score);
  // Times are stored in tenths of a second, cut and not rounded: 83.47 becomes 834.
  EXPECT_EQ(Int(ghost, ghost.size() - 4), static_cast<int32_t>(game()->raceTrace.Last().time * 10.0f));
  ExpectSaved(ExampleGame::MODE_RACE);

  // A zen round afterwards leaves the ghost alone.
  const auto before = ReadAll(Doc("saveRaceGhost.rms"));
  StartRound(ExampleGame::MODE_ZEN);
  ASSERT_TRUE(driver_.PlayUntil([&] { return game()->score > 300; }, 3000));
  game()->goToEndStats();
  EXPECT_EQ(ReadAll(Doc("saveRaceGhost.rms")), before);
}

TEST_F(Play, ZenPlaysUntilThePlayerStopsIt) {
  StartRound(ExampleGame::MODE_ZEN, 4, 4);
  ASSERT_TRUE(driver_.PlayUntil([&] { return game()->score > 1500; }, 8000));
  ASSERT_FALSE(AtEnd());
  // Pause and resume on the way, through the pause button and the pause menu.
  driver_.PlayUntil([&] { return game()->touchSlot[0].count == 0 && game()->dragCount == 0; }, 100);
  // The wait above lets the driver's finger lift and its drag finish, so this tap stands alone.
  driver_.Tap(470, 10);
  ASSERT_EQ(app()->getState(), PauseMenu::Instance());
  const int score = game()->score;
  frames_.Frames(10);
  driver_.Tap(20, 300);  // the pause menu's resume button
  ASSERT_EQ(app()->getState(), game());
  EXPECT_EQ(game()->score, score);
  // The stop button, then the dialog's right key.
  driver_.Tap(20, 310);
  ASSERT_TRUE(game()->zenStopDialog);
  frames_.Frame();
  driver_.Tap(450, 300);
  ASSERT_TRUE(AtEnd());
  EXPECT_EQ(game()->bestRecords[3].bestScore, game()->score);
  ExpectSaved(ExampleGame::MODE_ZEN);
  // A new process reads the same records back.
  const int best = game()->bestRecords[3].bestScore;
  const int lifetime = game()->achievements->get(5);
  // Both values are copied before this restart, since afterwards game() shows what was loaded from
  // the files.
  host_.Start();
  EXPECT_EQ(game()->bestRecords[3].bestScore, best);
  EXPECT_EQ(game()->achievements->get(5), lifetime);
  EXPECT_EQ(app()->launchNumber, 2);
}

}  // namespace
}  // namespace gametest
