// Tests of the short-message bridges over the compose-sheet stand-in: which sheet the support
// level picks, what a tweet fills in (text, link, a picture from the bundle or the web), the
// outcome reaching the game's handlers, a handler that throws, the dismissal of each sheet
// after its outcome, and the one level-1 sheet kept for every tweet.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/net/HttpClient.h"
#include "host/ui/HeadlessAlertPresenter.h"
#include "host/ui/ShareSheet.h"
#include "modules/TWTLibrary.h"
#include "modules/TwitterWrapper.h"
#include "tests/peers/HttpPeer.h"
#include "tests/support/TempDir.h"

namespace {

using host::ui::ComposeSheet;
using host::ui::ShareResult;
using host::ui::ShareSheets;
using host::ui::SheetKind;
using KorvaneWorks::Modules::ExternalLibraries::TWTLibrary;

// Drives tweets through the library, the wrapper or a composer directly, and reads back what the
// recorded sheets hold. A test queues an outcome, sends the tweet, then runs the main loop until a
// handler has reported it; the queueing comes first because a sheet without a queued outcome asks
// the user instead. Settings, paths, sheets, alerts and handlers are process-wide, so the fixture
// installs its own before each test. The bytes here are a PNG signature with no decodable image
// behind it, which is enough to count as a picture.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";

class TwitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousSettings_ = host::Settings::SetCurrent(std::make_shared<host::Settings>());
    // The directory has to exist before the two files are written: an ofstream creates no
    // directories and fails without an exception.
    std::filesystem::create_directories(tmp_ / "bundle");
    previousPaths_ = host::Paths::SetCurrent(
        std::make_shared<host::Paths>((tmp_ / "data").string(), (tmp_ / "bundle").string()));
    std::ofstream(tmp_ / "bundle" / "icon.png", std::ios::binary) << kPng;
    std::ofstream(tmp_ / "bundle" / "notes.txt") << "not a picture";
    ShareSheets::SetDefault(nullptr);
    alerts_ = std::make_shared<host::ui::HeadlessAlertPresenter>();
    host::ui::AlertPresenter::SetCurrent(alerts_);
    // The handlers capture the fixture, so they must not run after it is gone. Each outcome raises
    // one of the two counters, and Run adds them up.
    TWTLibrary::SetTweetHandlers([this] { ++succeeded_; }, [this] { ++failed_; });
  }
  void TearDown() override {
    TWTLibrary::ResetInstanceForTesting();
    ShareSheets::SetDefault(nullptr);
    host::ui::AlertPresenter::SetCurrent(nullptr);
    host::net::HttpClient::SetExtraCAFile("");
    host::Paths::SetCurrent(previousPaths_);
    host::Settings::SetCurrent(previousSettings_);
  }
  TWTLibrary* Started() {
    TWTLibrary* twt = TWTLibrary::GetInstance();
    twt->Init();
    twt->Start();
    return twt;
  }
  // The number is a total since the test began: Run(2) after a second tweet waits for two sheets
  // and two outcomes. Both are needed because a sheet is presented before its outcome arrives.
  // Running out of time fails nothing here, so callers check the counts themselves.
  void Run(size_t sheets) {
    host::RunLoop::Main().RunUntil(
        [&] {
          return ShareSheets::Default().presented().size() >= sheets &&
                 succeeded_ + failed_ >= static_cast<int>(sheets);
        },
        5000);
  }

  testsupport::TempDir tmp_;
  std::shared_ptr<host::ui::HeadlessAlertPresenter> alerts_;
  int succeeded_ = 0;
  int failed_ = 0;

 private:
  std::shared_ptr<host::Settings> previousSettings_;
  std::shared_ptr<host::Paths> previousPaths_;
};

