// The headless view tree: frames under transforms, the tree, hit testing, drawing into a
// canvas, named animations on the run loop's clock, the screen's application frame per
// orientation and the orientation notice.
#include <gtest/gtest.h>

#include <cmath>

#include "host/core/NotificationCenter.h"
#include "host/core/RunLoop.h"
#include "host/ui/Button.h"
#include "host/ui/Screen.h"
#include "host/ui/UiDriver.h"
#include "host/ui/View.h"

namespace host::ui {
namespace {

// These tests build small view trees and check geometry, hit testing, drawn pixels, animation
// timing and screen state without a display. Each test gets its own run loop on a manual clock, so
// time passes only when the test advances it. Views, windows and the screen are reached partly
// through process-wide state, which the fixture resets before and after each test. A window has to
// be made key and visible before the driver's taps and snapshots are aimed at it.
class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<ManualClock>();
    RunLoop::SetMain(std::make_shared<RunLoop>(clock_));
    UiDriver::Reset();
  }
  void TearDown() override {
    UiDriver::Reset();
    RunLoop::SetMain(nullptr);
  }
  std::shared_ptr<ManualClock> clock_;
};

// Rotating by M_PI / 2 in doubles leaves residues near 1e-16, so edges are compared within 1e-9
// rather than exactly.
void ExpectRect(const Rect& r, double x, double y, double w, double h) {
  EXPECT_NEAR(r.minX(), x, 1e-9);
  EXPECT_NEAR(r.minY(), y, 1e-9);
  EXPECT_NEAR(r.width(), w, 1e-9);
  EXPECT_NEAR(r.height(), h, 1e-9);
}

TEST_F(ViewTest, FramesTurnAboutTheCentre) {
  auto v = std::make_shared<View>(Rect(10, 20, 100, 40));
  ExpectRect(v->frame(), 10, 20, 100, 40);
  EXPECT_EQ(v->center(), (Point{60, 40}));
  v->setTransform(Transform::Rotation(M_PI / 2));
  // The centre (60, 40) stays put while the sides swap: x = 60 - 40/2 = 40 and y = 40 - 100/2 =
  // -10.
  ExpectRect(v->frame(), 40, -10, 40, 100);
  EXPECT_EQ(v->center(), (Point{60, 40}));
  // A new transform replaces the old one. Half of the upright 100 by 40 is 50 by 20, with no trace
  // of the quarter turn.
  v->setTransform(Transform::Scale(0.5, 0.5));
  ExpectRect(v->frame(), 35, 30, 50, 20);
  // concat applies the left transform first: (1, 0) turns to (0, -1), then moves by 40 to (0, 39).
  // The other order would give (40, -1).
  const Transform t = Transform::Rotation(-M_PI / 2).concat(Transform::Translation(0, 40));
  EXPECT_EQ(t.apply({1, 0}), (Point{0, 39}));
  EXPECT_TRUE(Transform::Rotation(M_PI).concat(Transform::Rotation(M_PI)).isIdentity());
  EXPECT_TRUE(Rect::Null().isNull());
  // An empty rectangle at the origin is still a real one; null is a separate state.
  EXPECT_FALSE(Rect(0, 0, 0, 0).isNull());
}

TEST_F(ViewTest, TreeOrderAndHitTesting) {
  auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto a = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto b = std::make_shared<Button>(Rect(50, 50, 100, 100));
  auto c = std::make_shared<View>(Rect(0, 0, 10, 10));
  window->addSubview(a);
  window->addSubview(b);
  // The order becomes a, c, b, so c lands at index 1 and b stays on top.
  window->insertSubviewAbove(c, a.get());
  ASSERT_EQ(window->subviews().size(), 3u);
  EXPECT_EQ(window->subviews()[1], c);
  // Both a and b cover (75, 75); the later sibling wins. At (25, 25) b does not reach and c ends
  // at 10, which leaves a.
  EXPECT_EQ(window->hitTest({75, 75}), b.get());
  EXPECT_EQ(window->hitTest({25, 25}), a.get());
  b->setHidden(true);
  EXPECT_EQ(window->hitTest({75, 75}), a.get());
  b->setHidden(false);
  int taps = 0;
  b->addTouchUpInsideAction([&] { ++taps; });
  EXPECT_TRUE(UiDriver::TapAt({120, 120}));
  b->setEnabled(false);
  EXPECT_FALSE(UiDriver::Tap(b.get()));
  EXPECT_EQ(taps, 1);
  // Turned a quarter, the button answers where it now lies.
  b->setEnabled(true);
  // The frame is set while the transform is still identity. The later turn about (150, 210) makes
  // the button cover x 140 to 160 and y 160 to 260, so (150, 250) hits, while (110, 205), inside
  // the upright frame, misses.
  b->setFrame(Rect(100, 200, 100, 20));
  b->setTransform(Transform::Rotation(M_PI / 2));
  EXPECT_TRUE(UiDriver::TapAt({150, 250}));
  EXPECT_FALSE(UiDriver::TapAt({110, 205}));
  EXPECT_EQ(taps, 2);
  // Adding b to a new parent also takes it out of the old one, so the window drops from three
  // children to two.
  a->addSubview(b);
  EXPECT_EQ(b->superview(), a.get());
  EXPECT_EQ(window->subviews().size(), 2u);
  b->removeFromSuperview();
  EXPECT_EQ(b->window(), nullptr);
  EXPECT_FALSE(b->isVisible());
  a->addSubview(window);  // an ancestor is never made a child
  EXPECT_EQ(window->superview(), nullptr);
}

