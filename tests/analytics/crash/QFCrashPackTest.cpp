// The crash log packer against protobuf-c's own packing, and the limited output file.
#include "analytics/crash/async/QFCrashPack.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analytics/crash/qfcrash.pb-c.h"
#include "packtest.pb-c.h"
#include "tests/support/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs through a real file and reads the bytes back.
class PackFile {
 public:
  // The limit of 0 sets no cap: the tests expect every byte they pack to come back, while a limit
  // such as 65536 refuses writes that would pass it.
  PackFile() {
    path_ = dir_.str() + "/out";
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    qfcrash_async_file_init(&file_, fd_, 0);
  }
  qfcrash_async_file* file() { return &file_; }
  // Closing comes first because small writes wait in the output buffer and would be missing from
  // the bytes read back. Nothing may be packed into file() after this call. A failed read ends the
  // loop like the end of the file, so it shows up as a mismatch in the caller's comparison.
  Bytes Finish() {
    qfcrash_async_file_close(&file_);
    Bytes out;
    // A new descriptor reads from offset 0, whereas the one used for packing stands behind the
    // last byte written.
    int fd = open(path_.c_str(), O_RDONLY);
    uint8_t buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
    close(fd);
    return out;
  }

 private:
  testsupport::TempDir dir_;
  std::string path_;
  int fd_;
  qfcrash_async_file file_;
};

// Takes the base member of any generated message: the descriptor it points to tells protobuf-c the
// fields, so one helper serves all types. The buffer must have the packed size before packing,
// since protobuf_c_message_pack does no bounds check.
Bytes Packed(const ProtobufCMessage* message) {
  Bytes out(protobuf_c_message_get_packed_size(message));
  protobuf_c_message_pack(message, out.data());
  return out;
}

// One field packed both ways. The loop below runs ours twice, with a null file to count and with a
// real one to write, so it must hold no state between calls and must return the same size both
// times.
struct Case {
  const char* name;
  std::function<Bytes()> reference;
  std::function<size_t(qfcrash_async_file*)> ours;
};

