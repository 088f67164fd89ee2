// Hmac: keyed message authentication (HMAC, RFC 2104) over SHA-1 or SHA-256, streamed or in
// one call. Used by the clients that sign requests to their servers. Stands on OpenSSL's
// EVP_MAC interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/core/Value.h"

struct evp_mac_ctx_st;

namespace host::crypto {

enum class HmacAlgorithm { Sha1, Sha256 };

// Size in bytes of a code of the algorithm: 20 or 32.
size_t HmacLength(HmacAlgorithm algorithm);

class Hmac {
 public:
  // Any key length is allowed (keys longer than the block are hashed first, per RFC 2104).
  Hmac(HmacAlgorithm algorithm, const void* key, size_t keySize);
  Hmac(HmacAlgorithm algorithm, std::string_view key) : Hmac(algorithm, key.data(), key.size()) {}
  Hmac(HmacAlgorithm algorithm, const Bytes& key) : Hmac(algorithm, key.data(), key.size()) {}
  ~Hmac();
  Hmac(const Hmac&) = delete;
  Hmac& operator=(const Hmac&) = delete;

  void Update(const void* data, size_t size);
  void Update(std::string_view text) { Update(text.data(), text.size()); }
  void Update(const Bytes& bytes) { Update(bytes.data(), bytes.size()); }

  // The code of everything passed since construction or the last Final; the object then
  // starts a new message under the same key. Empty only when the crypto library fails.
  Bytes Final();

  static Bytes Compute(HmacAlgorithm algorithm, const Bytes& key, const void* data, size_t size);
  static Bytes Compute(HmacAlgorithm algorithm, const Bytes& key, const Bytes& data) {
    return Compute(algorithm, key, data.data(), data.size());
  }
  static Bytes Compute(HmacAlgorithm algorithm, const Bytes& key, std::string_view data) {
    return Compute(algorithm, key, data.data(), data.size());
  }

 private:
  bool Reset();

  HmacAlgorithm algorithm_;
  Bytes key_;
  evp_mac_ctx_st* ctx_ = nullptr;
  bool ok_ = false;
};

inline Bytes HmacSha1(const Bytes& key, const Bytes& data) {
  return Hmac::Compute(HmacAlgorithm::Sha1, key, data);
}
inline Bytes HmacSha1(std::string_view key, std::string_view data) {
  return Hmac::Compute(HmacAlgorithm::Sha1, Bytes(key.begin(), key.end()), data);
}
inline Bytes HmacSha256(const Bytes& key, const Bytes& data) {
  return Hmac::Compute(HmacAlgorithm::Sha256, key, data);
}
inline Bytes HmacSha256(std::string_view key, std::string_view data) {
  return Hmac::Compute(HmacAlgorithm::Sha256, Bytes(key.begin(), key.end()), data);
}

}  // namespace host::crypto
