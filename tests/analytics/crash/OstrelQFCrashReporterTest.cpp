// Tests of the crash reporter's facade: its data directory and the waiting crash log.
#include "analytics/crash/OstrelQFCrashReporter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/core/AtomicFile.h"
#include "host/core/Paths.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class OstrelQFCrashReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OstrelQFCrashReporter::ResetSharedForTesting();
    previous_ = host::Paths::SetCurrent(std::make_shared<host::Paths>(dir_.str()));
  }
  void TearDown() override {
    OstrelQFCrashReporter::ResetSharedForTesting();
    host::Paths::SetCurrent(previous_);
  }
  std::string Caches() { return host::Paths::Current().caches(); }

  testsupport::TempDir dir_;
  std::shared_ptr<host::Paths> previous_;
};

TEST_F(OstrelQFCrashReporterTest, DirectoryIsNamedAfterTheIdentifier) {
  struct Case {
    std::string identifier;
    std::string folder;
  } cases[] = {
      {"com.example.game", "com.example.game"},
      {"com/example/game", "com_example_game"},
      {"/", "_"},
      {"..", program_invocation_short_name},
      {".", program_invocation_short_name},
  };
  for (const Case& c : cases) {
    OstrelQFCrashReporter::ResetSharedForTesting();
    auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier(c.identifier, "1.0");
    const std::string base = Caches() + "/com.quillfen.crashreporter.data/" + c.folder;
    EXPECT_EQ(reporter.crashReportDirectory(), base) << c.identifier;
    EXPECT_EQ(reporter.crashReportPath(), base + "/live_report.qfcrash");
    EXPECT_EQ(reporter.queuedCrashReportDirectory(), base + "/queued_reports");
  }
}

TEST_F(OstrelQFCrashReporterTest, SharedReporterIsCreatedOnceAndFallsBackToTheProcessName) {
  auto& first = OstrelQFCrashReporter::initWithBundle({});
  EXPECT_EQ(first.applicationIdentifier(), program_invocation_short_name);
  EXPECT_EQ(first.applicationVersion(), "");
  auto& second = OstrelQFCrashReporter::initWithApplicationIdentifier("other", "2");
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(&first, &OstrelQFCrashReporter::sharedReporter());
  EXPECT_EQ(second.applicationIdentifier(), program_invocation_short_name);
}

TEST_F(OstrelQFCrashReporterTest, PopulateCreatesPrivateFolders) {
  auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier("app", "1");
  host::ErrorPtr error;
  ASSERT_TRUE(reporter.populateCrashReportDirectoryAndReturnError(&error)) << error->description();
  struct stat st;
  ASSERT_EQ(stat(reporter.queuedCrashReportDirectory().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(stat(reporter.crashReportDirectory().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A file in the way is reported.
  OstrelQFCrashReporter::ResetSharedForTesting();
  auto& blocked = OstrelQFCrashReporter::initWithApplicationIdentifier("blocked", "1");
  fs::create_directories(fs::path(blocked.crashReportDirectory()).parent_path());
  std::ofstream(blocked.crashReportDirectory()) << "x";
  EXPECT_FALSE(blocked.populateCrashReportDirectoryAndReturnError(&error));
  ASSERT_TRUE(error);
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
  error.reset();
  EXPECT_FALSE(reporter.purgePendingCrashReport(&error));
  ASSERT_TRUE(error);

  const host::Bytes log = {'q', 'f', 'c', 'r', 'a', 's', 'h', 1, 0x4a, 0x02, 0x08, 0x00};
  ASSERT_FALSE(host::WriteFileAtomically(reporter.crashReportPath(), log));
  EXPECT_TRUE(reporter.hasPendingCrashReport());
  auto data = reporter.loadPendingCrashReportData();
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, log);
  EXPECT_TRUE(reporter.hasPendingCrashReport());  // loading keeps the file
  EXPECT_TRUE(reporter.purgePendingCrashReport());
  EXPECT_FALSE(reporter.hasPendingCrashReport());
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
    FAIL() << "version 1 accepted";
  } catch (const OstrelQFCrashReporterExceptionError& e) {
    EXPECT_STREQ(e.name(), "QFCrashReporterException");
  }
  callbacks.version = 0;
  EXPECT_NO_THROW(reporter.setCrashCallbacks(callbacks));

  host::ErrorPtr error = OstrelQFCrashReporterMakePosixError("Failed to create temporary path", EACCES);
  EXPECT_EQ(error->domain(), "QFCrashReporterErrorDomain");
  EXPECT_EQ(error->code(), OstrelQFCrashReporterErrorOperatingSystem);
  EXPECT_EQ(error->localizedDescription(), "Failed to create temporary path");
  ASSERT_TRUE(error->underlying());
  EXPECT_EQ(error->underlying()->code(), EACCES);
}

}  // namespace
