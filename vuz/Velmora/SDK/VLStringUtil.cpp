// VLStringUtil and the query-component helpers.
#include "vuz/Velmora/SDK/VLStringUtil.h"

#include <algorithm>
#include <cstdio>

#include "host/crypto/Base64.h"
#include "host/crypto/Digest.h"
#include "host/crypto/Hex.h"
#include "host/crypto/Uuid.h"

namespace {

// Converts text between raw strings, query strings, escaped URL or HTML text and digests, with no
// state kept between calls. Two escaping styles stand side by side: the free functions write a
// blank as "+" and leave most reserved characters, while VLStringUtil escapes all but the
// unreserved set. Text escaped by the first style has to be read by its own decoder, since the
// other would leave its blanks as plus signs. Both decoders end in PercentDecode, and both
// dictionary readers cut their input with Split. The digest helpers chain: text to SHA-1 bytes,
// then bytes to Base64 or hex.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Characters that may stand in a URL as they are: unreserved and reserved ones.
bool AllowedInUrl(unsigned char c) {
  static const std::string_view kReserved = "!*'();:@&=+$,/?%#[]";
  return IsUnreserved(c) || kReserved.find(static_cast<char>(c)) != std::string_view::npos;
}

// Takes an unsigned byte because a negative char would index outside kHex. The byte 0xC3 gives
// "%C3": 0xC3 >> 4 is 12 ("C") and 0xC3 & 15 is 3.
void Escape(unsigned char c, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  out->push_back('%');
  out->push_back(kHex[c >> 4]);
  out->push_back(kHex[c & 15]);
}

// -1 marks a character that is no hex digit, which lets PercentDecode tell a broken escape from a
// zero digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%4" at the end fails this test and is copied as
    // written, as is "%zz", whose digits give -1.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Together with the loop's own step this passes the three characters of the escape, so
        // decoded output is not decoded again: "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The parts are views into `text`, which must outlive them. There is one part more than there are
// separators: "" gives one empty part and "a&&b" gives "a", "" and "b".
std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

struct EntityPair {
  uint16_t unit;
  const char* entity;
};

// Sorted by code unit for binary search.
const EntityPair gEntityTable[] = {
    {0x0022, "&quot;"},   {0x0026, "&amp;"},    {0x0027, "&apos;"},   {0x003C, "&lt;"},
    {0x003E, "&gt;"},     {0x0152, "&OElig;"},  {0x0153, "&oelig;"},  {0x0160, "&Scaron;"},
    {0x0161, "&scaron;"}, {0x0178, "&Yuml;"},   {0x02C6, "&circ;"},   {0x02DC, "&tilde;"},
    {0x2002, "&ensp;"},   {0x2003, "&emsp;"},   {0x2009, "&thinsp;"}, {0x200C, "&zwnj;"},
    {0x200D, "&zwj;"},    {0x200E, "&lrm;"},    {0x200F, "&rlm;"},    {0x2013, "&ndash;"},
    {0x2014, "&mdash;"},  {0x2018, "&lsquo;"},  {0x2019, "&rsquo;"},  {0x201A, "&sbquo;"},
    {0x201C, "&ldquo;"},  {0x201D, "&rdquo;"},  {0x201E, "&bdquo;"},  {0x2020, "&dagger;"},
    {0x2021, "&Dagger;"}, {0x2030, "&permil;"}, {0x2039, "&lsaquo;"}, {0x203A, "&rsaquo;"},
    {0x20AC, "&euro;"},
};

// Serves both the search order and the equality test in stringByHtmlEscapingString, so the two
// cannot disagree.
int CompareEntityPairs(const EntityPair& a, const EntityPair& b) {
  return a.unit < b.unit ? -1 : (a.unit > b.unit ? 1 : 0);
}

// Decodes one UTF-8 sequence at text[i]; invalid bytes stand for themselves (as Latin-1).
uint32_t NextCodePoint(std::string_view text, size_t* i) {
  const auto b = static_cast<unsigned char>(text[*i]);
  // The lead byte gives the length: 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4. A stray
  // continuation byte gives 0 and is returned alone.
  size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || *i + len > text.size()) {
    ++*i;
    return b;
  }
  // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
  // 0x07 for four.
  uint32_t cp = len == 1 ? b : b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(text[*i + k]);
    if ((c & 0xC0) != 0x80) {
      // One byte is passed, not the whole claimed length, so a valid character right after a
      // broken lead byte is still read.
      ++*i;
      return b;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  *i += len;
  return cp;
}

}  // namespace

