// Tests of the game-service manager over the host's game service: failed score reports kept on
// disk and resent after sign-in, the disabled sign-in alert, views, friends and their aliases,
// top scores and the plain score tables, the snapshot of scores and the comparison that names
// the friends who passed the player.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "host/core/Archive.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/StoreFile.h"
#include "host/services/GameService.h"
#include "host/ui/Alert.h"
#include "host/ui/HeadlessAlertPresenter.h"
#include "modules/GCLibrary.h"
#include "modules/GCManager.h"
#include "modules/GCWrapper.h"
#include "tests/support/CopiesNamedIn.h"
#include "tests/support/DescriptorsExhausted.h"
#include "tests/support/FillTheBound.h"
#include "tests/support/PermissionsBind.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using host::services::GameService;

class GCManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>(0.0, 1.7e9)));
    previousPaths_ = host::Paths::SetCurrent(std::make_shared<host::Paths>((tmp_ / "data").string()));
    service_ = GameService::Create((tmp_ / "game").string(), "Ada");
    GameService::SetDefault(service_);
    alerts_ = std::make_shared<host::ui::HeadlessAlertPresenter>();
    host::ui::AlertPresenter::SetCurrent(alerts_);
    GCManager::ResetFlagsForTesting();
    manager_ = std::make_unique<GCManager>(service_);
    manager_->SetUrlOpener([this](const std::string& url) { opened_.push_back(url); });
    GCWrapper::SetScoresComparedHandler([this](int count, char** aliases) {
      std::vector<std::string> names;
      for (int i = 0; i < count; ++i) names.emplace_back(aliases[i]);
      compared_.push_back(names);
    });
  }
  void TearDown() override {
    manager_.reset();
    KorvaneWorks::Modules::ExternalLibraries::GCLibrary::ResetInstanceForTesting();
    GCManager::ResetFlagsForTesting();
    host::ui::AlertPresenter::SetCurrent(nullptr);
    GameService::SetDefault(nullptr);
    host::Paths::SetCurrent(previousPaths_);
    host::RunLoop::SetMain(nullptr);
    host::ReleaseHoldsForTesting();
  }
  void Run() {
    for (int i = 0; i < 20; ++i) host::RunLoop::Main().RunUntilIdle();
  }
  void SignIn() {
    manager_->authenticateLocalPlayer();
    Run();
    ASSERT_TRUE(manager_->isLoggedIn());
  }
  static std::string Doc(const char* name) { return GCManager::DocumentsFile(name); }
  // The failed reports kept in the cache file, as "category=score".
  static std::vector<std::string> CacheEntries() {
    std::ifstream in(Doc(GCManager::kScoresCacheFile), std::ios::binary);
    host::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    host::Value root;
    if (host::Archive::Decode(bytes, root)) return {"<undecodable>"};
    std::vector<std::string> out;
    for (const host::Value& entry : root["ScoresCache"].asArray()) {
      EXPECT_EQ(entry.asDictionary().size(), 1u);
      for (const auto& [k, v] : entry.asDictionary()) out.push_back(k + "=" + std::to_string(v.intValue()));
    }
    return out;
  }
  static host::Bytes Bytes(const std::string& path) {
    host::Bytes bytes;
    EXPECT_EQ(host::ReadFile(path, bytes), nullptr) << path;
    return bytes;
  }
  // A read of a file by someone else than the manager, which lets a hold of it go.
  static void ReadElsewhere(const std::string& path) {
    host::Value root;
    ASSERT_EQ(host::Archive::ReadStoreArchive(path, root, "elsewhere"), host::ReadOutcome::kRead);
    ASSERT_FALSE(host::IsHeld(path));
  }
  // The player's and the friends' snapshots, saved by the manager.
  void SaveSnapshots() {
    MakeWorld();
    SignIn();
    service_->ReportScore(500, "board.survival");  // Ada: 2nd among friends, ahead of Cy and Di
    Run();
    manager_->retrieveAndSaveScoresForCompare();
    Run();
    ASSERT_TRUE(fs::exists(Doc(GCManager::kFriendsScoresFile)));
    ASSERT_TRUE(fs::exists(Doc(GCManager::kLocalPlayerScoresFile)));
  }
  // A world of three friends and a stranger on two leaderboards.
  void MakeWorld() {
    service_->AddPlayer("G:bo", "Bo");
    service_->AddPlayer("G:cy", "Cy");
    service_->AddPlayer("G:di", "Di");
    service_->AddPlayer("G:zed", "Zed");
    service_->SetFriends({"G:bo", "G:cy", "G:di", "G:ghost"});
    service_->SetLeaderboards({{"board.survival", "Survival"}, {"board.blitz", "Blitz"}});
    service_->AddScore("G:bo", "board.survival", 900, 1.6e9);
    service_->AddScore("G:cy", "board.survival", 300, 1.6e9);
    service_->AddScore("G:di", "board.survival", 100, 1.6e9);
    service_->AddScore("G:zed", "board.survival", 5000, 1.6e9);
  }

  testsupport::TempDir tmp_;
  std::shared_ptr<GameService> service_;
  std::shared_ptr<host::ui::HeadlessAlertPresenter> alerts_;
  std::unique_ptr<GCManager> manager_;
  std::vector<std::string> opened_;
  std::vector<std::vector<std::string>> compared_;

 private:
  std::shared_ptr<host::Paths> previousPaths_;
};

