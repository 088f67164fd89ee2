#include "host/core/PropertyList.h"

#include <locale.h>
#include <plist/plist.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_set>
#include <vector>

#include "host/core/AtomicFile.h"

namespace host {

namespace {

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Strings that libplist hands out are malloc'd copies.
struct MallocFree {
  void operator()(void* p) const { free(p); }
};
template <typename T>
using Malloced = std::unique_ptr<T, MallocFree>;

ErrorPtr Fail(int64_t code, const std::string& what) {
  return Error::Make(PropertyList::kErrorDomain, code, "property list: " + what);
}

bool HasNul(const std::string& s) {
  return s.find('\0') != std::string::npos;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. libplist writes
// other bytes into files it cannot read back, so such text is refused before writing.
bool IsUtf8(const std::string& s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Text a property list can hold: valid UTF-8 without NUL characters.
bool IsWritableText(const std::string& s) {
  return !HasNul(s) && IsUtf8(s);
}

// What libplist would read otherwise than the bytes say, found in the object table of a binary
// property list (every bound checked) so that the list is refused before libplist sees it:
// - text holding a NUL character (UTF-16 can encode one in a key, and libplist 2.2 aborts the
//   process on such a key; it cuts ASCII text short at one);
// - UTF-16 text with a lone surrogate (libplist drops it, so "k\uD800" and "k\uDC00" both read as
//   "k", and the second key takes the first's place);
// - a 16-byte integer outside int64 (libplist keeps its low 8 bytes: 2^64 + 5 reads as 5). Our
//   writer never writes that width; an int64 in it (the high half the low half's sign) is read.
// Malformed tables are left for libplist to refuse.
ErrorPtr CheckBinaryObjects(const uint8_t* p, size_t size) {
  constexpr size_t kHeader = 8, kTrailer = 32;
  if (size < kHeader + kTrailer) return nullptr;
  auto readBE = [&](size_t at, size_t width, uint64_t* v) {
    if (width == 0 || width > 8 || at > size || size - at < width) return false;
    uint64_t r = 0;
    for (size_t i = 0; i < width; ++i) r = (r << 8) | p[at + i];
    *v = r;
    return true;
  };
  const size_t trailer = size - kTrailer;
  const size_t offsetWidth = p[trailer + 6];
  uint64_t count = 0, tableAt = 0;
  if (!readBE(trailer + 8, 8, &count) || !readBE(trailer + 24, 8, &tableAt)) return nullptr;
  if (offsetWidth == 0 || offsetWidth > 8 || tableAt > trailer) return nullptr;
  if (count > (trailer - tableAt) / offsetWidth) return nullptr;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t at = 0;
    if (!readBE(static_cast<size_t>(tableAt + i * offsetWidth), offsetWidth, &at) || at >= trailer) continue;
    const uint8_t marker = p[at];
    if (marker == 0x14) {  // an integer of 16 bytes
      uint64_t high = 0, low = 0;
      if (!readBE(static_cast<size_t>(at) + 1, 8, &high) || !readBE(static_cast<size_t>(at) + 9, 8, &low))
        continue;
      if (high != ((low >> 63) != 0 ? ~uint64_t{0} : 0))
        return Fail(PropertyList::kUnreadable, "an integer outside 64 bits");
      continue;
    }
    const bool utf16 = (marker & 0xF0) == 0x60;
    if (!utf16 && (marker & 0xF0) != 0x50) continue;  // UTF-16 or ASCII text
    const size_t unitBytes = utf16 ? 2 : 1;
    uint64_t units = marker & 0x0F;
    size_t pos = static_cast<size_t>(at) + 1;
    if (units == 0x0F) {  // the length follows as an integer object
      if (pos >= size || (p[pos] & 0xF0) != 0x10) continue;
      const size_t width = size_t{1} << (p[pos] & 0x0F);
      if (!readBE(pos + 1, width, &units)) continue;
      pos += 1 + width;
    }
    if (pos > size || units > (size - pos) / unitBytes) continue;
    for (uint64_t u = 0; u < units; ++u) {
      if (!utf16) {
        if (p[pos + u] == 0) return Fail(PropertyList::kUnreadable, "text with a NUL character");
        continue;
      }
      const uint32_t unit = (uint32_t{p[pos + 2 * u]} << 8) | p[pos + 2 * u + 1];
      if (unit == 0) return Fail(PropertyList::kUnreadable, "text with a NUL character");
      if (unit >= 0xD800 && unit <= 0xDFFF) {
        // A high surrogate followed by a low one is one character; any other is half of none.
        const uint32_t next =
            u + 1 < units ? (uint32_t{p[pos + 2 * (u + 1)]} << 8) | p[pos + 2 * (u + 1) + 1] : 0;
        if (unit > 0xDBFF || next < 0xDC00 || next > 0xDFFF)
          return Fail(PropertyList::kUnreadable, "text with a lone UTF-16 surrogate");
        ++u;
      }
    }
  }
  return nullptr;
}

// Whether the quoted parts of a tag, a declaration or a processing instruction, from `at` to
// `end`, are plain: every quote closed before `end`, neither kind inside the other, and no angle
// bracket inside either. Only then does every reader find the same end of the markup (libplist
// skips quoted text, so a '>' or a closing tag inside quotes would hide nesting from the scan).
bool QuotesArePlain(const uint8_t* p, size_t at, size_t end) {
  uint8_t quote = 0;
  for (size_t i = at; i < end; ++i) {
    const uint8_t c = p[i];
    if (quote == 0) {
      if (c == '"' || c == '\'') quote = c;
    } else if (c == quote) {
      quote = 0;
    } else if (c == '"' || c == '\'' || c == '<' || c == '>') {
      return false;
    }
  }
  return quote == 0;
}

// Whether the text of an <integer> element, from `at` up to its end tag, is what the writer
// writes for an int64: an optional minus and decimal digits without a leading zero, of a value
// within int64. libplist reads other text as some number (beyond the range as the nearest bound
// or as its unsigned bit pattern: 18446744073709551615 as -1, -9223372036854775809 as the largest
// int64; "12ab" as 12; digits after a leading zero as octal: "071512" as 29514).
bool IsInt64Text(const uint8_t* p, size_t at, size_t n) {
  if (at > n) return false;
  const bool negative = at < n && p[at] == '-';
  size_t i = at + (negative ? 1 : 0);
  const uint64_t most = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t value = 0;
  const size_t digitsAt = i;
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
    const uint64_t digit = p[i] - '0';
    if (value > (most - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (i - digitsAt > 1 && p[digitsAt] == '0') return false;
  static constexpr char kEnd[] = "</integer>";
  constexpr size_t kEndLength = sizeof kEnd - 1;
  return i > digitsAt && n - i >= kEndLength && std::memcmp(p + i, kEnd, kEndLength) == 0;
}

// Dates are kept as whole microseconds since 2001-01-01 UTC: the writer writes a Value date as its
// nearest microsecond, and the reader takes the seconds a file holds to their nearest microsecond,
// each computed exactly (not through a product that rounds), so that every date read is written
// back as the same microsecond, and reads back as the same Value date, at every later save.
constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kEarliestMicros =
    static_cast<int64_t>(PropertyList::kEarliestDate - PropertyList::kDateOffset) * kMicrosPerSecond;
constexpr int64_t kLatestMicros =
    static_cast<int64_t>(PropertyList::kLatestDate - PropertyList::kDateOffset) * kMicrosPerSecond;

// A real, a date or data of an XML list as its text says, in the order of the list: libplist reads
// any text in these as some value ("12ab" as 12, a bad date as 1970, "!!!!" as no bytes) and drops
// a date's fraction, so the text of each is read here, by the writers' rules, and the value
// libplist built is taken from it.
struct XmlLeaf {
  enum class Kind { kReal, kDate, kData } kind = Kind::kReal;
  double real = 0;
  int64_t micros = 0;  // a date's, since 2001
  Bytes data;
};

// The text of a <real> as writers write it: "nan", "+infinity", "-infinity", or decimal digits
// (no leading zero before another digit) with an optional minus, fraction and exponent, of a
// finite value that is zero only when every digit is. Anything else (spaces, a plus, a comma, a
// bare point, hexadecimal, a value too large or too small for a double) is refused.
bool RealText(const uint8_t* p, size_t at, size_t end, double* out) {
  const std::string text(reinterpret_cast<const char*>(p + at), end - at);
  if (text == "nan") {
    *out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (text == "+infinity" || text == "-infinity") {
    *out =
        text[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  auto digits = [&](bool* nonZero) {
    const size_t from = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (nonZero && text[i] != '0') *nonZero = true;
    }
    return i - from;
  };
  bool nonZero = false;
  const size_t intAt = i;
  const size_t whole = digits(&nonZero);
  if (whole == 0 || (whole > 1 && text[intAt] == '0')) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digits(&nonZero) == 0) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits(nullptr) == 0) return false;
  }
  if (i != text.size()) return false;
  static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  const double value = strtod_l(text.c_str(), nullptr, c);
  if (!std::isfinite(value) || (value == 0 && nonZero)) return false;
  *out = value;
  return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The text of a <date> as writers write it, "YYYY-MM-DDTHH:MM:SSZ" in UTC, a real day and time of
// day, with a fraction of one to six digits before the Z (ours writes one for a date that has it),
// as microseconds since 2001. Null when it is; else kUnreadable, or kDateOutOfRange for a date
// outside the writer's range.
ErrorPtr DateText(const uint8_t* p, size_t at, size_t end, int64_t* micros) {
  const std::string t(reinterpret_cast<const char*>(p + at), end - at);
  auto bad = [] { return Fail(PropertyList::kUnreadable, "a date that is not YYYY-MM-DDTHH:MM:SSZ"); };
  auto number = [&](size_t from, size_t count, int64_t* v) {
    int64_t r = 0;
    for (size_t k = from; k < from + count; ++k) {
      if (k >= t.size() || t[k] < '0' || t[k] > '9') return false;
      r = r * 10 + (t[k] - '0');
    }
    *v = r;
    return true;
  };
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (t.size() < 20 || !number(0, 4, &year) || t[4] != '-' || !number(5, 2, &month) || t[7] != '-' ||
      !number(8, 2, &day) || t[10] != 'T' || !number(11, 2, &hour) || t[13] != ':' ||
      !number(14, 2, &minute) || t[16] != ':' || !number(17, 2, &second))
    return bad();
  int64_t fraction = 0;
  size_t i = 19;
  if (t[i] == '.') {
    size_t count = 0;
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++count) {
      if (count < 6) fraction = fraction * 10 + (t[i] - '0');
    }
    if (count == 0 || count > 6) return bad();
    for (; count < 6; ++count) fraction *= 10;
  }
  if (i + 1 != t.size() || t[i] != 'Z') return bad();
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0) ||
      hour > 23 || minute > 59 || second > 59)
    return bad();
  const int64_t since1970 = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  const int64_t value =
      (since1970 - static_cast<int64_t>(PropertyList::kDateOffset)) * kMicrosPerSecond + fraction;
  if (value < kEarliestMicros || value > kLatestMicros)
    return Fail(PropertyList::kDateOutOfRange, "a date out of range: " + t);
  *micros = value;
  return nullptr;
}

// The text of a <data> as writers write it: base64 in groups of four, split anywhere by white
// space (writers break it into indented lines), padded only at its end, with no bits left over
// that a writer would have written as zero. Its bytes, or false.
bool DataText(const uint8_t* p, size_t at, size_t end, Bytes* out) {
  auto sextet = [](uint8_t c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<int> group;
  group.reserve(4);
  bool padded = false;
  out->clear();
  for (size_t i = at; i < end; ++i) {
    const uint8_t c = p[i];
    if (c == ' ' || c == '\t' || c == '\n') continue;
    if (padded && c != '=') return false;  // nothing after the padding but its own second '='
    if (c == '=') {
      if (group.size() < 2) return false;
      padded = true;
      group.push_back(-1);
    } else {
      const int v = sextet(c);
      if (v < 0) return false;
      group.push_back(v);
    }
    if (group.size() < 4) continue;
    const int known = group[2] < 0 ? 2 : group[3] < 0 ? 3 : 4;
    if (known == 2 && group[3] >= 0) return false;  // "ab=c"
    const uint32_t bits = (uint32_t(group[0]) << 18) | (uint32_t(group[1]) << 12) |
                          (uint32_t(known > 2 ? group[2] : 0) << 6) | uint32_t(known > 3 ? group[3] : 0);
    if ((known == 2 && (bits & 0xFFFF) != 0) || (known == 3 && (bits & 0xFF) != 0)) return false;
    out->push_back(static_cast<uint8_t>(bits >> 16));
    if (known > 2) out->push_back(static_cast<uint8_t>(bits >> 8));
    if (known > 3) out->push_back(static_cast<uint8_t>(bits));
    group.clear();
    if (padded && known < 4) {
      // Only white space may follow.
      for (size_t k = i + 1; k < end; ++k)
        if (p[k] != ' ' && p[k] != '\t' && p[k] != '\n') return false;
      return true;
    }
  }
  return group.empty();
}

// The text of a leaf element that opens at `open` (just past its '>'): up to the next '<', which
// must begin its own end tag. False when markup (a comment, CDATA, a reference's '&') stands
// inside: no writer puts any there.
bool LeafText(const uint8_t* p, size_t open, size_t n, const std::string& name, size_t* textEnd) {
  if (open > n) return false;  // the tag itself was cut short
  size_t i = open;
  while (i < n && p[i] != '<') {
    if (p[i] == '&') return false;
    ++i;
  }
  const std::string end = "</" + name + ">";
  if (n - i < end.size() || std::memcmp(p + i, end.data(), end.size()) != 0) return false;
  *textEnd = i;
  return true;
}

// The nesting of containers (arrays and dictionaries, the root at level 1) and the number of
// values (keys included) of an XML property list, from its tags alone, without recursion: comments, CDATA,
// processing instructions and the document type are skipped. Text between tags is not looked at,
// but for an integer's (IsInt64Text) and the reals', dates' and data's, which are read into
// *leaves in the order of the list (XmlLeaf), and no NUL may stand anywhere (it is no XML character, and
// libplist cuts a key at one). Markup the scan could end elsewhere than libplist does is refused:
// quotes that are not plain (QuotesArePlain) and a document type with an internal subset, which
// no property list has. *valuesOut is the number of values the tags name.
ErrorPtr CheckXmlShape(const uint8_t* p, size_t n, uint64_t* valuesOut, std::vector<XmlLeaf>* leaves) {
  if (std::memchr(p, 0, n) != nullptr) return Fail(PropertyList::kUnreadable, "a NUL character");
  auto startsWith = [&](size_t at, const char* text) {
    const size_t len = std::strlen(text);
    return n - at >= len && std::memcmp(p + at, text, len) == 0;
  };
  auto skipPast = [&](size_t at, const char* end) -> size_t {
    const size_t len = std::strlen(end);
    for (size_t i = at; i + len <= n; ++i) {
      if (std::memcmp(p + i, end, len) == 0) return i + len;
    }
    return n;
  };
  int depth = 0;
  uint64_t values = 0;
  size_t i = 0;
  while (i < n) {
    if (p[i] != '<') {
      ++i;
      continue;
    }
    if (startsWith(i, "<!--")) {
      i = skipPast(i + 4, "-->");
      continue;
    }
    if (startsWith(i, "<![CDATA[")) {
      i = skipPast(i + 9, "]]>");
      continue;
    }
    if (startsWith(i, "<?")) {
      const size_t next = skipPast(i + 2, "?>");
      if (!QuotesArePlain(p, i + 2, next)) return Fail(PropertyList::kUnreadable, "malformed markup");
      i = next;
      continue;
    }
    if (startsWith(i, "<!")) {
      // The document type: no internal subset, nothing but plain quotes before its end.
      size_t j = i + 2;
      while (j < n && p[j] != '>') {
        if (p[j] == '[' || p[j] == ']' || p[j] == '<') {
          return Fail(PropertyList::kUnreadable, "a document type with an internal subset");
        }
        ++j;
      }
      if (!QuotesArePlain(p, i + 2, j)) return Fail(PropertyList::kUnreadable, "malformed markup");
      i = j + 1;
      continue;
    }
    const bool closing = i + 1 < n && p[i + 1] == '/';
    size_t nameAt = i + (closing ? 2 : 1);
    size_t nameEnd = nameAt;
    while (nameEnd < n && (std::isalnum(p[nameEnd]) != 0 || p[nameEnd] == '_' || p[nameEnd] == '-' ||
                           p[nameEnd] == ':' || p[nameEnd] == '.')) {
      ++nameEnd;
    }
    size_t end = nameEnd;
    while (end < n && p[end] != '>') {
      if (p[end] == '<') return Fail(PropertyList::kUnreadable, "malformed markup");
      ++end;
    }
    if (!QuotesArePlain(p, nameEnd, end)) return Fail(PropertyList::kUnreadable, "malformed markup");
    const bool selfClosing = end < n && end > i && p[end - 1] == '/';
    const std::string name(reinterpret_cast<const char*>(p + nameAt), nameEnd - nameAt);
    const bool container = name == "array" || name == "dict";
    if (closing) {
      if (container && depth > 0) --depth;
    } else if (!name.empty() && name != "plist") {
      if (++values > PropertyList::kMaxValues) return Fail(PropertyList::kTooDeep, "too many values");
      if (container && !selfClosing && ++depth > PropertyList::kMaxDepth) {
        return Fail(PropertyList::kTooDeep, "nesting too deep");
      }
      if (name == "integer" && (selfClosing || !IsInt64Text(p, end + 1, n)))
        return Fail(PropertyList::kUnreadable, "an integer that is not decimal digits within 64 bits");
      if (name == "real" || name == "date" || name == "data") {
        XmlLeaf leaf;
        size_t textEnd = end + 1;
        if (selfClosing ? name != "data" : !LeafText(p, end + 1, n, name, &textEnd))
          return Fail(PropertyList::kUnreadable, "a " + name + " without plain text");
        if (name == "real") {
          leaf.kind = XmlLeaf::Kind::kReal;
          if (!RealText(p, end + 1, textEnd, &leaf.real))
            return Fail(PropertyList::kUnreadable, "a real that is not a decimal number, nan or infinity");
        } else if (name == "date") {
          leaf.kind = XmlLeaf::Kind::kDate;
          if (ErrorPtr err = DateText(p, end + 1, textEnd, &leaf.micros)) return err;
        } else {
          leaf.kind = XmlLeaf::Kind::kData;
          if (!selfClosing && !DataText(p, end + 1, textEnd, &leaf.data))
            return Fail(PropertyList::kUnreadable, "data that is not base64");
        }
        leaves->push_back(std::move(leaf));
      }
    }
    i = end + 1;
  }
  *valuesOut = values;
  return nullptr;
}

// The same for a binary property list, from its object table: the depth and the number of
// values of the tree that reading it would build (an object referred to twice counts twice),
// walked with a stack of its own. An object that contains itself is refused; a table that is
// malformed in other ways is left for libplist to refuse.
ErrorPtr CheckBinaryShape(const uint8_t* p, size_t size) {
  constexpr size_t kHeader = 8, kTrailer = 32;
  if (size < kHeader + kTrailer) return nullptr;
  auto readBE = [&](size_t at, size_t width, uint64_t* v) {
    if (width == 0 || width > 8 || at > size || size - at < width) return false;
    uint64_t r = 0;
    for (size_t k = 0; k < width; ++k) r = (r << 8) | p[at + k];
    *v = r;
    return true;
  };
  const size_t trailer = size - kTrailer;
  const size_t offsetWidth = p[trailer + 6];
  const size_t refWidth = p[trailer + 7];
  uint64_t count = 0, top = 0, tableAt = 0;
  if (!readBE(trailer + 8, 8, &count) || !readBE(trailer + 16, 8, &top) ||
      !readBE(trailer + 24, 8, &tableAt)) {
    return nullptr;
  }
  if (offsetWidth == 0 || offsetWidth > 8 || refWidth == 0 || refWidth > 8 || tableAt > trailer)
    return nullptr;
  if (count == 0 || count > (trailer - tableAt) / offsetWidth || top >= count) return nullptr;

  // Where an object's references start and how many there are (0 for anything but a
  // container); false for an object that cannot be read.
  auto references = [&](uint64_t object, size_t* refsAt, uint64_t* refs) {
    uint64_t at = 0;
    if (!readBE(static_cast<size_t>(tableAt + object * offsetWidth), offsetWidth, &at) || at >= trailer) {
      return false;
    }
    const uint8_t marker = p[at];
    const uint8_t kind = marker & 0xF0;
    *refs = 0;
    *refsAt = 0;
    if (kind != 0xA0 && kind != 0xC0 && kind != 0xD0) return true;
    uint64_t n = marker & 0x0F;
    size_t pos = static_cast<size_t>(at) + 1;
    if (n == 0x0F) {
      if (pos >= size || (p[pos] & 0xF0) != 0x10) return false;
      const size_t width = size_t{1} << (p[pos] & 0x0F);
      if (!readBE(pos + 1, width, &n)) return false;
      pos += 1 + width;
    }
    if (kind == 0xD0) {
      if (n > std::numeric_limits<uint64_t>::max() / 2) return false;
      n *= 2;  // keys, then values
    }
    if (pos > size || n > (size - pos) / refWidth) return false;
    *refsAt = pos;
    *refs = n;
    return true;
  };

  struct Frame {
    uint64_t object;
    size_t refsAt;
    uint64_t refs;
    uint64_t next;
    int childDepth;
    uint64_t values;
  };
  enum : uint8_t { kUnseen = 0, kOpen = 1, kDone = 2 };
  std::vector<uint8_t> state(static_cast<size_t>(count), kUnseen);
  std::vector<int> depthOf(static_cast<size_t>(count), 0);
  std::vector<uint64_t> valuesOf(static_cast<size_t>(count), 0);
  std::vector<Frame> stack;
  auto open = [&](uint64_t object) -> bool {
    Frame frame{object, 0, 0, 0, 0, 1};
    if (!references(object, &frame.refsAt, &frame.refs)) frame.refs = 0;
    state[object] = kOpen;
    stack.push_back(frame);
    return true;
  };
  open(top);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next < frame.refs) {
      uint64_t child = 0;
      readBE(frame.refsAt + static_cast<size_t>(frame.next) * refWidth, refWidth, &child);
      ++frame.next;
      if (child >= count) continue;  // libplist refuses it
      if (state[child] == kOpen) return Fail(PropertyList::kUnreadable, "an object contains itself");
      if (state[child] == kDone) {
        frame.childDepth = std::max(frame.childDepth, depthOf[child]);
        frame.values = std::min(frame.values + valuesOf[child], PropertyList::kMaxValues + 1);
        if (frame.values > PropertyList::kMaxValues) return Fail(PropertyList::kTooDeep, "too many values");
        continue;
      }
      if (stack.size() > static_cast<size_t>(PropertyList::kMaxDepth)) {
        return Fail(PropertyList::kTooDeep, "nesting too deep");
      }
      open(child);
      continue;
    }
    // Every reference of this object is done: a container is one level above its deepest child.
    const bool container = frame.refsAt != 0;
    const Frame done = frame;
    stack.pop_back();
    const int depth = container ? done.childDepth + 1 : 0;
    if (depth > PropertyList::kMaxDepth) return Fail(PropertyList::kTooDeep, "nesting too deep");
    state[done.object] = kDone;
    depthOf[done.object] = depth;
    valuesOf[done.object] = done.values;
    if (!stack.empty()) {
      Frame& parent = stack.back();
      parent.childDepth = std::max(parent.childDepth, depth);
      parent.values = std::min(parent.values + done.values, PropertyList::kMaxValues + 1);
      if (parent.values > PropertyList::kMaxValues) return Fail(PropertyList::kTooDeep, "too many values");
    } else if (done.values > PropertyList::kMaxValues) {
      return Fail(PropertyList::kTooDeep, "too many values");
    }
  }
  return nullptr;
}

// The microsecond nearest to `seconds - origin` (halves away from zero), exactly; false for a value
// that is not finite or more than 2^40 seconds from the origin (far beyond every date we keep).
bool NearestMicros(double seconds, int64_t origin, int64_t* micros) {
  if (!std::isfinite(seconds) || std::fabs(seconds - static_cast<double>(origin)) > 1099511627776.0)
    return false;
  int exponent = 0;
  const double fraction = std::frexp(seconds, &exponent);  // seconds = fraction * 2^exponent
  if (exponent < -21) {  // less than a quarter of a microsecond: the origin's own microsecond
    *micros = -origin * kMicrosPerSecond;
    return true;
  }
  // seconds = mantissa / 2^shift, a 53-bit integer over a power of two (shift from 12 to 74
  // within the range above); the difference times 10^6 over the same power is exact in 128 bits.
  const __int128 mantissa = static_cast<__int128>(std::ldexp(fraction, 53));
  const int shift = 53 - exponent;
  const __int128 unit = __int128{1} << shift;
  const __int128 scaled = mantissa * kMicrosPerSecond - __int128{origin} * kMicrosPerSecond * unit;
  const __int128 magnitude = scaled < 0 ? -scaled : scaled;
  const __int128 rounded = (magnitude + unit / 2) / unit;
  *micros = static_cast<int64_t>(scaled < 0 ? -rounded : rounded);
  return true;
}

// The microseconds since 2001 the writer writes for a Value date (seconds since 1970); false for
// a date outside PropertyList::kEarliestDate to kLatestDate.
bool DateMicros(double date, int64_t* micros) {
  if (!(date >= PropertyList::kEarliestDate && date <= PropertyList::kLatestDate)) return false;
  return NearestMicros(date, static_cast<int64_t>(PropertyList::kDateOffset), micros);
}

// The Value date (seconds since 1970) of microseconds since 2001: the double nearest to it, within
// a quarter of a microsecond over the whole range, so DateMicros gives the same microseconds back.
double DateOfMicros(int64_t micros) {
  const int64_t whole = micros / kMicrosPerSecond, rest = micros % kMicrosPerSecond;
  return (PropertyList::kDateOffset + static_cast<double>(whole)) + static_cast<double>(rest) / 1e6;
}

// The seconds since 2001 a date node of libplist holds, exactly: libplist hands them back only cut
// to whole microseconds toward zero (and the sign lost below one second), so the node is written
// alone as a binary list and its stored number read from that. False when libplist cannot.
bool NodeSeconds(plist_t node, double* seconds) {
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(node, &bytes, &length);
  Malloced<char> owned(bytes);
  constexpr size_t kTrailer = 32;
  if (bytes == nullptr || length < 8 + kTrailer) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  const size_t trailer = length - kTrailer;
  auto readBE = [&](size_t at, size_t width, uint64_t* v) {
    if (width == 0 || width > 8 || at > length || length - at < width) return false;
    uint64_t r = 0;
    for (size_t i = 0; i < width; ++i) r = (r << 8) | p[at + i];
    *v = r;
    return true;
  };
  uint64_t top = 0, tableAt = 0, at = 0, bits = 0;
  if (!readBE(trailer + 16, 8, &top) || !readBE(trailer + 24, 8, &tableAt)) return false;
  const size_t offsetWidth = p[trailer + 6];
  if (!readBE(static_cast<size_t>(tableAt + top * offsetWidth), offsetWidth, &at) || at >= trailer ||
      p[at] != 0x33 || !readBE(static_cast<size_t>(at) + 1, 8, &bits))
    return false;
  std::memcpy(seconds, &bits, sizeof bits);
  return true;
}

// What the writer refuses: PropertyList::CheckWritable, one level of the tree at a time.
ErrorPtr CheckTree(const Value& v, int depth) {
  switch (v.type()) {
    case Value::Type::Null:
      return Fail(PropertyList::kUnwritable, "a null value");
    case Value::Type::String:
      if (!IsWritableText(v.asString()))
        return Fail(PropertyList::kUnwritable, "a string that is not UTF-8 text without NUL characters");
      return nullptr;
    case Value::Type::Date: {
      int64_t micros = 0;
      if (!DateMicros(v.asDate(), &micros))
        return Fail(PropertyList::kDateOutOfRange, "date " + v.description() + " out of range");
      return nullptr;
    }
    case Value::Type::Array:
      if (depth > PropertyList::kMaxDepth) return Fail(PropertyList::kTooDeep, "nesting too deep");
      for (const Value& e : v.asArray()) {
        if (ErrorPtr err = CheckTree(e, depth + 1)) return err;
      }
      return nullptr;
    case Value::Type::Dictionary:
      if (depth > PropertyList::kMaxDepth) return Fail(PropertyList::kTooDeep, "nesting too deep");
      for (const auto& [key, value] : v.asDictionary()) {
        if (!IsWritableText(key))
          return Fail(PropertyList::kUnwritable, "a key that is not UTF-8 text without NUL characters");
        if (ErrorPtr err = CheckTree(value, depth + 1)) return err;
      }
      return nullptr;
    case Value::Type::Bool:
    case Value::Type::Int:
    case Value::Type::Double:
    case Value::Type::Decimal:
    case Value::Type::Data:
      return nullptr;
  }
  return nullptr;
}

// Builds libplist's tree of a tree that CheckWritable passed (so it holds no null, no date out of
// range and no nesting too deep). Null only when libplist is out of memory.
PlistPtr ToPlist(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null:
      return nullptr;
    case Value::Type::Bool:
      return PlistPtr(plist_new_bool(v.boolValue() ? 1 : 0));
    case Value::Type::Int:
      // libplist keeps integers as 64-bit patterns and writes them back as signed values.
      return PlistPtr(plist_new_uint(static_cast<uint64_t>(v.intValue())));
    case Value::Type::Double:
    case Value::Type::Decimal:
      return PlistPtr(plist_new_real(v.doubleValue()));
    case Value::Type::String:
      return PlistPtr(plist_new_string(v.asString().c_str()));
    case Value::Type::Data:
      return PlistPtr(plist_new_data(reinterpret_cast<const char*>(v.asData().data()), v.asData().size()));
    case Value::Type::Date: {
      // libplist keeps seconds plus microseconds (both with the date's sign) as one number.
      int64_t micros = 0;
      DateMicros(v.asDate(), &micros);
      return PlistPtr(plist_new_date(static_cast<int32_t>(micros / kMicrosPerSecond),
                                     static_cast<int32_t>(micros % kMicrosPerSecond)));
    }
    case Value::Type::Array: {
      PlistPtr array(plist_new_array());
      for (const Value& e : v.asArray()) {
        PlistPtr item = ToPlist(e);
        if (!array || !item) return nullptr;
        plist_array_append_item(array.get(), item.release());
      }
      return array;
    }
    case Value::Type::Dictionary: {
      PlistPtr dict(plist_new_dict());
      for (const auto& [key, value] : v.asDictionary()) {
        PlistPtr item = ToPlist(value);
        if (!dict || !item) return nullptr;
        plist_dict_set_item(dict.get(), key.c_str(), item.release());
      }
      return dict;
    }
  }
  return nullptr;
}

