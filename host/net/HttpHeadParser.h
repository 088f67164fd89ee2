// HttpHeadParser: reads the head of an HTTP response from the raw lines the transfer hands
// over (status line, header fields, folded continuations, the empty line that ends it),
// skipping interim 1xx heads and ignoring anything after the final head (trailers). Used by
// HttpClient for every response; input is whatever the server sent. Stands on HttpResponse.
#pragma once

#include <string>
#include <string_view>

#include "host/net/HttpResponse.h"

namespace host::net {

class HttpHeadParser {
 public:
  explicit HttpHeadParser(std::string url = {}) { Reset(std::move(url)); }

  // Starts over for a new response to `url`.
  void Reset(std::string url);
  // One line as received, with or without its line break.
  void FeedLine(std::string_view line);

  // True once the final (non-1xx) head has ended.
  bool complete() const { return complete_; }
  const HttpResponse& response() const { return response_; }

 private:
  std::string url_;
  HttpResponse response_;
  bool inHead_ = false;
  bool complete_ = false;
};

}  // namespace host::net
