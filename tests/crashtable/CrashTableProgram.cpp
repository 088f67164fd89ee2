// The crash test program: enables the crash reporter with its data under the folder given (and
// a crash callback), parks a second thread in a function of its own, and then crashes the way
// it is told. The
// crash table test runs it as a child and reads the crash log it leaves.
//
//     crash_table_program <data-folder> <null|stack|bus|fpe|ill|abort|trap|exception|
//                                        queue-stack|late-thread-stack|late-async-stack|
//                                        early-thread-stack|two-threads>
//     crash_table_program <data-folder> agent <crash|crash-queue-stack|next> <report-url> <ca-file>
//
// "queue-stack" overflows the stack of a serial queue's worker started after enabling,
// "late-thread-stack" and "late-async-stack" that of a thread started after enabling through
// host's StartThread and StartAsync;
// "early-thread-stack" that of a plain thread started before enabling; "two-threads" lets two
// threads dereference null at the same moment.
// With "agent" it runs the analytics agent with crash reporting on, reporting to the URL:
// "crash" logs an event and dies of a null dereference ("crash-queue-stack": of a stack overflow
// on a serial queue's worker); "next" starts again (the agent then attaches the crash log to the
// crashed session and sends it) and runs until its standard input closes.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "analytics/Ostrel.h"
#include "analytics/OstrelServiceAgent.h"
#include "analytics/crash/OstrelQFCrashReporter.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/SerialQueue.h"
#include "host/core/Settings.h"
#include "host/core/Threads.h"
#include "host/net/HttpClient.h"

namespace {

std::atomic<bool> g_parked{false};
std::string g_folder;
std::string g_marker;

// Runs after the crash log was written: leaves the signal number in <data-folder>/callback.
void CrashCallback(siginfo_t* info, ucontext_t*, void* context) {
  const char* path = static_cast<const char*>(context);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char digits[4] = {static_cast<char>('0' + info->si_signo / 10), static_cast<char>('0' + info->si_signo % 10)};
  if (write(fd, digits, 2) != 2) _exit(5);
  close(fd);
}

}  // namespace

extern "C" {

// Spins in its own code so that its frame is on its stack when it is stopped.
__attribute__((noinline)) void crash_table_parked_thread() {
  g_parked.store(true);
  for (;;) __builtin_ia32_pause();
}

// The faults themselves are the point: the undefined-behaviour checks stay out of them.
#define CRASH_FUNCTION __attribute__((noinline, no_sanitize("undefined"), no_sanitize_address))

CRASH_FUNCTION void crash_null_dereference() {
  volatile int* null = nullptr;
  *null = 1;
}

volatile bool g_forever = true;

CRASH_FUNCTION int crash_stack_overflow(int depth) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(depth);
  if (!g_forever) return pad[0];
  return crash_stack_overflow(depth + 1) + pad[0];
}

CRASH_FUNCTION void crash_bus_error() {
  // A mapping past the end of its (truncated) file.
  std::string path = g_folder + "/truncated";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (ftruncate(fd, 8192) != 0) _exit(3);
  volatile char* map = static_cast<volatile char*>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  if (ftruncate(fd, 0) != 0) _exit(3);
  map[4096] = 1;
}

CRASH_FUNCTION void crash_divide_by_zero() {
  // Through the instruction itself, so the sanitizer's own division check does not step in.
  int dividend = 1, divisor = 0;
  asm volatile("cltd\n\tidivl %1" : "+a"(dividend) : "r"(divisor) : "edx");
}

CRASH_FUNCTION void crash_illegal_instruction() { asm volatile("ud2"); }

CRASH_FUNCTION void crash_abort() {
  abort();
  asm volatile("" ::: "memory");
}

CRASH_FUNCTION void crash_trap() { asm volatile("int3\n\tnop"); }

CRASH_FUNCTION void crash_uncaught_exception() {
  throw std::runtime_error("table exception");
}
}

