// The Desktop: what it creates and frees, the order of the update, paint and input passes, the
// touch table, the long press, ignoring input until a press, pause and resume reaching the
// application's hooks, the accelerometer's shake check and the 3D component look-ups. Runs on the
// GL recorder with the store, game service and audio output of the host in test form.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/AudioDevice.h"
#include "host/core/Clock.h"
#include "host/core/RunLoop.h"
#include "host/services/GameService.h"
#include "host/services/Store.h"
#include "tests/support/TempDir.h"
#include "tests/vuz/gui/WidgetFixtures.h"
#include "vuz/common/TPlatform.h"
#include "vuz/common/Thread.h"
#include "vuz/gui/Component.h"
#include "vuz/gui/Desktop.h"
#include "vuz/gui/Page.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/TextManager.h"
#include "vuz/managers/DLCObserver.h"
#include "vuz/managers/InAppPaymentManager.h"
#include "vuz/managers/InputManager.h"
#include "vuz/render/Control3D.h"
#include "vuz/render/Renderer.h"

namespace VUZ::GUI {
namespace {

using Types::GraphicsInfo;
using Types::InputInfo;
using IA = VUZ::Managers::InputActions;
using VUZ::Managers::InputManager;

// Everything the application hooks and the tree saw, in order.
struct Journal {
  std::vector<std::string> calls;
  struct Event {
    std::string who;
    int action;
    int x;
    int y;
    bool handled;
    int dragX;
    int dragY;
  };
  std::vector<Event> events;
  int Count(const std::string& who, int action) const {
    int n = 0;
    for (const Event& e : events) n += (e.who == who && e.action == action) ? 1 : 0;
    return n;
  }
};

// A child widget as big as the screen that logs its passes.
class Probe : public Control {
 public:
  Probe(Control* parent, Journal* journal) : Control(parent), journal_(journal) { m_Rect = {0, 0, 480, 320}; }
  void OnInput(InputInfo& info) override {
    journal_->events.push_back({"child", info.action, info.x, info.y, info.handled, info.dragX, info.dragY});
    if (info.action == IA::IA_PRESSED && markUntilRelease) info.handledUntilRelease = true;
  }
  void OnPaint(GraphicsInfo&) override { journal_->calls.push_back("child.paint"); }
  void OnUpdate(int32_t) override { journal_->calls.push_back("child.update"); }

  bool markUntilRelease = false;

 private:
  Journal* journal_;
};

// The application class of the tests: records its hooks.
class TestApp : public Desktop {
 public:
  explicit TestApp(Journal* journal) : journal_(journal) {}
  void OnUpdate(int32_t ms) override {
    journal_->calls.push_back("app.update " + std::to_string(ms));
    // What polling code sees during the application's update.
    pressedSeenInUpdate = GetInputManager()->IsTouchTouching(0);
  }
  void OnPaint(GraphicsInfo&) override { journal_->calls.push_back("app.paint"); }
  bool OnAppInput(InputInfo& info) override {
    journal_->events.push_back({"app", info.action, info.x, info.y, info.handled, info.dragX, info.dragY});
    return swallowInput;
  }
  void OnAppBackKey() override { journal_->calls.push_back("app.back"); }
  void OnAppTouchCancelled(void*, int x, int y) override {
    journal_->calls.push_back("app.cancelled " + std::to_string(x) + "," + std::to_string(y));
  }
  void PauseApp() override { journal_->calls.push_back("PauseApp"); }
  void ResumeApp() override { journal_->calls.push_back("ResumeApp"); }

  bool swallowInput = false;
  bool pressedSeenInUpdate = false;

 private:
  Journal* journal_;
};

// A 3D component that logs its passes.
class ProbeComponent : public Component {
 public:
  explicit ProbeComponent(Journal* journal) : journal_(journal) {}
  void OnInput(InputInfo& info) override {
    journal_->events.push_back({"component", info.action, info.x, info.y, info.handled, 0, 0});
    lastAccelX = info.accelX;
  }
  void OnPaint(GraphicsInfo&) override { journal_->calls.push_back("component.paint"); }
  void OnUpdate(VUZ::Scene::UpdateInfo&) override { journal_->calls.push_back("component.update"); }
  float lastAccelX = 0.0f;

