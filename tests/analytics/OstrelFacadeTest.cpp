// The facade with the real agent: start once, kept settings, forwarding through the queue,
// resume gaps on the manual clock, launch options and the push token.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/OstrelAutoIncrement.h"
#include "host/core/Log.h"
#include "tests/analytics/AnalyticsFixture.h"

namespace {

using analyticstest::AnalyticsFixture;

// Drives the static Ostrel calls against the real agent and checks what reaches the session, the
// log and the crash reporter. Work is handed to a queue, so several tests drain it before they
// move the clock or read what queued work changes. Time comes from a manual clock, which makes
// pause gaps exact to the millisecond. Agent state outlives a single call, so the test that needs
// several fresh starts puts in a new agent and resets it each round. Crash reporting goes through
// a replaceable reporter, for which two tests install fakes.
class OstrelFacadeTest : public AnalyticsFixture {};

// The space character alone is removed from the key: " A B\tC\n " becomes "AB\tC\n", with tab and
// newline kept. The second start logs its complaint and leaves the first key in place.
TEST_F(OstrelFacadeTest, StartsOnceWithBlanksRemovedFromTheKey) {
  host::CaptureLog log;
  Ostrel::startSession(" A B\tC\n ");
  Ostrel::startSession("OTHER");
  EXPECT_NE(log.text().find(
                "Ostrel: startSession has been called already. It should only be called once. Returning."),
            std::string::npos);
  EXPECT_NE(log.text().find("Ostrel: Starting session on Agent Version [114] "), std::string::npos);
  auto s = Session();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->apiKey, "AB\tC\n");
  EXPECT_EQ(*OstrelImpl::instance().apiKey(), "AB\tC\n");
}

// Without a session an event is dropped rather than held back, while user id, gender, app version
// and the pause setting are kept and show up in the session once it starts.
TEST_F(OstrelFacadeTest, CallsBeforeStartReachNoSessionButSettingsCarryOver) {
  Ostrel::logEvent("early");
  Ostrel::setUserID("u1");
  Ostrel::setGender("f");
  Ostrel::setAppVersion("2.5");
  Ostrel::setSessionReportsOnPauseEnabled(false);
  Ostrel::startSession("KEY");
  Ostrel::logEvent("late");
  auto s = Session();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->eventCounts.count("early"), 0u);
  EXPECT_EQ(s->eventCounts.count("late"), 1u) << "logged right after start, reaches the first session";
  EXPECT_EQ(*s->userID, "u1");
  EXPECT_EQ(s->gender, 0);
  EXPECT_EQ(s->appVersion, "2.5");
  EXPECT_FALSE(s->sessionReportsOnPauseEnabled);

  host::CaptureLog log;
  // The app version is fixed at start: a later call logs a line and leaves 2.5 in place.
  Ostrel::setAppVersion("3.0");
  EXPECT_NE(log.text().find("Ostrel: Please call setAppVersion before startSession."), std::string::npos);
  EXPECT_EQ(*Ostrel::appVersion(), "2.5");
}

TEST_F(OstrelFacadeTest, DebugLinesMaskPersonalValues) {
  Ostrel::setDebugLogEnabled(true);
  host::CaptureLog log;
  Ostrel::startSession("SECRETKEY");
  Ostrel::setUserID("alice@example");
  Ostrel::setGender("m");
  Ostrel::setPushToken(host::Bytes{0xDE, 0xAD, 0xBE, 0xEF});
  // Lines logged by queued work must be in before the text is taken, or the checks for absent
  // values could pass too early.
  Drain();
  std::string text = log.text();
  EXPECT_EQ(text.find("SECRETKEY"), std::string::npos);
  EXPECT_EQ(text.find("alice@example"), std::string::npos);
  EXPECT_EQ(text.find("deadbeef"), std::string::npos);
  // Shows that debug lines were written at all; with a silent log the three checks above would
  // pass for nothing.
  EXPECT_NE(text.find("Ostrel: setUserID["), std::string::npos);
}

