// Fuzz target for the network library's small readers of outside text and bytes: address texts,
// hexadecimal session ids, URL hosts, form and URL escaping, the library's string, and the
// bounded big-endian string reader. Nothing may crash; escaping must round-trip.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/Encode.h"
#include "net/NetworkAddress.h"
#include "net/Serialization.h"
#include "net/StringBase.h"

using namespace TovanNet;

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  return {Bytes("10.0.0.5:5000"), Bytes("https://user@cdn.invalid:8443/b/13.xml?x=1"),
          Bytes("0a1b2c3d4e5f6071"), Bytes(std::string("\0\0\0\x05hello", 9)), Bytes("a&b=c d%")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string cText = text.c_str();  // up to the first zero byte

  NetworkAddress address("1.2.3.4:5");
  address = cText.c_str();
  sockaddr_in socketAddress = address;
  Check(socketAddress.sin_family == AF_INET);

  uint64_t value = 0;
  Check(Encode::hexStringToLong(cText.c_str(), value));

  std::string host;
  Encode::URL::getHostNameFromURL(host, cText.c_str());
  Check(host.size() <= cText.size());

  std::string encoded = Encode::formEncode(text);
  std::string decoded;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%') {
      Check(i + 2 < encoded.size() && Hex(encoded[i + 1]) >= 0 && Hex(encoded[i + 2]) >= 0);
      decoded.push_back(static_cast<char>(Hex(encoded[i + 1]) * 16 + Hex(encoded[i + 2])));
      i += 2;
    } else {
      Check(encoded[i] != '&' && encoded[i] != '=');
      decoded.push_back(encoded[i]);
    }
  }
  Check(decoded == text);
  (void)Encode::urlEncodedString(text, "&=", " ");

  String::stringbase<char> s;
  s.setString(cText.c_str());
  Check(s.compare(cText.c_str()) == 0);
  String::stringbase<char> copy(s);
  Check(copy == cText.c_str());
  s.setString(text.data(), static_cast<unsigned long>(text.size() / 2));
  s.setString(s.getstring(), s.size());  // from its own text

  std::string read;
  size_t used = Serialization::deserialize_string_bounded(read, data, size);
  Check(used == 0 || (used <= size && used == read.size() + 4));
  return 0;
}