TEST_F(TwitterTest, SupportLevelPicksTheSheet) {
  // Fresh settings give level 2. Turning off the share sheet leaves the tweet sheet, level 1;
  // turning that off as well leaves level 0.
  EXPECT_EQ(TwitterWrapper::OSSuported(), 2);
  host::Settings::Current().Set(ShareSheets::kShareSheetSetting, "0");
  EXPECT_EQ(TwitterWrapper::OSSuported(), 1);
  host::Settings::Current().Set(ShareSheets::kTweetSheetSetting, "0");
  EXPECT_EQ(TwitterWrapper::OSSuported(), 0);

  // Level 0: nothing opens and no callback follows.
  TWTLibrary* twt = Started();
  twt->SendTweet("hello", nullptr, nullptr);
  // Lets pending work finish, so that a late sheet or callback would show up in the checks below.
  host::RunLoop::Main().RunUntilIdle();
  EXPECT_TRUE(ShareSheets::Default().presented().empty());
  EXPECT_EQ(succeeded_ + failed_, 0);
}

TEST_F(TwitterTest, TextOnlyTweetThroughTheShareSheet) {
  TWTLibrary* twt = Started();
  ShareSheets::Default().QueueResult(ShareResult::kDone);
  twt->SendTweet("Skyvexer! - Achievement unlocked: Flock", nullptr, nullptr);
  Run(1);
  const auto& sheets = ShareSheets::Default().presented();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].kind, SheetKind::kShareSheet);
  EXPECT_EQ(sheets[0].text, "Skyvexer! - Achievement unlocked: Flock");
  EXPECT_TRUE(sheets[0].urls.empty());
  EXPECT_EQ(sheets[0].imageCount, 0u);
  EXPECT_EQ(succeeded_, 1);

  // A cancelled sheet reports the failure; without a queued answer the user is asked, and a
  // headless run cancels.
  twt->SendTweet("again", "https://skyvexer.example/", nullptr);
  Run(2);
  EXPECT_EQ(failed_, 1);
  EXPECT_EQ(ShareSheets::Default().presented()[1].urls,
            std::vector<std::string>{"https://skyvexer.example/"});
  // Answers the alert shown in place of a queued result. The outcomes are then done, cancelled and
  // posted, so succeeded_ ends at 2 and failed_ at 1, the three that Run(3) waits for.
  alerts_->QueueAnswer("Post");
  twt->SendTweet("third", nullptr, nullptr);
  Run(3);
  EXPECT_EQ(succeeded_, 2);
}

TEST_F(TwitterTest, PicturesComeFromTheBundleOnlyByPlainName) {
  TWTLibrary* twt = Started();
  // notes.txt exists but holds no picture. ../bundle/icon.png leads to the real icon, so its zero
  // comes from the path in the name and not from a missing file.
  struct Case {
    const char* image;
    size_t images;
  } cases[] = {
      {"icon.png", 1}, {"notes.txt", 0}, {"../bundle/icon.png", 0}, {"/etc/passwd", 0}, {"missing.png", 0}};
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    ShareSheets::Default().QueueResult(ShareResult::kDone);
    twt->SendTweet("t", nullptr, c.image);
    Run(++n);
    ASSERT_EQ(ShareSheets::Default().presented().size(), n);  // the tweet opens either way
    EXPECT_EQ(ShareSheets::Default().presented().back().imageCount, c.images);
  }
}

