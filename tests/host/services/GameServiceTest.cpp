// Tests of the game-service stand-in: sign-in, recorded reports and view requests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "host/core/AtomicFile.h"
#include "host/core/AtomicFileForTesting.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/Log.h"
#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/StoreFile.h"
#include "host/services/GameService.h"
#include "tests/support/CopiesNamedIn.h"
#include "tests/support/HostilePlists.h"
#include "tests/support/PermissionsBind.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnwritablePlists.h"

namespace host::services {
namespace {

namespace fs = std::filesystem;

// Base for tests that need no control over time. The main loop, the default service and the
// current settings are process-wide, so the fixture sets up and clears them around each test, and
// every test writes only under its own temporary folder.
class GameServiceTest : public ::testing::Test {
 protected:
  // The loop must exist before a service is used, because completions are delivered on it. It runs
  // on a manual clock, so nothing here waits for real time.
  void SetUp() override { RunLoop::SetMain(std::make_shared<RunLoop>(std::make_shared<ManualClock>())); }
  // The default service and the settings are dropped while the main loop is still set, and the
  // loop goes last. Leaving any of the three would carry one test's state into the next.
  void TearDown() override {
    GameService::SetDefault(nullptr);
    Settings::SetCurrent(nullptr);
    RunLoop::SetMain(nullptr);
  }
  // Completions and sign-in changes show only after this drains the loop, so a test makes its
  // calls, calls Run, and then looks at what its handlers captured.
  void Run() { RunLoop::Main().RunUntilIdle(); }
  std::string Folder() const { return (tmp_ / "game").string(); }

  testsupport::TempDir tmp_;
};

TEST_F(GameServiceTest, SignInTellsHandlersAndCompletesOnTheMainLoop) {
  auto service = GameService::Create(Folder(), "Ada");
  std::vector<LocalPlayer> changes;
  service->AddPlayerChangedHandler([&](const LocalPlayer& p) { changes.push_back(p); });
  // Seeded with an error because success is reported as null: a null after Run proves that the
  // completion really ran, where an empty start would pass without it.
  ErrorPtr result = Error::Make("unset", 0);
  service->Authenticate([&](const ErrorPtr& e) { result = e; });
  // Checked before Run on purpose: Authenticate only starts the sign-in, and the player must not
  // change until the loop gets its turn.
  EXPECT_FALSE(service->localPlayer().authenticated);
  Run();
  EXPECT_EQ(result, nullptr);
  EXPECT_TRUE(service->localPlayer().authenticated);
  EXPECT_EQ(service->localPlayer().alias, "Ada");
  ASSERT_EQ(changes.size(), 1u);

  // Also covers a call with no completion. Signing in the player who is already in must leave the
  // handler's count at one.
  service->Authenticate();
  Run();
  EXPECT_EQ(changes.size(), 1u) << "the same player again is no change";

  // An empty name signs the player out. That is a change, so the handler gets a second call, this
  // time with a player who is not authenticated.
  service->SwitchPlayer("");
  Run();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_FALSE(changes[1].authenticated);
}

TEST_F(GameServiceTest, SignInWithoutAConfiguredPlayerFails) {
  auto service = GameService::Create(Folder(), "");
  // Starts null, the opposite of the success tests: here an error is expected, so a completion
  // that never ran would be caught by the null check below.
  ErrorPtr result;
  service->Authenticate([&](const ErrorPtr& e) { result = e; });
  Run();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->code(), GameService::kNotAuthenticated);
}

TEST_F(GameServiceTest, ReportsAreRecordedInTheFileOnlyForASignedInPlayer) {
  auto service = GameService::Create(Folder(), "Ada");
  std::vector<ErrorPtr> results;
  // Every report shares this one completion, so results holds the outcomes in the order of the
  // calls, and the indexes checked below rely on that order.
  auto keep = [&](const ErrorPtr& e) { results.push_back(e); };
  service->ReportScore(10, "board", keep);  // nobody signed in yet
  service->Authenticate();
  Run();
  service->ReportScore(12, "board", keep);
  service->ReportAchievement("ach.first", 50.0, keep);
  // An empty identifier is refused with kInvalidParameter even though the player is signed in, and
  // it must leave nothing in the file.
  service->ReportAchievement("", 50.0, keep);
  // The scripted error is handed to the next report as it is, so the caller sees code 5 and not
  // one of the service's own codes. The score of 99 must then be missing from the record.
  service->FailReports(Error::Make("net", 5));
  service->ReportScore(99, "board", keep);
  Run();
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0]->code(), GameService::kNotAuthenticated);
  EXPECT_EQ(results[1], nullptr);
  EXPECT_EQ(results[2], nullptr);
  EXPECT_EQ(results[3]->code(), GameService::kInvalidParameter);
  EXPECT_EQ(results[4]->code(), 5);

  // A second service on the same folder has only the file to go by, so it shows what was written
  // and not what the first one holds in memory. Of five reports just two got there: the score of
  // 12 and the achievement at 50 percent.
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
  // The failure is set only around the ReportScore call and lifted before Run. The test therefore
  // also pins down that the write happens inside the call, with only the completion left for the
  // loop. A write put off to the loop would succeed and break the expectation.
  SetAtomicWriteFailureForTesting(AtomicWriteStep::Sync);
  service->ReportScore(1, "board", [&](const ErrorPtr& e) { result = e; });
  SetAtomicWriteFailureForTesting(AtomicWriteStep::None);
  Run();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->code(), GameService::kCommunicationsFailure);
  // The list in memory must agree with the file: a report whose write failed may not stay behind
  // in memory, where a later save could bring it back after the caller was told it failed.
  EXPECT_TRUE(service->scoreReports().empty());
}

