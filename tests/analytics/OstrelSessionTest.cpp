// The session model: limits, timed events, attributes, saved sessions, restarts, archives and
// the session record's bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "analytics/OstrelAutoIncrement.h"
#include "analytics/OstrelDataSender.h"
#include "host/core/Archive.h"
#include "host/core/AtomicFile.h"
#include "host/core/AtomicFileForTesting.h"
#include "host/core/Ending.h"
#include "host/core/EndingForTesting.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/Log.h"
#include "host/core/StoreFile.h"
#include "host/crypto/Uuid.h"
#include "tests/analytics/AnalyticsFixture.h"
#include "tests/peers/ReportCollectorDecode.h"
#include "tests/support/PermissionsBind.h"
#include "tests/support/UnreadableNow.h"

namespace {

using analyticstest::AnalyticsFixture;

class FakeCrashReporter : public OstrelCrashReporting {
 public:
  bool enableCrashReporter(host::ErrorPtr* error) override {
    if (error) *error = host::Error::Make("QFCrashReporterErrorDomain", 0, "off");
    return false;
  }
  std::optional<host::Bytes> generateLiveReport(host::ErrorPtr*) override {
    return host::Bytes{'L', 'I', 'V', 'E'};
  }
  bool hasPendingCrashReport() override { return pending.has_value(); }
  std::optional<host::Bytes> loadPendingCrashReportData(host::ErrorPtr*) override {
    ++loads;
    return pending;
  }
  bool purgePendingCrashReport(host::ErrorPtr*) override {
    ++purges;
    pending.reset();
    return true;
  }
  // Only logs that begin as the reporter's own do decode here.
  bool crashReportDecodes(const host::Bytes& bytes, host::ErrorPtr* error) override {
    if (bytes.size() >= 5 && std::string(bytes.begin(), bytes.begin() + 5) == "CRASH") return true;
    if (error) *error = host::Error::Make("QFCrashReporterErrorDomain", 2, "truncated");
    return false;
  }
  bool setAsidePendingCrashReport(host::ErrorPtr*) override {
    setAside = pending;
    pending.reset();
    return true;
  }
  // The logs here were all written at the same moment.
  std::optional<double> crashTime(const host::Bytes&) override { return kCrashTime; }
  static constexpr double kCrashTime = 1.5e9;
  std::optional<host::Bytes> pending;
  std::optional<host::Bytes> setAside;
  int loads = 0;
  int purges = 0;
};

std::string Slurp(const std::string& path) {
  host::Bytes bytes;
  EXPECT_EQ(host::ReadFile(path, bytes), nullptr) << path;
  return std::string(bytes.begin(), bytes.end());
}

class OstrelSessionTest : public AnalyticsFixture {
 protected:
  void SetUp() override {
    AnalyticsFixture::SetUp();
    OstrelImpl::instance().setApiKey(std::string("KEY"));
    OstrelAutoIncrement::instance().resetAll();
  }
  std::shared_ptr<OstrelSession> NewSession() {
    return std::make_shared<OstrelSession>("KEY", "1.0", OstrelUtil::Now());
  }
  static host::ValueDictionary Params(int n) {
    host::ValueDictionary d;
    for (int i = 0; i < n; ++i) d.set("p" + std::to_string(i), i);
    return d;
  }
};

TEST_F(OstrelSessionTest, LimitsOfEventsParametersNamesAndErrors) {
  struct Case {
    const char* what;
    std::function<void(OstrelSession&)> fill;
    std::function<void(OstrelSession&)> act;
    size_t counted;
    size_t logged;
    bool complete;
  } cases[] = {
      {"10 parameters", [](OstrelSession&) {}, [](OstrelSession& s) { s.recordEvent("e", Params(10)); }, 1, 1,
       true},
      {"11 parameters", [](OstrelSession&) {}, [](OstrelSession& s) { s.recordEvent("e", Params(11)); }, 0, 0,
       false},
      {"empty name", [](OstrelSession&) {}, [](OstrelSession& s) { s.recordEvent("", {}); }, 0, 0, false},
      {"101st name",
       [](OstrelSession& s) {
         for (int i = 0; i < 100; ++i) s.recordEvent("n" + std::to_string(i), {});
       },
       [](OstrelSession& s) { s.recordEvent("new", {}); }, 100, 100, false},
      {"known name at 100",
       [](OstrelSession& s) {
         for (int i = 0; i < 100; ++i) s.recordEvent("n" + std::to_string(i), {});
       },
       [](OstrelSession& s) { s.recordEvent("n5", {}); }, 100, 101, true},
      {"1001st event",
       [](OstrelSession& s) {
         for (int i = 0; i < 1000; ++i) s.recordEvent("same", {});
       },
       [](OstrelSession& s) { s.recordEvent("same", {}); }, 1, 1000, false},
      {"logging off", [](OstrelSession& s) { s.setEventLoggingEnabled(false); },
       [](OstrelSession& s) { s.recordEvent("e", {}); }, 1, 0, false},
  };
  for (const auto& c : cases) {
    auto s = NewSession();
    c.fill(*s);
    c.act(*s);
    EXPECT_EQ(s->eventCounts.size(), c.counted) << c.what;
    EXPECT_EQ(s->eventLog.size(), c.logged) << c.what;
    EXPECT_EQ(s->eventLogComplete, c.complete) << c.what;
  }
  auto s = NewSession();
  for (int i = 0; i < 11; ++i)
    s->recordError("e" + std::to_string(i), "m", std::optional<OstrelException>(), {});
  EXPECT_EQ(s->errors.size(), 10u);
  EXPECT_EQ(s->totalErrorCount, 11);
  host::Value saved;
  ASSERT_EQ(host::Archive::ReadFromFile(OstrelSession::currentSessionFilePath(), saved), nullptr);
  EXPECT_EQ(saved["totalErrorCount"].intValue(), 11) << "the eleventh error saved the session";
}

TEST_F(OstrelSessionTest, EndingATimedEventEndsEveryOpenOneOfThatName) {
  auto s = NewSession();
  s->recordEvent("round", Params(9), true);
  s->recordEvent("round", Params(2), true);
  s->recordEvent("other", {}, true);
  AdvanceSeconds(1.5);
  s->endTimedEvent("round", host::ValueDictionary{{"extra", 1}, {"more", 2}});
  EXPECT_EQ(s->eventLog[0].parameters.size(), 9u) << "11 merged parameters leave it unchanged";
  EXPECT_EQ(s->eventLog[1].parameters.size(), 4u);
  EXPECT_EQ(s->eventLog[0].duration(), 1500);
  EXPECT_EQ(s->eventLog[1].duration(), 1500);
  EXPECT_TRUE(s->eventLog[2].isUnterminated());
  AdvanceSeconds(1);
  s->pauseSession();
  EXPECT_TRUE(s->eventLog[2].automaticallyEnded);
  EXPECT_EQ(s->eventLog[2].duration(), 2500);
  AdvanceSeconds(2);
  s->resumeSession();
  EXPECT_EQ(s->totalPauseIntervalMillis, 2000);
  AdvanceSeconds(1);
  s->finishSession();
  EXPECT_EQ(s->eventLog[2].duration(), 5500) << "moved to the later end";
  EXPECT_EQ(s->eventLog[0].duration(), 1500);
}

TEST_F(OstrelSessionTest, AttributesLocationGenderAgeAndPageViews) {
  auto s = NewSession();
  s->setLatitude(12.34567, -12.34567, 3.0f, -5.0f);
  EXPECT_DOUBLE_EQ(s->latitude, 12.345);
  EXPECT_DOUBLE_EQ(s->longitude, -12.345);
  EXPECT_FLOAT_EQ(s->accuracy, 4.0f);
  for (auto [text, code] : std::vector<std::pair<std::optional<std::string>, int>>{
           {"m", 1}, {"f", 0}, {"M", -1}, {"x", -1}, {std::nullopt, -1}}) {
    s->setGenderAsString(text);
    EXPECT_EQ(s->gender, code);
  }
  s->setAgeInYears(0);
  s->setAgeInYears(151);
  EXPECT_FALSE(s->age);
  s->setAgeInYears(30);
  ASSERT_TRUE(s->age);
  time_t birth = static_cast<time_t>(*s->age);
  time_t now = static_cast<time_t>(OstrelUtil::Now());
  struct tm b {
  }, n{};
  localtime_r(&birth, &b);
  localtime_r(&now, &n);
  EXPECT_EQ(b.tm_year, n.tm_year - 30);
  EXPECT_EQ(b.tm_mon, 0);
  EXPECT_EQ(b.tm_mday, 1);
  EXPECT_EQ(b.tm_hour, 0);

  // Every 0.2 s: counted at 0, 0.4 and 0.8.
  for (int i = 0; i < 5; ++i) {
    s->maybeIncrementPageView();
    AdvanceSeconds(0.2);
  }
  EXPECT_EQ(s->pageViewCount, 3);
}

TEST_F(OstrelSessionTest, SavedSessionsKeepTheNewest) {
  auto s = NewSession();
  for (int i = 0; i < 51; ++i) {
    s->pageViewCount = i;
    ASSERT_TRUE(OstrelSession::addToSavedSessions(*s));
  }
  auto saved = OstrelSession::savedSessions();
  ASSERT_EQ(saved.size(), 50u);
  EXPECT_EQ(
      saved.front(),
      *[&] {
        s->pageViewCount = 1;
        return s->data();
      }())
      << "the oldest was dropped";

  OstrelSession::setSavedSessions(std::vector<host::Bytes>(8, host::Bytes{1}));
  OstrelSession::setMaxSessions(5);
  s->pageViewCount = 99;
  OstrelSession::addToSavedSessions(*s);
  saved = OstrelSession::savedSessions();
  ASSERT_EQ(saved.size(), 5u);
  EXPECT_EQ(saved.back(), *s->data());
}

// The saved sessions and the first run's time that this run read or wrote are not read again while
// each file is the one it used: once the program is told to end (the store reads it gives up), the
// agent's last report still has them. A list another program named there since is not taken for the
// run's own: the agent's worker, which reads nothing once the end is taken, leaves it as it is (no
// session is saved over it), and the thread that took the end reads it.
TEST_F(OstrelSessionTest, ArchivesTheRunHoldsAreNotReadAgainButAnotherProgramsAre) {
  struct Resume {
    ~Resume() {
      host::ResumeAfterEndingForTesting();
      host::ReleaseHoldsForTesting();
    }
  } resume;
  auto mine = NewSession();
  mine->recordEvent("mine", {});
  // The list read whole (an earlier run's), the first run's time written by this run.
  ASSERT_EQ(host::Archive::WriteToFile(OstrelSession::sessionsFilePath(),
                                       host::Value(host::ValueArray{host::Value::Data(*mine->data())})),
            nullptr);
  ASSERT_EQ(OstrelSession::savedSessions().size(), 1u);
  const OstrelDate first = mine->initialTimestamp();
  AdvanceSeconds(100);

  host::BeginEnding();
  EXPECT_EQ(NewSession()->initialTimestamp(), first)
      << "the first run's time was read again once the end was asked";
  host::ReadOutcome outcome = host::ReadOutcome::kDamaged;
  const auto known = OstrelSession::savedSessions(&outcome);
  EXPECT_EQ(outcome, host::ReadOutcome::kRead) << "the run's own list was read again once the end was asked";
  ASSERT_EQ(known.size(), 1u);
  EXPECT_EQ(known[0], *mine->data());

  // Another program's list of two, named over the run's own.
  auto theirs = NewSession();
  theirs->recordEvent("theirs", {});
  const std::string path = OstrelSession::sessionsFilePath();
  const std::string other = path + ".other";
  ASSERT_EQ(
      host::Archive::WriteToFile(other, host::Value(host::ValueArray{host::Value::Data(*theirs->data()),
                                                                     host::Value::Data(*theirs->data())})),
      nullptr);
  ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
  host::TakeTheEnd();
  bool emptied = true;
  OnQueue([&] {
    OstrelSession::savedSessions(&outcome);
    // What the last report does once its block is stored.
    emptied = OstrelSession::setSavedSessions({});
  });
  EXPECT_EQ(outcome, host::ReadOutcome::kCannotReadNow) << "the agent's worker read the list after the end";
  EXPECT_FALSE(emptied) << "the agent's worker wrote over another program's list";
  const auto read = OstrelSession::savedSessions(&outcome);
  EXPECT_EQ(outcome, host::ReadOutcome::kRead);
  ASSERT_EQ(read.size(), 2u) << "another program's list was taken for the one the run wrote";
  EXPECT_EQ(read[0], *theirs->data());
}

// The end is taken on the main thread (its save is the end's own work); the agent's worker reads
// nothing after it: its last report takes what the run holds from memory. A session whose saved
// sessions the run never read (an earlier run's list, on a disk that holds each read up) is neither
// written over that list nor lost: it stays in its own file, ended, and the next start finds it
// beside the earlier run's sessions.
TEST_F(OstrelSessionTest, AtTheEndTheAgentReadsNothingAndASessionItCannotSaveStaysForTheNextStart) {
  struct Resume {
    ~Resume() {
      host::ResumeAfterEndingForTesting();
      host::ReleaseHoldsForTesting();
    }
  } resume;
  auto earlier = NewSession();
  earlier->recordEvent("earlier", {});
  const std::string list = OstrelSession::sessionsFilePath();
  ASSERT_EQ(
      host::Archive::WriteToFile(list, host::Value(host::ValueArray{host::Value::Data(*earlier->data())})),
      nullptr);
  const std::string listBefore = Slurp(list);
  auto mine = NewSession();
  mine->recordEvent("mine", {});

  host::TakeTheEnd();
  OnQueue([&] { mine->endSession(); });
  EXPECT_EQ(Slurp(list), listBefore) << "the agent's worker read the saved sessions after the end";
  ASSERT_TRUE(std::filesystem::exists(OstrelSession::currentSessionFilePath()))
      << "the session the agent could neither send nor save at the end was lost";

  // The next start.
  host::ResumeAfterEndingForTesting();
  host::ReleaseHoldsForTesting();
  auto next = OstrelSession::sessionWithApiKey("KEY", OstrelUtil::Now());
  const auto saved = OstrelSession::savedSessions();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0], *earlier->data());
  const host::Bytes report = next->dataForSessions({saved[1]});
  std::string why;
  auto decoded = testpeers::DecodeReport(std::string(report.begin(), report.end()), &why);
  ASSERT_TRUE(decoded) << why;
  ASSERT_EQ(decoded->sessions.size(), 1u);
  ASSERT_EQ(decoded->sessions[0].events.size(), 1u);
  EXPECT_EQ(decoded->sessions[0].events[0].name, "mine");
  EXPECT_GE(decoded->sessions[0].length, 0) << "the session kept for the next start has no end";
}

