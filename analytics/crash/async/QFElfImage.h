// ELF images in memory: reads a loaded image's headers (base address, the extent up to the end
// of its executable segment, GNU build id, dynamic section) through a fault-safe memory source,
// and finds the function symbol that holds an address, from the in-memory .dynsym and from the
// file's .symtab. Async-signal-safe. Used by the image list and the crash log writer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "analytics/crash/async/QFCrashAsync.h"

// Longest symbol name kept (longer names are cut), without the terminator.
constexpr size_t QFCRASH_SYMBOL_NAME_MAX = 255;

struct qfcrash_elf_image {
  const qfcrash_async_memory* mem;
  uint64_t header_addr;   // address of the ELF header: the image's base address
  int64_t bias;           // load bias: memory address minus the file's virtual address
  uint64_t text_size;     // from the header to the end of the last executable segment
  const char* path;       // not owned
  uint16_t machine;       // e_machine
  uint8_t build_id[32];   // GNU build id (first 32 bytes)
  uint32_t build_id_len;  // 0 when the image has none
  uint64_t dynamic_addr;  // address of the dynamic section, 0 when none
  uint64_t dynamic_count; // its entries
};

// Reads the image whose ELF header is at header_addr, loaded with bias. QFCRASH_EINVAL for a
// header that is not a native 64-bit ELF or has no executable segment; QFCRASH_EACCESS when
// its memory cannot be read.
int qfcrash_async_elf_init(qfcrash_elf_image* image, const qfcrash_async_memory* mem, uint64_t header_addr,
                           int64_t bias, const char* path);

// True when header_addr <= address < header_addr + text_size.
bool qfcrash_async_elf_contains(const qfcrash_elf_image* image, uint64_t address);

// Called once with the symbol's start address (in memory) and its name (at most 255 bytes).
typedef void (*qfcrash_symbol_callback)(uint64_t start_address, const char* name, void* ctx);

// A symbol found, with its name copied.
struct qfcrash_symbol_result {
  bool found;
  uint64_t start;
  char name[QFCRASH_SYMBOL_NAME_MAX + 1];
};
// A qfcrash_symbol_callback for a qfcrash_symbol_result (ctx): keeps the candidate when none is
// kept yet or when it starts strictly higher than the one kept.
void qfcrash_symbol_result_keep(uint64_t start_address, const char* name, void* ctx);

// The highest function symbol at or below pc in the image's in-memory dynamic symbol table.
int qfcrash_async_elf_find_dynamic_symbol(const qfcrash_elf_image* image, uint64_t pc, qfcrash_symbol_callback cb,
                                          void* ctx);
// The same from the .symtab section of the open ELF file fd (the image's file on disk).
int qfcrash_async_elf_find_file_symbol(const qfcrash_elf_image* image, int fd, uint64_t pc,
                                       qfcrash_symbol_callback cb, void* ctx);
// Both lookups (the file opened by the image's path); the higher start address wins, the
// dynamic symbol on a tie. QFCRASH_ENOTFOUND when neither finds one.
int qfcrash_async_find_symbol(const qfcrash_elf_image* image, uint64_t pc, qfcrash_symbol_callback cb, void* ctx);
