// Tests of the game board: improve-only reports, deferred reports and Flush, sign-in and
// sign-out, and the views, through the game-service module (installed behind the board by the
// program's composition root) and the host's game service.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "app/Composition.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/services/GameService.h"
#include "modules/GCLibrary.h"
#include "tests/support/TempDir.h"
#include "vuz/managers/GameBoard.h"
#include "vuz/managers/GameBoardService.h"

namespace VUZ::Managers {
namespace {

using KorvaneWorks::Modules::ExternalLibraries::GCLibrary;

// The two board ids and the achievement id are the keys the tests pass to the board's calls; SetUp
// ties each to a category or identifier string.
enum { kBoard = 1, kOtherBoard = 2, kAch = 10 };

// Runs a real board against the host's game service. A player change travels from the service
// through GCLibrary's handler to Authenticate, and the board's reports and view requests come back
// out in the service's recorded lists, which the tests read.
class GameBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The main loop runs on a manual clock and is pumped by the tests themselves, so a player
    // change reaches the board only at RunUntilIdle.
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>()));
    service_ = host::services::GameService::Create((tmp_ / "game").string(), "Ada");
    host::services::GameService::SetDefault(service_);
    // The score cache lives in Documents: the test's own, never the user's.
    host::Paths::SetCurrent(std::make_shared<host::Paths>((tmp_ / "data").string()));
    app::InstallApplication();
    board_.AddTrackedBoard(kBoard, "board.main");
    board_.AddTrackedBoard(kOtherBoard, "board.other");
    board_.AddTrackedAchievement(kAch, "ach.first");
    // The handler captures the fixture, so it must not outlive it; TearDown resets the GCLibrary
    // instance for that reason. It also runs on later player switches, not just the first sign-in.
    GCLibrary::GetInstance()->SetPlayerChangedHandler(
        [this](char const* alias) { board_.Authenticate(alias); });
  }
  void TearDown() override {
    app::UninstallApplication();
    GCLibrary::ResetInstanceForTesting();
    host::services::GameService::SetDefault(nullptr);
    host::Paths::SetCurrent(nullptr);
    host::RunLoop::SetMain(nullptr);
  }
  // Start alone is not enough: the loop has to be pumped before the board becomes active. A failed
  // ASSERT here returns from this helper only, and the calling test carries on.
  void SignIn() {
    GCLibrary::GetInstance()->Start();
    host::RunLoop::Main().RunUntilIdle();
    ASSERT_TRUE(board_.IsActive());
  }
  std::vector<int64_t> Scores() const {
    std::vector<int64_t> out;
    for (const auto& s : service_->scoreReports()) out.push_back(s.value);
    return out;
  }
  std::vector<double> Percents() const {
    std::vector<double> out;
    for (const auto& a : service_->achievementReports()) out.push_back(a.percent);
    return out;
  }

  testsupport::TempDir tmp_;
  std::shared_ptr<host::services::GameService> service_;
  GameBoard board_;
};

TEST_F(GameBoardTest, NothingIsKeptBeforeSignInAndTheSameScoreIsSentAfterIt) {
  EXPECT_TRUE(board_.IsAvailable());
  EXPECT_FALSE(board_.IsActive());
  // These calls come before sign-in and must leave no trace. Had the 10 been stored, the same 10
  // after sign-in would be no improvement and would not be sent.
  board_.PutScore(kBoard, 10, false);
  board_.SetAchievement(kAch, 50, false);
  EXPECT_EQ(board_.GetBdData(kBoard), nullptr) << "lookups are closed while inactive";
  EXPECT_FALSE(board_.ShowLeaderBoard(kBoard));
  EXPECT_FALSE(board_.ShowAchievements());
  SignIn();
  EXPECT_FLOAT_EQ(board_.GetBdData(kBoard)->value, 0.0f);
  board_.PutScore(kBoard, 10, false);
  EXPECT_EQ(Scores(), std::vector<int64_t>{10});
  EXPECT_EQ(service_->scoreReports()[0].category, "board.main");
}

TEST_F(GameBoardTest, OnlyImprovementsAreSent) {
  SignIn();
  // The first 10 beats the starting 0 and is sent; the second 10 only equals it, and 9.7 is lower.
  // 12.9 beats 10 and goes out truncated as 12, while the stored best stays 12.9. NaN is neither
  // sent nor stored.
  for (float score : {10.0f, 10.0f, 9.7f, 12.9f, std::nanf("")}) board_.PutScore(kBoard, score, false);
  EXPECT_EQ(Scores(), (std::vector<int64_t>{10, 12}));
  EXPECT_FLOAT_EQ(board_.GetBdData(kBoard)->value, 12.9f);

  // 50 is sent, 40 is below it and dropped, and completing sends 100. The second completion no
  // longer improves on 100, so just two reports remain.
  board_.SetAchievement(kAch, 50, false);
  board_.SetAchievement(kAch, 40, false);
  board_.CompleteAchievement(kAch, false);
  board_.CompleteAchievement(kAch, false);
  EXPECT_EQ(Percents(), (std::vector<double>{50.0, 100.0}));

  board_.PutScore(99, 1000, false);  // unknown id: ignored
  EXPECT_EQ(Scores().size(), 2u);
}

