// Tests of the crash reporter's facade: its data directory and the waiting crash log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "analytics/crash/OstrelQFCrashReporter.h"
#include "analytics/crash/async/QFCrashAsync.h"
#include "analytics/crash/async/QFCrashLogWriter.h"
#include "host/core/AtomicFile.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/StoreFile.h"
#include "tests/support/PermissionsBind.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnreadableNow.h"

namespace {

namespace fs = std::filesystem;

// Runs the reporter against a throwaway data folder. Set-up installs fresh Paths and drops the
// shared reporter, so that the directories the reporter derives land under that folder. The tests
// of the waiting log create the reporter, populate its directory, place a file at
// crashReportPath() and then load, purge or set it aside. Reporter, Paths and file holds belong to
// the whole process, so tear-down undoes them. Enabling is done in child processes, because it
// changes the signal handlers of the process it runs in.
class OstrelQFCrashReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OstrelQFCrashReporter::ResetSharedForTesting();
    previous_ = host::Paths::SetCurrent(std::make_shared<host::Paths>(dir_.str()));
  }
  void TearDown() override {
    // A failed read can leave a hold on the log's path that lasts beyond the reporter, so it is
    // released before another test runs.
    host::ReleaseHoldsForTesting();
    OstrelQFCrashReporter::ResetSharedForTesting();
    host::Paths::SetCurrent(previous_);
  }
  std::string Caches() { return host::Paths::Current().caches(); }

  // Built before SetUp and destroyed after TearDown, so the folder object outlives the Paths that
  // point into it.
  testsupport::TempDir dir_;
  std::shared_ptr<host::Paths> previous_;
};

TEST_F(OstrelQFCrashReporterTest, DirectoryIsNamedAfterTheIdentifier) {
  // A slash turns into an underscore, so an identifier always makes a single folder name:
  // "com/example/game" gives "com_example_game". The names "." and ".." would resolve to the base
  // folder or its parent, so the process name takes their place.
  struct Case {
    std::string identifier;
    std::string folder;
  } cases[] = {
      {"com.example.game", "com.example.game"}, {"com/example/game", "com_example_game"}, {"/", "_"},
      {"..", program_invocation_short_name},    {".", program_invocation_short_name},
  };
  for (const Case& c : cases) {
    // Without this, the second case would get back the reporter of the first, with the first
    // identifier's folder.
    OstrelQFCrashReporter::ResetSharedForTesting();
    auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier(c.identifier, "1.0");
    const std::string base = Caches() + "/com.quillfen.crashreporter.data/" + c.folder;
    EXPECT_EQ(reporter.crashReportDirectory(), base) << c.identifier;
    EXPECT_EQ(reporter.crashReportPath(), base + "/live_report.qfcrash");
    EXPECT_EQ(reporter.queuedCrashReportDirectory(), base + "/queued_reports");
  }
}

TEST_F(OstrelQFCrashReporterTest, SharedReporterIsCreatedOnceAndFallsBackToTheProcessName) {
  // With an empty bundle argument the identifier comes from the process name and the version stays
  // empty.
  auto& first = OstrelQFCrashReporter::initWithBundle({});
  EXPECT_EQ(first.applicationIdentifier(), program_invocation_short_name);
  EXPECT_EQ(first.applicationVersion(), "");
  // A shared reporter exists by now, so "other" and "2" have no effect: the first call settles the
  // identity until a reset.
  auto& second = OstrelQFCrashReporter::initWithApplicationIdentifier("other", "2");
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(&first, &OstrelQFCrashReporter::sharedReporter());
  EXPECT_EQ(second.applicationIdentifier(), program_invocation_short_name);
}

TEST_F(OstrelQFCrashReporterTest, SharedReporterTakesTheBundlesIdentifierAndVersion) {
  const std::string bundle = dir_.str() + "/bundle";
  fs::create_directories(bundle);
  // Bundle and plist have to be in place before the reporter is first asked for, since it takes
  // its identity when it is created.
  host::Paths::Current().Configure(dir_.str(), bundle);
  host::ValueDictionary info;
  info.set("CFBundleIdentifier", host::Value("com.example/game"));
  info.set("CFBundleVersion", host::Value("4.2"));
  // Returns the error, so a null pointer means the file was written.
  ASSERT_EQ(host::PropertyList::WriteToFile(bundle + "/Info.plist", host::Value(info),
                                            host::PropertyListFormat::Xml),
            nullptr);
  auto& reporter = OstrelQFCrashReporter::sharedReporter();
  EXPECT_EQ(reporter.applicationIdentifier(), "com.example/game");
  EXPECT_EQ(reporter.applicationVersion(), "4.2");
  // Only the folder name has its slash replaced; the identifier above keeps it.
  EXPECT_EQ(fs::path(reporter.crashReportDirectory()).filename(), "com.example_game");
}

