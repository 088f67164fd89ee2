// Fuzz target for the social account's "/me" reply: any bytes give the names or nothing, never
// a crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "modules/FBController.h"

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  for (const char* text : {R"({"id":"42","name":"Ada Lovelace","first_name":"Ada","last_name":"Lovelace"})",
                           R"({"first_name":7,"last_name":null})", R"([{"name":"x"}])", R"({"name":"a\u0000b"})"}) {
    seeds.emplace_back(text, text + std::char_traits<char>::length(text));
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto reply = FBController::ParseMeReply(host::Bytes(data, data + size));
  if (reply && size < 2) std::abort();  // the smallest object is "{}"
  return 0;
}
