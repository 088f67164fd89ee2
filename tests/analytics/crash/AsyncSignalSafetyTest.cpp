// The crash-time target calls only what is safe inside a signal handler: its undefined
// symbols are checked against a list of async-signal-safe calls (no heap, no locks, no stdio).
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

std::set<std::string> Symbols(const std::string& command) {
  std::set<std::string> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char line[1024];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    size_t space = text.rfind(' ');
    std::string name = space == std::string::npos ? text : text.substr(space + 1);
    if (!name.empty() && name.back() != ':') out.insert(name);
  }
  pclose(pipe);
  return out;
}

TEST(AsyncSignalSafetyTest, CrashTimeTargetCallsOnlySafeFunctions) {
  const std::string library = CRASH_ASYNC_LIBRARY;
  std::set<std::string> undefined = Symbols("nm -u '" + library + "'");
  std::set<std::string> defined = Symbols("nm --defined-only '" + library + "'");
  ASSERT_FALSE(undefined.empty());
  ASSERT_TRUE(defined.count("_Z24qfcrash_log_writer_writeP18qfcrash_log_writeriP18qfcrash_image_listP18qfcrash_async_"
                            "filePK9siginfo_tPK10ucontext_t"));
  const std::set<std::string> safe = {
      // System calls and their thin wrappers (pread and the memory-mapping calls are system
      // calls like read; syscall() carries gettid, tgkill, futex, getdents64 and
      // process_vm_readv).
      "open", "close", "read", "write", "pread", "pread64", "getpid", "syscall", "sigaction", "sigemptyset",
      "raise", "abort", "clock_gettime", "mmap", "munmap", "mprotect", "__errno_location",
      // The loader's debug record (read through fault-safe reads) and the real-time signal
      // range (constants of the C library).
      "_r_debug", "__libc_current_sigrtmin", "__libc_current_sigrtmax",
      // Emitted by the compiler; the string and memory functions are async-signal-safe.
      "_GLOBAL_OFFSET_TABLE_", "__stack_chk_fail", "memcpy", "memset", "memmove", "strlen"};
  std::set<std::string> offending;
  for (const std::string& name : undefined) {
    if (defined.count(name) || safe.count(name)) continue;
    if (name.rfind("__asan_", 0) == 0 || name.rfind("__ubsan_", 0) == 0 || name.rfind("__sanitizer_", 0) == 0) continue;
    offending.insert(name);
  }
  std::string list;
  for (const std::string& name : offending) list += name + " ";
  EXPECT_TRUE(offending.empty()) << "not async-signal-safe: " << list;
  for (const char* forbidden : {"malloc", "free", "calloc", "_Znwm", "_ZdlPv", "pthread_mutex_lock", "printf",
                                "fprintf", "snprintf", "dladdr", "dl_iterate_phdr"})
    EXPECT_FALSE(undefined.count(forbidden)) << forbidden;
}

}  // namespace