TEST(QFCrashPackTest, MatchesProtobufCForOneFieldMessages) {
  // Eight bytes but seven characters, as the last one takes two bytes in UTF-8: the length prefix
  // has to count bytes. In field 15 that gives 7a 08 and the eight bytes, ten in all.
  static const char kText[] = "crash \xc3\xa9";
  // The leading zero byte would end a C string at once, so this only packs right if the length
  // given with the data is used.
  static const uint8_t kBlob[] = {0, 1, 2, 0xff};
  // has_v must be set or protobuf-c leaves the optional field out. Some sizes: int32 -5 is
  // sign-extended to 64 bits, so it takes one tag byte and ten more; zigzag turns -64 into 127,
  // which fits one byte, and INT64_MIN into UINT64_MAX, which needs ten. Field number 536870911 is
  // 2^29 - 1, the largest whose tag still fits 32 bits, and that tag takes five bytes.
  const Case cases[] = {
      {"negative int32 takes 10 bytes",
       [] { Packtest__Int32 m = PACKTEST__INT32__INIT; m.has_v = 1; m.v = -5; return Packed(&m.base); },
       [](qfcrash_async_file* f) { int32_t v = -5; return qfcrash_writer_pack(f, 1, QFCRASH_PROTO_INT32, &v); }},
      {"positive int32",
       [] { Packtest__Int32 m = PACKTEST__INT32__INIT; m.has_v = 1; m.v = 300; return Packed(&m.base); },
       [](qfcrash_async_file* f) { int32_t v = 300; return qfcrash_writer_pack(f, 1, QFCRASH_PROTO_INT32, &v); }},
      {"sint32 zigzag",
       [] { Packtest__Sint32 m = PACKTEST__SINT32__INIT; m.has_v = 1; m.v = -64; return Packed(&m.base); },
       [](qfcrash_async_file* f) { int32_t v = -64; return qfcrash_writer_pack(f, 2, QFCRASH_PROTO_SINT32, &v); }},
      {"sfixed32",
       [] { Packtest__Sfixed32 m = PACKTEST__SFIXED32__INIT; m.has_v = 1; m.v = -2; return Packed(&m.base); },
       [](qfcrash_async_file* f) { int32_t v = -2; return qfcrash_writer_pack(f, 3, QFCRASH_PROTO_SFIXED32, &v); }},
      {"int64",
       [] { Packtest__Int64 m = PACKTEST__INT64__INIT; m.has_v = 1; m.v = -1; return Packed(&m.base); },
       [](qfcrash_async_file* f) { int64_t v = -1; return qfcrash_writer_pack(f, 4, QFCRASH_PROTO_INT64, &v); }},
      {"sint64 zigzag",
       [] { Packtest__Sint64 m = PACKTEST__SINT64__INIT; m.has_v = 1; m.v = INT64_MIN; return Packed(&m.base); },
       [](qfcrash_async_file* f) { int64_t v = INT64_MIN; return qfcrash_writer_pack(f, 5, QFCRASH_PROTO_SINT64, &v); }},
      {"sfixed64",
       [] { Packtest__Sfixed64 m = PACKTEST__SFIXED64__INIT; m.has_v = 1; m.v = -3; return Packed(&m.base); },
       [](qfcrash_async_file* f) { int64_t v = -3; return qfcrash_writer_pack(f, 6, QFCRASH_PROTO_SFIXED64, &v); }},
      {"uint32",
       [] { Packtest__Uint32 m = PACKTEST__UINT32__INIT; m.has_v = 1; m.v = 0xffffffffu; return Packed(&m.base); },
       [](qfcrash_async_file* f) { uint32_t v = 0xffffffffu; return qfcrash_writer_pack(f, 7, QFCRASH_PROTO_UINT32, &v); }},
      {"fixed32",
       [] { Packtest__Fixed32 m = PACKTEST__FIXED32__INIT; m.has_v = 1; m.v = 0x01020304; return Packed(&m.base); },
       [](qfcrash_async_file* f) { uint32_t v = 0x01020304; return qfcrash_writer_pack(f, 8, QFCRASH_PROTO_FIXED32, &v); }},
      {"uint64",
       [] { Packtest__Uint64 m = PACKTEST__UINT64__INIT; m.has_v = 1; m.v = UINT64_MAX; return Packed(&m.base); },
       [](qfcrash_async_file* f) { uint64_t v = UINT64_MAX; return qfcrash_writer_pack(f, 9, QFCRASH_PROTO_UINT64, &v); }},
      {"fixed64",
       [] { Packtest__Fixed64 m = PACKTEST__FIXED64__INIT; m.has_v = 1; m.v = 0x0102030405060708ULL; return Packed(&m.base); },
       [](qfcrash_async_file* f) { uint64_t v = 0x0102030405060708ULL; return qfcrash_writer_pack(f, 10, QFCRASH_PROTO_FIXED64, &v); }},
      {"float",
       [] { Packtest__Float m = PACKTEST__FLOAT__INIT; m.has_v = 1; m.v = -1.5f; return Packed(&m.base); },
       [](qfcrash_async_file* f) { float v = -1.5f; return qfcrash_writer_pack(f, 11, QFCRASH_PROTO_FLOAT, &v); }},
      {"double",
       [] { Packtest__Double m = PACKTEST__DOUBLE__INIT; m.has_v = 1; m.v = 3.25; return Packed(&m.base); },
       [](qfcrash_async_file* f) { double v = 3.25; return qfcrash_writer_pack(f, 12, QFCRASH_PROTO_DOUBLE, &v); }},
      {"bool",
       [] { Packtest__Bool m = PACKTEST__BOOL__INIT; m.has_v = 1; m.v = 1; return Packed(&m.base); },
       [](qfcrash_async_file* f) { uint8_t v = 1; return qfcrash_writer_pack(f, 13, QFCRASH_PROTO_BOOL, &v); }},
      {"enum",
       [] { Packtest__Enum m = PACKTEST__ENUM__INIT; m.has_v = 1; m.v = PACKTEST__ENUM__E__BIG; return Packed(&m.base); },
       [](qfcrash_async_file* f) { uint32_t v = 300; return qfcrash_writer_pack(f, 14, QFCRASH_PROTO_ENUM, &v); }},
      {"string without its terminator",
       [] { Packtest__String m = PACKTEST__STRING__INIT; m.v = const_cast<char*>(kText); return Packed(&m.base); },
       [](qfcrash_async_file* f) { return qfcrash_writer_pack(f, 15, QFCRASH_PROTO_STRING, kText); }},
      {"bytes",
       [] {
         Packtest__Bytes m = PACKTEST__BYTES__INIT;
         m.has_v = 1;
         m.v.len = sizeof kBlob;
         m.v.data = const_cast<uint8_t*>(kBlob);
         return Packed(&m.base);
       },
       [](qfcrash_async_file* f) {
         // Field 16 is the first whose tag needs two bytes: 16 << 3 | 2 is 130, written 82 01.
         // With the length 04 and the four data bytes the field is 7 bytes long.
         qfcrash_proto_bytes v = {sizeof kBlob, kBlob};
         return qfcrash_writer_pack(f, 16, QFCRASH_PROTO_BYTES, &v);
       }},
      {"nested message in two passes",
       [] {
         Packtest__Int32 inner = PACKTEST__INT32__INIT;
         inner.has_v = 1;
         inner.v = -7;
         Packtest__Nested m = PACKTEST__NESTED__INIT;
         // The message keeps a pointer to inner, which therefore has to live until Packed has run.
         m.v = &inner;
         return Packed(&m.base);
       },
       [](qfcrash_async_file* f) {
         // The length stands before the body in the output, so the body's size must be known
         // before its first byte is written. Here the body is 11 bytes (tag and ten for -7), and
         // the whole field 14: the two-byte tag 8a 01, the length 0b and the body.
         return qfcrash_writer_pack_message(f, 17, [](qfcrash_async_file* g) {
           int32_t v = -7;
           return qfcrash_writer_pack(g, 1, QFCRASH_PROTO_INT32, &v);
         });
       }},
      {"highest field number",
       [] { Packtest__HighField m = PACKTEST__HIGH_FIELD__INIT; m.has_v = 1; m.v = 1; return Packed(&m.base); },
       [](qfcrash_async_file* f) { uint32_t v = 1; return qfcrash_writer_pack(f, 536870911, QFCRASH_PROTO_UINT32, &v); }},
  };
  for (const Case& c : cases) {
    Bytes expected = c.reference();
    PackFile out;
    // Counting with a null file and writing must both give protobuf-c's size. A count that differs
    // from the bytes written would put a wrong length before a nested message and spoil the
    // decoding of what follows.
    size_t counted = c.ours(nullptr);
    size_t written = c.ours(out.file());
    Bytes got = out.Finish();
    EXPECT_EQ(got, expected) << c.name;
    EXPECT_EQ(counted, expected.size()) << c.name;
    EXPECT_EQ(written, expected.size()) << c.name;
  }
}

