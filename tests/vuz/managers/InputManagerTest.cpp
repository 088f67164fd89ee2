// The input manager: the life of a finger slot over frames, events queued between frames, the
// choice of slot (identity, free slot, sixth finger, double tap), the queue's limit, the polls, and
// the conversion of view points to the logical screen on each device class.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/core/Device.h"
#include "host/core/Settings.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/managers/InputManager.h"

namespace VUZ::Managers {
namespace {

using IA = InputActions;

class InputManagerTest : public ::testing::Test {
 protected:
  void* Touch(int n) { return &touches_[n]; }
  int State(int slot) const { return manager_.GetTouch(slot).state; }
  // Queues one event and runs the next frame's update.
  void Frame(std::initializer_list<std::tuple<int, int, int, int>> events = {}) {
    for (const auto& [action, touch, x, y] : events) {
      manager_.AddTouchEvent(static_cast<IA::InputAction>(action), Touch(touch), x, y);
    }
    manager_.UpdateTouches();
  }

  InputManager manager_{nullptr};
  char touches_[12] = {};
};

TEST_F(InputManagerTest, StartsWithEverySlotReleasedAndReportedSoAllAreFreeAFrameLater) {
  EXPECT_EQ(manager_.GetTouchCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(State(i), IA::IA_RELEASE_REPORTED);
    EXPECT_FALSE(manager_.isValidTouch(i));
  }
  Frame();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(State(i), IA::IA_NONE);
    EXPECT_EQ(manager_.GetTouch(i).x, -1);
  }
}

TEST_F(InputManagerTest, ASlotGoesPressedHeldMovedHeldReleasedReportedFree) {
  Frame();
  struct Step {
    std::vector<std::tuple<int, int, int, int>> events;
    int state;
    bool touching;
    bool released;
  } steps[] = {
      {{{IA::IA_PRESSED, 1, 10, 20}}, IA::IA_PRESSED, true, false},
      {{}, IA::IA_HELD, true, false},
      {{{IA::IA_MOVED, 1, 15, 25}}, IA::IA_MOVED, true, false},
      {{}, IA::IA_HELD, true, false},
      {{{IA::IA_RELEASED, 1, 16, 26}}, IA::IA_RELEASED, false, true},
      {{}, IA::IA_RELEASE_REPORTED, false, false},
      {{}, IA::IA_NONE, false, false},
  };
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(n++);
    for (const auto& [action, touch, x, y] : step.events) {
      manager_.AddTouchEvent(static_cast<IA::InputAction>(action), Touch(touch), x, y);
    }
    manager_.UpdateTouches();
    EXPECT_EQ(State(0), step.state);
    EXPECT_EQ(manager_.IsTouchTouching(0), step.touching);
    EXPECT_EQ(manager_.IsTouchReleased(0), step.released);
  }
  EXPECT_EQ(manager_.GetTouch(0).x, -1);
}

TEST_F(InputManagerTest, PressAndReleaseBetweenTwoFramesShowTheReleaseAtItsPosition) {
  Frame();
  Frame({{IA::IA_PRESSED, 1, 10, 20}, {IA::IA_RELEASED, 1, 30, 40}});
  EXPECT_TRUE(manager_.IsTouchReleased(0));
  EXPECT_EQ(manager_.GetTouch(0).x, 30);
  EXPECT_EQ(manager_.GetTouch(0).y, 40);
  EXPECT_EQ(manager_.GetTouch(0).touch, nullptr);
}