TEST_F(GameBoardTest, DeferredValuesWaitForFlushAndAreSentOnce) {
  SignIn();
  board_.PutScore(kBoard, 15, true);
  board_.PutScore(kOtherBoard, 3, true);
  board_.CompleteAchievement(kAch, true);
  EXPECT_TRUE(Scores().empty());
  EXPECT_TRUE(Percents().empty());
  EXPECT_TRUE(board_.GetBdData(kBoard)->pending);
  board_.Flush();
  EXPECT_EQ(Scores(), (std::vector<int64_t>{15, 3})) << "in registration order";
  EXPECT_EQ(Percents(), std::vector<double>{100.0});
  // The second Flush adds nothing, which shows that the first one cleared the pending marks.
  board_.Flush();
  EXPECT_EQ(Scores().size(), 2u);
  EXPECT_EQ(Percents().size(), 1u);

  // A pending value of 0 or less stays pending and is never sent.
  GameBoard::BoardBdData* other = board_.GetBdData(kOtherBoard);
  // The record is edited by hand because PutScore with 0 would not beat the stored 3 and so could
  // not produce this state.
  other->value = 0.0f;
  other->pending = true;
  board_.Flush();
  EXPECT_TRUE(other->pending);
  EXPECT_EQ(Scores().size(), 2u);
}

TEST_F(GameBoardTest, ANewPlayerNeverGetsThePreviousPlayersValues) {
  SignIn();
  // Ada's 20 is deferred and still unsent when the player changes. It must neither be flushed
  // under Grace's name nor remain as the best value, or Grace's 5 below would count as no
  // improvement.
  board_.PutScore(kBoard, 20, true);
  service_->SwitchPlayer("Grace");
  host::RunLoop::Main().RunUntilIdle();
  ASSERT_TRUE(board_.IsActive());
  EXPECT_STREQ(board_.m_pPlayer->toCharArray(), "Grace");
  board_.Flush();
  EXPECT_TRUE(Scores().empty());
  board_.PutScore(kBoard, 5, false);
  EXPECT_EQ(Scores(), std::vector<int64_t>{5});
  EXPECT_EQ(service_->scoreReports()[0].player, "Grace");
}

TEST_F(GameBoardTest, SignOutMakesEveryCallANoOp) {
  SignIn();
  // Capturing starts before the switch so that the disconnect message, logged while the loop is
  // pumped, is caught.
  host::CaptureLog log;
  // An empty player name signs the current player out.
  service_->SwitchPlayer("");
  host::RunLoop::Main().RunUntilIdle();
  EXPECT_TRUE(log.Contains("Disconnect player."));
  EXPECT_FALSE(board_.IsConnected());
  board_.PutScore(kBoard, 50, false);
  board_.Flush();
  EXPECT_FALSE(board_.ShowLeaderBoard(kBoard));
  EXPECT_FALSE(board_.ShowAchievements());
  EXPECT_EQ(board_.GetBrdStrID(kBoard), nullptr);
  EXPECT_TRUE(Scores().empty());
  EXPECT_TRUE(service_->viewRequests().empty());
}

TEST_F(GameBoardTest, ViewsOpenWithTheBoardsCategoryAllTimeAndAnimated) {
  SignIn();
  EXPECT_TRUE(board_.ShowLeaderBoard(kBoard));
  // An id that was never registered still opens a view and returns true, only without a category.
  EXPECT_TRUE(board_.ShowLeaderBoard(42));
  EXPECT_TRUE(board_.ShowAchievements());
  const auto& views = service_->viewRequests();
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0].category, std::optional<std::string>("board.main"));
  EXPECT_EQ(views[0].timeScope, 2);
  EXPECT_TRUE(views[0].animated);
  EXPECT_FALSE(views[1].category.has_value()) << "an unknown id opens the default leaderboard";
  EXPECT_EQ(views[2].kind, host::services::ViewRequest::Kind::kAchievements);
  EXPECT_TRUE(views[2].animated);
}