// A record that cannot be read now (no permission) is left as it is
// for the service's life: reports and resets fail, as the loads that would answer from it do, so
// that neither the file nor an answer pretends the earlier reports are gone.
TEST_F(GameServiceTest, ARecordThatCannotBeReadNowIsNeitherWrittenNorTakenForEmpty) {
  ReleaseHoldsForTesting();
  {
    // The block ends this service before the permissions change, so what follows meets the record
    // through a new service that has to read it from the file.
    auto first = GameService::Create(Folder(), "Ada");
    first->Authenticate();
    Run();
    first->ReportScore(4321, "board");
    first->ReportAchievement("ach.first", 100.0);
    Run();
  }
  const fs::path record = fs::path(Folder()) / GameService::kReportsFileName;
  std::ifstream in(record, std::ios::binary);
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of building a string. The bytes are kept to show later that the
  // file was not touched.
  const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();

  // Set up before the service is created, so that the one error line expected below covers the
  // failed read as well as the five failed calls after it.
  CaptureLog log;
  std::shared_ptr<GameService> service;
  chmod(record.c_str(), 0);
  testsupport::PermissionsBind bind;
  // Permission bits do not stop a process with root's rights. Unless they bind, the record would
  // read normally and the rest of the test would prove nothing, so it stops here.
  ASSERT_TRUE(bind.binds());
  service = GameService::Create(Folder(), "Ada");
  EXPECT_EQ(service->recordOutcome(), ReadOutcome::kCannotReadNow);
  // Signing in does not depend on the record. It matters that it succeeds, since the calls below
  // would otherwise fail with kNotAuthenticated and hide the code under test.
  service->Authenticate();
  Run();
  std::vector<ErrorPtr> results;
  auto keep = [&](const ErrorPtr& e) { results.push_back(e); };
  service->ReportScore(1, "board", keep);
  service->ReportAchievement("ach.second", 50.0, keep);
  service->ResetAchievements(keep);
  // Loads pass a result along with the error, so small lambdas drop the result and feed the error
  // to the same list as the reports and the reset.
  service->LoadAchievements([&](const ErrorPtr& e, const std::vector<AchievementProgress>&) { keep(e); });
  LeaderboardQuery query;
  query.category = "board";
  service->LoadScores(query, [&](const ErrorPtr& e, const LeaderboardResult&) { keep(e); });
  Run();
  ASSERT_EQ(results.size(), 5u);
  for (const ErrorPtr& e : results) {
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code(), GameService::kCommunicationsFailure);
  }
  // Access has to come back before the test can read the file itself. The service is still alive
  // with its failed read, and its refused calls must have left the bytes as they were.
  chmod(record.c_str(), 0600);
  std::ifstream after(record, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), before);
  // Being unreadable is not the same as being damaged: only a record whose contents were read and
  // refused is moved to the .corrupt name.
  EXPECT_FALSE(fs::exists(record.string() + ".corrupt"));
  // One line for the read at creation and none for each refused call, so five failures do not
  // flood the log.
  EXPECT_EQ(log.Count(LogLevel::kError), 1u) << log.text();
  EXPECT_TRUE(log.Contains(record.string() + " cannot be read now", "gameservice")) << log.text();

  // The refusal lasts only as long as the service that met it. A new one reads the record again
  // and finds both earlier reports.
  auto later = GameService::Create(Folder(), "Ada");
  ASSERT_EQ(later->scoreReports().size(), 1u);
  EXPECT_EQ(later->scoreReports()[0].value, 4321);
  ASSERT_EQ(later->achievementReports().size(), 1u);
  EXPECT_EQ(later->achievementReports()[0].identifier, "ach.first");
  ReleaseHoldsForTesting();
}

TEST_F(GameServiceTest, ViewRequestsAreRecorded) {
  auto service = GameService::Create(Folder(), "Ada");
  // Neither a sign-in nor a Run comes before the checks: view requests are recorded directly in
  // the call, in call order. The first passes a category, the second none, and the two must stay
  // distinguishable as a set and an unset optional.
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
    // The folder is emptied for each case, since a .corrupt file left by the case before would
    // satisfy the check below even if this record had not been moved.
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    // The stream is a temporary that closes at the end of the statement, so all the bytes are in
    // the file before the service opens it.
    std::ofstream(fs::path(Folder()) / GameService::kReportsFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(hostile.bytes.data()),
               static_cast<std::streamsize>(hostile.bytes.size()));
    auto service = GameService::Create(Folder(), "Ada");
    EXPECT_TRUE(service->scoreReports().empty());
    EXPECT_TRUE(fs::exists(fs::path(Folder()) / (std::string(GameService::kReportsFileName) + ".corrupt")));
  }
}

