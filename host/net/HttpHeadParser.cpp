#include "host/net/HttpHeadParser.h"

namespace host::net {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

void HttpHeadParser::Reset(std::string url) {
  url_ = std::move(url);
  response_ = HttpResponse{};
  response_.url = url_;
  inHead_ = false;
  complete_ = false;
}

void HttpHeadParser::FeedLine(std::string_view line) {
  if (complete_) return;  // trailers and anything else after the final head
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.substr(0, 5) == "HTTP/") {
    // Every head, interim or final, starts with a status line: "HTTP/1.1 200 OK".
    response_ = HttpResponse{};
    response_.url = url_;
    size_t space = line.find(' ');
    int status = 0;
    if (space != std::string_view::npos) {
      for (size_t i = space + 1; i < line.size() && i < space + 4 && IsDigit(line[i]); ++i) {
        status = status * 10 + (line[i] - '0');
      }
    }
    response_.status = status;
    inHead_ = true;
    return;
  }
  if (!inHead_) return;
  if (line.empty()) {
    inHead_ = false;
    // A head without a readable status counts as final, so the exchange cannot stall on it.
    if (response_.status >= 200 || response_.status < 100) complete_ = true;
    return;
  }
  if (line[0] == ' ' || line[0] == '\t') {
    // A folded continuation of the previous field.
    if (!response_.headers.empty()) {
      const auto& last = response_.headers.entries().back();
      std::string joined = last.second + " " + std::string(Trim(line));
      std::string name = last.first;
      response_.headers.Set(name, joined);
    }
    return;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  std::string_view name = Trim(line.substr(0, colon));
  if (name.empty()) return;
  response_.headers.Add(name, Trim(line.substr(colon + 1)));
}

}  // namespace host::net