TEST_F(GameBoardTest, RegistrationKeepsDuplicatesAndSkipsMissingIdentifiers) {
  board_.AddTrackedBoard(kBoard, "board.duplicate");
  board_.AddTrackedBoard(7, nullptr);
  board_.AddTrackedAchievement(8, nullptr);
  // Two boards from SetUp plus the duplicate make 3; the entry with a null identifier is not
  // added.
  EXPECT_EQ(board_.m_aBoards.Length(), 3);
  EXPECT_EQ(board_.m_aAchievements.Length(), 1);
  SignIn();
  // With two entries under one id, the lookup returns the one registered first.
  EXPECT_STREQ(board_.GetBrdStrID(kBoard)->toCharArray(), "board.main");
  // The board is signed in by now, so the null comes from the skipped registration and not from
  // closed lookups.
  EXPECT_EQ(board_.GetBdData(7), nullptr);
}

// Converting a float outside the integer's range is undefined in C++, so 1e30, far above the
// largest long long of about 9.2e18, has to be clamped before the cast. NaN has no nearest limit
// and becomes 0.
TEST(GameBoardScoreTest, ScoresTruncateTowardZeroAndOutOfRangeScoresClamp) {
  EXPECT_EQ(GameBoard::ScoreToReport(12.9f), 12);
  EXPECT_EQ(GameBoard::ScoreToReport(-3.7f), -3);
  EXPECT_EQ(GameBoard::ScoreToReport(1e30f), LLONG_MAX);
  EXPECT_EQ(GameBoard::ScoreToReport(std::numeric_limits<float>::infinity()), LLONG_MAX);
  EXPECT_EQ(GameBoard::ScoreToReport(-1e30f), LLONG_MIN);
  EXPECT_EQ(GameBoard::ScoreToReport(std::nanf("")), 0);
}

// The board's side of the seam, without the program's composition root: what it hands to the
// installed service, and that without one it keeps its values and sends nothing.
struct RecordingService : GameBoardService {
  // Categories and identifiers are copied into strings, so the records stay valid whatever happens
  // to the caller's pointers.
  std::vector<std::pair<long long, std::string>> scores;
  std::vector<std::pair<std::string, float>> achievements;
  std::vector<std::pair<std::string, TimeScope>> boards;
  int achievementViews = 0;
  void ReportScore(long long score, char const* category) override { scores.emplace_back(score, category); }
  void ReportAchievement(char const* identifier, float percent) override {
    achievements.emplace_back(identifier, percent);
  }
  // A null category is recorded as an empty string, since a std::string cannot be built from null.
  // The animation flag is not recorded.
  void ShowLeaderboard(char const* category, TimeScope scope, bool) override {
    boards.emplace_back(category != nullptr ? category : "", scope);
  }
  void ShowAchievements(bool) override { ++achievementViews; }
};

TEST(GameBoardServiceTest, TheBoardReportsToTheInstalledServiceOrToNothing) {
  GameBoard board;
  board.AddTrackedBoard(kBoard, "board.main");
  board.AddTrackedAchievement(kAch, "ach.first");
  // Authenticate is called directly here, so neither GCLibrary nor a run loop is needed to
  // activate the board.
  ASSERT_TRUE(board.Authenticate("Ada"));

  GameBoard::SetService(nullptr);
  // This 5 is stored but not queued: after a service is installed, the recorder sees only the
  // later 7.
  board.PutScore(kBoard, 5.0f, false);
  EXPECT_FLOAT_EQ(board.GetBdData(kBoard)->value, 5.0f) << "the best value is kept without a service";
  EXPECT_TRUE(board.ShowAchievements());

  auto service = std::make_shared<RecordingService>();
  GameBoard::SetService(service);
  // 7.9 beats the stored 5 and is reported at once as 7, while the deferred 40 percent waits for
  // Flush.
  board.PutScore(kBoard, 7.9f, false);
  board.SetAchievement(kAch, 40.0f, true);
  board.Flush();
  EXPECT_TRUE(board.ShowLeaderBoard(kBoard));
  EXPECT_TRUE(board.ShowAchievements());
  // The service is set on the class, not on this board, so it is removed to keep it from reaching
  // other tests. The local pointer keeps the recorder alive for the checks below.
  GameBoard::SetService(nullptr);

  EXPECT_EQ(service->scores, (std::vector<std::pair<long long, std::string>>{{7, "board.main"}}));
  EXPECT_EQ(service->achievements, (std::vector<std::pair<std::string, float>>{{"ach.first", 40.0f}}));
  ASSERT_EQ(service->boards.size(), 1u);
  EXPECT_EQ(service->boards[0].first, "board.main");
  EXPECT_EQ(service->boards[0].second, GameBoardService::kTimeScopeAllTime);
  EXPECT_EQ(service->achievementViews, 1);
}

}  // namespace
}  // namespace VUZ::Managers
