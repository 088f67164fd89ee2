// Crash log benchmarks: the crash-time packer against protobuf_c_message_pack on the same
// 100-thread report (the packer counts each top-level field once more instead of buffering it,
// and writes through its 256-byte buffer; the aim is at least half protobuf-c's speed), and the
// time to write a crash log of an 8-thread process, symbols included.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "analytics/crash/async/QFCrashLogWriter.h"
#include "analytics/crash/async/QFCrashPack.h"
#include "analytics/crash/async/QFThreadStop.h"
#include "analytics/crash/qfcrash.pb-c.h"

namespace {

// A report of 100 threads with 24 symbolised frames and 18 registers each, and 40 images.
struct BigReport {
  // The report is wired together by raw pointers into this object's own members, so it has to stay
  // where it was built: a copy's report would still point into the original.
  BigReport() {
    report.system_info = &system;
    report.application_info = &app;
    report.signal = &signal;
    system.os_version = const_cast<char*>("6.1.0");
    system.architecture = QFCRASH__ARCHITECTURE__X86_64;
    system.timestamp = 1700000000;
    app.identifier = const_cast<char*>("com.example.bench");
    app.version = const_cast<char*>("1.0");
    signal.name = const_cast<char*>("SIGSEGV");
    signal.code = const_cast<char*>("SEGV_MAPERR");
    symbols.resize(24);
    // One flat array holds the frames of all threads: frame f of thread t sits at t * 24 + f, so
    // frame 5 of thread 2 is element 53.
    frames.resize(100 * 24);
    registers.resize(18);
    threads.resize(100);
    for (size_t i = 0; i < symbols.size(); ++i) {
      symbols[i] = QFCRASH__CRASH_REPORT__SYMBOL__INIT;
      names.push_back("game::module::Function" + std::to_string(i) + "(int, float)");
    }
    // A second loop, because names grows in the first one. Growing the vector moves its strings,
    // which can invalidate pointers to their characters, so these are taken once the last name is
    // in.
    for (size_t i = 0; i < symbols.size(); ++i) {
      symbols[i].name = names[i].data();
      symbols[i].start_address = 0x555500000000ULL + i * 0x100;
    }
    for (size_t i = 0; i < registers.size(); ++i) {
      registers[i] = QFCRASH__CRASH_REPORT__THREAD__REGISTER_VALUE__INIT;
      registers[i].name = const_cast<char*>("rax");
      registers[i].value = 0x7ffc00000000ULL + i;
      register_ptrs.push_back(&registers[i]);
    }
    for (size_t t = 0; t < threads.size(); ++t) {
      threads[t] = QFCRASH__CRASH_REPORT__THREAD__INIT;
      threads[t].thread_number = static_cast<uint32_t>(t);
      // Only thread 0 is marked as crashed, and further down only it is given registers. The
      // others keep the register count from their initialiser.
      threads[t].crashed = t == 0;
      for (size_t f = 0; f < 24; ++f) {
        auto& frame = frames[t * 24 + f];
        frame = QFCRASH__CRASH_REPORT__THREAD__STACK_FRAME__INIT;
        // Symbols start 0x100 apart, so a pc 0x20 past a start stays below the next one: frame 1
        // has symbol start 0x555500000100 and pc 0x555500000120. Frame f of every thread shares
        // symbol f.
        frame.pc = symbols[f].start_address + 0x20;
        frame.symbol = &symbols[f];
      }
    }
    // The pointer lists are completed before the next loop stores their data() in the threads,
    // since each push_back may move a list's storage.
    for (size_t t = 0; t < threads.size(); ++t) {
      frame_ptrs.emplace_back();
      for (size_t f = 0; f < 24; ++f) frame_ptrs.back().push_back(&frames[t * 24 + f]);
    }
    for (size_t t = 0; t < threads.size(); ++t) {
      threads[t].n_frames = 24;
      threads[t].frames = frame_ptrs[t].data();
      if (t == 0) {
        threads[t].n_registers = register_ptrs.size();
        threads[t].registers = register_ptrs.data();
      }
      thread_ptrs.push_back(&threads[t]);
    }
    images.resize(40);
    for (size_t i = 0; i < images.size(); ++i) {
      images[i] = QFCRASH__CRASH_REPORT__BINARY_IMAGE__INIT;
      images[i].base_address = 0x7f0000000000ULL + i * 0x100000;
      images[i].size = 0x80000;
      images[i].name = const_cast<char*>("/usr/lib/x86_64-linux-gnu/libexample.so.1");
      image_ptrs.push_back(&images[i]);
    }
    // Counts and array addresses are taken last, after the final push_back. Adding a thread or an
    // image below this point would leave the report with an old count and perhaps a dangling
    // array.
    report.n_threads = thread_ptrs.size();
    report.threads = thread_ptrs.data();
    report.n_binary_images = image_ptrs.size();
    report.binary_images = image_ptrs.data();
  }

