// Fuzz target for the host crypto decoders that read outside text and data: standard and
// URL-safe base64, hex, UUID text and AES-128-CBC deciphering with PKCS#7 padding. The first
// byte picks the decoder; the rest is its input. Whatever decodes must re-encode to input that
// decodes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/crypto/Aes.h"
#include "host/crypto/Base64.h"
#include "host/crypto/Hex.h"
#include "host/crypto/Uuid.h"

namespace {

using host::Bytes;
namespace crypto = host::crypto;

const Bytes kKey(16, 0x2b);
const Bytes kIv(16, 0x01);

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (selector % 6) {
    case 0:
      if (auto bytes = crypto::Base64Decode(text)) {
        Check(crypto::Base64Decode(crypto::Base64Encode(*bytes)) == bytes);
      }
      break;
    case 1:
      if (auto bytes = crypto::Base64Decode(text, crypto::Base64Decoding::IgnoreUnknown)) {
        Check(crypto::Base64Decode(crypto::Base64Encode(*bytes)) == bytes);
      }
      break;
    case 2:
      if (auto bytes = crypto::Base64UrlDecode(text)) {
        Check(crypto::Base64UrlDecode(crypto::Base64UrlEncode(*bytes)) == bytes);
      }
      break;
    case 3:
      if (auto bytes = crypto::HexDecode(text)) {
        Check(crypto::HexDecode(crypto::HexEncode(*bytes)) == bytes);
      }
      break;
    case 4:
      if (auto uuid = crypto::Uuid::Parse(text)) {
        Check(crypto::Uuid::Parse(uuid->ToString(crypto::UuidCase::Lower)) == uuid);
      }
      break;
    default: {
      crypto::AesResult plain = crypto::Aes128CbcDecrypt(kKey, kIv, data + 1, size - 1);
      if (plain.ok()) {
        // PKCS#7 padding is determined by the length, so enciphering again gives the input.
        crypto::AesResult cipher = crypto::Aes128CbcEncrypt(kKey, kIv, plain.data);
        Check(cipher.ok() && cipher.data == Bytes(data + 1, data + size));
      }
      break;
    }
  }
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  auto seed = [](uint8_t selector, std::string_view body) {
    std::vector<uint8_t> out{selector};
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  std::vector<std::vector<uint8_t>> seeds = {
      seed(0, "Zm9vYmFy"), seed(0, "Zm9vYg=="),     seed(1, "Zm9v\r\nYmE=\n"),
      seed(2, "-_-__g"),   seed(3, "00097f80ABff"), seed(4, "f81d4fae-7dec-11d0-a765-00a0c91e6bf6"),
  };
  crypto::AesResult cipher =
      crypto::Aes128CbcEncrypt(kKey, kIv, std::string_view("SERVER=host\nTHEME_ID=2\n"));
  std::vector<uint8_t> aes{5};
  aes.insert(aes.end(), cipher.data.begin(), cipher.data.end());
  seeds.push_back(aes);
  return seeds;
}
