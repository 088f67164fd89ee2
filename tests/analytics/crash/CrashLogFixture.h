// Builds crash logs for the reader and formatter tests with protobuf-c's own packer: a
// complete report with two threads, three images and an exception, which each test trims.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "analytics/crash/qfcrash.pb-c.h"
#include "host/core/Value.h"

// Keeps a whole crash report as public protobuf-c messages, filled and linked by raw pointers in
// the constructor, so that a test can change fields before asking for bytes. Log() walks the tree
// from report as it stands at that moment and puts an eight-byte header before the packed message.
// Nothing in the tree is a heap message: the nodes are members, the strings are literals, and the
// pointer arrays belong to the vectors at the end. The tree is therefore valid only while the
// fixture lives and must not go to protobuf-c's free functions.
class CrashLogFixture {
 public:
  CrashLogFixture() {
    system.os_version = const_cast<char*>("6.1.0");
    system.os_build = const_cast<char*>("#1 SMP");
    // protobuf-c packs an optional scalar only when its has_ flag is set; without this the value
    // on the next line would be left out.
    system.has_operating_system = 1;
    system.operating_system = QFCRASH__OPERATING_SYSTEM__OS_UNKNOWN;
    system.architecture = QFCRASH__ARCHITECTURE__X86_64;
    system.timestamp = 1700000000;
    processor.type = 62;
    processor.subtype = 0;
    machine.model = const_cast<char*>("x86_64");
    machine.processor = &processor;
    machine.processor_count = 4;
    machine.logical_processor_count = 8;
    app.identifier = const_cast<char*>("com.example.game");
    app.version = const_cast<char*>("1.2");
    process.process_name = const_cast<char*>("game");
    process.process_id = 4242;
    process.process_path = const_cast<char*>("/opt/game/bin/game");
    process.parent_process_name = const_cast<char*>("launcher");
    process.parent_process_id = 1;
    process.native = 1;
    signal.name = const_cast<char*>("SIGSEGV");
    signal.code = const_cast<char*>("SEGV_MAPERR");
    signal.address = 0x10;

    symbol_main.name = const_cast<char*>("_main");
    symbol_main.start_address = 0x401000;
    symbol_crash.name = const_cast<char*>("crash_here");
    symbol_crash.start_address = 0x401100;
    // The pc lies 0x23 past the start of crash_here and 0x1123 past the base of images[1], so
    // symbol and image offsets differ.
    frames[0].pc = 0x401123;
    frames[0].symbol = &symbol_crash;
    frames[1].pc = 0x401020;
    frames[1].symbol = &symbol_main;
    frames[2].pc = 0x7f0000001234;  // in libc, no symbol
    // Below 0x400000, the lowest image base, so a lookup by address finds nothing.
    frames[3].pc = 0xdead;          // in no image
    // Filled before data() is taken below, since a push_back can move the vector's storage and
    // leave thread0.frames dangling.
    for (auto& f : frames) frame_ptrs.push_back(&f);
    thread0.thread_number = 0;
    thread0.crashed = 1;
    thread0.n_frames = 4;
    thread0.frames = frame_ptrs.data();
    static const char* kNames[] = {"rax", "rbx", "rcx", "rdx", "rdi"};
    for (int i = 0; i < 5; ++i) {
      registers[i].name = const_cast<char*>(kNames[i]);
      // Gives each register its own value: rax is 0x1000, rbx 0x2000, up to rdi at 0x5000.
      registers[i].value = 0x1000u * static_cast<unsigned>(i + 1);
      register_ptrs.push_back(&registers[i]);
    }
    thread0.n_registers = 5;
    thread0.registers = register_ptrs.data();
    // Inside images[1] but with no symbol, unlike the frames of thread0 in that image.
    other_frame.pc = 0x401030;
    other_frame_ptrs.push_back(&other_frame);
    thread1.thread_number = 1;
    thread1.crashed = 0;
    thread1.n_frames = 1;
    thread1.frames = other_frame_ptrs.data();
    thread_ptrs = {&thread0, &thread1};

    // Static because uuid.data keeps this pointer after the constructor returns; a local array
    // would be gone by the time Log() reads it.
    static const uint8_t kUuid[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                                    0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x01, 0x02, 0x03, 0x04};
    code_type.type = 62;
    // The bases are not in ascending order: this highest one comes first, then 0x400000 and
    // 0x500000.
    images[0].base_address = 0x7f0000000000;
    images[0].size = 0x200000;
    images[0].name = const_cast<char*>("/lib/x86_64-linux-gnu/libc.so.6");
    images[0].code_type = &code_type;
    images[1].base_address = 0x400000;
    images[1].size = 0x2000;
    images[1].name = const_cast<char*>("/opt/game/bin/game");
    images[1].has_uuid = 1;
    images[1].uuid.len = sizeof kUuid;
    images[1].uuid.data = const_cast<uint8_t*>(kUuid);
    images[1].code_type = &code_type;
    images[2].base_address = 0x500000;
    // An empty range that contains no address, not even its own base. This image also has no uuid
    // and no code_type.
    images[2].size = 0;
    images[2].name = const_cast<char*>("/opt/game/lib/empty.so");
    for (auto& i : images) image_ptrs.push_back(&i);

    exception.name = const_cast<char*>("std::runtime_error");
    exception.reason = const_cast<char*>("boom");
    // Shares the node with thread0, so a change to frames[1] shows in both the thread and the
    // exception.
    exception_frame_ptrs.push_back(&frames[1]);
    exception.n_frames = 1;
    exception.frames = exception_frame_ptrs.data();

    report_info.user_requested = 0;

    report.system_info = &system;
    report.machine_info = &machine;
    report.application_info = &app;
    report.process_info = &process;
    report.signal = &signal;
    // Counts are separate from the vectors: lowering one drops entries from the end, while raising
    // it past the vector's size makes packing read out of bounds.
    report.n_threads = 2;
    report.threads = thread_ptrs.data();
    report.n_binary_images = 3;
    report.binary_images = image_ptrs.data();
    report.exception = &exception;
    report.report_info = &report_info;
  }
  // A copy's pointers would still lead into the original's members and vectors.
  CrashLogFixture(const CrashLogFixture&) = delete;