TEST_F(TwitterTest, PicturesFromTheWebAreFetchedFirst) {
  testpeers::HttpPeer::Options options;
  options.tls = true;
  testpeers::HttpPeer peer(options);
  // The peer serves TLS with its own CA, which the client has to know before the first fetch.
  host::net::HttpClient::SetExtraCAFile(peer.caFile());
  testpeers::PeerReply png = testpeers::PeerReply::Text(200, kPng);
  png.contentType = "image/png";
  peer.Route("GET", "/icon.png", png);
  // This fetch succeeds with status 200 but brings HTML, so the tweet must open without a picture.
  peer.Route("GET", "/page", testpeers::PeerReply::Text(200, "<html></html>"));
  TWTLibrary* twt = Started();
  ShareSheets::Default().QueueResult(ShareResult::kDone);
  // The URL string is a temporary that dies when SendTweet returns, before Run starts the loop, so
  // whatever needs the address later must hold its own copy.
  twt->SendTweet("t", nullptr, peer.Url("/icon.png").c_str());
  Run(1);
  ASSERT_EQ(ShareSheets::Default().presented().size(), 1u);
  EXPECT_EQ(ShareSheets::Default().presented()[0].imageCount, 1u);
  ShareSheets::Default().QueueResult(ShareResult::kDone);
  twt->SendTweet("t", nullptr, peer.Url("/page").c_str());
  Run(2);
  ASSERT_EQ(ShareSheets::Default().presented().size(), 2u);
  EXPECT_EQ(ShareSheets::Default().presented()[1].imageCount, 0u);
}

TEST_F(TwitterTest, TweetSheetIsReusedAndAThrowingHandlerStillDismisses) {
  // Has to be set before Init, so that the wrapper comes up with the level-1 composer; the
  // assertion below checks that it did.
  host::Settings::Current().Set(ShareSheets::kShareSheetSetting, "0");
  TwitterWrapper wrapper;
  wrapper.Init();
  ASSERT_NE(dynamic_cast<TweetingViewController*>(wrapper.composer()), nullptr);
  // Replaces the fixture's handlers: a done sheet now throws and leaves succeeded_ alone, so the
  // test waits for the log line instead of a counter.
  TWTLibrary::SetTweetHandlers([] { throw std::runtime_error("boom"); }, [this] { ++failed_; });
  host::CaptureLog log;
  ShareSheets::Default().QueueResult(ShareResult::kDone);
  wrapper.SendTweet("one", nullptr, nullptr);
  host::RunLoop::Main().RunUntil([&] { return log.Contains("Twt handler raised exception.Reason: boom"); },
                                 2000);
  EXPECT_TRUE(log.Contains("Twt handler raised exception.Reason: boom"));
  ShareSheets::Default().QueueResult(ShareResult::kCancelled);
  wrapper.SendTweet("two", nullptr, nullptr);
  host::RunLoop::Main().RunUntil([&] { return failed_ == 1; }, 2000);
  EXPECT_EQ(failed_, 1);
  ASSERT_EQ(ShareSheets::Default().presented().size(), 2u);
  EXPECT_EQ(ShareSheets::Default().presented()[0].kind, SheetKind::kTweetSheet);
  EXPECT_EQ(ShareSheets::Default().presented()[1].text, "two");
}

// A composer of either level that keeps the sheets it fills, so a test can look at them.
template <class Composer>
class KeepsSheets : public Composer {
 public:
  explicit KeepsSheets(std::vector<std::shared_ptr<ComposeSheet>>& kept) : kept_(kept) {}

 protected:
  // Passes on the sheet the real composer made and keeps a second reference, so dismissed() can be
  // read even after the composer lets go of it. The call is qualified because a plain one would
  // enter this override again. A null sheet is returned but not kept.
  std::shared_ptr<ComposeSheet> SheetForTweet() override {
    std::shared_ptr<ComposeSheet> sheet = Composer::SheetForTweet();
    if (sheet) kept_.push_back(sheet);
    return sheet;
  }

 private:
  std::vector<std::shared_ptr<ComposeSheet>>& kept_;
};

