/*
 * Derives typed values from the raw header text on each call, caching nothing.
 */
#include "host/net/HttpResponse.h"

#include <cctype>

namespace host::net {

int64_t HttpResponse::ExpectedContentLength() const {
  auto text = headers.Get("Content-Length");
  if (!text) return -1;
  size_t begin = text->find_first_not_of(" \t");
  size_t end = text->find_last_not_of(" \t");
  // The blank-only case is tested first, since end is npos then too. At most 18 digits keeps the
  // result within int64_t.
  if (begin == std::string::npos || end - begin + 1 > 18) return -1;
  int64_t length = 0;
  for (size_t i = begin; i <= end; ++i) {
    char c = (*text)[i];
    if (c < '0' || c > '9') return -1;
    length = length * 10 + (c - '0');
  }
  return length;
}

std::string HttpResponse::MimeType() const {
  std::string type = headers.GetOr("Content-Type");
  // Without a ';' find gives npos and the whole text stays.
  type = type.substr(0, type.find(';'));
  std::string out;
  for (char c : type) {
    if (c != ' ' && c != '\t') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

}  // namespace host::net
