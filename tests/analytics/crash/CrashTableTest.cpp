// The crash table: the crash test program crashes in each way as a child process, with the
// sanitizers' own signal handling off, and leaves a crash log that both protoc-c and the
// reader decode and that names the crashing function, a parked thread and the program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "analytics/crash/OstrelQFCrashReport.h"
#include "analytics/crash/OstrelQFCrashReportTextFormatter.h"
#include "host/core/AtomicFile.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

struct Crash {
  const char* how;
  int signal;
  const char* name;
  std::vector<std::string> codes;  // any of these
  const char* function;            // named by a frame of the crashed thread (or the exception)
  bool pcInProgram;                // the crashing instruction lies in the program itself
  bool otherThread = false;        // crashes on a thread other than the main one
};

// Where the program's reporter keeps its crash log, under the data folder.
constexpr const char* kLogPath =
    "Library/Caches/com.quillfen.crashreporter.data/com.example.crashtable/live_report.qfcrash";

// Runs the program and returns its wait status.
int RunChild(const std::string& folder, const std::string& how) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.push_back(*e);
  }
  // The sanitizer's own signal handling is off, and so are the alternate stacks it would give
  // every thread: the threads have only those the program gives them.
  env.push_back(
      "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
      "allow_user_segv_handler=1:detect_leaks=0:use_sigaltstack=0");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = CRASH_TABLE_PROGRAM;
  std::vector<char*> argv = {program.data(), const_cast<char*>(folder.c_str()), const_cast<char*>(how.c_str()),
                             nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

bool ProtocDecodes(const std::string& log) {
  std::string body = log + ".body";
  host::Bytes bytes;
  if (host::ReadFile(log, bytes) || bytes.size() < 8) return false;
  std::ofstream(body, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data() + 8),
                                              static_cast<std::streamsize>(bytes.size() - 8));
  std::string command = std::string(PROTOC_C) + " --decode_raw < '" + body + "' > /dev/null 2>&1";
  return system(command.c_str()) == 0;
}

bool Names(const OstrelQFCrashReportStackFrames& frames, const std::string& function) {
  for (const auto& frame : frames) {
    if (frame->symbolInfo() && frame->symbolInfo()->symbolName() == function) return true;
  }
  return false;
}

