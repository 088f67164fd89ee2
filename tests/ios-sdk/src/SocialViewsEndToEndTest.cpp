// The social client's views against the loopback Graph peer, on a manual clock: the friend
// picker paging, grouping and selecting, its prefetched list shown from the cache and refreshed
// two seconds later; the place picker's search and throttle; the profile picture's sizes, its
// one download per id and its silhouette on a bad JPEG; the login view's silent open and
// log-out sheet; the user settings screen. Screens are written as social-*.png into the test's
// build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "host/ui/HeadlessAlertPresenter.h"
#include "host/ui/JpegCodec.h"
#include "host/ui/Screen.h"
#include "host/ui/UiDriver.h"
#include "ios-sdk/src/FBFriendPickerViewController.h"
#include "ios-sdk/src/FBGraphObjectTableCell.h"
#include "ios-sdk/src/FBLoginView.h"
#include "ios-sdk/src/FBPlacePickerViewController.h"
#include "ios-sdk/src/FBProfilePictureView.h"
#include "ios-sdk/src/FBUserSettingsViewController.h"
#include "tests/ios-sdk/src/SocialTestSupport.h"
#include "tests/peers/SocialGraphPeer.h"
#include "tools/mkbundle/Canvas.h"
#include "tools/mkbundle/SocialResources.h"

namespace {

using namespace fbsdk;
using host::ui::IndexPath;
using testpeers::SocialGraphPeer;

class SocialViewsEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pickers cancel loads in flight; the peer must not die writing to a closed socket.
    std::signal(SIGPIPE, SIG_IGN);
    clock = std::make_shared<host::ManualClock>(0.0, 1.75e9);
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(clock));
    FBURLConnection::resetForTesting();
    host::ui::UiDriver::Reset();
    presenter = std::make_shared<host::ui::HeadlessAlertPresenter>();
    host::ui::AlertPresenter::SetCurrent(presenter);
    host::ui::Screen::Main().setScale(2.0);
    FBProfilePictureView::resetScreenScaleForTesting();
    ASSERT_EQ(mkbundle::WriteSocialResources(env.dir().str() + "/bundle"), nullptr);
    env.UsePeer(peer.baseUrl(), peer.caFile());
    FBSession::setDefaultAppID(peer.appID());
    peer.AddToken("USER-TOKEN");
    window = std::make_shared<host::ui::Window>(host::ui::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    root = std::make_shared<host::ui::ViewController>();
    host::ui::ViewController::ShowInWindow(window, root);
  }
  void TearDown() override {
    host::ui::ViewController::RemoveAllRootsForTesting();
    host::ui::UiDriver::Reset();
    // The views go while the test's loop is the main one: what their end starts (a picker's page
    // cancelled completes its request, and a request completed may extend the session's token) runs
    // on this loop and ends here, so that nothing of the test is in flight once its loop goes.
    root.reset();
    window.reset();
    EXPECT_TRUE(Wait([] { return FBURLConnection::httpClient().runningCount() == 0; }))
        << "a request the views started as they went never ended";
    host::RunLoop::Main().RunUntilIdle();
    host::ui::AlertPresenter::SetCurrent(nullptr);
    FBURLConnection::resetForTesting();
    host::RunLoop::SetMain(nullptr);
  }

  FBSessionPtr OpenActiveSession() {
    FBSessionPtr s = FBSession::initWithAppID(std::nullopt, std::nullopt, std::nullopt,
                                              FBSessionTokenCachingStrategy::nullCacheInstance());
    s->openFromAccessTokenData(
        std::make_shared<FBAccessTokenData>("USER-TOKEN", std::nullopt, FBUtility::now() + 86400 * 30,
                                            FBLoginTypeNativeApp, FBUtility::now()),
        nullptr);
    FBSession::setActiveSession(s);
    return s;
  }
  // Runs the loop until pred holds. Sockets are polled and timers due now fire, but the manual
  // clock stays where the test put it: what the views do on their own timers (the selection's
  // announcement, the friend list's refresh, the search throttle) happens only when the test
  // advances the clock, however long the peer takes on a loaded machine. The real-time limit
  // only ends a test whose reply never comes.
  template <class Pred>
  bool Wait(Pred pred) {
    const auto start = std::chrono::steady_clock::now();
    while (!pred()) {
      if (std::chrono::steady_clock::now() - start > kWaitLimit) return false;
      host::RunLoop::Main().Advance(0);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }
  static constexpr std::chrono::seconds kWaitLimit{120};
  // Requests to a path, optionally only those whose query holds a text.
  size_t Count(const std::string& path, const std::string& holding = {}) {
    size_t n = 0;
    for (const auto& r : peer.Requests())
      if (r.path == "/" + path && (holding.empty() || r.target.find(holding) != std::string::npos)) ++n;
    return n;
  }
  // First pages of a list (not the "next" links the loader followed).
  std::vector<std::string> FirstPages(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : peer.Requests())
      if (r.path == "/" + path && r.target.find("offset=") == std::string::npos) out.push_back(r.target);
    return out;
  }
  std::vector<std::string> Targets(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : peer.Requests())
      if (r.path == "/" + path) out.push_back(r.target);
    return out;
  }
  void Shot(const std::string& name) {
    host::ui::Canvas canvas = host::ui::UiDriver::Snapshot();
    mkbundle::Pixels pixels;
    pixels.width = canvas.pixelWidth();
    pixels.height = canvas.pixelHeight();
    pixels.rgba = canvas.straightRgba();
    EXPECT_EQ(mkbundle::WritePng(std::string(SKYVEXER_SCREENSHOT_DIR) + "/social-" + name + ".png", pixels),
              nullptr);
  }

  SocialGraphPeer peer;
  socialtest::ClientEnvironment env;
  std::shared_ptr<host::ManualClock> clock;
  std::shared_ptr<host::ui::HeadlessAlertPresenter> presenter;
  std::shared_ptr<host::ui::Window> window;
  std::shared_ptr<host::ui::ViewController> root;
};