// A record holding a value the service could not write back (its own file with a few bytes
// changed) is damaged: set aside whole with one line; the service starts empty and records again.
TEST_F(GameServiceTest, ARecordHoldingAValueItCannotWriteBackIsSetAside) {
  // A sound score entry in the form the record uses, with the value as an integer and the date as
  // a real. The list variants are built from a record around it, so what is wrong with each one
  // comes from the variant and not from this entry.
  const ValueDictionary score{{"player", Value("Ada")},
                              {"category", Value("board")},
                              {"value", Value(int64_t{4321})},
                              {"date", Value(1.0e9)}};
  const std::vector<testsupport::UnwritablePlist> lists = testsupport::UnwritablePlists(
      {{"scores", Value(ValueArray{Value(score)})}, {"achievements", Value(ValueArray{})}});
  // Fixes the number of variants, so that a helper returning fewer, or none, cannot let the loop
  // pass with little or nothing checked.
  ASSERT_EQ(lists.size(), 8u);
  const fs::path record = fs::path(Folder()) / GameService::kReportsFileName;
  for (const testsupport::UnwritablePlist& list : lists) {
    SCOPED_TRACE(list.name);
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    const std::string bytes(list.bytes.begin(), list.bytes.end());
    std::ofstream(record, std::ios::binary) << bytes;
    CaptureLog log;
    auto service = GameService::Create(Folder(), "Ada");
    EXPECT_EQ(service->recordOutcome(), ReadOutcome::kDamaged);
    EXPECT_TRUE(service->scoreReports().empty());
    std::ifstream in(record.string() + ".corrupt", std::ios::binary);
    // The copy set aside must match byte for byte: the damaged record is kept whole and not
    // rewritten in part, so nothing in it is lost.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bytes);
    EXPECT_EQ(log.Count(LogLevel::kError), 1u) << log.text();
    EXPECT_TRUE(log.Contains(record.string() + " is damaged")) << log.text();
    // From here the service must work as if on a new record. It signs in, records one score and
    // writes it under the name the damaged file gave up.
    service->Authenticate();
    Run();
    ErrorPtr reported = Error::Make("unset", 0, "");
    service->ReportScore(77, "board", [&](const ErrorPtr& e) { reported = e; });
    Run();
    EXPECT_EQ(reported, nullptr);
    // Read through a new service, so the count of one shows that the score of 77 reached the file
    // and that the 4321 of the damaged record did not come back with it.
    EXPECT_EQ(GameService::Create(Folder(), "Ada")->scoreReports().size(), 1u);
  }
}

