// Crash log writing (crash-time part); see QFCrashLogWriter.h.
#include "analytics/crash/async/QFCrashLogWriter.h"

#include <link.h>
#include <time.h>

#include "analytics/crash/async/QFCrashPack.h"
#include "analytics/crash/async/QFThreadStop.h"

const uint32_t OstrelQFCrashReportHostOperatingSystem = QFCRASH_OS_UNKNOWN;
#if defined(__x86_64__)
const uint32_t OstrelQFCrashReportHostArchitecture = QFCRASH_ARCH_X86_64;
#else
const uint32_t OstrelQFCrashReportHostArchitecture = QFCRASH_ARCH_UNKNOWN;
#endif

// A snapshot keeps every name a log could hold.
static_assert(QFCRASH_STACK_NAME_BYTES >= QFCRASH_LOG_MAX_BYTES, "snapshot names below the log's limit");

namespace {

// Field numbers of qfcrash.CrashReport and its parts.
enum {
  kReportSystemInfo = 1,
  kReportApplicationInfo = 2,
  kReportThreads = 3,
  kReportBinaryImages = 4,
  kReportException = 5,
  kReportSignal = 6,
  kReportProcessInfo = 7,
  kReportMachineInfo = 8,
  kReportReportInfo = 9,
};

const char* OrEmpty(const char* s) { return s != nullptr ? s : ""; }

size_t PackString(qfcrash_async_file* file, uint32_t field, const char* value) {
  return qfcrash_writer_pack(file, field, QFCRASH_PROTO_STRING, OrEmpty(value));
}
size_t PackUint64(qfcrash_async_file* file, uint32_t field, uint64_t value) {
  return qfcrash_writer_pack(file, field, QFCRASH_PROTO_UINT64, &value);
}
size_t PackUint32(qfcrash_async_file* file, uint32_t field, uint32_t value) {
  return qfcrash_writer_pack(file, field, QFCRASH_PROTO_UINT32, &value);
}
size_t PackEnum(qfcrash_async_file* file, uint32_t field, uint32_t value) {
  return qfcrash_writer_pack(file, field, QFCRASH_PROTO_ENUM, &value);
}
size_t PackBool(qfcrash_async_file* file, uint32_t field, bool value) {
  uint8_t byte = value ? 1 : 0;
  return qfcrash_writer_pack(file, field, QFCRASH_PROTO_BOOL, &byte);
}

// One Thread.StackFrame field: pc, and the symbol when the snapshot names one.
size_t WriteFrame(qfcrash_async_file* file, uint32_t field, const qfcrash_stack_snapshot* snapshot,
                  const qfcrash_stack_frame& frame) {
  return qfcrash_writer_pack_message(file, field, [&](qfcrash_async_file* f) {
    size_t n = PackUint64(f, 3, frame.pc);
    if (frame.has_symbol) {
      n += qfcrash_writer_pack_message(f, 6, [&](qfcrash_async_file* g) {
        return PackString(g, 1, qfcrash_stack_snapshot_name(snapshot, &frame)) +
               PackUint64(g, 2, frame.symbol_start);
      });
    }
    return n;
  });
}

// The fields of one Thread message, from the thread's snapshot alone: every pass over it (sizing
// the field against the file's limit, counting, writing) meets the same frames and names.
size_t WriteThread(qfcrash_async_file* file, const qfcrash_stack_snapshot* snapshot, uint32_t number,
                   bool crashed) {
  size_t n = PackUint32(file, 1, number);
  n += PackBool(file, 3, crashed);
  for (int i = 0; i < snapshot->frame_count; ++i) n += WriteFrame(file, 2, snapshot, snapshot->frames[i]);
  for (int r = 0; r < snapshot->register_count; ++r) {
    n += qfcrash_writer_pack_message(file, 4, [&](qfcrash_async_file* f) {
      return PackString(f, 1, qfframe_get_regname(r)) + PackUint64(f, 2, snapshot->registers[r]);
    });
  }
  return n;
}

size_t WriteImage(qfcrash_async_file* file, const qfcrash_elf_image* image) {
  return qfcrash_writer_pack_message(file, kReportBinaryImages, [&](qfcrash_async_file* f) {
    size_t n = PackUint64(f, 2, image->text_size);
    n += PackUint64(f, 1, image->header_addr);
    n += PackString(f, 3, image->path);
    if (image->build_id_len > 0) {
      qfcrash_proto_bytes uuid = {image->build_id_len, image->build_id};
      n += qfcrash_writer_pack(f, 4, QFCRASH_PROTO_BYTES, &uuid);
    }
    n += qfcrash_writer_pack_message(f, 5, [&](qfcrash_async_file* g) {
      return PackEnum(g, 1, QFCRASH_TYPE_ENCODING_UNKNOWN) + PackUint64(g, 2, image->machine) + PackUint64(g, 3, 0);
    });
    return n;
  });
}

// Whether a field of len bytes still fits beside the reserved tail under the file's limit. A
// thread or image that does not fit is left out whole, so the log stays decodable and its
// required signal section is always written.
bool Fits(const qfcrash_async_file* file, size_t len, size_t reserve) {
  if (file->limit_bytes == 0) return true;
  return file->total_bytes + len + reserve <= file->limit_bytes;
}

// Images the loader's link map knows but the list lacks (loaded after the list was last
// brought up to date). Read lock-free through fault-safe reads.
void WriteLinkMapImages(qfcrash_async_file* file, qfcrash_image_list* images, size_t tail) {
  struct r_debug debug;
  if (qfcrash_async_read_addr(reinterpret_cast<uint64_t>(&_r_debug), &debug, sizeof debug) != QFCRASH_ESUCCESS)
    return;
  uint64_t at = reinterpret_cast<uint64_t>(debug.r_map);
  for (int guard = 0; at != 0 && guard < 4096; ++guard) {
    struct link_map entry;
    if (qfcrash_async_read_addr(at, &entry, sizeof entry) != QFCRASH_ESUCCESS) return;
    at = reinterpret_cast<uint64_t>(entry.l_next);
    char first = '\0';
    if (entry.l_name == nullptr || entry.l_addr == 0 ||
        qfcrash_async_read_addr(reinterpret_cast<uint64_t>(entry.l_name), &first, 1) != QFCRASH_ESUCCESS ||
        first != '/')
      continue;
    bool listed = false;
    for (qfcrash_image_node* node = qfcrash_async_image_list_next(images, nullptr); node != nullptr && !listed;
         node = qfcrash_async_image_list_next(images, node))
      listed = node->image.header_addr == entry.l_addr;
    if (listed) continue;
    // Shared objects map their ELF header at the load bias.
    qfcrash_elf_image image;
    if (qfcrash_async_elf_init(&image, &qfcrash_async_self_memory, entry.l_addr, static_cast<int64_t>(entry.l_addr),
                               entry.l_name) != QFCRASH_ESUCCESS)
      continue;
    if (Fits(file, WriteImage(nullptr, &image), tail)) WriteImage(file, &image);
  }
}

bool SignalHasAddress(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE || signal == SIGTRAP;
}

}  // namespace

