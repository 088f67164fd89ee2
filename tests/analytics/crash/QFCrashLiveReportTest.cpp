// Live reports through the reporter: the crash-time writer on a running process, read back
// with the reader.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analytics/crash/OstrelQFCrashReport.h"
#include "analytics/crash/OstrelQFCrashReportTextFormatter.h"
#include "analytics/crash/OstrelQFCrashReporter.h"
#include "analytics/crash/async/QFCrashAsync.h"
#include "analytics/crash/async/QFThreadStop.h"
#include "host/core/Paths.h"
#include "host/core/Temporaries.h"
#include "tests/support/KilledWriter.h"
#include "tests/support/TempDir.h"

namespace {

// The parked functions below are where their threads are stopped and walked from, so nothing in
// them may be a call: a member of std::atomic is one when the tests are built without
// optimisation, and a thread stopped in its prologue walks by its frame pointer straight to the
// caller's caller, leaving the parked function out. Their flags are read and written with the
// compiler's atomics, which are always inline.
#define PARKED_LOAD(flag) __atomic_load_n(&(flag), __ATOMIC_ACQUIRE)
#define PARKED_STORE(flag, value) __atomic_store_n(&(flag), (value), __ATOMIC_RELEASE)

// A thread parked in a function of its own until released.
struct Parked {
  pthread_t thread;
  pid_t tid = 0;
  bool release = false;
};

// Spins in its own code (a thread stopped inside the C library, built without frame pointers,
// would show its caller's caller instead).
extern "C" __attribute__((noinline)) void crash_test_parked_function(Parked* parked) {
  PARKED_STORE(parked->tid, qfcrash_async_gettid());
  while (!PARKED_LOAD(parked->release)) __builtin_ia32_pause();
  asm volatile("" ::: "memory");
}

void* ParkedMain(void* arg) {
  crash_test_parked_function(static_cast<Parked*>(arg));
  return nullptr;
}

class QFCrashLiveReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OstrelQFCrashReporter::ResetSharedForTesting();
    previous_ = host::Paths::SetCurrent(std::make_shared<host::Paths>(dir_.str()));
    pthread_create(&parked_.thread, nullptr, ParkedMain, &parked_);
    while (PARKED_LOAD(parked_.tid) == 0) usleep(1000);
  }
  void TearDown() override {
    PARKED_STORE(parked_.release, true);
    pthread_join(parked_.thread, nullptr);
    OstrelQFCrashReporter::ResetSharedForTesting();
    host::Paths::SetCurrent(previous_);
  }
  // Whether anything is left in the temporary folder (the live report's file, by whatever name).
  bool TempHasLiveReports() {
    DIR* dir = opendir(host::Paths::Current().temp().c_str());
    bool found = false;
    while (dirent* entry = dir ? readdir(dir) : nullptr) {
      const std::string name = entry->d_name;
      found = found || (name != "." && name != "..");
    }
    if (dir) closedir(dir);
    return found;
  }

  testsupport::TempDir dir_;
  std::shared_ptr<host::Paths> previous_;
  Parked parked_;
};

bool NamesFunction(const OstrelQFCrashReportThreadInfo& thread, const std::string& name) {
  for (const auto& frame : thread.stackFrames()) {
    if (frame->symbolInfo() && frame->symbolInfo()->symbolName().find(name) != std::string::npos) return true;
  }
  return false;
}

extern "C" __attribute__((noinline)) std::optional<host::Bytes> crash_test_live_report_caller(
    OstrelQFCrashReporter& reporter, host::ErrorPtr* error) {
  auto data = reporter.generateLiveReport(error);
  asm volatile("" ::: "memory");
  return data;
}

