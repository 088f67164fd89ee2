// FBInsights without the network: event dictionaries, buffer limits, timed events,
// persistence across resign-active / become-active, reporting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "SocialTestSupport.h"
#include "host/core/NotificationCenter.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBInsights.h"
#include "ios-sdk/src/FBTKJSON.h"

using namespace fbsdk;

namespace {

class FBInsightsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FBSession::setDefaultAppID(std::string("4242"));
    FBSettings::setClientToken(std::string("CLIENT"));
    FBInsights::setFlushBehavior(FBInsightsFlushBehaviorExplicitOnly);
  }
  std::shared_ptr<FBSessionInsightsState> State() {
    return FBInsights::singleton().lastSessionLoggedTo()->insightsState();
  }
  std::vector<host::ValueDictionary> Accumulated() {
    std::lock_guard<std::mutex> lock(State()->mutex());
    return State()->accumulatedEvents();
  }
  socialtest::ClientEnvironment env;
};

}  // namespace

TEST_F(FBInsightsTest, EventDictionariesCarryNameTimeAndValue) {
  FBInsights::setAppVersion(std::string("1.2"));
  FBInsights::logEvent("plain");
  FBInsights::logEvent("valued", 2.0, host::ValueDictionary{{"level", host::Value("3")}});
  const auto events = Accumulated();
  ASSERT_EQ(events.size(), 2u);
  const host::Value first = events[0].get("event");
  EXPECT_EQ(first["_eventName"], host::Value("plain"));
  EXPECT_FALSE(first.asDictionary().contains("_valueToSum"));
  EXPECT_EQ(first["_appVersion"], host::Value("1.2"));
  EXPECT_NEAR(static_cast<double>(first["_logTime"].intValue()), FBUtility::now(), 2.0);
  const host::Value second = events[1].get("event");
  EXPECT_EQ(second["_valueToSum"], host::Value(2.0));
  EXPECT_EQ(second["level"], host::Value("3"));
  EXPECT_FALSE(events[1].get("isImplicit").boolValue());
  // Events without a token go to the client-token session, whose token hides in logs.
  EXPECT_EQ(FBInsights::singleton().lastSessionLoggedTo()->accessToken(), "4242|CLIENT");
  EXPECT_EQ(FBLogger::redact("4242|CLIENT"), kFBAccessTokenReplacement);
}

TEST_F(FBInsightsTest, ExplicitEventsNeedAClientTokenAndValidParameters) {
  FBSettings::setClientToken(std::nullopt);
  try {
    FBInsights::logEvent("x");
    ADD_FAILURE() << "must raise";
  } catch (const FBException& e) {
    EXPECT_EQ(e.name(), FBInvalidOperationException);
  }
  FBSettings::setClientToken(std::string("CLIENT"));
  std::vector<host::ValueDictionary> notes;
  auto token = host::NotificationCenter::Default().AddObserver(
      FBInsightsLoggingResultNotification, nullptr,
      [&](const host::Notification& n) { notes.push_back(n.userInfo); });
  FBInsights::logEvent("bad", host::ValueDictionary{{"list", host::Value(host::ValueArray{})}});
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].get("code"), host::Value(int64_t{8}));
  EXPECT_FALSE(FBInsights::singleton().lastSessionLoggedTo());
  FBInsights::logConversionPixel(std::nullopt, 1.0);
  EXPECT_EQ(notes.size(), 2u);
  host::NotificationCenter::Default().RemoveObserver(token);
}

TEST_F(FBInsightsTest, TheThousandthEventIsCountedNotKept) {
  for (int i = 0; i < 1001; ++i) FBInsights::logEvent("e");
  EXPECT_EQ(State()->getAccumulatedEventCount(), 1000u);
  EXPECT_EQ(State()->numSkippedEventsDueToFullBuffer.load(), 1);
  State()->abandonEvents();
  EXPECT_EQ(State()->numAbandonedDueToSessionChange.load(), 1000);
  EXPECT_EQ(State()->getAccumulatedEventCount(), 0u);
}

