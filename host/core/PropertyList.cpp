#include "host/core/PropertyList.h"

#include <plist/plist.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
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

// The nesting of containers (arrays and dictionaries, the root at level 1) and the number of
// values (keys included) of an XML property list, from its tags alone, without recursion: comments, CDATA,
// processing instructions and the document type are skipped. Text between tags is not looked at,
// but for an integer's (IsInt64Text), and no NUL may stand anywhere (it is no XML character, and
// libplist cuts a key at one). Markup the scan could end elsewhere than libplist does is refused:
// quotes that are not plain (QuotesArePlain) and a document type with an internal subset, which
// no property list has. *valuesOut is the number of values the tags name.
ErrorPtr CheckXmlShape(const uint8_t* p, size_t n, uint64_t* valuesOut) {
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

// The seconds and microseconds since 2001 that libplist keeps for a Value date (seconds since
// 1970). libplist hands dates back as the whole seconds toward zero plus the unsigned fraction, so
// the fraction is written with the sign of the date. False for a date outside the writer's range
// (PropertyList::kEarliestDate to kLatestDate), within which the fields always fit.
bool DateFields(double date, int32_t* sec, int32_t* usec) {
  if (!(date >= PropertyList::kEarliestDate && date <= PropertyList::kLatestDate)) return false;
  const double rel = date - PropertyList::kDateOffset;
  double whole = std::trunc(rel);
  double micro = std::round((rel - whole) * 1e6);
  if (std::fabs(micro) >= 1e6) {
    whole += micro > 0 ? 1 : -1;
    micro = 0;
  }
  *sec = static_cast<int32_t>(whole);
  *usec = static_cast<int32_t>(micro);
  return true;
}

// The date (seconds since 1970) of the fields libplist hands back. The fraction comes back
// unsigned (see DateFields); it lies on the side of the seconds. A date less than one second
// before 2001 cannot be told from one just after it.
double DateOfFields(int32_t sec, int32_t usec) {
  const double fraction = std::fabs(static_cast<double>(usec)) / 1e6;
  const double rel = sec < 0 ? static_cast<double>(sec) - fraction : static_cast<double>(sec) + fraction;
  return rel + PropertyList::kDateOffset;
}

// The date as it reads back once written. libplist writes a date with its microseconds as one
// binary number and takes the microseconds back toward zero, so a date whose fraction that number
// holds a hair short of comes back a microsecond earlier, and would at each save. A date read is
// taken as the one it settles on (at most a few microseconds off; whole seconds stay), so that a
// file read and saved again holds what the store read.
double SettledDate(double date) {
  for (int step = 0; step < 8; ++step) {
    int32_t sec = 0, usec = 0;
    if (!DateFields(date, &sec, &usec)) return date;
    PlistPtr node(plist_new_date(sec, usec));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node.get(), &bytes, &length);
    plist_t back = nullptr;
    if (bytes != nullptr) plist_from_bin(bytes, length, &back);
    free(bytes);
    if (back == nullptr) return date;
    PlistPtr read(back);
    if (plist_get_node_type(back) != PLIST_DATE) return date;
    plist_get_date_val(back, &sec, &usec);
    const double again = DateOfFields(sec, usec);
    if (again == date) return date;
    date = again;
  }
  return date;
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
      int32_t sec = 0, usec = 0;
      if (!DateFields(v.asDate(), &sec, &usec))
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
      int32_t sec = 0, usec = 0;
      DateFields(v.asDate(), &sec, &usec);
      return PlistPtr(plist_new_date(sec, usec));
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

ErrorPtr FromPlist(plist_t node, int depth, Value& out) {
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
      return nullptr;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // A date beyond what libplist holds comes back as the first second of its range, with any
      // fraction: refused here or by the check of what was read (DateFields).
      if (usec <= -1000000 || usec >= 1000000)
        return Fail(PropertyList::kDateOutOfRange, "a date out of range");
      out = Value::Date(SettledDate(DateOfFields(sec, usec)));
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
        if (ErrorPtr err = FromPlist(item, depth + 1, e)) return err;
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
        if (ErrorPtr err = FromPlist(item, depth + 1, e)) return err;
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
  PlistPtr node = ToPlist(root);
  if (!node) return Fail(kUnwritable, "out of memory");
  char* bytes = nullptr;
  uint32_t length = 0;
  if (format == PropertyListFormat::Binary) {
    plist_to_bin(node.get(), &bytes, &length);
  } else {
    plist_to_xml(node.get(), &bytes, &length);
  }
  if (!bytes) return Fail(kUnwritable, "libplist could not write the tree");
  out.assign(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + length);
  if (format == PropertyListFormat::Binary) {
    plist_to_bin_free(bytes);
  } else {
    plist_to_xml_free(bytes);
  }
  return nullptr;
}

ErrorPtr PropertyList::Parse(const uint8_t* data, size_t size, Value& out, PropertyListFormat* format) {
  out = Value();
  if (data == nullptr || size == 0) return Fail(kUnreadable, "no bytes");
  if (size > std::numeric_limits<uint32_t>::max()) return Fail(kUnreadable, "too large");
  const char* p = reinterpret_cast<const char*>(data);
  const uint32_t n = static_cast<uint32_t>(size);
  const bool binary = plist_is_binary(p, n) != 0;
  uint64_t xmlValues = 0;
  if (binary) {
    if (ErrorPtr err = CheckBinaryObjects(data, size)) return err;
    if (ErrorPtr err = CheckBinaryShape(data, size)) return err;
  } else if (ErrorPtr err = CheckXmlShape(data, size, &xmlValues)) {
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
  if (ErrorPtr err = FromPlist(node.get(), 1, v)) return err;
  // libplist's XML reader keeps one value of a key named twice in a dictionary (and cuts whatever
  // it cannot place): a tree of fewer values than the tags name lost some.
  if (!binary && CountValues(v, kMaxValues) != xmlValues)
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