TEST_F(QFCrashLiveReportTest, LiveReportOfTheCallingThread) {
  auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier("com.example.crash", "7.1");
  host::ErrorPtr error;
  auto data = crash_test_live_report_caller(reporter, &error);
  ASSERT_TRUE(data) << error->description();
  EXPECT_FALSE(TempHasLiveReports());

  // Header, then report_info with user_requested true, then the system_info tag.
  const uint8_t head[] = {0x71, 0x66, 0x63, 0x72, 0x61, 0x73, 0x68, 0x01, 0x4a, 0x02, 0x08, 0x01, 0x0a};
  ASSERT_GE(data->size(), sizeof head);
  EXPECT_EQ(std::memcmp(data->data(), head, sizeof head), 0);
  EXPECT_LE(data->size(), 65536u);

  auto report = OstrelQFCrashReport::initWithData(*data, &error);
  ASSERT_TRUE(report) << error->description();
  if (getenv("CRASH_TEST_PRINT"))
    printf("%s\n", OstrelQFCrashReportTextFormatter::stringValueForCrashReport(*report, 0).c_str());
  EXPECT_EQ(report->signalInfo()->name(), "SIGTRAP");
  EXPECT_EQ(report->signalInfo()->code(), "TRAP_TRACE");
  EXPECT_EQ(report->applicationInfo()->applicationIdentifier(), "com.example.crash");
  EXPECT_EQ(report->applicationInfo()->applicationVersion(), "7.1");
  EXPECT_EQ(report->systemInfo()->operatingSystem(), 3);
  EXPECT_EQ(report->systemInfo()->architecture(), 1);
  ASSERT_TRUE(report->hasProcessInfo());
  EXPECT_EQ(report->processInfo()->processID(), static_cast<uint32_t>(getpid()));
  EXPECT_FALSE(report->hasExceptionInfo());

  // The crashed thread is the calling one: its first frame is the captured pc (in the reporter),
  // and the frame of the caller of generateLiveReport() is the signal's address.
  std::shared_ptr<const OstrelQFCrashReportThreadInfo> crashed, parked;
  for (const auto& thread : report->threads()) {
    if (thread->crashed()) crashed = thread;
    if (NamesFunction(*thread, "crash_test_parked_function")) parked = thread;
  }
  ASSERT_TRUE(crashed);
  ASSERT_FALSE(crashed->stackFrames().empty());
  const auto& first = crashed->stackFrames()[0];
  ASSERT_TRUE(first->symbolInfo());
  EXPECT_NE(first->symbolInfo()->symbolName().find("liveReport"), std::string::npos);
  bool callerFrame = false;
  for (const auto& frame : crashed->stackFrames()) {
    if (frame->instructionPointer() == report->signalInfo()->address())
      callerFrame = frame->symbolInfo() && frame->symbolInfo()->symbolName() == "crash_test_live_report_caller";
  }
  EXPECT_TRUE(callerFrame);
  EXPECT_TRUE(NamesFunction(*crashed, "LiveReportOfTheCallingThread"));
  EXPECT_EQ(crashed->registers().size(), 18u);
  EXPECT_EQ(crashed->registers()[16]->registerName(), "rip");
  EXPECT_EQ(crashed->registers()[16]->registerValue(), first->instructionPointer());
  // The parked thread was stopped and walked too.
  ASSERT_TRUE(parked);
  EXPECT_FALSE(parked->crashed());
  EXPECT_TRUE(parked->registers().empty());

  // The image holding the pc is this program, with its build id.
  auto image = report->imageForAddress(first->instructionPointer());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->imageName(), report->processInfo()->processPath().value());
  EXPECT_TRUE(image->hasImageUUID());
  EXPECT_EQ(image->imageUUID()->size(), 40u);

  std::string text = OstrelQFCrashReportTextFormatter::stringValueForCrashReport(*report, 0);
  EXPECT_NE(text.find("Exception Type:  SIGTRAP\n"), std::string::npos);
  EXPECT_NE(text.find("Code Type:       X86-64\n"), std::string::npos);
  EXPECT_NE(text.find(" +test_analytics_crash ???  <" + *image->imageUUID() + "> "), std::string::npos) << text;
}

