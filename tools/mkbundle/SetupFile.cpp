/*
 * Builds the setup text and writes it to the bundle only as AES-128-CBC ciphertext; a cipher or
 * write failure comes back as the error.
 */
#include "tools/mkbundle/SetupFile.h"

#include "host/crypto/Aes.h"
#include "host/crypto/Hex.h"
#include "tools/mkbundle/Bundle.h"

namespace mkbundle {

std::string SetupPlainText() {
  const std::string id = kBundleIdentifier;
  return "THEME_ID=0;\n"
         "BATTERIES=" + id + ".50batteries, 50, 0;\n"
         "BATTERIES=" + id + ".150batteries, 150, 0;\n"
         "BATTERIES=" + id + ".400batteries, 400, 0;\n";
}

host::ErrorPtr WriteSetupFile(BundleContext& context) {
  // Both constants must stay 32 hex digits: the decoded values are used unchecked, and AES-128
  // needs 16 bytes for each.
  const auto key = host::crypto::HexDecode(kSetupKeyHex);
  const auto iv = host::crypto::HexDecode(kSetupIvHex);
  const host::crypto::AesResult cipher = host::crypto::Aes128CbcEncrypt(*key, *iv, SetupPlainText());
  if (!cipher.ok()) return host::Error::Make("mkbundle", 1, "setup.txt could not be enciphered");
  return context.Write(kSetupFile, cipher.data);
}

}  // namespace mkbundle