// A 96 x 96 JPEG portrait: a head and shoulders in a light shade over a coloured ground.
std::string Portrait(uint8_t r, uint8_t g, uint8_t b) {
  const int side = 96;
  std::vector<uint8_t> rgba(static_cast<size_t>(side) * side * 4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double dx = x - side / 2.0, head = (y - side * 0.38), body = (y - side * 1.05);
      const bool figure = dx * dx + head * head < 18.0 * 18.0 || dx * dx + body * body < 40.0 * 40.0;
      uint8_t* p = &rgba[(static_cast<size_t>(y) * side + x) * 4];
      p[0] = figure ? 235 : r, p[1] = figure ? 225 : g, p[2] = figure ? 215 : b, p[3] = 255;
    }
  const std::vector<uint8_t> jpeg = host::ui::EncodeJpeg(side, side, rgba, 90);
  return std::string(jpeg.begin(), jpeg.end());
}

void GivePortraits(SocialGraphPeer& peer, const std::vector<std::string>& ids) {
  const uint8_t shades[][3] = {{70, 110, 170}, {160, 80, 90}, {80, 140, 100}, {150, 120, 60}, {110, 90, 160}};
  for (size_t i = 0; i < ids.size(); ++i)
    peer.SetPicture(ids[i], Portrait(shades[i % 5][0], shades[i % 5][1], shades[i % 5][2]), "image/jpeg");
}

std::vector<SocialGraphPeer::FriendRecord> SevenFriends() {
  return {{"201", "grace", "Brewster", "Hopper"}, {"202", "Ada", "", "Lovelace"},
          {"203", "Alan", "", "Turing"},          {"204", "Edsger", "", "Dijkstra"},
          {"205", "Barbara", "", "Liskov"},       {"206", "adele", "", "Goldberg"},
          {"207", "Ken", "", "Thompson"}};
}

class FriendPickerLog : public FBFriendPickerDelegate {
 public:
  int dataChanges = 0, selectionChanges = 0;
  std::vector<host::ErrorPtr> errors;
  void friendPickerViewControllerDataDidChange(FBFriendPickerViewController&) override { ++dataChanges; }
  void friendPickerViewControllerSelectionDidChange(FBFriendPickerViewController&) override {
    ++selectionChanges;
  }
  void friendPickerViewControllerHandleError(FBFriendPickerViewController&,
                                             const host::ErrorPtr& e) override {
    errors.push_back(e);
  }
};

