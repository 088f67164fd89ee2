// Crash log writer: "qfcrash", the version byte 1, then one qfcrash.CrashReport message,
// written field by field with the own packer. The writer's state (system, machine,
// application and process facts, an uncaught exception) and its storage for stack snapshots
// are made beforehand by qfcrash_log_writer_init (normal code, see QFCrashLogWriterSetup.cpp);
// writing is async-signal-safe and runs in the fatal-signal handler or for a live report.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <ucontext.h>

#include "analytics/crash/async/QFCrashAsync.h"
#include "analytics/crash/async/QFImageList.h"
#include "analytics/crash/async/QFStackSnapshot.h"

// The byte limit of a crash log file.
constexpr uint64_t QFCRASH_LOG_MAX_BYTES = 65536;

// Values of the log's enumerations written for this host.
enum {
  QFCRASH_OS_UNKNOWN = 3,
  QFCRASH_ARCH_X86_64 = 1,
  QFCRASH_ARCH_UNKNOWN = 6,
  QFCRASH_TYPE_ENCODING_UNKNOWN = 0,
};
extern const uint32_t OstrelQFCrashReportHostOperatingSystem;
extern const uint32_t OstrelQFCrashReportHostArchitecture;

// What one write takes its stacks into: each thread in turn, and the uncaught exception's
// frames, each taken once and then both counted and written from there (about 160 KiB, too
// much for a signal stack, so it is allocated with the writer).
struct qfcrash_log_writer_storage {
  qfcrash_symbol_cache symbols;
  qfcrash_stack_snapshot thread;
  qfcrash_stack_snapshot exception;
};

// One write at a time per writer: its storage serves the write under way.
struct qfcrash_log_writer {
  bool user_requested;
  struct {
    char* version;  // kernel release
    char* build;    // kernel version text
  } system_info;
  struct {
    char* model;      // machine name
    uint64_t cpu_type;  // ELF machine number
    uint64_t cpu_subtype;
    uint32_t processor_count;
    uint32_t logical_processor_count;
  } machine_info;
  struct {
    char* app_identifier;
    char* app_version;
  } application_info;
  struct {
    char* process_name;
    uint32_t process_id;
    char* process_path;
    char* parent_process_name;
    uint32_t parent_process_id;
    bool native;
  } process_info;
  struct {
    bool has_exception;
    char* name;
    char* reason;
    uint64_t* callstack;
    size_t callstack_count;
  } uncaught_exception;
  qfcrash_log_writer_storage* storage;
  // Where thread stacks are read: null for this process's own memory, which is all the program
  // ever reads. Tests set a source that answers for stacks of their own making.
  const qfcrash_async_memory* stack_memory;
};

// Normal code (QFCrashLogWriterSetup.cpp): collects the facts and allocates the storage;
// returns 0, or QFCRASH_ENOMEM when the storage cannot be had (the writer then writes nothing).
int qfcrash_log_writer_init(qfcrash_log_writer* writer, const char* app_identifier, const char* app_version,
                            bool user_requested);
// Records an uncaught exception (once per writer; a second call aborts).
void qfcrash_log_writer_set_exception(qfcrash_log_writer* writer, const char* name, const char* reason,
                                      const uint64_t* addresses, size_t count);
void qfcrash_log_writer_free(qfcrash_log_writer* writer);

// Writes one crash log to file: crashed_thread is the thread reported as crashed (a tid of this
// process); crash_context, when given, is the calling thread's context at the fault (the calling
// thread is written only then). Other threads are stopped for the duration. Each thread's frames,
// symbols and registers are taken once and its field is sized and written from that. Returns 0,
// QFCRASH_ENOTFOUND when the crashed thread could not be written, or QFCRASH_ENOMEM (nothing
// written) for a writer without storage.
int qfcrash_log_writer_write(qfcrash_log_writer* writer, pid_t crashed_thread, qfcrash_image_list* images,
                             qfcrash_async_file* file, const siginfo_t* siginfo, const ucontext_t* crash_context);
// Captures the calling thread (registers at the call, the caller's frame) and writes a crash
// log with it as the crashed thread.
int qfcrash_log_writer_write_curthread(qfcrash_log_writer* writer, qfcrash_image_list* images,
                                       qfcrash_async_file* file, const siginfo_t* siginfo);
// Returns 0 and does nothing.
int qfcrash_log_writer_close(qfcrash_log_writer* writer);