std::string StringByEncodingURLFormat(std::string_view text) {
  // The characters that carry meaning inside a query ("&", "=", "+", "#" and "%") are escaped
  // too, so a key or value holding them cannot split into other parameters or turn into blanks.
  static const std::string_view kQuerySyntax = "&=+#%";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ')
      out.push_back('+');
    else if (AllowedInUrl(c) && kQuerySyntax.find(ch) == std::string_view::npos)
      out.push_back(ch);
    else
      Escape(c, &out);
  }
  return out;
}

std::string StringByDecodingURLFormat(std::string_view text) {
  std::string plus(text);
  // Has to run before the percent escapes are undone, or a "+" that came from "%2B" would turn
  // into a blank: "a%2Bb+c" gives "a+b c".
  std::replace(plus.begin(), plus.end(), '+', ' ');
  return PercentDecode(plus);
}

host::ValueDictionary DictionaryFromQueryComponents(std::string_view query) {
  host::ValueDictionary out;
  for (std::string_view piece : Split(query, '&')) {
    auto parts = Split(piece, '=');
    if (parts.size() < 2) continue;
    std::string key = StringByDecodingURLFormat(parts[0]);
    host::Value value(StringByDecodingURLFormat(parts[1]));
    const host::Value* existing = out.find(key);
    if (!existing) {
      out.set(std::move(key), std::move(value));
    } else if (existing->isArray()) {
      // The stored value is read through a const pointer, so the array is copied, extended and set
      // again under the same key.
      host::ValueArray values = existing->asArray();
      values.push_back(std::move(value));
      out.set(std::move(key), host::Value(std::move(values)));
    } else {
      // The second occurrence of a key turns the single value into an array of two; later ones
      // take the branch above.
      out.set(std::move(key), host::Value(host::ValueArray{*existing, std::move(value)}));
    }
  }
  return out;
}

host::ValueDictionary QueryComponentsOfUrl(std::string_view url) {
  const size_t q = url.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = url.substr(q + 1);
  // The fragment is no part of the query: "?a=1#top" would otherwise give a the value "1#top".
  const size_t hash = query.find('#');
  if (hash != std::string_view::npos) query = query.substr(0, hash);
  return DictionaryFromQueryComponents(query);
}

// An array repeats its key, so {a: [1, 2], b: 3} gives "a=1&a=2&b=3". An empty array adds no pair;
// a dictionary holding nothing else gives an empty string, not nullopt.
std::optional<std::string> StringFromQueryComponents(const host::ValueDictionary& components) {
  if (components.empty()) return std::nullopt;
  std::string out;
  auto pair = [&](const std::string& key, const host::Value& value) {
    if (!out.empty()) out.push_back('&');
    out += StringByEncodingURLFormat(key);
    out.push_back('=');
    out += StringByEncodingURLFormat(value.description());
  };
  for (const auto& [key, value] : components) {
    if (value.isArray()) {
      for (const auto& element : value.asArray()) pair(key, element);
    } else {
      pair(key, value);
    }
  }
  return out;
}

std::string VLStringUtil::stringByUrlEncodingString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c))
      out.push_back(ch);
    else
      Escape(c, &out);
  }
  return out;
}

std::string VLStringUtil::stringByUrlDecodingString(std::string_view text) {
  return PercentDecode(text);
}