// A report whose threads nest three levels deep (thread, frame, symbol), packed by protobuf-c
// and by the packer in the same field order: the lengths the counting pass records must land on
// the right sub-messages, also past the room of its table (a thread of 1000 frames, most with symbols,
// has more sub-messages than the table holds).
TEST(QFCrashPackTest, NestedReportMatchesProtobufCAlsoPastTheLengthTable) {
  // With 3 frames the first thread has 8 sub-messages: 3 frames, 2 symbols and 3 registers. With
  // 1000 it has 1670, as 667 of the frames carry a symbol.
  for (size_t frameCount : {size_t{3}, size_t{1000}}) {
    SCOPED_TRACE(frameCount);
    std::vector<std::string> names;
    // Symbols and frames get their full size here and must not grow later: the frames point into
    // symbols, and framePtrs into frames.
    std::vector<Qfcrash__CrashReport__Symbol> symbols(frameCount);
    std::vector<Qfcrash__CrashReport__Thread__StackFrame> frames(frameCount);
    std::vector<Qfcrash__CrashReport__Thread__StackFrame*> framePtrs;
    // All names are added before the next loop takes their data() pointers, because a growing
    // vector moves its strings and short ones keep their characters inside the string object. The
    // lengths run from 9 to 98 bytes, so neighbouring symbols differ in size and a length taken
    // from the wrong one shows.
    for (size_t i = 0; i < frameCount; ++i) names.push_back("function_" + std::string(i % 90, 'x'));
    for (size_t i = 0; i < frameCount; ++i) {
      symbols[i] = QFCRASH__CRASH_REPORT__SYMBOL__INIT;
      symbols[i].name = names[i].data();
      symbols[i].start_address = 0x400000 + i * 0x40;
      frames[i] = QFCRASH__CRASH_REPORT__THREAD__STACK_FRAME__INIT;
      frames[i].pc = symbols[i].start_address + (i % 5);
      // Every third frame has no symbol, so the sub-messages differ in shape.
      frames[i].symbol = i % 3 == 2 ? nullptr : &symbols[i];
      framePtrs.push_back(&frames[i]);
    }
    const char* regNames[] = {"rax", "rbx", "rip"};
    std::vector<Qfcrash__CrashReport__Thread__RegisterValue> regs(3);
    std::vector<Qfcrash__CrashReport__Thread__RegisterValue*> regPtrs;
    for (size_t i = 0; i < regs.size(); ++i) {
      regs[i] = QFCRASH__CRASH_REPORT__THREAD__REGISTER_VALUE__INIT;
      regs[i].name = const_cast<char*>(regNames[i]);
      // The values 1, 2^20 and 2^40 take 1, 3 and 6 varint bytes, so each register's length
      // differs with its value. The shift needs the 64-bit constant: 40 is past the width of an
      // int.
      regs[i].value = 1ULL << (i * 20);
      regPtrs.push_back(&regs[i]);
    }
    Qfcrash__CrashReport__Thread threads[2] = {QFCRASH__CRASH_REPORT__THREAD__INIT, QFCRASH__CRASH_REPORT__THREAD__INIT};
    threads[0].thread_number = 0;
    threads[0].crashed = 1;
    threads[0].n_frames = framePtrs.size();
    threads[0].frames = framePtrs.data();
    threads[0].n_registers = regPtrs.size();
    threads[0].registers = regPtrs.data();
    // The second thread reuses the first two frames but has no registers, so its length differs
    // greatly from the first one's, and lengths left from the first thread would not fit it.
    threads[1].thread_number = 1;
    threads[1].n_frames = 2;
    threads[1].frames = framePtrs.data();
    Qfcrash__CrashReport__Thread* threadPtrs[2] = {&threads[0], &threads[1]};
    Qfcrash__CrashReport__SystemInfo system = QFCRASH__CRASH_REPORT__SYSTEM_INFO__INIT;
    system.os_version = const_cast<char*>("6.1");
    Qfcrash__CrashReport__ApplicationInfo app = QFCRASH__CRASH_REPORT__APPLICATION_INFO__INIT;
    app.identifier = const_cast<char*>("com.example.pack");
    app.version = const_cast<char*>("");
    Qfcrash__CrashReport__Signal signal = QFCRASH__CRASH_REPORT__SIGNAL__INIT;
    signal.name = const_cast<char*>("SIGSEGV");
    signal.code = const_cast<char*>("SEGV_MAPERR");
    Qfcrash__CrashReport report = QFCRASH__CRASH_REPORT__INIT;
    report.system_info = &system;
    report.application_info = &app;
    report.n_threads = 2;
    report.threads = threadPtrs;
    report.signal = &signal;
    const Bytes expected = Packed(&report.base);

    // A string is handed over as its own pointer, while the number types below are passed by
    // address.
    auto str = [](qfcrash_async_file* f, uint32_t field, const char* v) {
      return qfcrash_writer_pack(f, field, QFCRASH_PROTO_STRING, v);
    };
    auto u64 = [](qfcrash_async_file* f, uint32_t field, uint64_t v) {
      return qfcrash_writer_pack(f, field, QFCRASH_PROTO_UINT64, &v);
    };
    // Called once with a null file and once with the real one. Both calls must enter the same
    // sub-messages in the same order, since the lengths are matched by that order. Field numbers
    // rise at every level (1, 2, 3, 6 at the top) because protobuf-c packs by ascending number.
    auto ours = [&](qfcrash_async_file* file) {
      size_t n = qfcrash_writer_pack_message(file, 1, [&](qfcrash_async_file* f) {
        uint32_t arch = system.architecture;
        int64_t ts = 0;
        return str(f, 2, system.os_version) + qfcrash_writer_pack(f, 3, QFCRASH_PROTO_ENUM, &arch) +
               qfcrash_writer_pack(f, 4, QFCRASH_PROTO_INT64, &ts);
      });
      n += qfcrash_writer_pack_message(file, 2, [&](qfcrash_async_file* f) {
        return str(f, 1, app.identifier) + str(f, 2, app.version);
      });
      for (const Qfcrash__CrashReport__Thread& th : threads) {
        n += qfcrash_writer_pack_message(file, 3, [&](qfcrash_async_file* f) {
          // The packer reads a value through a pointer by the type named, so fields are first
          // copied to variables of the right width: protobuf-c's boolean is an int, but a BOOL
          // here is read from one byte.
          uint32_t number = th.thread_number;
          uint8_t crashed = th.crashed;
          size_t m = qfcrash_writer_pack(f, 1, QFCRASH_PROTO_UINT32, &number);
          for (size_t i = 0; i < th.n_frames; ++i) {
            const auto* fr = th.frames[i];
            m += qfcrash_writer_pack_message(f, 2, [&](qfcrash_async_file* g) {
              size_t k = u64(g, 3, fr->pc);
              // The choice depends on the report alone, not on the file, so the counting and the
              // writing pass skip the same symbols. A frame without a symbol is just its 5-byte pc
              // field; the first frame, with a 9-byte name, is 23 bytes.
              if (fr->symbol != nullptr) {
                k += qfcrash_writer_pack_message(g, 6, [&](qfcrash_async_file* h) {
                  return str(h, 1, fr->symbol->name) + u64(h, 2, fr->symbol->start_address);
                });
              }
              return k;
            });
          }
          m += qfcrash_writer_pack(f, 3, QFCRASH_PROTO_BOOL, &crashed);
          for (size_t i = 0; i < th.n_registers; ++i) {
            m += qfcrash_writer_pack_message(f, 4, [&](qfcrash_async_file* g) {
              return str(g, 1, th.registers[i]->name) + u64(g, 2, th.registers[i]->value);
            });
          }
          return m;
        });
      }
      n += qfcrash_writer_pack_message(file, 6, [&](qfcrash_async_file* f) {
        return str(f, 1, signal.name) + str(f, 2, signal.code) + u64(f, 3, signal.address);
      });
      return n;
    };
    PackFile out;
    EXPECT_EQ(ours(nullptr), expected.size());
    EXPECT_EQ(ours(out.file()), expected.size());
    EXPECT_EQ(out.Finish(), expected);
  }
}