int qfcrash_log_writer_write(qfcrash_log_writer* writer, pid_t crashed_thread, qfcrash_image_list* images,
                             qfcrash_async_file* file, const siginfo_t* siginfo, const ucontext_t* crash_context) {
  qfcrash_log_writer_storage* storage = writer->storage;
  if (storage == nullptr) return QFCRASH_ENOMEM;
  // 1. Stop every other thread.
  qfcrash_thread_set threads;
  qfcrash_async_thread_list(&threads);
  qfcrash_async_threads_stop(&threads);
  // 2. Images are read lock-free for the rest of the write; symbols found are kept for it. The
  // uncaught exception's frames are taken now: the room its section needs is kept from here on.
  qfcrash_async_image_list_set_reading(images, true);
  qfcrash_symbol_cache_clear(&storage->symbols);
  qfcrash_stack_snapshot_clear(&storage->exception);
  if (writer->uncaught_exception.has_exception)
    qfcrash_stack_snapshot_take_addresses(&storage->exception, writer->uncaught_exception.callstack,
                                          writer->uncaught_exception.callstack_count, images,
                                          &storage->symbols);

  // 3. Header.
  qfcrash_async_file_write(file, "qfcrash", 7);
  const uint8_t version = 1;
  qfcrash_async_file_write(file, &version, 1);

  // 4. Report information.
  qfcrash_writer_pack_message(file, kReportReportInfo,
                              [&](qfcrash_async_file* f) { return PackBool(f, 1, writer->user_requested); });

  // 5. System information.
  int64_t timestamp = 0;
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) == 0) timestamp = now.tv_sec;
  qfcrash_writer_pack_message(file, kReportSystemInfo, [&](qfcrash_async_file* f) {
    size_t n = PackEnum(f, 1, OstrelQFCrashReportHostOperatingSystem);
    n += PackString(f, 2, writer->system_info.version);
    if (writer->system_info.build != nullptr) n += PackString(f, 5, writer->system_info.build);
    n += PackEnum(f, 3, OstrelQFCrashReportHostArchitecture);
    n += qfcrash_writer_pack(f, 4, QFCRASH_PROTO_INT64, &timestamp);
    return n;
  });

  // 6. Machine information.
  qfcrash_writer_pack_message(file, kReportMachineInfo, [&](qfcrash_async_file* f) {
    size_t n = 0;
    if (writer->machine_info.model != nullptr) n += PackString(f, 1, writer->machine_info.model);
    n += qfcrash_writer_pack_message(f, 2, [&](qfcrash_async_file* g) {
      return PackEnum(g, 1, QFCRASH_TYPE_ENCODING_UNKNOWN) + PackUint64(g, 2, writer->machine_info.cpu_type) +
             PackUint64(g, 3, writer->machine_info.cpu_subtype);
    });
    n += PackUint32(f, 3, writer->machine_info.processor_count);
    n += PackUint32(f, 4, writer->machine_info.logical_processor_count);
    return n;
  });

  // 7. Application information.
  qfcrash_writer_pack_message(file, kReportApplicationInfo, [&](qfcrash_async_file* f) {
    return PackString(f, 1, writer->application_info.app_identifier) +
           PackString(f, 2, writer->application_info.app_version);
  });

  // 8. Process information.
  qfcrash_writer_pack_message(file, kReportProcessInfo, [&](qfcrash_async_file* f) {
    size_t n = 0;
    if (writer->process_info.process_name != nullptr) n += PackString(f, 1, writer->process_info.process_name);
    n += PackUint32(f, 2, writer->process_info.process_id);
    if (writer->process_info.process_path != nullptr) n += PackString(f, 3, writer->process_info.process_path);
    if (writer->process_info.parent_process_name != nullptr)
      n += PackString(f, 4, writer->process_info.parent_process_name);
    n += PackUint32(f, 5, writer->process_info.parent_process_id);
    n += PackBool(f, 6, writer->process_info.native);
    return n;
  });

  // The exception and signal sections close the log; their room is kept free.
  auto exception_field = [&](qfcrash_async_file* file) -> size_t {
    if (!writer->uncaught_exception.has_exception) return 0;
    return qfcrash_writer_pack_message(file, kReportException, [&](qfcrash_async_file* f) {
      size_t n = PackString(f, 1, writer->uncaught_exception.name);
      n += PackString(f, 2, writer->uncaught_exception.reason);
      const qfcrash_stack_snapshot* frames = &storage->exception;
      for (int i = 0; i < frames->frame_count; ++i) n += WriteFrame(f, 3, frames, frames->frames[i]);
      return n;
    });
  };
  auto signal_field = [&](qfcrash_async_file* file) {
    return qfcrash_writer_pack_message(file, kReportSignal, [&](qfcrash_async_file* f) {
      char name_buffer[24], code_buffer[24];
      const char* name = qfcrash_async_signal_signame(siginfo->si_signo);
      if (name == nullptr)
        name = qfcrash_async_format_hash_number(name_buffer, sizeof name_buffer, siginfo->si_signo);
      const char* code = qfcrash_async_signal_sigcode(siginfo->si_signo, siginfo->si_code);
      if (code == nullptr) code = qfcrash_async_format_hash_number(code_buffer, sizeof code_buffer, siginfo->si_code);
      // Only faults carry an address; for a sent signal the field's bytes hold the sender.
      uint64_t address = SignalHasAddress(siginfo->si_signo) && siginfo->si_code > 0
                             ? reinterpret_cast<uint64_t>(siginfo->si_addr)
                             : 0;
      return PackString(f, 1, name) + PackString(f, 2, code) + PackUint64(f, 3, address);
    });
  };
  const size_t tail = exception_field(nullptr) + signal_field(nullptr);

  // 9. Threads, in the order of the task's list.
  const pid_t self = qfcrash_async_gettid();
  uint32_t number = 0;
  bool crashed_written = false;
  auto write_thread = [&](pid_t tid, const ucontext_t* uap) {
    const bool crashed = tid == crashed_thread;
    const uint32_t this_number = number;
    // The thread's stack is walked here once; sizing, counting and writing read the snapshot.
    // (The calling thread runs on while it is written, and its frames hold the output buffer.)
    qfcrash_stack_snapshot_take_thread(&storage->thread, uap, writer->stack_memory, images, &storage->symbols,
                                       crashed);
    auto field = [&](qfcrash_async_file* f) {
      return qfcrash_writer_pack_message(f, kReportThreads, [&](qfcrash_async_file* g) {
        return WriteThread(g, &storage->thread, this_number, crashed);
      });
    };
    if (!Fits(file, field(nullptr), tail)) return;
    field(file);
    ++number;
    crashed_written = crashed_written || crashed;
  };
  if (threads.count < 0) {
    // The list could not be read: the crashed thread is still written from its context.
    if (crash_context != nullptr) write_thread(self, crash_context);
  } else {
    for (int i = 0; i < threads.count; ++i) {
      if (threads.tids[i] == self) {
        if (crash_context != nullptr) write_thread(self, crash_context);
      } else if (const ucontext_t* uap = qfcrash_async_thread_context(&threads, i)) {
        write_thread(threads.tids[i], uap);
      }
    }
  }

  // 10. Images: the list, then what the loader's link map adds.
  for (qfcrash_image_node* node = qfcrash_async_image_list_next(images, nullptr); node != nullptr;
       node = qfcrash_async_image_list_next(images, node)) {
    if (Fits(file, WriteImage(nullptr, &node->image), tail)) WriteImage(file, &node->image);
  }
  WriteLinkMapImages(file, images, tail);

  // 11. The uncaught exception. 12. The signal.
  exception_field(file);
  signal_field(file);

  // 13. Release. The last buffered bytes reach the file before any thread runs again: a thread
  // resumed here may fault at once, and the log must be whole by then.
  qfcrash_async_file_flush(file);
  qfcrash_async_image_list_set_reading(images, false);
  qfcrash_async_threads_resume(&threads);
  return crashed_written ? QFCRASH_ESUCCESS : QFCRASH_ENOTFOUND;
}

