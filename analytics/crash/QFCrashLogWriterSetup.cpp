// The crash log writer's state, collected before any crash (normal code: it reads /proc,
// uname and sysconf and keeps heap copies); see async/QFCrashLogWriter.h.
#include <elf.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "analytics/crash/async/QFCrashLogWriter.h"

namespace {

// The heap copy belongs to the writer until qfcrash_log_writer_free releases it.
char* Copy(const std::string& s) { return strdup(s.c_str()); }

// A missing, unreadable or empty file gives an empty string, which the callers take as "leave the
// field null".
std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  return line;
}

std::string Readlink(const char* path) {
  char buffer[4096];
  // readlink adds no terminator, so the string is built from the returned length; a longer target
  // is cut to 4095 bytes.
  ssize_t n = readlink(path, buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

// Physical cores: distinct (physical id, core id) pairs of /proc/cpuinfo.
uint32_t PhysicalCores() {
  std::ifstream in("/proc/cpuinfo");
  std::set<std::pair<int, int>> cores;
  std::string line;
  // Holds the last "physical id" seen, as that line comes before "core id" in a processor's block.
  // Two hardware threads of one core repeat the same pair and count once: 8 blocks on 4 cores give
  // 4. Without such lines the result is 0.
  int physical = 0;
  while (std::getline(in, line)) {
    // Parses what follows the colon, so "core id : 3" gives 3; atoi skips the blanks.
    auto value = [&]() { return std::atoi(line.substr(line.find(':') + 1).c_str()); };
    if (line.rfind("physical id", 0) == 0) physical = value();
    if (line.rfind("core id", 0) == 0) cores.insert({physical, value()});
  }
  return static_cast<uint32_t>(cores.size());
}

// Settled when the code is compiled, so it tells the architecture of this build.
uint64_t HostMachine() {
#if defined(__x86_64__)
  return EM_X86_64;
#elif defined(__aarch64__)
  return EM_AARCH64;
#else
  return EM_NONE;
#endif
}

}  // namespace

int qfcrash_log_writer_init(qfcrash_log_writer* writer, const char* app_identifier, const char* app_version,
                            bool user_requested) {
  // Fields that are not filled below stay null or 0, which qfcrash_log_writer_free accepts, and
  // has_exception starts out false. A writer still holding copies must be freed first, or they
  // leak.
  memset(writer, 0, sizeof *writer);
  // The stacks a write takes: allocated now, as no heap can be used while a log is written.
  writer->storage = static_cast<qfcrash_log_writer_storage*>(calloc(1, sizeof(qfcrash_log_writer_storage)));
  writer->user_requested = user_requested;
  writer->application_info.app_identifier = strdup(app_identifier != nullptr ? app_identifier : "");
  writer->application_info.app_version = strdup(app_version != nullptr ? app_version : "");

  const pid_t pid = getpid();
  writer->process_info.process_id = static_cast<uint32_t>(pid);
  // The kernel keeps only the first 15 bytes of a name in comm.
  std::string name = ReadFirstLine("/proc/" + std::to_string(pid) + "/comm");
  if (!name.empty()) writer->process_info.process_name = Copy(name);
  std::string path = Readlink("/proc/self/exe");
  if (!path.empty()) writer->process_info.process_path = Copy(path);
  const pid_t ppid = getppid();
  writer->process_info.parent_process_id = static_cast<uint32_t>(ppid);
  std::string parent = ReadFirstLine("/proc/" + std::to_string(ppid) + "/comm");
  if (!parent.empty()) writer->process_info.parent_process_name = Copy(parent);
  writer->process_info.native = true;

  struct utsname uts;
  if (uname(&uts) == 0) {
    writer->machine_info.model = Copy(uts.machine);
    writer->system_info.build = Copy(uts.version);
    writer->system_info.version = Copy(uts.release);
  }
  writer->machine_info.cpu_type = HostMachine();
  writer->machine_info.cpu_subtype = 0;
  long configured = sysconf(_SC_NPROCESSORS_CONF);
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  uint32_t physical = PhysicalCores();
  // Falls back to the configured processors when no core pairs were found: 4 pairs give 4, no
  // pairs with 8 configured give 8, and a failed sysconf (-1) gives 0.
  writer->machine_info.processor_count = physical > 0 ? physical : (configured > 0 ? static_cast<uint32_t>(configured) : 0);
  writer->machine_info.logical_processor_count = online > 0 ? static_cast<uint32_t>(online) : 0;
  // A signal handler on another thread must see the complete state.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // A failed storage allocation is only reported here, when the strings are already held, so
  // qfcrash_log_writer_free is still needed after an error.
  return writer->storage != nullptr ? QFCRASH_ESUCCESS : QFCRASH_ENOMEM;
}

void qfcrash_log_writer_set_exception(qfcrash_log_writer* writer, const char* name, const char* reason,
                                      const uint64_t* addresses, size_t count) {
  // A writer takes one exception only; a second would replace strings that a signal handler may be
  // reading.
  if (writer->uncaught_exception.has_exception) abort();
  writer->uncaught_exception.name = strdup(name != nullptr ? name : "");
  writer->uncaught_exception.reason = strdup(reason != nullptr ? reason : "");
  if (count > 0) {
    // When this allocation fails the exception is still recorded, with a null callstack and a
    // count of 0.
    auto* copy = static_cast<uint64_t*>(calloc(count, sizeof(uint64_t)));
    if (copy != nullptr) {
      memcpy(copy, addresses, count * sizeof(uint64_t));
      writer->uncaught_exception.callstack = copy;
      writer->uncaught_exception.callstack_count = count;
    }
  }
  // The flag is raised only after this fence, so a handler that sees has_exception set also finds
  // the name, reason and callstack complete.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  writer->uncaught_exception.has_exception = true;
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

void qfcrash_log_writer_free(qfcrash_log_writer* writer) {
  free(writer->system_info.version);
  free(writer->system_info.build);
  free(writer->machine_info.model);
  free(writer->application_info.app_identifier);
  free(writer->application_info.app_version);
  free(writer->process_info.process_name);
  free(writer->process_info.process_path);
  free(writer->process_info.parent_process_name);
  if (writer->uncaught_exception.has_exception) {
    free(writer->uncaught_exception.name);
    free(writer->uncaught_exception.reason);
    free(writer->uncaught_exception.callstack);
  }
  free(writer->storage);
  // Clears the freed pointers, so a second call frees only nulls.
  memset(writer, 0, sizeof *writer);
}
