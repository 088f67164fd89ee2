// Fuzz target for HTTP dates and the URL cache's expiry decision: header lines "Name: value"
// after a two-byte status; any input gives a finite date or none, never a crash.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vuz/Velmora/SDK/VLURLCache.h"

// Uses the text after the status twice: whole, as one date, and then split into header lines for
// the expiry decision.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Low byte first, giving 100 to 599: the seed bytes 64 00 (hex) make 200, and ca 00 make 302.
  const int status = 100 + (data[0] | data[1] << 8) % 500;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  if (auto date = VLURLCache::dateFromHttpDateString(text); date && !std::isfinite(*date)) abort();
  host::net::HttpHeaders headers;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // The first colon splits the line, so the colons of a time such as 08:49:37 stay in the value.
    // Lines without a colon are dropped.
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      headers.Add(line.substr(0, colon), line.substr(v));
    }
    // Without a final newline, end is the text's size, so start passes it and the loop stops.
    start = end + 1;
  }
  // A fixed time makes a failing input fail again on replay.
  const double now = 1700000000.0;
  if (auto expiry = VLURLCache::expirationDateFromHeaders(headers, status, now);
      expiry && !std::isfinite(*expiry))
    abort();
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  // The explicit length of 2 keeps the zero status byte, where a plain C string would end. The
  // last seed's max-age is too large for a 64-bit integer.
  const std::vector<std::string> seeds = {
      std::string("\x64\x00", 2) + "Date: Sun, 06 Nov 1994 08:49:37 GMT\nCache-Control: max-age=600",
      std::string("\x64\x00", 2) + "Date: Sunday, 06-Nov-94 08:49:37 GMT\nExpires: Sun Nov  6 09:49:37 1994",
      std::string("\xca\x00", 2) + "Last-Modified: Tue, 14 Nov 2023 12:13:20 +0100\nPragma: no-cache",
      std::string("\x64\x00", 2) + "Cache-Control: private, max-age=99999999999999999999",
  };
  std::vector<std::vector<uint8_t>> out;
  for (const auto& s : seeds) out.emplace_back(s.begin(), s.end());
  return out;
}
