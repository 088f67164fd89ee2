// A second reader of property lists, written apart from the one under test (it shares no code
// with it), for the fuzz targets of the property-list reader and of the stores that use it: binary
// lists are decoded here byte for byte, every integer of the layout (a count, an offset, a
// reference) at any width up to 16 bytes as a 128-bit number (UTF-16 text through iconv), XML lists
// by libxml2 (a NUL byte standing as U+FFFD, so that text around it is kept, and line ends read as
// XML reads them), their reals, dates and data from the element's text by the rules stated here. It
// tells what a list holds, every value and key to the bit (a date to its microsecond since 2001,
// every NaN as the one quiet NaN), and whether it holds what no list of ours can and another reader
// reads as something else: a key named twice in one dictionary (also after decoding, so keys that
// a reader dropping lone UTF-16 halves would merge), text with a NUL or a lone UTF-16 half, an
// integer outside int64 (in XML anything but decimal digits within it), a UID or a set, a date
// outside the writer's range, XML reals, dates or data in text no writer writes. It takes every list the
// reader under test takes (its layout is the looser of the two: objects anywhere before the trailer), so a
// target asks it of each list that was read: a reader that gives back a tree for a list judged not ours, or
// that this reader cannot read, or a tree other than the one described here, has read the file as other than
// it is.
#pragma once

#include <iconv.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "host/core/PropertyList.h"
#include "host/core/Value.h"

