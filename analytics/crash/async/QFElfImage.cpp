// ELF image reading and symbol lookup; see QFElfImage.h.
#include "analytics/crash/async/QFElfImage.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Ceilings on counts read from the image, so that a damaged header cannot keep the loops below
// running at crash time. Too many program headers fail the image, while the dynamic entries and
// the final symbol count are clipped.
constexpr uint64_t kMaxPhdrs = 256;
constexpr uint64_t kMaxDynamic = 4096;
constexpr uint64_t kMaxSymbols = 1u << 22;
// Symbols fetched per read: 64 of 24 bytes each put 1536 bytes on the stack.
constexpr size_t kChunk = 64;

// The best symbol found so far.
struct Best {
  bool found;
  uint64_t value;  // file virtual address
  uint32_t name;   // offset in its string table
};

// Offers one symbol as the function holding target. Sizes are not consulted: with functions at
// 0x1000 and 0x1200, target 0x1234 keeps 0x1200.
void Consider(Best* best, const Elf64_Sym& sym, uint64_t target) {
  unsigned type = ELF64_ST_TYPE(sym.st_info);
  if (type != STT_FUNC && type != STT_GNU_IFUNC) return;
  if (sym.st_shndx == SHN_UNDEF || sym.st_value == 0 || sym.st_value > target) return;
  // The highest start wins; the first one on ties.
  if (!best->found || sym.st_value > best->value) {
    best->found = true;
    best->value = sym.st_value;
    best->name = sym.st_name;
  }
}

// Unsigned addition wraps, so a sum below one operand means overflow.
bool AddOverflows(uint64_t a, uint64_t b) { return a + b < a; }

// Reads the terminated name at offset of a string table at strtab (memory) of strsz bytes into
// name (QFCRASH_SYMBOL_NAME_MAX + 1 bytes).
int ReadMemoryName(const qfcrash_async_memory* mem, uint64_t strtab, uint64_t strsz, uint32_t offset, char* name) {
  size_t n = 0;
  while (n < QFCRASH_SYMBOL_NAME_MAX) {
    // A name that meets the end of the table before its terminator is rejected. This also keeps
    // the subtraction below from wrapping.
    if (offset + n >= strsz) return QFCRASH_EINVAL;
    // Read up to the end of the page, the table or the name's room, whichever comes first.
    const uint64_t at = strtab + offset + n;
    // An address ending in 0xff0 gives a chunk of 16 bytes. The next page, which may not be
    // mapped, is then read only if the name goes on there.
    uint64_t chunk = 4096 - (at & 4095);
    if (chunk > strsz - (offset + n)) chunk = strsz - (offset + n);
    if (chunk > QFCRASH_SYMBOL_NAME_MAX - n) chunk = QFCRASH_SYMBOL_NAME_MAX - n;
    if (qfcrash_async_mem_read(mem, at, name + n, chunk) != QFCRASH_ESUCCESS) return QFCRASH_EACCESS;
    for (uint64_t i = 0; i < chunk; ++i) {
      if (name[n + i] == '\0') return QFCRASH_ESUCCESS;
    }
    n += chunk;
  }
  // Reached when the room fills without a terminator: the name is cut and still counts as success.
  name[n] = '\0';
  return QFCRASH_ESUCCESS;
}