TEST_F(QFCrashLiveReportTest, LiveReportOfAnotherThread) {
  auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier("app", "1");
  host::ErrorPtr error;
  auto data = reporter.generateLiveReportWithThread(PARKED_LOAD(parked_.tid), &error);
  ASSERT_TRUE(data) << error->description();
  auto report = OstrelQFCrashReport::initWithData(*data, &error);
  ASSERT_TRUE(report) << error->description();
  int crashedCount = 0;
  for (const auto& thread : report->threads()) {
    if (!thread->crashed()) continue;
    ++crashedCount;
    EXPECT_TRUE(NamesFunction(*thread, "crash_test_parked_function"));
    EXPECT_EQ(thread->registers().size(), 18u);
  }
  EXPECT_EQ(crashedCount, 1);
  // The calling thread is not written without a crash context.
  for (const auto& thread : report->threads()) EXPECT_FALSE(NamesFunction(*thread, "LiveReportOfAnotherThread"));

  // A thread that does not exist gives an error.
  EXPECT_FALSE(reporter.generateLiveReportWithThread(0x7ffffff0, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), "QFCrashReporterErrorDomain");
}

// Parks at the bottom of a deep recursion, so its thread has many frames.
extern "C" __attribute__((noinline)) int crash_test_deep_function(Parked* parked, int depth) {
  if (depth > 0) return crash_test_deep_function(parked, depth - 1) + 1;
  PARKED_STORE(parked->tid, qfcrash_async_gettid());
  while (!PARKED_LOAD(parked->release)) __builtin_ia32_pause();
  return 0;
}

void* DeepMain(void* arg) {
  crash_test_deep_function(static_cast<Parked*>(arg), 400);
  return nullptr;
}

TEST_F(QFCrashLiveReportTest, LogStaysUnderItsLimitAndDecodable) {
  // Six threads of 400 frames each need far more than 65,536 bytes: the threads that do not
  // fit are left out whole, and the closing signal section is still written.
  Parked deep[6];
  for (Parked& p : deep) pthread_create(&p.thread, nullptr, DeepMain, &p);
  for (Parked& p : deep)
    while (PARKED_LOAD(p.tid) == 0) usleep(1000);
  auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier("app", "1");
  host::ErrorPtr error;
  auto data = reporter.generateLiveReport(&error);
  for (Parked& p : deep) {
    PARKED_STORE(p.release, true);
    pthread_join(p.thread, nullptr);
  }
  ASSERT_TRUE(data) << error->description();
  EXPECT_LE(data->size(), 65536u);
  EXPECT_GT(data->size(), 32768u);
  auto report = OstrelQFCrashReport::initWithData(*data, &error);
  ASSERT_TRUE(report) << error->description();
  EXPECT_EQ(report->signalInfo()->name(), "SIGTRAP");
  size_t deepThreads = 0;
  for (const auto& thread : report->threads()) {
    if (NamesFunction(*thread, "crash_test_deep_function")) {
      ++deepThreads;
      EXPECT_GT(thread->stackFrames().size(), 400u);
    }
  }
  EXPECT_GE(deepThreads, 1u);
  EXPECT_LT(deepThreads, 6u);
  // Thread numbers count the threads written.
  for (size_t i = 0; i < report->threads().size(); ++i)
    EXPECT_EQ(report->threads()[i]->threadNumber(), static_cast<int64_t>(i));
}

extern "C" __attribute__((noinline)) void crash_test_silent_function(Parked* parked) {
  PARKED_STORE(parked->tid, qfcrash_async_gettid());
  while (!PARKED_LOAD(parked->release)) __builtin_ia32_pause();
  asm volatile("" ::: "memory");
}

void* SilentMain(void* arg) {
  // Blocks every signal, so it never answers the request to stop.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  crash_test_silent_function(static_cast<Parked*>(arg));
  return nullptr;
}

