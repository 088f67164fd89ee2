// FillTheBound: for a store's writer whose file grows by one byte with each byte of one value it
// is given, the size of that value that makes the file exactly the store's bound, found by writing
// it: the tests that read a kept file back at the largest its writer takes. Header only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <system_error>

namespace testsupport {

// write(size) writes the store's file with a value of `size` bytes and says whether it was
// written. Returns the size whose file is exactly `bound` bytes (written last), or 0 when the
// writer refused a smaller one or the file does not grow byte for byte. `room` is more than what
// the store writes beside the value.
inline size_t FillTheBound(const std::function<bool(size_t size)>& write, const std::filesystem::path& file,
                           size_t bound, size_t room = 4096) {
  size_t size = bound - room;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!write(size)) return 0;
    std::error_code ec;
    const uintmax_t written = std::filesystem::file_size(file, ec);
    if (ec) return 0;
    if (written == bound) return size;
    const intmax_t off = static_cast<intmax_t>(bound) - static_cast<intmax_t>(written);
    size = static_cast<size_t>(static_cast<intmax_t>(size) + off);
  }
  return 0;
}

}  // namespace testsupport
