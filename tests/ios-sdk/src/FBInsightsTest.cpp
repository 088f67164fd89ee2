// FBInsights without the network: event dictionaries, buffer limits, timed events,
// persistence across resign-active / become-active, reporting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "SocialTestSupport.h"
#include "host/core/AtomicFileForTesting.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/NotificationCenter.h"
#include "host/core/StoreFile.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBInsights.h"
#include "ios-sdk/src/FBTKJSON.h"
#include "tests/support/FillTheBound.h"
#include "tests/support/UnreadableNow.h"

using namespace fbsdk;

namespace {

// Fixture for tests that look inside the event state of a session. An event first sits in the
// accumulated list; persisting or reloading can leave it in the in-flight list. The environment is
// a member, so it is set up before SetUp runs and is built anew for each test.
class FBInsightsTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  // What the client is given at every start.
  static void Start() {
    // The app ID and client token together make the token of the session that takes events without
    // a user, "4242|CLIENT". The explicit-only flush setting keeps events in the buffer, where the
    // tests can count them.
    FBSession::setDefaultAppID(std::string("4242"));
    FBSettings::setClientToken(std::string("CLIENT"));
    FBInsights::setFlushBehavior(FBInsightsFlushBehaviorExplicitOnly);
  }
  // Ends a run as the application does, and starts the next one in the same folders.
  static void NextRun() {
    // The order matters. The termination notice goes out while the old state still exists, so its
    // events can be written; only then is the state reset and the file holds let go. Start comes
    // last because the new run needs its app ID and client token again.
    host::NotificationCenter::Default().Post(kFBApplicationWillTerminateNotification);
    socialtest::ResetClientState();
    host::ReleaseHoldsForTesting();
    Start();
  }
  // Takes the state mutex itself, so a caller must not already hold it: a std::mutex cannot be
  // locked twice by one thread.
  std::vector<std::string> InFlightNames() {
    std::vector<std::string> names;
    std::lock_guard<std::mutex> lock(State()->mutex());
    for (const auto& e : State()->inFlightEvents()) names.push_back(e.get("event")["_eventName"].asString());
    return names;
  }
  // Goes through the session of the last logged event. No such session exists until an event has
  // been resolved in the current run, so log one before calling this.
  std::shared_ptr<FBSessionInsightsState> State() {
    return FBInsights::singleton().lastSessionLoggedTo()->insightsState();
  }
  // The copy for the caller is made before the lock is released, so it can be read afterwards
  // without the mutex.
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
  // An event logged without a value has no sum key at all, which differs from a sum of zero.
  EXPECT_FALSE(first.asDictionary().contains("_valueToSum"));
  EXPECT_EQ(first["_appVersion"], host::Value("1.2"));
  // The log time is a whole number of seconds, hence a tolerance of two seconds and not equality.
  EXPECT_NEAR(static_cast<double>(first["_logTime"].intValue()), FBUtility::now(), 2.0);
  const host::Value second = events[1].get("event");
  EXPECT_EQ(second["_valueToSum"], host::Value(2.0));
  EXPECT_EQ(second["level"], host::Value("3"));
  // The implicit flag sits beside the inner event dictionary, not in it.
  EXPECT_FALSE(events[1].get("isImplicit").boolValue());
  // Events without a token go to the client-token session, whose token hides in logs.
  EXPECT_EQ(FBInsights::singleton().lastSessionLoggedTo()->accessToken(), "4242|CLIENT");
  EXPECT_EQ(FBLogger::redact("4242|CLIENT"), kFBAccessTokenReplacement);
}

TEST_F(FBInsightsTest, ExplicitEventsNeedAClientTokenAndValidParameters) {
  // Without a client token an explicit event throws to its caller, whereas the bad arguments
  // further down are reported by notification.
  FBSettings::setClientToken(std::nullopt);
  try {
    FBInsights::logEvent("x");
    ADD_FAILURE() << "must raise";
  } catch (const FBException& e) {
    EXPECT_EQ(e.name(), FBInvalidOperationException);
  }
  FBSettings::setClientToken(std::string("CLIENT"));
  std::vector<host::ValueDictionary> notes;
  // The observer writes to a local vector by reference, so it has to be removed before the test
  // returns.
  auto token = host::NotificationCenter::Default().AddObserver(
      FBInsightsLoggingResultNotification, nullptr,
      [&](const host::Notification& n) { notes.push_back(n.userInfo); });
  // An array is not an accepted parameter value. The event is turned down before a session is
  // chosen, which is why no last session exists afterwards.
  FBInsights::logEvent("bad", host::ValueDictionary{{"list", host::Value(host::ValueArray{})}});
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].get("code"), host::Value(int64_t{8}));
  EXPECT_FALSE(FBInsights::singleton().lastSessionLoggedTo());
  // A missing pixel ID is reported the same way, with a second notification and no exception.
  FBInsights::logConversionPixel(std::nullopt, 1.0);
  EXPECT_EQ(notes.size(), 2u);
  host::NotificationCenter::Default().RemoveObserver(token);
}

