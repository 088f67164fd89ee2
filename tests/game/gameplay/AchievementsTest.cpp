// Achievements: earning, counting, thresholds, the battery of every thousandth bird, the banner,
// the share lists, and "achieve.rms" / "achlists.rms".
#include "host/core/EndingForTesting.h"
#include "host/core/FileHoldsForTesting.h"
#include "tests/game/gameplay/GameTestSupport.h"
#include "tests/game/gameplay/LeWriter.h"
#include "vuz/managers/GameBoard.h"

namespace gametest {
namespace {

class AchievementsTest : public GameTest {
 protected:
  Achievements& ach() { return *game()->achievements; }
  std::string Doc(const char* name) const { return host_.documents() + "/" + name; }
};

TEST_F(AchievementsTest, EarningAddsToBothListsShowsTheBannerAndClearsTheCounter) {
  ach().set(17, 4);
  const int saves = ach().saveCount;
  ach().obtain(17);
  EXPECT_TRUE(ach().earned(17));
  EXPECT_EQ(ach().get(17), 0);
  EXPECT_EQ(ach().facebookList->Length(), 1);
  EXPECT_EQ(ach().twitterList->Last(), 17);
  EXPECT_EQ(ach().bannerIndex, 17);
  EXPECT_EQ(ach().saveCount, saves + 1);
  // Earned again: reported and cleared, but not listed or shown again.
  ach().bannerIndex = -1;
  ach().set(17, 3);
  ach().obtain(17);
  EXPECT_EQ(ach().get(17), 0);
  EXPECT_EQ(ach().facebookList->Length(), 1);
  EXPECT_EQ(ach().bannerIndex, -1);
  // Achievement 5 keeps its counter.
  ach().set(5, 1234);
  ach().obtain(5);
  EXPECT_EQ(ach().get(5), 1234);
}

TEST_F(AchievementsTest, CounterHelpers) {
  ach().setBit(19, 2);
  ach().setBit(19, 0);
  ach().setBit(19, 40);  // beyond the word: nothing
  EXPECT_EQ(ach().get(19), 0b101);
  ach().setMax(50, 30);
  ach().setMax(50, 20);
  EXPECT_EQ(ach().get(50), 30);
  ach().resetSession();
  EXPECT_EQ(ach().get(50), 0);
}

TEST_F(AchievementsTest, TheTwoThousandthBirdGivesExactlyOneBattery) {
  StartRound(ExampleGame::MODE_ZEN);
  ach().set(5, 1990);
  const int batteries = game()->batteries;
  for (int i = 0; i < 20; ++i) ach().increase(5, 1);
  EXPECT_EQ(game()->batteries, batteries + 1);
  EXPECT_EQ(ach().get(5), 2010);
  EXPECT_EQ(ach().get(49), 20);
  auto* blow = static_cast<MsgBlow*>(game()->effHandler->LastOf(EFF_BLOW));
  ASSERT_NE(blow, nullptr);
  EXPECT_EQ(blow->textId, 239);
}

TEST_F(AchievementsTest, CountersStandStillInTheTutorial) {
  game()->gamePhase = ExampleGame::PHASE_TUTORIAL;
  ach().increase(7, 5);
  ach().obtain(7);
  ach().obtain(39, true);
  game()->gamePhase = ExampleGame::PHASE_PLAY;
  EXPECT_EQ(ach().get(7), 0);
  EXPECT_FALSE(ach().earned(7));
  EXPECT_TRUE(ach().earned(39));
}

TEST_F(AchievementsTest, ThresholdsAreCheckedEachFrameButEarnedOnesAreNotRewritten) {
  StartRound(ExampleGame::MODE_ZEN);
  ach().set(5, 10001);
  ach().set(38, 15);
  ach().set(8, 15);
  ach().Update(0.016f);
  EXPECT_TRUE(ach().earned(5));
  EXPECT_TRUE(ach().earned(6));
  EXPECT_TRUE(ach().earned(38));
  EXPECT_TRUE(ach().earned(8));
  EXPECT_EQ(ach().get(5), 10001);
  const int saves = ach().saveCount;
  frames_.Frames(30);
  EXPECT_EQ(ach().saveCount, saves);
  // Zen for ten minutes.
  game()->elapsed = 601.0f;
  ach().Update(0.016f);
  EXPECT_TRUE(ach().earned(3));
}

TEST_F(AchievementsTest, ModeThresholdsNeedTheirArmedCounters) {
  StartRound(ExampleGame::MODE_BLITZ);
  game()->score = 20001;
  ach().set(2, 0);
  ach().Update(0.016f);
  EXPECT_FALSE(ach().earned(2));
  ach().set(2, 1);
  ach().Update(0.016f);
  EXPECT_TRUE(ach().earned(2));
}

TEST_F(AchievementsTest, TheBannerSlidesInStaysAndSlidesOut) {
  float y = 0.0f;
  ASSERT_TRUE(Achievements::BannerY(0.0f, 40.0f, 320.0f, y));
  EXPECT_FLOAT_EQ(y, -21.0f);
  ASSERT_TRUE(Achievements::BannerY(0.2f, 40.0f, 320.0f, y));
  EXPECT_FLOAT_EQ(y, -21.0f + 53.0f / 2.0f);
  ASSERT_TRUE(Achievements::BannerY(1.0f, 40.0f, 320.0f, y));
  EXPECT_FLOAT_EQ(y, 32.0f);
  ASSERT_TRUE(Achievements::BannerY(2.1f, 40.0f, 320.0f, y));
  EXPECT_NEAR(y, 5.5f, 1e-4);
  EXPECT_FALSE(Achievements::BannerY(2.3f, 40.0f, 320.0f, y));
  // Without the banner's sprite bank the timer does not run.
  ach().PushShowGameCenterAchievements(9);
  ach().UpdateGameCenterAchievements(3.0f);
  EXPECT_EQ(ach().bannerIndex, 9);
  EXPECT_EQ(ach().bannerTime, 0.0f);
}

TEST_F(AchievementsTest, TheFileHoldsFiftyOneRecordsAndAThirtyRecordFileKeepsTheRest) {
  ach().obtain(12);
  ach().set(40, 7);
  ach().set(5, 4321);
  ach().Save(true);
  LeWriter expected;
  expected.i32(51);
  for (int i = 0; i < 51; ++i) expected.u8(ach().earned(i) ? 1 : 0).zeros(3).i32(ach().get(i));
  const auto bytes = ReadAll(Doc("achieve.rms"));
  EXPECT_EQ(bytes.size(), 412u);
  EXPECT_EQ(bytes, expected.bytes);

  LeWriter thirty;
  thirty.i32(30);
  for (int i = 0; i < 30; ++i) thirty.u8(i == 3 ? 1 : 0).zeros(3).i32(i * 10);
  WriteAll(Doc("achieve.rms"), thirty.bytes);
  ach().Load();
  EXPECT_TRUE(ach().earned(3));
  EXPECT_FALSE(ach().earned(12));
  EXPECT_EQ(ach().get(29), 290);
  EXPECT_EQ(ach().get(40), 7);  // beyond the thirty: kept
  EXPECT_EQ(ach().get(5), 50);

  // Any other count, or a file cut short, is ignored whole.
  for (auto bad :
       {LeWriter().i32(50).zeros(400).bytes, LeWriter().i32(51).zeros(100).bytes, LeWriter().u8(1).bytes}) {
    WriteAll(Doc("achieve.rms"), bad);
    ach().Load();
    EXPECT_TRUE(ach().earned(3));
    EXPECT_EQ(ach().get(29), 290);
  }
}

// Every progress the counters reach is saved as it is and read back at the next load, the file not set
// aside: a count raised past the largest an int32 holds stays there (it once wrapped below 0, which the
// file's reader refuses), and a bit counter keeps the bits a progress from 0 holds.
TEST_F(AchievementsTest, EveryProgressTheCountersReachIsSavedAndReadBack) {
  StartRound(ExampleGame::MODE_ZEN);
  ach().set(7, INT32_MAX - 2);
  ach().increase(7, 5);
  ach().set(5, INT32_MAX - 50);
  ach().set(49, INT32_MAX - 50);
  ach().increase(5, 100);
  ach().setBit(8, 30);
  ach().setBit(8, 31);
  ach().setMax(50, INT32_MAX);
  const struct {
    int counter;
    int32_t progress;
  } rows[] = {{7, INT32_MAX}, {5, INT32_MAX}, {49, INT32_MAX}, {8, int32_t{1} << 30}, {50, INT32_MAX}};
  for (const auto& row : rows) EXPECT_EQ(ach().get(row.counter), row.progress) << "counter " << row.counter;
  ach().Save(false);
  for (const auto& row : rows) ach().set(row.counter, 0);
  host::CaptureLog log;
  ach().Load();
  for (const auto& row : rows) EXPECT_EQ(ach().get(row.counter), row.progress) << "counter " << row.counter;
  EXPECT_FALSE(std::filesystem::exists(Doc("achieve.rms.corrupt"))) << log.text();
}

TEST_F(AchievementsTest, ShareListsRoundTripAndADamagedFileLeavesThemAsTheyWere) {
  ach().obtain(4);
  ach().obtain(21);
  ach().twitterList->RemoveNo(0);
  ach().SaveTWT_FBLists(true);
  EXPECT_EQ(ReadAll(Doc("achlists.rms")), (std::vector<uint8_t>{2, 4, 21, 1, 21}));
  ach().facebookList->clear();
  ach().LoadTWT_FBLists();
  ASSERT_EQ(ach().facebookList->Length(), 2);
  EXPECT_EQ((*ach().facebookList)[1], 21);
  ASSERT_EQ(ach().twitterList->Length(), 1);
  WriteAll(Doc("achlists.rms"), {3, 7, 99});  // 99 is no achievement; the list ends with the file
  ach().LoadTWT_FBLists();
  ASSERT_EQ(ach().facebookList->Length(), 2);  // set aside: nothing of it is taken
  EXPECT_EQ((*ach().facebookList)[1], 21);
  EXPECT_EQ(ach().twitterList->Length(), 1);
  EXPECT_EQ(ReadAll(Doc("achlists.rms.corrupt")), (std::vector<uint8_t>{3, 7, 99}));
}

// Once the program is told to end, a load gives its reads up (the end is not taken yet). Of
// achievements the run has read before, that holds nothing: the lists earned since are written at
// the end without a read of either file (a read then would be given up, and the lists left as they
// were). (Achievements that cannot be read hold their lists: the unreadable stores' e2e rows.)
TEST_F(AchievementsTest, ALoadGivenUpForTheEndLeavesTheListsOfAchievementsTheRunKnowsToBeWritten) {
  struct Resume {
    ~Resume() {
      host::ResumeAfterEndingForTesting();
      host::ReleaseHoldsForTesting();
    }
  } resume;
  ach().obtain(4);
  ach().SaveTWT_FBLists(true);
  ach().Load();
  host::BeginEnding();
  ach().Load();
  ach().obtain(21);
  ach().Save(true);
  EXPECT_EQ(ReadAll(Doc("achlists.rms")), (std::vector<uint8_t>{2, 4, 21, 2, 4, 21}))
      << "the lists earned once the end was asked were not written: the achievements' load held them";
}

TEST_F(AchievementsTest, ShareListsNameEachAchievementOnceAndReadBackWhole) {
  // An achievement earned again after an earlier version's record lost it (a file of thirty
  // records) is not listed twice, and counters past the achievements are never listed: the
  // lists the game writes are lists its reader takes.
  ach().obtain(35);
  host_.Stop();  // the game saves its achievements as it goes
  LeWriter thirty;
  thirty.i32(30).zeros(8 * 30);
  WriteAll(Doc("achieve.rms"), thirty.bytes);
  host_.Start();  // the next start
  frames_.Frame();
  ASSERT_FALSE(ach().earned(35));
  ASSERT_EQ(ach().facebookList->Length(), 1);
  ach().obtain(35);
  ach().obtain(Achievements::ACHIEVEMENTS + 1);
  for (int n = 0; n < Achievements::ACHIEVEMENTS; ++n) ach().obtain(n);
  EXPECT_EQ(ach().facebookList->Length(), Achievements::ACHIEVEMENTS);
  EXPECT_EQ(ach().twitterList->Length(), Achievements::ACHIEVEMENTS);
  ach().SaveTWT_FBLists(true);
  host::CaptureLog log;
  ach().LoadTWT_FBLists();
  EXPECT_FALSE(log.Contains("damaged")) << log.text();
  EXPECT_EQ(ach().facebookList->Length(), Achievements::ACHIEVEMENTS);
}

TEST_F(AchievementsTest, TheBoardsAndAchievementsAreRegisteredInNumberOrder) {
  VUZ::Managers::GameBoard* board = app()->GetBoard();
  ASSERT_EQ(board->m_aBoards.Length(), 7);
  ASSERT_EQ(board->m_aAchievements.Length(), 48);
  EXPECT_STREQ(board->m_aBoards[6].stringId->toCharArray(),
               "com.korvane.skyvex.battle_victories.leaderboard");
  EXPECT_EQ(board->m_aAchievements[47].id, 47);
  EXPECT_STREQ(board->m_aAchievements[25].stringId->toCharArray(), "com.korvane.skyvexer.gone_in_60");
  // Every zapped bird reports the lifetime count to board 0, held until the board is flushed.
  board->Authenticate("Ada");
  ach().increase(5, 3);
  EXPECT_EQ(board->GetBdData(0)->value, static_cast<float>(ach().get(5)));
  EXPECT_TRUE(board->GetBdData(0)->pending);
}

}  // namespace
}  // namespace gametest