TEST_F(GCManagerTest, FailedReportsAreKeptAndResentAfterSignIn) {
  manager_->reportScore(120, "board.survival");  // nobody signed in yet
  Run();
  EXPECT_EQ(CacheEntries(), std::vector<std::string>{"board.survival=120"});
  manager_->reportScore(75, "board.blitz");
  Run();
  EXPECT_EQ(CacheEntries(), (std::vector<std::string>{"board.blitz=75", "board.survival=120"}));

  SignIn();
  EXPECT_FALSE(fs::exists(Doc(GCManager::kScoresCacheFile)));
  ASSERT_EQ(service_->scoreReports().size(), 2u);
  EXPECT_EQ(service_->scoreReports()[0].category, "board.blitz");
  EXPECT_EQ(service_->scoreReports()[1].value, 120);

  // A report that fails again after the resend writes the earlier entries again too (the held
  // set is never emptied in a run), to be resent at the next sign-in.
  service_->FailReports(host::Error::Make("test", 1, "offline"));
  manager_->reportScore(1, "board.blitz");
  Run();
  EXPECT_EQ(CacheEntries().size(), 3u);
}

// The cache of failed reports reads back at the largest its writer takes: one report whose category
// makes the file exactly the cache's bound is resent whole at the next sign-in (the game service
// keeps no category that long, so the resend fails and the manager keeps the report again, whole).
// One byte more is not written (one log line), and the file on disk stays as it was.
TEST_F(GCManagerTest, TheCacheOfFailedReportsReadsBackAtTheLargestItsWriterTakes) {
  constexpr size_t kBound = GCManager::kMaxArchiveBytes;
  const fs::path file = Doc(GCManager::kScoresCacheFile);
  // A fresh manager each time: the cache then holds this report alone.
  auto report = [&](size_t size) {
    GCManager::ResetFlagsForTesting();
    manager_ = std::make_unique<GCManager>(service_);
    manager_->reportScore(7, std::string(size, 'c'));
    Run();
  };
  const size_t size = testsupport::FillTheBound(
      [&](size_t n) {
        fs::remove(file);
        report(n);
        return fs::exists(file);
      },
      file, kBound);
  ASSERT_GT(size, 0u);
  host::CaptureLog log;
  report(size + 1);
  EXPECT_TRUE(log.Contains("not written")) << log.text();
  EXPECT_EQ(fs::file_size(file), kBound);

  GCManager::ResetFlagsForTesting();
  manager_ = std::make_unique<GCManager>(service_);
  log.Clear();
  SignIn();
  Run();
  EXPECT_TRUE(log.Contains("Error reporting score")) << log.text();
  std::ifstream in(file, std::ios::binary);
  const host::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  host::Value root;
  ASSERT_EQ(host::Archive::Decode(bytes, root), nullptr);
  ASSERT_EQ(root["ScoresCache"].asArray().size(), 1u);
  for (const auto& [category, score] : root["ScoresCache"].asArray()[0].asDictionary()) {
    EXPECT_EQ(category.size(), size);
    EXPECT_EQ(score.intValue(), 7);
  }
}