 private:
  Journal* journal_;
};

// A component that is also the engine's 3D view.
class ViewComponent : public Component, public VUZ::Common::Control3D {
 public:
  void OnInput(InputInfo&) override {}
  void OnPaint(GraphicsInfo&) override {}
  void OnUpdate(VUZ::Scene::UpdateInfo&) override {}
};

// The host in test form for one Desktop: device class "3" (480 x 320), a temporary bundle and
// data folder, store and game service in it, audio mixed in memory, a manual clock.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(clock_));
    host::audio::SetLoopbackOutput(true);
    previousStore_ =
        host::services::Store::SetDefault(host::services::Store::Create((dir_ / "store").string()));
    previousGame_ = host::services::GameService::SetDefault(
        host::services::GameService::Create((dir_ / "game").string(), "Ada"));
    Desktop::ResetForTesting();
    app_ = std::make_unique<TestApp>(&journal_);
    child_ = new Probe(app_.get(), &journal_);
  }
  void TearDown() override {
    app_.reset();
    host::services::GameService::SetDefault(previousGame_);
    host::services::Store::SetDefault(previousStore_);
    host::audio::SetLoopbackOutput(false);
    host::RunLoop::SetMain(nullptr);
  }

  void Input(int action, int touch, int x, int y) {
    app_->doPerformInput(static_cast<IA::InputAction>(action), Touch(touch), x, y, 1, -1.0f, nullptr);
  }
  // Distinct addresses standing for the platform's touch objects.
  void* Touch(int n) { return n == 0 ? nullptr : &touches_[n]; }

  widgetfixtures::DeviceScope device_;
  widgetfixtures::ScopedBundle bundle_;
  host::gl::GlRecorder recorder_;
  testsupport::TempDir dir_;
  std::shared_ptr<host::ManualClock> clock_ = std::make_shared<host::ManualClock>();
  std::shared_ptr<host::services::Store> previousStore_;
  std::shared_ptr<host::services::GameService> previousGame_;
  Journal journal_;
  std::unique_ptr<TestApp> app_;
  Probe* child_ = nullptr;  // owned by the Desktop
  char touches_[8] = {};
};

// --- Construction and destruction -------------------------------------------------------------

TEST_F(DesktopTest, CreatesTheScreenSizedRootAndEveryManagerAndRegistersItsServices) {
  EXPECT_EQ(Desktop::Instance(), app_.get());
  EXPECT_EQ(app_->GetScreenWidth(), 480);
  EXPECT_EQ(app_->GetScreenHeight(), 320);
  EXPECT_TRUE(app_->m_Caption.Equals("Desktop"));
  EXPECT_EQ(app_->GetBkgColor().GetARGB(), static_cast<int>(0xFF000000u));
  EXPECT_NE(app_->GetGraphics(), nullptr);
  EXPECT_NE(app_->GetPlatform(), nullptr);
  EXPECT_NE(app_->GetInputManager(), nullptr);
  EXPECT_NE(app_->GetSoundManager(), nullptr);
  EXPECT_NE(app_->GetTextManager(), nullptr);
  EXPECT_NE(app_->GetTextureManager(), nullptr);
  EXPECT_NE(app_->GetMMgManager(), nullptr);
  EXPECT_NE(app_->GetSceneManager(), nullptr);
  EXPECT_NE(app_->GetInAppPaymentManager(), nullptr);
  EXPECT_NE(app_->GetVertexBufferManager(), nullptr);
  EXPECT_NE(app_->GetMoregamesManager(), nullptr);
  EXPECT_NE(app_->GetBoard(), nullptr);
  ASSERT_NE(app_->GetNetPlayer(), nullptr);
  EXPECT_EQ(app_->GetNetPlayer()->m_Messages.Length(), 0);
  EXPECT_EQ(VUZ::Legacy::TextManager::getInstance(), app_->GetTextManager());
  EXPECT_EQ(VUZ::Legacy::Graphics::GetTextureManager(), app_->GetTextureManager());
  EXPECT_EQ(app_->GetRequestedMilisecPerFrame(), 30);
  EXPECT_EQ(app_->m_nTouchSlots, 5);
  // No 3D component: the renderer look-up answers null.
  EXPECT_EQ(app_->GetComponent(0), nullptr);
  EXPECT_EQ(VUZ::Render::Renderer::GetDesktopRenderer(), nullptr);
}

TEST_F(DesktopTest, DestructionFreesEverythingAndUnregistersItsServices) {
  host::services::Store& store = host::services::Store::Default();
  VUZ::Managers::DLCObserver* observer = VUZ::Managers::mAppStoreObserver;
  ASSERT_NE(observer, nullptr);
  app_.reset();  // LeakSanitizer checks the rest at exit
  EXPECT_EQ(Desktop::Instance(), nullptr);
  EXPECT_EQ(VUZ::Legacy::TextManager::getInstance(), nullptr);
  EXPECT_EQ(VUZ::Legacy::Graphics::GetTextureManager(), nullptr);
  EXPECT_EQ(VUZ::Render::Renderer::GetDesktopRenderer(), nullptr);
  EXPECT_FALSE(store.HasTransactionObserver(observer));
  EXPECT_EQ(m_appManager, nullptr);
}

