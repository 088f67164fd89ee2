// Crash-time primitives; see QFCrashAsync.h.
#include "analytics/crash/async/QFCrashAsync.h"

#include <errno.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>

// Supplies crash-time code with file output, memory reads, string helpers, futex calls, signal
// names and a bump allocator, built on system calls and plain loops. Output passes from
// qfcrash_async_file_write through the buffer in the file struct to qfcrash_async_writen, so the
// struct must be initialised first and flushed or closed last, or the buffered tail is lost. The
// allocator keeps its header inside the mapping it hands out, and its atomic next address is the
// only state that changes between creation and release.
const char* qfcrash_async_strerror(int error) {
  switch (error) {
    case QFCRASH_ESUCCESS: return "No error";
    case QFCRASH_EUNKNOWN: return "Unknown error";
    case QFCRASH_OUTPUT_ERR: return "Output file can not be opened (or written to)";
    case QFCRASH_ENOMEM: return "No memory available";
    case QFCRASH_ENOTSUP: return "Operation not supported";
    case QFCRASH_EINVAL: return "Invalid argument";
    case QFCRASH_EINTERNAL: return "Internal error";
    case QFCRASH_EACCESS: return "Access denied";
    case QFCRASH_ENOTFOUND: return "Not found";
  }
  return "Unhandled error code";
}

ssize_t qfcrash_async_writen(int fd, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  size_t left = len;
  while (left > 0) {
    // write may take fewer bytes than offered: of 300 bytes it may accept 200, and the next pass
    // offers the remaining 100.
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(len);
}

void qfcrash_async_file_init(qfcrash_async_file* file, int fd, uint64_t limit_bytes) {
  file->fd = fd;
  file->limit_bytes = limit_bytes;
  file->total_bytes = 0;
  file->buflen = 0;
  file->counting = false;
  file->lengths = nullptr;
}

bool qfcrash_async_file_write(qfcrash_async_file* file, const void* data, size_t len) {
  // total_bytes includes bytes still in the buffer, so the limit applies on acceptance, not on
  // flush. With a limit of 65536 and 65530 accepted, 6 more bytes pass and 7 are refused; a
  // refusal leaves the total unchanged.
  if (file->limit_bytes != 0 && file->total_bytes + len > file->limit_bytes) return false;
  file->total_bytes += len;
  // Older bytes must go out first to keep the order. With 250 buffered and 10 arriving, the 250
  // are flushed and the 10 start at offset 0; a sum of exactly 256 stays buffered.
  if (file->buflen + len > sizeof file->buffer) {
    if (!qfcrash_async_file_flush(file)) return false;
  }
  // A block larger than the buffer bypasses it. The check above has already flushed, so nothing
  // older is left behind.
  if (len > sizeof file->buffer) return qfcrash_async_writen(file->fd, data, len) >= 0;
  __builtin_memcpy(file->buffer + file->buflen, data, len);
  file->buflen += len;
  return true;
}

bool qfcrash_async_file_flush(qfcrash_async_file* file) {
  if (file->buflen == 0) return true;
  ssize_t n = qfcrash_async_writen(file->fd, file->buffer, file->buflen);
  // Emptied even when the write failed: those bytes are dropped, and only this call reports the
  // failure.
  file->buflen = 0;
  return n >= 0;
}

bool qfcrash_async_file_close(qfcrash_async_file* file) {
  bool flushed = qfcrash_async_file_flush(file);
  // Runs whatever the flush returned, so a failed write does not leave the descriptor open.
  bool closed = close(file->fd) == 0;
  return flushed && closed;
}

int qfcrash_async_read_addr(uint64_t address, void* dest, size_t len) {
  if (len == 0) return QFCRASH_ESUCCESS;
  // Rejects a range that wraps past the top of the address space: 0xFFFFFFFFFFFFFFF0 plus 0x20
  // gives 0x10, which is below address.
  if (address + len < address) return QFCRASH_EINVAL;
  struct iovec local = {dest, len};
  struct iovec remote = {reinterpret_cast<void*>(address), len};
  ssize_t n = static_cast<ssize_t>(syscall(SYS_process_vm_readv, getpid(), &local, 1UL, &remote, 1UL, 0UL));
  // A short transfer counts as failure too, so success means that all len bytes of dest were
  // filled.
  if (n < 0 || static_cast<size_t>(n) != len) return QFCRASH_EACCESS;
  return QFCRASH_ESUCCESS;
}

// Adapts qfcrash_async_read_addr to the read callback's signature; the context is ignored, hence
// the null ctx below.
static int read_self(void*, uint64_t address, void* dest, size_t len) {
  return qfcrash_async_read_addr(address, dest, len);
}

const qfcrash_async_memory qfcrash_async_self_memory = {read_self, nullptr};

// Plain loops: the compiler may turn them into memcpy and memset, which are async-signal-safe.
void* qfcrash_async_memcpy(void* dest, const void* source, size_t n) {
  uint8_t* d = static_cast<uint8_t*>(dest);
  const uint8_t* s = static_cast<const uint8_t*>(source);
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
  return dest;
}

void qfcrash_async_memset(void* dest, int value, size_t n) {
  uint8_t* d = static_cast<uint8_t*>(dest);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(value);
}

size_t qfcrash_async_strlen(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

int qfcrash_async_strncmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned bytes, so 0x80 sorts after 'a' whether or not plain char is signed.
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == '\0') return 0;
  }
  return 0;
}