// Failed reports that another program (or an earlier run not signed in) kept in the cache file are
// not written over: a manager that did not write the file takes them into its own before it writes.
TEST_F(GCManagerTest, FailedReportsAnotherProgramKeptJoinThisRunsOwn) {
  manager_->reportScore(120, "board.survival");
  Run();
  GCManager::ResetFlagsForTesting();
  auto other = std::make_unique<GCManager>(service_);
  other->reportScore(75, "board.blitz");
  Run();
  EXPECT_EQ(CacheEntries(), (std::vector<std::string>{"board.blitz=75", "board.survival=120"}));
  host::CaptureLog log;
  manager_->reportScore(5, "board.blitz");
  Run();
  EXPECT_EQ(CacheEntries(),
            (std::vector<std::string>{"board.blitz=5", "board.blitz=75", "board.survival=120"}));
  size_t said = 0;
  for (const auto& line : log.lines())
    said += line.message.find(Doc(GCManager::kScoresCacheFile) +
                              " is not the file this manager last read or wrote") != std::string::npos;
  EXPECT_EQ(said, 1u) << log.text();
}

TEST_F(GCManagerTest, EmptyOrDamagedCacheIsRemovedWithoutReports) {
  fs::create_directories(fs::path(Doc(GCManager::kScoresCacheFile)).parent_path());
  std::ofstream(Doc(GCManager::kScoresCacheFile)).close();
  SignIn();
  EXPECT_FALSE(fs::exists(Doc(GCManager::kScoresCacheFile)));
  EXPECT_TRUE(service_->scoreReports().empty());

  std::ofstream(Doc(GCManager::kScoresCacheFile)) << "not an archive";
  manager_->checkForPreviousUnsubmittedScores();
  Run();
  EXPECT_FALSE(fs::exists(Doc(GCManager::kScoresCacheFile)));
  EXPECT_TRUE(service_->scoreReports().empty());
  bool keptAside = false;
  for (const auto& entry : fs::directory_iterator(fs::path(Doc(GCManager::kScoresCacheFile)).parent_path())) {
    keptAside = keptAside || entry.path().filename().string().find("corrupt") != std::string::npos;
  }
  EXPECT_TRUE(keptAside);
}

// A cache of failed reports that cannot be read now (no descriptor left at sign-in) is neither
// resent nor deleted: it stays, with one log line, for the next sign-in that can read it.
TEST_F(GCManagerTest, ACacheThatCannotBeReadNowIsKeptForTheNextSignIn) {
  manager_->reportScore(120, "board.survival");  // nobody signed in yet
  manager_->reportScore(75, "board.blitz");
  Run();
  const std::vector<std::string> kept = {"board.blitz=75", "board.survival=120"};
  ASSERT_EQ(CacheEntries(), kept);
  host::CaptureLog log;
  {
    testsupport::DescriptorsExhausted none;
    ASSERT_TRUE(none.exhausted());
    manager_->checkForPreviousUnsubmittedScores();
  }
  Run();
  EXPECT_EQ(CacheEntries(), kept);
  EXPECT_TRUE(service_->scoreReports().empty());
  EXPECT_TRUE(log.Contains("cannot be read now")) << log.text();

  SignIn();
  EXPECT_FALSE(fs::exists(Doc(GCManager::kScoresCacheFile)));
  EXPECT_EQ(service_->scoreReports().size(), 2u);
}

// Reports kept in a cache the manager could not read at sign-in are not replaced by the run's failed
// reports: once the file reads again, the next failed report joins them, and the next sign-in that
// reads it resends both.
TEST_F(GCManagerTest, FailedReportsAreNotWrittenOverACacheTheManagerCouldNotRead) {
  manager_->reportScore(120, "board.survival");  // nobody signed in yet
  Run();
  const std::vector<std::string> kept = {"board.survival=120"};
  ASSERT_EQ(CacheEntries(), kept);
  {
    testsupport::DescriptorsExhausted none;
    ASSERT_TRUE(none.exhausted());
    manager_->checkForPreviousUnsubmittedScores();
  }
  ReadElsewhere(Doc(GCManager::kScoresCacheFile));
  // Readable again: the next failed report reads it first and joins what it keeps.
  manager_->reportScore(75, "board.blitz");  // fails: nobody signed in
  Run();
  EXPECT_EQ(CacheEntries(), (std::vector<std::string>{"board.blitz=75", "board.survival=120"}));

  SignIn();
  EXPECT_FALSE(fs::exists(Doc(GCManager::kScoresCacheFile)));
  ASSERT_EQ(service_->scoreReports().size(), 2u);
  service_->FailReports(host::Error::Make("test", 1, "offline"));
  manager_->reportScore(1, "board.zen");
  Run();
  EXPECT_EQ(CacheEntries(),
            (std::vector<std::string>{"board.blitz=75", "board.survival=120", "board.zen=1"}));
}