TEST_F(DesktopTest, ComponentZeroIsHandedOutOnlyWhenItIsA3DView) {
  ProbeComponent plain(&journal_);
  ViewComponent view;
  app_->m_Components.Add(&plain);
  EXPECT_EQ(app_->GetComponent(0), nullptr);
  EXPECT_EQ(app_->GetComponent(-1), nullptr);
  app_->m_Components[0] = &view;
  EXPECT_EQ(app_->GetComponent(0), &view);
  EXPECT_EQ(VUZ::Render::Renderer::GetDesktopRenderer(), view.GetRenderer());
  EXPECT_EQ(app_->GetComponent(1), nullptr);

  // The triangles of the previous 2D frame are added to the view's renderer on the next paint.
  app_->m_nFrameTriangles = 7;
  app_->PerformPaint();
  EXPECT_EQ(view.GetRenderer()->GetStats().m_nTriangles, 7);
  app_->m_Components.clear();
}

// --- Update and paint ---------------------------------------------------------------------------

TEST_F(DesktopTest, UpdateRefreshesFingersThenComponentsThenTheApplicationBeforeItsChildren) {
  ProbeComponent component(&journal_);
  app_->m_Components.Add(&component);
  Input(IA::IA_PRESSED, 1, 10, 10);
  app_->PerformUpdate(16);
  EXPECT_TRUE(app_->pressedSeenInUpdate);
  EXPECT_EQ(journal_.calls, (std::vector<std::string>{"component.update", "app.update 16", "child.update"}));
  app_->m_Components.clear();
}

TEST_F(DesktopTest, FrameTimeIsClampedToOneToFiveHundredMilliseconds) {
  struct Case {
    int given;
    int seen;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {500, 500}, {900, 500}};
  for (const Case& c : cases) {
    journal_.calls.clear();
    app_->PerformUpdate(c.given);
    ASSERT_FALSE(journal_.calls.empty());
    EXPECT_EQ(journal_.calls[0], "app.update " + std::to_string(c.seen)) << c.given;
  }
}

TEST_F(DesktopTest, PaintRunsComponentsThenTheApplicationBeforeItsChildrenInOneFrame) {
  ProbeComponent component(&journal_);
  app_->m_Components.Add(&component);
  EXPECT_TRUE(app_->PerformPaint());
  EXPECT_EQ(journal_.calls, (std::vector<std::string>{"component.paint", "app.paint", "child.paint"}));
  // The frame clears the screen with the Desktop's colour.
  EXPECT_GE(recorder_.Count("glClear"), 1u);
  app_->m_Components.clear();
}

// --- Input --------------------------------------------------------------------------------------

TEST_F(DesktopTest, TheApplicationSeesInputFirstAndCanKeepItFromEveryoneElse) {
  ProbeComponent component(&journal_);
  app_->m_Components.Add(&component);
  Input(IA::IA_PRESSED, 1, 10, 10);
  ASSERT_EQ(journal_.events.size(), 3u);
  EXPECT_EQ(journal_.events[0].who, "app");
  EXPECT_EQ(journal_.events[1].who, "child");
  EXPECT_EQ(journal_.events[2].who, "component");

  journal_.events.clear();
  app_->swallowInput = true;
  Input(IA::IA_MOVED, 1, 30, 10);
  Input(IA::IA_RELEASED, 1, 30, 10);
  ASSERT_EQ(journal_.events.size(), 2u);
  EXPECT_EQ(journal_.events[0].who, "app");
  EXPECT_EQ(journal_.events[1].who, "app");
  app_->m_Components.clear();
}

TEST_F(DesktopTest, MovesCarryTheDragFromTheTouchDownPointAndAStillMoveIsDropped) {
  Input(IA::IA_PRESSED, 1, 100, 50);
  Input(IA::IA_MOVED, 1, 100, 50);  // exactly at the touch-down point
  Input(IA::IA_MOVED, 1, 101, 50);
  Input(IA::IA_RELEASED, 1, 104, 47);
  ASSERT_EQ(journal_.Count("child", IA::IA_MOVED), 1);
  const Journal::Event& move = journal_.events[3];
  EXPECT_EQ(move.who, "child");
  EXPECT_EQ(move.dragX, 1);
  const Journal::Event& release = journal_.events.back();
  EXPECT_EQ(release.action, IA::IA_RELEASED);
  EXPECT_EQ(release.dragX, 4);
  EXPECT_EQ(release.dragY, -3);
}