TEST_F(SocialViewsEndToEndTest, FriendPickerPagesGroupsSortsAndSelects) {
  peer.SetFriendRecords(SevenFriends(), 3);
  GivePortraits(peer, {"201", "202", "203", "204", "205", "206", "207"});
  OpenActiveSession();
  auto picker = FBFriendPickerViewController::init();
  FriendPickerLog log;
  picker->setDelegate(&log);
  picker->setTitle("Friends");
  bool done = false;
  picker->presentModallyFromViewController(*root, false, [&](FBViewController&, bool d) { done = d; });
  picker->loadData();
  ASSERT_TRUE(Wait([&] { return !picker->dataSource()->expectingMoreGraphObjects(); }));
  // Three pages and the empty one that ends the list.
  EXPECT_EQ(Count("me/friends"), 4u);
  EXPECT_NE(
      Targets("me/friends")[0].find("fields=first_name%2Cid%2Clast_name%2Cmiddle_name%2Cname%2Cpicture"),
      std::string::npos);
  EXPECT_TRUE(log.errors.empty());
  EXPECT_EQ(peer.Violations(), std::vector<std::string>{});

  // Grouped by first name under the collation's letters, sorted within each.
  auto& ds = *picker->dataSource();
  auto& table = *picker->tableView();
  EXPECT_EQ(ds.data()->size(), 7u);
  EXPECT_TRUE(ds.showSections());
  EXPECT_EQ(table.numberOfSections(), 27);
  EXPECT_EQ(table.numberOfRowsInSection(0), 3);  // Ada, adele, Alan
  EXPECT_EQ(FBGraphObjectText(ds.itemAtIndexPath({0, 0}), "first_name"), "Ada");
  EXPECT_EQ(FBGraphObjectText(ds.itemAtIndexPath({0, 1}), "first_name"), "adele");
  EXPECT_EQ(FBGraphObjectText(ds.itemAtIndexPath({0, 2}), "first_name"), "Alan");
  EXPECT_EQ(table.headerTitle(0), "A");
  EXPECT_EQ(table.headerTitle(2), std::nullopt);  // no C
  EXPECT_EQ(table.sectionIndexTitles().size(), 27u);
  auto first = std::dynamic_pointer_cast<FBGraphObjectTableCell>(table.cellForRow({0, 0}));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->title(), "Ada");
  EXPECT_EQ(first->titleSuffix(), "Lovelace");
  EXPECT_TRUE(first->boldTitle());
  // The row pictures came from the peer and replaced the default one.
  ASSERT_TRUE(Wait([&] { return ds.pendingURLConnectionCount() == 0; }));
  EXPECT_GE(Count("201/picture") + Count("202/picture"), 1u);
  EXPECT_NE(first->picture(), ds.defaultPicture());
  EXPECT_FALSE(picker->spinner()->isAnimating());

  table.tapRow({0, 0});
  table.tapRow({0, 2});
  host::RunLoop::Main().Advance(100);
  EXPECT_EQ(log.selectionChanges, 2);
  ASSERT_EQ(picker->selection().size(), 2u);
  EXPECT_EQ(FBGraphObjectText(picker->selection()[1], "id"), "203");
  EXPECT_GE(log.dataChanges, 3);
  Shot("friend-picker");

  ASSERT_TRUE(host::ui::UiDriver::Tap(host::ui::UiDriver::FindByText("Done")));
  EXPECT_TRUE(done);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  picker->setDelegate(nullptr);  // the log lives on this stack frame
}

