// Frame cursor; see QFFrameCursor.h.
#include "analytics/crash/async/QFFrameCursor.h"

const char* qfframe_strerror(int error) {
  switch (error) {
    case QFFRAME_ESUCCESS: return "No error";
    case QFFRAME_EUNKNOWN: return "Unknown error";
    case QFFRAME_ENOFRAME: return "No frames are available";
    case QFFRAME_EBADFRAME: return "Corrupted frame";
    case QFFRAME_ENOTSUP: return "Operation not supported";
    case QFFRAME_EINVAL: return "Invalid argument";
    case QFFRAME_INTERNAL: return "Internal error";
    case QFFRAME_EBADREG: return "Invalid register";
  }
  return "Unhandled error code";
}

namespace {

#if defined(__x86_64__)
const char* const kNames[] = {"rax", "rbx", "rcx", "rdx", "rdi", "rsi", "rbp", "rsp", "r8",
                              "r9",  "r10", "r11", "r12", "r13", "r14", "r15", "rip", "rflags"};
const int kGregs[] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RDI, REG_RSI, REG_RBP, REG_RSP, REG_R8,
                      REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP, REG_EFL};
constexpr int kCount = 18;
constexpr int kIp = 16, kSp = 7, kFp = 6;

uint64_t ContextReg(const ucontext_t* uap, int regnum) {
  return static_cast<uint64_t>(uap->uc_mcontext.gregs[kGregs[regnum]]);
}
#elif defined(__aarch64__)
const char* const kNames[] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",  "x10",
                              "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21",
                              "x22", "x23", "x24", "x25", "x26", "x27", "x28", "fp",  "lr",  "sp",  "pc",
                              "cpsr"};
constexpr int kCount = 34;
constexpr int kIp = 32, kSp = 31, kFp = 29;

uint64_t ContextReg(const ucontext_t* uap, int regnum) {
  if (regnum <= 30) return uap->uc_mcontext.regs[regnum];
  if (regnum == 31) return uap->uc_mcontext.sp;
  if (regnum == 32) return uap->uc_mcontext.pc;
  return uap->uc_mcontext.pstate;
}
#else
#error "the frame cursor knows x86-64 and AArch64"
#endif

}  // namespace

const int QFFRAME_REG_IP = kIp;
const int QFFRAME_REG_SP = kSp;
const int QFFRAME_REG_FP = kFp;

int qfframe_register_count() { return kCount; }

const char* qfframe_get_regname(int regnum) {
  if (regnum < 0 || regnum >= kCount) return nullptr;
  return kNames[regnum];
}

int qfframe_cursor_init(qfframe_cursor* cursor, const ucontext_t* uap, const qfcrash_async_memory* mem) {
  cursor->init_frame = true;
  cursor->uap = uap;
  cursor->frame_address = 0;
  cursor->saved_fp = 0;
  cursor->saved_pc = 0;
  cursor->mem = mem != nullptr ? mem : &qfcrash_async_self_memory;
  return QFFRAME_ESUCCESS;
}

int qfframe_cursor_next(qfframe_cursor* cursor) {
  if (cursor->init_frame) {
    cursor->init_frame = false;
    return QFFRAME_ESUCCESS;
  }
  // The record to read: the context's frame pointer first, then each saved frame pointer.
  uint64_t address = cursor->frame_address == 0 ? ContextReg(cursor->uap, kFp) : cursor->saved_fp;
  if (address == 0) return QFFRAME_ENOFRAME;
  uint64_t record[2];
  if (qfcrash_async_mem_read(cursor->mem, address, record, sizeof record) != QFCRASH_ESUCCESS)
    return QFFRAME_EBADFRAME;
  if (record[0] == 0) return QFFRAME_ENOFRAME;
  // Stacks grow down: the caller's record lies above this one.
  if (record[0] < address) return QFFRAME_EBADFRAME;
  cursor->frame_address = address;
  cursor->saved_fp = record[0];
  cursor->saved_pc = record[1];
  return QFFRAME_ESUCCESS;
}

int qfframe_get_reg(const qfframe_cursor* cursor, int regnum, uint64_t* out) {
  if (regnum < 0 || regnum >= kCount) return QFFRAME_EBADREG;
  if (cursor->frame_address == 0) {
    *out = ContextReg(cursor->uap, regnum);
    return QFFRAME_ESUCCESS;
  }
  if (regnum == kIp) {
    *out = cursor->saved_pc;
    return QFFRAME_ESUCCESS;
  }
  return QFFRAME_ENOTSUP;
}