TEST_F(InputManagerTest, ReleasesAndMovesOfSlotsThatAreNotDownChangeNothing) {
  // Slot 0 is released-and-reported at the start: a release for it changes nothing.
  manager_.AddTouchEventDeferred(IA::IA_RELEASED, nullptr, 5, 5);
  EXPECT_EQ(State(0), IA::IA_RELEASE_REPORTED);
  EXPECT_EQ(manager_.GetTouch(0).x, -1);
  Frame();
  // Moved for a free slot (a touch without identity goes to slot 0).
  manager_.AddTouchEventDeferred(IA::IA_MOVED, nullptr, 5, 5);
  EXPECT_EQ(State(0), IA::IA_NONE);
  // Moved for a released slot.
  Frame({{IA::IA_PRESSED, 1, 1, 1}, {IA::IA_RELEASED, 1, 2, 2}});
  manager_.AddTouchEventDeferred(IA::IA_MOVED, nullptr, 9, 9);
  EXPECT_EQ(State(0), IA::IA_RELEASED);
  EXPECT_EQ(manager_.GetTouch(0).x, 2);
  // Events of a finger that holds no slot are ignored.
  manager_.AddTouchEventDeferred(IA::IA_RELEASED, Touch(7), 9, 9);
  manager_.AddTouchEventDeferred(IA::IA_MOVED, Touch(7), 9, 9);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(State(i), IA::IA_NONE);
}

TEST_F(InputManagerTest, FingersTakeFreeSlotsInOrderAndASixthIsNotTracked) {
  Frame();
  Frame({{IA::IA_PRESSED, 1, 1, 0},
         {IA::IA_PRESSED, 2, 2, 0},
         {IA::IA_PRESSED, 3, 3, 0},
         {IA::IA_PRESSED, 4, 4, 0},
         {IA::IA_PRESSED, 5, 5, 0},
         {IA::IA_PRESSED, 6, 6, 0}});
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(manager_.GetTouch(i).touch, Touch(i + 1));
    EXPECT_EQ(manager_.GetTouch(i).x, i + 1);
  }
  // The third finger moves and lifts in its own slot.
  Frame({{IA::IA_MOVED, 3, 33, 0}});
  EXPECT_EQ(State(2), IA::IA_MOVED);
  EXPECT_EQ(State(1), IA::IA_HELD);
  Frame({{IA::IA_RELEASED, 3, 34, 0}, {IA::IA_RELEASED, 6, 0, 0}});
  EXPECT_TRUE(manager_.IsTouchReleased(2));
  for (int i : {0, 1, 3, 4}) EXPECT_TRUE(manager_.IsTouchTouching(i));
}

TEST_F(InputManagerTest, FewerSlotsInUseLeaveTheOthersUntouched) {
  manager_.SetTouchCount(2);
  Frame();
  Frame({{IA::IA_PRESSED, 1, 1, 0}, {IA::IA_PRESSED, 2, 2, 0}, {IA::IA_PRESSED, 3, 3, 0}});
  EXPECT_TRUE(manager_.IsTouchTouching(1));
  EXPECT_EQ(State(2), IA::IA_NONE);
  EXPECT_FALSE(manager_.isValidTouch(2));
  EXPECT_FALSE(manager_.isValidTouch(-1));
}

TEST_F(InputManagerTest, ADoubleTapTakesASlotSoItsMovesAndReleaseAreSeen) {
  Frame();
  Frame({{IA::IA_DOUBLE_TAP, 1, 10, 10}});
  EXPECT_EQ(State(0), IA::IA_PRESSED);
  EXPECT_TRUE(manager_.IsTouchTouching(0));
  Frame({{IA::IA_MOVED, 1, 20, 10}});
  EXPECT_EQ(State(0), IA::IA_MOVED);
  Frame({{IA::IA_RELEASED, 1, 20, 10}});
  EXPECT_TRUE(manager_.IsTouchReleased(0));
}

TEST_F(InputManagerTest, AtMostTenEventsWaitForTheNextFrame) {
  Frame();
  for (int i = 0; i < 5; ++i) {
    manager_.AddTouchEvent(IA::IA_PRESSED, Touch(i + 1), i, 0);
    manager_.AddTouchEvent(IA::IA_MOVED, Touch(i + 1), i, 5);
  }
  EXPECT_EQ(manager_.GetDeferredCount(), 10);
  manager_.AddTouchEvent(IA::IA_RELEASED, Touch(1), 0, 5);  // the eleventh is dropped
  EXPECT_EQ(manager_.GetDeferredCount(), 10);
  manager_.UpdateTouches();
  EXPECT_EQ(manager_.GetDeferredCount(), 0);
  // The ten queued events all arrived; the dropped release did not.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(State(i), IA::IA_MOVED);
    EXPECT_EQ(manager_.GetTouch(i).y, 5);
  }
}