// A varint byte carries 7 bits, so 127 is the last value to fit one byte and 128 becomes 80 01.
// UINT64_MAX fills nine bytes with 63 bits, leaving a single bit for the tenth, which is therefore
// 1 with no continuation bit.
TEST(QFCrashPackTest, VarintLengths) {
  uint8_t out[10];
  EXPECT_EQ(uint64_pack(0, out), 1u);
  EXPECT_EQ(uint64_pack(127, out), 1u);
  EXPECT_EQ(uint64_pack(128, out), 2u);
  EXPECT_EQ(uint64_pack(UINT64_MAX, out), 10u);
  EXPECT_EQ(out[9], 1);
}

// A write that would pass the limit is refused whole and not counted: after 65000 bytes the
// refused 1000 leave room for exactly 536 more. The file size at the end shows that no part of a
// refused write got through.
TEST(QFCrashPackTest, FileLimitDropsWritesThatWouldPassIt) {
  testsupport::TempDir dir;
  const std::string path = dir.str() + "/limited";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  qfcrash_async_file file;
  qfcrash_async_file_init(&file, fd, 65536);
  std::vector<char> big(65000, 'a');
  std::vector<char> large(1000, 'b');
  std::vector<char> small(536, 'c');
  EXPECT_TRUE(qfcrash_async_file_write(&file, big.data(), big.size()));
  EXPECT_FALSE(qfcrash_async_file_write(&file, large.data(), large.size()));  // 66000 > 65536
  EXPECT_TRUE(qfcrash_async_file_write(&file, small.data(), small.size()));   // exactly 65536
  EXPECT_FALSE(qfcrash_async_file_write(&file, "d", 1));
  // Small writes are buffered; more than the buffer goes straight through.
  EXPECT_TRUE(qfcrash_async_file_close(&file));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 65536);
}