  // "qfcrash", version 1, the packed report.
  host::Bytes Log(uint8_t version = 1) const {
    host::Bytes out = {'q', 'f', 'c', 'r', 'a', 's', 'h', version};
    size_t size = qfcrash__crash_report__get_packed_size(&report);
    // Packing does no bounds check, so the buffer must already hold the eight header bytes plus
    // the size computed from the same unchanged report.
    out.resize(8 + size);
    qfcrash__crash_report__pack(&report, out.data() + 8);
    return out;
  }

  Qfcrash__CrashReport__SystemInfo system = QFCRASH__CRASH_REPORT__SYSTEM_INFO__INIT;
  Qfcrash__CrashReport__Processor processor = QFCRASH__CRASH_REPORT__PROCESSOR__INIT;
  Qfcrash__CrashReport__Processor code_type = QFCRASH__CRASH_REPORT__PROCESSOR__INIT;
  Qfcrash__CrashReport__MachineInfo machine = QFCRASH__CRASH_REPORT__MACHINE_INFO__INIT;
  Qfcrash__CrashReport__ApplicationInfo app = QFCRASH__CRASH_REPORT__APPLICATION_INFO__INIT;
  Qfcrash__CrashReport__ProcessInfo process = QFCRASH__CRASH_REPORT__PROCESS_INFO__INIT;
  Qfcrash__CrashReport__Signal signal = QFCRASH__CRASH_REPORT__SIGNAL__INIT;
  Qfcrash__CrashReport__Symbol symbol_main = QFCRASH__CRASH_REPORT__SYMBOL__INIT;
  Qfcrash__CrashReport__Symbol symbol_crash = QFCRASH__CRASH_REPORT__SYMBOL__INIT;
  // Each element needs its own INIT, which sets the message descriptor; elements left out of the
  // list would be zeroed and could not be packed.
  Qfcrash__CrashReport__Thread__StackFrame frames[4] = {
      QFCRASH__CRASH_REPORT__THREAD__STACK_FRAME__INIT, QFCRASH__CRASH_REPORT__THREAD__STACK_FRAME__INIT,
      QFCRASH__CRASH_REPORT__THREAD__STACK_FRAME__INIT, QFCRASH__CRASH_REPORT__THREAD__STACK_FRAME__INIT};
  Qfcrash__CrashReport__Thread__StackFrame other_frame = QFCRASH__CRASH_REPORT__THREAD__STACK_FRAME__INIT;
  Qfcrash__CrashReport__Thread__RegisterValue registers[5] = {
      QFCRASH__CRASH_REPORT__THREAD__REGISTER_VALUE__INIT, QFCRASH__CRASH_REPORT__THREAD__REGISTER_VALUE__INIT,
      QFCRASH__CRASH_REPORT__THREAD__REGISTER_VALUE__INIT, QFCRASH__CRASH_REPORT__THREAD__REGISTER_VALUE__INIT,
      QFCRASH__CRASH_REPORT__THREAD__REGISTER_VALUE__INIT};
  Qfcrash__CrashReport__Thread thread0 = QFCRASH__CRASH_REPORT__THREAD__INIT;
  Qfcrash__CrashReport__Thread thread1 = QFCRASH__CRASH_REPORT__THREAD__INIT;
  Qfcrash__CrashReport__BinaryImage images[3] = {QFCRASH__CRASH_REPORT__BINARY_IMAGE__INIT,
                                                 QFCRASH__CRASH_REPORT__BINARY_IMAGE__INIT,
                                                 QFCRASH__CRASH_REPORT__BINARY_IMAGE__INIT};
  Qfcrash__CrashReport__Exception exception = QFCRASH__CRASH_REPORT__EXCEPTION__INIT;
  Qfcrash__CrashReport__ReportInfo report_info = QFCRASH__CRASH_REPORT__REPORT_INFO__INIT;
  Qfcrash__CrashReport report = QFCRASH__CRASH_REPORT__INIT;

  // These own the pointer arrays, not the messages. A test that grows one must assign data() and
  // the count again in the message that uses it.
  std::vector<Qfcrash__CrashReport__Thread__StackFrame*> frame_ptrs, other_frame_ptrs, exception_frame_ptrs;
  std::vector<Qfcrash__CrashReport__Thread__RegisterValue*> register_ptrs;
  std::vector<Qfcrash__CrashReport__Thread*> thread_ptrs;
  std::vector<Qfcrash__CrashReport__BinaryImage*> image_ptrs;
};
