// A key's memory of the finger that holds it: it acts on a release only when the finger that
// lit it lifts on it, a finger slid off and back onto it lights it again, another finger's touches
// never light, cancel or fire it while one finger holds it, long presses change nothing, and a
// finger held when the Desktop retired the fingers that were down is let go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vuz/gui/DesktopScope.h"
#include "vuz/gui/Desktop.h"
#include "vuz/gui/HeldKey.h"
#include "vuz/gui/InputInfo.h"

namespace VUZ::GUI {
namespace {

using IA = VUZ::Managers::InputActions;

char fingers[3];
void* const kOne = &fingers[1];
void* const kTwo = &fingers[2];

struct Step {
  IA::InputAction action;
  void* finger;
  bool inside;
  bool acts = false;  // what Feed returns for this step
  bool held = false;  // whether the key is lit after it
};

TEST(HeldKeyTest, ActsOnlyForTheFingerThatLitItWhenItLiftsOnIt) {
  constexpr IA::InputAction kDown = IA::IA_PRESSED, kMove = IA::IA_MOVED, kUp = IA::IA_RELEASED;
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } const cases[] = {
      {"pressed and lifted on it", {{kDown, kOne, true, false, true}, {kUp, kOne, true, true}}},
      {"lifted off it", {{kDown, kOne, true, false, true}, {kUp, kOne, false}}},
      {"slid off before lifting",
       {{kDown, kOne, true, false, true}, {kMove, kOne, false, false, false}, {kUp, kOne, true}}},
      {"slid off and back onto it",
       {{kDown, kOne, true, false, true},
        {kMove, kOne, false, false, false},
        {kMove, kOne, true, false, true},
        {kUp, kOne, true, true}}},
      {"slid onto it", {{kDown, kOne, false}, {kMove, kOne, true, false, true}, {kUp, kOne, true, true}}},
      {"pressed elsewhere and lifted on it without moving", {{kDown, kOne, false}, {kUp, kOne, true}}},
      {"a release never pressed", {{kUp, kOne, true}}},
      {"another finger goes down on it and lifts there",
       {{kDown, kOne, true, false, true},
        {kDown, kTwo, true, false, true},
        {kUp, kTwo, true, false, true},
        {kUp, kOne, true, true}}},
      {"another finger taps elsewhere",
       {{kDown, kOne, true, false, true},
        {kDown, kTwo, false, false, true},
        {kMove, kTwo, false, false, true},
        {kUp, kTwo, false, false, true},
        {kUp, kOne, true, true}}},
      {"another finger slides across it and lifts on it",
       {{kDown, kOne, true, false, true},
        {kDown, kTwo, false, false, true},
        {kMove, kTwo, true, false, true},
        {kMove, kTwo, false, false, true},
        {kUp, kTwo, true, false, true},
        {kUp, kOne, true, true}}},
      {"another finger takes it once the first slid off",
       {{kDown, kOne, true, false, true},
        {kMove, kOne, false, false, false},
        {kDown, kTwo, true, false, true},
        {kMove, kOne, true, false, true},
        {kUp, kOne, true, false, true},
        {kUp, kTwo, true, true}}},
      {"a long press changes nothing",
       {{kDown, kOne, true, false, true},
        {IA::IA_LONG_PRESS, nullptr, false, false, true},
        {kUp, kOne, true, true}}},
      {"a double tap presses", {{IA::IA_DOUBLE_TAP, kOne, true, false, true}, {kUp, kOne, true, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldKey key;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Step& step = c.steps[i];
      Types::InputInfo info(step.action, 0, 0, step.finger, nullptr);
      EXPECT_EQ(key.Feed(info, step.inside), step.acts);
      EXPECT_EQ(key.IsHeld(), step.held);
    }
  }
}

TEST(HeldKeyTest, AFingerHeldWhenTheFingersWereRetiredIsLetGo) {
  HeldKey key;
  Types::InputInfo press(IA::IA_PRESSED, 0, 0, kOne, nullptr);
  key.Feed(press, true);
  ASSERT_TRUE(key.IsHeldBy(kOne));
  widgetfixtures::DesktopScope<> scope;
  scope.app().RetireTouches();
  EXPECT_FALSE(key.IsHeld());
  Types::InputInfo release(IA::IA_RELEASED, 0, 0, kOne, nullptr);
  EXPECT_FALSE(key.Feed(release, true)) << "a finger of the same identity lifting later";
  // Taken again after the retirement, it acts.
  key.Feed(press, true);
  EXPECT_TRUE(key.Feed(release, true));
  // A retired finger holds it for nobody: a finger that goes down after the change takes it.
  key.Feed(press, true);
  scope.app().RetireTouches();
  Types::InputInfo second(IA::IA_PRESSED, 0, 0, kTwo, nullptr);
  key.Feed(second, true);
  EXPECT_TRUE(key.IsHeldBy(kTwo));
  Types::InputInfo secondUp(IA::IA_RELEASED, 0, 0, kTwo, nullptr);
  EXPECT_TRUE(key.Feed(secondUp, true));
}

// An application that feeds two keys every touch through the Desktop's input path, as the game's
// screens feed theirs: the first key lies left of x = 100, the second right of it.
class TwoKeysApp : public Desktop {
 public:
  bool OnAppInput(Types::InputInfo& info) override {
    acted[0] += first.Feed(info, info.x < 100) ? 1 : 0;
    acted[1] += second.Feed(info, info.x >= 100) ? 1 : 0;
    return true;
  }
  HeldKey first;
  HeldKey second;
  int acted[2] = {};
};

// The system takes one finger away (a cancelled touch): the key it holds is let go at once and
// never acts, while the key the other finger holds stays held and acts on that finger's lift. A
// key whose finger was lifted without the key seeing it is no longer held either.
TEST(HeldKeyTest, AFingerTakenAwayLetsGoOfItsKeyAlone) {
  widgetfixtures::DesktopScope<TwoKeysApp> scope;
  TwoKeysApp& app = scope.app();
  auto input = [&app](IA::InputAction action, void* finger, int x) {
    app.doPerformInput(action, finger, x, 10, 1, 0.0f, nullptr);
  };
  input(IA::IA_PRESSED, kOne, 50);
  input(IA::IA_PRESSED, kTwo, 150);
  ASSERT_TRUE(app.first.IsHeldBy(kOne));
  ASSERT_TRUE(app.second.IsHeldBy(kTwo));
  app.doPerformCancel(kOne);
  EXPECT_FALSE(app.first.IsHeld()) << "the key of the finger taken away";
  EXPECT_TRUE(app.second.IsHeldBy(kTwo)) << "the other finger's key";
  input(IA::IA_RELEASED, kOne, 50);  // the host's release of the cancelled touch
  input(IA::IA_RELEASED, kTwo, 150);
  EXPECT_EQ(app.acted[0], 0);
  EXPECT_EQ(app.acted[1], 1);

  input(IA::IA_PRESSED, kOne, 50);
  ASSERT_TRUE(app.first.IsHeldBy(kOne));
  app.SetUIViewDisableInput(nullptr, false);  // the key does not see the lift
  input(IA::IA_RELEASED, kOne, 50);
  app.SetUIViewDisableInput(nullptr, true);
  EXPECT_FALSE(app.first.IsHeld()) << "its finger was lifted";
}

}  // namespace
}  // namespace VUZ::GUI
