// Aes: AES-128 in CBC mode, with PKCS#7 padding or on whole blocks only, in one call. The game
// shell deciphers its downloaded configuration and enciphers request queries with it. Bad
// keys, IVs, lengths and padding come back as a status, never as a crash. Stands on OpenSSL's
// EVP cipher interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/core/Value.h"

namespace host::crypto {

constexpr size_t kAesBlockSize = 16;
constexpr size_t kAes128KeySize = 16;

enum class AesPadding {
  Pkcs7,  // 1 to 16 bytes of padding, each holding the padding length; the usual choice
  None,   // input must be whole blocks; the raw CBC transform
};

enum class AesStatus {
  Ok,
  BadKeyLength,    // key is not 16 bytes
  BadIvLength,     // IV is not 16 bytes
  BadInputLength,  // cipher text (or unpadded plain text) not a multiple of 16, or empty padded cipher text
  BadPadding,      // deciphered text does not end in valid PKCS#7 padding (wrong key, IV or damaged data)
  LibraryFailure,  // the crypto library failed (out of memory)
};

// Short English name of a status, for logs and error descriptions.
const char* AesStatusName(AesStatus status);

struct AesResult {
  AesStatus status = AesStatus::LibraryFailure;
  Bytes data;  // the output when status is Ok, empty otherwise

  bool ok() const { return status == AesStatus::Ok; }
};

AesResult Aes128CbcEncrypt(const Bytes& key, const Bytes& iv, const void* data, size_t size,
                           AesPadding padding = AesPadding::Pkcs7);
inline AesResult Aes128CbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain,
                                  AesPadding padding = AesPadding::Pkcs7) {
  return Aes128CbcEncrypt(key, iv, plain.data(), plain.size(), padding);
}
inline AesResult Aes128CbcEncrypt(const Bytes& key, const Bytes& iv, std::string_view plain,
                                  AesPadding padding = AesPadding::Pkcs7) {
  return Aes128CbcEncrypt(key, iv, plain.data(), plain.size(), padding);
}

AesResult Aes128CbcDecrypt(const Bytes& key, const Bytes& iv, const void* data, size_t size,
                           AesPadding padding = AesPadding::Pkcs7);
inline AesResult Aes128CbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher,
                                  AesPadding padding = AesPadding::Pkcs7) {
  return Aes128CbcDecrypt(key, iv, cipher.data(), cipher.size(), padding);
}

}  // namespace host::crypto
