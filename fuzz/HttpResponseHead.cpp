// Fuzz target for the reading of HTTP response heads sent by servers: the input is split into
// lines and fed to HttpHeadParser, then the parsed head goes through the readers that act on
// header values (content length, media type, cache freshness). Nothing may crash; a complete
// head must have a status of at most three digits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/net/HttpHeadParser.h"
#include "host/net/UrlCache.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

std::vector<uint8_t> Bytes(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  return {
      Bytes("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 12\r\n"
            "Cache-Control: public, max-age=60\r\n\r\n"),
      Bytes("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 302 Found\r\nLocation: /next?a=1\r\n"
            "Expires: Thu, 01 Jan 2099 00:00:00 GMT\r\nX-Folded: a\r\n\tb\r\n\r\nTrailer: x\r\n"),
      Bytes("HTTP/2 404\r\npragma: no-cache\r\ncontent-length: 99999999999999999999\r\n\r\n"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  host::net::HttpHeadParser parser("http://127.0.0.1/fuzz");
  while (!input.empty()) {
    size_t end = input.find('\n');
    size_t take = end == std::string_view::npos ? input.size() : end + 1;
    parser.FeedLine(input.substr(0, take));
    input.remove_prefix(take);
  }
  const host::net::HttpResponse& response = parser.response();
  if (parser.complete()) Check(response.status >= 0 && response.status <= 999);
  Check(response.ExpectedContentLength() >= -1);
  (void)response.MimeType();
  (void)response.IsRedirect();
  host::net::CachedResponse cached;
  cached.response = response;
  cached.storedAtSeconds = 1.7e9;
  (void)cached.IsFresh(1.7e9 + 30);
  return 0;
}
