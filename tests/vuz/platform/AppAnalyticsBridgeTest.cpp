/*
 * Sends events through the OS_ functions and reads them back from the analytics agent of the
 * runtime environment, in the order they were logged.
 */
#include <gtest/gtest.h>

#include "tests/vuz/platform/RuntimeFixture.h"
#include "vuz/platform/AppAnalyticsBridge.h"

namespace {

TEST(AppAnalyticsBridgeTest, EventsReachTheAgent) {
  runtimetest::RuntimeEnvironment env(false);
  OS_logEvent("menu");
  OS_logEvent("mode", "blitz", "name", true);
  OS_logEventTimed("round");
  OS_endEventTimed("round");
  OS_logEvent(nullptr);

  const auto& events = env.analytics().events();
  // Five calls leave three events: ending a timed event adds none, and a null name is dropped.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "menu");
  EXPECT_FALSE(events[0].timed);
  EXPECT_EQ(events[1].name, "mode");
  EXPECT_TRUE(events[1].timed);
  ASSERT_EQ(events[1].parameters.size(), 1u);
  ASSERT_NE(events[1].parameters.find("name"), nullptr);  // the key is the third argument
  EXPECT_EQ(events[1].parameters.find("name")->asString(), "blitz");
  EXPECT_EQ(events[2].name, "round");
  EXPECT_TRUE(events[2].timed);
}

// A parameter that cannot be made an ASCII text is left out; the event still goes.
TEST(AppAnalyticsBridgeTest, ParameterThatIsNotAsciiIsDropped) {
  runtimetest::RuntimeEnvironment env(false);
  // The bytes above 0x7f are UTF-8 for an accented letter, so this value fails the ASCII rule. The
  // null value below is left out the same way.
  OS_logEvent("skin", "\xc3\xa9t\xc3\xa9", "name", false);
  OS_logEvent("skin", nullptr, "name", false);
  ASSERT_EQ(env.analytics().events().size(), 2u);
  EXPECT_EQ(env.analytics().events()[0].parameters.size(), 0u);
  EXPECT_EQ(env.analytics().events()[1].parameters.size(), 0u);
}

}  // namespace