TEST_F(GameServiceTest, DamagedRecordIsMovedAsideAndDefaultFollowsTheSettings) {
  fs::create_directories(Folder());
  std::ofstream(fs::path(Folder()) / GameService::kReportsFileName) << "garbage";
  auto settings = std::make_shared<Settings>();
  settings->Set(GameService::kFolderSetting, Folder());
  settings->Set(GameService::kPlayerSetting, "Grace");
  Settings::SetCurrent(settings);
  // The default service is built from the settings when it is first asked for, so any earlier one
  // has to go after the settings are in place, or it would answer with its own folder and player.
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

namespace host::services {
namespace {

// Base for tests in which dates matter. It keeps hold of the clock so that a test can move time
// forward, and it clears only the main loop afterwards, since its tests create their own services
// and set no default and no settings.
class GameServiceWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The second argument is the wall time in seconds, 1.7e9, which the tests repeat as their idea
    // of now when they date scores.
    clock_ = std::make_shared<ManualClock>(0.0, 1.7e9);
    RunLoop::SetMain(std::make_shared<RunLoop>(clock_));
  }
  void TearDown() override { RunLoop::SetMain(nullptr); }
  void Run() { RunLoop::Main().RunUntilIdle(); }
  // Makes a load look synchronous: the lambda writes to locals by reference, which is sound
  // because Run delivers the completion before the function returns. It expects success, so a load
  // that should fail cannot go through it.
  LeaderboardResult Load(GameService& service, LeaderboardQuery query) {
    LeaderboardResult out;
    ErrorPtr error = Error::Make("unset", 0);
    service.LoadScores(query, [&](const ErrorPtr& e, const LeaderboardResult& r) {
      error = e;
      out = r;
    });
    Run();
    EXPECT_EQ(error, nullptr);
    return out;
  }
  // Turns each entry into one string such as \"G:bo#1\", so that a single comparison checks
  // players, order and ranks together.
  static std::vector<std::string> Players(const LeaderboardResult& r) {
    std::vector<std::string> ids;
    for (const RankedScore& s : r.scores) ids.push_back(s.playerID + "#" + std::to_string(s.rank));
    return ids;
  }

  std::shared_ptr<ManualClock> clock_;
  testsupport::TempDir tmp_;
};

TEST_F(GameServiceWorldTest, ScoresAreRankedByBestValueWithinScopeAndRange) {
  auto service = GameService::Create((tmp_ / "game").string(), "Ada");
  service->Authenticate();
  Run();
  const double now = 1.7e9;
  service->SetFriends({"G:bo"});
  service->AddScore("G:bo", "b", 300, now - 3 * 86400.0);   // this week, not today
  service->AddScore("G:bo", "b", 100, now - 60);            // a worse later score does not count
  service->AddScore("G:cy", "b", 800, now - 30 * 86400.0);  // a stranger, a month ago
  // Both have 300, but Di's is ten days old and Bo's three, so all time ranks Di second and Bo
  // third. Within the week Di's score is out of scope and Bo leads with 300 against Ada's 200.
  service->AddScore("G:di", "b", 300, now - 10 * 86400.0);  // tie with Bo, earlier: ranked first
  service->ReportScore(200, "b");
  Run();
  // The query's values are category, friends only (1) or everyone (0), time scope (0 for a day, 1
  // for a week, 2 for all time), first rank and number of entries. Today, for instance, Bo has
  // only the 100, so Ada's 200 ranks first. The range 2-3 leaves Ada out of the list, yet her own
  // rank of 4 is still given.
  struct Case {
    const char* name;
    LeaderboardQuery query;
    std::vector<std::string> players;
    int localRank;
  } cases[] = {
      {"everyone, all time", {"b", 0, 2, 1, 10}, {"G:cy#1", "G:di#2", "G:bo#3", "G:Ada#4"}, 4},
      {"range 2-3", {"b", 0, 2, 2, 2}, {"G:di#2", "G:bo#3"}, 4},
      {"friends", {"b", 1, 2, 1, 10}, {"G:bo#1", "G:Ada#2"}, 2},
      {"this week", {"b", 0, 1, 1, 10}, {"G:bo#1", "G:Ada#2"}, 2},
      {"today", {"b", 0, 0, 1, 10}, {"G:Ada#1", "G:bo#2"}, 1},
      {"other board", {"x", 0, 2, 1, 10}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LeaderboardResult result = Load(*service, c.query);
    EXPECT_EQ(Players(result), c.players);
    // Zero stands for no score of the local player, as on the board nobody has reported to. Real
    // ranks start at 1.
    EXPECT_EQ(result.localPlayerScore ? result.localPlayerScore->rank : 0, c.localRank);
  }
}

TEST_F(GameServiceWorldTest, WorldFileScriptedFailuresAndViews) {
  // The world supplies what players did not report: other players, friends, leaderboards and
  // achievement descriptions. G:nobody is listed as a friend but has no entry among the players,
  // which the player load below makes use of.
  ValueDictionary world{
      {"players", Value(ValueDictionary{{"G:bo", Value("Bo")}})},
      {"friends", Value(ValueArray{Value("G:bo"), Value("G:nobody")})},
      {"leaderboards",
       Value(ValueArray{Value(ValueDictionary{{"identifier", Value("b")}, {"title", Value("Best")}})})},
      {"achievements",
       Value(ValueArray{Value(ValueDictionary{{"identifier", Value("a")}, {"points", Value(int64_t{5})}})})}};
  fs::create_directories(tmp_ / "game");
  ASSERT_EQ(PropertyList::WriteToFile((tmp_ / "game" / GameService::kWorldFileName).string(), Value(world),
                                      PropertyListFormat::Xml),
            nullptr);
  auto service = GameService::Create((tmp_ / "game").string(), "Ada");

  // The scripted error applies to one sign-in only. signIn still holds it when the second attempt
  // starts, so the null seen afterwards proves that the second completion ran.
  service->FailSignIns(Error::Make("test", 1, "refused"));
  ErrorPtr signIn;
  service->Authenticate([&](const ErrorPtr& e) { signIn = e; });
  Run();
  EXPECT_NE(signIn, nullptr);
  EXPECT_FALSE(service->localPlayer().authenticated);
  service->Authenticate([&](const ErrorPtr& e) { signIn = e; });  // only the next one failed
  Run();
  EXPECT_EQ(signIn, nullptr);
  EXPECT_EQ(service->localPlayer().playerID, "G:Ada");

  std::vector<PlayerInfo> players;
  // Three are asked for and two come back, in the order asked. G:nobody is left out without an
  // error, and G:Ada is found although the world file does not name her, because she is the
  // signed-in player.
  service->LoadPlayers({"G:bo", "G:nobody", "G:Ada"},
                       [&](const ErrorPtr&, const std::vector<PlayerInfo>& p) { players = p; });
  std::vector<LeaderboardInfo> boards;
  service->LoadLeaderboards([&](const ErrorPtr&, const std::vector<LeaderboardInfo>& b) { boards = b; });
  std::vector<AchievementDescription> descriptions;
  service->LoadAchievementDescriptions(
      [&](const ErrorPtr&, const std::vector<AchievementDescription>& d) { descriptions = d; });
  Run();
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[0].alias, "Bo");
  EXPECT_EQ(players[1].alias, "Ada");
  ASSERT_EQ(boards.size(), 1u);
  EXPECT_EQ(boards[0].title, "Best");
  ASSERT_EQ(descriptions.size(), 1u);
  EXPECT_EQ(descriptions[0].maximumPoints, 5);

  // Set only after the three loads above have been delivered, so that it meets the friends load
  // and none of them.
  service->FailLoads(Error::Make("test", 2, "down"));
  ErrorPtr friendsError;
  service->LoadFriends([&](const ErrorPtr& e, const std::vector<std::string>&) { friendsError = e; });
  Run();
  EXPECT_NE(friendsError, nullptr);

  std::vector<ViewRequest::Kind> closed;
  // Views close in the reverse of the order they were opened, so the friend request goes first and
  // the achievements second. The handler is told within CloseView, with no Run needed, and a third
  // close returns false because no view is open.
  service->AddViewClosedHandler([&](ViewRequest::Kind k) { closed.push_back(k); });
  service->ShowAchievements(true);
  service->ShowFriendRequest({"G:bo"});
  EXPECT_EQ(service->openViewCount(), 2u);
  EXPECT_TRUE(service->CloseView());
  EXPECT_TRUE(service->CloseView());
  EXPECT_FALSE(service->CloseView());
  EXPECT_EQ(closed, (std::vector<ViewRequest::Kind>{ViewRequest::Kind::kFriendRequest,
                                                    ViewRequest::Kind::kAchievements}));
}

TEST_F(GameServiceWorldTest, AchievementsLoadAsBestProgressAndReset) {
  auto service = GameService::Create((tmp_ / "game").string(), "Ada");
  service->Authenticate();
  Run();
  service->ReportAchievement("a", 40);
  // The best report lies between two lower ones, so neither taking the first nor taking the last
  // would give 100.
  service->ReportAchievement("a", 100);
  service->ReportAchievement("a", 60);
  Run();
  std::vector<AchievementProgress> progress;
  service->LoadAchievements(
      [&](const ErrorPtr&, const std::vector<AchievementProgress>& p) { progress = p; });
  Run();
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].percent, 100);
  // A null completion is allowed here. The reset must still be carried out.
  service->ResetAchievements(nullptr);
  Run();
  // progress still holds the entry from the first load, so finding it empty shows that this load
  // was delivered and replaced it.
  service->LoadAchievements(
      [&](const ErrorPtr&, const std::vector<AchievementProgress>& p) { progress = p; });
  Run();
  EXPECT_TRUE(progress.empty());
  // The reset reached the file: a fresh service sees no achievements either.
  EXPECT_TRUE(GameService::Create((tmp_ / "game").string(), "Ada")->achievementReports().empty());
}