TEST(CrashTableTest, EveryCrashLeavesADecodableLog) {
  const std::vector<std::string> kOverflowCodes = {"SEGV_MAPERR", "SEGV_ACCERR"};
  const Crash crashes[] = {
      {"null", SIGSEGV, "SIGSEGV", {"SEGV_MAPERR"}, "crash_null_dereference", true},
      {"stack", SIGSEGV, "SIGSEGV", {"SEGV_MAPERR", "SEGV_ACCERR"}, "crash_stack_overflow", true},
      {"bus", SIGBUS, "SIGBUS", {"BUS_ADRERR"}, "crash_bus_error", true},
      {"fpe", SIGFPE, "SIGFPE", {"FPE_INTDIV"}, "crash_divide_by_zero", true},
      {"ill", SIGILL, "SIGILL", {"ILL_ILLOPN", "ILL_ILLOPC"}, "crash_illegal_instruction", true},
      {"abort", SIGABRT, "SIGABRT", {"#-6"}, "crash_abort", false},
      {"trap", SIGTRAP, "SIGTRAP", {"TRAP_BRKPT", "#128"}, "crash_trap", true},
      {"exception", SIGABRT, "SIGABRT", {"#-6"}, "crash_uncaught_exception", false},
      // Stack overflows on other threads: threads started after enabling (a serial queue's
      // worker, host's thread and async helpers), and a plain thread that was already running.
      {"queue-stack", SIGSEGV, "SIGSEGV", {"SEGV_MAPERR", "SEGV_ACCERR"}, "crash_stack_overflow", true, true},
      {"late-thread-stack", SIGSEGV, "SIGSEGV", kOverflowCodes, "crash_stack_overflow", true, true},
      {"late-async-stack", SIGSEGV, "SIGSEGV", kOverflowCodes, "crash_stack_overflow", true, true},
      {"early-thread-stack", SIGSEGV, "SIGSEGV", {"SEGV_MAPERR", "SEGV_ACCERR"}, "crash_stack_overflow", true, true},
  };
  for (const Crash& crash : crashes) {
    SCOPED_TRACE(crash.how);
    testsupport::TempDir dir;
    int status = RunChild(dir.str(), crash.how);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), crash.signal);

    const std::string log = dir.str() + "/" + kLogPath;
    struct stat st;
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_LE(st.st_size, 65536);
    EXPECT_TRUE(ProtocDecodes(log));
    // The crash callback ran after the log was written, with the signal.
    std::ifstream marker(dir.str() + "/callback");
    std::string signalNumber;
    marker >> signalNumber;
    EXPECT_EQ(signalNumber, (crash.signal < 10 ? "0" : "") + std::to_string(crash.signal));

    host::Bytes bytes;
    ASSERT_FALSE(host::ReadFile(log, bytes));
    host::ErrorPtr error;
    auto report = OstrelQFCrashReport::initWithData(bytes, &error);
    ASSERT_TRUE(report) << error->description();
    const std::string text = OstrelQFCrashReportTextFormatter::stringValueForCrashReport(*report, 0);
    if (getenv("CRASH_TEST_PRINT")) printf("%s\n", text.c_str());
    EXPECT_EQ(bytes[10], 0x08);
    EXPECT_EQ(bytes[11], 0x00);  // user_requested false
    EXPECT_EQ(report->signalInfo()->name(), crash.name);
    EXPECT_NE(std::find(crash.codes.begin(), crash.codes.end(), report->signalInfo()->code()), crash.codes.end())
        << report->signalInfo()->code();

    std::shared_ptr<const OstrelQFCrashReportThreadInfo> crashed, parked;
    for (const auto& thread : report->threads()) {
      if (thread->crashed()) crashed = thread;
      else if (Names(thread->stackFrames(), "crash_table_parked_thread")) parked = thread;
    }
    ASSERT_TRUE(crashed);
    ASSERT_FALSE(crashed->stackFrames().empty());
    // The main thread is listed first.
    EXPECT_EQ(crashed->threadNumber() != 0, crash.otherThread);
    EXPECT_EQ(crashed->registers().size(), 18u);
    // The first frame is the context's pc.
    EXPECT_EQ(crashed->stackFrames()[0]->instructionPointer(), crashed->registers()[16]->registerValue());
    EXPECT_TRUE(parked) << "no parked thread";

    const std::string program = report->processInfo()->processPath().value_or("");
    EXPECT_NE(program.find("crash_table_program"), std::string::npos);
    if (std::string(crash.how) == "exception") {
      ASSERT_TRUE(report->hasExceptionInfo());
      EXPECT_EQ(report->exceptionInfo()->exceptionName(), "std::runtime_error");
      EXPECT_EQ(report->exceptionInfo()->exceptionReason(), "table exception");
      ASSERT_TRUE(report->exceptionInfo()->stackFrames());
      EXPECT_TRUE(Names(*report->exceptionInfo()->stackFrames(), crash.function));
      EXPECT_NE(text.find("Last Exception Backtrace:"), std::string::npos);
      // The terminate handler the reporter replaced ran too.
      EXPECT_TRUE(std::ifstream(dir.str() + "/terminate").good());
    } else {
      EXPECT_FALSE(report->hasExceptionInfo());
      EXPECT_TRUE(Names(crashed->stackFrames(), crash.function)) << text;
    }
    if (crash.pcInProgram) {
      auto image = report->imageForAddress(crashed->stackFrames()[0]->instructionPointer());
      ASSERT_TRUE(image);
      EXPECT_EQ(image->imageName(), program);
      EXPECT_TRUE(image->hasImageUUID());
      EXPECT_NE(text.find(" +crash_table_program ???  <" + image->imageUUID().value_or("") + "> "), std::string::npos);
    }
  }
}

// Two threads fault at the same moment: the first owns the log and the second waits, so every
// run leaves one whole log, read by protoc-c and the reader, naming one crashed thread and the
// signal.
TEST(CrashTableTest, TwoThreadsCrashingAtOnceLeaveOneCompleteLog) {
  constexpr int kRuns = 25;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    testsupport::TempDir dir;
    const int status = RunChild(dir.str(), "two-threads");
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    const std::string log = dir.str() + "/" + kLogPath;
    host::Bytes bytes;
    ASSERT_FALSE(host::ReadFile(log, bytes));
    EXPECT_TRUE(ProtocDecodes(log));
    host::ErrorPtr error;
    auto report = OstrelQFCrashReport::initWithData(bytes, &error);
    ASSERT_TRUE(report) << bytes.size() << " bytes: " << error->description();
    EXPECT_EQ(report->signalInfo()->name(), "SIGSEGV");
    int crashed = 0;
    for (const auto& thread : report->threads()) {
      if (!thread->crashed()) continue;
      ++crashed;
      EXPECT_NE(thread->threadNumber(), 0);
      EXPECT_EQ(thread->registers().size(), 18u);
      EXPECT_TRUE(Names(thread->stackFrames(), "crash_null_dereference"));
    }
    EXPECT_EQ(crashed, 1);
    // The crash callback ran once the log was complete.
    std::string signalNumber;
    std::ifstream(dir.str() + "/callback") >> signalNumber;
    EXPECT_EQ(signalNumber, "11");
  }
}

}  // namespace