TEST_F(SocialViewsEndToEndTest, PrefetchedFriendsShowFromTheCacheThenRefresh) {
  peer.SetFriendRecords(SevenFriends(), 3);
  FBSessionPtr session = OpenActiveSession();
  auto descriptor = FBFriendPickerViewController::cacheDescriptor();
  descriptor->prefetchAndCacheForSession(session);
  EXPECT_TRUE(descriptor->isFetching());
  ASSERT_TRUE(Wait([&] { return descriptor->hasCompletedFetch(); }));
  EXPECT_FALSE(descriptor->isFetching());
  EXPECT_EQ(descriptor->loader(), nullptr);
  const size_t fetched = Count("me/friends");
  EXPECT_EQ(fetched, 4u);

  auto picker = FBFriendPickerViewController::init();
  picker->configureUsingCachedDescriptor(descriptor);
  FriendPickerLog log;
  picker->setDelegate(&log);
  picker->presentModallyFromViewController(*root, false, nullptr);
  picker->loadData();
  ASSERT_TRUE(Wait([&] { return !picker->dataSource()->expectingMoreGraphObjects(); }));
  EXPECT_TRUE(picker->loader()->isResultFromCache());
  EXPECT_EQ(picker->dataSource()->data()->size(), 7u);
  EXPECT_FALSE(picker->spinner()->isAnimating());
  EXPECT_EQ(Count("me/friends"), fetched);  // all from the cache

  // Two seconds after the last page the list is loaded again, past the cache.
  peer.SetFriendRecords({{"301", "Zoe", "", "Zed"}}, 3);
  host::RunLoop::Main().Advance(1999);
  EXPECT_EQ(Count("me/friends"), fetched);
  host::RunLoop::Main().Advance(1);
  ASSERT_TRUE(Wait([&] {
    return Count("me/friends") >= fetched + 2 && !picker->dataSource()->expectingMoreGraphObjects();
  }));
  EXPECT_FALSE(picker->loader()->isResultFromCache());
  ASSERT_EQ(picker->dataSource()->data()->size(), 1u);
  EXPECT_EQ(FBGraphObjectText(picker->dataSource()->data()->front(), "first_name"), "Zoe");

  // A picker whose session closes empties its list and selection at once.
  picker->tableView()->tapRow({25, 0});
  EXPECT_EQ(picker->selection().size(), 1u);
  session->closeAndClearTokenInformation();
  EXPECT_FALSE(picker->dataSource()->hasGraphObjects());
  EXPECT_TRUE(picker->selection().empty());
  picker->setDelegate(nullptr);  // the log lives on this stack frame
}

class PlacePickerLog : public FBPlacePickerDelegate {
 public:
  int dataChanges = 0, selectionChanges = 0;
  void placePickerViewControllerDataDidChange(FBPlacePickerViewController&) override { ++dataChanges; }
  void placePickerViewControllerSelectionDidChange(FBPlacePickerViewController&) override {
    ++selectionChanges;
  }
};

