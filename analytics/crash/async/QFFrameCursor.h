// Frame cursor: walks a thread's frame-pointer chain (rbp on x86-64, x29 on AArch64) from a
// thread context, reading every frame record through a fault-safe memory source. Also names
// the CPU's general registers. Async-signal-safe. Used by the crash log writer.
#pragma once

#include <stdint.h>
#include <ucontext.h>

#include "analytics/crash/async/QFCrashAsync.h"

enum qfframe_error_t {
  QFFRAME_ESUCCESS = 0,
  QFFRAME_EUNKNOWN = 1,
  QFFRAME_ENOFRAME = 2,
  QFFRAME_EBADFRAME = 3,
  QFFRAME_ENOTSUP = 4,
  QFFRAME_EINVAL = 5,
  QFFRAME_INTERNAL = 6,
  QFFRAME_EBADREG = 7,
};

// "No error" ... "Invalid register"; "Unhandled error code" for other values.
const char* qfframe_strerror(int error);

// Number of general registers written for a crashed thread, and their names
// (x86-64: rax rbx rcx rdx rdi rsi rbp rsp r8-r15 rip rflags). The count is at most
// QFFRAME_MAX_REGISTERS, the most of any architecture the cursor knows (AArch64's 34).
constexpr int QFFRAME_MAX_REGISTERS = 34;
int qfframe_register_count();
const char* qfframe_get_regname(int regnum);
// The register numbers of the instruction pointer, the stack pointer and the frame pointer.
extern const int QFFRAME_REG_IP;
extern const int QFFRAME_REG_SP;
extern const int QFFRAME_REG_FP;

// Tells whether pc is a return address: inside a loaded image and right after a call.
typedef bool (*qfframe_code_check)(uint64_t pc, void* ctx);

struct qfframe_cursor {
  bool init_frame;            // the next step yields the context's own frame
  const ucontext_t* uap;      // the context walked
  uint64_t frame_address;     // where the current frame record was read (0 before the first)
  uint64_t saved_fp;          // the current frame record: saved frame pointer ...
  uint64_t saved_pc;          // ... and saved return address
  const qfcrash_async_memory* mem;
  qfframe_code_check is_code;  // optional: enables the stack scan below
  void* is_code_ctx;
  uint64_t scan_address;       // next stack slot the scan looks at, 0 when not scanning
  uint64_t scan_end;
  uint64_t window_start;       // stack words read in one go by the scan ...
  uint64_t window_len;         // ... (bytes; 0 when none)
  uint64_t window[32];
};

// A cursor over uap, reading stack memory through mem (the own process when null).
int qfframe_cursor_init(qfframe_cursor* cursor, const ucontext_t* uap, const qfcrash_async_memory* mem = nullptr);
// With a code check, a chain that breaks right after the context's frame (code built without
// frame pointers, such as the C library, uses the frame pointer register for data) is bridged
// by scanning the stack from the stack pointer: every return address found is a frame, up to
// the first frame record whose return address is code, where the frame-pointer walk resumes.
void qfframe_cursor_set_code_check(qfframe_cursor* cursor, qfframe_code_check check, void* ctx);
// 0 when a frame is available, QFFRAME_ENOFRAME at the end of the chain, QFFRAME_EBADFRAME on a
// corrupted (not increasing) or unreadable frame record.
int qfframe_cursor_next(qfframe_cursor* cursor);
// In the first frame every register of the context; in later frames only the instruction
// pointer (QFFRAME_ENOTSUP for the others); QFFRAME_EBADREG past the last register.
int qfframe_get_reg(const qfframe_cursor* cursor, int regnum, uint64_t* out);
// Floating-point registers are not read: always QFFRAME_ENOTSUP.
int qfframe_get_freg(const qfframe_cursor* cursor, int regnum, double* out);