// Two services on one record (two programs on the data folder): each report of either is kept once,
// whichever writes last, and each service goes on with the join.
TEST_F(GameServiceWorldTest, TwoServicesOnOneRecordKeepEachOthersReportsOnce) {
  const std::string folder = (tmp_ / "game").string();
  // Both services are created before anything is recorded, so each starts from an empty record.
  // Whatever one knows of the other's reports it can only have picked up from the file when
  // saving.
  auto first = GameService::Create(folder, "Ada");
  auto second = GameService::Create(folder, "Bo");
  first->Authenticate();
  second->Authenticate();
  Run();
  std::vector<ErrorPtr> results;
  auto keep = [&](const ErrorPtr& e) { results.push_back(e); };
  for (int round = 0; round < 3; ++round) {
    first->ReportScore(10 + round, "b", keep);
    // Moving the clock gives the reports of the two services different dates and sets a clear
    // order among them.
    clock_->AdvanceMs(1000);
    second->ReportScore(20 + round, "b", keep);
    second->ReportAchievement("a", 10.0 * round, keep);
    clock_->AdvanceMs(1000);
  }
  // The last report is the first service's, after all of the second's. Its save therefore has to
  // take in everything the other wrote, which the check of its own list at the end depends on.
  first->ReportAchievement("a", 99, keep);
  Run();
  // Three rounds of three reports and one more make ten.
  ASSERT_EQ(results.size(), 10u);
  // The message is built only when the check fails, so description() is not called on the null
  // errors of a passing run.
  for (const ErrorPtr& e : results) EXPECT_EQ(e, nullptr) << e->description();
  auto reread = GameService::Create(folder, "Ada");
  // A multiset keeps duplicates, so a report that was joined in twice would show up as an extra
  // value, which a plain set would hide.
  std::multiset<int64_t> values;
  for (const ScoreReport& r : reread->scoreReports()) values.insert(r.value);
  EXPECT_EQ(values, (std::multiset<int64_t>{10, 11, 12, 20, 21, 22}));
  EXPECT_EQ(reread->achievementReports().size(), 4u);
  EXPECT_EQ(first->scoreReports().size(), 6u) << "the service did not go on with the join";
}

// Two other programs each name their record over the service's during one of its saves, one at each of
// its namings: the save joins both, each into the join before it, and keeps every report of the three.
TEST_F(GameServiceWorldTest, TwoRecordsNamedInDuringOneSaveKeepTheirReportsBoth) {
  std::vector<Bytes> others;
  for (const char* name : {"other1", "other2"}) {
    auto other = GameService::Create((tmp_ / name).string(), "Bo");
    other->Authenticate();
    Run();
    // The sixth character tells the names apart: \"other1\" records 31 and \"other2\" records 32,
    // so each foreign report can be recognised after the join.
    other->ReportScore(name[5] == '1' ? 31 : 32, "b", [](const ErrorPtr&) {});
    Run();
    const fs::path record = tmp_ / name / GameService::kReportsFileName;
    std::ifstream in(record, std::ios::binary);
    // The finished record is taken as raw bytes, so that it can later be put in place whole under
    // the service's record name, as another program would.
    others.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_FALSE(others.back().empty());
  }
  const std::string folder = (tmp_ / "game").string();
  auto service = GameService::Create(folder, "Ada");
  service->Authenticate();
  Run();
  service->ReportScore(10, "b", [](const ErrorPtr&) {});
  Run();
  {
    // Active only for the block, so the save of 11 meets the two copies and the service that
    // rereads the record afterwards does not.
    testsupport::CopiesNamedIn named(GameService::kReportsFileName, others);
    clock_->AdvanceMs(1000);
    service->ReportScore(11, "b", [](const ErrorPtr&) {});
    Run();
    // Both copies must have been put in place. Otherwise the save had less to join than the test
    // is about, and the values below would not test it.
    ASSERT_EQ(named.named(), 2u);
  }
  std::multiset<int64_t> values;
  auto reread = GameService::Create(folder, "Ada");
  for (const ScoreReport& r : reread->scoreReports()) values.insert(r.value);
  EXPECT_EQ(values, (std::multiset<int64_t>{10, 11, 31, 32})) << "a record met in the save lost its report";
}