// Two fingers at once: each one's drag runs from the point where it went down, whatever the
// other does, and a finger that slides away and back onto its own down point moves there (it may
// bring the finger back onto the key it pressed); only a move that leaves a finger where it was is
// dropped.
TEST_F(DesktopTest, EachFingerDragsFromItsOwnDownPointAndAMoveBackOntoItIsAMove) {
  Input(IA::IA_PRESSED, 1, 100, 50);
  Input(IA::IA_PRESSED, 2, 300, 200);
  Input(IA::IA_MOVED, 1, 120, 50);
  Input(IA::IA_MOVED, 1, 100, 50);   // back onto its down point
  Input(IA::IA_MOVED, 1, 100, 50);   // still
  Input(IA::IA_MOVED, 2, 300, 200);  // still, at its own down point
  Input(IA::IA_RELEASED, 2, 305, 196);
  Input(IA::IA_RELEASED, 1, 103, 50);
  std::vector<Journal::Event> child;
  for (const Journal::Event& e : journal_.events)
    if (e.who == "child") child.push_back(e);
  ASSERT_EQ(child.size(), 6u);
  const struct {
    int action, x, dragX, dragY;
  } expected[] = {{IA::IA_PRESSED, 100, 0, 0}, {IA::IA_PRESSED, 300, 0, 0},   {IA::IA_MOVED, 120, 20, 0},
                  {IA::IA_MOVED, 100, 0, 0},   {IA::IA_RELEASED, 305, 5, -4}, {IA::IA_RELEASED, 103, 3, 0}};
  for (size_t i = 0; i < child.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(child[i].action, expected[i].action);
    EXPECT_EQ(child[i].x, expected[i].x);
    EXPECT_EQ(child[i].dragX, expected[i].dragX);
    EXPECT_EQ(child[i].dragY, expected[i].dragY);
  }
}

TEST_F(DesktopTest, TouchTableDropsTouchesBeyondTheSlotsAndEventsOfUnknownTouches) {
  app_->MultiTouchEnable(2);
  EXPECT_EQ(app_->GetInputManager()->GetTouchCount(), 2);
  Input(IA::IA_PRESSED, 1, 10, 10);
  Input(IA::IA_PRESSED, 2, 20, 20);
  Input(IA::IA_PRESSED, 3, 30, 30);  // no third slot
  Input(IA::IA_MOVED, 3, 40, 40);
  Input(IA::IA_RELEASED, 3, 40, 40);
  Input(IA::IA_MOVED, 4, 50, 50);  // never pressed
  EXPECT_EQ(journal_.Count("app", IA::IA_PRESSED), 2);
  EXPECT_EQ(journal_.Count("app", IA::IA_MOVED), 0);
  EXPECT_EQ(journal_.Count("app", IA::IA_RELEASED), 0);
  // A freed slot takes the next touch.
  Input(IA::IA_RELEASED, 1, 10, 10);
  Input(IA::IA_PRESSED, 3, 30, 30);
  EXPECT_EQ(journal_.Count("app", IA::IA_PRESSED), 3);
}

TEST_F(DesktopTest, ATouchThatBeginsAsADoubleTapKeepsItsMovesAndRelease) {
  Input(IA::IA_DOUBLE_TAP, 1, 10, 10);
  Input(IA::IA_MOVED, 1, 30, 10);
  Input(IA::IA_RELEASED, 1, 30, 10);
  EXPECT_EQ(journal_.Count("child", IA::IA_DOUBLE_TAP), 1);
  EXPECT_EQ(journal_.Count("child", IA::IA_MOVED), 1);
  EXPECT_EQ(journal_.Count("child", IA::IA_RELEASED), 1);
  // The polled fingers follow it too: held, then released.
  app_->PerformUpdate(16);
  EXPECT_TRUE(app_->GetInputManager()->IsTouchReleased(0));
}

