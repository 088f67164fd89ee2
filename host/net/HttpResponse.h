// HttpResponse: the head of an HTTP response (status, header fields, the URL that answered).
// Delivered by HttpClient to its delegates and completion handlers and kept by the URL cache.
// Stands on HttpHeaders.
#pragma once

#include <cstdint>
#include <string>

#include "host/net/HttpHeaders.h"

namespace host::net {

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::string url;  // the URL of the request this response answers (after any redirects)

  // "Content-Length" as a number, -1 when absent or not a plain decimal number.
  int64_t ExpectedContentLength() const;
  // The media type of "Content-Type" without parameters, lower case; empty when absent.
  std::string MimeType() const;
  bool IsRedirect() const {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  }
};

}  // namespace host::net
