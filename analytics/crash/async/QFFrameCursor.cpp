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

static_assert(kCount <= QFFRAME_MAX_REGISTERS,
              "a register count past the bound callers size their tables by");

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
  cursor->is_code = nullptr;
  cursor->is_code_ctx = nullptr;
  cursor->scan_address = 0;
  cursor->scan_end = 0;
  cursor->window_start = 0;
  cursor->window_len = 0;
  return QFFRAME_ESUCCESS;
}

void qfframe_cursor_set_code_check(qfframe_cursor* cursor, qfframe_code_check check, void* ctx) {
  cursor->is_code = check;
  cursor->is_code_ctx = ctx;
}

namespace {

constexpr uint64_t kScanBytes = 16 * 1024;
constexpr uint64_t kMaxFrameSize = 1024 * 1024;

bool IsCode(const qfframe_cursor* cursor, uint64_t pc) {
  return cursor->is_code != nullptr && cursor->is_code(pc, cursor->is_code_ctx);
}

// One stack word for the scan, read a window of words at a time.
bool ReadWord(qfframe_cursor* cursor, uint64_t address, uint64_t* out) {
  if (cursor->window_len == 0 || address < cursor->window_start ||
      address - cursor->window_start + 8 > cursor->window_len) {
    // Windows stop at page ends, so an unmapped page after the stack fails only its own words.
    uint64_t length = sizeof cursor->window;
    if (4096 - (address & 4095) < length) length = 4096 - (address & 4095);
    cursor->window_len = 0;
    if (length < 8 || qfcrash_async_mem_read(cursor->mem, address, cursor->window, length) != QFCRASH_ESUCCESS)
      return qfcrash_async_mem_read(cursor->mem, address, out, 8) == QFCRASH_ESUCCESS;
    cursor->window_start = address;
    cursor->window_len = length;
  }
  qfcrash_async_memcpy(out, reinterpret_cast<const uint8_t*>(cursor->window) + (address - cursor->window_start), 8);
  return true;
}

// A frame record at address: a saved frame pointer above it and a return address into code.
// The record it links to must look like one too, so that a stale pair of
// words is not taken for a record.
bool IsRecord(qfframe_cursor* cursor, uint64_t address, uint64_t record[2]) {
  if (!ReadWord(cursor, address, &record[0]) || !ReadWord(cursor, address + 8, &record[1])) return false;
  if (!(record[0] > address && record[0] - address < kMaxFrameSize && IsCode(cursor, record[1]))) return false;
  uint64_t next[2];
  if (qfcrash_async_mem_read(cursor->mem, record[0], next, 16) != QFCRASH_ESUCCESS) return false;
  return next[0] > record[0] && IsCode(cursor, next[1]);
}

// One step of the scan: the next return address on the stack, or the record that ends it.
int ScanNext(qfframe_cursor* cursor) {
  while (cursor->scan_address != 0 && cursor->scan_address < cursor->scan_end) {
    const uint64_t slot = cursor->scan_address;
    cursor->scan_address += 8;
    uint64_t record[2];
    if (IsRecord(cursor, slot, record)) {
      // Back on the chain: this record's return address is the next frame.
      cursor->scan_address = 0;
      cursor->frame_address = slot;
      cursor->saved_fp = record[0];
      cursor->saved_pc = record[1];
      return QFFRAME_ESUCCESS;
    }
    uint64_t value;
    if (!ReadWord(cursor, slot, &value)) break;
    if (IsCode(cursor, value)) {
      cursor->frame_address = slot;
      cursor->saved_fp = 0;
      cursor->saved_pc = value;
      return QFFRAME_ESUCCESS;
    }
  }
  cursor->scan_address = 0;
  return QFFRAME_EBADFRAME;
}

}  // namespace

int qfframe_cursor_next(qfframe_cursor* cursor) {
  if (cursor->init_frame) {
    cursor->init_frame = false;
    return QFFRAME_ESUCCESS;
  }
  if (cursor->scan_address != 0) return ScanNext(cursor);
  const bool first = cursor->frame_address == 0;
  // The record to read: the context's frame pointer first, then each saved frame pointer.
  uint64_t address = first ? ContextReg(cursor->uap, kFp) : cursor->saved_fp;
  uint64_t record[2] = {0, 0};
  int result = QFFRAME_ESUCCESS;
  if (address == 0) {
    result = QFFRAME_ENOFRAME;
  } else if (qfcrash_async_mem_read(cursor->mem, address, record, sizeof record) != QFCRASH_ESUCCESS) {
    result = QFFRAME_EBADFRAME;
  } else if (record[0] == 0) {
    result = QFFRAME_ENOFRAME;
  } else if (record[0] <= address) {
    // Stacks grow down: the caller's record lies strictly above this one (a record pointing
    // at itself would repeat one frame forever).
    result = QFFRAME_EBADFRAME;
  } else if (cursor->is_code != nullptr && !IsCode(cursor, record[1])) {
    result = QFFRAME_EBADFRAME;
  }
  if (result != QFFRAME_ESUCCESS) {
    if (first && cursor->is_code != nullptr) {
      const uint64_t sp = ContextReg(cursor->uap, kSp);
      cursor->scan_address = sp;
      cursor->scan_end = sp + kScanBytes;
      return ScanNext(cursor);
    }
    return result;
  }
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

int qfframe_get_freg(const qfframe_cursor*, int, double*) { return QFFRAME_ENOTSUP; }