TEST_F(SocialViewsEndToEndTest, PlacePickerSearchesAroundALocationAndThrottles) {
  peer.SetPlaces({{"501", "Cafe Loop", "cafe", 1234},
                  {"502", "Loop Books", "book store", 12},
                  {"503", "Quiet Park", "", -1},
                  {"504", "Loopback Tea Room", "tea room", 1000000},
                  {"505", "Harbour", "pier", 3}});
  GivePortraits(peer, {"501", "502", "503", "504", "505"});
  OpenActiveSession();
  auto picker = FBPlacePickerViewController::init();
  PlacePickerLog log;
  picker->setDelegate(&log);
  picker->setTitle("Places");
  picker->presentModallyFromViewController(*root, false, nullptr);
  picker->setLocationCoordinate({51.5, -0.125});
  picker->setRadiusInMeters(500);
  picker->setResultsLimit(10);
  picker->setSearchText("loop");
  picker->loadData();
  EXPECT_TRUE(picker->isThrottling());
  ASSERT_TRUE(Wait([&] { return picker->dataSource()->hasGraphObjects(); }));
  ASSERT_EQ(FirstPages("search").size(), 1u);
  const std::string first = FirstPages("search")[0];
  for (const char* part : {"type=place", "limit=10", "center=51.500000%2C-0.125000", "distance=500", "q=loop",
                           "fields=category%2Cid%2Clocation%2Cname%2Cpicture%2Cwere_here_count"})
    EXPECT_NE(first.find(part), std::string::npos) << part;
  EXPECT_EQ(picker->dataSource()->data()->size(), 3u);

  // Two more changes within the period: one request at the next tick.
  picker->setSearchText("loopb");
  picker->loadData();
  picker->setSearchText("loopback");
  picker->loadData();
  EXPECT_TRUE(picker->hasSearchTextChangedSinceLastQuery());
  EXPECT_EQ(FirstPages("search").size(), 1u);
  host::RunLoop::Main().Advance(2000);  // past the first tick
  ASSERT_TRUE(Wait([&] { return FirstPages("search").size() == 2; }));
  ASSERT_TRUE(Wait([&] { return picker->dataSource()->hasGraphObjects(); }));
  EXPECT_NE(FirstPages("search")[1].find("q=loopback&"), std::string::npos);
  EXPECT_EQ(Count("search", "q=loopb&"), 0u);
  EXPECT_EQ(picker->dataSource()->data()->size(), 1u);
  // A quiet period stops the throttle; the next change loads at once.
  host::RunLoop::Main().Advance(2000);
  EXPECT_FALSE(picker->isThrottling());

  picker->setSearchText("");
  picker->loadData();
  ASSERT_TRUE(
      Wait([&] { return picker->dataSource()->data() && picker->dataSource()->data()->size() == 5; }));
  EXPECT_EQ(FirstPages("search").size(), 3u);
  EXPECT_EQ(FirstPages("search").back().find("q="), std::string::npos);
  auto& table = *picker->tableView();
  // Sections by the first letter of the (absent) group field: one section, rows unsorted.
  ASSERT_EQ(table.numberOfSections(), 1);
  auto cafe = std::dynamic_pointer_cast<FBGraphObjectTableCell>(table.cellForRow({0, 0}));
  ASSERT_NE(cafe, nullptr);
  EXPECT_EQ(cafe->title(), "Cafe Loop");
  EXPECT_EQ(cafe->subtitle(), "Cafe \u2022 1,234 were here");
  table.tapRow({0, 3});
  table.tapRow({0, 0});
  host::RunLoop::Main().Advance(100);
  ASSERT_NE(picker->selection(), nullptr);
  EXPECT_EQ(FBGraphObjectText(picker->selection(), "id"), "501");
  EXPECT_EQ(picker->selectionManager()->selection().size(), 1u);
  EXPECT_GE(log.selectionChanges, 1);
  Wait([&] { return picker->dataSource()->pendingURLConnectionCount() == 0; });
  Shot("place-picker");
  picker->setDelegate(nullptr);  // the log lives on this stack frame
}

TEST_F(SocialViewsEndToEndTest, PlaceDescriptorPrefetchEndsWithItsFirstPage) {
  std::vector<SocialGraphPeer::PlaceRecord> many;
  for (int i = 0; i < 12; ++i)
    many.push_back({std::to_string(600 + i), "Spot " + std::to_string(i), "park", i});
  peer.SetPlaces(many);
  FBSessionPtr session = OpenActiveSession();
  auto descriptor = FBPlacePickerViewController::cacheDescriptorWithLocationCoordinate({1, 2}, 0, "", 5, {});
  descriptor->prefetchAndCacheForSession(session);
  ASSERT_TRUE(Wait([&] { return descriptor->hasCompletedFetch(); }));
  EXPECT_FALSE(descriptor->isFetching());
  EXPECT_EQ(Count("search"), 1u);  // no table asks for more: the first page only
  EXPECT_NE(Targets("search")[0].find("distance=1000"), std::string::npos);
}

