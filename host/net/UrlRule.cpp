/*
 * Splits absolute URLs into scheme, host and port and matches them against a rule's host list.
 * Split is the one parser: Allows runs it on the URL and on the list entries it tries, and
 * SameOrigin and OriginOf run it too, so both sides of a comparison are normalised alike. A URL it
 * cannot split is refused by Allows, gives an empty origin, and makes SameOrigin return a rule
 * with an empty list, which matches nothing.
 */
#include "host/net/UrlRule.h"

#include <cctype>

namespace host::net {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Trim(std::string_view text) {
  size_t start = 0, end = text.size();
  while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(start, end - start));
}

struct Parts {
  std::string scheme;  // lower case
  std::string host;    // lower case, brackets kept around an IPv6 address
  std::string port;    // "" when the URL names none
};

// Splits an absolute URL. False for anything but "scheme://authority" with a host and no user
// info, or with control characters, blanks or backslashes anywhere (forms that parsers read
// differently).
bool Split(std::string_view url, Parts& parts) {
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7F || c == '\\') return false;
  }
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  parts.scheme = Lower(url.substr(0, sep));
  for (char c : parts.scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  std::string_view authority = url.substr(sep + 3);
  // With no delimiter find_first_of gives npos, and substr then keeps the whole rest as the
  // authority.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  std::string_view port;
  if (authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
  } else {
    // The first colon ends the host, so an IPv6 address without brackets leaves colons in port and
    // fails the digit check below.
    const size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
  }
  if (host.empty()) return false;
  // An empty port passes: "a.example:" counts as naming none, and callers put the scheme's default
  // in its place.
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  parts.host = Lower(host);
  parts.port = std::string(port);
  return true;
}

std::string DefaultPort(const std::string& scheme) {
  return scheme == "https" ? "443" : scheme == "http" ? "80" : "";
}

}  // namespace

UrlRule UrlRule::Hosts(std::vector<std::string> hosts, bool allowPlainHttp) {
  UrlRule rule;
  rule.anyHost = false;
  rule.allowPlainHttp = allowPlainHttp;
  for (const std::string& entry : hosts) {
    std::string trimmed = Trim(entry);
    if (!trimmed.empty()) rule.hosts.push_back(Lower(trimmed));
  }
  return rule;
}

UrlRule UrlRule::SameOrigin(std::string_view url) {
  Parts parts;
  if (!Split(url, parts) || (parts.scheme != "https" && parts.scheme != "http")) return Hosts({}, false);
  const std::string port = parts.port.empty() ? DefaultPort(parts.scheme) : parts.port;
  return Hosts({parts.host + ":" + port}, parts.scheme == "http");
}

std::vector<std::string> UrlRule::SplitList(std::string_view list) {
  std::vector<std::string> entries;
  size_t start = 0;
  // A start equal to the size yields one last empty entry, which is dropped. For "a, b" start goes
  // 0, 2, 5 and the loop ends past the size of 4.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string entry = Trim(list.substr(start, comma - start));
    if (!entry.empty()) entries.push_back(std::move(entry));
    start = comma + 1;
  }
  return entries;
}

bool UrlRule::Allows(std::string_view url, std::string* why) const {
  auto refuse = [&](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  Parts parts;
  if (!Split(url, parts)) return refuse("not an absolute address with a host");
  // Refusals quote this origin rather than url, which keeps the path and query out of the reason
  // text.
  const std::string origin = OriginOf(url);
  if (parts.scheme != "https" && parts.scheme != "http") return refuse(origin + ": the scheme is not https");
  if (parts.scheme == "http" && !allowPlainHttp)
    return refuse(origin + ": plain http to a host that is not local");
  if (anyHost) return true;
  const std::string port = parts.port.empty() ? DefaultPort(parts.scheme) : parts.port;
  for (const std::string& entry : hosts) {
    Parts allowed;
    // An entry has no scheme of its own, so it borrows the request's: "a.example" stands for port
    // 443 under https and port 80 under http. An entry that does not split is skipped and the
    // others still count.
    if (!Split(parts.scheme + "://" + entry, allowed)) continue;
    const std::string allowedPort = allowed.port.empty() ? DefaultPort(parts.scheme) : allowed.port;
    if (allowed.host == parts.host && allowedPort == port) return true;
  }
  return refuse(origin + ": the host is not one this request may reach");
}

std::string OriginOf(std::string_view url) {
  Parts parts;
  if (!Split(url, parts)) return {};
  std::string origin = parts.scheme + "://" + parts.host;
  if (!parts.port.empty() && parts.port != DefaultPort(parts.scheme)) origin += ":" + parts.port;
  return origin;
}

}  // namespace host::net