// The leaves an XML list's text held (CheckXmlShape), taken in the order of the tree; null for a
// binary list.
struct XmlLeaves {
  std::vector<XmlLeaf> leaves;
  size_t next = 0;
  const XmlLeaf* Take(XmlLeaf::Kind kind) {
    if (next >= leaves.size() || leaves[next].kind != kind) return nullptr;
    return &leaves[next++];
  }
};

ErrorPtr Misplaced() {
  return Fail(PropertyList::kUnreadable, "a value with no place in the tree");
}

ErrorPtr FromPlist(plist_t node, int depth, Value& out, XmlLeaves* xml) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      out = Value(b != 0);
      return nullptr;
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      out = Value(static_cast<int64_t>(u));
      return nullptr;
    }
    case PLIST_UID: {
      uint64_t u = 0;
      plist_get_uid_val(node, &u);
      out = Value(static_cast<int64_t>(u));
      return nullptr;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      if (xml) {
        // The text's value, which libplist read alike (else the two are not the same element).
        const XmlLeaf* leaf = xml->Take(XmlLeaf::Kind::kReal);
        if (!leaf ||
            (std::memcmp(&leaf->real, &d, sizeof d) != 0 && !(std::isnan(d) && std::isnan(leaf->real))))
          return Misplaced();
        d = leaf->real;
      }
      out = Value(d);
      return nullptr;
    }
    case PLIST_STRING: {
      uint64_t n = 0;
      const char* p = plist_get_string_ptr(node, &n);
      out = Value(p ? std::string(p, static_cast<size_t>(n)) : std::string());
      return nullptr;
    }
    case PLIST_KEY: {
      char* s = nullptr;
      plist_get_key_val(node, &s);
      Malloced<char> owned(s);
      out = Value(std::string(s ? s : ""));
      return nullptr;
    }
    case PLIST_DATA: {
      uint64_t n = 0;
      const char* p = plist_get_data_ptr(node, &n);
      out = Value::Data(p, p ? static_cast<size_t>(n) : 0);
      if (xml) {
        const XmlLeaf* leaf = xml->Take(XmlLeaf::Kind::kData);
        if (!leaf || leaf->data != out.asData()) return Misplaced();
      }
      return nullptr;
    }
    case PLIST_DATE: {
      int64_t micros = 0;
      if (xml) {
        // libplist reads the text's whole seconds (and drops any fraction): they must agree.
        const XmlLeaf* leaf = xml->Take(XmlLeaf::Kind::kDate);
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        const int64_t seconds =
            leaf ? leaf->micros / kMicrosPerSecond - (leaf->micros % kMicrosPerSecond < 0 ? 1 : 0) : 0;
        if (!leaf || seconds != sec) return Misplaced();
        micros = leaf->micros;
      } else {
        // The stored seconds since 2001 to their nearest microsecond, within the writer's range.
        double seconds = 0;
        if (!NodeSeconds(node, &seconds)) return Fail(PropertyList::kUnreadable, "an unreadable date");
        if (!NearestMicros(seconds, 0, &micros) || micros < kEarliestMicros || micros > kLatestMicros)
          return Fail(PropertyList::kDateOutOfRange, "a date out of range");
      }
      out = Value::Date(DateOfMicros(micros));
      return nullptr;
    }
    case PLIST_ARRAY: {
      if (depth > PropertyList::kMaxDepth) return Fail(PropertyList::kTooDeep, "nesting too deep");
      // Walked with an iterator: libplist finds an element by index by walking the array from
      // its start when it built the array itself (as its binary reader does).
      const uint32_t n = plist_array_get_size(node);
      ValueArray a;
      a.reserve(n);
      plist_array_iter it = nullptr;
      plist_array_new_iter(node, &it);
      Malloced<void> ownedIt(it);
      for (uint32_t i = 0; i < n; ++i) {
        plist_t item = nullptr;
        plist_array_next_item(node, it, &item);
        if (!item) return Fail(PropertyList::kUnreadable, "missing array element");
        Value e;
        if (ErrorPtr err = FromPlist(item, depth + 1, e, xml)) return err;
        a.push_back(std::move(e));
      }
      out = Value(std::move(a));
      return nullptr;
    }
    case PLIST_DICT: {
      if (depth > PropertyList::kMaxDepth) return Fail(PropertyList::kTooDeep, "nesting too deep");
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      Malloced<void> ownedIt(it);
      ValueDictionary d;
      d.reserve(plist_dict_get_size(node));
      // A binary list may name a key twice: no list of ours does, and keeping either value would
      // lose the other for good at the next save. (libplist's XML reader keeps the last itself:
      // Parse finds that by the number of values.) Found through a set of the keys, not a walk of
      // the entries per key.
      std::unordered_set<std::string> keys;
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        Malloced<char> ownedKey(key);
        if (!item) break;
        Value e;
        if (ErrorPtr err = FromPlist(item, depth + 1, e, xml)) return err;
        std::string name(key ? key : "");
        if (!keys.insert(name).second)
          return Fail(PropertyList::kUnreadable, "a key named twice in a dictionary");
        d.append(std::move(name), std::move(e));
      }
      out = Value(std::move(d));
      return nullptr;
    }
    default:
      return Fail(PropertyList::kUnreadable, "unknown node type");
  }
}

