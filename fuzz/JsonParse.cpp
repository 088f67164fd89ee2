// Fuzz target for the JSON library in both variants: any bytes must parse or fail with an
// error, never crash; a parsed value must write, and the written text must parse back equal.
// The first byte picks the variant and the nesting limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vuz/Velmora/SDK/JSON/TKJsonParser.h"
#include "vuz/Velmora/SDK/JSON/TKJsonWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const TKJsonVariant variant = (data[0] & 1) ? TKJsonVariant::SocialClient : TKJsonVariant::AdClient;
  const bool fragment = (data[0] & 2) != 0;
  TKJsonParser parser(variant);
  if (data[0] & 4) parser.setMaxDepth(0);
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto value = fragment ? parser.fragmentWithString(text) : parser.objectWithString(text);
  if (!value) {
    if (!parser.lastError()) abort();
    return 0;
  }
  TKJsonWriter writer(variant);
  writer.setMaxDepth(0);
  writer.setSortKeys((data[0] & 8) != 0);
  writer.setHumanReadable((data[0] & 16) != 0);
  auto out = fragment ? writer.stringWithFragment(*value) : writer.stringWithObject(*value);
  if (!out) abort();
  parser.setMaxDepth(0);
  auto back = fragment ? parser.fragmentWithString(*out) : parser.objectWithString(*out);
  if (!back || *back != *value) abort();
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  const char* seeds[] = {
      "\x00{\"status\":\"ok\",\"data\":{\"id\":9007199254740993,\"ratio\":0.25,\"tags\":[\"a\",\"b\"]}}",
      "\x01[1,-2,3.5e-3,true,false,null,\"\\u00e9\\ud83d\\ude00\\n\"]",
      "\x02\"fragment\"",
      "\x1b{\"z\":{\"y\":[[[]]]},\"a\":\"\\/\\\\\\\"\"}",
      "\x00[18446744073709551616,-9223372036854775808,1E+400]",
  };
  std::vector<std::vector<uint8_t>> out;
  for (const char* s : seeds) {
    std::string text = s[0] == '\0' ? std::string(1, '\0') + (s + 1) : std::string(s);
    out.emplace_back(text.begin(), text.end());
  }
  return out;
}