TEST_F(FBInsightsTest, TheThousandthEventIsCountedNotKept) {
  // The buffer holds 1000 events. The 1001st is not stored and only raises the skipped counter to
  // 1.
  for (int i = 0; i < 1001; ++i) FBInsights::logEvent("e");
  EXPECT_EQ(State()->getAccumulatedEventCount(), 1000u);
  EXPECT_EQ(State()->numSkippedEventsDueToFullBuffer.load(), 1);
  // Abandoning adds the number of dropped events to its own counter and empties the buffer, so
  // 1000 moves from one count to the other.
  State()->abandonEvents();
  EXPECT_EQ(State()->numAbandonedDueToSessionChange.load(), 1000);
  EXPECT_EQ(State()->getAccumulatedEventCount(), 0u);
}

TEST_F(FBInsightsTest, TimedEventsBelongToTheirThread) {
  // Time moves only when the test advances it, which lets the duration below be compared exactly.
  auto clock = std::make_shared<host::ManualClock>(0.0, 1000.0);
  FBUtility::setClockForTesting(clock);
  std::vector<std::string> reasons;
  auto token = host::NotificationCenter::Default().AddObserver(
      FBInsightsLoggingResultNotification, nullptr, [&](const host::Notification& n) {
        reasons.push_back(n.userInfo.get(FBErrorInsightsReasonKey).stringValue());
      });
  FBInsights::startTimedEvent("level", host::ValueDictionary{{"a", host::Value("1")}}, "t1");
  // A second start with the same name and tag is refused and the first one stays in force: its
  // parameter "a" is still there when the event is logged.
  FBInsights::startTimedEvent("level", {}, "t1");
  // The worker uses the right name and tag and still fails, because started events are kept per
  // thread. Joining first means the reasons are not read while the worker may be adding to them.
  std::thread([] { FBInsights::logTimedEvent("level", {}, "t1", nullptr); }).join();
  ASSERT_EQ(reasons.size(), 2u);
  EXPECT_NE(reasons[0].find("has already been started"), std::string::npos);
  EXPECT_NE(reasons[1].find("has not yet been started on this thread"), std::string::npos);
  clock->AdvanceMs(7000);
  // Ending the event on the thread that started it turns 7000 ms into a value of 7.0 seconds and
  // merges the parameters of the start with those given here.
  FBInsights::logTimedEvent("level", host::ValueDictionary{{"b", host::Value("2")}}, "t1", nullptr);
  const host::Value event = Accumulated().at(0).get("event");
  EXPECT_EQ(event["_valueToSum"], host::Value(7.0));
  EXPECT_EQ(event["_isTimedEvent"], host::Value("1"));
  EXPECT_EQ(event["a"], host::Value("1"));
  EXPECT_EQ(event["b"], host::Value("2"));
  host::NotificationCenter::Default().RemoveObserver(token);
  // The clock is shared by the whole process, so the manual one is taken out again for the tests
  // that follow.
  FBUtility::setClockForTesting(nullptr);
}