// The XML form of a tree that CheckWritable passed, written here rather than by libplist, which
// drops a date's fraction, writes -0.0 as 0.0 and leaves a CR in text (which XML reads as LF):
// every value is written as the text that reads back to it exactly. Indented with tabs.
void WriteXmlText(const std::string& text, std::string& out) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
}

void WriteXmlReal(double d, std::string& out) {
  if (std::isnan(d)) {
    out += "nan";
  } else if (std::isinf(d)) {
    out += d < 0 ? "-infinity" : "+infinity";
  } else {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);  // the shortest exact form
    const std::string text(buffer, result.ptr);
    out += text;
    if (text.find_first_not_of("-0123456789") == std::string::npos) out += ".0";
  }
}

// Days since 1970-01-01 to a year, month and day of the proleptic Gregorian calendar.
void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yoe + era * 400 + (*m <= 2 ? 1 : 0);
}

void WriteXmlDate(int64_t micros, std::string& out) {
  int64_t seconds = micros / kMicrosPerSecond, fraction = micros % kMicrosPerSecond;
  if (fraction < 0) {
    fraction += kMicrosPerSecond;
    --seconds;
  }
  seconds += static_cast<int64_t>(PropertyList::kDateOffset);
  int64_t days = seconds / 86400, time = seconds % 86400;
  if (time < 0) {
    time += 86400;
    --days;
  }
  int64_t y = 0, m = 0, d = 0;
  CivilFromDays(days, &y, &m, &d);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(time / 3600),
                static_cast<long long>(time / 60 % 60), static_cast<long long>(time % 60));
  out += buffer;
  if (fraction != 0) {
    std::snprintf(buffer, sizeof buffer, ".%06lld", static_cast<long long>(fraction));
    std::string digits(buffer);
    digits.erase(digits.find_last_not_of('0') + 1);
    out += digits;
  }
  out += 'Z';
}