// A comparison whose copy of the friends' snapshot comes from a read that failed does not write
// that copy back, even when another read has let the file go before the leaderboard arrives.
TEST_F(GCManagerTest, AComparisonWritesNoSnapshotItCouldNotRead) {
  SaveSnapshots();
  const std::string friends = Doc(GCManager::kFriendsScoresFile);
  const host::Bytes before = Bytes(friends);
  service_->AddScore("G:cy", "board.survival", 700, 1.65e9);  // Cy passes Ada
  host::CaptureLog log;
  ASSERT_EQ(chmod(friends.c_str(), 0), 0);
  {
    testsupport::PermissionsBind bind;
    ASSERT_TRUE(bind.binds());
    manager_->compareScoresForCategory("board.survival");
  }
  ASSERT_EQ(chmod(friends.c_str(), 0600), 0);
  EXPECT_TRUE(log.Contains(friends + " cannot be read now")) << log.text();
  ReadElsewhere(friends);
  Run();
  EXPECT_FALSE(GCManager::loadingScoresForCompare());
  EXPECT_EQ(Bytes(friends), before);
  EXPECT_TRUE(compared_.empty()) << "nothing to compare against";
}

// The snapshots are files of the player's: one that another program wrote (or a backup put back) after
// a comparison read it and before the comparison writes it is joined with by leaderboard: the
// leaderboard the comparison loaded anew is the manager's, every other the file's, and one line for
// each file says so. Nothing either holds is lost.
TEST_F(GCManagerTest, ASnapshotWrittenElsewhereSinceItWasReadIsJoinedByLeaderboard) {
  SaveSnapshots();
  const std::string friends = Doc(GCManager::kFriendsScoresFile);
  const std::string local = Doc(GCManager::kLocalPlayerScoresFile);
  host::Value friendsRoot, localRoot;
  ASSERT_EQ(host::Archive::Decode(Bytes(friends), friendsRoot), nullptr);
  ASSERT_EQ(host::Archive::Decode(Bytes(local), localRoot), nullptr);
  auto with = [](const host::Value& root, const char* key, const std::string& board, host::Value value) {
    host::ValueDictionary snapshot = root[key].asDictionary();
    snapshot.set(board, std::move(value));
    return host::Archive::Encode(host::Value(host::ValueDictionary{{key, host::Value(std::move(snapshot))}}));
  };
  const host::Bytes friendsThere =
      with(friendsRoot, "Scores", "board.other", friendsRoot["Scores"]["board.survival"]);
  const host::Bytes localThere =
      with(localRoot, "LPScores", "board.zen", localRoot["LPScores"]["board.survival"]);
  service_->AddScore("G:cy", "board.survival", 700, 1.65e9);  // Cy passes Ada
  host::CaptureLog log;
  manager_->compareScoresForCategory("board.survival");  // reads both, and waits for the leaderboard
  // Another program's snapshot renamed into place; a backup of the player's put back in place.
  std::ofstream(friends + ".another", std::ios::binary)
      .write(reinterpret_cast<const char*>(friendsThere.data()),
             static_cast<std::streamsize>(friendsThere.size()));
  fs::rename(friends + ".another", friends);
  std::ofstream(local, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(localThere.data()),
             static_cast<std::streamsize>(localThere.size()));
  Run();
  ASSERT_EQ(compared_.size(), 1u);
  EXPECT_EQ(compared_[0], std::vector<std::string>{"Cy"});
  host::Value friendsNow, localNow;
  ASSERT_EQ(host::Archive::Decode(Bytes(friends), friendsNow), nullptr);
  ASSERT_EQ(host::Archive::Decode(Bytes(local), localNow), nullptr);
  EXPECT_TRUE(friendsNow["Scores"].asDictionary().contains("board.other")) << "another program's was lost";
  EXPECT_TRUE(localNow["LPScores"].asDictionary().contains("board.zen")) << "the backup's was lost";
  bool cyAhead = false;
  for (const host::Value& score : friendsNow["Scores"]["board.survival"].asArray())
    cyAhead = cyAhead || (score["playerID"].stringValue() == "G:cy" && score["value"].intValue() == 700);
  EXPECT_TRUE(cyAhead) << "the leaderboard loaded anew was not written";
  EXPECT_EQ(localNow["LPScores"]["board.survival"]["rank"].intValue(), 3);
  for (const std::string& path : {friends, local}) {
    size_t said = 0;
    for (const auto& line : log.lines())
      said +=
          line.message.find(path + " is not the file this manager last read or wrote") != std::string::npos;
    EXPECT_EQ(said, 1u) << path << "\n" << log.text();
  }
}

