/*
 * Encrypts or decrypts a whole buffer with AES-128 in CBC mode through OpenSSL's EVP interface.
 * Both public calls go through Run, which takes the direction as a flag: it checks key, IV and
 * length, sets up a context, feeds the input through it and lets the final step add or check the
 * padding. A failure at any stage comes back as a status with empty data, and no state is kept
 * between calls.
 */
#include "host/crypto/Aes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace host::crypto {

namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

AesResult Fail(AesStatus status) {
  return AesResult{status, {}};
}

AesResult Run(bool encrypt, const Bytes& key, const Bytes& iv, const void* data, size_t size,
              AesPadding padding) {
  if (key.size() != kAes128KeySize) return Fail(AesStatus::BadKeyLength);
  if (iv.size() != kAesBlockSize) return Fail(AesStatus::BadIvLength);
  // A null pointer is accepted with size 0: encrypting nothing with padding is valid and gives one
  // block of 16 padding bytes.
  if (size != 0 && data == nullptr) return Fail(AesStatus::BadInputLength);
  // Decryption always needs whole blocks; with padding it needs at least one. Encryption
  // without padding needs whole blocks too.
  if ((!encrypt || padding == AesPadding::None) && size % kAesBlockSize != 0) {
    return Fail(AesStatus::BadInputLength);
  }
  if (!encrypt && padding == AesPadding::Pkcs7 && size == 0) return Fail(AesStatus::BadInputLength);

  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), padding == AesPadding::Pkcs7 ? 1 : 0) != 1) {
    return Fail(AesStatus::LibraryFailure);
  }

  // One spare block leaves room for the padding, which is added even to whole blocks: 16 bytes of
  // plain text become 32, and 20 also become 32.
  AesResult result{AesStatus::Ok, Bytes(size + kAesBlockSize)};
  const auto* in = static_cast<const unsigned char*>(data);
  size_t written = 0;
  // EVP lengths are int: feed large inputs in whole-block chunks.
  constexpr size_t kChunk = size_t{1} << 30;
  for (size_t offset = 0; offset < size; offset += kChunk) {
    size_t n = size - offset < kChunk ? size - offset : kChunk;
    int outLen = 0;
    // The output position follows written, not offset, because EVP may hold a block back: padded
    // decryption keeps the last one until the final step.
    if (EVP_CipherUpdate(ctx.get(), result.data.data() + written, &outLen, in + offset,
                         static_cast<int>(n)) != 1) {
      // Output produced so far may be plain text, so it is wiped before the buffer is released.
      OPENSSL_cleanse(result.data.data(), result.data.size());
      return Fail(AesStatus::LibraryFailure);
    }
    written += static_cast<size_t>(outLen);
  }
  int finalLen = 0;
  if (EVP_CipherFinal_ex(ctx.get(), result.data.data() + written, &finalLen) != 1) {
    // Lengths were checked above, so a failing final step on decryption is the padding check.
    OPENSSL_cleanse(result.data.data(), result.data.size());
    return Fail(encrypt ? AesStatus::LibraryFailure : AesStatus::BadPadding);
  }
  written += static_cast<size_t>(finalLen);
  // Cuts the buffer to the bytes really produced: 32 bytes of cipher text holding 20 of plain text
  // shrink it from 48 to 20.
  result.data.resize(written);
  return result;
}

}  // namespace

const char* AesStatusName(AesStatus status) {
  switch (status) {
    case AesStatus::Ok:
      return "ok";
    case AesStatus::BadKeyLength:
      return "bad key length";
    case AesStatus::BadIvLength:
      return "bad IV length";
    case AesStatus::BadInputLength:
      return "bad input length";
    case AesStatus::BadPadding:
      return "bad padding";
    case AesStatus::LibraryFailure:
      return "crypto library failure";
  }
  return "unknown";
}

AesResult Aes128CbcEncrypt(const Bytes& key, const Bytes& iv, const void* data, size_t size,
                           AesPadding padding) {
  return Run(true, key, iv, data, size, padding);
}

AesResult Aes128CbcDecrypt(const Bytes& key, const Bytes& iv, const void* data, size_t size,
                           AesPadding padding) {
  return Run(false, key, iv, data, size, padding);
}

}  // namespace host::crypto