void WriteXmlData(const Bytes& data, int depth, std::string& out) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr size_t kLine = 68;  // characters of base64 a line holds
  const std::string indent(static_cast<size_t>(depth), '\t');
  out += '\n';
  std::string line;
  for (size_t i = 0; i < data.size(); i += 3) {
    const uint32_t b0 = data[i], b1 = i + 1 < data.size() ? data[i + 1] : 0,
                   b2 = i + 2 < data.size() ? data[i + 2] : 0;
    const uint32_t bits = (b0 << 16) | (b1 << 8) | b2;
    line += kAlphabet[(bits >> 18) & 63];
    line += kAlphabet[(bits >> 12) & 63];
    line += i + 1 < data.size() ? kAlphabet[(bits >> 6) & 63] : '=';
    line += i + 2 < data.size() ? kAlphabet[bits & 63] : '=';
    if (line.size() >= kLine || i + 3 >= data.size()) {
      out += indent + line + '\n';
      line.clear();
    }
  }
  out += indent;
}

void WriteXmlValue(const Value& v, int depth, std::string& out) {
  const std::string indent(static_cast<size_t>(depth), '\t');
  out += indent;
  switch (v.type()) {
    case Value::Type::Null:
      break;  // refused by CheckWritable
    case Value::Type::Bool:
      out += v.boolValue() ? "<true/>" : "<false/>";
      break;
    case Value::Type::Int:
      out += "<integer>" + std::to_string(v.intValue()) + "</integer>";
      break;
    case Value::Type::Double:
    case Value::Type::Decimal:
      out += "<real>";
      WriteXmlReal(v.doubleValue(), out);
      out += "</real>";
      break;
    case Value::Type::String:
      out += "<string>";
      WriteXmlText(v.asString(), out);
      out += "</string>";
      break;
    case Value::Type::Data:
      out += "<data>";
      WriteXmlData(v.asData(), depth, out);
      out += "</data>";
      break;
    case Value::Type::Date: {
      int64_t micros = 0;
      DateMicros(v.asDate(), &micros);
      out += "<date>";
      WriteXmlDate(micros, out);
      out += "</date>";
      break;
    }
    case Value::Type::Array:
      if (v.asArray().empty()) {
        out += "<array/>";
        break;
      }
      out += "<array>\n";
      for (const Value& e : v.asArray()) WriteXmlValue(e, depth + 1, out);
      out += indent + "</array>";
      break;
    case Value::Type::Dictionary:
      if (v.asDictionary().empty()) {
        out += "<dict/>";
        break;
      }
      out += "<dict>\n";
      for (const auto& [key, value] : v.asDictionary()) {
        out += indent + "\t<key>";
        WriteXmlText(key, out);
        out += "</key>\n";
        WriteXmlValue(value, depth + 1, out);
      }
      out += indent + "</dict>";
      break;
  }
  out += '\n';
}

