// The text crash report: golden text of a complete report and the rules that vary with it.
#include "analytics/crash/OstrelQFCrashReportTextFormatter.h"

#include <gtest/gtest.h>

#include "tests/analytics/crash/CrashLogFixture.h"

namespace {

// Renders the fixture's crash log as text and compares it with what a reader of the report should
// see. Text() packs the fixture, decodes it with the real reader and formats the result, so a
// failure here can come from any of those steps; when decoding fails it records that and returns
// an empty string instead of dereferencing a null report. One test compares a whole report, and
// the others change a few fields and search for the lines that should differ. Spacing is part of
// what they check, because columns are padded.
std::string Text(const CrashLogFixture& fixture) {
  auto report = OstrelQFCrashReport::initWithData(fixture.Log());
  EXPECT_TRUE(report);
  if (!report) return {};
  return OstrelQFCrashReportTextFormatter::stringValueForCrashReport(*report, OstrelQFCrashReportTextFormatiOS);
}

TEST(OstrelQFCrashReportTextFormatterTest, GoldenText) {
  CrashLogFixture fixture;
  const std::string expected =
      "Incident Identifier: TODO\n"
      "CrashReporter Key:   TODO\n"
      "Hardware Model:      x86_64\n"
      "Process:         game [4242]\n"
      "Path:            /opt/game/bin/game\n"
      "Identifier:      com.example.game\n"
      "Version:         1.2\n"
      "Code Type:       X86-64\n"
      "Parent Process:  launcher [1]\n"
      "\n"
      "Date/Time:       2023-11-14 22:13:20 +0000\n"
      "OS Version:      Unknown (3) 6.1.0 (#1 SMP)\n"
      "Report Version:  104\n"
      "\n"
      "Exception Type:  SIGSEGV\n"
      "Exception Codes: SEGV_MAPERR at 0x10\n"
      "Crashed Thread:  0\n"
      "\n"
      "Application Specific Information:\n"
      "*** Terminating app due to uncaught exception 'std::runtime_error', reason: 'boom'\n"
      "\n"
      "Last Exception Backtrace:\n"
      "0   game                                0x0000000000401020 _main + 32\n"
      "\n"
      "Thread 0 Crashed:\n"
      "0   game                                0x0000000000401123 crash_here + 35\n"
      "1   game                                0x0000000000401020 _main + 32\n"
      "2   libc.so.6                           0x00007f0000001234 0x7f0000000000 + 4660\n"
      "3   ???                                 0x000000000000dead 0x0 + 57005\n"
      "\n"
      "Thread 1:\n"
      "0   game                                0x0000000000401030 0x400000 + 4144\n"
      "\n"
      "Thread 0 crashed with X86-64 Thread State:\n"
      "   rax: 0x0000000000001000    rbx: 0x0000000000002000    rcx: 0x0000000000003000    rdx: 0x0000000000004000 \n"
      "   rdi: 0x0000000000005000 \n"
      "\n"
      "Binary Images:\n"
      "          0x400000 -           0x401fff +game ???  <00112233445566778899aabbccddeeff01020304> /opt/game/bin/game\n"
      "          0x500000 -           0x500000  empty.so ???  <??" "?> /opt/game/lib/empty.so\n"
      "    0x7f0000000000 -     0x7f00001fffff  libc.so.6 ???  <??" "?> /lib/x86_64-linux-gnu/libc.so.6\n";
  EXPECT_EQ(Text(fixture), expected);

  // The instance interface returns encoded bytes, which can be absent, and must give the same text
  // as the static call.
  auto report = OstrelQFCrashReport::initWithData(fixture.Log());
  OstrelQFCrashReportTextFormatter formatter(OstrelQFCrashReportTextFormatiOS, OstrelQFCrashReportStringEncodingUTF8);
  auto bytes = formatter.formatReport(*report);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), expected);
}

