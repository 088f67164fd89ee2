// Fuzz target for "theme.txt", the installed theme's version record (a length byte and its
// text): any bytes are checked for a version and by the save-file check that guards a cloud
// copy of it; an answer is given every time, and a text claiming a version holds it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/gameplay/SaveCodec.h"

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  const std::string ok = std::string(1, '\x05') + "1.2;\0";
  return {std::vector<uint8_t>(ok.begin(), ok.end()), {0}, {0xFF, '1', ';'}, {}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const host::Bytes bytes(data, data + size);
  for (const char* version : {"1.2", "", "0", "1.2.0"}) {
    if (savefile::ThemeTextHasVersion(bytes, version)) {
      const std::string text(bytes.begin(), bytes.end());
      if (text.find(std::string(version) + ";") == std::string::npos) std::abort();
    }
  }
  (void)savefile::IsAcceptableSaveFile("theme.txt", data, static_cast<int>(size));
  return 0;
}