TEST_F(OstrelQFCrashReporterTest, PopulateCreatesPrivateFolders) {
  auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier("app", "1");
  host::ErrorPtr error;
  // The streamed message is evaluated only when the assertion fails, so a null error is not
  // dereferenced on success.
  ASSERT_TRUE(reporter.populateCrashReportDirectoryAndReturnError(&error)) << error->description();
  struct stat st;
  ASSERT_EQ(stat(reporter.queuedCrashReportDirectory().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(stat(reporter.crashReportDirectory().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: owner only, nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A file in the way is reported.
  OstrelQFCrashReporter::ResetSharedForTesting();
  auto& blocked = OstrelQFCrashReporter::initWithApplicationIdentifier("blocked", "1");
  // Only the parent is created, which leaves the directory's own path free for the plain file that
  // blocks it.
  fs::create_directories(fs::path(blocked.crashReportDirectory()).parent_path());
  std::ofstream(blocked.crashReportDirectory()) << "x";
  EXPECT_FALSE(blocked.populateCrashReportDirectoryAndReturnError(&error));
  ASSERT_TRUE(error);
  // The system's error comes back directly here, not wrapped in the reporter's own domain.
  EXPECT_EQ(error->domain(), host::kPosixErrorDomain);
}

TEST_F(OstrelQFCrashReporterTest, PendingCrashLogIsFoundLoadedAndPurged) {
  auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier("app", "1");
  ASSERT_TRUE(reporter.populateCrashReportDirectoryAndReturnError());
  EXPECT_FALSE(reporter.hasPendingCrashReport());
  host::ErrorPtr error;
  EXPECT_FALSE(reporter.loadPendingCrashReportData(&error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ENOENT);
  // Cleared so that the next check can only see an error set by the purge.
  error.reset();
  // Purging when no log waits counts as a failure, not as a silent success.
  EXPECT_FALSE(reporter.purgePendingCrashReport(&error));
  ASSERT_TRUE(error);

  // Eight bytes of header, the text qfcrash and a 1, then four of content. Loading does not alter
  // them: 12 bytes go in and the same 12 must come out.
  const host::Bytes log = {'q', 'f', 'c', 'r', 'a', 's', 'h', 1, 0x4a, 0x02, 0x08, 0x00};
  // Returns an error when it fails, so a false value means success.
  ASSERT_FALSE(host::WriteFileAtomically(reporter.crashReportPath(), log));
  EXPECT_TRUE(reporter.hasPendingCrashReport());
  auto data = reporter.loadPendingCrashReportData();
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, log);
  EXPECT_TRUE(reporter.hasPendingCrashReport());  // loading keeps the file
  EXPECT_TRUE(reporter.purgePendingCrashReport());
  EXPECT_FALSE(reporter.hasPendingCrashReport());
}

// A waiting crash log reads back at the largest its writer makes: the crash-time file stops at its
// limit, header included, and a log of exactly that many bytes is loaded whole. A file one byte
// longer is none of ours.
TEST_F(OstrelQFCrashReporterTest, APendingCrashLogReadsBackAtTheLargestItsWriterMakes) {
  auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier("app", "1");
  ASSERT_TRUE(reporter.populateCrashReportDirectoryAndReturnError());
  const std::string path = reporter.crashReportPath();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  qfcrash_async_file file;
  qfcrash_async_file_init(&file, fd, QFCRASH_LOG_MAX_BYTES);
  ASSERT_TRUE(qfcrash_async_file_write(&file, "qfcrash\x01", 8));
  const std::vector<char> filler(1000, 'f');
  // Blocks go in until one is refused, then single bytes fill the rest, so the file reaches the
  // limit whatever its remainder. With a limit of 65,536, for example, the header and 65 blocks
  // make 65,008 bytes and leave 528 for the second loop.
  while (qfcrash_async_file_write(&file, filler.data(), filler.size())) {
  }
  while (qfcrash_async_file_write(&file, "f", 1)) {
  }
  ASSERT_TRUE(qfcrash_async_file_close(&file));
  // Shows that the loops did reach the limit; a shorter file would leave the boundary untested.
  ASSERT_EQ(fs::file_size(path), QFCRASH_LOG_MAX_BYTES);
  host::ErrorPtr error;
  const auto data = reporter.loadPendingCrashReportData(&error);
  ASSERT_TRUE(data) << (error ? error->description() : "");
  EXPECT_EQ(data->size(), QFCRASH_LOG_MAX_BYTES);

  // The temporary stream closes at the end of the statement, so the extra byte is on disk before
  // the next load.
  std::ofstream(path, std::ios::app) << "f";
  EXPECT_FALSE(reporter.loadPendingCrashReportData(&error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), EFBIG);
}

TEST_F(OstrelQFCrashReporterTest, APendingCrashLogThatCannotBeReadNowIsNeitherPurgedNorSetAside) {
  auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier("app", "1");
  ASSERT_TRUE(reporter.populateCrashReportDirectoryAndReturnError());
  const host::Bytes log = {'q', 'f', 'c', 'r', 'a', 's', 'h', 1, 0x4a, 0x02, 0x08, 0x00};
  const std::string path = reporter.crashReportPath();
  ASSERT_FALSE(host::WriteFileAtomically(path, log));
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  {
    testsupport::PermissionsBind bind;
    // Root can read a file of mode 0 regardless, so the checks mean something only where
    // permissions are enforced.
    if (!bind.binds()) GTEST_SKIP() << "file permissions cannot be made to bind";
    // Not read, and not taken for an empty (undecodable) log either.
    host::ErrorPtr error;
    EXPECT_FALSE(reporter.loadPendingCrashReportData(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EACCES);
    EXPECT_TRUE(reporter.hasPendingCrashReport());
    // What could not be read is neither deleted nor moved out of the way this run.
    error.reset();
    // The file's mode alone would not stop this, since deleting or renaming needs write access to
    // the folder, not to the file. The refusal follows from the failed load, hence EBUSY and not
    // EACCES.
    EXPECT_FALSE(reporter.purgePendingCrashReport(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EBUSY);
    error.reset();
    EXPECT_FALSE(reporter.setAsidePendingCrashReport(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EBUSY);
  }
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_FALSE(fs::exists(reporter.damagedCrashReportPath())) << "the log was set aside";
  // The successful load is what ends the hold, so it has to come before the purge below.
  auto data = reporter.loadPendingCrashReportData();
  ASSERT_TRUE(data) << "the log was lost";
  EXPECT_EQ(*data, log);
  EXPECT_FALSE(host::IsHeld(path));  // read once it can be: the run may purge it again
  EXPECT_TRUE(reporter.purgePendingCrashReport());
}

// A crash of this run writes no log over the one an earlier run left until this run has kept that
// one elsewhere (the agent saves it, then purges it) or set it aside: not when the reporter was
// enabled while it waited, not once it was read, not when it could not be read (out of
// descriptors when the agent tried). Once it is purged or set aside, the crash writes its own.
TEST_F(OstrelQFCrashReporterTest, ACrashWritesNoLogOverAWaitingOneNotYetKeptElsewhere) {
  struct Case {
    const char* what;
    // What the run does with the waiting log after enabling; false when that failed.
    std::function<bool(OstrelQFCrashReporter&, const std::string& path)> before;
    bool keeps;  // the waiting log is there, as it was, after the crash
  };
  const Case cases[] = {
      {"left alone", [](OstrelQFCrashReporter&, const std::string&) { return true; }, true},
      {"read",
       [](OstrelQFCrashReporter& r, const std::string&) {
         return r.loadPendingCrashReportData().has_value();
       },
       true},
      {"not readable now",
       [](OstrelQFCrashReporter& r, const std::string& path) {
         testsupport::Unreadable unreadable(testsupport::kUnreadableWays[0], path);
         // The obstacle has to have been made as well as the load to fail; otherwise the case
         // would pass without testing anything.
         return unreadable.made() && !r.loadPendingCrashReportData();
       },
       true},
      {"read and purged",
       [](OstrelQFCrashReporter& r, const std::string&) {
         return r.loadPendingCrashReportData().has_value() && r.purgePendingCrashReport();
       },
       false},
      {"set aside",
       [](OstrelQFCrashReporter& r, const std::string&) { return r.setAsidePendingCrashReport(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OstrelQFCrashReporter::ResetSharedForTesting();
    auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier("app", "1");
    ASSERT_TRUE(reporter.populateCrashReportDirectoryAndReturnError());
    const host::Bytes log = {'q', 'f', 'c', 'r', 'a', 's', 'h', 1, 0x4a, 0x02, 0x08, 0x00};
    const std::string path = reporter.crashReportPath();
    ASSERT_FALSE(host::WriteFileAtomically(path, log));
    // Empties the stdio buffers first, so that the child does not inherit a copy of unwritten
    // output.
    fflush(nullptr);
    // Handlers, holds and the crash itself stay in the child; the parent judges the outcome by the
    // file alone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The exit codes tell which step failed: 3 enabling, 4 the case's own step, 6 a raise that
      // returned. _exit keeps the child from running the parent's test clean-up.
      if (!reporter.enableCrashReporter()) _exit(3);
      if (!c.before(reporter, path)) _exit(4);
      raise(SIGABRT);
      _exit(6);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must die by the signal even with the reporter's handler installed. A normal exit
    // means a step before the crash failed, and its code is printed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status) << " before its crash";
    host::Bytes after;
    if (c.keeps) {
      ASSERT_FALSE(host::ReadFile(path, after));
      EXPECT_EQ(after, log) << "the crash wrote over the waiting log";
    } else {
      // Purging or setting aside emptied this path, so a file found here was written by the crash.
      ASSERT_FALSE(host::ReadFile(path, after)) << "the crash wrote no log of its own";
      EXPECT_NE(after, log);
      EXPECT_GT(after.size(), log.size());
    }
    host::ReleaseHoldsForTesting();
    // Clears the log or the copy set aside, so that the next case starts with an empty directory.
    fs::remove_all(reporter.crashReportDirectory());
  }
}

TEST_F(OstrelQFCrashReporterTest, PendingCrashLogIsNotReadThroughASymlink) {
  auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier("app", "1");
  ASSERT_TRUE(reporter.populateCrashReportDirectoryAndReturnError());
  const std::string secret = dir_.str() + "/secret";
  std::ofstream(secret) << "not a crash log";
  ASSERT_EQ(symlink(secret.c_str(), reporter.crashReportPath().c_str()), 0);
  host::ErrorPtr error;
  EXPECT_FALSE(reporter.loadPendingCrashReportData(&error));
  ASSERT_TRUE(error);
  // ELOOP is what opening a link gives when links are not to be followed, so the target's content
  // is never returned.
  EXPECT_EQ(error->code(), ELOOP);
  // Purging removes the link, not its target.
  EXPECT_TRUE(reporter.purgePendingCrashReport());
  EXPECT_TRUE(fs::exists(secret));
}

TEST_F(OstrelQFCrashReporterTest, CallbacksAreCheckedAndErrorsCarryTheDomain) {
  auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier("app", "1");
  OstrelQFCrashReporterCallbacks callbacks;
  callbacks.version = 1;
  try {
    reporter.setCrashCallbacks(callbacks);
    // FAIL returns from the test and throws nothing, so the catch below cannot hide it.
    FAIL() << "version 1 accepted";
  } catch (const OstrelQFCrashReporterExceptionError& e) {
    EXPECT_STREQ(e.name(), "QFCrashReporterException");
  }
  callbacks.version = 0;
  EXPECT_NO_THROW(reporter.setCrashCallbacks(callbacks));

  // The error has two layers: the outer one carries the reporter's domain, a general operating
  // system code and the message, the underlying one the errno value, here EACCES.
  host::ErrorPtr error = OstrelQFCrashReporterMakePosixError("Failed to create temporary path", EACCES);
  EXPECT_EQ(error->domain(), "QFCrashReporterErrorDomain");
  EXPECT_EQ(error->code(), OstrelQFCrashReporterErrorOperatingSystem);
  EXPECT_EQ(error->localizedDescription(), "Failed to create temporary path");
  ASSERT_TRUE(error->underlying());
  EXPECT_EQ(error->underlying()->code(), EACCES);
}

}  // namespace

namespace {

// Enabling installs process-wide handlers, so it runs in a child process.
int EnableTwiceInChild(const std::string& folder) {
  host::Paths::SetCurrent(std::make_shared<host::Paths>(folder));
  OstrelQFCrashReporter::ResetSharedForTesting();
  auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier("com.example.twice", "1");
  host::ErrorPtr error;
  // Each check returns its own code, 10 to 17, so a failed run's exit status names the check; 0
  // means all passed.
  if (!reporter.enableCrashReporter(&error)) return 10;
  if (!reporter.enabled()) return 11;
  struct sigaction action;
  sigaction(SIGSEGV, nullptr, &action);
  // SA_SIGINFO hands the handler the signal's details and context, and SA_ONSTACK lets it run when
  // the thread's own stack is exhausted.
  if ((action.sa_flags & (SA_ONSTACK | SA_SIGINFO)) != (SA_ONSTACK | SA_SIGINFO)) return 12;
  stack_t stack;
  // An alternate stack belongs to one thread, so this looks at the thread that enabled the
  // reporter.
  if (sigaltstack(nullptr, &stack) != 0 || stack.ss_size != 65536) return 13;
  try {
    reporter.enableCrashReporter();
    return 14;
  } catch (const OstrelQFCrashReporterExceptionError& e) {
    if (std::string(e.name()) != "QFCrashReporterException") return 15;
    if (std::string(e.what()) != "The crash reporter has alread been enabled") return 16;
  }
  try {
    // Callbacks can be set only before enabling; afterwards the call raises.
    reporter.setCrashCallbacks({});
    return 17;
  } catch (const OstrelQFCrashReporterExceptionError&) {
  }
  return 0;
}

TEST(OstrelQFCrashReporterEnableTest, EnablingTwiceRaises) {
  // This style runs the test program anew for the child instead of only forking, so the handlers
  // go into a fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testsupport::TempDir dir;
  EXPECT_EXIT(_exit(EnableTwiceInChild(dir.str())), ::testing::ExitedWithCode(0), "");
}

}  // namespace