// pread may return fewer bytes than asked, hence the loop. Reaching the end of the file early is a
// failure, so callers go on only with a complete structure.
bool PreadAll(int fd, void* dest, size_t len, uint64_t offset) {
  char* p = static_cast<char*>(dest);
  while (len > 0) {
    ssize_t n = pread(fd, p, len, static_cast<off_t>(offset));
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace

// Fills image from the program headers mapped in memory, not from the file. mem and path are kept
// as pointers and must outlive image. After an error image may be partly filled.
int qfcrash_async_elf_init(qfcrash_elf_image* image, const qfcrash_async_memory* mem, uint64_t header_addr,
                           int64_t bias, const char* path) {
  qfcrash_async_memset(image, 0, sizeof *image);
  image->mem = mem;
  image->header_addr = header_addr;
  image->bias = bias;
  image->path = path;

  Elf64_Ehdr ehdr;
  if (qfcrash_async_mem_read(mem, header_addr, &ehdr, sizeof ehdr) != QFCRASH_ESUCCESS) return QFCRASH_EACCESS;
  if (ehdr.e_ident[EI_MAG0] != ELFMAG0 || ehdr.e_ident[EI_MAG1] != ELFMAG1 || ehdr.e_ident[EI_MAG2] != ELFMAG2 ||
      ehdr.e_ident[EI_MAG3] != ELFMAG3 || ehdr.e_ident[EI_CLASS] != ELFCLASS64)
    return QFCRASH_EINVAL;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Fields are used without byte swapping, so the image must have the byte order this code was
  // built for.
  if (ehdr.e_ident[EI_DATA] != ELFDATA2LSB) return QFCRASH_EINVAL;
#else
  if (ehdr.e_ident[EI_DATA] != ELFDATA2MSB) return QFCRASH_EINVAL;
#endif
  // The loop below steps by sizeof(Elf64_Phdr), so any other entry size would misread every header
  // after the first.
  if (ehdr.e_phentsize != sizeof(Elf64_Phdr) || ehdr.e_phnum == 0 || ehdr.e_phnum > kMaxPhdrs) return QFCRASH_EINVAL;
  if (AddOverflows(header_addr, ehdr.e_phoff)) return QFCRASH_EINVAL;
  image->machine = ehdr.e_machine;

  uint64_t exec_end = 0;
  for (uint16_t i = 0; i < ehdr.e_phnum; ++i) {
    Elf64_Phdr ph;
    uint64_t at = header_addr + ehdr.e_phoff + static_cast<uint64_t>(i) * sizeof ph;
    if (at < header_addr) return QFCRASH_EINVAL;
    if (qfcrash_async_mem_read(mem, at, &ph, sizeof ph) != QFCRASH_ESUCCESS) return QFCRASH_EACCESS;
    // A negative bias works too, because the unsigned sum wraps: bias -0x1000 with p_vaddr 0x5000
    // gives 0x4000.
    uint64_t start = static_cast<uint64_t>(bias) + ph.p_vaddr;
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0) {
      if (AddOverflows(start, ph.p_memsz)) return QFCRASH_EINVAL;
      // Keeps the highest end among the executable segments, whatever order they come in.
      if (start + ph.p_memsz > exec_end) exec_end = start + ph.p_memsz;
    } else if (ph.p_type == PT_DYNAMIC) {
      image->dynamic_addr = start;
      image->dynamic_count = ph.p_memsz / sizeof(Elf64_Dyn);
      if (image->dynamic_count > kMaxDynamic) image->dynamic_count = kMaxDynamic;
    } else if (ph.p_type == PT_NOTE && image->build_id_len == 0) {
      // Notes: 12-byte head (name size, descriptor size, type), name and descriptor padded to 4.
      uint64_t pos = start, end = start + (ph.p_memsz > 65536 ? 65536 : ph.p_memsz);
      if (end < start) continue;
      while (pos + 12 <= end) {
        uint32_t head[3];
        if (qfcrash_async_mem_read(mem, pos, head, sizeof head) != QFCRASH_ESUCCESS) break;
        uint64_t name_at = pos + 12;
        // Rounds up to a multiple of 4: 5 becomes 8, 20 stays 20. Widening to 64 bits first keeps
        // a size near the 32-bit limit from wrapping to a small one.
        uint64_t desc_at = name_at + ((static_cast<uint64_t>(head[0]) + 3) & ~3ULL);
        uint64_t next = desc_at + ((static_cast<uint64_t>(head[1]) + 3) & ~3ULL);
        if (next > end || next <= pos) break;
        char name[4];
        // The name size of 4 counts the terminator, which the comparison covers as well.
        if (head[2] == NT_GNU_BUILD_ID && head[0] == 4 &&
            qfcrash_async_mem_read(mem, name_at, name, 4) == QFCRASH_ESUCCESS &&
            qfcrash_async_strncmp(name, "GNU", 4) == 0) {
          uint32_t len = head[1] > sizeof image->build_id ? sizeof image->build_id : head[1];
          // The length is set after the bytes have arrived, so a failed read leaves it at 0 and a
          // later note segment is still searched.
          if (qfcrash_async_mem_read(mem, desc_at, image->build_id, len) == QFCRASH_ESUCCESS)
            image->build_id_len = len;
          break;
        }
        pos = next;
      }
    }
  }
  // Fails an image with no executable segment above its header, and keeps the subtraction below
  // from wrapping.
  if (exec_end <= header_addr) return QFCRASH_EINVAL;
  // Measured from the header, so the range also covers whatever lies between the header and the
  // executable code.
  image->text_size = exec_end - header_addr;
  return QFCRASH_ESUCCESS;
}

bool qfcrash_async_elf_contains(const qfcrash_elf_image* image, uint64_t address) {
  // The end is exclusive. The first test keeps the subtraction from wrapping.
  return address >= image->header_addr && address - image->header_addr < image->text_size;
}

// Looks pc up in the dynamic symbol table in memory: finds the tables, works out how many symbols
// there are, then scans them all for the nearest start at or below pc.
int qfcrash_async_elf_find_dynamic_symbol(const qfcrash_elf_image* image, uint64_t pc, qfcrash_symbol_callback cb,
                                          void* ctx) {
  if (image->dynamic_addr == 0) return QFCRASH_ENOTFOUND;
  const qfcrash_async_memory* mem = image->mem;
  const uint64_t bias = static_cast<uint64_t>(image->bias);
  uint64_t symtab = 0, strtab = 0, strsz = 0, hash = 0, gnu_hash = 0, syment = sizeof(Elf64_Sym);
  for (uint64_t i = 0; i < image->dynamic_count; ++i) {
    Elf64_Dyn dyn;
    if (qfcrash_async_mem_read(mem, image->dynamic_addr + i * sizeof dyn, &dyn, sizeof dyn) != QFCRASH_ESUCCESS)
      return QFCRASH_EACCESS;
    if (dyn.d_tag == DT_NULL) break;
    // The loader relocates these addresses in most images; the vDSO keeps them file-relative.
    uint64_t ptr = dyn.d_un.d_ptr;
    // An address below the bias is taken as still file-relative. With bias 0x7000000000, 0x2f0
    // becomes 0x70000002f0, while 0x70000002f0 stays as it is.
    uint64_t at = (bias != 0 && ptr < bias) ? ptr + bias : ptr;
    switch (dyn.d_tag) {
      case DT_SYMTAB: symtab = at; break;
      case DT_STRTAB: strtab = at; break;
      case DT_STRSZ: strsz = dyn.d_un.d_val; break;
      case DT_SYMENT: syment = dyn.d_un.d_val; break;
      case DT_HASH: hash = at; break;
      case DT_GNU_HASH: gnu_hash = at; break;
      default: break;
    }
  }
  if (symtab == 0 || strtab == 0 || syment != sizeof(Elf64_Sym)) return QFCRASH_ENOTFOUND;

  // The number of symbols: from the SysV hash table, else the highest index the GNU one knows.
  uint64_t count = 0;
  if (hash != 0) {
    uint32_t head[2];
    if (qfcrash_async_mem_read(mem, hash, head, sizeof head) != QFCRASH_ESUCCESS) return QFCRASH_EACCESS;
    // The second word is the chain count, which equals the number of symbols.
    count = head[1];
  } else if (gnu_hash != 0) {
    uint32_t head[4];  // nbuckets, symoffset, bloom size, bloom shift
    if (qfcrash_async_mem_read(mem, gnu_hash, head, sizeof head) != QFCRASH_ESUCCESS) return QFCRASH_EACCESS;
    if (head[0] > kMaxSymbols || head[2] > kMaxSymbols) return QFCRASH_EINVAL;
    // The buckets follow the 16-byte head and the 8-byte bloom words: with 2 bloom words they
    // start at gnu_hash + 32.
    uint64_t buckets = gnu_hash + 16 + static_cast<uint64_t>(head[2]) * 8;
    uint32_t last = 0;
    for (uint32_t b = 0; b < head[0]; ++b) {
      uint32_t value;
      if (qfcrash_async_mem_read(mem, buckets + b * 4ULL, &value, 4) != QFCRASH_ESUCCESS) return QFCRASH_EACCESS;
      if (value > last) last = value;
    }
    // No bucket leads to a hashed symbol, so just the unhashed ones before symoffset are counted.
    if (last < head[1]) {
      count = head[1];
    } else {
      // One 32-bit entry per symbol from symoffset on, with the low bit set at the end of a chain.
      // With symoffset 10 and highest bucket 40, reading starts at entry 30; if the chain ends at
      // symbol 42, count is 43.
      uint64_t chains = buckets + head[0] * 4ULL;
      for (;;) {
        uint32_t value;
        // Stops a chain that has no end mark.
        if (last - head[1] > kMaxSymbols) return QFCRASH_EINVAL;
        if (qfcrash_async_mem_read(mem, chains + (last - head[1]) * 4ULL, &value, 4) != QFCRASH_ESUCCESS)
          return QFCRASH_EACCESS;
        if (value & 1) break;
        ++last;
      }
      count = static_cast<uint64_t>(last) + 1;
    }
  }
  if (count > kMaxSymbols) count = kMaxSymbols;

  // Symbol values are file addresses, so the bias comes off pc here and goes back on for the
  // callback.
  const uint64_t target = pc - bias;
  Best best = {false, 0, 0};
  Elf64_Sym chunk[kChunk];
  for (uint64_t i = 0; i < count; i += kChunk) {
    uint64_t n = count - i < kChunk ? count - i : kChunk;
    // A failed read ends the scan but keeps the best symbol found so far.
    if (qfcrash_async_mem_read(mem, symtab + i * sizeof(Elf64_Sym), chunk, n * sizeof(Elf64_Sym)) !=
        QFCRASH_ESUCCESS)
      break;
    for (uint64_t k = 0; k < n; ++k) Consider(&best, chunk[k], target);
  }
  if (!best.found) return QFCRASH_ENOTFOUND;
  char name[QFCRASH_SYMBOL_NAME_MAX + 1];
  int err = ReadMemoryName(mem, strtab, strsz, best.name, name);
  if (err != QFCRASH_ESUCCESS) return err;
  // name lives in this stack frame, so the callback must copy what it wants to keep.
  cb(best.value + bias, name, ctx);
  return QFCRASH_ESUCCESS;
}

// Does the same search in the file's full symbol table, which is not normally loaded into memory.
// The caller opens and closes fd.
int qfcrash_async_elf_find_file_symbol(const qfcrash_elf_image* image, int fd, uint64_t pc,
                                       qfcrash_symbol_callback cb, void* ctx) {
  Elf64_Ehdr ehdr;
  if (!PreadAll(fd, &ehdr, sizeof ehdr, 0)) return QFCRASH_EACCESS;
  if (qfcrash_async_strncmp(reinterpret_cast<const char*>(ehdr.e_ident), ELFMAG, SELFMAG) != 0 ||
      ehdr.e_ident[EI_CLASS] != ELFCLASS64 || ehdr.e_shentsize != sizeof(Elf64_Shdr) || ehdr.e_shnum == 0)
    return QFCRASH_EINVAL;
  Elf64_Shdr symtab;
  bool found = false;
  // The loop stops on the first match, before symtab could be overwritten by the next header.
  for (uint16_t i = 0; i < ehdr.e_shnum && !found; ++i) {
    if (!PreadAll(fd, &symtab, sizeof symtab, ehdr.e_shoff + static_cast<uint64_t>(i) * sizeof symtab))
      return QFCRASH_EACCESS;
    found = symtab.sh_type == SHT_SYMTAB;
  }
  // sh_link is the section index of the string table that holds these symbols' names.
  if (!found || symtab.sh_entsize != sizeof(Elf64_Sym) || symtab.sh_link >= ehdr.e_shnum) return QFCRASH_ENOTFOUND;
  Elf64_Shdr strtab;
  if (!PreadAll(fd, &strtab, sizeof strtab, ehdr.e_shoff + static_cast<uint64_t>(symtab.sh_link) * sizeof strtab))
    return QFCRASH_EACCESS;

  const uint64_t target = pc - static_cast<uint64_t>(image->bias);
  uint64_t count = symtab.sh_size / sizeof(Elf64_Sym);
  if (count > kMaxSymbols) count = kMaxSymbols;
  Best best = {false, 0, 0};
  Elf64_Sym chunk[kChunk];
  for (uint64_t i = 0; i < count; i += kChunk) {
    uint64_t n = count - i < kChunk ? count - i : kChunk;
    if (!PreadAll(fd, chunk, n * sizeof(Elf64_Sym), symtab.sh_offset + i * sizeof(Elf64_Sym))) break;
    for (uint64_t k = 0; k < n; ++k) Consider(&best, chunk[k], target);
  }
  if (!best.found) return QFCRASH_ENOTFOUND;
  if (best.name >= strtab.sh_size) return QFCRASH_EINVAL;
  char name[QFCRASH_SYMBOL_NAME_MAX + 1];
  uint64_t left = strtab.sh_size - best.name;
  // Leaves one byte of name free for the terminator. The read may run on into the names that
  // follow, which the loop below cuts off.
  size_t want = left < QFCRASH_SYMBOL_NAME_MAX ? static_cast<size_t>(left) : QFCRASH_SYMBOL_NAME_MAX;
  ssize_t got = pread(fd, name, want, static_cast<off_t>(strtab.sh_offset + best.name));
  if (got <= 0) return QFCRASH_EACCESS;
  size_t len = 0;
  while (len < static_cast<size_t>(got) && name[len] != '\0') ++len;
  name[len] = '\0';
  cb(best.value + static_cast<uint64_t>(image->bias), name, ctx);
  return QFCRASH_ESUCCESS;
}

void qfcrash_symbol_result_keep(uint64_t start, const char* name, void* ctx) {
  auto* result = static_cast<qfcrash_symbol_result*>(ctx);
  // On equal starts the earlier result stays, so the name from the dynamic table wins over the
  // file's.
  if (result->found && start <= result->start) return;
  result->found = true;
  result->start = start;
  size_t n = 0;
  for (; n < QFCRASH_SYMBOL_NAME_MAX && name[n] != '\0'; ++n) result->name[n] = name[n];
  result->name[n] = '\0';
}

// Runs both lookups into one result, so cb is called at most once, with the higher start of the
// two.
int qfcrash_async_find_symbol(const qfcrash_elf_image* image, uint64_t pc, qfcrash_symbol_callback cb, void* ctx) {
  qfcrash_symbol_result found;
  found.found = false;
  found.start = 0;
  int dyn_err = qfcrash_async_elf_find_dynamic_symbol(image, pc, qfcrash_symbol_result_keep, &found);
  int file_err = QFCRASH_ENOTFOUND;
  // Mappings such as [vdso] have no file to open.
  if (image->path != nullptr && image->path[0] == '/') {
    int fd = open(image->path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      file_err = qfcrash_async_elf_find_file_symbol(image, fd, pc, qfcrash_symbol_result_keep, &found);
      close(fd);
    }
  }
  // Errors matter only if neither lookup found a symbol. The dynamic table's error comes first,
  // then the file's; a file that could not be opened counts as not found.
  if (!found.found) return dyn_err != QFCRASH_ENOTFOUND ? dyn_err : (file_err != QFCRASH_ENOTFOUND ? file_err : QFCRASH_ENOTFOUND);
  cb(found.start, found.name, ctx);
  return QFCRASH_ESUCCESS;
}