TEST_F(OstrelSessionTest, ASessionLeftByAKilledRunIsSavedAsCrashedWithItsCrashLogOnce) {
  auto reporter = std::make_shared<FakeCrashReporter>();
  reporter->pending = host::Bytes{'C', 'R', 'A', 'S', 'H'};
  OstrelCrashReporting::SetCurrent(reporter);
  {
    auto killed = NewSession();
    killed->recordEvent("played", {});
    killed->recordError("e", "m", std::optional<OstrelException>(), {});  // saves
  }
  ASSERT_TRUE(std::filesystem::exists(OstrelSession::currentSessionFilePath()));
  auto next = OstrelSession::sessionWithApiKey("KEY", OstrelUtil::Now());
  auto saved = OstrelSession::savedSessions();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(reporter->loads, 1);
  EXPECT_EQ(reporter->purges, 1) << "purged once the saved sessions hold it";
  EXPECT_TRUE(std::filesystem::exists(OstrelSession::currentSessionFilePath()))
      << "the new session's own file";

  // Read the record back through a report.
  host::Bytes report = next->dataForSessions({saved[0]});
  std::string why;
  auto decoded = testpeers::DecodeReport(std::string(report.begin(), report.end()), &why);
  ASSERT_TRUE(decoded) << why;
  ASSERT_EQ(decoded->sessions.size(), 1u);
  const auto& crashed = decoded->sessions[0];
  EXPECT_EQ(crashed.length, -1) << "no end time";
  EXPECT_EQ(crashed.totalErrors, 2);
  ASSERT_EQ(crashed.errors.size(), 2u);
  EXPECT_EQ(crashed.errors[1].type, 3);
  EXPECT_EQ(crashed.errors[1].number, 2);
  EXPECT_EQ(*crashed.errors[1].crashData, "CRASH");

  // A second restart finds no crash log and no crashed session.
  next->endSession();
  auto third = OstrelSession::sessionWithApiKey("KEY", OstrelUtil::Now());
  EXPECT_EQ(reporter->loads, 1);
}

