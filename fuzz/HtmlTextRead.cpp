// The web view stand-in's text reading: any bytes through libxml2's HTML parser into titled
// paragraphs. Checks that every paragraph is non-empty, trimmed and free of whitespace runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/ui/HtmlText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string html(reinterpret_cast<const char*>(data), size);
  const host::ui::HtmlDocument doc = host::ui::ReadHtmlText(html);
  for (const auto& p : doc.paragraphs) {
    if (p.text.empty() || p.text.front() == ' ' || p.text.back() == ' ') std::abort();
    if (p.text.find("  ") != std::string::npos) std::abort();
  }
  return 0;
}
