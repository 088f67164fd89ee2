// Crash-time primitives of the crash reporter: error codes, the limited output file, memory
// reads that fail instead of faulting, small string helpers, the signal name tables and the
// guard-page bump allocator. Everything here is async-signal-safe: no heap, no locks, no stdio.
// Used by the crash log writer, the frame cursor and the ELF image reader.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

// Results of the crash-time calls.
enum qfcrash_error_t {
  QFCRASH_ESUCCESS = 0,
  QFCRASH_EUNKNOWN = 1,
  QFCRASH_OUTPUT_ERR = 2,
  QFCRASH_ENOMEM = 3,
  QFCRASH_ENOTSUP = 4,
  QFCRASH_EINVAL = 5,
  QFCRASH_EINTERNAL = 6,
  QFCRASH_EACCESS = 7,
  QFCRASH_ENOTFOUND = 8,
};

// "No error", "Unknown error", ... "Not found"; "Unhandled error code" for other values.
const char* qfcrash_async_strerror(int error);

// Writes all len bytes, repeating after EINTR; -1 on any other failure, else len.
ssize_t qfcrash_async_writen(int fd, const void* data, size_t len);

struct qfcrash_pack_lengths;

// Output file with a 256-byte buffer and an optional byte limit (0 = none). The packer also
// uses one as the counting side of a field (counting set, nothing is written) and hangs the
// sub-message lengths of the field it is writing on it (see QFCrashPack.h).
struct qfcrash_async_file {
  int fd;
  uint64_t limit_bytes;
  uint64_t total_bytes;
  size_t buflen;
  char buffer[256];
  bool counting;
  qfcrash_pack_lengths* lengths;
};

void qfcrash_async_file_init(qfcrash_async_file* file, int fd, uint64_t limit_bytes);
// Accepts len bytes unless they would pass the limit (then nothing is written, false).
bool qfcrash_async_file_write(qfcrash_async_file* file, const void* data, size_t len);
bool qfcrash_async_file_flush(qfcrash_async_file* file);
// Flushes and closes; true only when both succeed.
bool qfcrash_async_file_close(qfcrash_async_file* file);

// A source of memory the readers look at: the own process (through process_vm_readv, so a bad
// address gives QFCRASH_EACCESS instead of a fault), or a buffer in tests and fuzz targets.
struct qfcrash_async_memory {
  int (*read)(void* ctx, uint64_t address, void* dest, size_t len);
  void* ctx;
};
// The own process.
extern const qfcrash_async_memory qfcrash_async_self_memory;
// Reads len bytes at address of the own process.
int qfcrash_async_read_addr(uint64_t address, void* dest, size_t len);
// Reads through mem.
inline int qfcrash_async_mem_read(const qfcrash_async_memory* mem, uint64_t address, void* dest, size_t len) {
  return mem->read(mem->ctx, address, dest, len);
}

void* qfcrash_async_memcpy(void* dest, const void* source, size_t n);
void qfcrash_async_memset(void* dest, int value, size_t n);
size_t qfcrash_async_strlen(const char* s);
// Compares at most n bytes, stopping at a terminator.
int qfcrash_async_strncmp(const char* a, const char* b, size_t n);
// Writes "#<n>" (n in decimal, with its sign) into buffer; returns buffer.
char* qfcrash_async_format_hash_number(char* buffer, size_t size, int64_t n);

// Thread id of the caller (the gettid system call).
pid_t qfcrash_async_gettid();

// Waits while *word holds expected (until woken, or timeout when given); wakes every waiter.
int qfcrash_async_futex_wait(int* word, int expected, const struct timespec* timeout);
void qfcrash_async_futex_wake(int* word);

// Name of signal ("SIGSEGV") or null; name of code for signal ("SEGV_MAPERR") or null.
const char* qfcrash_async_signal_signame(int signal);
const char* qfcrash_async_signal_sigcode(int signal, int code);

// Guard-page bump allocator: one mapping, carved with a compare-and-swap.
enum {
  QFCRASH_ALLOCATOR_GUARD_LOW = 1,
  QFCRASH_ALLOCATOR_GUARD_HIGH = 2,
};
struct qfcrash_async_allocator;
// Maps size bytes (plus its header, rounded to pages) with guard pages as flags asks.
int qfcrash_async_allocator_new(qfcrash_async_allocator** out, size_t size, uint32_t flags);
// 16-byte aligned bytes, or null when out of space and may_fail; aborts otherwise.
void* qfcrash_async_allocator_alloc(qfcrash_async_allocator* allocator, size_t size, bool may_fail);
// Unmaps the whole region.
void qfcrash_async_allocator_free(qfcrash_async_allocator* allocator);
