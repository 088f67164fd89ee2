/*
 * Fills buffers with random bytes, asking the kernel first and turning to OpenSSL only when that
 * fails. SecureRandomBytes wraps FillSecureRandom and turns its false into nullopt, so callers
 * must handle a missing result.
 */
#include "host/crypto/SecureRandom.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>

namespace host::crypto {

namespace {

// Reads from the kernel's generator, retrying interrupted and partial reads. False when the
// call is unavailable or fails for another reason.
bool FillFromKernel(uint8_t* out, size_t size) {
  while (size > 0) {
    ssize_t n = getrandom(out, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool FillFromOpenSsl(uint8_t* out, size_t size) {
  while (size > 0) {
    // RAND_bytes takes an int count, so larger requests go in chunks of at most INT_MAX bytes.
    size_t n = size < static_cast<size_t>(INT_MAX) ? size : static_cast<size_t>(INT_MAX);
    if (RAND_bytes(out, static_cast<int>(n)) != 1) return false;
    out += n;
    size -= n;
  }
  return true;
}

}  // namespace

bool FillSecureRandom(void* buffer, size_t size) {
  if (size == 0) return true;
  if (buffer == nullptr) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  // Both helpers get their own copy of the pointer, so OpenSSL refills the whole buffer even after
  // a partial kernel read.
  if (FillFromKernel(out, size) || FillFromOpenSsl(out, size)) return true;
  // Either source may have written part of the buffer before failing; no partial output is left
  // behind.
  OPENSSL_cleanse(out, size);
  return false;
}

std::optional<Bytes> SecureRandomBytes(size_t size) {
  Bytes out(size);
  if (!FillSecureRandom(out.data(), out.size())) return std::nullopt;
  return out;
}

}  // namespace host::crypto