// The values of a tree as a reader of its list counts them (every container, key and other value),
// counted no further than past `limit`, nor deeper than a list may nest (ToPlist refuses that).
uint64_t CountValues(const Value& v, uint64_t limit, int depth = 1) {
  uint64_t n = 1;
  if (depth > PropertyList::kMaxDepth) return n;
  if (v.isArray()) {
    for (const Value& e : v.asArray()) {
      if (n > limit) break;
      n += CountValues(e, limit - n + 1, depth + 1);
    }
  } else if (v.isDictionary()) {
    for (const auto& entry : v.asDictionary()) {
      if (n > limit) break;
      n += 1 + CountValues(entry.second, limit - n, depth + 1);
    }
  }
  return n;
}

}  // namespace

ErrorPtr PropertyList::CheckWritable(const Value& root) {
  // No list is written that its reader would refuse for its size.
  if (CountValues(root, kMaxValues) > kMaxValues) return Fail(kTooDeep, "too many values");
  return CheckTree(root, 1);
}

ErrorPtr PropertyList::Serialize(const Value& root, PropertyListFormat format, Bytes& out) {
  out.clear();
  if (ErrorPtr err = CheckWritable(root)) return err;
  if (format == PropertyListFormat::Xml) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    WriteXmlValue(root, 0, text);
    text += "</plist>\n";
    out.assign(text.begin(), text.end());
    return nullptr;
  }
  PlistPtr node = ToPlist(root);
  if (!node) return Fail(kUnwritable, "out of memory");
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(node.get(), &bytes, &length);
  if (!bytes) return Fail(kUnwritable, "libplist could not write the tree");
  out.assign(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + length);
  plist_to_bin_free(bytes);
  return nullptr;
}