// Whatever the outcome and the level, and also when the game's handler throws, the sheet stays
// up until its outcome has reached the handler and is dismissed right after.
TEST_F(TwitterTest, EverySheetIsDismissedOnceItsOutcomeHasArrived) {
  struct Case {
    const char* name;
    int level;
    ShareResult result;
    bool handlerThrows;
  } cases[] = {
      {"level 1, done", 1, ShareResult::kDone, false},
      {"level 1, cancelled", 1, ShareResult::kCancelled, false},
      {"level 1, handler throws", 1, ShareResult::kCancelled, true},
      {"level 2, done", 2, ShareResult::kDone, false},
      {"level 2, cancelled", 2, ShareResult::kCancelled, false},
      {"level 2, handler throws", 2, ShareResult::kDone, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the composer, which holds a reference to it, so that it is destroyed later.
    std::vector<std::shared_ptr<ComposeSheet>> kept;
    std::unique_ptr<TweetingViewControllerBase> composer;
    if (c.level == 1) {
      composer = std::make_unique<KeepsSheets<TweetingViewController>>(kept);
    } else {
      composer = std::make_unique<KeepsSheets<TweetingViewController_6_0>>(kept);
    }
    int outcomes = 0;
    bool upAtOutcome = false;
    // Serves both outcomes. It counts and looks at the sheet before throwing; otherwise a throwing
    // row would record nothing and wait until the time limit.
    auto handler = [&] {
      ++outcomes;
      upAtOutcome = kept.size() == 1 && !kept[0]->dismissed();
      if (c.handlerThrows) throw std::runtime_error("boom");
    };
    TWTLibrary::SetTweetHandlers(handler, handler);
    ShareSheets::Default().QueueResult(c.result);
    composer->sendEasyTweet("t", nullptr, nullptr);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_FALSE(kept[0]->dismissed());  // shown, no outcome yet
    // The wait ends once the handler has run, so the dismissal must follow in the same turn of the
    // loop to be seen below.
    host::RunLoop::Main().RunUntil([&] { return outcomes > 0; }, 2000);
    ASSERT_EQ(outcomes, 1);
    EXPECT_TRUE(upAtOutcome);
    EXPECT_TRUE(kept[0]->dismissed());
  }
}

// Level 1 keeps one tweet sheet and shows it for every tweet, so what a tweet leaves out (a
// link, a picture) keeps what the one before put in; level 2 shows a new share sheet holding
// only its own tweet.
TEST_F(TwitterTest, OnlyTheLevelOneSheetIsKeptFromTweetToTweet) {
  struct Case {
    const char* name;
    const char* shareSheet;  // the setting: whether the system has the share sheet
    SheetKind kind;
    std::vector<std::string> secondUrls;
    size_t secondImages;
  } cases[] = {
      {"level 1", "0", SheetKind::kTweetSheet, {"https://skyvexer.example/"}, 1},
      {"level 2", "1", SheetKind::kShareSheet, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::Settings::Current().Set(ShareSheets::kShareSheetSetting, c.shareSheet);
    // Clears the sheets of the row before, so that each row finds exactly two.
    ShareSheets::SetDefault(nullptr);
    TwitterWrapper wrapper;
    wrapper.Init();
    // succeeded_ carries over between rows: the second row starts at 2 and waits for 3, then 4.
    const int before = succeeded_;
    ShareSheets::Default().QueueResult(ShareResult::kDone);
    ShareSheets::Default().QueueResult(ShareResult::kDone);
    wrapper.SendTweet("one", "https://skyvexer.example/", "icon.png");
    // The first outcome must be in before the next tweet, because level 1 fills the same sheet
    // again.
    host::RunLoop::Main().RunUntil([&] { return succeeded_ == before + 1; }, 2000);
    wrapper.SendTweet("two", nullptr, nullptr);
    host::RunLoop::Main().RunUntil([&] { return succeeded_ == before + 2; }, 2000);
    const auto& sheets = ShareSheets::Default().presented();
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].imageCount, 1u);
    EXPECT_EQ(sheets[1].kind, c.kind);
    EXPECT_EQ(sheets[1].text, "two");
    EXPECT_EQ(sheets[1].urls, c.secondUrls);
    EXPECT_EQ(sheets[1].imageCount, c.secondImages);
  }
}

}  // namespace
