/*
 * Takes the application delegate through its life: launch, loss and return of focus, memory
 * warning, URL, uncaught exception and termination. Recording backends stand behind the ad, price
 * and social managers, and the runtime environment records what reaches the game. Time is a manual
 * clock, so waits and frames pass when the test advances the loop or the launch sleeps. A test
 * first launches the delegate, then sends it lifecycle events or touches. The last tests put a
 * host overlay and the peer picker's panel in front of the game.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/core/ApplicationNotifications.h"
#include "host/core/Ending.h"
#include "host/core/EndingForTesting.h"
#include "host/core/NotificationCenter.h"
#include "host/core/PropertyList.h"
#include "host/services/NearbyPeers.h"
#include "tests/support/TempDir.h"
#include "tests/vuz/platform/RuntimeFixture.h"
#include "vuz/managers/InputManager.h"
#include "vuz/platform/EAGLView.h"
#include "vuz/platform/GameAppDelegate.h"
#include "vuz/platform/HostOverlay.h"
#include "vuz/platform/NearbyPickerPanel.h"

namespace {

using KorvaneWorks::Modules::ExternalLibraries::FBLibrary;
using KorvaneWorks::Modules::ExternalLibraries::GCLibrary;
using KorvaneWorks::Modules::ExternalLibraries::GenericLibrary;
using KorvaneWorks::Modules::ExternalLibraries::TWTLibrary;

// Counts opens and keeps placement names in order. The NotShown callback is never called, so the
// manager hears nothing back.
struct AdsRecord : VelmoraManager::Backend {
  int opens = 0;
  std::vector<std::string> placements;
  void SendOpen(const std::string&, const std::string&) override { ++opens; }
  void SendPlacementRequest(const std::string&, const std::string&, const std::string& placement, bool,
                            VelmoraManager::NotShown) override {
    placements.push_back(placement);
  }
};

// Notes the request and never answers it, so no price arrives during a test.
struct PriceRecord : AppInfo::Backend {
  std::vector<std::string> requests;
  void RequestPrice(const std::string& bundleId) override { requests.push_back(bundleId); }
};

struct SocialRecord : FBDelegate::Backend {
  int activations = 0;
  // Searching with rfind from position 0 matches at the very start or not at all, so this accepts
  // URLs that begin with the scheme, fb plus the app id 123 given in SetUp.
  bool HandleOpenURL(const std::string& url) override { return url.rfind("fb123://", 0) == 0; }
  void HandleDidBecomeActive() override { ++activations; }
};

// Holds shared ownership of the backends, so a test can read the records that the managers write
// to.
class GameAppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::ValueDictionary info;
    info.set("CFBundleIdentifier", host::Value("com.example.skyvexer"));
    info.set("OSTREL_ID", host::Value("ANALYTICSKEY"));
    ASSERT_EQ(host::PropertyList::WriteToFile(env.bundle() + "/Info.plist", host::Value(info),
                                              host::PropertyListFormat::Xml),
              nullptr);
    // The managers are reached through GetInstance and not made by the test, so each test installs
    // its own records, before any launch can send something.
    VelmoraManager::GetInstance()->SetBackend(ads);
    AppInfo::GetInstance()->SetBackend(price);
    FBDelegate::GetInstance()->SetBackend(social);
    // The social client's delegate takes URLs and activations once it is set up.
    FBDelegate::GetInstance()->initWithAppId("123");
  }

  // A wait of 0 launches at once, a positive one holds the launch screen, and a negative one
  // leaves the choice to the setting. The callback captures the fixture, which outlives the
  // delegates local to the tests.
  GameAppDelegate::Options Headless(double launchWait) {
    GameAppDelegate::Options options;
    options.loop = &env.loop();
    options.launchWaitSeconds = launchWait;
    options.onTerminate = [this] { ++terminations; };
    return options;
  }

  runtimetest::RuntimeEnvironment env;
  std::shared_ptr<AdsRecord> ads = std::make_shared<AdsRecord>();
  std::shared_ptr<PriceRecord> price = std::make_shared<PriceRecord>();
  std::shared_ptr<SocialRecord> social = std::make_shared<SocialRecord>();
  int terminations = 0;
};

TEST_F(GameAppDelegateTest, LaunchStartsTheServicesTheGameAndTheFrameTimer) {
  GameAppDelegate delegate(Headless(0.0));
  ASSERT_TRUE(delegate.didFinishLaunchingWithOptions(&delegate)) << delegate.error();
  EXPECT_EQ(GameAppDelegate::globalHandler(), &delegate);

  EXPECT_TRUE(env.analytics().started());
  EXPECT_EQ(env.analytics().key(), "ANALYTICSKEY");
  VelmoraManager* manager = VelmoraManager::GetInstance();
  EXPECT_TRUE(manager->IsInitialised());
  // Launching leaves requests switched off; a test that expects placements must switch them on
  // itself.
  EXPECT_FALSE(manager->CanSendRequest());
  EXPECT_EQ(ads->opens, 1);
  FBLibrary* fb = FBLibrary::GetInstance();
  EXPECT_TRUE(fb->IsAppInitialised());
  EXPECT_EQ(fb->appConfig().appName, "Skyvexer!");
  EXPECT_EQ(fb->appConfig().actionLinkName, "More Korvane Games");
  EXPECT_EQ(fb->state(), GenericLibrary::STATE_STARTED);
  EXPECT_EQ(TWTLibrary::GetInstance()->state(), GenericLibrary::STATE_STARTED);
  EXPECT_EQ(GCLibrary::GetInstance()->state(), GenericLibrary::STATE_STARTED);
  // The identifier is the one SetUp wrote into Info.plist, and it is asked for once.
  EXPECT_EQ(price->requests, std::vector<std::string>{"com.example.skyvexer"});

  EAGLView* view = delegate.glView();
  ASSERT_NE(view, nullptr);
  EXPECT_NE(delegate.eaglviewController(), nullptr);
  EXPECT_EQ(env.seen.postInits, 1);
  EXPECT_TRUE(view->isFirstResponder());
  EXPECT_TRUE(view->isMultipleTouchEnabled());
  // The launch replaces the view's initial interval of 1.0.
  EXPECT_DOUBLE_EQ(view->animationInterval(), 1.0 / 60.0);
  // As bits this is 2 + 8 + 16: portrait, landscape right and landscape left.
  EXPECT_EQ(delegate.supportedInterfaceOrientationsForWindow(), 26);

  // The launch itself runs no frame; the first comes when the timer's 10 ms have passed.
  EXPECT_TRUE(env.seen.updates.empty());
  env.loop().Advance(10.0);
  EXPECT_EQ(env.seen.updates.size(), 1u);
}

TEST_F(GameAppDelegateTest, LaunchHoldsTheLaunchScreenUntilTheWaitHasPassed) {
  // Time already spent launching counts toward the wait: after 1.2 of 3 seconds 1.8 remain, and
  // after 3.5 the result is 0, never negative.
  EXPECT_EQ(GameAppDelegate::LaunchSleepSeconds(3.0, 1.2), 1.8);
  EXPECT_EQ(GameAppDelegate::LaunchSleepSeconds(3.0, 3.5), 0.0);
  EXPECT_EQ(GameAppDelegate::LaunchSleepSeconds(0.0, 0.0), 0.0);

  const double start = env.clock().NowMs();
  GameAppDelegate delegate(Headless(-1.0));  // the setting: three seconds by default
  EXPECT_EQ(delegate.LaunchWaitSeconds(), 3.0);
  ASSERT_TRUE(delegate.didFinishLaunchingWithOptions(&delegate));
  // The sleep moves the manual clock, so three seconds of launch screen cost the test no real
  // time.
  EXPECT_NEAR(env.clock().NowMs() - start, 3000.0, 0.001);

  env.settings().Set(GameAppDelegate::kLaunchWaitSetting, "0.5");
  EXPECT_EQ(delegate.LaunchWaitSeconds(), 0.5);
  // Text that is no number gives the default of 3, not the 0.5 that was in force before.
  env.settings().Set(GameAppDelegate::kLaunchWaitSetting, "soon");
  EXPECT_EQ(delegate.LaunchWaitSeconds(), 3.0);
  env.settings().Set(GameAppDelegate::kLaunchWaitSetting, "1e9");
  EXPECT_EQ(delegate.LaunchWaitSeconds(), 3.0) << "a wait past the bound never holds the start";
}

TEST_F(GameAppDelegateTest, ASettingsFileLineWithALaunchWaitOutsideTheBoundIsRefusedByNumber) {
  struct Case {
    const char* value;
    bool accepted;
  };
  // The range includes both ends, 0 and 3600. A negative number is refused here, although as an
  // option in code it means that the setting decides.
  const Case cases[] = {{"0", true},   {"2.5", true},  {"3600", true}, {"3600.5", false}, {"1e9", false},
                        {"-1", false}, {"nan", false}, {"inf", false}, {"soon", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A fresh object for each value keeps the default intact, which the refused cases check at the
    // end.
    host::Settings settings;
    host::ErrorPtr err =
        settings.LoadText(std::string("# tunables\napp.launch_wait_seconds = ") + c.value + "\n");
    if (c.accepted) {
      EXPECT_EQ(err, nullptr);
      EXPECT_EQ(settings.Get(GameAppDelegate::kLaunchWaitSetting), c.value);
      continue;
    }
    ASSERT_NE(err, nullptr);
    EXPECT_NE(err->description().find("settings:2"), std::string::npos) << err->description();
    EXPECT_EQ(settings.Get(GameAppDelegate::kLaunchWaitSetting), "3") << "the default stays";
  }
}

TEST_F(GameAppDelegateTest, ResignAndBecomeActiveReachTheDesktopAndTheServices) {
  GameAppDelegate delegate(Headless(0.0));
  ASSERT_TRUE(delegate.didFinishLaunchingWithOptions(&delegate));
  // Without this the manager would still be in the state the launch left it in, with requests off.
  VelmoraManager::GetInstance()->SetCanSendRequest(true);
  for (int round = 1; round <= 2; ++round) {
    env.loop().Advance(100.0);
    delegate.OnLifecycle(host::gl::LifecycleEvent::kResignActive);
    // The view's interval is 0.2 while inactive and goes back to a sixtieth on return.
    EXPECT_DOUBLE_EQ(delegate.glView()->animationInterval(), 0.2);
    EXPECT_EQ(env.seen.pauses, round);
    // Counted after the resign, so the equality below covers just the paused stretch.
    const size_t updates = env.seen.updates.size();
    env.loop().Advance(100.0);
    EXPECT_EQ(env.seen.updates.size(), updates);  // paused: no frames

    delegate.OnLifecycle(host::gl::LifecycleEvent::kBecomeActive);
    EXPECT_DOUBLE_EQ(delegate.glView()->animationInterval(), 1.0 / 60.0);
    EXPECT_EQ(env.seen.resumes, round);
    EXPECT_EQ(social->activations, round);
    // After the second round this is 3, with two game_resume placements, so a return sends exactly
    // one of each.
    EXPECT_EQ(ads->opens, 1 + round);  // the opening, then one resumption each
    EXPECT_EQ(ads->placements, std::vector<std::string>(round, "game_resume"));
    env.loop().Advance(100.0);
    EXPECT_GT(env.seen.updates.size(), updates);
  }
  // An argument of 2 selects the paid placement and 1 the ordinary one.
  EXPECT_STREQ(GameAppDelegate::ResumePlacement(2), "game_resume_paid");
  EXPECT_STREQ(GameAppDelegate::ResumePlacement(1), "game_resume");
}

// The game of a program told to end while the game is made (a signal during its loading).
VUZ::GUI::Desktop* MakeGameWhileTheProgramIsToldToEnd() {
  // The ending is flagged before the factory returns, so the launch already finds it set when it
  // gets the game.
  host::BeginEnding();
  return runtimetest::MakeRecordingDesktop();
}

// Told to end while the game is made, the launch goes no further: the game is there for the end to
// terminate (what it read, it saves then), but no launch wait, no frame and no price request follow.
TEST_F(GameAppDelegateTest, ALaunchToldToEndWhileTheGameIsMadeGoesNoFurther) {
  // The ending flag outlives the test unless it is taken back. A destructor does that even when an
  // ASSERT returns early, and being declared before the delegate it runs after the delegate is
  // gone.
  struct Resume {
    ~Resume() { host::ResumeAfterEndingForTesting(); }
  } resume;
  VUZ::Common::GameLoop::SetAppFactoryForTesting(&MakeGameWhileTheProgramIsToldToEnd);
  const double start = env.clock().NowMs();
  // Three seconds are asked for so that a skipped wait shows: the clock must not have moved at
  // all.
  GameAppDelegate delegate(Headless(3.0));
  // Being told to end is not a failure: the launch still returns true and has not given up.
  ASSERT_TRUE(delegate.didFinishLaunchingWithOptions(&delegate)) << delegate.error();
  EXPECT_FALSE(delegate.gaveUp());
  ASSERT_NE(delegate.glView(), nullptr);
  EXPECT_NE(VUZ::GUI::Desktop::Instance(), nullptr) << "no game for the end to terminate";
  EXPECT_EQ(env.clock().NowMs(), start) << "the launch waited for the launch screen";
  EXPECT_TRUE(price->requests.empty());
  env.loop().Advance(1000.0);
  EXPECT_TRUE(env.seen.updates.empty()) << "the game's frames ran after the program was told to end";
  delegate.OnLifecycle(host::gl::LifecycleEvent::kTerminate);
  EXPECT_TRUE(delegate.terminated());
  EXPECT_EQ(VUZ::GUI::Desktop::Instance(), nullptr);
}

TEST_F(GameAppDelegateTest, TerminateReleasesTheGameAndEndsTheFrames) {
  GameAppDelegate delegate(Headless(0.0));
  ASSERT_TRUE(delegate.didFinishLaunchingWithOptions(&delegate));
  env.loop().Advance(50.0);
  delegate.OnLifecycle(host::gl::LifecycleEvent::kTerminate);
  // A second terminate is ignored, so the callback, which counts, runs once.
  delegate.OnLifecycle(host::gl::LifecycleEvent::kTerminate);  // delivered once
  EXPECT_EQ(terminations, 1);
  EXPECT_TRUE(delegate.terminated());
  EXPECT_EQ(gameloop, nullptr);
  EXPECT_EQ(VUZ::GUI::Desktop::Instance(), nullptr);
  // The timer pending at termination gets time to fire. It finds no game and arms no successor,
  // while the view itself still exists.
  env.loop().Advance(100.0);
  EXPECT_FALSE(delegate.glView()->isFrameTimerPending());
  delegate.OnLifecycle(host::gl::LifecycleEvent::kResignActive);  // nothing left to pause
  EXPECT_EQ(env.seen.pauses, 0);
}

TEST_F(GameAppDelegateTest, LifecycleNotificationsArePostedInThePhonesOrder) {
  GameAppDelegate delegate(Headless(0.0));
  ASSERT_TRUE(delegate.didFinishLaunchingWithOptions(&delegate));
  std::vector<std::string> seen;
  std::vector<host::NotificationCenter::ObserverToken> tokens;
  for (const char* name :
       {host::kApplicationWillResignActiveNotification, host::kApplicationDidEnterBackgroundNotification,
        host::kApplicationWillEnterForegroundNotification, host::kApplicationDidBecomeActiveNotification,
        host::kApplicationWillTerminateNotification, host::kApplicationDidReceiveMemoryWarningNotification}) {
    // Observers are added after the launch, so what the launch posts stays out of the list. The
    // name is captured by value because the loop variable changes.
    tokens.push_back(host::NotificationCenter::Default().AddObserver(
        name, &delegate, [&seen, name](const host::Notification&) { seen.emplace_back(name); }));
  }
  delegate.OnLifecycle(host::gl::LifecycleEvent::kResignActive);
  delegate.OnLifecycle(host::gl::LifecycleEvent::kBecomeActive);
  // The memory warning prints to standard output; the capture keeps that out of the test's log and
  // its text is dropped.
  testing::internal::CaptureStdout();
  delegate.OnLifecycle(host::gl::LifecycleEvent::kMemoryWarning);
  testing::internal::GetCapturedStdout();
  delegate.OnLifecycle(host::gl::LifecycleEvent::kTerminate);
  // Resigning posts two notifications, inactive then background, and returning posts two more,
  // foreground then active. The memory warning comes before termination because it was sent first.
  EXPECT_EQ(seen, (std::vector<std::string>{host::kApplicationWillResignActiveNotification,
                                            host::kApplicationDidEnterBackgroundNotification,
                                            host::kApplicationWillEnterForegroundNotification,
                                            host::kApplicationDidBecomeActiveNotification,
                                            host::kApplicationDidReceiveMemoryWarningNotification,
                                            host::kApplicationWillTerminateNotification}));
  // The callbacks refer to the local list, so they are removed before it goes.
  for (auto& token : tokens) host::NotificationCenter::Default().RemoveObserver(token);
}

TEST_F(GameAppDelegateTest, UrlsMemoryWarningsAndUncaughtExceptions) {
  GameAppDelegate delegate(Headless(0.0));
  ASSERT_TRUE(delegate.didFinishLaunchingWithOptions(&delegate));
  // The delegate returns the social backend's answer, so a URL with another scheme gives false.
  EXPECT_TRUE(delegate.handleOpenURL("fb123://authorize"));
  EXPECT_FALSE(delegate.handleOpenURL("https://example.com/"));

  testing::internal::CaptureStdout();
  delegate.OnLifecycle(host::gl::LifecycleEvent::kMemoryWarning);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "LOW MEMORY !\n");
  EXPECT_NE(gameloop, nullptr);  // nothing is freed

  // The exception is wrapped without being thrown, and its what() text becomes the recorded
  // reason.
  uncaughtExceptionHandler(std::make_exception_ptr(std::runtime_error("boom")));
  ASSERT_EQ(env.analytics().errors().size(), 1u);
  const auto& error = env.analytics().errors()[0];
  EXPECT_EQ(error.errorId, "Uncaught Exc");
  EXPECT_EQ(error.message, "Crash");
  ASSERT_TRUE(error.exception.has_value());
  EXPECT_EQ(error.exception->reason, "boom");
}

// After an uncaught exception the agent gets at most 2 s for the error report and the posts in
// flight, once the error is recorded; the agent decides how long within that.
TEST_F(GameAppDelegateTest, AnUncaughtExceptionGivesTheAgentAtMostTwoSeconds) {
  // Stores the limit it was given along with the number of errors already recorded, which proves
  // the order of the two steps. Returning false means the agent was still busy, and the handler
  // must carry on regardless.
  struct WaitingRecorder : SessionRecorder {
    bool WaitUntilIdle(double seconds) override {
      waits.push_back({seconds, errors().size()});
      return false;
    }
    std::vector<std::pair<double, size_t>> waits;
  };
  auto agent = std::make_shared<WaitingRecorder>();
  // Set before the launch, so that the delegate starts with this agent and not the environment's.
  Ostrel::SetAgent(agent);
  GameAppDelegate delegate(Headless(0.0));
  ASSERT_TRUE(delegate.didFinishLaunchingWithOptions(&delegate));
  uncaughtExceptionHandler(std::make_exception_ptr(std::runtime_error("boom")));
  ASSERT_EQ(agent->waits.size(), 1u);
  EXPECT_EQ(agent->waits[0].first, 2.0);
  EXPECT_EQ(agent->waits[0].second, 1u) << "the error is recorded before the wait";
}

}  // namespace

namespace {

// What the overlay of host views saw, kept beyond its release.
struct OverlaySeen {
  int paints = 0;
  int terminates = 0;
  int released = 0;
  std::vector<uint64_t> touches;
  // Set by the test, unlike the counters: it decides whether the overlay claims the next touch.
  bool takeTouches = false;
};

// Writes through a raw pointer, also from its destructor, so the OverlaySeen must outlive the
// overlay. The test declares it first for that reason.
class RecordingOverlay : public HostOverlay {
 public:
  explicit RecordingOverlay(OverlaySeen* seen) : seen_(seen) {}
  ~RecordingOverlay() override { ++seen_->released; }
  void Paint(VUZ::Legacy::Graphics& graphics) override {
    // The overlay must draw with the Desktop's own graphics, as it is painted over the game's
    // frame.
    EXPECT_EQ(&graphics, VUZ::GUI::Desktop::Instance()->GetGraphics());
    ++seen_->paints;
  }
  bool HandleTouch(const host::gl::Touch& touch) override {
    seen_->touches.push_back(touch.id);
    return seen_->takeTouches;
  }
  void terminateApp() override {
    EXPECT_EQ(seen_->released, 0);  // terminateApp comes before the release
    ++seen_->terminates;
  }

 private:
  OverlaySeen* seen_;
};

TEST_F(GameAppDelegateTest, TheOverlayIsPaintedOverFramesSeesTouchesFirstAndIsTerminatedThenReleased) {
  OverlaySeen seen;
  HostOverlay::Install(std::make_unique<RecordingOverlay>(&seen));
  GameAppDelegate delegate(Headless(0.0));
  ASSERT_TRUE(delegate.didFinishLaunchingWithOptions(&delegate));
  env.loop().Advance(100.0);
  EXPECT_GT(seen.paints, 0);

  // A touch the overlay takes never reaches the game; one it declines does.
  host::gl::Touch touch;
  touch.id = 7;
  touch.x = 10;
  touch.y = 10;
  seen.takeTouches = true;
  env.seen.inputs.clear();
  // The overlay is asked first, and its true return stops the touch there.
  delegate.OnTouch(touch);
  EXPECT_TRUE(env.seen.inputs.empty());
  seen.takeTouches = false;
  touch.id = 8;
  delegate.OnTouch(touch);
  EXPECT_EQ(env.seen.inputs.size(), 1u);
  // Both ids are recorded, so the overlay also saw the touch it declined.
  EXPECT_EQ(seen.touches, (std::vector<uint64_t>{7, 8}));

  delegate.OnLifecycle(host::gl::LifecycleEvent::kTerminate);
  EXPECT_EQ(seen.terminates, 1);
  // The release is checked through the record, since the overlay object no longer exists.
  EXPECT_EQ(seen.released, 1);
  EXPECT_EQ(HostOverlay::Current(), nullptr);
  // Without an overlay termination has nothing to send.
  HostOverlay::TerminateAndRelease();
  EXPECT_EQ(seen.terminates, 1);
}

// The nearby-peer picker's panel is modal: it takes each touch that begins while a picker looks
// for peers, and a tap that begins and ends on its Cancel cancels the picker; a finger that was
// down in the game when the picker showed is retired (its move and end reach nothing), and a touch
// that began on the panel ends on it, also once the picker is gone.
TEST_F(GameAppDelegateTest,
       TheNearbyPickersPanelTakesTheTouchesThatBeginWhileItShowsAndCancelsTheTappedPicker) {
  GameAppDelegate delegate(Headless(0.0));
  ASSERT_TRUE(delegate.didFinishLaunchingWithOptions(&delegate));
  env.loop().Advance(100.0);
  // The layout is computed from the same screen size the panel is given, so Cancel's centre can be
  // worked out here and not hard-coded.
  const int w = VUZ::Common::HardwareDevice::GetScreenWidth(),
            h = VUZ::Common::HardwareDevice::GetScreenHeight();
  const NearbyPickerPanel::Layout l = NearbyPickerPanel::LayoutFor(w, h);
  // The class's touches are the screen's points.
  const double cancelX = (l.cancel.minX() + l.cancel.maxX()) / 2,
               cancelY = (l.cancel.minY() + l.cancel.maxY()) / 2;
  // Makes sure that input conversion leaves this point where it is. If it scaled the point, the
  // touches below would miss Cancel and the test would prove nothing.
  int convertedX = 0, convertedY = 0;
  VUZ::Managers::InputManager::ConvertInputCoords(convertedX, convertedY, static_cast<int>(cancelX),
                                                  static_cast<int>(cancelY));
  ASSERT_EQ(convertedX, static_cast<int>(cancelX));
  ASSERT_EQ(convertedY, static_cast<int>(cancelY));
  // Returns the running total of inputs that reached the game, not the number this touch caused. A
  // total that stays at 1 below therefore means the touch was kept from the game.
  auto touch = [&](uint64_t id, host::gl::TouchPhase phase, double x, double y) {
    host::gl::Touch t;
    t.id = id;
    t.phase = phase;
    t.x = x;
    t.y = y;
    delegate.OnTouch(t);
    return env.seen.inputs.size();
  };
  using Phase = host::gl::TouchPhase;
  env.seen.inputs.clear();
  // A finger on the game, then the picker shows: the finger is retired, its move and its end reach
  // neither the panel nor the game.
  EXPECT_EQ(touch(1, Phase::kBegan, 10, 10), 1u);
  // Declared before the picker, so the folder is removed after the picker that uses it.
  testsupport::TempDir folder;
  host::services::NearbyPicker picker(folder.str(), "me");
  ASSERT_TRUE(picker.Show());
  ASSERT_TRUE(NearbyPickerPanel::Showing());
  EXPECT_EQ(touch(1, Phase::kMoved, cancelX, cancelY), 1u);
  EXPECT_EQ(touch(1, Phase::kEnded, cancelX, cancelY), 1u);
  EXPECT_TRUE(picker.Showing()) << "a touch of the game does not press Cancel";
  // Touches that begin now are the panel's: beside the key (also the lobby's back key), or one
  // that slides onto the key before it ends.
  EXPECT_EQ(touch(2, Phase::kBegan, 20, h - 20), 1u);
  EXPECT_EQ(touch(2, Phase::kEnded, 20, h - 20), 1u);
  // Begins 5 points inside the panel's corner, slides to Cancel and ends there. Where a touch
  // began decides, so this cancels nothing.
  EXPECT_EQ(touch(3, Phase::kBegan, l.panel.minX() + 5, l.panel.minY() + 5), 1u);
  EXPECT_EQ(touch(3, Phase::kMoved, cancelX, cancelY), 1u);
  EXPECT_EQ(touch(3, Phase::kEnded, cancelX, cancelY), 1u);
  EXPECT_TRUE(picker.Showing()) << "Cancel is tapped only by a touch that begins on it";
  // A tap on Cancel, while another finger rests on the panel.
  EXPECT_EQ(touch(4, Phase::kBegan, 30, 30), 1u);
  EXPECT_EQ(touch(5, Phase::kBegan, cancelX, cancelY), 1u);
  EXPECT_EQ(touch(5, Phase::kEnded, cancelX, cancelY), 1u);
  EXPECT_FALSE(picker.Showing());
  // The cancellation is also there for whoever polls the picker, not just in the panel's
  // disappearance.
  EXPECT_EQ(picker.Poll(), host::services::NearbyPicker::Outcome::kCancelled);
  EXPECT_FALSE(NearbyPickerPanel::Showing());
  // The resting finger ends on the panel that is gone; new touches are the game's again.
  EXPECT_EQ(touch(4, Phase::kEnded, 30, 30), 1u);
  // The total moves again, to 2 for the press and 3 for the release, so the panel no longer holds
  // new touches.
  EXPECT_EQ(touch(6, Phase::kBegan, 40, 40), 2u);
  EXPECT_EQ(touch(6, Phase::kEnded, 40, 40), 3u);
  delegate.OnLifecycle(host::gl::LifecycleEvent::kTerminate);
}

}  // namespace