ErrorPtr PropertyList::Parse(const uint8_t* data, size_t size, Value& out, PropertyListFormat* format) {
  out = Value();
  if (data == nullptr || size == 0) return Fail(kUnreadable, "no bytes");
  if (size > std::numeric_limits<uint32_t>::max()) return Fail(kUnreadable, "too large");
  const bool binary = plist_is_binary(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size)) != 0;
  // XML is read with its line ends as XML defines them: CR LF and a lone CR stand for LF (libplist
  // would keep a CR in text; a CR the text holds is written as a character reference).
  Bytes lines;
  if (!binary && std::memchr(data, '\r', size) != nullptr) {
    lines.reserve(size);
    for (size_t i = 0; i < size; ++i) {
      if (data[i] != '\r') {
        lines.push_back(data[i]);
      } else if (i + 1 >= size || data[i + 1] != '\n') {
        lines.push_back('\n');
      }
    }
    data = lines.data();
    size = lines.size();
  }
  const char* p = reinterpret_cast<const char*>(data);
  const uint32_t n = static_cast<uint32_t>(size);
  uint64_t xmlValues = 0;
  XmlLeaves leaves;
  if (binary) {
    if (ErrorPtr err = CheckBinaryObjects(data, size)) return err;
    if (ErrorPtr err = CheckBinaryShape(data, size)) return err;
  } else if (ErrorPtr err = CheckXmlShape(data, size, &xmlValues, &leaves.leaves)) {
    return err;
  }
  plist_t raw = nullptr;
  if (binary) {
    plist_from_bin(p, n, &raw);
  } else {
    plist_from_xml(p, n, &raw);
  }
  PlistPtr node(raw);
  if (!node)
    return Fail(kUnreadable, binary ? "malformed binary property list" : "malformed XML property list");
  Value v;
  if (ErrorPtr err = FromPlist(node.get(), 1, v, binary ? nullptr : &leaves)) return err;
  // libplist's XML reader keeps one value of a key named twice in a dictionary (and cuts whatever
  // it cannot place): a tree of fewer values than the tags name lost some.
  if (!binary && (CountValues(v, kMaxValues) != xmlValues || leaves.next != leaves.leaves.size()))
    return Fail(kUnreadable, "a key named twice in a dictionary, or a value with no place in the tree");
  // What the writer would refuse is no list of ours: a store that kept it could never save again.
  if (ErrorPtr err = CheckWritable(v)) return err;
  out = std::move(v);
  if (format) *format = binary ? PropertyListFormat::Binary : PropertyListFormat::Xml;
  return nullptr;
}

