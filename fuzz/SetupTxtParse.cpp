// Fuzz target for the downloaded start-up configuration: any bytes are deciphered as setup.txt
// and read for records, and also read as a plain text; the settings must stay whole (a host,
// offers with their texts) and nothing may crash or hang.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/shell/WebLoadSettings.h"
#include "host/crypto/Aes.h"
#include "host/crypto/Hex.h"

namespace {

std::vector<uint8_t> Encipher(const std::string& plain) {
  auto key = host::crypto::HexDecode(WebLoadSettings::kDefaultSetupKeyHex);
  auto iv = host::crypto::HexDecode(WebLoadSettings::kDefaultSetupIvHex);
  return host::crypto::Aes128CbcEncrypt(*key, *iv, plain).data;
}

void Check(const WebLoadSettings& settings) {
  if (settings.server == nullptr) std::abort();
  for (int i = 0; i < settings.transactions.Length(); ++i) {
    const auto* offer = settings.transactions[i];
    if (offer == nullptr || offer->productId == nullptr) std::abort();
  }
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  const std::string records =
      "SERVER=mserver;\nTHEME_ID=3;\nBATTERIES=p1, 10, 2;\nBATTERIES=p2, 25, 5;\nTHEME_ID=-4;\nBATTERIES=x, 1;\n";
  return {Encipher(records), std::vector<uint8_t>(records.begin(), records.end()), Encipher("")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    WebLoadSettings settings("host", 0, nullptr);
    settings.ParseRecords(WebLoadSettings::Decipher(data, size).c_str());
    Check(settings);
  }
  {
    WebLoadSettings settings("host", 0, nullptr);
    settings.ParseRecords(std::string(reinterpret_cast<const char*>(data), size).c_str());
    Check(settings);
  }
  return 0;
}