TEST(OstrelQFCrashReportTextFormatterTest, VariantsOfTheReport) {
  {
    // No process information.
    CrashLogFixture fixture;
    fixture.report.process_info = nullptr;
    fixture.report.machine_info = nullptr;
    std::string text = Text(fixture);
    EXPECT_NE(text.find("Process:         ??? [???]\n"), std::string::npos);
    EXPECT_NE(text.find("Parent Process:  ??? [???]\n"), std::string::npos);
    EXPECT_NE(text.find("Hardware Model:      ???\n"), std::string::npos);
    // The column of the plus sign holds a blank here, hence the two spaces before the name.
    EXPECT_NE(text.find("  game ???"), std::string::npos);  // no "+" without a process path
  }
  {
    // iPhone OS drops the leading underscore.
    CrashLogFixture fixture;
    fixture.system.operating_system = QFCRASH__OPERATING_SYSTEM__IPHONE_OS;
    std::string text = Text(fixture);
    // The space before main matters: it makes the search fail if the underscore is still there.
    EXPECT_NE(text.find("0x0000000000401020 main + 32\n"), std::string::npos);
    EXPECT_NE(text.find("OS Version:      iPhone OS 6.1.0"), std::string::npos);
  }
  {
    // An architecture no image decides: PPC64 prints unknown, with 16-digit addresses.
    CrashLogFixture fixture;
    fixture.system.architecture = QFCRASH__ARCHITECTURE__PPC64;
    std::string text = Text(fixture);
    EXPECT_NE(text.find("Code Type:       Unknown (4)\n"), std::string::npos);
    EXPECT_NE(text.find("0x0000000000401123"), std::string::npos);
  }
  {
    // ARM: 32-bit addresses, r12 printed as ip, four registers a line.
    CrashLogFixture fixture;
    fixture.system.architecture = QFCRASH__ARCHITECTURE__ARMV7;
    fixture.processor.has_encoding = 1;
    fixture.processor.encoding = QFCRASH__CRASH_REPORT__PROCESSOR__TYPE_ENCODING__TYPE_ENCODING_MACH;
    fixture.processor.type = 12;
    std::vector<Qfcrash__CrashReport__Thread__RegisterValue> regs(17);
    std::vector<Qfcrash__CrashReport__Thread__RegisterValue*> ptrs;
    // The messages keep bare pointers into these vectors, so all three must live until Text() has
    // packed the log. The names are all added before any data() is taken, since a growing vector
    // moves its strings, and short ones keep their characters inside the object. regs gets its
    // full size at once for the same reason.
    std::vector<std::string> names;
    for (int i = 0; i < 17; ++i) names.push_back(i < 13 ? "r" + std::to_string(i) : "x" + std::to_string(i));
    for (int i = 0; i < 17; ++i) {
      // The initializer sets the descriptor that protobuf-c needs for packing and resets the other
      // fields, so it has to come before the name and value.
      regs[i] = QFCRASH__CRASH_REPORT__THREAD__REGISTER_VALUE__INIT;
      regs[i].name = names[i].data();
      regs[i].value = static_cast<uint64_t>(i);
      ptrs.push_back(&regs[i]);
    }
    fixture.thread0.n_registers = 17;
    fixture.thread0.registers = ptrs.data();
    std::string text = Text(fixture);
    EXPECT_NE(text.find("Code Type:       ARM\n"), std::string::npos);
    // Each register's value is its index, so r12 shows as 0x0000000c, in eight digits instead of
    // sixteen.
    EXPECT_NE(text.find("    ip: 0x0000000c "), std::string::npos);
    size_t block = text.find("Thread State:\n");
    size_t images = text.find("Binary Images:");
    // "Thread State:\n" is 14 characters long, so the block starts right after that heading.
    std::string registers = text.substr(block + 14, images - block - 14);
    // Seventeen registers at four a line make four full lines and one with a single register; the
    // blank line after them adds the sixth newline.
    EXPECT_EQ(std::count(registers.begin(), registers.end(), '\n'), 6);  // five lines and a blank
    EXPECT_NE(text.find("0   game                                0x00401123 crash_here + 35\n"), std::string::npos);
    // The range columns shrink with the address size, to 10 characters from the 18 of the 64-bit
    // report.
    EXPECT_NE(text.find("  0x400000 -   0x401fff +game"), std::string::npos);
  }
  {
    // No crashed thread: no "Crashed Thread" line and no register block.
    CrashLogFixture fixture;
    // Only the flag changes: the thread keeps its frames and registers, so the missing lines
    // depend on the flag and not on missing data.
    fixture.thread0.crashed = 0;
    std::string text = Text(fixture);
    EXPECT_EQ(text.find("Crashed Thread:"), std::string::npos);
    EXPECT_EQ(text.find("Thread State"), std::string::npos);
  }
}

TEST(OstrelQFCrashReportTextFormatterTest, CppNamesAreDemangled) {
  CrashLogFixture fixture;
  // The mangled name reads as a nested name of game (4 letters) and crash (5 letters) taking no
  // arguments. The symbol's start is unchanged, so the offset stays 35. The cast is needed because
  // protobuf-c declares strings as char*; packing only reads them.
  fixture.symbol_crash.name = const_cast<char*>("_ZN4game5crashEv");
  EXPECT_NE(Text(fixture).find("0x0000000000401123 game::crash() + 35\n"), std::string::npos);
}

}  // namespace