TEST_F(QFCrashLiveReportTest, SilentThreadIsSkipped) {
  Parked silent;
  pthread_create(&silent.thread, nullptr, SilentMain, &silent);
  while (PARKED_LOAD(silent.tid) == 0) usleep(1000);
  auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier("app", "1");
  host::ErrorPtr error;
  auto data = reporter.generateLiveReport(&error);
  ASSERT_TRUE(data) << error->description();
  auto report = OstrelQFCrashReport::initWithData(*data, &error);
  ASSERT_TRUE(report) << error->description();
  bool parkedSeen = false;
  for (const auto& thread : report->threads()) {
    EXPECT_FALSE(NamesFunction(*thread, "crash_test_silent_function"));
    parkedSeen = parkedSeen || NamesFunction(*thread, "crash_test_parked_function");
  }
  EXPECT_TRUE(parkedSeen);
  // Asked for by its id, the silent thread gives an error instead of a report without it.
  EXPECT_FALSE(reporter.generateLiveReportWithThread(PARKED_LOAD(silent.tid), &error));
  PARKED_STORE(silent.release, true);
  pthread_join(silent.thread, nullptr);
}

// A thread that answers the request to stop late, because it does not run for a while, is waited
// for: here it is held in vfork until its child ends, 300 ms, three times as long as a thread that
// blocks the request is given before it is skipped. On a loaded machine a thread waiting for a CPU
// is the same case.
struct Held {
  pid_t tid = 0;
  bool hold = false;
  bool held = false;
  bool release = false;
};

extern "C" __attribute__((noinline)) void crash_test_held_function(Held* held) {
  PARKED_STORE(held->tid, qfcrash_async_gettid());
  while (!PARKED_LOAD(held->hold)) __builtin_ia32_pause();
  // The child shares this thread's memory and stack: it only stores, sleeps and ends.
  static const struct timespec kHeld = {0, 300 * 1000 * 1000};
  const pid_t child = vfork();
  if (child == 0) {
    PARKED_STORE(held->held, true);
    syscall(SYS_nanosleep, &kHeld, nullptr);
    _exit(0);
  }
  if (child > 0) waitpid(child, nullptr, 0);
  while (!PARKED_LOAD(held->release)) __builtin_ia32_pause();
  asm volatile("" ::: "memory");
}

void* HeldMain(void* arg) {
  crash_test_held_function(static_cast<Held*>(arg));
  return nullptr;
}

TEST_F(QFCrashLiveReportTest, AThreadThatAnswersLateIsWaitedFor) {
  Held held;
  pthread_t thread;
  pthread_create(&thread, nullptr, HeldMain, &held);
  while (PARKED_LOAD(held.tid) == 0) usleep(1000);
  PARKED_STORE(held.hold, true);
  while (!PARKED_LOAD(held.held)) usleep(1000);
  auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier("app", "1");
  host::ErrorPtr error;
  auto data = reporter.generateLiveReportWithThread(PARKED_LOAD(held.tid), &error);
  PARKED_STORE(held.release, true);
  pthread_join(thread, nullptr);
  ASSERT_TRUE(data) << error->description();
  auto report = OstrelQFCrashReport::initWithData(*data, &error);
  ASSERT_TRUE(report) << error->description();
  // Stopped as it leaves vfork, inside the C library (no frame pointers there): the walk from its
  // stop shows the function's caller.
  bool written = false;
  for (const auto& thread : report->threads())
    written = written || (thread->crashed() && NamesFunction(*thread, "HeldMain"));
  EXPECT_TRUE(written) << OstrelQFCrashReportTextFormatter::stringValueForCrashReport(*report, 0);
}

// Whether a thread silent past the first look is waited for or skipped. A thread inside the
// handler blocks the signal while it runs, so blocked alone does not mean it cannot answer: one
// that has taken the signal and is not yet scheduled again is about to. Only a signal still
// pending behind a block, or a thread that is gone, is skipped.
std::atomic<bool> g_inHandler{false};
std::atomic<bool> g_leaveHandler{false};

void SpinningHandler(int) {
  g_inHandler.store(true);
  while (!g_leaveHandler.load()) __builtin_ia32_pause();
}

void* BlockingMain(void* arg) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  crash_test_parked_function(static_cast<Parked*>(arg));
  return nullptr;
}