__attribute__((noinline)) int qfcrash_log_writer_write_curthread(qfcrash_log_writer* writer,
                                                                 qfcrash_image_list* images,
                                                                 qfcrash_async_file* file,
                                                                 const siginfo_t* siginfo) {
  ucontext_t context;
  qfcrash_async_memset(&context, 0, sizeof context);
  void* frame = __builtin_frame_address(0);
  const uint64_t caller_fp = *static_cast<uint64_t*>(frame);
  const uint64_t caller_sp = reinterpret_cast<uint64_t>(frame) + 16;
  const uint64_t return_address = reinterpret_cast<uint64_t>(__builtin_return_address(0));
#if defined(__x86_64__)
  greg_t* g = context.uc_mcontext.gregs;
  // The registers the caller keeps across the call, as they are now.
  uint64_t saved[6];
  asm volatile(
      "movq %%rbx, 0(%0)\n\t"
      "movq %%r12, 8(%0)\n\t"
      "movq %%r13, 16(%0)\n\t"
      "movq %%r14, 24(%0)\n\t"
      "movq %%r15, 32(%0)\n\t"
      "addq $-128, %%rsp\n\t"  // step over the red zone before pushing
      "pushfq\n\t"
      "popq 40(%0)\n\t"
      "subq $-128, %%rsp\n\t"
      :
      : "r"(saved)
      : "memory");
  g[REG_RBX] = static_cast<greg_t>(saved[0]);
  g[REG_R12] = static_cast<greg_t>(saved[1]);
  g[REG_R13] = static_cast<greg_t>(saved[2]);
  g[REG_R14] = static_cast<greg_t>(saved[3]);
  g[REG_R15] = static_cast<greg_t>(saved[4]);
  g[REG_EFL] = static_cast<greg_t>(saved[5]);
  g[REG_RBP] = static_cast<greg_t>(caller_fp);
  g[REG_RSP] = static_cast<greg_t>(caller_sp);
  g[REG_RIP] = static_cast<greg_t>(return_address);
#elif defined(__aarch64__)
  context.uc_mcontext.regs[29] = caller_fp;
  context.uc_mcontext.sp = caller_sp;
  context.uc_mcontext.pc = return_address;
#endif
  return qfcrash_log_writer_write(writer, qfcrash_async_gettid(), images, file, siginfo, &context);
}

int qfcrash_log_writer_close(qfcrash_log_writer*) { return 0; }