TEST_F(DesktopTest, IgnoreUntilPressDropsMovesAndLongPressesUntilTheNextPress) {
  Input(IA::IA_PRESSED, 1, 10, 10);
  Input(IA::IA_IGNORE_UNTIL_PRESS, 0, 0, 0);
  Input(IA::IA_MOVED, 1, 40, 10);
  app_->PerformUpdate(400);  // the long press fires and is dropped
  EXPECT_EQ(journal_.Count("app", IA::IA_MOVED), 0);
  EXPECT_EQ(journal_.Count("app", IA::IA_LONG_PRESS), 0);
  EXPECT_EQ(journal_.Count("app", IA::IA_IGNORE_UNTIL_PRESS), 0);
  Input(IA::IA_PRESSED, 2, 50, 50);
  Input(IA::IA_MOVED, 2, 60, 50);
  EXPECT_EQ(journal_.Count("app", IA::IA_PRESSED), 2);
  EXPECT_EQ(journal_.Count("app", IA::IA_MOVED), 1);
}

TEST_F(DesktopTest, HandledUntilReleaseMarksTheFollowingEventsOfTheTouchUntilItEnds) {
  child_->markUntilRelease = true;
  Input(IA::IA_PRESSED, 1, 10, 10);
  Input(IA::IA_MOVED, 1, 20, 10);
  Input(IA::IA_RELEASED, 1, 20, 10);
  ASSERT_EQ(journal_.Count("app", IA::IA_MOVED), 1);
  for (const Journal::Event& e : journal_.events) {
    if (e.who != "app") continue;
    EXPECT_EQ(e.handled, e.action == IA::IA_MOVED) << e.action;
  }
}

TEST_F(DesktopTest, InputIsDroppedWhileTheViewHasItDisabled) {
  app_->SetUIViewDisableInput(&touches_[7], false);
  Input(IA::IA_PRESSED, 1, 10, 10);
  app_->PerformUpdate(16);
  EXPECT_TRUE(journal_.events.empty());
  EXPECT_FALSE(app_->GetInputManager()->isValidTouch(0));
  app_->SetUIViewDisableInput(&touches_[7], true);
  EXPECT_EQ(app_->m_pUIView, &touches_[7]);
}

// The device's back key: the application's back-key hook gets the press, once, at once; it is no
// touch for anyone: the application's input hook, the tree and the components see no event, and a
// finger that is down stays down for the tree and for the input manager, its own release still to
// come. While the view has input disabled the key does nothing.
TEST_F(DesktopTest, TheBackKeyIsTheApplicationsOwnEventAndNoTouch) {
  ProbeComponent component(&journal_);
  app_->m_Components.Add(&component);
  Input(IA::IA_PRESSED, 1, 100, 50);
  app_->PerformUpdate(16);
  journal_.events.clear();
  journal_.calls.clear();

  app_->doPerformBackKey();
  EXPECT_EQ(journal_.calls, std::vector<std::string>{"app.back"});
  EXPECT_TRUE(journal_.events.empty()) << "a touch event reached " << journal_.events[0].who;

  // The finger still down is untouched: the input manager's slot holds it, and its release
  // reaches the application and the tree.
  app_->PerformUpdate(16);
  EXPECT_TRUE(app_->GetInputManager()->IsTouchTouching(0));
  EXPECT_FALSE(app_->GetInputManager()->IsTouchReleased(0));
  Input(IA::IA_RELEASED, 1, 100, 50);
  EXPECT_EQ(journal_.Count("app", IA::IA_RELEASED), 1) << "the finger's own release";
  EXPECT_EQ(journal_.Count("child", IA::IA_RELEASED), 1);
  app_->PerformUpdate(16);
  EXPECT_TRUE(app_->GetInputManager()->IsTouchReleased(0));

  app_->SetUIViewDisableInput(&touches_[7], false);
  journal_.calls.clear();
  journal_.events.clear();
  app_->doPerformBackKey();
  EXPECT_TRUE(journal_.calls.empty()) << "input is off";
  EXPECT_TRUE(journal_.events.empty());
  app_->m_Components.clear();
}

// --- Long press ---------------------------------------------------------------------------------