namespace plistref {

enum class Verdict {
  kOurs,     // read here; the tree is in Reference::root
  kNotOurs,  // holds what no list of ours can (Reference::why)
  kUnknown,  // malformed, or a form this reader does not take: nothing to compare
};

struct Node {
  enum class Kind { kBool, kInt, kReal, kDate, kData, kText, kArray, kDict } kind = Kind::kBool;
  bool flag = false;
  int64_t integer = 0;            // an integer, or a date's microseconds since 2001
  double real = 0;                // a real
  std::string bytes;              // text or data
  std::vector<std::string> keys;  // of a dictionary, in order
  std::vector<Node> items;        // of an array, or a dictionary's values
};

struct Reference {
  Verdict verdict = Verdict::kUnknown;
  std::string why;
  Node root;
};

namespace detail {

struct Outcome {
  bool notOurs = false;
  bool unknown = false;
  std::string why;
  void NotOurs(const std::string& what) {
    if (!notOurs) why = what;
    notOurs = true;
  }
};

// ---- values ----

// The microseconds of `seconds` (an IEEE double's bits) minus `originSeconds`, to the nearest
// (halves away from zero); false past 2^40 seconds or not finite.
inline bool Micros(double seconds, int64_t originSeconds, int64_t* out) {
  if (!(std::fabs(seconds) <= 2199023255552.0)) return false;  // 2^41, and NaN
  if (std::fabs(seconds) < 2.384185791015625e-07) {            // 2^-22: under half a microsecond
    *out = -originSeconds * 1000000;
    return true;
  }
  uint64_t bits = 0;
  std::memcpy(&bits, &seconds, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  __int128 m = static_cast<__int128>((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52));
  if ((bits >> 63) != 0) m = -m;
  const int shift = 1075 - biased;  // seconds = m / 2^shift, shift from 11 to 74 here
  const __int128 numerator =
      m * 1000000 - static_cast<__int128>(originSeconds) * 1000000 * (__int128{1} << shift);
  const __int128 magnitude = numerator < 0 ? -numerator : numerator;
  const __int128 q = (magnitude + (__int128{1} << (shift - 1))) >> shift;
  *out = static_cast<int64_t>(numerator < 0 ? -q : q);
  return true;
}

// The writer's range of dates, in microseconds since 2001: whole seconds within int32 but its least.
constexpr int64_t kEarliestMicros = (-int64_t{2147483647}) * 1000000;
constexpr int64_t kLatestMicros = int64_t{2147483647} * 1000000;

// The text of an XML real: "nan", "+infinity" or "inf", "-infinity" or "-inf", or
// [-]digits[.digits][(e|E)[+-]digits] without a leading zero before a digit, of a finite value,
// zero only when its digits are.
inline bool RealText(const std::string& t, double* v) {
  if (t == "nan") {
    *v = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (t == "+infinity" || t == "inf") {
    *v = HUGE_VAL;
    return true;
  }
  if (t == "-infinity" || t == "-inf") {
    *v = -HUGE_VAL;
    return true;
  }
  enum { kStart, kSign, kZero, kInt, kPoint, kFraction, kE, kESign, kExponent } state = kStart;
  bool nonZero = false;
  for (const char c : t) {
    const bool digit = c >= '0' && c <= '9';
    if (digit && state != kE && state != kESign && state != kExponent && c != '0') nonZero = true;
    switch (state) {
      case kStart:
      case kSign:
        if (c == '-' && state == kStart)
          state = kSign;
        else if (c == '0')
          state = kZero;
        else if (digit)
          state = kInt;
        else
          return false;
        break;
      case kZero:
      case kInt:
        if (digit && state == kInt) break;
        if (c == '.')
          state = kPoint;
        else if (c == 'e' || c == 'E')
          state = kE;
        else
          return false;
        break;
      case kPoint:
      case kFraction:
        if (digit)
          state = kFraction;
        else if ((c == 'e' || c == 'E') && state == kFraction)
          state = kE;
        else
          return false;
        break;
      case kE:
      case kESign:
        if ((c == '+' || c == '-') && state == kE)
          state = kESign;
        else if (digit)
          state = kExponent;
        else
          return false;
        break;
      case kExponent:
        if (!digit) return false;
        break;
    }
  }
  if (state != kZero && state != kInt && state != kFraction && state != kExponent) return false;
  errno = 0;
  const double value = std::strtod(t.c_str(), nullptr);
  if (std::isinf(value) || (value == 0 && nonZero)) return false;
  *v = value;
  return true;
}

// The text of an XML date: YYYY-MM-DDTHH:MM:SS[.1 to 6 digits]Z, a real day and time (told by the
// C library's own calendar), within the writer's range; its microseconds since 2001.
inline bool DateText(const std::string& t, int64_t* micros, bool* outOfRange) {
  *outOfRange = false;
  static const char kShape[] = "dddd-dd-ddTdd:dd:dd";
  if (t.size() < 20) return false;
  for (size_t i = 0; i < 19; ++i) {
    if (kShape[i] == 'd' ? !(t[i] >= '0' && t[i] <= '9') : t[i] != kShape[i]) return false;
  }
  std::string fraction;
  size_t i = 19;
  if (t[i] == '.') {
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) fraction += t[i];
    if (fraction.empty() || fraction.size() > 6) return false;
  }
  if (t.substr(i) != "Z") return false;
  struct tm fields {};
  fields.tm_year = std::atoi(t.substr(0, 4).c_str()) - 1900;
  fields.tm_mon = std::atoi(t.substr(5, 2).c_str()) - 1;
  fields.tm_mday = std::atoi(t.substr(8, 2).c_str());
  fields.tm_hour = std::atoi(t.substr(11, 2).c_str());
  fields.tm_min = std::atoi(t.substr(14, 2).c_str());
  fields.tm_sec = std::atoi(t.substr(17, 2).c_str());
  const struct tm asked = fields;
  const time_t since1970 = timegm(&fields);
  struct tm back {};
  if (!gmtime_r(&since1970, &back) || back.tm_year != asked.tm_year || back.tm_mon != asked.tm_mon ||
      back.tm_mday != asked.tm_mday || back.tm_hour != asked.tm_hour || back.tm_min != asked.tm_min ||
      back.tm_sec != asked.tm_sec)
    return false;
  while (fraction.size() < 6) fraction += '0';
  const int64_t value =
      (static_cast<int64_t>(since1970) - 978307200) * 1000000 + std::atoll(fraction.c_str());
  if (value < kEarliestMicros || value > kLatestMicros) {
    *outOfRange = true;
    return false;
  }
  *micros = value;
  return true;
}

// The text of XML data: base64 (RFC 4648) with white space anywhere, padded to whole groups of
// four, the bits past the last byte zero.
inline bool DataText(const std::string& t, std::string* bytes) {
  std::string clean;
  for (const char c : t) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') clean += c;
  }
  if (clean.size() % 4 != 0) return false;
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t pad = clean.size() >= 1 && clean.back() == '='
                         ? (clean.size() >= 2 && clean[clean.size() - 2] == '=' ? 2 : 1)
                         : 0;
  bytes->clear();
  uint64_t acc = 0;
  int bitsHeld = 0;
  for (size_t i = 0; i < clean.size() - pad; ++i) {
    const size_t v = kAlphabet.find(clean[i]);
    if (v == std::string::npos) return false;
    acc = (acc << 6) | v;
    bitsHeld += 6;
    if (bitsHeld >= 8) {
      bitsHeld -= 8;
      bytes->push_back(static_cast<char>((acc >> bitsHeld) & 0xFF));
    }
  }
  // What is left must be the zero bits of a last group cut short by its padding.
  return (acc & ((uint64_t{1} << bitsHeld) - 1)) == 0 && bitsHeld == (pad == 0 ? 0 : pad == 1 ? 2 : 4);
}

// ---- binary ----

// The layout, as this reader takes it: "bplist00", objects, the offset table, and a trailer of 32
// bytes whose last 26 are the offset width, the reference width (each 1 to 16 bytes), and the
// object count, top object and table offset (8 bytes each). Objects may lie anywhere between the
// header and the trailer. Every integer of the layout is read as a 128-bit number and must then
// fit 64 bits.
class Binary {
 public:
  Binary(const uint8_t* p, size_t n) : p_(p), n_(n) {}

