// A key's memory of the finger that holds it: it acts on a release only when the finger that
// lit it lifts on it, follows the latest press or move, ignores long presses, and lets go of a
// finger held when the Desktop retired the fingers that were down.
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
};

TEST(HeldKeyTest, ActsOnlyForTheFingerThatLitItWhenItLiftsOnIt) {
  struct Case {
    const char* name;
    std::vector<Step> steps;  // the last one is the release whose result is checked
    bool acts;
  } const cases[] = {
      {"pressed and lifted on it", {{IA::IA_PRESSED, kOne, true}, {IA::IA_RELEASED, kOne, true}}, true},
      {"lifted off it", {{IA::IA_PRESSED, kOne, true}, {IA::IA_RELEASED, kOne, false}}, false},
      {"slid off before lifting",
       {{IA::IA_PRESSED, kOne, true}, {IA::IA_MOVED, kOne, false}, {IA::IA_RELEASED, kOne, true}},
       false},
      {"slid onto it",
       {{IA::IA_PRESSED, kOne, false}, {IA::IA_MOVED, kOne, true}, {IA::IA_RELEASED, kOne, true}},
       true},
      {"pressed elsewhere and lifted on it without moving",
       {{IA::IA_PRESSED, kOne, false}, {IA::IA_RELEASED, kOne, true}},
       false},
      {"a release never pressed", {{IA::IA_RELEASED, kOne, true}}, false},
      {"another finger lifts on it",
       {{IA::IA_PRESSED, kOne, true}, {IA::IA_PRESSED, kTwo, true}, {IA::IA_RELEASED, kOne, true}},
       false},
      {"another finger's release lets it go",
       {{IA::IA_PRESSED, kOne, true}, {IA::IA_RELEASED, kTwo, true}, {IA::IA_RELEASED, kOne, true}},
       false},
      {"a long press changes nothing",
       {{IA::IA_PRESSED, kOne, true}, {IA::IA_LONG_PRESS, nullptr, false}, {IA::IA_RELEASED, kOne, true}},
       true},
      {"a double tap presses", {{IA::IA_DOUBLE_TAP, kOne, true}, {IA::IA_RELEASED, kOne, true}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldKey key;
    bool acted = false;
    for (const Step& step : c.steps) {
      Types::InputInfo info(step.action, 0, 0, step.finger, nullptr);
      acted = key.Feed(info, step.inside);
    }
    EXPECT_EQ(acted, c.acts);
    EXPECT_FALSE(key.IsHeld()) << "a release lets the key go";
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
}

}  // namespace
}  // namespace VUZ::GUI