// Two other programs each name their copy of a file of the manager's over it during one of its writes,
// one at each of its namings: the write joins both, each into the join before it. The cache of failed
// reports keeps the reports of all three, and a snapshot the leaderboards of all three.
TEST_F(GCManagerTest, TwoCopiesNamedInDuringOneWriteKeepWhatEachHolds) {
  const auto cache = [](const char* category, int64_t score) {
    return host::Archive::Encode(host::Value(host::ValueDictionary{
        {"ScoresCache", host::Value(host::ValueArray{
                            host::Value(host::ValueDictionary{{category, host::Value(score)}})})}}));
  };
  manager_->reportScore(120, "board.survival");
  Run();
  {
    testsupport::CopiesNamedIn named(GCManager::kScoresCacheFile,
                                     {cache("board.blitz", 75), cache("board.zen", 33)});
    manager_->reportScore(5, "board.blitz");
    Run();
    ASSERT_EQ(named.named(), 2u);
  }
  EXPECT_EQ(CacheEntries(), (std::vector<std::string>{"board.blitz=5", "board.blitz=75", "board.survival=120",
                                                      "board.zen=33"}));

  SaveSnapshots();
  const std::string friends = Doc(GCManager::kFriendsScoresFile);
  host::Value root;
  ASSERT_EQ(host::Archive::Decode(Bytes(friends), root), nullptr);
  std::vector<host::Bytes> copies;
  for (const char* board : {"board.other1", "board.other2"}) {
    host::ValueDictionary snapshot = root["Scores"].asDictionary();
    snapshot.set(board, root["Scores"]["board.survival"]);
    copies.push_back(host::Archive::Encode(
        host::Value(host::ValueDictionary{{"Scores", host::Value(std::move(snapshot))}})));
  }
  {
    testsupport::CopiesNamedIn named(GCManager::kFriendsScoresFile, copies);
    manager_->compareScoresForCategory("board.survival");
    Run();
    ASSERT_EQ(named.named(), 2u);
  }
  host::Value now;
  ASSERT_EQ(host::Archive::Decode(Bytes(friends), now), nullptr);
  for (const char* board : {"board.other1", "board.other2", "board.survival"})
    EXPECT_TRUE(now["Scores"].asDictionary().contains(board)) << board << " was lost";
}