TEST(QFCrashPackTest, OutputErrorsAreReported) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With no reader left, a write to the pipe fails with EPIPE. It also raises SIGPIPE, which would
  // end the test process by default, so the signal is ignored before the first write.
  close(fds[0]);
  signal(SIGPIPE, SIG_IGN);
  qfcrash_async_file file;
  qfcrash_async_file_init(&file, fds[1], 0);
  // Enough data to reach the descriptor within the call; a few bytes would only go to the buffer,
  // and the error would not show yet.
  std::vector<char> data(1000, 'x');
  EXPECT_FALSE(qfcrash_async_file_write(&file, data.data(), data.size()));
  EXPECT_EQ(qfcrash_async_writen(fds[1], "x", 1), -1);
  close(fds[1]);
}

}  // namespace

namespace {

TEST(QFCrashAllocatorTest, CarvesAlignedBlocksBetweenGuardPages) {
  qfcrash_async_allocator* allocator = nullptr;
  ASSERT_EQ(qfcrash_async_allocator_new(&allocator, 8000,
                                        QFCRASH_ALLOCATOR_GUARD_LOW | QFCRASH_ALLOCATOR_GUARD_HIGH),
            QFCRASH_ESUCCESS);
  std::vector<uint8_t*> blocks;
  // The last argument allows failure, so a null return ends the loop once the region is used up.
  // Filling each block proves that all its 100 bytes can be written.
  while (void* block = qfcrash_async_allocator_alloc(allocator, 100, true)) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    std::memset(block, 0xab, 100);
    blocks.push_back(static_cast<uint8_t*>(block));
  }
  // 8000 bytes and the header round up to two pages: at least 8000 / 112 blocks fit.
  EXPECT_GE(blocks.size(), 8000u / 112u);
  // A request of 100 bytes is rounded up to 112, the next multiple of 16, and blocks follow one
  // another with nothing between them.
  for (size_t i = 1; i < blocks.size(); ++i) EXPECT_EQ(blocks[i] - blocks[i - 1], 112);
  // The pages on either side cannot be read (a fault-safe read says so instead of faulting).
  uint8_t byte;
  const uint64_t first = reinterpret_cast<uint64_t>(blocks.front());
  // Rounding the first block's address down to its 4096-byte page and going one byte back lands in
  // the low guard page, provided the allocator's header and the first block share a page.
  // Likewise, the last block's end rounded up to a page boundary is the first byte of the high
  // guard page.
  const uint64_t low = (first & ~uint64_t{4095}) - 1;
  const uint64_t high = ((reinterpret_cast<uint64_t>(blocks.back()) + 100 + 4095) & ~uint64_t{4095});
  EXPECT_EQ(qfcrash_async_read_addr(low, &byte, 1), QFCRASH_EACCESS);
  EXPECT_EQ(qfcrash_async_read_addr(high, &byte, 1), QFCRASH_EACCESS);
  // The counterpart to the two refusals: the same call succeeds on a usable address and finds the
  // fill value, so it does not simply refuse everything.
  EXPECT_EQ(qfcrash_async_read_addr(first, &byte, 1), QFCRASH_ESUCCESS);
  EXPECT_EQ(byte, 0xab);
  qfcrash_async_allocator_free(allocator);
}

TEST(QFCrashAllocatorDeathTest, RunningOutWithoutLeaveToFailStops) {
  // The threadsafe style starts the test program anew for the child instead of only forking, which
  // matters if threads are running. The child leaves with status 0 if the allocator cannot be
  // made, and that does not count as a death. The loop has no other way out, so the test hangs if
  // running out ever just returns null.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        qfcrash_async_allocator* allocator = nullptr;
        if (qfcrash_async_allocator_new(&allocator, 64, 0) != QFCRASH_ESUCCESS) _exit(0);
        for (;;) qfcrash_async_allocator_alloc(allocator, 1024, false);
      },
      "");
}

}  // namespace