TEST_F(FBInsightsTest, ResignActiveWritesTheFileAndBecomeActiveTakesItBack) {
  // The name and the parameter hold UTF-8 bytes outside ASCII, so the test also shows that text
  // survives the way into the file and back through the parser.
  FBInsights::logEvent("caf\xc3\xa9", host::ValueDictionary{{"who", host::Value("\xe2\x98\x83")}});
  FBInsights::logEvent("second");
  host::NotificationCenter::Default().Post(kFBApplicationWillResignActiveNotification);
  EXPECT_EQ(State()->getAccumulatedEventCount(), 0u);
  {
    // The extra scope gives up the mutex before the next notification, whose handling changes the
    // same state.
    std::lock_guard<std::mutex> lock(State()->mutex());
    EXPECT_TRUE(State()->inFlightEvents().empty());
  }
  host::Bytes file;
  // ReadFile returns an error value, so false means the file was read.
  ASSERT_FALSE(host::ReadFile(FBInsights::persistenceFilePath(), file));
  std::optional<host::Value> parsed = FBTKJSON::parse(std::string(file.begin(), file.end()));
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["events"].size(), 2u);
  EXPECT_EQ((*parsed)["events"].at(0)["event"]["_eventName"], host::Value("caf\xc3\xa9"));

  host::NotificationCenter::Default().Post(kFBApplicationDidBecomeActiveNotification);
  // Taking the events back removes the file, so they cannot be loaded a second time. They return
  // to the in-flight list in their old order, not to the accumulated one.
  EXPECT_FALSE(std::filesystem::exists(FBInsights::persistenceFilePath()));
  std::lock_guard<std::mutex> lock(State()->mutex());
  ASSERT_EQ(State()->inFlightEvents().size(), 2u);
  EXPECT_EQ(State()->inFlightEvents()[1].get("event")["_eventName"], host::Value("second"));
}

// The persisted events read back at the largest file their writer takes: an event whose parameter
// makes the file exactly its bound comes back whole at the next start. One byte more is not
// written, and the event stays in flight.
TEST_F(FBInsightsTest, PersistedEventsReadBackAtTheLargestFileTheirWriterTakes) {
  // A fixed time gives every run the same log time, so the file size depends only on the length of
  // the blob.
  auto clock = std::make_shared<host::ManualClock>(0.0, 1.7e9);
  FBUtility::setClockForTesting(clock);
  const std::filesystem::path file = FBInsights::persistenceFilePath();
  // Starts a run, logs one event of the given blob size and tells whether a file was written. The
  // removal has to follow NextRun, because ending the previous run may itself write a file, which
  // would then pass for the result of this one.
  auto persist = [&](size_t size) {
    NextRun();
    std::filesystem::remove(file);
    FBInsights::logEvent("large", host::ValueDictionary{{"blob", host::Value(std::string(size, 'x'))}});
    host::NotificationCenter::Default().Post(kFBApplicationWillResignActiveNotification);
    return std::filesystem::exists(file);
  };
  const size_t size = testsupport::FillTheBound(persist, file, kFBInsightsMaxPersistedFileBytes);
  ASSERT_GT(size, 0u);
  NextRun();
  host::NotificationCenter::Default().Post(kFBApplicationDidBecomeActiveNotification);
  // Logging gives the new run a session, which State needs. This event is only accumulated, so the
  // single in-flight entry is the large one from the file.
  FBInsights::logEvent("next");
  {
    std::lock_guard<std::mutex> lock(State()->mutex());
    ASSERT_EQ(State()->inFlightEvents().size(), 1u);
    EXPECT_EQ(State()->inFlightEvents()[0].get("event")["blob"].asString().size(), size);
  }
  // Each persist begins a new run, so the one in-flight event counted below is the one that was
  // just too large.
  EXPECT_FALSE(persist(size + 1));
  {
    std::lock_guard<std::mutex> lock(State()->mutex());
    ASSERT_EQ(State()->inFlightEvents().size(), 1u);
  }
  FBUtility::setClockForTesting(nullptr);
}

TEST_F(FBInsightsTest, AFailedWriteKeepsTheEventsInFlight) {
  FBInsights::logEvent("kept");
  // The write is made to fail at its rename step, and the setting is cleared directly after the
  // notification so that later writes work again. The event must then be in memory, as no file was
  // left at the final path.
  host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::Rename);
  host::NotificationCenter::Default().Post(kFBApplicationWillTerminateNotification);
  host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::None);
  std::lock_guard<std::mutex> lock(State()->mutex());
  ASSERT_EQ(State()->inFlightEvents().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(FBInsights::persistenceFilePath()));
}