TEST_F(DesktopTest, LongPressFiresOnceAfterMoreThan300MillisecondsHeldInPlace) {
  struct Case {
    const char* name;
    int moveX;     // a move of the finger before the wait; 0 for none
    bool release;  // the finger is lifted before the wait
    int held;      // milliseconds of frames after the press
    int expected;
  } cases[] = {
      {"held 301 ms", 0, false, 301, 1},  {"held 300 ms", 0, false, 300, 0},
      {"moved 10 px", 10, false, 400, 1}, {"moved 11 px", 11, false, 400, 0},
      {"released", 0, true, 400, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal_.events.clear();
    Input(IA::IA_PRESSED, 1, 100, 60);
    if (c.moveX != 0) Input(IA::IA_MOVED, 1, 100 + c.moveX, 60);
    if (c.release) Input(IA::IA_RELEASED, 1, 100 + c.moveX, 60);
    for (int t = 0; t < c.held; t += 100) app_->PerformUpdate(std::min(100, c.held - t));
    EXPECT_EQ(journal_.Count("child", IA::IA_LONG_PRESS), c.expected);
    for (const Journal::Event& e : journal_.events) {
      if (e.action == IA::IA_LONG_PRESS) {
        EXPECT_EQ(e.x, 100);
        EXPECT_EQ(e.y, 60);
      }
    }
    // Once the finger is up, later frames raise nothing more.
    if (!c.release) Input(IA::IA_RELEASED, 1, 100 + c.moveX, 60);
    app_->PerformUpdate(1000);
    EXPECT_EQ(journal_.Count("child", IA::IA_LONG_PRESS), c.expected);
  }
}

TEST_F(DesktopTest, ASecondFingerDoesNotRestartTheLongPressTimer) {
  Input(IA::IA_PRESSED, 1, 100, 60);
  app_->PerformUpdate(200);
  Input(IA::IA_PRESSED, 2, 300, 200);
  app_->PerformUpdate(101);
  ASSERT_EQ(journal_.Count("app", IA::IA_LONG_PRESS), 1);
  EXPECT_EQ(journal_.events.back().x, 100);
}

// The long press is the finger's whose press armed it: another finger's move, release or cancel
// leaves it armed; its own move (from its own down point) or its cancel disarms it.
TEST_F(DesktopTest, OnlyTheFingerThatArmedTheLongPressDisarmsIt) {
  struct Case {
    const char* name;
    std::function<void()> other;  // what happens after both fingers went down
    int expected;
  } const cases[] = {
      {"the other finger moves far", [this] { Input(IA::IA_MOVED, 2, 330, 230); }, 1},
      {"the other finger is lifted", [this] { Input(IA::IA_RELEASED, 2, 300, 200); }, 1},
      {"the other finger is cancelled",
       [this] {
         app_->doPerformCancel(Touch(2));
         Input(IA::IA_RELEASED, 2, 300, 200);
       },
       1},
      {"its own finger moves 5 px", [this] { Input(IA::IA_MOVED, 1, 105, 60); }, 1},
      {"its own finger moves 11 px", [this] { Input(IA::IA_MOVED, 1, 100, 71); }, 0},
      {"its own finger is cancelled", [this] { app_->doPerformCancel(Touch(1)); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal_.events.clear();
    Input(IA::IA_PRESSED, 1, 100, 60);
    Input(IA::IA_PRESSED, 2, 300, 200);
    c.other();
    app_->PerformUpdate(301);
    EXPECT_EQ(journal_.Count("app", IA::IA_LONG_PRESS), c.expected);
    Input(IA::IA_RELEASED, 1, 100, 60);
    Input(IA::IA_RELEASED, 2, 300, 200);
    app_->PerformUpdate(16);
  }
}

// --- Retired fingers --------------------------------------------------------------------------

// A screen change retires the fingers that are down: their later moves and release reach neither
// the application, the tree, the components nor the input manager (which forgets them at once,
// also their events still waiting for the next frame), and no long press fires for them. A finger
// that goes down afterwards, even with a platform identity used before, is a new one.
TEST_F(DesktopTest, RetiredFingersReachNothingAndFingersPressedAfterwardsDo) {
  ProbeComponent component(&journal_);
  app_->m_Components.Push(&component);
  Input(IA::IA_PRESSED, 1, 100, 60);
  app_->PerformUpdate(16);
  Input(IA::IA_PRESSED, 2, 300, 200);  // waits in the input manager's queue
  Input(IA::IA_MOVED, 1, 110, 60);
  app_->RetireTouches();
  EXPECT_TRUE(app_->IsRetired(Touch(1)));
  EXPECT_TRUE(app_->IsRetired(Touch(2)));
  app_->PerformUpdate(16);
  InputManager* fingers = app_->GetInputManager();
  for (int i = 0; i < InputManager::kMaxTouches; ++i) {
    EXPECT_FALSE(fingers->IsTouchTouching(i)) << "slot " << i;
    EXPECT_FALSE(fingers->IsTouchReleased(i)) << "slot " << i;
  }

  journal_.events.clear();
  Input(IA::IA_MOVED, 1, 140, 60);
  Input(IA::IA_RELEASED, 1, 140, 60);
  Input(IA::IA_RELEASED, 2, 300, 200);
  app_->PerformUpdate(400);  // past the long press of finger 1
  EXPECT_TRUE(journal_.events.empty()) << journal_.events.size() << " events reached the screen";
  for (int i = 0; i < InputManager::kMaxTouches; ++i) EXPECT_FALSE(fingers->IsTouchReleased(i));

  // Lifted, the fingers are free; the same identity going down again is a new finger.
  EXPECT_FALSE(app_->IsRetired(Touch(1)));
  Input(IA::IA_PRESSED, 1, 50, 50);
  Input(IA::IA_RELEASED, 1, 50, 50);
  EXPECT_EQ(journal_.Count("app", IA::IA_PRESSED), 1);
  EXPECT_EQ(journal_.Count("app", IA::IA_RELEASED), 1);
  EXPECT_EQ(journal_.Count("component", IA::IA_RELEASED), 1);
  app_->PerformUpdate(16);
  EXPECT_TRUE(fingers->IsTouchReleased(0));
  app_->m_Components.clear();
}

// A cancelled touch (the system took the finger away) retires that finger alone: the application
// hears of it with the finger's last point, the release the host sends after it reaches nothing
// (neither the application, the tree nor the input manager), and the other finger goes on. A
// finger that is not down, or no longer, is cancelled once; with input off it is retired unheard.
TEST_F(DesktopTest, ACancelledTouchRetiresItsFingerAloneBeforeItsRelease) {
  Input(IA::IA_PRESSED, 1, 100, 60);
  Input(IA::IA_MOVED, 1, 120, 64);
  Input(IA::IA_PRESSED, 2, 300, 200);
  app_->PerformUpdate(16);
  journal_.calls.clear();
  journal_.events.clear();
  app_->doPerformCancel(Touch(1));
  EXPECT_EQ(journal_.calls, (std::vector<std::string>{"app.cancelled 120,64"}));
  EXPECT_TRUE(app_->IsRetired(Touch(1)));
  EXPECT_FALSE(app_->IsRetired(Touch(2)));
  Input(IA::IA_RELEASED, 1, 120, 64);
  app_->doPerformCancel(Touch(1));  // lifted: nothing more
  app_->doPerformCancel(Touch(3));  // never down
  EXPECT_EQ(journal_.calls.size(), 1u);
  EXPECT_TRUE(journal_.events.empty()) << "the cancelled finger's release reached the screen";
  app_->PerformUpdate(16);
  InputManager* fingers = app_->GetInputManager();
  for (int i = 0; i < InputManager::kMaxTouches; ++i) EXPECT_FALSE(fingers->IsTouchReleased(i)) << i;

  Input(IA::IA_MOVED, 2, 310, 200);
  Input(IA::IA_RELEASED, 2, 310, 200);
  EXPECT_EQ(journal_.Count("child", IA::IA_MOVED), 1);
  EXPECT_EQ(journal_.Count("child", IA::IA_RELEASED), 1);

  app_->SetUIViewDisableInput(nullptr, false);
  journal_.calls.clear();
  Input(IA::IA_PRESSED, 1, 10, 10);
  app_->doPerformCancel(Touch(1));
  EXPECT_TRUE(app_->IsRetired(Touch(1)));
  EXPECT_TRUE(journal_.calls.empty()) << "heard with input off";
  app_->SetUIViewDisableInput(nullptr, true);
}

// A press that changes the screen retires its own finger: the input manager never takes it, and
// its release reaches nothing.
TEST_F(DesktopTest, APressThatChangesTheScreenRetiresItsOwnFinger) {
  class ChangingApp : public TestApp {
   public:
    using TestApp::TestApp;
    bool OnAppInput(InputInfo& info) override {
      if (info.action == IA::IA_PRESSED) RetireTouches();
      return TestApp::OnAppInput(info);
    }
  };
  app_.reset();
  Desktop::ResetForTesting();
  app_ = std::make_unique<ChangingApp>(&journal_);
  Input(IA::IA_PRESSED, 1, 100, 60);
  app_->PerformUpdate(16);
  EXPECT_FALSE(app_->GetInputManager()->IsTouchTouching(0));
  Input(IA::IA_RELEASED, 1, 100, 60);
  EXPECT_EQ(journal_.Count("app", IA::IA_RELEASED), 0);
}

// Showing another page of the Desktop is a change of screen: the fingers that are down are
// retired, and a finger's release on the new page reaches nothing.
TEST_F(DesktopTest, ShowingAnotherPageRetiresTheFingersThatAreDown) {
  widgetfixtures::FontScope fonts;
  Page first;
  first.SetFont(&fonts.font);
  Page second;
  second.SetFont(&fonts.font);
  app_->SetCurrentPage(&first);
  Input(IA::IA_PRESSED, 1, 100, 60);
  app_->SetCurrentPage(&first);  // already on show: nothing changes
  EXPECT_FALSE(app_->IsRetired(Touch(1)));
  app_->SetCurrentPage(&second);
  EXPECT_TRUE(app_->IsRetired(Touch(1)));
  journal_.events.clear();
  Input(IA::IA_RELEASED, 1, 100, 60);
  EXPECT_EQ(journal_.Count("app", IA::IA_RELEASED), 0) << "the release of the finger held on the first page";
  Input(IA::IA_PRESSED, 1, 100, 60);
  Input(IA::IA_RELEASED, 1, 100, 60);
  EXPECT_EQ(journal_.Count("app", IA::IA_RELEASED), 1) << "a tap on the second page";
  app_->SetCurrentPage(nullptr);
}

// --- Pause and resume ---------------------------------------------------------------------------

TEST_F(DesktopTest, PauseAndResumeReachTheApplicationAndResumeForgetsTouchesThatWereDown) {
  Input(IA::IA_PRESSED, 1, 10, 10);
  app_->PerformUpdate(16);
  ASSERT_TRUE(app_->GetInputManager()->IsTouchTouching(0));
  journal_.calls.clear();

  app_->PauseApplication();
  EXPECT_TRUE(app_->IsPaused());
  app_->ResumeApplication();
  EXPECT_FALSE(app_->IsPaused());
  EXPECT_EQ(journal_.calls, (std::vector<std::string>{"PauseApp", "ResumeApp"}));

  // The finger that was down is gone: no release of it comes through, it polls as not touching,
  // and it raises no long press.
  journal_.events.clear();
  Input(IA::IA_RELEASED, 1, 10, 10);
  app_->PerformUpdate(400);
  EXPECT_TRUE(journal_.events.empty());
  EXPECT_FALSE(app_->GetInputManager()->IsTouchTouching(0));
}

TEST_F(DesktopTest, ResumeWaitsWhileThePlatformIsBusyWithARequest) {
  app_->PauseApplication();
  app_->GetPlatform()->m_bBusy = true;
  app_->ResumeApplication();
  EXPECT_TRUE(app_->IsPaused());
  EXPECT_EQ(journal_.calls, (std::vector<std::string>{"PauseApp"}));
  app_->GetPlatform()->m_bBusy = false;
  app_->ResumeApplication();
  EXPECT_FALSE(app_->IsPaused());
}

// --- Accelerometer ------------------------------------------------------------------------------

TEST_F(DesktopTest, TwoStrongJoltsThenAThirdRaiseOneShake) {
  ProbeComponent component(&journal_);
  app_->m_Components.Add(&component);
  app_->doPerformAccelerometerInput(0.8f, 0.8f, 0.0f);  // +3
  app_->doPerformAccelerometerInput(0.0f, 0.0f, 0.0f);  // +3: 6
  EXPECT_EQ(journal_.Count("component", IA::IA_SHAKE), 0);
  app_->doPerformAccelerometerInput(0.65f, 0.65f, 0.0f);  // above 0.6 on two axes with 6 gathered
  EXPECT_EQ(journal_.Count("component", IA::IA_SHAKE), 1);
  app_->doPerformAccelerometerInput(0.0f, 0.0f, 0.0f);  // gathering starts again
  EXPECT_EQ(journal_.Count("component", IA::IA_SHAKE), 1);
  // The polled reading is the last one given.
  EXPECT_EQ(app_->GetInputManager()->GetAccelerometer().x, 0.0f);
  app_->m_Components.clear();
}

TEST_F(DesktopTest, AccelerometerSamplesReachComponentsOnlyWhenEnabledWithXRaisedAndCapped) {
  ProbeComponent component(&journal_);
  app_->m_Components.Add(&component);
  app_->doPerformAccelerometerInput(0.1f, 0.0f, 0.0f);
  EXPECT_EQ(journal_.Count("component", IA::IA_ACCELEROMETER), 0);
  app_->EnableAccelerometer(true);
  app_->doPerformAccelerometerInput(0.1f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(component.lastAccelX, 0.7f);
  app_->doPerformAccelerometerInput(0.9f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(component.lastAccelX, 1.0f);
  EXPECT_EQ(journal_.Count("component", IA::IA_ACCELEROMETER), 2);
  app_->m_Components.clear();
}

}  // namespace
}  // namespace VUZ::GUI
