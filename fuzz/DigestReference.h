// SHA-1 computed apart from the program's own digests (host/crypto), for the fuzz targets that
// judge what a store's digest covers: OpenSSL's one-shot digest over exactly the bytes laid out
// here, so that a digest over other bytes (another order, another width of the generation) shows.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace digestref {

inline std::vector<uint8_t> Sha1(const std::vector<uint8_t>& text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), out, &length, EVP_sha1(), nullptr) != 1) std::abort();
  return std::vector<uint8_t>(out, out + length);
}

// The digest of a cloud entry of this program's: SHA-1 over the generation as 8 bytes, least
// significant first, followed by the file's bytes.
inline std::vector<uint8_t> EntryDigest(const std::vector<uint8_t>& bytes, int64_t generation) {
  std::vector<uint8_t> text;
  uint64_t g = static_cast<uint64_t>(generation);
  for (int i = 0; i < 8; ++i, g >>= 8) text.push_back(static_cast<uint8_t>(g & 0xff));
  text.insert(text.end(), bytes.begin(), bytes.end());
  return Sha1(text);
}

}  // namespace digestref
