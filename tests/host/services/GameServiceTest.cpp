// Tests of the game-service stand-in: sign-in, recorded reports and view requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/core/AtomicFile.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/services/GameService.h"
#include "tests/support/HostilePlists.h"
#include "tests/support/TempDir.h"

namespace host::services {
namespace {

namespace fs = std::filesystem;

class GameServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { RunLoop::SetMain(std::make_shared<RunLoop>(std::make_shared<ManualClock>())); }
  void TearDown() override {
    GameService::SetDefault(nullptr);
    Settings::SetCurrent(nullptr);
    RunLoop::SetMain(nullptr);
  }
  void Run() { RunLoop::Main().RunUntilIdle(); }
  std::string Folder() const { return (tmp_ / "game").string(); }

  testsupport::TempDir tmp_;
};

TEST_F(GameServiceTest, SignInTellsHandlersAndCompletesOnTheMainLoop) {
  auto service = GameService::Create(Folder(), "Ada");
  std::vector<LocalPlayer> changes;
  service->AddPlayerChangedHandler([&](const LocalPlayer& p) { changes.push_back(p); });
  ErrorPtr result = Error::Make("unset", 0);
  service->Authenticate([&](const ErrorPtr& e) { result = e; });
  EXPECT_FALSE(service->localPlayer().authenticated);
  Run();
  EXPECT_EQ(result, nullptr);
  EXPECT_TRUE(service->localPlayer().authenticated);
  EXPECT_EQ(service->localPlayer().alias, "Ada");
  ASSERT_EQ(changes.size(), 1u);

  service->Authenticate();
  Run();
  EXPECT_EQ(changes.size(), 1u) << "the same player again is no change";

  service->SwitchPlayer("");
  Run();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_FALSE(changes[1].authenticated);
}

TEST_F(GameServiceTest, SignInWithoutAConfiguredPlayerFails) {
  auto service = GameService::Create(Folder(), "");
  ErrorPtr result;
  service->Authenticate([&](const ErrorPtr& e) { result = e; });
  Run();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->code(), GameService::kNotAuthenticated);
}

TEST_F(GameServiceTest, ReportsAreRecordedInTheFileOnlyForASignedInPlayer) {
  auto service = GameService::Create(Folder(), "Ada");
  std::vector<ErrorPtr> results;
  auto keep = [&](const ErrorPtr& e) { results.push_back(e); };
  service->ReportScore(10, "board", keep);  // nobody signed in yet
  service->Authenticate();
  Run();
  service->ReportScore(12, "board", keep);
  service->ReportAchievement("ach.first", 50.0, keep);
  service->ReportAchievement("", 50.0, keep);
  service->FailReports(Error::Make("net", 5));
  service->ReportScore(99, "board", keep);
  Run();
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0]->code(), GameService::kNotAuthenticated);
  EXPECT_EQ(results[1], nullptr);
  EXPECT_EQ(results[2], nullptr);
  EXPECT_EQ(results[3]->code(), GameService::kInvalidParameter);
  EXPECT_EQ(results[4]->code(), 5);

  auto reread = GameService::Create(Folder(), "Ada");
  ASSERT_EQ(reread->scoreReports().size(), 1u);
  EXPECT_EQ(reread->scoreReports()[0].value, 12);
  EXPECT_EQ(reread->scoreReports()[0].category, "board");
  EXPECT_EQ(reread->scoreReports()[0].player, "Ada");
  ASSERT_EQ(reread->achievementReports().size(), 1u);
  EXPECT_DOUBLE_EQ(reread->achievementReports()[0].percent, 50.0);
}

TEST_F(GameServiceTest, ReportThatCannotBeWrittenIsAnErrorAndNotRecorded) {
  auto service = GameService::Create(Folder(), "Ada");
  service->Authenticate();
  Run();
  ErrorPtr result;
  SetAtomicWriteFailureForTesting(AtomicWriteStep::Sync);
  service->ReportScore(1, "board", [&](const ErrorPtr& e) { result = e; });
  SetAtomicWriteFailureForTesting(AtomicWriteStep::None);
  Run();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->code(), GameService::kCommunicationsFailure);
  EXPECT_TRUE(service->scoreReports().empty());
}

TEST_F(GameServiceTest, ViewRequestsAreRecorded) {
  auto service = GameService::Create(Folder(), "Ada");
  service->ShowLeaderboard(std::string("board"), 2, true);
  service->ShowLeaderboard(std::nullopt, 0, false);
  service->ShowAchievements(true);
  const auto& views = service->viewRequests();
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0].kind, ViewRequest::Kind::kLeaderboard);
  EXPECT_EQ(views[0].category, std::optional<std::string>("board"));
  EXPECT_EQ(views[0].timeScope, 2);
  EXPECT_FALSE(views[1].category.has_value());
  EXPECT_FALSE(views[1].animated);
  EXPECT_EQ(views[2].kind, ViewRequest::Kind::kAchievements);
}

TEST_F(GameServiceTest, HostileRecordsAreRefusedAndMovedAside) {
  for (const testsupport::HostilePlist& hostile : testsupport::HostilePlists()) {
    SCOPED_TRACE(hostile.name);
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    std::ofstream(fs::path(Folder()) / GameService::kReportsFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(hostile.bytes.data()),
               static_cast<std::streamsize>(hostile.bytes.size()));
    auto service = GameService::Create(Folder(), "Ada");
    EXPECT_TRUE(service->scoreReports().empty());
    EXPECT_TRUE(fs::exists(fs::path(Folder()) / (std::string(GameService::kReportsFileName) + ".corrupt")));
  }
}

TEST_F(GameServiceTest, DamagedRecordIsMovedAsideAndDefaultFollowsTheSettings) {
  fs::create_directories(Folder());
  std::ofstream(fs::path(Folder()) / GameService::kReportsFileName) << "garbage";
  auto settings = std::make_shared<Settings>();
  settings->Set(GameService::kFolderSetting, Folder());
  settings->Set(GameService::kPlayerSetting, "Grace");
  Settings::SetCurrent(settings);
  GameService::SetDefault(nullptr);
  GameService& service = GameService::Default();
  EXPECT_TRUE(service.scoreReports().empty());
  EXPECT_TRUE(fs::exists(fs::path(Folder()) / (std::string(GameService::kReportsFileName) + ".corrupt")));
  service.Authenticate();
  Run();
  EXPECT_EQ(service.localPlayer().alias, "Grace");
}

}  // namespace
}  // namespace host::services
