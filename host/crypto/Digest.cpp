/*
 * Computes message digests through OpenSSL's EVP interface, either streamed over an owned context
 * or in one static call without an object. The constructor and Final both go through Reset, so the
 * context is ready for a new message after each. The flag ok_ gates Update and Final, and a
 * failure shows as empty bytes.
 */
#include "host/crypto/Digest.h"

#include <openssl/evp.h>

#include <utility>

namespace host::crypto {

namespace {

const EVP_MD* MdFor(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Md5:
      return EVP_md5();
    case DigestAlgorithm::Sha1:
      return EVP_sha1();
    case DigestAlgorithm::Sha256:
      return EVP_sha256();
  }
  return nullptr;
}

}  // namespace

size_t DigestLength(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Md5:
      return 16;
    case DigestAlgorithm::Sha1:
      return 20;
    case DigestAlgorithm::Sha256:
      return 32;
  }
  return 0;
}

Digest::Digest(DigestAlgorithm algorithm) : algorithm_(algorithm), ctx_(EVP_MD_CTX_new()) {
  ok_ = Reset();
}

Digest::~Digest() {
  EVP_MD_CTX_free(ctx_);
}

// The source is left without a context and with ok_ false: its Update does nothing and its Final
// gives empty bytes until another digest is assigned to it.
Digest::Digest(Digest&& other) noexcept
    : algorithm_(other.algorithm_),
      ctx_(std::exchange(other.ctx_, nullptr)),
      ok_(std::exchange(other.ok_, false)) {}

Digest& Digest::operator=(Digest&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(ctx_);
    algorithm_ = other.algorithm_;
    ctx_ = std::exchange(other.ctx_, nullptr);
    ok_ = std::exchange(other.ok_, false);
  }
  return *this;
}

bool Digest::Reset() {
  return ctx_ != nullptr && EVP_DigestInit_ex(ctx_, MdFor(algorithm_), nullptr) == 1;
}

void Digest::Update(const void* data, size_t size) {
  if (!ok_ || size == 0) return;
  // A failure sticks: later updates are skipped, so Final cannot return the digest of a message
  // with a gap.
  ok_ = EVP_DigestUpdate(ctx_, data, size) == 1;
}

Bytes Digest::Final() {
  Bytes out;
  if (ok_) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_, md, &len) == 1) out.assign(md, md + len);
  }
  // Starting over even after a failure confines it to the current message.
  ok_ = Reset();
  return out;
}

Bytes Digest::Compute(DigestAlgorithm algorithm, const void* data, size_t size) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest does not accept a null pointer even for zero bytes on every version.
  static const unsigned char kEmpty = 0;
  if (EVP_Digest(size ? data : &kEmpty, size, md, &len, MdFor(algorithm), nullptr) != 1) return {};
  return Bytes(md, md + len);
}

}  // namespace host::crypto