// The record at its bound and past it. A record as large as a property list holds (another program's,
// or an earlier version's) is read; every report made on it is recorded and written, the record
// settling its oldest reports within kMaxRecordedReports, those no answer needs first, so the loads
// answer as they would from every report; and the record reads back. Where every report is needed,
// the oldest go, a board's best of all time last. Reports of long text settle within
// kMaxRecordTextBytes, and a report of more text than one may hold is refused.
class GameServiceRecordBoundTest : public GameServiceWorldTest {
 protected:
  static constexpr double kNow = 1.7e9;
  // One report takes 9 values: its dictionary, four keys and four entries. The 5 are the outer
  // dictionary, its two keys and the two arrays. The division gives the largest number of reports
  // that one list can hold.
  static constexpr size_t kMostAListHolds = (PropertyList::kMaxValues - 5) / 9;  // reports of 9 values
  // A fixed start makes the drawn values the same in every run, so a failure can be repeated.
  uint64_t seed_ = 12345;

  static Value ScoreValue(const ScoreReport& r) {
    return Value(ValueDictionary{{"player", Value(r.player)},
                                 {"category", Value(r.category)},
                                 {"value", Value(r.value)},
                                 {"date", Value(r.date)}});
  }
  static Value AchievementValue(const AchievementReport& r) {
    return Value(ValueDictionary{{"player", Value(r.player)},
                                 {"identifier", Value(r.identifier)},
                                 {"percent", Value(r.percent)},
                                 {"date", Value(r.date)}});
  }
  // Writes the file without going through the service, so a test can start from a record larger
  // than the service would keep itself. The ASSERT ends only this helper and not the calling test,
  // though the test is still marked as failed.
  void WriteRecord(const std::vector<ScoreReport>& scores,
                   const std::vector<AchievementReport>& achievements) {
    ValueArray s, a;
    for (const ScoreReport& r : scores) s.push_back(ScoreValue(r));
    for (const AchievementReport& r : achievements) a.push_back(AchievementValue(r));
    fs::create_directories(Folder());
    ASSERT_EQ(PropertyList::WriteToFile(Folder() + "/" + GameService::kReportsFileName,
                                        Value(ValueDictionary{{"scores", Value(std::move(s))},
                                                              {"achievements", Value(std::move(a))}}),
                                        PropertyListFormat::Binary),
              nullptr);
  }
  std::string Folder() const { return (tmp_ / "game").string(); }
  uint64_t Next(uint64_t range) {
    // The product wraps around modulo 2 to the 64th, which is well defined for unsigned numbers.
    // The low bits of such a sequence repeat quickly, so the result is taken from the upper 31
    // bits. The range must not be zero.
    seed_ = seed_ * 6364136223846793005ull + 1442695040888963407ull;
    return (seed_ >> 33) % range;
  }
  // Reports of two months up to an hour ago, of two boards and two players, and achievements
  // reported as they grow.
  void AddReports(size_t count, std::vector<ScoreReport>& scores,
                  std::vector<AchievementReport>& achievements) {
    for (size_t i = 0; i < count; ++i) {
      // Dates rise evenly with i, from 60 days before kNow to just under an hour before it, so the
      // lists are built oldest first and some reports fall in each of the three time scopes.
      const double date = kNow - 60 * 86400.0 + static_cast<double>(i) * (60 * 86400.0 - 3600) / count;
      // One report in seven is an achievement. Of the rest, every fifth index is Bo's and odd ones
      // go to main: index 5 is a score of Bo's on main, index 10 an achievement of Ada's.
      if (i % 7 == 3) {
        // The percent is drawn at random, so a later report may be lower than an earlier one of
        // the same achievement and the best has to be found by comparing them all.
        achievements.push_back(
            {"Ada", "ach." + std::to_string(Next(20)), static_cast<double>(Next(101)), date});
      } else {
        scores.push_back(
            {i % 5 == 0 ? "Bo" : "Ada", i % 2 ? "main" : "blitz", static_cast<int64_t>(Next(100000)), date});
      }
    }
  }
  std::shared_ptr<GameService> SignedIn() {
    auto service = GameService::Create(Folder(), "Ada");
    // The record must already be there and sound, because a missing or damaged one would not give
    // kRead. The tests also use this to read a record back after a save.
    EXPECT_EQ(service->recordOutcome(), ReadOutcome::kRead);
    service->Authenticate();
    Run();
    return service;
  }
  ErrorPtr Report(std::function<void(GameService::Completion)> report) {
    // Stays in place if the completion does not run, so a report that is not answered counts as a
    // failure and not as a success.
    ErrorPtr result = Error::Make("unanswered", 0);
    report([&](const ErrorPtr& e) { result = e; });
    Run();
    return result;
  }
  // What every report answers: Ada's best on a board in a scope (the highest, the earliest of those),
  // and her best of each achievement.
  static std::optional<std::pair<int64_t, double>> Best(const std::vector<ScoreReport>& all,
                                                        const std::string& board, double since) {
    std::optional<std::pair<int64_t, double>> best;
    for (const ScoreReport& r : all) {
      // A report dated exactly at the start of the scope still counts, since only earlier dates
      // are skipped.
      if (r.player != "Ada" || r.category != board || r.date < since) continue;
      // The highest value wins, and among equal values the earliest date. This is the tie rule of
      // the ranking itself, worked out here from the full list, including reports the service may
      // have dropped.
      if (!best || r.value > best->first || (r.value == best->first && r.date < best->second))
        best = std::make_pair(r.value, r.date);
    }
    return best;
  }
  void ExpectAnswersOf(GameService& service, const std::vector<ScoreReport>& scores,
                       const std::vector<AchievementReport>& achievements) {
    // The scopes are measured from the clock as it stands now, so a test that has moved it gets
    // windows that moved along.
    const double now = clock_->WallSeconds();
    for (const char* board : {"main", "blitz"}) {
      for (int scope : {0, 1, 2}) {
        SCOPED_TRACE(std::string(board) + " in scope " + std::to_string(scope));
        const double since = scope == 0 ? now - 86400.0 : scope == 1 ? now - 7 * 86400.0 : -1e300;
        const LeaderboardResult got = Load(service, {board, 0, scope, 1, 25});
        const auto want = Best(scores, board, since);
        ASSERT_EQ(got.localPlayerScore.has_value(), want.has_value());
        // The check above established that both sides agree, so if one is empty the other is too,
        // and there is nothing to read from either.
        if (!want) continue;
        EXPECT_EQ(got.localPlayerScore->value, want->first);
        // Compared exactly, so the date must come through the file and the service without any
        // rounding.
        EXPECT_EQ(got.localPlayerScore->date, want->second);
      }
    }
    std::map<std::string, double> want, got;
    for (const AchievementReport& a : achievements) {
      if (a.player != "Ada") continue;
      auto [it, added] = want.emplace(a.identifier, a.percent);
      // emplace leaves an existing entry alone, so a repeated achievement needs this step to raise
      // its percent to the best seen.
      if (!added) it->second = std::max(it->second, a.percent);
    }
    service.LoadAchievements([&](const ErrorPtr& e, const std::vector<AchievementProgress>& progress) {
      EXPECT_EQ(e, nullptr);
      for (const AchievementProgress& p : progress) got[p.identifier] = p.percent;
    });
    Run();
    // Comparing whole maps catches a missing achievement, one too many and a wrong percent alike.
    EXPECT_EQ(got, want);
  }
};

