#include "host/crypto/Crc32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <vector>

#include "host/core/AtomicFile.h"

namespace host::crypto {

void Crc32::Update(const void* data, size_t size) {
  if (size == 0 || data == nullptr) return;
  // zlib takes a 32-bit length; feed larger inputs in chunks.
  const auto* p = static_cast<const Bytef*>(data);
  constexpr size_t kChunk = size_t{1} << 30;
  uLong crc = value_;
  while (size > 0) {
    size_t n = size < kChunk ? size : kChunk;
    crc = crc32(crc, p, static_cast<uInt>(n));
    p += n;
    size -= n;
  }
  value_ = static_cast<uint32_t>(crc);
}

uint32_t Crc32::Compute(const void* data, size_t size) {
  Crc32 crc;
  crc.Update(data, size);
  return crc.value();
}

ErrorPtr Crc32::OfFile(const std::string& path, uint32_t* crc, uint64_t* size, uint64_t maxBytes) {
  // Opened without waiting, as ReadFile opens: a FIFO in the file's place is refused, not read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return MakePosixError(errno, "cannot open " + path);
  struct stat st {};
  ErrorPtr error;
  if (fstat(fd, &st) != 0) {
    error = MakePosixError(errno, "cannot stat " + path);
  } else if (!S_ISREG(st.st_mode)) {
    error = MakePosixError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "not a regular file: " + path);
  } else if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    error = MakePosixError(EFBIG, "file too large (" + std::to_string(st.st_size) + " bytes): " + path);
  }
  if (error) {
    close(fd);
    return error;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  constexpr size_t kSlice = 256 * 1024;
  std::vector<uint8_t> slice(kSlice);
  Crc32 sum;
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = read(fd, slice.data(), slice.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = MakePosixError(errno, "cannot read " + path);
      break;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > maxBytes) {
      error = MakePosixError(EFBIG, "file too large: " + path);
      break;
    }
    sum.Update(slice.data(), static_cast<size_t>(n));
  }
  close(fd);
  if (error) return error;
  if (crc != nullptr) *crc = sum.value();
  if (size != nullptr) *size = total;
  return nullptr;
}

}  // namespace host::crypto
