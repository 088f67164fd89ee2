// Stack snapshot: a thread's frames as the crash log names them (each frame's pc and the symbol
// that holds it) and, for the crashed thread, its registers, taken once into storage the crash
// log writer owns. The writer sizes a thread's field and then writes it from this one snapshot,
// so both passes meet the same frames and names even when the memory walked changes meanwhile
// (a thread that runs, or the calling thread's own stack, which holds the writer's output
// buffer). Async-signal-safe: fixed-size tables, no heap. Stands on the frame cursor, the image
// list and the ELF symbol lookup; used by the crash log writer.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <ucontext.h>

#include "analytics/crash/async/QFCrashAsync.h"
#include "analytics/crash/async/QFElfImage.h"
#include "analytics/crash/async/QFFrameCursor.h"
#include "analytics/crash/async/QFImageList.h"

// Most frames taken per thread and per exception: a deeper stack keeps its innermost ones.
constexpr int QFCRASH_MAX_FRAMES = 512;
// Bytes of symbol names one snapshot holds, each distinct name once with its terminator: as many
// as a whole crash log, so names past it could never be written anyway. A frame whose name no
// longer fits is kept with its pc and without a symbol, like a pc that no image names.
constexpr size_t QFCRASH_STACK_NAME_BYTES = 65536;

// Symbols found during one write. Threads parked in the same calls and recursion repeat
// addresses, and each lookup reads the image's file: a small direct-mapped table.
struct qfcrash_symbol_cache {
  static constexpr int kSlots = 32;
  struct Entry {
    bool used;
    uint64_t address;
    qfcrash_symbol_result symbol;
  } entries[kSlots];
};
void qfcrash_symbol_cache_clear(qfcrash_symbol_cache* cache);

struct qfcrash_stack_frame {
  uint64_t pc;
  bool has_symbol;
  uint64_t symbol_start;
  uint32_t name;  // offset of the symbol's terminated name in the snapshot's names
};

struct qfcrash_stack_snapshot {
  int frame_count;
  qfcrash_stack_frame frames[QFCRASH_MAX_FRAMES];
  int register_count;  // 0 when taken without registers
  uint64_t registers[QFFRAME_MAX_REGISTERS];
  size_t names_used;
  char names[QFCRASH_STACK_NAME_BYTES];
};

// Empties the snapshot.
void qfcrash_stack_snapshot_clear(qfcrash_stack_snapshot* snapshot);
// Appends a frame with pc and, when symbol is given and found, its symbol. False (nothing
// appended) when the snapshot holds QFCRASH_MAX_FRAMES frames.
bool qfcrash_stack_snapshot_add(qfcrash_stack_snapshot* snapshot, uint64_t pc,
                                const qfcrash_symbol_result* symbol);
// The terminated name of a frame that has a symbol.
inline const char* qfcrash_stack_snapshot_name(const qfcrash_stack_snapshot* snapshot,
                                               const qfcrash_stack_frame* frame) {
  return snapshot->names + frame->name;
}

// Replaces the snapshot with the thread in uap: its frames, walked once along the frame-pointer
// chain (bridged by a stack scan where code without frame pointers breaks it) through
// stack_memory (the own process when null), each looked up in images; with registers, the
// context's general registers too.
void qfcrash_stack_snapshot_take_thread(qfcrash_stack_snapshot* snapshot, const ucontext_t* uap,
                                        const qfcrash_async_memory* stack_memory, qfcrash_image_list* images,
                                        qfcrash_symbol_cache* cache, bool with_registers);
// Replaces the snapshot with frames for count recorded return addresses (an uncaught
// exception's call stack), each looked up in images.
void qfcrash_stack_snapshot_take_addresses(qfcrash_stack_snapshot* snapshot, const uint64_t* addresses,
                                           size_t count, qfcrash_image_list* images,
                                           qfcrash_symbol_cache* cache);