// The crash log waits whatever became of the session of the run that left it. Without that
// session (its archive missing, damaged or of a later version) the log goes to the saved sessions
// with a crashed session dated by the crash, and is purged once they hold it, rather than wait for
// a later crash to write over it. With an archive that cannot be read now, both wait for a start
// that can read them: the log is neither loaded nor purged.
TEST_F(OstrelSessionTest, AWaitingCrashLogIsKeptWhateverBecameOfItsRunsSession) {
  struct Case {
    const char* what;
    std::function<void(const std::string& archive)> make;
    bool cannotReadNow;
  };
  auto later = [](const std::string& path) {
    host::Value archive;
    ASSERT_EQ(host::Archive::ReadFromFile(path, archive), nullptr);
    host::ValueDictionary fields = archive.asDictionary();
    fields.set("serializationVersion", 2);
    ASSERT_EQ(host::Archive::WriteToFile(path, host::Value(fields)), nullptr);
  };
  const Case cases[] = {
      {"missing", [](const std::string& path) { std::filesystem::remove(path); }, false},
      {"damaged", [](const std::string& path) { std::ofstream(path) << "not an archive"; }, false},
      {"of a later version", later, false},
      {"out of descriptors", [](const std::string&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::ReleaseHoldsForTesting();
    OstrelSession::setSavedSessions({});
    auto reporter = std::make_shared<FakeCrashReporter>();
    reporter->pending = host::Bytes{'C', 'R', 'A', 'S', 'H', '!'};
    OstrelCrashReporting::SetCurrent(reporter);
    NewSession()->recordError("e", "m", std::optional<OstrelException>(), {});  // saves, then "dies"
    const std::string archive = OstrelSession::currentSessionFilePath();
    c.make(archive);
    const std::string before = c.cannotReadNow ? Slurp(archive) : std::string();

    std::shared_ptr<OstrelSession> next;
    if (c.cannotReadNow) {
      testsupport::Unreadable unreadable(testsupport::kUnreadableWays[0], archive);
      ASSERT_TRUE(unreadable.made());
      next = OstrelSession::sessionWithApiKey("KEY", OstrelUtil::Now());
    } else {
      next = OstrelSession::sessionWithApiKey("KEY", OstrelUtil::Now());
    }
    const auto saved = OstrelSession::savedSessions();
    if (c.cannotReadNow) {
      EXPECT_EQ(reporter->loads, 0);
      EXPECT_EQ(reporter->purges, 0);
      EXPECT_TRUE(reporter->pending) << "the log waits with its session";
      EXPECT_TRUE(saved.empty());
      EXPECT_EQ(Slurp(archive), before);
      continue;
    }
    EXPECT_EQ(reporter->loads, 1);
    EXPECT_EQ(reporter->purges, 1) << "purged once the saved sessions hold it";
    ASSERT_EQ(saved.size(), 1u);
    host::Bytes report = next->dataForSessions({saved[0]});
    std::string why;
    auto decoded = testpeers::DecodeReport(std::string(report.begin(), report.end()), &why);
    ASSERT_TRUE(decoded) << why;
    ASSERT_EQ(decoded->sessions.size(), 1u);
    const auto& crashed = decoded->sessions[0];
    EXPECT_EQ(crashed.length, -1) << "no end time";
    EXPECT_EQ(crashed.start, static_cast<int64_t>(FakeCrashReporter::kCrashTime * 1000));
    ASSERT_EQ(crashed.errors.size(), 1u);
    EXPECT_EQ(crashed.errors[0].type, 3);
    EXPECT_EQ(*crashed.errors[0].crashData, "CRASH!");
  }
  host::ReleaseHoldsForTesting();
}

// A crash log cut short (empty, or its closing sections missing) is set aside with a log line;
// the crashed session is saved without it rather than with a crash nobody can read.
TEST_F(OstrelSessionTest, ACrashLogThatDoesNotDecodeIsSetAsideAndNotAttached) {
  for (const host::Bytes& damaged : {host::Bytes{}, host::Bytes{'q', 'f', 'c', 'r'}}) {
    SCOPED_TRACE(damaged.size());
    OstrelSession::setSavedSessions({});
    auto reporter = std::make_shared<FakeCrashReporter>();
    reporter->pending = damaged;
    OstrelCrashReporting::SetCurrent(reporter);
    NewSession()->recordError("e", "m", std::optional<OstrelException>(), {});  // saves, then "dies"
    host::CaptureLog log;
    auto next = OstrelSession::sessionWithApiKey("KEY", OstrelUtil::Now());
    EXPECT_EQ(reporter->setAside, damaged);
    EXPECT_EQ(reporter->purges, 0);
    EXPECT_TRUE(
        log.Contains("Crash log of " + std::to_string(damaged.size()) +
                         " bytes does not decode (QFCrashReporterErrorDomain 2: truncated); set aside",
                     "Ostrel"))
        << log.text();

    auto saved = OstrelSession::savedSessions();
    ASSERT_EQ(saved.size(), 1u);
    host::Bytes report = next->dataForSessions({saved[0]});
    std::string why;
    auto decoded = testpeers::DecodeReport(std::string(report.begin(), report.end()), &why);
    ASSERT_TRUE(decoded) << why;
    ASSERT_EQ(decoded->sessions.size(), 1u);
    EXPECT_EQ(decoded->sessions[0].length, -1) << "the crashed session";
    EXPECT_EQ(decoded->sessions[0].totalErrors, 1);
    for (const auto& error : decoded->sessions[0].errors) EXPECT_FALSE(error.crashData);
  }
}

TEST_F(OstrelSessionTest, ArchivesRoundTripAndBadOnesReadAsAbsent) {
  auto s = NewSession();
  s->recordEvent("a", host::ValueDictionary{{"k", "v"}}, true);
  s->recordError("id", "msg", std::optional<OstrelException>(OstrelException{"N", "R"}), {});
  s->setUserID(std::string("user"));
  s->setPushToken(std::string("abcd"));
  s->crashReportData = host::Bytes{1, 2};
  s->pauseSession();
  auto back = OstrelSession::Decode(s->Encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data(), s->data());
  EXPECT_FALSE(back->eventLoggingEnabled);
  EXPECT_FALSE(back->sessionReportsOnCloseEnabled);

  host::ValueDictionary later = s->Encode().asDictionary();
  later.set("serializationVersion", 2);
  EXPECT_FALSE(OstrelSession::Decode(host::Value(later)));
  host::ValueDictionary broken = s->Encode().asDictionary();
  broken.set("eventLog", host::ValueArray{host::Value(5)});
  EXPECT_FALSE(OstrelSession::Decode(host::Value(broken)));

  // A damaged current-session file is no crashed session.
  ASSERT_EQ(host::WriteFileAtomically(OstrelSession::currentSessionFilePath(), host::Bytes{'S', 'V', 'X'}),
            nullptr);
  OstrelSession::sessionWithApiKey("KEY", OstrelUtil::Now());
  EXPECT_TRUE(OstrelSession::savedSessions().empty());
}

TEST_F(OstrelSessionTest, EndSessionHandsTheSessionToTheSenderOnceAndKeepsItWhenNotSent) {
  auto s = NewSession();
  OstrelSession::setSavedSessions({host::Bytes{9}});
  s->setSessionReportsOnCloseEnabled(true);
  s->endSession();
  EXPECT_TRUE(OstrelSession::savedSessions().empty()) << "sent with the report, not saved again";
  EXPECT_FALSE(std::filesystem::exists(OstrelSession::currentSessionFilePath()));
  auto blocks = OstrelDataSender::instance().dataIndex().notSentBlocksForDataKey(OstrelDataSender::dataKey());
  ASSERT_EQ(blocks.size(), 1u) << "stored while no report endpoint is set";
  // The agent's files are the user's alone.
  for (const std::string& path :
       {blocks[0].path(), OstrelSession::sessionsFilePath(), OstrelDataSenderIndex::filePath()}) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }

  auto quiet = NewSession();
  quiet->setSessionReportsOnCloseEnabled(false);
  quiet->endSession();
  EXPECT_EQ(OstrelSession::savedSessions().size(), 1u);

  // With a saved-response URL no report is built and the saved sessions stay.
  Ostrel::setSavedResponseURL((dir_ / "none.plist").string());
  auto third = NewSession();
  third->endSession();
  EXPECT_EQ(OstrelSession::savedSessions().size(), 2u);
}

// The saved sessions are replaced by an empty list only once the report holding them was
// stored as a block: a store that fails keeps them (and the ending session joins them), and the
// next report that is stored takes them all.
TEST_F(OstrelSessionTest, SavedSessionsAreEmptiedOnlyAfterTheirBlockIsStored) {
  std::vector<host::Bytes> saved;
  for (const char* name : {"first", "second"}) {
    auto earlier = NewSession();
    earlier->recordEvent(name, {});
    saved.push_back(*earlier->data());
  }
  ASSERT_TRUE(OstrelSession::setSavedSessions(saved));
  auto blocks = [] {
    return OstrelDataSender::instance().dataIndex().notSentBlocksForDataKey(OstrelDataSender::dataKey());
  };
  // Blocks are named by UUID: only their writes fail.
  host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::Rename, [](const std::string& path) {
    return host::crypto::Uuid::Parse(std::filesystem::path(path).filename().string()).has_value();
  });
  auto s = NewSession();
  s->sendSessionsToServerForCreateSession();
  EXPECT_EQ(OstrelSession::savedSessions(), saved) << "the report was not stored";
  EXPECT_TRUE(blocks().empty());
  s->recordEvent("third", {});
  s->setSessionReportsOnCloseEnabled(true);
  s->endSession();
  EXPECT_EQ(OstrelSession::savedSessions().size(), 3u) << "an unsent session is saved with them";

  host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::None);
  NewSession()->sendSessionsToServerForCreateSession();
  EXPECT_TRUE(OstrelSession::savedSessions().empty());
  const auto stored = blocks();
  ASSERT_EQ(stored.size(), 1u);
  const auto bytes = stored[0].data();
  ASSERT_TRUE(bytes.has_value());
  std::string why;
  const auto report = testpeers::DecodeReport(std::string(bytes->begin(), bytes->end()), &why);
  ASSERT_TRUE(report.has_value()) << why;
  ASSERT_EQ(report->sessions.size(), 3u);
  const char* names[] = {"first", "second", "third"};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(report->sessions[i].events.size(), 1u);
    EXPECT_EQ(report->sessions[i].events[0].name, names[i]);
  }
}

