// Digest: MD5, SHA-1 and SHA-256 message digests, streamed (Update ... Final) or in one call.
// Used by the configuration download (MD5), the ad client's signatures and identifiers (SHA-1,
// MD5), analytics and request signing (SHA-256). Stands on OpenSSL's EVP digest interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/core/Value.h"

struct evp_md_ctx_st;

namespace host::crypto {

enum class DigestAlgorithm { Md5, Sha1, Sha256 };

// Size in bytes of a digest of the algorithm: 16, 20 or 32.
size_t DigestLength(DigestAlgorithm algorithm);

class Digest {
 public:
  explicit Digest(DigestAlgorithm algorithm);
  ~Digest();
  Digest(Digest&& other) noexcept;
  Digest& operator=(Digest&& other) noexcept;
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  DigestAlgorithm algorithm() const { return algorithm_; }

  void Update(const void* data, size_t size);
  void Update(std::string_view text) { Update(text.data(), text.size()); }
  void Update(const Bytes& bytes) { Update(bytes.data(), bytes.size()); }

  // The digest of everything passed to Update since construction or the last Final; the
  // object then starts over empty, ready for a new message. Empty only when the crypto
  // library itself fails (out of memory, algorithm disabled by policy).
  Bytes Final();

  // One-shot digests.
  static Bytes Compute(DigestAlgorithm algorithm, const void* data, size_t size);
  static Bytes Compute(DigestAlgorithm algorithm, std::string_view text) {
    return Compute(algorithm, text.data(), text.size());
  }
  static Bytes Compute(DigestAlgorithm algorithm, const Bytes& bytes) {
    return Compute(algorithm, bytes.data(), bytes.size());
  }

 private:
  bool Reset();

  DigestAlgorithm algorithm_;
  evp_md_ctx_st* ctx_ = nullptr;
  bool ok_ = false;  // false once the library failed; Final then reports the failure
};

inline Bytes Md5(std::string_view text) {
  return Digest::Compute(DigestAlgorithm::Md5, text);
}
inline Bytes Md5(const Bytes& bytes) {
  return Digest::Compute(DigestAlgorithm::Md5, bytes);
}
inline Bytes Sha1(std::string_view text) {
  return Digest::Compute(DigestAlgorithm::Sha1, text);
}
inline Bytes Sha1(const Bytes& bytes) {
  return Digest::Compute(DigestAlgorithm::Sha1, bytes);
}
inline Bytes Sha256(std::string_view text) {
  return Digest::Compute(DigestAlgorithm::Sha256, text);
}
inline Bytes Sha256(const Bytes& bytes) {
  return Digest::Compute(DigestAlgorithm::Sha256, bytes);
}

}  // namespace host::crypto
