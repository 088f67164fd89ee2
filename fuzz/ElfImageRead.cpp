// Fuzz target: ELF image reading and symbol lookup over arbitrary memory. The input is the
// memory of one image at a fixed base address (reads outside it fail, as fault-safe reads of
// unmapped memory do) and, as a file, the same bytes for the .symtab lookup.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "analytics/crash/async/QFElfImage.h"

namespace {

constexpr uint64_t kBase = 0x400000;

struct Buffer {
  const uint8_t* data;
  size_t size;
};

int ReadBuffer(void* ctx, uint64_t address, void* dest, size_t len) {
  auto* buffer = static_cast<Buffer*>(ctx);
  if (address < kBase || address - kBase > buffer->size || len > buffer->size - (address - kBase))
    return QFCRASH_EACCESS;
  std::memcpy(dest, buffer->data + (address - kBase), len);
  return QFCRASH_ESUCCESS;
}

void Ignore(uint64_t, const char* name, void*) {
  volatile size_t n = std::strlen(name);
  (void)n;
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  // The start of this program's own file: its ELF header and program headers.
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::vector<uint8_t> bytes(16384);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return {bytes};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Buffer buffer = {data, size};
  qfcrash_async_memory mem = {ReadBuffer, &buffer};
  qfcrash_elf_image image;
  if (qfcrash_async_elf_init(&image, &mem, kBase, static_cast<int64_t>(kBase), "fuzz") != QFCRASH_ESUCCESS)
    return 0;
  for (uint64_t pc : {kBase, kBase + 0x40, kBase + image.text_size / 2, kBase + image.text_size - 1}) {
    qfcrash_async_elf_contains(&image, pc);
    qfcrash_async_elf_find_dynamic_symbol(&image, pc, Ignore, nullptr);
  }
  // The same bytes as the image's file.
  int fd = memfd_create("elf", MFD_CLOEXEC);
  if (fd >= 0) {
    if (size == 0 || write(fd, data, size) == static_cast<ssize_t>(size))
      qfcrash_async_elf_find_file_symbol(&image, fd, kBase + image.text_size / 2, Ignore, nullptr);
    close(fd);
  }
  return 0;
}