TEST_F(OstrelSessionTest, InitialTimestampIsKeptAndMigrated) {
  auto s = NewSession();
  auto first = s->initialTimestamp();
  AdvanceSeconds(100);
  auto again = NewSession();
  EXPECT_EQ(again->initialTimestamp(), first);

  std::filesystem::remove(OstrelSession::initialTimestampFilePath());
  OstrelUtil::SetSystemVersionForTesting("6.0");
  std::string old = OstrelSession::oldInitialTimestampFilePathUptilAgentVersion109();
  ASSERT_EQ(host::Archive::WriteToFile(old, host::Value::Date(1234.0)), nullptr);
  EXPECT_EQ(NewSession()->initialTimestamp(), OstrelDate(1234.0));
  EXPECT_FALSE(std::filesystem::exists(old));
}

// The agent's files that cannot be read now (no permission, for a whole run here) are neither
// written over nor removed in that run: a session cut short stays for the next start to report as
// crashed, the saved sessions stay saved (the run's own session is not written over them; it goes
// out with its report), and the first run's time is not replaced. Once readable, each is used.
TEST_F(OstrelSessionTest, FilesThatCannotBeReadNowAreNeitherWrittenOverNorRemoved) {
  host::ReleaseHoldsForTesting();
  auto earlier = NewSession();
  earlier->recordEvent("earlier", {});
  ASSERT_TRUE(OstrelSession::setSavedSessions({*earlier->data()}));
  NewSession()->recordError("e", "m", std::optional<OstrelException>(), {});  // saves, then "dies"
  const OstrelDate first = NewSession()->initialTimestamp();
  const std::vector<std::string> files = {OstrelSession::sessionsFilePath(),
                                          OstrelSession::currentSessionFilePath(),
                                          OstrelSession::initialTimestampFilePath()};
  std::vector<std::string> before;
  for (const std::string& f : files) before.push_back(Slurp(f));

  host::CaptureLog log;
  for (const std::string& f : files) chmod(f.c_str(), 0);
  {
    testsupport::PermissionsBind bind;
    ASSERT_TRUE(bind.binds());
    clock_->AdvanceMs(60000);
    auto run = OstrelSession::sessionWithApiKey("KEY", OstrelUtil::Now());
    host::ReadOutcome outcome;
    EXPECT_TRUE(OstrelSession::savedSessions(&outcome).empty());
    EXPECT_EQ(outcome, host::ReadOutcome::kCannotReadNow);
    EXPECT_NE(run->initialTimestamp(), first) << "this run's start stands in";
    EXPECT_FALSE(OstrelSession::addToSavedSessions(*run));
    run->setSessionReportsOnCloseEnabled(true);
    run->endSession();
  }
  for (size_t i = 0; i < files.size(); ++i) {
    chmod(files[i].c_str(), 0600);
    EXPECT_EQ(Slurp(files[i]), before[i]) << files[i];
    EXPECT_FALSE(std::filesystem::exists(files[i] + ".corrupt")) << files[i];
    EXPECT_TRUE(log.Contains(files[i] + " cannot be read now", "Ostrel")) << log.text();
  }
  const auto blocks =
      OstrelDataSender::instance().dataIndex().notSentBlocksForDataKey(OstrelDataSender::dataKey());
  ASSERT_EQ(blocks.size(), 1u) << "the run's own session went out with its report";

  // Readable again: the session cut short is saved as crashed beside the earlier one, and the
  // first run's time is the file's.
  auto next = OstrelSession::sessionWithApiKey("KEY", OstrelUtil::Now());
  EXPECT_EQ(OstrelSession::savedSessions().size(), 2u);
  EXPECT_EQ(next->initialTimestamp(), first);
  host::ReleaseHoldsForTesting();
}