TEST_F(SocialViewsEndToEndTest, ProfilePicturePicksTheSizeDownloadsOnceAndKeepsTheSilhouetteOnBadBytes) {
  std::vector<uint8_t> rgba(64 * 64 * 4, 0);
  for (size_t i = 0; i < rgba.size(); i += 4)
    rgba[i] = 200, rgba[i + 1] = 120, rgba[i + 2] = 40, rgba[i + 3] = 255;
  const std::vector<uint8_t> jpeg = host::ui::EncodeJpeg(64, 64, rgba, 90);
  peer.SetPicture("4", std::string(jpeg.begin(), jpeg.end()), "image/jpeg");
  peer.SetPicture("5", std::string("\xFF\xD8\xFF\xE0 this is not a picture", 27), "image/jpeg");

  auto view = std::make_shared<FBProfilePictureView>(host::ui::Rect(0, 0, 50, 50));
  window->addSubview(view);
  view->setProfileID(std::string("4"));
  view->setProfileID(std::string("4"));  // the same id: no second download
  view->layoutSubviews();                // the same size: none either
  ASSERT_TRUE(Wait([&] { return !view->isDownloading(); }));
  ASSERT_EQ(Targets("4/picture"),
            (std::vector<std::string>{"/4/picture?width=100&height=100&migration_bundle=fbsdk:20130120"}));
  ASSERT_NE(view->imageView()->image(), nullptr);
  EXPECT_EQ(view->imageView()->image()->pixelWidth(), 64);
  // 50 points wide is smaller than 64 pixels: scaled to fit.
  EXPECT_EQ(view->imageView()->contentMode(), host::ui::ContentMode::ScaleAspectFit);

  // Uncropped at 50 points on scale 2: the normal size.
  view->setPictureCropping(FBProfilePictureCroppingOriginal);
  ASSERT_TRUE(Wait([&] { return !view->isDownloading(); }));
  EXPECT_EQ(Targets("4/picture").back(), "/4/picture?type=normal");
  // Growing within the same size class asks nothing; crossing 101 pixels does.
  view->setFrame(host::ui::Rect(0, 0, 50.4, 50.4));
  view->layoutSubviews();
  EXPECT_FALSE(view->isDownloading());
  view->setFrame(host::ui::Rect(0, 0, 60, 60));
  view->layoutSubviews();
  ASSERT_TRUE(Wait([&] { return !view->isDownloading(); }));
  EXPECT_EQ(Targets("4/picture").back(), "/4/picture?type=large");
  EXPECT_EQ(Targets("4/picture").size(), 3u);

  // Bytes that are not a picture: the silhouette stays.
  auto bad = std::make_shared<FBProfilePictureView>(host::ui::Rect(0, 0, 64, 64));
  bad->setProfileID(std::string("5"));
  ASSERT_TRUE(Wait([&] { return !bad->isDownloading(); }));
  EXPECT_EQ(Count("5/picture"), 1u);
  ASSERT_NE(bad->imageView()->image(), nullptr);
  EXPECT_EQ(bad->imageView()->image()->pixelWidth(), 50);  // the blank square picture
}

class LoginLog : public FBLoginViewDelegate {
 public:
  std::vector<std::string> events;
  void loginViewShowingLoggedInUser(FBLoginView&) override { events.push_back("in"); }
  void loginViewShowingLoggedOutUser(FBLoginView&) override { events.push_back("out"); }
  void loginViewFetchedUserInfo(FBLoginView&, const FBGraphObjectPtr& user) override {
    events.push_back("user " + FBGraphObjectText(user, "name"));
  }
  void loginViewHandleError(FBLoginView&, const host::ErrorPtr&) override { events.push_back("error"); }
};