TEST_F(GameServiceRecordBoundTest, AReportPastTheBoundIsRecordedAndEveryAnswerKept) {
  std::vector<ScoreReport> scores;
  std::vector<AchievementReport> achievements;
  const size_t total = kMostAListHolds;
  AddReports(total, scores, achievements);
  WriteRecord(scores, achievements);
  auto service = SignedIn();
  // Reading must not trim. The service holds the full number at first, and only a save settles the
  // record within the bound.
  ASSERT_EQ(service->scoreReports().size() + service->achievementReports().size(), total);
  ExpectAnswersOf(*service, scores, achievements);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("report " + std::to_string(i));
    // Half an hour per round moves the day and week windows, so some reports drop out of scope
    // between saves and another report may become the best of its scope.
    clock_->AdvanceMs(1800 * 1000.0);
    const int64_t value = static_cast<int64_t>(Next(120000));
    const std::string board = i % 2 ? "main" : "blitz";
    const ErrorPtr error = Report([&](auto done) { service->ReportScore(value, board, done); });
    ASSERT_TRUE(error == nullptr) << "a report past the record's bound failed: " << error->description();
    // The expected list grows with the service but is not trimmed, so it stands for every report
    // ever made. The date is read before the clock moves again and so equals the one the service
    // recorded.
    scores.push_back({"Ada", board, value, clock_->WallSeconds()});
    if (i % 3 == 0) {
      const double percent = static_cast<double>(Next(101));
      ASSERT_EQ(Report([&](auto done) { service->ReportAchievement("ach.7", percent, done); }), nullptr);
      achievements.push_back({"Ada", "ach.7", percent, clock_->WallSeconds()});
    }
    // Exactly the bound and not merely within it: settling removes no more reports than it has to.
    // Rounds 0 and 3 save twice, a score and an achievement, and must end at the same number.
    EXPECT_EQ(service->scoreReports().size() + service->achievementReports().size(),
              GameService::kMaxRecordedReports);
  }
  ExpectAnswersOf(*service, scores, achievements);
  // The record reads back as the service holds it.
  auto reread = SignedIn();
  ASSERT_EQ(reread->scoreReports().size(), service->scoreReports().size());
  ASSERT_EQ(reread->achievementReports().size(), service->achievementReports().size());
  // The report just made is kept, and it comes last in the list.
  EXPECT_EQ(reread->scoreReports().back().value, scores.back().value);
  ExpectAnswersOf(*reread, scores, achievements);
}

// Another program's record at the bound joined with this service's at the bound: the join settles
// within the bound before it is written, and answers as every report of both would.
TEST_F(GameServiceRecordBoundTest, TwoRecordsAtTheBoundJoinWithinIt) {
  std::vector<ScoreReport> scores, theirScores;
  std::vector<AchievementReport> achievements, theirAchievements;
  AddReports(GameService::kMaxRecordedReports, scores, achievements);
  // The dates match those of the first set, since they depend only on the count, but the drawn
  // values go on from where the first call stopped and so differ.
  AddReports(GameService::kMaxRecordedReports, theirScores, theirAchievements);
  WriteRecord(scores, achievements);
  auto service = SignedIn();
  // The service already holds the first record in memory. The file is now replaced behind its
  // back, so its next save finds another program's record and has to join twice the bound plus one
  // report.
  fs::remove(Folder() + "/" + GameService::kReportsFileName);
  WriteRecord(theirScores, theirAchievements);
  const ErrorPtr error = Report([&](auto done) { service->ReportScore(7, "main", done); });
  ASSERT_TRUE(error == nullptr) << "the joined report failed: " << error->description();
  scores.insert(scores.end(), theirScores.begin(), theirScores.end());
  // The new score of 7 belongs to the expected answers too, along with all reports of both
  // records, even though the service keeps no more than the bound.
  scores.push_back({"Ada", "main", 7, clock_->WallSeconds()});
  achievements.insert(achievements.end(), theirAchievements.begin(), theirAchievements.end());
  EXPECT_EQ(service->scoreReports().size() + service->achievementReports().size(),
            GameService::kMaxRecordedReports);
  ExpectAnswersOf(*service, scores, achievements);
  auto reread = SignedIn();
  EXPECT_EQ(reread->scoreReports().size() + reread->achievementReports().size(),
            GameService::kMaxRecordedReports);
  ExpectAnswersOf(*reread, scores, achievements);
}