// The record's bytes, field by field.
TEST_F(OstrelSessionTest, RecordGoldenBytes) {
  using PD = OstrelProtocolData;
  OstrelSession s("KEY", std::string(300, 'v'), 1000.0);
  s.locale = "fr_FR";
  s.timeZone = "Europe/Paris";
  s.userID.reset();
  s.gender = -1;
  s.eventCounts.clear();
  s.eventCounts["\xC3\xA9"] = 2;
  OstrelEvent e;
  e.name = "\xC3\xA9";
  e.started = 1001.5;
  e.timed = true;
  e.eventLogId = 70000;
  s.eventLog = {e};
  OstrelErrorRecord four{4, 1002.0, "id", "", "x", 1, {}};
  OstrelErrorRecord seven{7, 1003.0, "", "m", "", 2, {0xAA}};
  s.errors = {four, seven};
  s.totalErrorCount = 5;
  s.crashReportData = host::Bytes{0xCC, 0xDD};
  clock_->SetMs(0);
  double now = OstrelUtil::Now();

  host::Bytes want;
  auto u8 = [&](int v) { want.push_back(static_cast<uint8_t>(v)); };
  auto u16 = [&](int v) {
    u8(v >> 8);
    u8(v);
  };
  auto raw = [&](const std::string& t) { want.insert(want.end(), t.begin(), t.end()); };
  auto be = [&](uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) u8(static_cast<int>((v >> (8 * i)) & 0xFF));
  };
  u16(1);
  u16(255);
  raw(std::string(255, 'v'));
  be(1000000, 8);
  be(~0ull, 8);  // no end time: -1
  be(0, 8);
  u16(5), raw("fr_FR");
  u16(12), raw("Europe/Paris");
  u8(0);   // network status not known yet
  u16(0);  // missing user id
  u8(1);
  be(0, 8), be(0, 8), be(0, 4);
  be(0, 4);
  u8(0xFF);  // gender -1
  u8(0);     // no birth date
  u16(1), u16(2), raw("\xC3\xA9"), be(2, 4);
  u16(1);
  u16(70000 & 0xFFFF), u16(2), raw("\xC3\xA9"), u16(0), be(1500, 8), be(0, 8);  // never ended: duration 0
  u8(1);
  be(6, 4);  // total errors plus the crash
  u16(3);
  u16(4), be(1002000, 8), u16(2), raw("id"), u16(0), u16(1), raw("x"), u8(1), u8(0);
  u16(7), be(1003000, 8), u16(0), u16(1), raw("m"), u16(0), u8(2), u8(1), be(1, 4), u8(0xAA);
  u16(8), be(static_cast<uint64_t>(PD::Milliseconds(now)), 8), u16(0), u16(0), u16(0), u8(3), u8(1), be(2, 4),
      u8(0xCC), u8(0xDD);
  u16(0), u16(0);
  EXPECT_EQ(*s.data(), want);
}