TEST_F(FBInsightsTest, TimedEventsBelongToTheirThread) {
  auto clock = std::make_shared<host::ManualClock>(0.0, 1000.0);
  FBUtility::setClockForTesting(clock);
  std::vector<std::string> reasons;
  auto token = host::NotificationCenter::Default().AddObserver(
      FBInsightsLoggingResultNotification, nullptr, [&](const host::Notification& n) {
        reasons.push_back(n.userInfo.get(FBErrorInsightsReasonKey).stringValue());
      });
  FBInsights::startTimedEvent("level", host::ValueDictionary{{"a", host::Value("1")}}, "t1");
  FBInsights::startTimedEvent("level", {}, "t1");
  std::thread([] { FBInsights::logTimedEvent("level", {}, "t1", nullptr); }).join();
  ASSERT_EQ(reasons.size(), 2u);
  EXPECT_NE(reasons[0].find("has already been started"), std::string::npos);
  EXPECT_NE(reasons[1].find("has not yet been started on this thread"), std::string::npos);
  clock->AdvanceMs(7000);
  FBInsights::logTimedEvent("level", host::ValueDictionary{{"b", host::Value("2")}}, "t1", nullptr);
  const host::Value event = Accumulated().at(0).get("event");
  EXPECT_EQ(event["_valueToSum"], host::Value(7.0));
  EXPECT_EQ(event["_isTimedEvent"], host::Value("1"));
  EXPECT_EQ(event["a"], host::Value("1"));
  EXPECT_EQ(event["b"], host::Value("2"));
  host::NotificationCenter::Default().RemoveObserver(token);
  FBUtility::setClockForTesting(nullptr);
}

TEST_F(FBInsightsTest, ResignActiveWritesTheFileAndBecomeActiveTakesItBack) {
  FBInsights::logEvent("caf\xc3\xa9", host::ValueDictionary{{"who", host::Value("\xe2\x98\x83")}});
  FBInsights::logEvent("second");
  host::NotificationCenter::Default().Post(kFBApplicationWillResignActiveNotification);
  EXPECT_EQ(State()->getAccumulatedEventCount(), 0u);
  {
    std::lock_guard<std::mutex> lock(State()->mutex());
    EXPECT_TRUE(State()->inFlightEvents().empty());
  }
  host::Bytes file;
  ASSERT_FALSE(host::ReadFile(FBInsights::persistenceFilePath(), file));
  std::optional<host::Value> parsed = FBTKJSON::parse(std::string(file.begin(), file.end()));
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["events"].size(), 2u);
  EXPECT_EQ((*parsed)["events"].at(0)["event"]["_eventName"], host::Value("caf\xc3\xa9"));

  host::NotificationCenter::Default().Post(kFBApplicationDidBecomeActiveNotification);
  EXPECT_FALSE(std::filesystem::exists(FBInsights::persistenceFilePath()));
  std::lock_guard<std::mutex> lock(State()->mutex());
  ASSERT_EQ(State()->inFlightEvents().size(), 2u);
  EXPECT_EQ(State()->inFlightEvents()[1].get("event")["_eventName"], host::Value("second"));
}

TEST_F(FBInsightsTest, AFailedWriteKeepsTheEventsInFlight) {
  FBInsights::logEvent("kept");
  host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::Rename);
  host::NotificationCenter::Default().Post(kFBApplicationWillTerminateNotification);
  host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::None);
  std::lock_guard<std::mutex> lock(State()->mutex());
  ASSERT_EQ(State()->inFlightEvents().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(FBInsights::persistenceFilePath()));
}

TEST_F(FBInsightsTest, DamagedOrHostileFilesGiveNoData) {
  const struct {
    const char* name;
    std::string text;
    size_t events;
  } cases[] = {
      {"not json", "{{{", 0},
      {"not an object", "[1,2]", 0},
      {"bad entries",
       R"({"numAbandoned": -4, "numSkipped": 1e30, "events": [1, {"event": 2}, {"event": {"_eventName": "ok"}}]})",
       1},
  };
  for (const auto& c : cases) {
    std::ofstream(FBInsights::persistenceFilePath()) << c.text;
    std::optional<host::ValueDictionary> data = FBInsights::retrievePersistedInsightsData();
    if (c.events == 0) {
      EXPECT_FALSE(data) << c.name;
      continue;
    }
    ASSERT_TRUE(data) << c.name;
    EXPECT_EQ(data->get("events").size(), c.events);
    EXPECT_EQ(data->get("numAbandoned").intValue(), 0);
    EXPECT_EQ(data->get("numSkipped").intValue(), INT32_MAX);
  }
}

TEST_F(FBInsightsTest, EventsLoggedOffTheMainThreadResolveTheirSessionThere) {
  std::thread([] { FBInsights::logEvent("from a worker"); }).join();
  EXPECT_FALSE(FBInsights::singleton().lastSessionLoggedTo());
  host::RunLoop::Main().RunUntilIdle();
  ASSERT_TRUE(FBInsights::singleton().lastSessionLoggedTo());
  EXPECT_EQ(State()->getAccumulatedEventCount(), 1u);
}
