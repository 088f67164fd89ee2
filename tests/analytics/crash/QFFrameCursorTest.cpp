// The frame cursor over a fabricated stack, and the image list's readers and writers.
#include "analytics/crash/async/QFFrameCursor.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "analytics/crash/async/QFImageList.h"

namespace {

// A stack in a buffer; reads outside it fail.
struct FakeStack {
  // Nonzero, so a zero frame pointer never names a word of the buffer. At(2) is 0x10000 + 2 * 8 =
  // 0x10010, and the 64 words end at 0x10200.
  static constexpr uint64_t kBase = 0x10000;
  uint64_t words[64] = {};

  // Stands in for the cursor's memory reader, with ctx being the FakeStack that Walk or the scan
  // test passes beside it. It answers with an error code, so a bad address in a test never touches
  // real memory.
  static int Read(void* ctx, uint64_t address, void* dest, size_t len) {
    auto* stack = static_cast<FakeStack*>(ctx);
    // A read may end exactly at the buffer's end: 8 bytes at 0x101f8 pass, 8 bytes at 0x101fc do
    // not.
    if (address < kBase || address + len > kBase + sizeof stack->words) return QFCRASH_EACCESS;
    std::memcpy(dest, reinterpret_cast<uint8_t*>(stack->words) + (address - kBase), len);
    return QFCRASH_ESUCCESS;
  }
  // A frame record at word index: saved frame pointer, return address.
  void Record(int index, uint64_t fp, uint64_t pc) {
    words[index] = fp;
    words[index + 1] = pc;
  }
  static uint64_t At(int index) { return kBase + static_cast<uint64_t>(index) * 8; }
};

// Runs a cursor from the given registers until it stops. It returns the pcs in the order found,
// innermost first, and puts the code that ended the walk in *last, so a test can tell a finished
// chain from a corrupted one.
std::vector<uint64_t> Walk(FakeStack& stack, uint64_t fp, uint64_t pc, int* last) {
  ucontext_t uap;
  // Registers a test does not set must read as 0; left uninitialised, they would make the walk
  // depend on garbage.
  std::memset(&uap, 0, sizeof uap);
  uap.uc_mcontext.gregs[REG_RBP] = static_cast<greg_t>(fp);
  uap.uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(pc);
  qfcrash_async_memory mem = {FakeStack::Read, &stack};
  qfframe_cursor cursor;
  qfframe_cursor_init(&cursor, &uap, &mem);
  std::vector<uint64_t> pcs;
  int err;
  while ((err = qfframe_cursor_next(&cursor)) == QFFRAME_ESUCCESS) {
    uint64_t value = 0;
    EXPECT_EQ(qfframe_get_reg(&cursor, QFFRAME_REG_IP, &value), QFFRAME_ESUCCESS);
    pcs.push_back(value);
    uint64_t sp;
    // Only the first frame has a stack pointer, as it comes from the context's registers. Later
    // frames are known from their records alone, so asking for it must give QFFRAME_ENOTSUP. The
    // pc is already pushed here, so size 1 means the first frame.
    EXPECT_EQ(qfframe_get_reg(&cursor, QFFRAME_REG_SP, &sp), pcs.size() == 1 ? QFFRAME_ESUCCESS : QFFRAME_ENOTSUP);
  }
  *last = err;
  return pcs;
}

TEST(QFFrameCursorTest, WalksAndEndsAsTheChainSays) {
  struct Case {
    const char* name;
    void (*build)(FakeStack&);
    uint64_t fp;
    std::vector<uint64_t> pcs;
    int end;
  };
  const Case cases[] = {
      {"three frames ending at a zero frame pointer",
       [](FakeStack& s) {
         // The context's frame pointer is At(2), so this record gives the second pc, 0xa1, and
         // leads on to word 10.
         s.Record(2, FakeStack::At(10), 0xa1);
         s.Record(10, FakeStack::At(20), 0xa2);
         // The zero saved frame pointer ends the chain here, and the 0xa3 beside it is not
         // reported: three records and the context make three frames, not four.
         s.Record(20, 0, 0xa3);
       },
       FakeStack::At(2), {0x100, 0xa1, 0xa2}, QFFRAME_ENOFRAME},
      {"decreasing frame pointer is corrupted",
       [](FakeStack& s) {
         s.Record(10, FakeStack::At(20), 0xb1);
         // Word 4 lies below word 20. Callers' records must be at higher addresses, so the walk
         // stops with QFFRAME_EBADFRAME and 0xb2 is not reported.
         s.Record(20, FakeStack::At(4), 0xb2);
       },
       FakeStack::At(10), {0x100, 0xb1}, QFFRAME_EBADFRAME},
      {"unreadable record is corrupted",
       [](FakeStack& s) { s.Record(10, 0x900000, 0xc1); }, FakeStack::At(10), {0x100, 0xc1}, QFFRAME_EBADFRAME},
      {"no frame pointer still yields the context's frame",
       [](FakeStack&) {}, 0, {0x100}, QFFRAME_ENOFRAME},
      {"first record's saved frame pointer 0 ends at once",
       [](FakeStack& s) { s.Record(6, 0, 0xd1); }, FakeStack::At(6), {0x100}, QFFRAME_ENOFRAME},
  };
  for (const Case& c : cases) {
    // A fresh stack for each case, so no record of an earlier case can be followed by mistake.
    FakeStack stack;
    c.build(stack);
    int end = -1;
    EXPECT_EQ(Walk(stack, c.fp, 0x100, &end), c.pcs) << c.name;
    EXPECT_EQ(end, c.end) << c.name;
  }
}

TEST(QFFrameCursorTest, RegistersAndErrorTexts) {
  // Valid register numbers are 0 to 17; 18 is the first bad one, which has no name and, further
  // down, gives QFFRAME_EBADREG.
  EXPECT_EQ(qfframe_register_count(), 18);
  EXPECT_STREQ(qfframe_get_regname(0), "rax");
  EXPECT_STREQ(qfframe_get_regname(QFFRAME_REG_IP), "rip");
  EXPECT_STREQ(qfframe_get_regname(17), "rflags");
  EXPECT_EQ(qfframe_get_regname(18), nullptr);
  ucontext_t uap;
  std::memset(&uap, 0, sizeof uap);
  uap.uc_mcontext.gregs[REG_R15] = 77;
  qfframe_cursor cursor;
  // No memory reader is passed: the only frame asked for comes from the context itself.
  qfframe_cursor_init(&cursor, &uap);
  ASSERT_EQ(qfframe_cursor_next(&cursor), QFFRAME_ESUCCESS);
  uint64_t value = 0;
  // The cursor's numbers are its own, not the indices of gregs: its 0 is rax and its 15 is r15, so
  // a register has to be translated before it is read.
  EXPECT_EQ(qfframe_get_reg(&cursor, 15, &value), QFFRAME_ESUCCESS);
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(qfframe_get_reg(&cursor, 18, &value), QFFRAME_EBADREG);
  EXPECT_STREQ(qfframe_strerror(QFFRAME_EBADFRAME), "Corrupted frame");
  EXPECT_STREQ(qfframe_strerror(QFFRAME_ENOFRAME), "No frames are available");
  EXPECT_STREQ(qfframe_strerror(99), "Unhandled error code");
  EXPECT_STREQ(qfcrash_async_strerror(QFCRASH_ENOTFOUND), "Not found");
  EXPECT_STREQ(qfcrash_async_strerror(-1), "Unhandled error code");
}

TEST(QFImageListTest, ListsTheProgramAndFindsItsSymbols) {
  qfcrash_image_list list;
  qfcrash_nasync_image_list_init(&list);
  qfcrash_nasync_image_list_update(&list);
  // Four bytes into Walk rather than at its start, so the lookup has to find the symbol that
  // covers the address and report where it begins.
  const uint64_t pc = reinterpret_cast<uint64_t>(&Walk) + 4;
  // Marks a walk in progress. Nodes taken from the list may be used until this is cleared, as a
  // removal does not free its node before then.
  qfcrash_async_image_list_set_reading(&list, true);
  qfcrash_image_node* node = qfcrash_async_image_containing_address(&list, pc);
  ASSERT_NE(node, nullptr);
  // Tied to the name of the test binary; renaming that target means changing this text too.
  EXPECT_NE(std::string(node->image.path).find("test_analytics_crash"), std::string::npos);
  EXPECT_EQ(node->image.build_id_len, 20u);
  struct Found {
    uint64_t start = 0;
    std::string name;
  } found;
  // Walk is in an unnamed namespace and so is not exported. The lookup must find it by more than
  // the dynamic symbols, and the test binary must keep its symbol table.
  ASSERT_EQ(qfcrash_async_find_symbol(&node->image, pc,
                                      [](uint64_t start, const char* name, void* ctx) {
                                        static_cast<Found*>(ctx)->start = start;
                                        static_cast<Found*>(ctx)->name = name;
                                      },
                                      &found),
            QFCRASH_ESUCCESS);
  EXPECT_EQ(found.start, reinterpret_cast<uint64_t>(&Walk));
  // A search, not a comparison, because the symbol's name is the mangled C++ one.
  EXPECT_NE(found.name.find("Walk"), std::string::npos);
  // An exported function of the C library comes from its in-memory dynamic symbols.
  const uint64_t memcpyPc = reinterpret_cast<uint64_t>(dlsym(RTLD_DEFAULT, "getpid"));
  // Despite its name, memcpyPc holds the address of getpid.
  qfcrash_image_node* libc = qfcrash_async_image_containing_address(&list, memcpyPc);
  ASSERT_NE(libc, nullptr);
  ASSERT_EQ(qfcrash_async_elf_find_dynamic_symbol(&libc->image, memcpyPc,
                                                  [](uint64_t start, const char* name, void* ctx) {
                                                    static_cast<Found*>(ctx)->start = start;
                                                    static_cast<Found*>(ctx)->name = name;
                                                  },
                                                  &found),
            QFCRASH_ESUCCESS);
  EXPECT_EQ(found.start, memcpyPc);
  // A search again, so that an alias at the same address, such as one with leading underscores, is
  // accepted.
  EXPECT_NE(found.name.find("getpid"), std::string::npos);
  qfcrash_async_image_list_set_reading(&list, false);
  // A header that is not an ELF image is not added.
  static const char kNotElf[64] = "not an image";
  // The buffer has 64 bytes, the size of a 64-bit ELF header, so reading a whole header from it
  // stays inside the array.
  EXPECT_FALSE(qfcrash_nasync_image_list_append(&list, reinterpret_cast<uint64_t>(kNotElf), 0, "x"));
  qfcrash_nasync_image_list_free(&list);
}

TEST(QFImageListTest, RemovalWaitsForAReader) {
  qfcrash_image_list list;
  qfcrash_nasync_image_list_init(&list);
  qfcrash_nasync_image_list_update(&list);
  qfcrash_image_node* first = qfcrash_async_image_list_next(&list, nullptr);
  ASSERT_NE(first, nullptr);
  // The test needs two loaded images: the first stays as the place to look on from, the second is
  // removed.
  qfcrash_image_node* second = qfcrash_async_image_list_next(&list, first);
  ASSERT_NE(second, nullptr);
  // Copied out because the node may be freed once the reader is done, while the address is still
  // needed for the last check.
  const uint64_t header = second->image.header_addr;

  qfcrash_async_image_list_set_reading(&list, true);
  std::atomic<bool> removed{false};
  // Removal runs on its own thread since it blocks until the reading mark is cleared; called here,
  // it would never return.
  std::thread remover([&] {
    qfcrash_nasync_image_list_remove(&list, header);
    removed.store(true);
  });
  // The node leaves the list at once, but is not freed while the walk lasts.
  while (qfcrash_async_image_list_next(&list, first) == second) std::this_thread::yield();
  // For some 50 ms the remover must stay blocked and the unlinked node intact.
  for (int i = 0; i < 50; ++i) {
    EXPECT_FALSE(removed.load());
    EXPECT_EQ(second->image.header_addr, header);  // still readable
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // From here the remover may free the node, so second must not be used again.
  qfcrash_async_image_list_set_reading(&list, false);
  remover.join();
  EXPECT_TRUE(removed.load());
  EXPECT_FALSE(qfcrash_nasync_image_list_contains(&list, header));
  qfcrash_nasync_image_list_free(&list);
}

}  // namespace

namespace {

// Stack slots whose values count as return addresses in the scan test.
bool FakeCode(uint64_t pc, void*) { return pc >= 0xc000 && pc < 0xd000; }

TEST(QFFrameCursorTest, SelfPointingRecordIsCorrupted) {
  FakeStack stack;
  // The record at 0x10020 names itself as its caller. Unless a frame pointer that does not
  // increase is refused, the walk would report 0xe1 for ever.
  stack.Record(4, FakeStack::At(4), 0xe1);
  int end = -1;
  EXPECT_EQ(Walk(stack, FakeStack::At(4), 0x100, &end), std::vector<uint64_t>{0x100});
  EXPECT_EQ(end, QFFRAME_EBADFRAME);
}

TEST(QFFrameCursorTest, ScanBridgesCodeWithoutFramePointers) {
  // rbp holds data; the stack holds two return addresses, then a record chain of two frames.
  FakeStack stack;
  stack.words[1] = 0xc010;  // return address
  stack.words[2] = 0x1234;  // data
  stack.words[3] = 0xc020;  // return address
  // Puts 0xc030 in word 7, with word 6 leading to the record at word 12, which holds 0xc040.
  stack.Record(6, FakeStack::At(12), 0xc030);
  stack.Record(12, FakeStack::At(20), 0xc040);
  stack.Record(20, 0, 0xc050);
  ucontext_t uap;
  std::memset(&uap, 0, sizeof uap);
  // 0x77 is below kBase, so no record can be read there and the walk has to search the stack from
  // rsp instead.
  uap.uc_mcontext.gregs[REG_RBP] = 0x77;  // not a frame pointer
  uap.uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(FakeStack::At(0));
  uap.uc_mcontext.gregs[REG_RIP] = 0x100;
  qfcrash_async_memory mem = {FakeStack::Read, &stack};
  qfframe_cursor cursor;
  qfframe_cursor_init(&cursor, &uap, &mem);
  // Lets the cursor tell return addresses from data: FakeCode accepts 0xc010 and 0xc020 but not
  // the 0x1234 between them. Walk sets no such check.
  qfframe_cursor_set_code_check(&cursor, FakeCode, nullptr);
  std::vector<uint64_t> pcs;
  while (qfframe_cursor_next(&cursor) == QFFRAME_ESUCCESS) {
    uint64_t pc = 0;
    qfframe_get_reg(&cursor, QFFRAME_REG_IP, &pc);
    pcs.push_back(pc);
  }
  // 0xc050 is missing on purpose: its record has a zero saved frame pointer, which ends the chain
  // as in the cases above.
  EXPECT_EQ(pcs, (std::vector<uint64_t>{0x100, 0xc010, 0xc020, 0xc030, 0xc040}));
}

}  // namespace