TEST_F(OstrelSessionTest, EnvelopeFieldsAndChecksum) {
  auto s = NewSession();
  s->recordEvent("start", {});
  host::Bytes report = s->dataForSessions({s, host::Bytes{}});
  std::string why;
  // The empty stored record is not a session record: the collector refuses the report.
  EXPECT_FALSE(testpeers::DecodeReport(std::string(report.begin(), report.end()), &why));
  report = s->dataForSessions({s});
  auto decoded = testpeers::DecodeReport(std::string(report.begin(), report.end()), &why);
  ASSERT_TRUE(decoded) << why;
  EXPECT_EQ(decoded->protocolVersion, 26);
  EXPECT_EQ(decoded->agentVersion, 114);
  EXPECT_EQ(decoded->apiKey, "KEY");
  EXPECT_EQ(decoded->deviceFamily, 2);
  EXPECT_TRUE(decoded->identifiers.empty()) << "no interface, no advertising identifier";
  EXPECT_FALSE(decoded->pushToken);
  EXPECT_TRUE(decoded->launchOptions.empty());
  EXPECT_EQ(decoded->Property("scr.width"), "320");
  EXPECT_EQ(decoded->Property("device.model.1"), OstrelUtil::devicePlatform());
  ASSERT_EQ(decoded->sessions.size(), 1u);
  EXPECT_EQ(decoded->sessions[0].eventCounts[0].first, "start");
  uint32_t crc = OstrelUtil::dataChecksum(host::Bytes(report.begin(), report.end() - 4));
  EXPECT_EQ(decoded->crc, crc);
  // No launch options: 00 00 before the session count; no push token: 00 before that.
  size_t sessionCount = report.size() - 4 - s->data()->size() - 2;
  EXPECT_EQ(report[sessionCount - 1], 0);
  EXPECT_EQ(report[sessionCount - 2], 0);
  EXPECT_EQ(report[sessionCount - 3], 0);
}

}  // namespace
