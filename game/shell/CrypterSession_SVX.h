// CrypterSession_SVX: an AES-128-CBC cipher session with PKCS#7 padding. It deciphers the
// downloaded start-up configuration (setup.txt) with a byte key and IV, and enciphers request
// queries with a text key and IV, giving upper-case hexadecimal. genIV makes the initialisation
// vectors of enciphered requests. Failures come back as the failure's name in place of the
// result. Called by WebLoadSettings and WebConnection_SV; stands on host/crypto.
#pragma once

#include <cstdint>
#include <string>

class CrypterSession_SVX {
 public:
  // Text key and IV: the key's first 16 bytes are the AES key, the IV's first 16 characters
  // (one byte each, NUL included) the IV. Shorter texts make every call a "PARAM_ERROR".
  CrypterSession_SVX(std::string keyText, std::string ivText);
  // Raw 16-byte key and IV.
  CrypterSession_SVX(const uint8_t* key16, const uint8_t* iv16);
  ~CrypterSession_SVX();
  CrypterSession_SVX(const CrypterSession_SVX&) = delete;
  CrypterSession_SVX& operator=(const CrypterSession_SVX&) = delete;

  // Enciphers the text's bytes under the text key and IV; the cipher text as upper-case hex,
  // or the failure's name ("PARAM_ERROR", "DECODE_ERROR", ...).
  std::string encrypt(const std::string& plain) const;
  // Deciphers count bytes under the byte key and IV; the plain text, or the failure's name.
  std::string decrypt(const uint8_t* bytes, size_t count) const;
  // The inner step of decrypt: the cipher text given as a text of one byte per character.
  std::string decryptData(const std::string& cipher) const;

  // The two upper-case hex digits of b and a terminator.
  static void Char2Hex(unsigned char b, char out[3]);
  // out becomes the two digits of each of the count bytes, terminated.
  static void CharStr2HexStr(const unsigned char* bytes, char* out, size_t count);

  // A fresh IV for an enciphered request: 16 bytes from the secure random generator, returned
  // as a 16-character text. Also forms the full IV text (getFullIV): the first n digits of the
  // MD5 of the time seed, the IV's 32 hex digits, then the rest of the digest's digits.
  static std::string genIV(int n);
  // The full IV text of the last genIV (64 characters for n = 11); empty before any.
  static std::string getFullIV();

 private:
  std::string keyText_;
  std::string ivText_;
  uint8_t* keyBytes_ = nullptr;
  uint8_t* ivBytes_ = nullptr;
};