TEST_F(InputManagerTest, ClearTouchesFreesEverySlotOneFrameLater) {
  Frame();
  Frame({{IA::IA_PRESSED, 1, 1, 1}, {IA::IA_PRESSED, 2, 2, 2}});
  manager_.ClearTouches();
  EXPECT_FALSE(manager_.isValidTouch(0));
  EXPECT_EQ(manager_.GetTouch(0).touch, nullptr);
  Frame({{IA::IA_RELEASED, 1, 1, 1}});  // its finger holds no slot any more
  EXPECT_EQ(State(0), IA::IA_NONE);
}

// A finger the Desktop retired at a change of screen: its slot is free a frame later and never
// reads as touching or released, its queued events go while the other fingers' stay in order,
// and its later events find no slot.
TEST_F(InputManagerTest, AForgottenFingerLeavesItsSlotAndTheQueue) {
  Frame();
  Frame({{IA::IA_PRESSED, 1, 1, 1}, {IA::IA_PRESSED, 2, 2, 2}});
  manager_.AddTouchEvent(IA::IA_MOVED, Touch(1), 5, 5);
  manager_.AddTouchEvent(IA::IA_MOVED, Touch(2), 6, 6);
  manager_.AddTouchEvent(IA::IA_RELEASED, Touch(1), 5, 5);
  manager_.AddTouchEvent(IA::IA_RELEASED, Touch(2), 7, 7);
  manager_.ForgetTouch(Touch(1));
  EXPECT_EQ(manager_.GetDeferredCount(), 2);
  EXPECT_FALSE(manager_.IsTouchTouching(0));
  Frame();
  EXPECT_FALSE(manager_.IsTouchReleased(0)) << "the forgotten finger's release was dropped";
  EXPECT_TRUE(manager_.IsTouchReleased(1));
  EXPECT_EQ(manager_.GetTouch(1).x, 7);
  Frame({{IA::IA_MOVED, 1, 9, 9}, {IA::IA_RELEASED, 1, 9, 9}});
  EXPECT_EQ(State(0), IA::IA_NONE);
}

// --- Coordinates --------------------------------------------------------------------------------

class DeviceClass {
 public:
  explicit DeviceClass(const char* deviceClass) {
    auto settings = std::make_shared<host::Settings>();
    settings->Set(host::Device::kClassKey, deviceClass);
    previous_ = host::Settings::SetCurrent(settings);
    VUZ::Common::HardwareDevice::ResetForTesting();
  }
  ~DeviceClass() {
    host::Settings::SetCurrent(previous_);
    VUZ::Common::HardwareDevice::ResetForTesting();
  }

 private:
  std::shared_ptr<host::Settings> previous_;
};

TEST(InputManagerCoordsTest, ViewPointsBecomeLogicalScreenCoordinates) {
  struct Case {
    const char* deviceClass;
    int x, y;
    int outX, outY;
  } cases[] = {
      {"3", 100, 200, 100, 200},   // 480 x 320
      {"4", 479, 319, 479, 319},   // double-resolution art, same points
      {"6", 1000, 700, 500, 350},  // tablet: 1024 x 768 points on a 512 x 384 screen
      {"6", 1, 1, 0, 0},           // truncated toward zero
      {"7", 532, 10, 354, 6},      // 800 x 480 pixels behind 533 x 320: 1.5 pixels a point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.deviceClass) + " " + std::to_string(c.x));
    DeviceClass device(c.deviceClass);
    int x = -7;
    int y = -7;
    InputManager::ConvertInputCoords(x, y, c.x, c.y);
    EXPECT_EQ(x, c.outX);
    EXPECT_EQ(y, c.outY);
  }
}

}  // namespace
}  // namespace VUZ::Managers