char* qfcrash_async_format_hash_number(char* buffer, size_t size, int64_t n) {
  char digits[24];
  size_t count = 0;
  // Negating in unsigned arithmetic also covers INT64_MIN, whose magnitude does not fit in
  // int64_t.
  uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  do {
    // Digits are stored lowest first and copied out backwards: -42 is stored as '2', '4' and comes
    // out as "#-42". The do loop gives zero its one digit.
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t pos = 0;
  // Each pos + 1 < size test keeps a byte for the terminator, so a short buffer truncates: -42
  // with size 4 gives "#-4".
  if (pos + 1 < size) buffer[pos++] = '#';
  if (n < 0 && pos + 1 < size) buffer[pos++] = '-';
  while (count > 0 && pos + 1 < size) buffer[pos++] = digits[--count];
  if (size > 0) buffer[pos] = '\0';
  return buffer;
}

pid_t qfcrash_async_gettid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The kernel compares *word with expected before sleeping, so a change made just before the call
// returns -1 at once instead of being missed. Signals and timeouts also end the wait, so callers
// must check the word again.
int qfcrash_async_futex_wait(int* word, int expected, const struct timespec* timeout) {
  return static_cast<int>(syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0));
}

// Change the word before calling this, or a woken thread may see the old value and wait again.
void qfcrash_async_futex_wake(int* word) {
  syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

namespace {

struct SignalName {
  int signal;
  const char* name;
};

// Searched in order, the first match wins.
const SignalName kSignalNames[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"},   {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"},     {SIGABRT, "SIGABRT"},     {SIGIOT, "SIGIOT"},     {SIGBUS, "SIGBUS"},
    {SIGFPE, "SIGFPE"},       {SIGKILL, "SIGKILL"},     {SIGUSR1, "SIGUSR1"},   {SIGSEGV, "SIGSEGV"},
    {SIGUSR2, "SIGUSR2"},     {SIGPIPE, "SIGPIPE"},     {SIGALRM, "SIGALRM"},   {SIGTERM, "SIGTERM"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
    {SIGCHLD, "SIGCHLD"},     {SIGCONT, "SIGCONT"},     {SIGSTOP, "SIGSTOP"},   {SIGTSTP, "SIGTSTP"},
    {SIGTTIN, "SIGTTIN"},     {SIGTTOU, "SIGTTOU"},     {SIGURG, "SIGURG"},     {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"},     {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},   {SIGWINCH, "SIGWINCH"},
    {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},       {SIGSYS, "SIGSYS"},
};

struct SignalCode {
  int signal;
  int code;
  const char* name;
};

const SignalCode kSignalCodes[] = {
    {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"}, {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},
    {SIGILL, ILL_ILLADR, "ILL_ILLADR"}, {SIGILL, ILL_ILLTRP, "ILL_ILLTRP"},
    {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"}, {SIGILL, ILL_PRVREG, "ILL_PRVREG"},
    {SIGILL, ILL_COPROC, "ILL_COPROC"}, {SIGILL, ILL_BADSTK, "ILL_BADSTK"},
    {SIGFPE, FPE_INTDIV, "FPE_INTDIV"}, {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},
    {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"}, {SIGFPE, FPE_FLTOVF, "FPE_FLTOVF"},
    {SIGFPE, FPE_FLTUND, "FPE_FLTUND"}, {SIGFPE, FPE_FLTRES, "FPE_FLTRES"},
    {SIGFPE, FPE_FLTINV, "FPE_FLTINV"}, {SIGFPE, FPE_FLTSUB, "FPE_FLTSUB"},
    {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"}, {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
    {SIGBUS, BUS_ADRALN, "BUS_ADRALN"}, {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
    {SIGBUS, BUS_OBJERR, "BUS_OBJERR"}, {SIGTRAP, TRAP_BRKPT, "TRAP_BRKPT"},
    {SIGTRAP, TRAP_TRACE, "TRAP_TRACE"}, {SIGABRT, 0, "#0"},
};

}  // namespace

const char* qfcrash_async_signal_signame(int signal) {
  // On Linux SIGIOT has the same number as SIGABRT, which stands earlier, so that number gives
  // "SIGABRT".
  for (const SignalName& entry : kSignalNames) {
    if (entry.signal == signal) return entry.name;
  }
  return nullptr;
}

const char* qfcrash_async_signal_sigcode(int signal, int code) {
  for (const SignalCode& entry : kSignalCodes) {
    // Both fields must match because code numbers repeat between signals: 1 is SEGV_MAPERR for
    // SIGSEGV but FPE_INTDIV for SIGFPE. For a pair without an entry, the log writer formats the
    // number instead.
    if (entry.signal == signal && entry.code == code) return entry.name;
  }
  return nullptr;
}

struct qfcrash_async_allocator {
  uintptr_t base;          // the whole mapping, guard pages included
  size_t total_size;
  uintptr_t usable_start;  // the area after this header
  size_t usable_size;
  std::atomic<uintptr_t> next;
  uint32_t flags;
};

static size_t round_up(size_t value, size_t to) { return (value + to - 1) / to * to; }

int qfcrash_async_allocator_new(qfcrash_async_allocator** out, size_t size, uint32_t flags) {
  const size_t page = 4096;
  // Keeps the additions of header, page rounding and guard pages below from wrapping.
  if (size > (SIZE_MAX / 2)) return QFCRASH_ENOMEM;
  // The header is paid for on top of size: with a 48-byte header, 4096 becomes 4144 and rounds up
  // to 8192.
  size_t usable = round_up(size + round_up(sizeof(qfcrash_async_allocator), 16), page);
  size_t total = usable + ((flags & QFCRASH_ALLOCATOR_GUARD_LOW) ? page : 0) +
                 ((flags & QFCRASH_ALLOCATOR_GUARD_HIGH) ? page : 0);
  void* map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return QFCRASH_ENOMEM;
  uintptr_t base = reinterpret_cast<uintptr_t>(map);
  uintptr_t area = base;
  if (flags & QFCRASH_ALLOCATOR_GUARD_LOW) {
    // The guard page stays in the mapping but any access to it faults, which catches a run below
    // the area.
    if (mprotect(map, page, PROT_NONE) != 0) {
      munmap(map, total);
      return QFCRASH_ENOMEM;
    }
    area += page;
  }
  if ((flags & QFCRASH_ALLOCATOR_GUARD_HIGH) &&
      mprotect(reinterpret_cast<void*>(area + usable), page, PROT_NONE) != 0) {
    munmap(map, total);
    return QFCRASH_ENOMEM;
  }
  auto* allocator = reinterpret_cast<qfcrash_async_allocator*>(area);
  allocator->base = base;
  allocator->total_size = total;
  // The area starts at the header itself, so usable_size counts the header as well.
  allocator->usable_start = area;
  allocator->usable_size = usable;
  // The first block follows the rounded header; as area is page-aligned and sizes are multiples of
  // 16, blocks stay 16-byte aligned.
  allocator->next.store(area + round_up(sizeof(qfcrash_async_allocator), 16));
  allocator->flags = flags;
  *out = allocator;
  return QFCRASH_ESUCCESS;
}

void* qfcrash_async_allocator_alloc(qfcrash_async_allocator* allocator, size_t size, bool may_fail) {
  // A zero size still takes 16 bytes, so each successful call gets its own address.
  size_t need = round_up(size == 0 ? 1 : size, 16);
  const uintptr_t end = allocator->usable_start + allocator->usable_size;
  uintptr_t current = allocator->next.load();
  for (;;) {
    // Comparing with the space left avoids computing current + need before it is known to fit;
    // next never passes end, so the subtraction cannot wrap.
    if (need > end - current) {
      if (may_fail) return nullptr;
      abort();
    }
    // On failure the exchange reloads current, so the loop checks the space again against the
    // other thread's advance.
    if (allocator->next.compare_exchange_weak(current, current + need)) return reinterpret_cast<void*>(current);
  }
}

void qfcrash_async_allocator_free(qfcrash_async_allocator* allocator) {
  // The header lies in this mapping, so the allocator and all its blocks become invalid together;
  // blocks are not released singly.
  munmap(reinterpret_cast<void*>(allocator->base), allocator->total_size);
}