namespace {

// Two threads meet here and crash at once; the calling thread waits for the end.
[[noreturn]] void CrashOnTwoThreadsAtOnce() {
  static std::atomic<int> ready{0};
  auto crash = [] {
    ready.fetch_add(1);
    while (ready.load() < 2) __builtin_ia32_pause();
    crash_null_dereference();
  };
  std::thread(crash).detach();
  std::thread(crash).detach();
  for (;;) pause();
}

// Overflows the stack of a serial queue's worker; the calling thread waits for the end.
[[noreturn]] void CrashOnQueueWorker() {
  auto* queue = new host::SerialQueue("crash table");
  queue->Async([] { crash_stack_overflow(0); });
  for (;;) pause();
}

// The analytics agent with crash reporting on, as the application runs it.
int RunAgent(const std::string& step, const std::string& url, const std::string& caFile) {
  auto settings = std::make_shared<host::Settings>();
  settings->Set("analytics.report_url_secure", url);
  host::Settings::SetCurrent(settings);
  if (!host::net::HttpClient::SetExtraCAFile(caFile)) return 6;
  host::RunLoop& loop = host::RunLoop::Main();
  Ostrel::SetAgent(std::make_shared<OstrelServiceAgent>());
  Ostrel::setCrashReportingEnabled(true);
  Ostrel::startSession("CRASH TABLE KEY");
  Ostrel::logEvent("crash table");
  Ostrel::WaitForPendingWork(5.0);
  if (step == "crash" || step == "crash-queue-stack") {
    std::thread parked(crash_table_parked_thread);
    parked.detach();
    while (!g_parked.load()) std::this_thread::yield();
    if (step == "crash-queue-stack") CrashOnQueueWorker();
    crash_null_dereference();
    return 4;
  }
  // Runs (sending what the start queued) until the test closes standard input.
  for (int i = 0; i < 3000; ++i) {
    loop.RunOnce(10);
    struct pollfd in = {0, POLLIN, 0};
    char byte;
    if (poll(&in, 1, 0) > 0 && read(0, &byte, 1) <= 0) break;
  }
  Ostrel::WaitForPendingWork(2.0);
  // The agent's worker ends before the folders and the settings it reads go with main().
  Ostrel::StopWorker();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: crash_table_program <data-folder> <how>\n");
    return 2;
  }
  g_folder = argv[1];
  const std::string how = argv[2];
  host::Paths::SetCurrent(std::make_shared<host::Paths>(g_folder));
  if (how == "agent") {
    if (argc < 6) return 2;
    return RunAgent(argv[3], argv[4], argv[5]);
  }
  // The application's own terminate handler, which the reporter's runs after recording the
  // exception: it leaves <data-folder>/terminate.
  std::set_terminate([] {
    std::string path = g_folder + "/terminate";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    abort();
  });
  // A plain thread running before the reporter is enabled, which overflows its stack once told.
  static std::atomic<bool> overflowEarly{false};
  if (how == "early-thread-stack") {
    std::thread early([] {
      while (!overflowEarly.load()) std::this_thread::yield();
      crash_stack_overflow(0);
    });
    early.detach();
  }
  auto& reporter = OstrelQFCrashReporter::initWithApplicationIdentifier("com.example.crashtable", "3.1");
  g_marker = g_folder + "/callback";
  OstrelQFCrashReporterCallbacks callbacks;
  callbacks.context = g_marker.data();
  callbacks.handleSignal = CrashCallback;
  reporter.setCrashCallbacks(callbacks);
  host::ErrorPtr error;
  if (!reporter.enableCrashReporter(&error)) {
    fprintf(stderr, "enabling failed: %s\n", error->description().c_str());
    return 1;
  }
  std::thread parked(crash_table_parked_thread);
  parked.detach();
  while (!g_parked.load()) std::this_thread::yield();

  if (how == "null") crash_null_dereference();
  if (how == "stack") return crash_stack_overflow(0);
  if (how == "bus") crash_bus_error();
  if (how == "fpe") crash_divide_by_zero();
  if (how == "ill") crash_illegal_instruction();
  if (how == "abort") crash_abort();
  if (how == "trap") crash_trap();
  if (how == "exception") crash_uncaught_exception();
  if (how == "queue-stack") CrashOnQueueWorker();
  if (how == "two-threads") CrashOnTwoThreadsAtOnce();
  if (how == "late-thread-stack") {
    host::StartThread([] { crash_stack_overflow(0); }).detach();
    for (;;) pause();
  }
  if (how == "late-async-stack") {
    auto result = host::StartAsync([] { return crash_stack_overflow(0); });
    return result.get();
  }
  if (how == "early-thread-stack") {
    overflowEarly.store(true);
    for (;;) pause();
  }
  fprintf(stderr, "did not crash: %s\n", how.c_str());
  return 4;
}