// Resume after a pause: a gap longer than the continuation time opens a new session and
// restarts numbering; anything else continues the session.
TEST_F(OstrelFacadeTest, ResumeGaps) {
  struct Case {
    const char* what;
    // 3000000 s is 3000000000 ms, which wrapped to 32 bits would be -1294967296; a gap of 10001 ms
    // would then count as longer and open a new session.
    int continueSeconds;
    bool pause;
    double gapMs;
    bool newSession;
  } cases[] = {
      {"no pause", 10, false, 50000, false},
      {"10000 ms", 10, true, 10000, false},
      {"10001 ms", 10, true, 10001, true},
      {"continuation 0, 1 ms", 0, true, 1, true},
      {"continuation 0, 0 ms", 0, true, 0, false},
      // 3000000 s in ms overflows 32 bits; the product is taken in 64 bits.
      {"continuation 3000000 s", 3000000, true, 10001, false},
  };
  for (const auto& c : cases) {
    // startSession works once, so each case needs a new agent and cleared state; otherwise the
    // session and numbering of the case before would carry over.
    Ostrel::SetAgent(std::make_shared<OstrelServiceAgent>());
    OstrelServiceAgent::ResetForTesting();
    Ostrel::setSessionContinueSeconds(c.continueSeconds);
    Ostrel::startSession("KEY");
    Ostrel::logEvent("one");
    Ostrel::logEvent("two");
    auto before = Session();
    if (c.pause) Ostrel::pauseSession();
    // The queued pause has to finish before the clock moves, so that the whole gap lies between
    // pause and resume.
    Drain();
    clock_->AdvanceMs(c.gapMs);
    Ostrel::resumeSession();
    Ostrel::logEvent("after");
    auto after = Session();
    ASSERT_TRUE(before && after) << c.what;
    // Compares pointers: before still owns the old session, so a new one cannot have the same
    // address.
    EXPECT_EQ(after != before, c.newSession) << c.what;
    int64_t number = after->eventLog.back().eventLogId;
    // "one" and "two" took numbers 1 and 2, so "after" gets 3 in a continued session and 1 in a
    // new one.
    EXPECT_EQ(number, c.newSession ? 1 : 3) << c.what << ": numbering restarts after the setup";
    if (!c.newSession && c.pause) {
      EXPECT_EQ(after->totalPauseIntervalMillis, static_cast<int64_t>(c.gapMs)) << c.what;
    }
  }
}

TEST_F(OstrelFacadeTest, LifecycleNotificationsDriveTheSession) {
  Ostrel::startSession("KEY");
  auto& center = host::NotificationCenter::Default();
  center.Post(Ostrel::kApplicationDidBecomeActive);  // first one after launch: no pause date
  auto first = Session();
  center.Post(Ostrel::kApplicationWillResignActive);
  Drain();
  EXPECT_TRUE(first->pauseTime);
  AdvanceSeconds(5);
  center.Post(Ostrel::kApplicationDidBecomeActive);
  EXPECT_EQ(Session(), first);
  // A resume within the continuation time clears the pause date, so the next pause is measured
  // from its own start.
  EXPECT_FALSE(first->pauseTime);
  center.Post(Ostrel::kApplicationWillTerminate);
  Drain();
  EXPECT_TRUE(first->endTime);
}

TEST_F(OstrelFacadeTest, ErrorsGetTheLiveReportOnlyWithCrashReporting) {
  struct Live : OstrelCrashReporting {
    bool enableCrashReporter(host::ErrorPtr*) override { return true; }
    std::optional<host::Bytes> generateLiveReport(host::ErrorPtr*) override { return host::Bytes{7}; }
    bool hasPendingCrashReport() override { return false; }
    std::optional<host::Bytes> loadPendingCrashReportData(host::ErrorPtr*) override { return std::nullopt; }
    bool purgePendingCrashReport(host::ErrorPtr*) override { return false; }
    bool crashReportDecodes(const host::Bytes&, host::ErrorPtr*) override { return true; }
    bool setAsidePendingCrashReport(host::ErrorPtr*) override { return false; }
  };
  Ostrel::startSession("KEY");
  OstrelException exception{"std::out_of_range", "index 7"};
  Ostrel::logError("Uncaught Exc", "Crash", &exception);
  // With crash reporting on, the process's crash reporter gives a live report of the caller.
  Ostrel::setCrashReportingEnabled(true);
  Ostrel::logError("net", "offline", host::Error::Make("net", 3, "no route"));
  // No drain comes before this swap, so the second error's report has to be taken during its
  // logError call; taken later, it could be the single byte 7 from Live.
  OstrelCrashReporting::SetCurrent(std::make_shared<Live>());
  // The cast names the exception overload for a null pointer; the error is still recorded, with
  // "nil" as its text.
  Ostrel::logError("third", "m", static_cast<const OstrelException*>(nullptr));
  auto s = Session();
  ASSERT_EQ(s->errors.size(), 3u);
  EXPECT_EQ(s->errors[0].exceptionText, "std::out_of_range: index 7");
  EXPECT_EQ(s->errors[0].type, 2);
  EXPECT_EQ(s->errors[1].type, 1);
  EXPECT_TRUE(s->errors[0].crashData.empty());
  ASSERT_GE(s->errors[1].crashData.size(), 8u);
  // The length 8 covers seven letters and the byte 0x01; the size check above keeps the slice
  // within the data.
  EXPECT_EQ(std::string(s->errors[1].crashData.begin(), s->errors[1].crashData.begin() + 8),
            std::string("qfcrash\x01", 8));
  EXPECT_EQ(s->errors[2].exceptionText, "nil");
  EXPECT_EQ(s->errors[2].crashData, host::Bytes{7});
}