// A snapshot or a cache that reads but is not what the manager writes (a score of another shape
// among good ones) is set aside whole with one line: nothing of it is sent or written back in part.
TEST_F(GCManagerTest, AnArchiveOfAnotherShapeIsSetAsideAndNothingOfItIsUsed) {
  SaveSnapshots();
  host::Value friends, local;
  ASSERT_EQ(host::Archive::Decode(Bytes(Doc(GCManager::kFriendsScoresFile)), friends), nullptr);
  ASSERT_EQ(host::Archive::Decode(Bytes(Doc(GCManager::kLocalPlayerScoresFile)), local), nullptr);
  const host::Value score = friends["Scores"]["board.survival"].asArray().at(0);
  auto with = [](const host::Value& dictionary, const std::string& key, host::Value value) {
    host::ValueDictionary d = dictionary.asDictionary();
    d.set(key, std::move(value));
    return host::Value(std::move(d));
  };
  host::ValueArray list = friends["Scores"]["board.survival"].asArray();
  list.push_back(host::Value(7));
  const struct {
    const char* file;
    host::Value root;
  } cases[] = {
      {GCManager::kFriendsScoresFile,
       with(friends, "Scores", with(friends["Scores"], "board.survival", host::Value(list)))},
      {GCManager::kFriendsScoresFile, with(friends, "Scores", host::Value("none"))},
      {GCManager::kLocalPlayerScoresFile,
       with(local, "LPScores", with(local["LPScores"], "board.blitz", host::Value("no score")))},
      {GCManager::kScoresCacheFile,
       host::Value(host::ValueDictionary{
           {"ScoresCache", host::Value(host::ValueArray{
                               host::Value(host::ValueDictionary{{"board.survival", host::Value(120)}}),
                               host::Value("not a report")})}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Doc(c.file);
    fs::remove(path + ".corrupt");
    const host::Bytes damaged = host::Archive::Encode(c.root);
    ASSERT_EQ(host::WriteFileAtomically(path, damaged), nullptr);
    const size_t reports = service_->scoreReports().size();
    host::CaptureLog log;
    if (std::string(c.file) == GCManager::kScoresCacheFile) {
      manager_->checkForPreviousUnsubmittedScores();
    } else {
      manager_->compareScoresForCategory("board.survival");
    }
    Run();
    size_t naming = 0;
    for (const auto& line : log.lines())
      naming += line.message.find(path + " is damaged") != std::string::npos;
    EXPECT_EQ(naming, 1u) << log.text();
    EXPECT_EQ(Bytes(path + ".corrupt"), damaged);
    EXPECT_FALSE(fs::exists(path)) << "nothing of it is written back";
    EXPECT_EQ(service_->scoreReports().size(), reports) << "nothing of it is sent";
    ASSERT_TRUE(manager_->saveLocalPlayerScoresToFile());  // the snapshots, whole again
    ASSERT_TRUE(manager_->savescoresToFile(GCManager::kFriendsScoresFile));
  }
}

TEST_F(GCManagerTest, ADamagedCacheThatCannotBeMovedAsideStaysAndTheLogSaysSo) {
  const std::string path = Doc(GCManager::kScoresCacheFile);
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "not an archive";
  std::ofstream(path + ".corrupt").close();
  for (int i = 1; i <= 1000; ++i) std::ofstream(path + ".corrupt." + std::to_string(i)).close();
  host::CaptureLog log;
  SignIn();
  EXPECT_TRUE(service_->scoreReports().empty());
  EXPECT_TRUE(log.Contains("could not be moved aside")) << log.text();
  EXPECT_FALSE(log.Contains("moved aside to")) << log.text();
}

TEST_F(GCManagerTest, FailedSignInOffersTheDisabledAlertAndViewsWaitForSignIn) {
  service_->FailSignIns(host::Error::Make("test", 2, "refused"));
  manager_->authenticateLocalPlayer();
  Run();
  EXPECT_TRUE(manager_->shouldNotLoginAgain());
  alerts_->QueueAnswer("Sign In");
  manager_->showLeadeboardWithCategory("board.survival", 2, true);
  Run();
  ASSERT_EQ(alerts_->shown().size(), 1u);
  EXPECT_EQ(alerts_->shown()[0].message, "Game Center Disabled");
  EXPECT_EQ(alerts_->shown()[0].buttonTitles(), (std::vector<std::string>{"Cancel", "Sign In"}));
  EXPECT_EQ(opened_, std::vector<std::string>{"gamecenter:"});
  EXPECT_TRUE(service_->viewRequests().empty());

  alerts_->QueueAnswer("Cancel");
  manager_->showAchievements(true);
  Run();
  EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(GCManagerTest, ViewsClampTheTimeScopeAndReportTheirClosing) {
  SignIn();
  manager_->showLeadeboardWithCategory("board.survival", 7, true);
  manager_->showLeadeboardWithCategory(nullptr, -1, false);
  manager_->showAchievements(true);
  ASSERT_EQ(service_->viewRequests().size(), 3u);
  EXPECT_EQ(service_->viewRequests()[0].timeScope, 2);
  EXPECT_EQ(service_->viewRequests()[1].timeScope, 2);
  EXPECT_FALSE(service_->viewRequests()[1].category.has_value());
  host::CaptureLog log;
  EXPECT_TRUE(service_->CloseView());
  EXPECT_TRUE(log.Contains("view dismissed"));
}

// A time scope of today (0), this week (1) or all time (2) reaches the leaderboard view and the
// top-score loads as it is; any other becomes all time. The loads show which scope they had:
// of three scores, one is from today, one from three days ago and one from a month ago.
TEST_F(GCManagerTest, TimeScopesOutsideTodayToAllTimeBecomeAllTime) {
  const double now = host::RunLoop::Main().clock().WallSeconds();
  service_->AddPlayer("G:bo", "Bo");
  service_->AddPlayer("G:cy", "Cy");
  service_->AddPlayer("G:di", "Di");
  service_->SetLeaderboards({{"board.survival", "Survival"}});
  service_->AddScore("G:bo", "board.survival", 300, now - 3600.0);
  service_->AddScore("G:cy", "board.survival", 200, now - 3 * 86400.0);
  service_->AddScore("G:di", "board.survival", 100, now - 30 * 86400.0);
  SignIn();
  ASSERT_TRUE(manager_->categoriesLoaded());
  const int scoresIn[] = {1, 2, 3};  // by scope: today, this week, all time
  struct Case {
    int given;
    int shown;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {-1, 2}, {3, 2}, {7, 2}, {INT_MIN, 2}, {INT_MAX, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "time scope " << c.given);
    manager_->showLeadeboardWithCategory("board.survival", c.given, true);
    ASSERT_FALSE(service_->viewRequests().empty());
    EXPECT_EQ(service_->viewRequests().back().timeScope, c.shown);

    manager_->retrieveTopScores(3, 0, c.given);
    Run();
    ASSERT_EQ(manager_->leaderBoardScoresLoaderState(), GCManager::kLoaded);
    int cats = 0;
    int count = 0;
    GCScore** table = manager_->getscores(cats, count);
    ASSERT_NE(table, nullptr);
    int filled = 0;
    for (int i = 0; i < count; ++i) filled += table[0][i].value != -1 ? 1 : 0;
    EXPECT_EQ(filled, scoresIn[c.shown]);
    for (int k = 0; k < cats; ++k) delete[] table[k];
    delete[] table;
  }
}

TEST_F(GCManagerTest, FriendsAreKeyedByTheirOwnIdentifier) {
  MakeWorld();
  EXPECT_EQ(manager_->getAliasForID("G:bo"), nullptr);  // not loaded yet
  SignIn();
  ASSERT_TRUE(manager_->friendIdentifiers());
  EXPECT_EQ(manager_->friendIdentifiers()->size(), 4u);
  // "G:ghost" has no alias: it is skipped, and nobody else takes its place.
  ASSERT_TRUE(manager_->friendAliases());
  EXPECT_EQ(manager_->friendAliases()->size(), 3u);
  std::unique_ptr<char[]> cy(manager_->getAliasForID("G:cy"));
  ASSERT_NE(cy, nullptr);
  EXPECT_STREQ(cy.get(), "Cy");
  EXPECT_EQ(manager_->getAliasForID("G:ghost"), nullptr);
  manager_->inviteFriends();
  EXPECT_EQ(service_->viewRequests().back().recipients.size(), 4u);
}

TEST_F(GCManagerTest, TopScoresFillPlainTablesWithinTheCounts) {
  MakeWorld();
  SignIn();
  service_->ReportScore(500, "board.survival");
  Run();
  EXPECT_TRUE(manager_->categoriesLoaded());
  EXPECT_EQ(manager_->getIndexOfCategory("board.blitz"), 1);
  EXPECT_EQ(manager_->getIndexOfCategory("board.none"), -1);

  manager_->retrieveTopScores(3, 3, -1);  // scopes out of range become friends, all time
  manager_->retrieveTopScores(3, 0, 2);   // busy: refused
  EXPECT_EQ(manager_->leaderBoardScoresLoaderState(), GCManager::kLoading);
  Run();
  ASSERT_EQ(manager_->leaderBoardScoresLoaderState(), GCManager::kLoaded);
  int cats = 0;
  int count = 0;
  GCScore** table = manager_->getscores(cats, count);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(cats, 2);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(table[0][0].playerID, "G:bo");  // friends only: the stranger's 5000 is not there
  EXPECT_EQ(table[0][1].value, 500);
  EXPECT_EQ(table[0][1].rank, 2);
  EXPECT_EQ(table[1][0].value, -1);  // blitz has no scores: defaults
  EXPECT_EQ(table[1][0].date, -1.0);
  for (int k = 0; k < cats; ++k) delete[] table[k];
  delete[] table;

  // A saved file read with smaller counts than it holds fills only what the caller asked for.
  ASSERT_TRUE(manager_->savescoresToFile("friendsscores.rms"));
  GCScore** small = nullptr;
  ASSERT_TRUE(manager_->readScoresFromFile("friendsscores.rms", small, 1, 2));
  EXPECT_EQ(small[0][1].value, 500);
  delete[] small[0];
  delete[] small;
  GCScore** none = nullptr;
  EXPECT_FALSE(manager_->readScoresFromFile("missing.rms", none, 1, 1));
}

TEST_F(GCManagerTest, FailedCategoryLeavesTheRetrievalFailedAndNothingWritten) {
  MakeWorld();
  SignIn();
  service_->FailLoads(host::Error::Make("test", 3, "down"));
  manager_->retrieveAndSaveScoresForCompare();
  host::CaptureLog log;
  Run();
  EXPECT_EQ(manager_->leaderBoardScoresLoaderState(), GCManager::kFailed);
  EXPECT_FALSE(fs::exists(Doc(GCManager::kFriendsScoresFile)));
  EXPECT_FALSE(GCManager::savingScoresForCompare());
  EXPECT_TRUE(log.Contains("ScoresSavedForCompare > Something went wrong"));
}

TEST_F(GCManagerTest, SnapshotThenComparisonNamesOnlyFriendsWhoPassedThePlayer) {
  MakeWorld();
  SignIn();
  service_->ReportScore(500, "board.survival");  // Ada: 2nd among friends, ahead of Cy and Di
  Run();
  host::CaptureLog log;
  manager_->retrieveAndSaveScoresForCompare();
  manager_->compareScoresForCategory("board.survival");  // while saving: too soon
  EXPECT_TRUE(log.Contains("too soon"));
  Run();
  EXPECT_TRUE(log.Contains("Local Player & Friends Scores Saved"));
  EXPECT_TRUE(fs::exists(Doc(GCManager::kFriendsScoresFile)));
  EXPECT_TRUE(fs::exists(Doc(GCManager::kLocalPlayerScoresFile)));

  // Cy passes Ada; Bo was ahead already and goes further ahead; Di stays behind.
  service_->AddScore("G:cy", "board.survival", 700, 1.65e9);
  service_->AddScore("G:bo", "board.survival", 950, 1.65e9);
  manager_->compareScoresForCategory("board.survival");
  Run();
  ASSERT_EQ(compared_.size(), 1u);
  EXPECT_EQ(compared_[0], std::vector<std::string>{"Cy"});

  // The snapshot moved on: comparing again with nothing new still reports, with nobody.
  manager_->compareScoresForCategory("board.survival");
  Run();
  ASSERT_EQ(compared_.size(), 2u);
  EXPECT_TRUE(compared_[1].empty());
  auto saved = manager_->localPlayerScoresFromFile();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at("board.survival").rank, 3);
}

TEST_F(GCManagerTest, AchievementsAndTheirDescriptions) {
  SignIn();
  auto first = manager_->getAchievementForIdentifier("ach.1");
  EXPECT_NE(manager_->getAchievementForIdentifier("ach.1"), first);  // fresh each time before a reset
  manager_->resetAchievements();
  auto kept = manager_->getAchievementForIdentifier("ach.1");
  EXPECT_EQ(manager_->getAchievementForIdentifier("ach.1"), kept);
  manager_->reportAchievementForIdentifier("ach.1", 50.0f);
  manager_->reportAchievementForIdentifier("ach.2", 100.0f);
  Run();
  EXPECT_EQ(kept->percent, 50.0);
  manager_->loadAchievements();
  Run();
  ASSERT_TRUE(manager_->achievementsDictionary());
  EXPECT_EQ(manager_->achievementsDictionary()->at("ach.2")->percent, 100.0);

  EXPECT_EQ(manager_->getAchievementDescriptions(), nullptr);
  service_->SetAchievementDescriptions({{"ach.1", "First", "Do it", "Done it", 10, false},
                                        {"ach.2", "Second", "Again", "Did again", 20, true}});
  manager_->retrieveAchievementsMetadata();
  Run();
  ASSERT_TRUE(manager_->achievementDescriptionsLoaded());
  ASSERT_EQ(manager_->achievementDescriptionsCount(), 2);
  EXPECT_STREQ(manager_->getAchievementDescriptions()[1].achievedDescription, "Did again");
  EXPECT_TRUE(manager_->getAchievementDescriptions()[1].hidden);
}

TEST(GCScoreTest, NullScoreKeepsTheDefaultsAndTextsAreCut) {
  GCScore empty(nullptr);
  EXPECT_EQ(empty.value, -1);
  EXPECT_EQ(empty.rank, -1);
  EXPECT_EQ(empty.date, -1.0);
  EXPECT_EQ(empty.context, -1);
  host::services::RankedScore score;
  score.playerID = std::string(40, 'p');
  score.value = 7;
  GCScore copy(&score);
  EXPECT_EQ(std::string(copy.playerID), std::string(29, 'p'));
  EXPECT_EQ(copy.context, 0);
}

}  // namespace
