// Tests of the analytics facade and its in-memory session.
#include <gtest/gtest.h>

#include "analytics/Ostrel.h"
#include "analytics/SessionRecorder.h"

namespace {

// Drives the static Ostrel facade with a SessionRecorder installed as its agent, so that whatever
// goes in through the facade can be read back from the recorder's key, events and errors. The
// agent is state shared by the whole process: SetUp installs the fixture's recorder and TearDown
// clears it, so no test leaves its recorder to the next. The last test stays outside the fixture
// because it needs the facade with no agent installed.
class OstrelTest : public ::testing::Test {
 protected:
  void SetUp() override { Ostrel::SetAgent(recorder_); }
  void TearDown() override { Ostrel::SetAgent(nullptr); }
  std::shared_ptr<SessionRecorder> recorder_ = std::make_shared<SessionRecorder>();
};

TEST_F(OstrelTest, SessionKeepsItsFirstKey) {
  EXPECT_FALSE(recorder_->started());
  Ostrel::startSession("KEY1");
  Ostrel::startSession("KEY2");
  EXPECT_TRUE(recorder_->started());
  EXPECT_EQ(recorder_->key(), "KEY1");
}

TEST_F(OstrelTest, EventsAreRecordedWithParametersAndTimedOnesEnd) {
  Ostrel::logEvent("launch");
  Ostrel::logEvent("buy", host::ValueDictionary{{"pack", host::Value("10")}}, false);
  Ostrel::logEvent("round", true);
  Ostrel::logEvent("round", true);
  // The two "round" events sit at indexes 2 and 3. This call ends index 3, and the two after it
  // match no open timed event, so they must neither add an entry nor mark one.
  Ostrel::endTimedEvent("round", {});
  Ostrel::endTimedEvent("never-started", {});
  Ostrel::endTimedEvent("launch", {});  // not timed: nothing to end

  const auto& events = recorder_->events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_FALSE(events[0].timed);
  EXPECT_FALSE(events[0].ended);
  EXPECT_EQ(events[1].parameters.get("pack"), host::Value("10"));
  EXPECT_FALSE(events[2].ended) << "the most recent open one ends first";
  EXPECT_TRUE(events[3].ended);
  // Index 2 is now the only open "round", so the same name reaches it.
  Ostrel::endTimedEvent("round", host::ValueDictionary{{"score", host::Value(5)}});
  EXPECT_TRUE(recorder_->events()[2].ended);
  EXPECT_EQ(recorder_->events()[2].endParameters.get("score"), host::Value(5));
}

TEST_F(OstrelTest, ErrorsAreRecordedWithOrWithoutAnException) {
  OstrelException exception{"std::out_of_range", "index 7"};
  Ostrel::logError("Uncaught Exc", "Crash", &exception);
  Ostrel::logError("net", "offline", nullptr);
  const auto& errors = recorder_->errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].errorId, "Uncaught Exc");
  EXPECT_EQ(errors[0].message, "Crash");
  ASSERT_TRUE(errors[0].exception);
  EXPECT_EQ(errors[0].exception->name, "std::out_of_range");
  EXPECT_FALSE(errors[1].exception);
}

TEST(OstrelAgentTest, WithoutAnInstalledAgentAFreshRecorderTakesTheCalls) {
  Ostrel::SetAgent(nullptr);
  Ostrel::logEvent("x");
  // Asking for the agent after the call must return the recorder that took the event; another
  // fresh one would hold none.
  auto recorder = std::dynamic_pointer_cast<SessionRecorder>(Ostrel::Agent());
  ASSERT_NE(recorder, nullptr);
  EXPECT_EQ(recorder->events().size(), 1u);
  Ostrel::SetAgent(nullptr);
}

}  // namespace