ErrorPtr PropertyList::WriteToFile(const std::string& path, const Value& root, PropertyListFormat format,
                                   unsigned mode, size_t maxBytes) {
  Bytes bytes;
  if (ErrorPtr err = Serialize(root, format, bytes)) return err;
  if (bytes.size() > maxBytes) {
    return Fail(kTooLarge, "a list of " + std::to_string(bytes.size()) + " bytes, more than the " +
                               std::to_string(maxBytes) + " its file may hold: " + path);
  }
  return WriteFileAtomically(path, bytes, static_cast<mode_t>(mode));
}

ErrorPtr PropertyList::ReadFromFile(const std::string& path, Value& out, PropertyListFormat* format) {
  out = Value();
  Bytes bytes;
  if (ErrorPtr err = ReadFile(path, bytes)) return err;
  return Parse(bytes, out, format);
}

ReadOutcome PropertyList::ReadStoreDictionary(const std::string& path, ValueDictionary& out, const char* tag,
                                              ErrorPtr* error, size_t maxBytes, bool sayCannotReadNow) {
  out.clear();
  if (error) *error = nullptr;
  Bytes bytes;
  ErrorPtr err;
  ReadOutcome outcome = sayCannotReadNow ? ReadStoreFile(path, bytes, maxBytes, tag, &err)
                                         : NoteStoreReadQuietly(path, err = ReadFile(path, bytes, maxBytes));
  if (outcome == ReadOutcome::kRead) {
    Value root;
    err = Parse(bytes, root);
    if (!err && !root.isDictionary()) err = Fail(kUnreadable, "root is not a dictionary");
    // The store writes back what it read as a binary list within the same bound (a list written
    // by another writer can take more room in ours: its text as UTF-16, say); one it could not is
    // no file of ours, or it could never save again.
    Bytes back;
    if (!err) err = Serialize(root, PropertyListFormat::Binary, back);
    if (!err && back.size() > maxBytes) {
      err = Fail(kTooLarge, "a list that would be written back as " + std::to_string(back.size()) +
                                " bytes, more than the " + std::to_string(maxBytes) + " its file may hold");
    }
    if (!err) {
      out = root.asDictionary();
      return ReadOutcome::kRead;
    }
    outcome = OutcomeOf(err);
  }
  if (outcome == ReadOutcome::kDamaged) SetAsideDamaged(path, err->description(), tag);
  if (error) *error = err;
  return outcome;
}

}  // namespace host