TEST_F(GameServiceRecordBoundTest, WhereEveryReportIsNeededTheOldestGoAndTheBestOfAllTimeStays) {
  // Each score lower than the one before, all of the last day: each is its day's best from then on.
  std::vector<ScoreReport> scores;
  for (size_t i = 0; i < GameService::kMaxRecordedReports; ++i) {
    // Values fall from 1000000 by one while dates rise by a second. As the day's window moves on
    // and drops the older ones, each score becomes the best of those left, so none can be called
    // unneeded.
    scores.push_back(
        {"Ada", "main", static_cast<int64_t>(1000000 - i), kNow - 80000 + static_cast<double>(i)});
  }
  WriteRecord(scores, {});
  auto service = SignedIn();
  // This takes the record one past the bound, so exactly one report must go.
  ASSERT_EQ(Report([&](auto done) { service->ReportScore(5, "main", done); }), nullptr);
  // Held by value, since the service that SignedIn returns is gone at the end of the statement.
  const std::vector<ScoreReport> kept = SignedIn()->scoreReports();
  ASSERT_EQ(kept.size(), GameService::kMaxRecordedReports);
  EXPECT_EQ(kept[0].value, 1000000) << "the best of all time went";
  // The oldest score, 1000000, is spared as the best of all time. The next oldest, 999999, is the
  // one dropped, so 999998 now stands second.
  EXPECT_EQ(kept[1].value, 1000000 - 2) << "not the oldest after it went";
  EXPECT_EQ(kept.back().value, 5);
}

TEST_F(GameServiceRecordBoundTest, ReportsOfLongTextSettleWithinTheRecordsTextAndTheFile) {
  // Achievements named by as much text as a report may hold, all but one character ASCII (text the
  // file keeps as UTF-16, twice its bytes), each another: more text than the record holds.
  auto name = [](size_t n) {
    // The number stands before the padding, so the names differ although all are filled up to the
    // same length. The two leading bytes are one non-ASCII character in UTF-8.
    std::string text = "\xC3\xA9" + std::to_string(n) + ".";
    text.resize(GameService::kMaxReportTextBytes, 'x');
    return text;
  };
  std::vector<AchievementReport> achievements;
  // Goes on until the names alone exceed the record's text bound by at least 20000 bytes, so the
  // next save is certain to have something to drop.
  for (size_t n = 0; n * GameService::kMaxReportTextBytes < GameService::kMaxRecordTextBytes + 20000; ++n)
    achievements.push_back({"Ada", name(n), 100, kNow - 1e6 + static_cast<double>(n)});
  WriteRecord({}, achievements);
  auto service = SignedIn();
  ASSERT_EQ(service->achievementReports().size(), achievements.size());
  // The names so far use the numbers 0 to size - 1, so this one is new and cannot count as a
  // repeat of an earlier achievement.
  const size_t next = achievements.size();
  ASSERT_EQ(Report([&](auto done) { service->ReportAchievement(name(next), 100, done); }), nullptr);
  const std::vector<AchievementReport> kept = SignedIn()->achievementReports();
  ASSERT_FALSE(kept.empty());
  EXPECT_LT(kept.size(), achievements.size());
  size_t text = 0;
  for (const AchievementReport& a : kept) text += a.player.size() + a.identifier.size() + 27;
  EXPECT_LE(text, GameService::kMaxRecordTextBytes);
  EXPECT_EQ(kept.back().identifier, name(next));
  // With 10 reports written and number 10 added there are 11. If 8 were kept, numbers 0 to 2 went
  // and the first one left is 10 - 8 + 1 = 3. A different name here would mean that something
  // other than the oldest was dropped.
  EXPECT_EQ(kept.front().identifier, name(achievements.size() - kept.size() + 1)) << "not the oldest went";
  // The text bound counts UTF-8 bytes, while the file needs about twice as many for these names,
  // so staying within the one has to keep the file within the other.
  EXPECT_LE(fs::file_size(Folder() + "/" + GameService::kReportsFileName), PropertyList::kMaxFileBytes);

  // A report of more text than one may hold is refused, and nothing is recorded.
  const std::string tooLong(GameService::kMaxReportTextBytes + 1, 'x');
  ErrorPtr refused = Report([&](auto done) { service->ReportScore(1, tooLong, done); });
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->code(), GameService::kInvalidParameter);
  refused = Report([&](auto done) { service->ReportAchievement(tooLong, 1, done); });
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->code(), GameService::kInvalidParameter);
  EXPECT_TRUE(service->scoreReports().empty());
}

}  // namespace
}  // namespace host::services