TEST_F(SocialViewsEndToEndTest, LoginViewOpensSilentlyFromACachedTokenAndLogsOutThroughTheSheet) {
  FBSessionTokenCachingStrategy::defaultInstance()->cacheFBAccessTokenData(
      FBAccessTokenData("USER-TOKEN", std::vector<std::string>{"basic_info"}, FBUtility::now() + 86400 * 30,
                        FBLoginTypeNativeApp, FBUtility::now()));
  auto view = FBLoginView::init();
  view->setFrame(host::ui::Rect(80, 200, 160, 43));
  window->addSubview(view);
  EXPECT_TRUE(FBSession::activeSession()->isOpen());
  EXPECT_EQ(view->session(), FBSession::activeSession());
  EXPECT_EQ(view->text(), "Log Out");
  LoginLog log;
  view->setDelegate(&log);
  view->setDelegate(&log);  // the same delegate: one report
  ASSERT_TRUE(Wait([&] { return view->user() != nullptr; }));
  host::RunLoop::Main().Advance(10);
  ASSERT_FALSE(log.events.empty());
  EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "in"), 1);
  // The user arrives once from the fetch and once more with the delegate's first report.
  EXPECT_GE(std::count(log.events.begin(), log.events.end(), "user Ada Lovelace"), 1);
  EXPECT_EQ(Count("me"), 1u);
  const auto size = view->sizeThatFits({0, 0});
  EXPECT_EQ(size.height, 43);
  EXPECT_GE(size.width, 160);
  Shot("login-view");

  // A tap while logged in offers log-out; choosing it closes the active session.
  presenter->QueueAnswer(std::string("Log Out"));
  ASSERT_TRUE(host::ui::UiDriver::Tap(view->button().get()));
  host::RunLoop::Main().RunUntilIdle();
  ASSERT_EQ(presenter->shown().size(), 1u);
  EXPECT_EQ(presenter->shown()[0].title, "Logged in as Ada Lovelace");
  EXPECT_EQ(presenter->shown()[0].cancelButton, "Cancel");
  EXPECT_FALSE(FBSession::activeSession()->isOpen());
  EXPECT_EQ(view->text(), "Log In");
  EXPECT_EQ(view->user(), nullptr);
  EXPECT_EQ(log.events.back(), "out");
  EXPECT_EQ(FBSessionTokenCachingStrategy::defaultInstance()->fetchFBAccessTokenData(), nullptr);
  view->setDelegate(nullptr);  // the log lives on this stack frame
}

TEST_F(SocialViewsEndToEndTest, LoginViewWithoutATokenStaysLoggedOutAndNamesNoUserInTheSheet) {
  auto view = FBLoginView::init();
  window->addSubview(view);
  EXPECT_EQ(view->text(), "Log In");
  EXPECT_FALSE(FBSession::activeSession()->isOpen());
  LoginLog log;
  view->setDelegate(&log);
  host::RunLoop::Main().Advance(10);
  EXPECT_EQ(log.events, (std::vector<std::string>{"out"}));
  // A new active session is wired at once; when it opens the view follows, and a failing
  // "me" leaves it logged in without a name.
  FBSessionPtr open = FBSession::initWithAppID(std::nullopt, std::nullopt, std::nullopt,
                                               FBSessionTokenCachingStrategy::nullCacheInstance());
  FBSession::setActiveSession(open);
  EXPECT_EQ(view->session(), open);
  peer.ScriptError("me", 100, 0, 400, 5);
  open->openFromAccessTokenData(
      std::make_shared<FBAccessTokenData>("USER-TOKEN", std::nullopt, FBUtility::now() + 86400,
                                          FBLoginTypeNativeApp, FBUtility::now()),
      nullptr);
  EXPECT_EQ(view->text(), "Log Out");
  EXPECT_EQ(log.events.back(), "in");
  ASSERT_TRUE(Wait([&] { return view->request() == nullptr; }));
  EXPECT_EQ(view->user(), nullptr);
  EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "error"), 1);
  ASSERT_TRUE(host::ui::UiDriver::Tap(view->button().get()));
  host::RunLoop::Main().RunUntilIdle();
  ASSERT_FALSE(presenter->shown().empty());
  EXPECT_EQ(presenter->shown().back().title, "Logged in using Facebook");
  EXPECT_TRUE(open->isOpen());  // unanswered sheet: cancelled
  view->setDelegate(nullptr);   // the log lives on this stack frame
}

class SettingsLog : public FBUserSettingsDelegate {
 public:
  std::vector<std::string> events;
  FBSessionPtr watched;
  void loginViewControllerWillAttemptToLogUserIn(FBUserSettingsViewController&) override {
    events.push_back("will in");
  }
  void loginViewControllerDidLogUserIn(FBUserSettingsViewController&) override { events.push_back("did in"); }
  void loginViewControllerWillLogUserOut(FBUserSettingsViewController&) override {
    events.push_back(std::string("will out ") + (watched->isOpen() ? "open" : "closed"));
  }
  void loginViewControllerDidLogUserOut(FBUserSettingsViewController&) override {
    events.push_back(std::string("did out ") + (watched->isOpen() ? "open" : "closed"));
  }
  void loginViewControllerReceivedError(FBUserSettingsViewController&, const host::ErrorPtr&) override {
    events.push_back("error");
  }
};

