/*
 * Enciphers text to upper-case hexadecimal and deciphers raw bytes with AES-128-CBC, and makes
 * random initialisation vectors. The two directions use separate key material: encrypt reads only
 * the texts, decrypt only the byte arrays, so a session works in the one direction its constructor
 * supplied. Failures travel in the returned string as a name. genIV also leaves a longer text in a
 * process-wide string, which getFullIV reads afterwards.
 */
#include "game/shell/CrypterSession_SVX.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "host/core/RunLoop.h"
#include "host/crypto/Aes.h"
#include "host/crypto/Digest.h"
#include "host/crypto/Hex.h"
#include "host/crypto/SecureRandom.h"

namespace {

std::mutex g_fullIvMutex;
std::string g_fullIv;

// The names callers see in place of a result, as the cipher library of the original platform
// reported its failures.
const char* FailureName(host::crypto::AesStatus status) {
  switch (status) {
    case host::crypto::AesStatus::BadKeyLength:
    case host::crypto::AesStatus::BadIvLength:
      return "PARAM_ERROR";
    case host::crypto::AesStatus::BadInputLength:
      return "ALIGNMENT";
    case host::crypto::AesStatus::BadPadding:
      return "DECODE_ERROR";
    case host::crypto::AesStatus::LibraryFailure:
      return "MEMORY_FAILURE";
    case host::crypto::AesStatus::Ok:
      break;
  }
  return "UNIMPLEMENTED";
}

host::Bytes FirstBytes(const std::string& text) {
  if (text.size() < 16) return {};  // too short: the cipher call reports a parameter error
  return host::Bytes(text.begin(), text.begin() + 16);
}

}  // namespace

CrypterSession_SVX::CrypterSession_SVX(std::string keyText, std::string ivText)
    : keyText_(std::move(keyText)), ivText_(std::move(ivText)) {}

// Copies both arrays, so the caller's buffers need not outlive the session. A null argument leaves
// its member null, which decryptData answers with PARAM_ERROR.
CrypterSession_SVX::CrypterSession_SVX(const uint8_t* key16, const uint8_t* iv16) {
  if (key16 != nullptr) {
    keyBytes_ = new uint8_t[16];
    std::memcpy(keyBytes_, key16, 16);
  }
  if (iv16 != nullptr) {
    ivBytes_ = new uint8_t[16];
    std::memcpy(ivBytes_, iv16, 16);
  }
}

CrypterSession_SVX::~CrypterSession_SVX() {
  delete[] keyBytes_;
  delete[] ivBytes_;
}

std::string CrypterSession_SVX::encrypt(const std::string& plain) const {
  const host::crypto::AesResult result =
      host::crypto::Aes128CbcEncrypt(FirstBytes(keyText_), FirstBytes(ivText_), plain);
  if (!result.ok()) return FailureName(result.status);
  std::string hex(result.data.size() * 2, '\0');
  // The last terminator lands on the string's own closing NUL, so two characters per byte are
  // enough room here.
  CharStr2HexStr(result.data.data(), hex.data(), result.data.size());
  return hex;
}

std::string CrypterSession_SVX::decrypt(const uint8_t* bytes, size_t count) const {
  if (bytes == nullptr) return decryptData(std::string());
  return decryptData(std::string(reinterpret_cast<const char*>(bytes), count));
}

std::string CrypterSession_SVX::decryptData(const std::string& cipher) const {
  if (keyBytes_ == nullptr || ivBytes_ == nullptr) return "PARAM_ERROR";
  const host::Bytes key(keyBytes_, keyBytes_ + 16);
  const host::Bytes iv(ivBytes_, ivBytes_ + 16);
  const host::crypto::AesResult result = host::crypto::Aes128CbcDecrypt(key, iv, cipher.data(), cipher.size());
  if (!result.ok()) return FailureName(result.status);
  return std::string(result.data.begin(), result.data.end());
}

void CrypterSession_SVX::Char2Hex(unsigned char b, char out[3]) {
  static const char kDigits[] = "0123456789ABCDEF";
  out[0] = kDigits[b >> 4];
  out[1] = kDigits[b & 15];
  out[2] = '\0';
}

// The buffer needs 2 * count + 1 characters. Each pair's terminator is overwritten by the next
// pair and the last one stays; the first line terminates the text when count is 0.
void CrypterSession_SVX::CharStr2HexStr(const unsigned char* bytes, char* out, size_t count) {
  out[0] = '\0';
  for (size_t i = 0; i < count; ++i) Char2Hex(bytes[i], out + i * 2);
}

std::string CrypterSession_SVX::genIV(int n) {
  // Clamping to the digest's 32 digits keeps both substr calls below in range.
  if (n < 0) n = 0;
  if (n > 32) n = 32;
  // The seed wraps in 32-bit arithmetic, as the servers that read these texts expect.
  const uint32_t seconds = static_cast<uint32_t>(static_cast<int64_t>(host::RunLoop::Main().clock().WallSeconds()));
  // For example, 1700000000 seconds and n = 11 give 1700000000011, which wraps to -807049205; the
  // sign is part of the hashed text.
  const int32_t seed = static_cast<int32_t>(seconds * 1000u + static_cast<uint32_t>(n));
  char seedText[16];
  std::snprintf(seedText, sizeof seedText, "%ld", static_cast<long>(seed));
  const std::string digest = host::crypto::HexEncode(host::crypto::Md5(std::string_view(seedText)), host::crypto::HexCase::Upper);

  uint8_t iv[16] = {};
  // A failed draw returns an empty text and leaves the previous full IV in place.
  if (!host::crypto::FillSecureRandom(iv, sizeof iv)) return {};
  char ivHex[33];
  CharStr2HexStr(iv, ivHex, sizeof iv);

  std::lock_guard lock(g_fullIvMutex);
  // With n = 11 this joins 11 digest digits, 32 IV digits and the remaining 21.
  g_fullIv = digest.substr(0, static_cast<size_t>(n)) + ivHex + digest.substr(static_cast<size_t>(n));
  return std::string(reinterpret_cast<const char*>(iv), sizeof iv);
}

std::string CrypterSession_SVX::getFullIV() {
  std::lock_guard lock(g_fullIvMutex);
  return g_fullIv;
}