TEST_F(QFCrashLiveReportTest, OnlyAThreadWhoseSignalWaitsBlockedOrThatIsGoneCannotAnswer) {
  // Fresh for each run of the test (a repeated run would otherwise find the handler left already
  // and put the default action back while the signal is on its way).
  g_inHandler.store(false);
  g_leaveHandler.store(false);
  struct sigaction action = {}, previous = {};
  action.sa_handler = SpinningHandler;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);
  const pid_t pid = getpid();

  // Running.
  EXPECT_TRUE(qfcrash_async_thread_can_answer(PARKED_LOAD(parked_.tid), SIGUSR2)) << "a running thread";

  // The signal waits behind the thread's mask.
  Parked blocking;
  pthread_create(&blocking.thread, nullptr, BlockingMain, &blocking);
  while (PARKED_LOAD(blocking.tid) == 0) usleep(1000);
  ASSERT_EQ(syscall(SYS_tgkill, pid, PARKED_LOAD(blocking.tid), SIGUSR2), 0);
  EXPECT_FALSE(qfcrash_async_thread_can_answer(PARKED_LOAD(blocking.tid), SIGUSR2))
      << "a thread whose signal waits blocked was taken to answer";

  // Inside the handler: the signal is blocked while it runs, but no longer pending.
  const auto waitedFor = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  ASSERT_EQ(syscall(SYS_tgkill, pid, PARKED_LOAD(parked_.tid), SIGUSR2), 0);
  while (!g_inHandler.load() && std::chrono::steady_clock::now() < waitedFor) usleep(1000);
  ASSERT_TRUE(g_inHandler.load()) << "the parked thread never entered the handler";
  EXPECT_TRUE(qfcrash_async_thread_can_answer(PARKED_LOAD(parked_.tid), SIGUSR2))
      << "a thread that took the signal and has yet to answer was skipped";
  g_leaveHandler.store(true);

  // Gone. A joined thread can still be listed for a moment while the system ends it.
  const pid_t ended = PARKED_LOAD(blocking.tid);
  PARKED_STORE(blocking.release, true);
  pthread_join(blocking.thread, nullptr);
  const std::string listed = "/proc/self/task/" + std::to_string(ended);
  const auto goneBy = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (access(listed.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < goneBy) usleep(1000);
  ASSERT_NE(access(listed.c_str(), F_OK), 0) << "the joined thread was still listed 30 s later";
  EXPECT_FALSE(qfcrash_async_thread_can_answer(ended, SIGUSR2)) << "a thread that has ended";
  EXPECT_FALSE(qfcrash_async_thread_can_answer(0, SIGUSR2));
  sigaction(SIGUSR2, &previous, nullptr);
}

// A run killed while it writes a live report leaves its file in the temporary folder: made by the
// host's rule of temporaries, it carries the mark, and the next start's sweep removes it.
TEST_F(QFCrashLiveReportTest, WhatAReportKilledWhileWrittenLeavesIsAMarkedTemporaryTheSweepRemoves) {
  auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier("com.example.crash", "7.1");
  const std::string temp = host::Paths::Current().temp();
  ASSERT_EQ(testsupport::KillMidWrite([&] { reporter.generateLiveReport(nullptr); }, 512), "");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(temp)) left.push_back(entry.path().filename());
  ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
  EXPECT_EQ(host::TargetOfTemporary(left[0]), "live_crash_report") << left[0];
  EXPECT_EQ(host::RemoveLeftoverTemporariesBelow({temp}), 1);
  EXPECT_FALSE(TempHasLiveReports());
}

TEST_F(QFCrashLiveReportTest, TemporaryDirectoryFailureIsReported) {
  auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier("app", "1");
  host::Paths::Folders folders;
  folders.temp = dir_.str() + "/missing/folder";
  host::Paths::Current().Configure(folders);
  std::string blocker = dir_.str() + "/missing";
  FILE* f = fopen(blocker.c_str(), "w");
  fclose(f);
  host::ErrorPtr error;
  EXPECT_FALSE(reporter.generateLiveReport(&error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), OstrelQFCrashReporterErrorOperatingSystem);
  EXPECT_EQ(error->localizedDescription(), "Failed to create temporary path");
}

}  // namespace