TEST_F(SocialViewsEndToEndTest, SettingsScreenShowsTheUserAndLogsOutInOrder) {
  GivePortraits(peer, {"100001"});
  FBSessionPtr session = OpenActiveSession();
  auto settings = FBUserSettingsViewController::init();
  SettingsLog log;
  log.watched = session;
  settings->setDelegate(&log);
  settings->presentModallyFromViewController(*root, false, nullptr);
  ASSERT_TRUE(settings->bundle());
  EXPECT_EQ(settings->cancelButton(), nullptr);
  EXPECT_NE(settings->doneButton(), nullptr);
  EXPECT_EQ(settings->connectedStateLabel()->text(), "Logged in");
  ASSERT_TRUE(Wait([&] { return settings->me() != nullptr; }));
  EXPECT_EQ(settings->connectedStateLabel()->text(), "Ada Lovelace");
  EXPECT_EQ(settings->profilePicture()->profileID(), std::optional<std::string>("100001"));
  ASSERT_TRUE(
      Wait([&] { return Count("100001/picture") == 1 && !settings->profilePicture()->isDownloading(); }));
  EXPECT_EQ(settings->loginLogoutButton()->title(), "Log Out");
  EXPECT_EQ(settings->backgroundImageName(), "loginBackgroundIPhonePortrait.jpg");
  ASSERT_NE(settings->backgroundImageView()->image(), nullptr);
  EXPECT_EQ(settings->backgroundImageView()->image()->pixelWidth(), 320);
  EXPECT_EQ(settings->loginLogoutButton()->frame(), host::ui::Rect(20, 285, 280, 43));
  Shot("settings-logged-in");

  ASSERT_TRUE(host::ui::UiDriver::Tap(host::ui::UiDriver::FindByText("Log Out")));
  EXPECT_EQ(log.events, (std::vector<std::string>{"will out open", "did out closed"}));
  EXPECT_EQ(settings->connectedStateLabel()->text(), "Not logged in");
  EXPECT_TRUE(settings->profilePicture()->hidden());
  EXPECT_EQ(settings->me(), nullptr);
  EXPECT_EQ(settings->loginLogoutButton()->title(), "Log In...");
  Shot("settings-logged-out");

  // A login that ends closed (no login path here) tells nobody it succeeded.
  ASSERT_TRUE(host::ui::UiDriver::Tap(host::ui::UiDriver::FindByText("Log In...")));
  EXPECT_EQ(log.events[2], "will in");
  Wait([&] { return !settings->attemptingLogin(); });
  EXPECT_FALSE(settings->attemptingLogin());
  EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "did in"), 0);

  // Rotation follows the phone's rule and picks the background before it turns.
  EXPECT_FALSE(settings->RotateTo(host::ui::kLandscapeLeft));
  EXPECT_TRUE(settings->RotateTo(host::ui::kPortraitUpsideDown));
  EXPECT_EQ(settings->backgroundImageName(), "loginBackgroundIPhonePortrait.jpg");
  settings->setDelegate(nullptr);  // the log lives on this stack frame
}

TEST_F(SocialViewsEndToEndTest, SettingsScreenPushedShowsNeitherButton) {
  auto settings = FBUserSettingsViewController::init();
  auto nav = host::ui::NavigationController::WithRoot(settings);
  host::ui::ViewController::ShowInWindow(window, nav);
  EXPECT_EQ(settings->doneButton(), nullptr);
  EXPECT_EQ(settings->cancelButton(), nullptr);
  EXPECT_EQ(settings->toolbar(), nullptr);
  EXPECT_EQ(host::ui::UiDriver::FindByText("Done"), nullptr);
  EXPECT_EQ(host::ui::UiDriver::FindByText("Cancel"), nullptr);
  EXPECT_NE(host::ui::UiDriver::FindByText("Log In..."), nullptr);
}

}  // namespace
