// Fuzz target for content-unit records: any reply text must give a unit or none, never a
// crash; a unit's frame in every orientation is the null rectangle or a finite one.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vuz/Velmora/SDK/JSON/TKJsonParser.h"
#include "vuz/Velmora/SDK/VLContent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TKJsonParser parser;
  auto record = parser.objectWithString(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!record) return 0;
  auto content = VLContent::contentWithDictionary(*record);
  if (!content) return 0;
  for (int orientation = 0; orientation <= 5; ++orientation) {
    const host::ui::Rect frame = content->frameForOrientation(orientation);
    if (frame.isNull()) continue;
    if (!std::isfinite(frame.minX()) || !std::isfinite(frame.minY()) || !std::isfinite(frame.width()) ||
        !std::isfinite(frame.height()))
      abort();
  }
  if (content->transition() < 0 || content->transition() > 2) abort();
  (void)content->closeButtonDelay();
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  const char* seeds[] = {
      R"({"frame":"VL_FULLSCREEN","url":"https://a.example/t","transition":"VL_MODAL","context":{"k":1},"close_delay":2})",
      R"({"frame":{"VL_PORTRAIT":{"x":1,"y":2,"w":3,"h":4},"VL_LANDSCAPE":{"x":1e308,"y":-0,"w":"3","h":null}},"url":7,"transition":"VL_DIALOG","close_ping":"https://p"})",
      R"({"frame":"VL_PORTRAIT","url":"u","transition":""})",
  };
  std::vector<std::vector<uint8_t>> out;
  for (const char* s : seeds) out.emplace_back(s, s + std::char_traits<char>::length(s));
  return out;
}