// With crash reporting on, the crash reporter is enabled only once the new session has taken the
// crash log an earlier run left (saved with the crashed session, then purged): a crash of this run
// in between would otherwise write over it.
TEST_F(OstrelFacadeTest, TheCrashReporterIsEnabledOnceTheWaitingLogIsKept) {
  // Notes load, purge, enable and set aside in the order they happen. Asking whether a report is
  // pending is not noted, so the agent may ask as often as it likes.
  struct Recording : OstrelCrashReporting {
    bool enableCrashReporter(host::ErrorPtr*) override { return record("enable"); }
    std::optional<host::Bytes> generateLiveReport(host::ErrorPtr*) override { return std::nullopt; }
    bool hasPendingCrashReport() override { return waiting; }
    std::optional<host::Bytes> loadPendingCrashReportData(host::ErrorPtr*) override {
      record("load");
      return host::Bytes{'l', 'o', 'g'};
    }
    bool purgePendingCrashReport(host::ErrorPtr*) override {
      waiting = false;
      return record("purge");
    }
    bool crashReportDecodes(const host::Bytes&, host::ErrorPtr*) override { return true; }
    bool setAsidePendingCrashReport(host::ErrorPtr*) override { return record("set aside"); }
    bool record(const std::string& step) {
      std::lock_guard<std::mutex> lock(mu);
      steps.push_back(step);
      return true;
    }
    std::mutex mu;
    std::vector<std::string> steps;
    // Read and cleared outside the mutex, hence atomic; the mutex guards steps alone.
    std::atomic<bool> waiting{true};
  };
  auto reporter = std::make_shared<Recording>();
  OstrelCrashReporting::SetCurrent(reporter);
  Ostrel::setCrashReportingEnabled(true);
  Ostrel::startSession("KEY");
  Drain();
  std::lock_guard<std::mutex> lock(reporter->mu);
  // The whole list is compared, so a second load, a set-aside log or an enable before the purge
  // fails too.
  EXPECT_EQ(reporter->steps, (std::vector<std::string>{"load", "purge", "enable"}));
}

// Each value becomes an array of strings: 3 gives "3", and the date 1.5 s gives its milliseconds,
// "1500". Inside a list the nested array is left out and the rest kept; a dictionary under an
// ordinary key is dropped with its key.
TEST_F(OstrelFacadeTest, LaunchOptionsBecomeStringArrays) {
  host::ValueDictionary options;
  options.set("count", 3);
  options.set("when", host::Value::Date(1.5));
  options.set("list", host::ValueArray{host::Value("a"), host::Value(host::ValueArray{}), host::Value(2.5)});
  options.set("skipped", host::ValueDictionary{});
  Ostrel::setLaunchOptions(host::Value(options));
  auto got = Ostrel::launchOptions();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->get("count"), host::Value(host::ValueArray{host::Value("3")}));
  EXPECT_EQ(got->get("when"), host::Value(host::ValueArray{host::Value("1500")}));
  EXPECT_EQ(got->get("list"), host::Value(host::ValueArray{host::Value("a"), host::Value("2.5")}));
  EXPECT_FALSE(got->contains("skipped"));

  host::ValueDictionary known;
  known.set("UIApplicationLaunchOptionsURLKey", "skyvexer://x");
  known.set("UIApplicationLaunchOptionsRemoteNotificationKey", host::ValueDictionary{{"a", 1}});
  Ostrel::setLaunchOptions(host::Value(known));
  got = Ostrel::launchOptions();
  EXPECT_EQ(got->get("UIApplicationLaunchOptionsURLKey"),
            host::Value(host::ValueArray{host::Value("skyvexer://x")}));
  // A remote notification's dictionary is marked by a key with "Flag" added to its name, unlike
  // the plain dictionary above, which leaves no trace under its own key.
  EXPECT_TRUE(got->contains("UIApplicationLaunchOptionsRemoteNotificationKeyFlag"));
}

// Each byte gives two lower-case digits with its leading zero, so 0x01 is "01" and nine bytes make
// 18 digits. A missing token leaves the earlier one in place.
TEST_F(OstrelFacadeTest, PushTokenIsItsHexDigits) {
  Ostrel::startSession("KEY");
  Ostrel::setPushToken(host::Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFF});
  Ostrel::setPushToken(std::nullopt);
  EXPECT_EQ(*Session()->pushToken, "0123456789abcdefff");
}

TEST_F(OstrelFacadeTest, ReadsFromInsideTheQueueDoNotWait) {
  Ostrel::startSession("KEY");
  Ostrel::setLatitude(1.5, 2.5, 1, 1);
  EXPECT_DOUBLE_EQ(OstrelImpl::instance().latitude(), 1.5);
  double inside = 0;
  // The getter runs on the queue it would otherwise wait for; waiting there would never end.
  OnQueue([&] { inside = OstrelImpl::instance().longitude(); });
  EXPECT_DOUBLE_EQ(inside, 2.5);
  OstrelServiceAgent::ResetForTesting();
  // After the reset gender reads 0, the same number "f" is stored as, so it does not tell whether
  // a gender was set; a missing age is distinct.
  EXPECT_EQ(OstrelImpl::instance().gender(), 0);
  EXPECT_FALSE(OstrelImpl::instance().age());
}

TEST_F(OstrelFacadeTest, SharedDataKeepsOneIdentifier) {
  OstrelSharedData::instance().storeAppCloudUserID("cloud");
  EXPECT_EQ(*OstrelSharedData::instance().storedAppCloudUserID(), "cloud");
  OstrelSharedData::instance().storeAppCloudUserID("");
  EXPECT_FALSE(OstrelSharedData::instance().storedAppCloudUserID());
}

}  // namespace