TEST_F(ViewTest, DrawsBackgroundsBordersAndTransforms) {
  // At scale 1 a pixel index equals a point coordinate, which the samples below rely on.
  Screen::Main().setScale(1);
  auto window = std::make_shared<Window>(Rect(0, 0, 40, 40));
  window->setBackgroundColor(Color::White());
  window->makeKeyAndVisible();
  auto dim = std::make_shared<View>(Rect(0, 0, 40, 40));
  dim->setBackgroundColor(Color::Black(0.5));
  window->addSubview(dim);
  auto box = std::make_shared<View>(Rect(10, 0, 20, 10));
  box->setBackgroundColor(Color{1, 0, 0, 1});
  box->setBorderWidth(1);
  box->setBorderColor(Color{0, 0, 1, 1});
  box->setTransform(Transform::Rotation(M_PI / 2));  // now 10 wide, 20 high around (20, 5)
  window->addSubview(box);
  Canvas c = UiDriver::Snapshot();
  ASSERT_EQ(c.pixelWidth(), 40);
  uint8_t px[4];
  c.at(2, 30, px);
  EXPECT_NEAR(px[0], 128, 1);  // white under half black
  // The turned box covers x 15 to 25 and y -5 to 15, its top cut off by the canvas. Row 10 lies
  // just below the upright box, so red here proves the turn.
  c.at(20, 10, px);
  EXPECT_EQ(px[0], 255);  // red inside the turned box
  EXPECT_EQ(px[2], 0);
  c.at(20, 1, px);
  EXPECT_EQ(px[0], 255);
  // This point is inside the upright box but left of the turned one, so the dimmed background must
  // show.
  c.at(12, 5, px);
  EXPECT_NEAR(px[0], 128, 1);  // outside the turned box
  c.at(15, 5, px);
  EXPECT_EQ(px[2], 255);  // its border
}

TEST_F(ViewTest, AnimationsCompleteOnTheRunLoopClock) {
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  bool finished = false;
  View::Animate(
      "bounce", 0.125, AnimationCurve::EaseOut, [&] { v->setAlpha(0.25); },
      [&](bool done) { finished = done; });
  // The new value is readable at once; only the completion waits for the duration.
  EXPECT_EQ(v->alpha(), 0.25);
  EXPECT_FALSE(finished);
  // 0.125 s is 125 ms, so the completion must hold back at 124 and arrive with the next
  // millisecond, once the loop has run.
  clock_->AdvanceMs(124);
  RunLoop::Main().RunUntilIdle();
  EXPECT_FALSE(finished);
  clock_->AdvanceMs(1);
  RunLoop::Main().RunUntilIdle();
  EXPECT_TRUE(finished);
  ASSERT_EQ(View::AnimationLog().size(), 1u);
  EXPECT_EQ(View::AnimationLog()[0].name, "bounce");
  EXPECT_EQ(View::AnimationLog()[0].curve, AnimationCurve::EaseOut);
}

TEST_F(ViewTest, TheKeyWindowIsTheLastMadeKeyWhileListed) {
  Window::RemoveAllWindowsForTesting();
  EXPECT_EQ(Window::KeyWindow(), nullptr);
  auto main = std::make_shared<Window>(Rect(0, 0, 320, 480));
  auto alert = std::make_shared<Window>(Rect(0, 0, 320, 480));
  alert->setAlertWindow(true);
  main->makeKeyAndVisible();
  EXPECT_EQ(Window::KeyWindow(), main);
  alert->makeKeyAndVisible();
  EXPECT_EQ(Window::KeyWindow(), alert);
  EXPECT_TRUE(Window::KeyWindow()->isAlertWindow());
  EXPECT_FALSE(main->isAlertWindow());
  main->makeKeyAndVisible();
  EXPECT_EQ(Window::KeyWindow(), main);
  // Making a listed window key again must not list it twice.
  EXPECT_EQ(Window::Windows().size(), 2u);
  // The test still holds both windows here, so the null key window comes from the list being
  // emptied, not from the windows being destroyed.
  Window::RemoveAllWindowsForTesting();
  EXPECT_EQ(Window::KeyWindow(), nullptr) << "a window no longer listed is not key";
}

TEST_F(ViewTest, ScreenOrientationAndApplicationFrame) {
  Screen& s = Screen::Main();
  int notices = 0;
  auto token = NotificationCenter::Default().AddObserver(kDeviceOrientationDidChange, nullptr,
                                                         [&](const Notification&) { ++notices; });
  struct Case {
    int orientation;
    Rect frame;
  };
  // The 20-point bar takes the top, bottom, right or left edge of the fixed 320 by 480 screen for
  // orientations 1 to 4; the axes do not turn with it.
  for (const Case& c : {Case{1, Rect(0, 20, 320, 460)}, Case{2, Rect(0, 0, 320, 460)},
                        Case{3, Rect(0, 0, 300, 480)}, Case{4, Rect(20, 0, 300, 480)}}) {
    s.setStatusBarOrientation(c.orientation);
    EXPECT_EQ(s.applicationFrame(), c.frame) << c.orientation;
  }
  s.setStatusBarOrientation(4);
  s.setStatusBarOrientation(9);
  // Only the moves to 2, 3 and 4 count: setting 1 at the start, repeating 4 and passing 9 post
  // nothing.
  EXPECT_EQ(notices, 3);
  s.setStatusBarHidden(true);
  EXPECT_EQ(s.applicationFrame(), Rect(0, 0, 320, 480));
  // The observer captures the local counter by reference, so it must be removed before the test
  // returns.
  NotificationCenter::Default().RemoveObserver(token);
}

}  // namespace
}  // namespace host::ui