  // Member initialisers run before the constructor's body, so each message has its descriptor and
  // defaults before the body fills in fields. Fields the body leaves alone, such as the signal's
  // address, keep these defaults.
  Qfcrash__CrashReport report = QFCRASH__CRASH_REPORT__INIT;
  Qfcrash__CrashReport__SystemInfo system = QFCRASH__CRASH_REPORT__SYSTEM_INFO__INIT;
  Qfcrash__CrashReport__ApplicationInfo app = QFCRASH__CRASH_REPORT__APPLICATION_INFO__INIT;
  Qfcrash__CrashReport__Signal signal = QFCRASH__CRASH_REPORT__SIGNAL__INIT;
  std::vector<std::string> names;
  std::vector<Qfcrash__CrashReport__Symbol> symbols;
  std::vector<Qfcrash__CrashReport__Thread__StackFrame> frames;
  std::vector<std::vector<Qfcrash__CrashReport__Thread__StackFrame*>> frame_ptrs;
  std::vector<Qfcrash__CrashReport__Thread__RegisterValue> registers;
  std::vector<Qfcrash__CrashReport__Thread__RegisterValue*> register_ptrs;
  std::vector<Qfcrash__CrashReport__Thread> threads;
  std::vector<Qfcrash__CrashReport__Thread*> thread_ptrs;
  std::vector<Qfcrash__CrashReport__BinaryImage> images;
  std::vector<Qfcrash__CrashReport__BinaryImage*> image_ptrs;
};

// The same report through the crash-time packer, in the writer's field order.
size_t PackOurs(qfcrash_async_file* file, const Qfcrash__CrashReport& r) {
  auto str = [](qfcrash_async_file* f, uint32_t field, const char* s) {
    return qfcrash_writer_pack(f, field, QFCRASH_PROTO_STRING, s);
  };
  // Numbers are handed to the packer by address. Taking v by value gives even a computed argument
  // an address that lasts for the call.
  auto u64 = [](qfcrash_async_file* f, uint32_t field, uint64_t v) {
    return qfcrash_writer_pack(f, field, QFCRASH_PROTO_UINT64, &v);
  };
  // A nested message's length precedes its body on the wire, so the body has to be counted before
  // it is written. The callbacks only read the report and return the sum of their fields' sizes,
  // so every run of one gives the same count.
  size_t n = qfcrash_writer_pack_message(file, 1, [&](qfcrash_async_file* f) {
    int64_t ts = r.system_info->timestamp;
    uint32_t arch = r.system_info->architecture;
    return str(f, 2, r.system_info->os_version) + qfcrash_writer_pack(f, 3, QFCRASH_PROTO_ENUM, &arch) +
           qfcrash_writer_pack(f, 4, QFCRASH_PROTO_INT64, &ts);
  });
  n += qfcrash_writer_pack_message(file, 2, [&](qfcrash_async_file* f) {
    return str(f, 1, r.application_info->identifier) + str(f, 2, r.application_info->version);
  });
  for (size_t t = 0; t < r.n_threads; ++t) {
    const Qfcrash__CrashReport__Thread* th = r.threads[t];
    n += qfcrash_writer_pack_message(file, 3, [&](qfcrash_async_file* f) {
      uint32_t number = th->thread_number;
      // Copied into a single byte because protobuf-c keeps booleans in an int, while the packer is
      // given a pointer to a one-byte value here.
      uint8_t crashed = th->crashed;
      size_t m = qfcrash_writer_pack(f, 1, QFCRASH_PROTO_UINT32, &number);
      for (size_t i = 0; i < th->n_frames; ++i) {
        const auto* fr = th->frames[i];
        m += qfcrash_writer_pack_message(f, 2, [&](qfcrash_async_file* g) {
          // The symbol is a message inside a frame inside a thread, and each level's size is added
          // to the one around it. The symbol pointer is followed unchecked, so every frame in the
          // report needs one.
          return u64(g, 3, fr->pc) + qfcrash_writer_pack_message(g, 6, [&](qfcrash_async_file* h) {
                   return str(h, 1, fr->symbol->name) + u64(h, 2, fr->symbol->start_address);
                 });
        });
      }
      m += qfcrash_writer_pack(f, 3, QFCRASH_PROTO_BOOL, &crashed);
      // Runs 18 times for thread 0 and not at all for the other 99, whose register count is zero.
      for (size_t i = 0; i < th->n_registers; ++i) {
        const auto* reg = th->registers[i];
        m += qfcrash_writer_pack_message(f, 4, [&](qfcrash_async_file* g) {
          return str(g, 1, reg->name) + u64(g, 2, reg->value);
        });
      }
      return m;
    });
  }
  for (size_t i = 0; i < r.n_binary_images; ++i) {
    const auto* im = r.binary_images[i];
    n += qfcrash_writer_pack_message(file, 4, [&](qfcrash_async_file* f) {
      return u64(f, 1, im->base_address) + u64(f, 2, im->size) + str(f, 3, im->name);
    });
  }
  n += qfcrash_writer_pack_message(file, 6, [&](qfcrash_async_file* f) {
    return str(f, 1, r.signal->name) + str(f, 2, r.signal->code) + u64(f, 3, r.signal->address);
  });
  return n;
}

// protobuf-c packs into memory; the bytes then go to the same file the packer writes.
void BM_ProtobufCPack(benchmark::State& state) {
  BigReport big;
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // protobuf_c_message_pack does not check the size of its output buffer, so the buffer is sized
  // from the same report first. Allocating it here also keeps that cost out of the timed loop.
  std::vector<uint8_t> out(qfcrash__crash_report__get_packed_size(&big.report));
  for (auto _ : state) {
    size_t n = protobuf_c_message_pack(&big.report.base, out.data());
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(qfcrash_async_writen(fd, out.data(), n));
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_ProtobufCPack);

void BM_CrashLogPacker(benchmark::State& state) {
  BigReport big;
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  size_t size = 0;
  for (auto _ : state) {
    // A new file object for each iteration, so that no buffered bytes or counts carry over from
    // the previous report.
    qfcrash_async_file file;
    qfcrash_async_file_init(&file, fd, 0);
    size = PackOurs(&file, big.report);
    // The tail of the report may still be in the file's buffer. Flushing inside the loop makes its
    // write part of the measured time.
    qfcrash_async_file_flush(&file);
  }
  close(fd);
  // Same bytes as protobuf-c (fields in the same order).
  state.counters["bytes"] = static_cast<double>(size);
  // Reported beside the packer's own count, so that a difference in encoded size shows up in the
  // results.
  state.counters["protobuf_c_bytes"] = static_cast<double>(qfcrash__crash_report__get_packed_size(&big.report));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CrashLogPacker);

std::atomic<bool> g_stop{false};

// Kept out of line so that a parked thread has a frame of its own for this function on its stack.
// The spin uses an x86 pause instruction, which ties this benchmark to that processor family.
__attribute__((noinline)) void ParkedBenchThread() {
  while (!g_stop.load()) __builtin_ia32_pause();
}

void BM_WriteCrashLogOf8Threads(benchmark::State& state) {
  std::vector<std::thread> parked;
  // Seven parked threads and the one running the benchmark make the eight. They spin throughout
  // the timed loop, so they also take up processor time while the log is written.
  for (int i = 0; i < 7; ++i) parked.emplace_back(ParkedBenchThread);
  qfcrash_image_list images;
  qfcrash_nasync_image_list_init(&images);
  // The image list, the thread-stop preparation and the writer are set up once, before the loop,
  // so only writing and flushing the log is timed.
  qfcrash_nasync_image_list_update(&images);
  qfcrash_thread_stop_prepare();
  qfcrash_log_writer writer;
  qfcrash_log_writer_init(&writer, "com.example.bench", "1.0", true);
  // No signal is raised: the writer is handed a zeroed record filled in as a trace trap.
  siginfo_t info = {};
  info.si_signo = SIGTRAP;
  info.si_code = TRAP_TRACE;
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (auto _ : state) {
    qfcrash_async_file file;
    qfcrash_async_file_init(&file, fd, QFCRASH_LOG_MAX_BYTES);
    qfcrash_log_writer_write_curthread(&writer, &images, &file, &info);
    qfcrash_async_file_flush(&file);
    state.counters["log_bytes"] = static_cast<double>(file.total_bytes);
  }
  close(fd);
  qfcrash_log_writer_free(&writer);
  qfcrash_nasync_image_list_free(&images);
  g_stop.store(true);
  for (auto& t : parked) t.join();
  // The benchmark library may call this function several times, so the flag has to be false again
  // for the next set of threads. It is reset only after the joins, because a thread that missed
  // the true value would spin forever and block its join.
  g_stop.store(false);
}
BENCHMARK(BM_WriteCrashLogOf8Threads)->Unit(benchmark::kMillisecond);

}  // namespace
