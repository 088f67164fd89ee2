/*
 * Reads hexadecimal text, cuts the scheme and host out of URLs, and percent-escapes text. The
 * functions keep no state between calls. The two escapers share AppendEscape and differ in which
 * bytes they let through: one keeps URL punctuation, adjusted by the caller's lists, the other
 * only the unreserved characters.
 */
#include "net/Encode.h"

#include <cctype>

namespace TovanNet {
namespace Encode {

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 0;
}

bool IsUnreserved(unsigned char c) {
  return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

void AppendEscape(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

}  // namespace

bool hexStringToLong(const char* text, uint64_t& out) {
  if (text == nullptr) return false;
  out = 0;
  size_t length = 0;
  while (text[length] != '\0') ++length;
  // Digits are taken from the last character backwards. Sixteen of them fill 64 bits, so earlier
  // characters are ignored and the shift stays below 64. "1f" gives 0xf | 0x10 = 31.
  for (size_t distance = 0; distance < length && distance < 16; ++distance) {
    uint64_t digit = static_cast<uint64_t>(DigitValue(text[length - 1 - distance]));
    out |= digit << (4 * distance);
  }
  return true;
}

namespace URL {

void getHostNameFromURL(std::string& out, const char* url) {
  out.clear();
  if (url == nullptr) return;
  std::string_view text(url);
  size_t scheme = text.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return;
  for (size_t i = 0; i < scheme; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isalnum(c) == 0 && c != '+' && c != '-' && c != '.') return;
  }
  std::string_view authority = text.substr(scheme + 3);
  size_t end = authority.find_first_of("/?#");
  if (end != std::string_view::npos) authority = authority.substr(0, end);
  // User information goes before the port is looked for, because it may contain a colon itself:
  // "u:p@host:80" becomes "host:80", then "host".
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  // A bracketed IPv6 literal is full of colons, so it must be handled before the cut at the first
  // colon. Without a closing bracket the result stays empty.
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return;
    out.assign(authority.substr(1, close - 1));
    return;
  }
  size_t colon = authority.find(':');
  if (colon != std::string_view::npos) authority = authority.substr(0, colon);
  out.assign(authority);
}

std::string getSchemeFromURL(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string out;
  for (size_t i = 0; i < scheme; ++i)
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(url[i]))));
  return out;
}

}  // namespace URL

std::string urlEncodedString(std::string_view text, std::string_view escape, std::string_view ignore) {
  static const std::string_view kLegal = "!$&'()*+,-./:;=?@_~#";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool legal = std::isalnum(c) != 0 || kLegal.find(ch) != std::string_view::npos;
    bool mustEscape = !legal || escape.find(ch) != std::string_view::npos;
    // The ignore list wins over both other tests. "%" is not a legal character here, so text that
    // is already escaped is escaped again, "%20" becoming "%2520", unless "%" is ignored.
    if (mustEscape && ignore.find(ch) == std::string_view::npos) {
      AppendEscape(out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::string formEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // A space is written as %20, not as "+".
    if (IsUnreserved(c)) {
      out.push_back(ch);
    } else {
      AppendEscape(out, c);
    }
  }
  return out;
}

}  // namespace Encode
}  // namespace TovanNet
