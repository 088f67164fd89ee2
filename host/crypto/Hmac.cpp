#include "host/crypto/Hmac.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace host::crypto {

namespace {

const char* DigestName(HmacAlgorithm algorithm) {
  return algorithm == HmacAlgorithm::Sha256 ? "SHA256" : "SHA1";
}

// The HMAC implementation is fetched once per process and kept for its lifetime.
EVP_MAC* HmacMac() {
  static EVP_MAC* mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
  return mac;
}

}  // namespace

size_t HmacLength(HmacAlgorithm algorithm) {
  return algorithm == HmacAlgorithm::Sha256 ? 32 : 20;
}

Hmac::Hmac(HmacAlgorithm algorithm, const void* key, size_t keySize)
    : algorithm_(algorithm),
      key_(static_cast<const uint8_t*>(key), static_cast<const uint8_t*>(key) + (key ? keySize : 0)) {
  if (EVP_MAC* mac = HmacMac()) ctx_ = EVP_MAC_CTX_new(mac);
  ok_ = Reset();
}

Hmac::~Hmac() {
  EVP_MAC_CTX_free(ctx_);
  OPENSSL_cleanse(key_.data(), key_.size());
}

bool Hmac::Reset() {
  if (ctx_ == nullptr) return false;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(DigestName(algorithm_)), 0),
      OSSL_PARAM_construct_end()};
  // A null key means "keep the previous key" to OpenSSL, so an empty key is passed as a
  // non-null pointer with length zero.
  static const unsigned char kEmpty = 0;
  const unsigned char* key = key_.empty() ? &kEmpty : key_.data();
  return EVP_MAC_init(ctx_, key, key_.size(), params) == 1;
}

void Hmac::Update(const void* data, size_t size) {
  if (!ok_ || size == 0) return;
  ok_ = EVP_MAC_update(ctx_, static_cast<const unsigned char*>(data), size) == 1;
}

Bytes Hmac::Final() {
  Bytes out;
  if (ok_) {
    unsigned char code[EVP_MAX_MD_SIZE];
    size_t len = 0;
    if (EVP_MAC_final(ctx_, code, &len, sizeof code) == 1) out.assign(code, code + len);
  }
  ok_ = Reset();
  return out;
}

Bytes Hmac::Compute(HmacAlgorithm algorithm, const Bytes& key, const void* data, size_t size) {
  Hmac hmac(algorithm, key);
  hmac.Update(data, size);
  return hmac.Final();
}

}  // namespace host::crypto