namespace {
// The values alone are escaped, so the caller must pass keys that can stand in a query as they
// are.
std::string QueryString(const host::ValueDictionary& query, bool quirky) {
  std::string out;
  bool first = true;
  for (const auto& [key, value] : query) {
    if (!first) out.push_back('&');
    first = false;
    std::string text;
    // Strings are taken as they are and other types through their description; `quirky` matters
    // for null values alone.
    if (value.isNull() && !quirky)
      text = "";
    else if (value.isString())
      text = value.asString();
    else
      text = value.description();
    out += key;
    out.push_back('=');
    out += VLStringUtil::stringByUrlEncodingString(text);
  }
  return out;
}
}  // namespace

std::string VLStringUtil::stringWithQuery(const host::ValueDictionary& query) {
  return QueryString(query, false);
}

std::string VLStringUtil::stringWithQueryQuirky(const host::ValueDictionary& query) {
  return QueryString(query, true);
}

host::ValueDictionary VLStringUtil::dictionaryWithQueryString(std::optional<std::string_view> query) {
  host::ValueDictionary out;
  if (!query) return out;
  std::string_view rest = *query;
  while (!rest.empty()) {
    // Cuts off one piece, then skips the whole run of separators behind it: "a=1&;b=2" yields
    // "a=1" and leaves "b=2". Both npos cases empty `rest`, which ends the loop.
    const size_t end = rest.find_first_of("&;");
    std::string_view piece = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    const size_t next = rest.find_first_not_of("&;");
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
    if (piece.empty()) continue;
    auto parts = Split(piece, '=');
    // A piece such as "a" or "a=b=c" has one or three parts and is left out.
    if (parts.size() != 2) continue;
    out.set(stringByUrlDecodingString(parts[0]), host::Value(stringByUrlDecodingString(parts[1])));
  }
  return out;
}

std::string VLStringUtil::stringByHtmlEscapingString(std::string_view text) {
  if (text.empty()) return std::string();
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    const uint32_t cp = NextCodePoint(text, &i);
    // Characters outside the Basic Multilingual Plane are two UTF-16 units, each escaped.
    if (cp > 0xFFFF) {
      // Example: U+1F600 gives v = 0xF600, so the units are 0xD800 + 0x3D = 55357 and 0xDC00 +
      // 0x200 = 56832, written "&#55357;&#56832;".
      const uint32_t v = cp - 0x10000;
      char buf[32];
      std::snprintf(buf, sizeof buf, "&#%u;&#%u;", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
      out += buf;
      continue;
    }
    const EntityPair key{static_cast<uint16_t>(cp), nullptr};
    // The first entry not below the key is found, which is a match only if its unit is equal,
    // hence the second test. The table must stay sorted for this to work.
    const EntityPair* found = std::lower_bound(
        std::begin(gEntityTable), std::end(gEntityTable), key,
        [](const EntityPair& a, const EntityPair& b) { return CompareEntityPairs(a, b) < 0; });
    if (found != std::end(gEntityTable) && CompareEntityPairs(*found, key) == 0) {
      out += found->entity;
    } else if (cp > 127) {
      // Decimal form: U+00E9 becomes "&#233;". ASCII without a named entity, control characters
      // included, is copied unchanged below.
      out += "&#" + std::to_string(cp) + ";";
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

host::Bytes VLStringUtil::dataDigestForString(std::string_view text) {
  return host::crypto::Sha1(text);
}

std::string VLStringUtil::base64EncodedStringForData(const host::Bytes& data) {
  // Trailing "=" is stripped, so the length varies with the input: a 20-byte digest takes 28
  // characters with one "=", leaving 27.
  std::string b64 = host::crypto::Base64UrlEncode(data);
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  return b64;
}

std::string VLStringUtil::hexEncodedStringForData(const host::Bytes& data) {
  return host::crypto::HexEncode(data);
}

std::string VLStringUtil::b64DigestForString(std::string_view text) {
  return base64EncodedStringForData(dataDigestForString(text));
}

std::string VLStringUtil::hexDigestForString(std::string_view text) {
  return hexEncodedStringForData(dataDigestForString(text));
}

std::string VLStringUtil::uuid() {
  // Hashing the UUID's text gives the token the same length and alphabet as the other digests
  // here.
  return b64DigestForString(host::crypto::Uuid::Random().ToString());
}