TEST_F(FBInsightsTest, DamagedOrHostileFilesGiveNoData) {
  // A count of 0 means the whole file is rejected and also selects the branch below. The last row
  // is a proper object with bad parts, from which the usable rest is kept.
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
    const std::string path = FBInsights::persistenceFilePath();
    // Removes the copy left by the row before, so the text compared below can only come from this
    // row.
    std::filesystem::remove(path + ".corrupt");
    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before it is read back.
    std::ofstream(path) << c.text;
    std::optional<host::ValueDictionary> data = FBInsights::retrievePersistedInsightsData();
    if (c.events == 0) {
      EXPECT_FALSE(data) << c.name;
      // Not ours: kept aside, not written over by the next persist.
      EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
      std::ifstream kept(path + ".corrupt");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), c.text)
          << c.name;
      continue;
    }
    ASSERT_TRUE(data) << c.name;
    // Of the three entries, 1 is not a dictionary and the second has a number as its event, so
    // only "ok" remains.
    EXPECT_EQ(data->get("events").size(), c.events);
    // Counters are brought into range instead of spoiling the file: -4 becomes 0 and 1e30 becomes
    // INT32_MAX.
    EXPECT_EQ(data->get("numAbandoned").intValue(), 0);
    EXPECT_EQ(data->get("numSkipped").intValue(), INT32_MAX);
  }
}

// Events kept from an earlier run whose file cannot be read at this start (no descriptor, no
// permission) are neither taken for none nor written over: the file stays as it is for the run,
// one line names it, this run's events stay in memory, and the next run takes the earlier ones.
TEST_F(FBInsightsTest, APersistedFileThatCannotBeReadNowIsKeptForTheNextRun) {
  const std::string path = FBInsights::persistenceFilePath();
  const std::string folder = std::filesystem::path(path).parent_path().string();
  for (const testsupport::UnreadableWay& way : testsupport::kUnreadableWays) {
    SCOPED_TRACE(way.name);
    // A way that this machine cannot produce is reported and passed over, and the other ways are
    // still tested.
    if (auto why = testsupport::CannotMakeUnreadable(way)) {
      std::cout << "[ SKIPPED  ] " << way.name << ": " << *why << "\n";
      continue;
    }
    std::filesystem::remove(path);
    NextRun();
    FBInsights::logEvent("earlier");
    host::NotificationCenter::Default().Post(kFBApplicationWillResignActiveNotification);
    // The snapshot covers the whole folder, so the later comparison also notices an extra file
    // beside the persisted one.
    const auto before = testsupport::FilesOf(folder);
    ASSERT_EQ(before.count(std::filesystem::path(path).filename().string()), 1u);

    NextRun();
    host::CaptureLog log;
    host::NotificationCenter::Default().Post(kFBApplicationDidBecomeActiveNotification);
    {
      // The file is unreadable only inside this scope. The two notifications that follow could
      // write to it again, so they show that one failed read protects it for the rest of the run.
      testsupport::Unreadable unreadable(way, path);
      ASSERT_TRUE(unreadable.made());
      FBInsights::logEvent("this run");  // takes in what the file holds: it cannot
    }
    EXPECT_TRUE(InFlightNames().empty());
    host::NotificationCenter::Default().Post(kFBApplicationWillResignActiveNotification);
    // The event may be in either list after the refused write, so the sum is checked: it must be
    // there exactly once.
    EXPECT_EQ(State()->getAccumulatedEventCount() + InFlightNames().size(), 1u) << "kept in memory";
    host::NotificationCenter::Default().Post(kFBApplicationWillTerminateNotification);
    EXPECT_EQ(testsupport::FilesOf(folder), before);
    // Each line adds 0 or 1. The run tries to read and then twice to persist, yet the path may be
    // named only once.
    size_t naming = 0;
    for (const auto& line : log.lines()) naming += line.message.find(path) != std::string::npos;
    EXPECT_EQ(naming, 1u) << log.text();
    EXPECT_TRUE(log.Contains(path + " cannot be read now")) << log.text();

    // With the file readable again, "earlier" comes back alone: "next run" is accumulated, and
    // "this run" was held only in the memory of its own run.
    NextRun();
    host::NotificationCenter::Default().Post(kFBApplicationDidBecomeActiveNotification);
    FBInsights::logEvent("next run");
    EXPECT_EQ(InFlightNames(), std::vector<std::string>{"earlier"});
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST_F(FBInsightsTest, EventsLoggedOffTheMainThreadResolveTheirSessionThere) {
  std::thread([] { FBInsights::logEvent("from a worker"); }).join();
  // The worker has finished, but the session is chosen by work queued for the main thread, so
  // there is none until the main loop has run.
  EXPECT_FALSE(FBInsights::singleton().lastSessionLoggedTo());
  host::RunLoop::Main().RunUntilIdle();
  // This has to be an ASSERT, because State dereferences the session on the next line.
  ASSERT_TRUE(FBInsights::singleton().lastSessionLoggedTo());
  EXPECT_EQ(State()->getAccumulatedEventCount(), 1u);
}