  bool Read(Node* root, Outcome* out) {
    if (n_ < 40 || std::memcmp(p_, "bplist00", 8) != 0) return false;
    end_ = n_ - 32;
    offsetWidth_ = p_[end_ + 6];
    refWidth_ = p_[end_ + 7];
    uint64_t top = 0;
    if (!Number(end_ + 8, 8, &count_) || !Number(end_ + 16, 8, &top) || !Number(end_ + 24, 8, &table_))
      return false;
    if (offsetWidth_ < 1 || offsetWidth_ > 16 || refWidth_ < 1 || refWidth_ > 16) return false;
    if (table_ < 8 || table_ > end_ || count_ == 0 || top >= count_) return false;
    // Every offset of the table lies before the trailer.
    const unsigned __int128 tableBytes = static_cast<unsigned __int128>(count_) * offsetWidth_;
    if (tableBytes > end_ - table_) return false;
    out_ = out;
    return Object(top, 1, root);
  }

 private:
  // The big-endian number of `width` bytes at `at` (before `limit`), which must fit 64 bits.
  bool Number(uint64_t at, uint64_t width, uint64_t* v, uint64_t limit = 0) const {
    if (limit == 0) limit = n_;
    if (at > limit || limit - at < width || width == 0 || width > 16) return false;
    unsigned __int128 r = 0;
    for (uint64_t i = 0; i < width; ++i) r = (r << 8) | p_[at + i];
    if (r > std::numeric_limits<uint64_t>::max()) return false;
    *v = static_cast<uint64_t>(r);
    return true;
  }
  // The count of an object's marker at `at`, and where its contents start.
  bool Count(uint64_t at, uint64_t* count, uint64_t* contents) const {
    *count = p_[at] & 0x0F;
    *contents = at + 1;
    if (*count != 0x0F) return true;
    if (at + 1 >= end_) return false;
    const uint8_t marker = p_[at + 1];
    if ((marker >> 4) != 1 || (marker & 0x0F) > 4) return false;
    const uint64_t width = uint64_t{1} << (marker & 0x0F);
    if (!Number(at + 2, width, count, end_)) return false;
    *contents = at + 2 + width;
    return true;
  }
  bool Object(uint64_t index, int depth, Node* node) {
    if (depth > host::PropertyList::kMaxDepth + 1 || ++values_ > host::PropertyList::kMaxValues + 1)
      return false;
    uint64_t at = 0;
    if (index >= count_ || !Number(table_ + index * offsetWidth_, offsetWidth_, &at, end_) || at < 8 ||
        at >= end_)
      return false;
    const uint8_t marker = p_[at];
    const uint8_t kind = marker >> 4, low = marker & 0x0F;
    using K = Node::Kind;
    switch (kind) {
      case 0x0:
        if (marker != 0x08 && marker != 0x09) return false;
        node->kind = K::kBool;
        node->flag = marker == 0x09;
        return true;
      case 0x1: {
        if (low > 4) return false;
        const uint64_t width = uint64_t{1} << low;
        if (at + 1 + width > end_) return false;
        unsigned __int128 r = 0;
        for (uint64_t i = 0; i < width; ++i) r = (r << 8) | p_[at + 1 + i];
        __int128 value = 0;
        if (width < 8) {
          value = static_cast<__int128>(r);  // unsigned
        } else if (width == 8) {
          value = static_cast<int64_t>(static_cast<uint64_t>(r));
        } else {
          value = static_cast<__int128>(r);  // two's complement of 128 bits
        }
        node->kind = K::kInt;
        if (value < std::numeric_limits<int64_t>::min() || value > std::numeric_limits<int64_t>::max())
          out_->NotOurs("an integer outside int64");
        node->integer = static_cast<int64_t>(value);
        return true;
      }
      case 0x2: {
        if (low != 2 && low != 3) return false;
        const uint64_t width = uint64_t{1} << low;
        uint64_t bits = 0;
        if (!Number(at + 1, width, &bits, end_)) return false;
        node->kind = K::kReal;
        if (width == 4) {
          float f = 0;
          const uint32_t narrow = static_cast<uint32_t>(bits);
          std::memcpy(&f, &narrow, sizeof f);
          node->real = f;
        } else {
          std::memcpy(&node->real, &bits, sizeof bits);
        }
        // Every NaN stands for the one quiet NaN.
        if (node->real != node->real) node->real = std::numeric_limits<double>::quiet_NaN();
        return true;
      }
      case 0x3: {
        if (marker != 0x33) return false;
        uint64_t bits = 0;
        if (!Number(at + 1, 8, &bits, end_)) return false;
        node->kind = K::kDate;
        double seconds = 0;  // since 2001
        std::memcpy(&seconds, &bits, sizeof bits);
        if (!Micros(seconds, 0, &node->integer) || node->integer < kEarliestMicros ||
            node->integer > kLatestMicros)
          out_->NotOurs("a date outside the writer's range");
        return true;
      }
      case 0x4:
      case 0x5:
      case 0x6: {
        uint64_t count = 0, contents = 0;
        if (!Count(at, &count, &contents)) return false;
        const uint64_t unit = kind == 0x6 ? 2 : 1;
        if (contents > end_ || count > (end_ - contents) / unit) return false;
        node->kind = kind == 0x4 ? K::kData : K::kText;
        if (kind == 0x4) {
          node->bytes.assign(reinterpret_cast<const char*>(p_ + contents), count);
        } else if (kind == 0x5) {
          node->bytes.assign(reinterpret_cast<const char*>(p_ + contents), count);
          if (node->bytes.find('\0') != std::string::npos) out_->NotOurs("text with a NUL");
        } else {
          node->bytes = Utf8(p_ + contents, count);
        }
        return true;
      }
      case 0x8:
        out_->NotOurs("a UID");
        return false;
      case 0xB:
      case 0xC:
        out_->NotOurs("a set");
        return false;
      case 0xA:
      case 0xD: {
        uint64_t count = 0, contents = 0;
        if (!Count(at, &count, &contents)) return false;
        const unsigned __int128 refBytes =
            static_cast<unsigned __int128>(count) * refWidth_ * (kind == 0xD ? 2 : 1);
        if (contents > end_ || refBytes > end_ - contents) return false;
        node->kind = kind == 0xA ? K::kArray : K::kDict;
        std::set<std::string> seen;
        for (uint64_t i = 0; i < count; ++i) {
          uint64_t child = 0;
          if (kind == 0xD) {
            uint64_t key = 0;
            Node keyNode;
            if (!Number(contents + i * refWidth_, refWidth_, &key, end_) ||
                !Object(key, depth + 1, &keyNode) || keyNode.kind != K::kText)
              return false;
            if (!seen.insert(keyNode.bytes).second) out_->NotOurs("a key named twice: " + keyNode.bytes);
            node->keys.push_back(keyNode.bytes);
            if (!Number(contents + (count + i) * refWidth_, refWidth_, &child, end_)) return false;
          } else if (!Number(contents + i * refWidth_, refWidth_, &child, end_)) {
            return false;
          }
          node->items.emplace_back();
          if (!Object(child, depth + 1, &node->items.back())) return false;
        }
        return true;
      }
      default:
        return false;
    }
  }
  // Big-endian UTF-16 to UTF-8 by the C library's converter, which takes no lone surrogate; a NUL
  // is noted.
  std::string Utf8(const uint8_t* q, uint64_t units) {
    for (uint64_t i = 0; i < units; ++i) {
      if (q[2 * i] == 0 && q[2 * i + 1] == 0) out_->NotOurs("text with a NUL");
    }
    // One converter for the process (a list may refer to one text thousands of times), reset
    // before each use.
    static const iconv_t cd = iconv_open("UTF-8", "UTF-16BE");
    if (cd == reinterpret_cast<iconv_t>(-1)) abort();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string s(static_cast<size_t>(units) * 3 + 4, '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(q));
    size_t inLeft = static_cast<size_t>(units) * 2;
    char* outAt = s.data();
    size_t outLeft = s.size();
    if (iconv(cd, &in, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
      out_->NotOurs("a lone UTF-16 half");
    s.resize(s.size() - outLeft);
    return s;
  }

  const uint8_t* p_;
  size_t n_;
  uint64_t end_ = 0;  // where the trailer starts
  uint64_t offsetWidth_ = 0, refWidth_ = 0;
  uint64_t count_ = 0, table_ = 0, values_ = 0;
  Outcome* out_ = nullptr;
};

// ---- XML ----

inline std::string Name(xmlNodePtr e) {
  return reinterpret_cast<const char*>(e->name);
}
inline std::string Content(xmlNodePtr e) {
  xmlChar* c = xmlNodeGetContent(e);
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return s;
}
// The element children of e; false when e holds text other than white space beside them.
inline bool Elements(xmlNodePtr e, std::vector<xmlNodePtr>* out) {
  for (xmlNodePtr c = e->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      out->push_back(c);
    } else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      for (const char* t = reinterpret_cast<const char*>(c->content); t && *t; ++t)
        if (*t != ' ' && *t != '\t' && *t != '\n' && *t != '\r') return false;
    }
  }
  return true;
}
// Decimal digits with an optional minus, within int64, without a zero before another digit
// (a reader that takes C's number prefixes reads those digits as octal).
inline bool Int64Text(const std::string& s, int64_t* v) {
  const bool negative = !s.empty() && s[0] == '-';
  const size_t from = negative ? 1 : 0;
  if (s.size() == from) return false;
  if (s.size() - from > 1 && s[from] == '0') return false;
  const uint64_t most = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t value = 0;
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(s[i] - '0');
    if (value > (most - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *v = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
  return true;
}

inline bool XmlValue(xmlNodePtr e, int depth, Node* node, Outcome* out) {
  using K = Node::Kind;
  if (depth > host::PropertyList::kMaxDepth + 1) return false;
  const std::string name = Name(e);
  std::vector<xmlNodePtr> children;
  const bool plain = Elements(e, &children);
  if (name == "dict" || name == "array") {
    if (!plain) return false;
    node->kind = name == "dict" ? K::kDict : K::kArray;
    if (name == "dict" && children.size() % 2 != 0) return false;
    std::set<std::string> seen;
    for (size_t i = 0; i < children.size(); ++i) {
      if (name == "dict" && i % 2 == 0) {
        if (Name(children[i]) != "key") return false;
        const std::string key = Content(children[i]);
        if (!seen.insert(key).second) out->NotOurs("a key named twice: " + key);
        node->keys.push_back(key);
        continue;
      }
      node->items.emplace_back();
      if (!XmlValue(children[i], depth + 1, &node->items.back(), out)) return false;
    }
    return true;
  }
  if (!children.empty()) return false;
  if (name == "string" || name == "key") {
    node->kind = K::kText;
    node->bytes = Content(e);
  } else if (name == "integer") {
    node->kind = K::kInt;
    if (!Int64Text(Content(e), &node->integer))
      out->NotOurs("an integer that is not decimal digits within int64");
  } else if (name == "real") {
    node->kind = K::kReal;
    if (!RealText(Content(e), &node->real)) out->NotOurs("a real in text no writer writes: " + Content(e));
  } else if (name == "date") {
    node->kind = K::kDate;
    bool outOfRange = false;
    if (!DateText(Content(e), &node->integer, &outOfRange))
      out->NotOurs(outOfRange ? "a date outside the writer's range"
                              : "a date in text no writer writes: " + Content(e));
  } else if (name == "data") {
    node->kind = K::kData;
    if (!DataText(Content(e), &node->bytes)) out->NotOurs("data in text no writer writes: " + Content(e));
  } else if (name == "true" || name == "false") {
    node->kind = K::kBool;
    node->flag = name == "true";
  } else {
    return false;
  }
  return true;
}

inline void Silent(void*, const char*, ...) {}

inline bool Xml(const uint8_t* p, size_t n, Node* root, Outcome* out) {
  static const bool init = [] {
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, Silent);
    return true;
  }();
  (void)init;
  std::string doc;
  doc.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == 0) {
      // No XML character, and a reader of C strings cuts text at one.
      out->NotOurs("a NUL character");
      doc += "\xEF\xBF\xBD";
    } else {
      doc += static_cast<char>(p[i]);
    }
  }
  xmlDocPtr d = xmlReadMemory(
      doc.data(), static_cast<int>(doc.size()), nullptr, "UTF-8",
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_HUGE);
  if (!d) return false;
  bool ok = false;
  xmlNodePtr top = xmlDocGetRootElement(d);
  if (top && Name(top) == "plist") {
    std::vector<xmlNodePtr> children;
    ok = Elements(top, &children) && children.size() == 1 && XmlValue(children[0], 1, root, out);
  } else if (top) {
    ok = XmlValue(top, 1, root, out);
  }
  xmlFreeDoc(d);
  return ok;
}

}  // namespace detail

// What the bytes hold, read as Parse tells the formats apart (the binary header).
inline Reference Read(const uint8_t* p, size_t n) {
  Reference ref;
  detail::Outcome outcome;
  const bool binary = n >= 8 && std::memcmp(p, "bplist00", 8) == 0;
  const bool read =
      binary ? detail::Binary(p, n).Read(&ref.root, &outcome) : detail::Xml(p, n, &ref.root, &outcome);
  if (outcome.notOurs) {
    ref.verdict = Verdict::kNotOurs;
    ref.why = outcome.why;
  } else if (read) {
    ref.verdict = Verdict::kOurs;
  }
  return ref;
}

// Empty when `value` is the tree `node` describes (every value to the bit, a date to the
// microsecond since 2001, keys and their order), else where the two first differ.
inline std::string Differs(const Node& node, const host::Value& value, const std::string& path = "$") {
  using K = Node::Kind;
  auto at = [&](const std::string& what) { return path + ": " + what + ", read as " + value.description(); };
  switch (node.kind) {
    case K::kBool:
      return value.isBool() && value.boolValue() == node.flag ? "" : at("a boolean");
    case K::kInt:
      return value.isInt() && value.intValue() == node.integer
                 ? ""
                 : at("the integer " + std::to_string(node.integer));
    case K::kReal: {
      const double read = value.isDouble() ? value.doubleValue() : 0;
      // To the bit: a NaN too (every NaN a list holds reads as the one quiet NaN).
      const bool same = value.isDouble() && std::memcmp(&node.real, &read, sizeof read) == 0;
      char text[64];
      std::snprintf(text, sizeof text, "the real %.17g", node.real);
      return same ? "" : at(text);
    }
    case K::kDate: {
      int64_t micros = 0;
      const bool same =
          value.isDate() && detail::Micros(value.asDate(), 978307200, &micros) && micros == node.integer;
      return same ? "" : at("the date of " + std::to_string(node.integer) + " us since 2001");
    }
    case K::kData:
      if (!value.isData()) return at("data");
      if (std::string(reinterpret_cast<const char*>(value.asData().data()), value.asData().size()) !=
          node.bytes)
        return at("other data");
      return "";
    case K::kText:
      if (!value.isString()) return at("text");
      return value.asString() == node.bytes ? "" : at("the text \"" + node.bytes + "\"");
    case K::kArray: {
      if (!value.isArray() || value.asArray().size() != node.items.size())
        return at("an array of " + std::to_string(node.items.size()));
      for (size_t i = 0; i < node.items.size(); ++i) {
        std::string d = Differs(node.items[i], value.asArray()[i], path + "[" + std::to_string(i) + "]");
        if (!d.empty()) return d;
      }
      return "";
    }
    case K::kDict: {
      if (!value.isDictionary() || value.asDictionary().size() != node.items.size())
        return at("a dictionary of " + std::to_string(node.items.size()));
      size_t i = 0;
      for (const auto& [key, item] : value.asDictionary()) {
        if (node.keys.size() != node.items.size() || node.keys[i] != key)
          return at("the key \"" + (i < node.keys.size() ? node.keys[i] : std::string()) + "\"");
        std::string d = Differs(node.items[i], item, path + "." + key);
        if (!d.empty()) return d;
        ++i;
      }
      return "";
    }
  }
  return "";
}

}  // namespace plistref
