// TKJsonParser: a recursive-descent reader over the UTF-8 bytes of the input, with the nesting
// limit of TKJsonBase guarding the recursion.
#include "vuz/Velmora/SDK/JSON/TKJsonParser.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "host/core/KeyedHash.h"
#include "host/core/Utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The parser's stop set: the double quote, the backslash and the bytes 1 to 31 (and the NUL
// byte, which ends the text). Built once.
struct StopSet {
  bool stop[256];
  bool space[256];
  char unescape[256];      // the byte a one-letter escape stands for, 0 for none
  unsigned char hex[256];  // the value of a hex digit, 16 for any other byte
  StopSet() : unescape{} {
    for (int i = 0; i < 256; ++i) {
      stop[i] = i < 32 || i == '"' || i == '\\';
      space[i] = i == ' ' || i == '\t' || i == '\n' || i == '\v' || i == '\f' || i == '\r';
    }
    for (int i = 0; i < 256; ++i) {
      hex[i] = i >= '0' && i <= '9'   ? static_cast<unsigned char>(i - '0')
               : i >= 'a' && i <= 'f' ? static_cast<unsigned char>(i - 'a' + 10)
               : i >= 'A' && i <= 'F' ? static_cast<unsigned char>(i - 'A' + 10)
                                      : 16;
    }
    for (char c : {'"', '\\', '/'}) unescape[static_cast<unsigned char>(c)] = c;
    unescape[static_cast<unsigned char>('b')] = '\b';
    unescape[static_cast<unsigned char>('f')] = '\f';
    unescape[static_cast<unsigned char>('n')] = '\n';
    unescape[static_cast<unsigned char>('r')] = '\r';
    unescape[static_cast<unsigned char>('t')] = '\t';
  }
};
const StopSet kSets;

// Length of the run of bytes outside the stop set, eight bytes at a time while they are
// plain; *ascii tells whether the run held only ASCII (so it needs no UTF-8 check).
size_t RunLength(const char* p, const char* end, bool* ascii) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const char* q = p;
  uint64_t high = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: the first stop byte's position comes straight from the mask.
  {
    const __m128i controlMax = _mm_set1_epi8(0x1f), quote = _mm_set1_epi8('"'), slash = _mm_set1_epi8('\\');
    unsigned highBits = 0;
    while (end - q >= 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const __m128i stop =
          _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(block, controlMax), block),
                       _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, slash)));
      const unsigned stopMask = static_cast<unsigned>(_mm_movemask_epi8(stop));
      const unsigned blockHigh = static_cast<unsigned>(_mm_movemask_epi8(block));
      if (stopMask != 0) {
        const unsigned at = static_cast<unsigned>(__builtin_ctz(stopMask));
        highBits |= blockHigh & ((1u << at) - 1);
        *ascii = highBits == 0;
        return static_cast<size_t>(q - p) + at;
      }
      highBits |= blockHigh;
      q += 16;
    }
    if (highBits) high = kHigh;
  }
#endif
  while (end - q >= 8) {
    uint64_t block;
    std::memcpy(&block, q, 8);
    // A byte below 0x20, a '"' (0x22) or a '\\' (0x5c) stops the fast scan.
    const uint64_t control = (block - kOnes * 0x20) & ~block;
    const uint64_t quote = ((block ^ (kOnes * 0x22)) - kOnes) & ~(block ^ (kOnes * 0x22));
    const uint64_t slash = ((block ^ (kOnes * 0x5c)) - kOnes) & ~(block ^ (kOnes * 0x5c));
    if ((control | quote | slash) & kHigh) break;
    high |= block;
    q += 8;
  }
  while (q < end && !kSets.stop[static_cast<unsigned char>(*q)]) {
    high |= static_cast<unsigned char>(*q);
    ++q;
  }
  *ascii = (high & kHigh) == 0;
  return static_cast<size_t>(q - p);
}

bool IsDigit(char c) {
  return static_cast<unsigned char>(c - '0') <= 9;
}

std::string Format(const char* pattern, unsigned byte) {
  char buf[96];
  std::snprintf(buf, sizeof buf, pattern, byte);
  return buf;
}

}  // namespace

std::optional<host::Value> TKJsonParser::objectWithString(const char* text) {
  if (text == nullptr) {
    clearErrorTrace();
    addErrorWithCode(kTKJsonErrorInputNil, "Input was 'nil'");
    return std::nullopt;
  }
  return parse(std::string_view(text), false);
}

std::optional<host::Value> TKJsonParser::objectWithString(std::string_view text) {
  return parse(text, false);
}

std::optional<host::Value> TKJsonParser::objectWithString(std::string_view text, host::ErrorPtr* error) {
  auto result = parse(text, false);
  if (!result && error) *error = lastError();
  return result;
}

std::optional<host::Value> TKJsonParser::fragmentWithString(const char* text) {
  if (text == nullptr) {
    clearErrorTrace();
    addErrorWithCode(kTKJsonErrorInputNil, "Input was 'nil'");
    return std::nullopt;
  }
  return parse(std::string_view(text), true);
}

std::optional<host::Value> TKJsonParser::fragmentWithString(std::string_view text) {
  return parse(text, true);
}

std::optional<host::Value> TKJsonParser::fragmentWithString(std::string_view text, host::ErrorPtr* error) {
  auto result = parse(text, true);
  if (!result && error) *error = lastError();
  return result;
}

std::optional<host::Value> TKJsonParser::parse(std::string_view text, bool fragment) {
  clearErrorTrace();
  depth_ = 0;
  c_ = text.data();
  end_ = text.data() + text.size();
  if (c_ == nullptr) c_ = end_ = "";
  host::Value value;
  bool scanned;
  {
    // A large document's values take their nodes from slabs of many at a time. A smaller one's
    // come from the thread's cache of freed node blocks (16384 of them), which the values of
    // the previous document filled; a document of kBatchMinBytes has more values than that.
    constexpr size_t kBatchMinBytes = 256 * 1024;
    std::optional<host::ValueBatch> batch;
    if (text.size() >= kBatchMinBytes) batch.emplace();
    scanned = scanValue(&value);
  }
  // A failed scan leaves what it had gathered of the open containers.
  entries_.clear();
  elements_.clear();
  if (!scanned) return std::nullopt;
  if (!scanIsAtEnd()) {
    addErrorWithCode(kTKJsonErrorTrailingGarbage, "Garbage after JSON");
    return std::nullopt;
  }
  if (!fragment && !value.isDictionary() && !value.isArray()) {
    addErrorWithCode(kTKJsonErrorFragment, "Valid fragment, but not JSON");
    return std::nullopt;
  }
  return value;
}

void TKJsonParser::skipWhitespaceRun() {
  while (c_ < end_ && kSets.space[static_cast<unsigned char>(*c_)]) ++c_;
}

bool TKJsonParser::scanIsAtEnd() {
  skipWhitespace();
  // An embedded NUL byte ends the text only when nothing follows it.
  return c_ >= end_;
}

bool TKJsonParser::scanValue(host::Value* out) {
  skipWhitespace();
  if (atEnd()) {
    addErrorWithCode(kTKJsonErrorEndOfInput, "Unexpected end of string");
    return false;
  }
  const char ch = *c_++;
  switch (ch) {
    case '"': {
      std::string_view s;
      if (!scanString(&s)) return false;
      *out = host::Value(s);
      return true;
    }
    case '+':
      addErrorWithCode(kTKJsonErrorNumber, "Leading + disallowed in number");
      return false;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      --c_;
      return scanNumber(out);
    case '[':
      return scanRestOfArray(out);
    case '{':
      return scanRestOfDictionary(out);
    case 't':
      return scanRestOfTrue(out);
    case 'f':
      return scanRestOfFalse(out);
    case 'n':
      return scanRestOfNull(out);
    default:
      --c_;
      addErrorWithCode(kTKJsonErrorParse, "Unrecognised leading character");
      return false;
  }
}

namespace {
bool Follows(const char* c, const char* end, const char* rest, size_t n) {
  return static_cast<size_t>(end - c) >= n && std::memcmp(c, rest, n) == 0;
}
}  // namespace

bool TKJsonParser::scanRestOfTrue(host::Value* out) {
  if (!Follows(c_, end_, "rue", 3)) {
    addErrorWithCode(kTKJsonErrorParse, "Expected 'true'");
    return false;
  }
  c_ += 3;
  *out = host::Value(true);
  return true;
}

bool TKJsonParser::scanRestOfFalse(host::Value* out) {
  if (!Follows(c_, end_, "alse", 4)) {
    addErrorWithCode(kTKJsonErrorParse, "Expected 'false'");
    return false;
  }
  c_ += 4;
  *out = host::Value(false);
  return true;
}

bool TKJsonParser::scanRestOfNull(host::Value* out) {
  if (!Follows(c_, end_, "ull", 3)) {
    addErrorWithCode(kTKJsonErrorParse, "Expected 'null'");
    return false;
  }
  c_ += 3;
  *out = host::Value();
  return true;
}

bool TKJsonParser::scanRestOfArray(host::Value* out) {
  if (!enterLevel()) return false;
  const size_t base = elements_.size();
  while (!atEnd()) {
    skipWhitespace();
    if (atEnd()) break;
    if (*c_ == ']') {
      ++c_;
      leaveLevel();
      // An empty array allocates nothing.
      host::ValueArray array(std::make_move_iterator(elements_.begin() + static_cast<ptrdiff_t>(base)),
                             std::make_move_iterator(elements_.end()));
      elements_.erase(elements_.begin() + static_cast<ptrdiff_t>(base), elements_.end());
      *out = host::Value(std::move(array));
      return true;
    }
    host::Value element;
    if (!scanValue(&element)) {
      addErrorWithCode(kTKJsonErrorParse, "Expected value while parsing array");
      return false;
    }
    elements_.push_back(std::move(element));
    skipWhitespace();
    if (atEnd()) break;
    if (*c_ == ',') {
      ++c_;
      skipWhitespace();
      if (!atEnd() && *c_ == ']') {
        addErrorWithCode(kTKJsonErrorTrailingComma, "Trailing comma disallowed in array");
        return false;
      }
    } else if (*c_ != ']') {
      addErrorWithCode(kTKJsonErrorParse, "Expected ',' or ']' after array element");
      return false;
    }
  }
  addErrorWithCode(kTKJsonErrorEndOfInput, "End of input while parsing array");
  return false;
}

namespace {
// One of 64 bits picked by a key's length and some of its bytes: two keys with different bits
// differ, so a key whose bit no earlier key of its object set needs no search for a duplicate.
uint64_t KeyBit(std::string_view key) {
  const size_t n = key.size();
  if (n == 0) return 1;
  const auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(key[i])); };
  const unsigned h = static_cast<unsigned>(n) * 7u + byte(0) * 3u + byte(n - 1) * 5u + byte(n / 2);
  return uint64_t{1} << (h & 63);
}
}  // namespace

bool TKJsonParser::scanRestOfDictionary(host::Value* out) {
  if (!enterLevel()) return false;
  const size_t base = entries_.size();
  // Objects of up to kLinearKeys keys find a duplicate key by a search, only for a key whose bit
  // an earlier key set; larger ones through an index, under the keyed hash (the keys are the
  // sender's: under an unkeyed hash they could all share one bucket).
  constexpr size_t kLinearKeys = 16;
  uint64_t keyBits = 0;
  std::unordered_map<std::string, size_t, host::KeyedHash> index;
  for (;;) {
    if (atEnd()) {
      addErrorWithCode(kTKJsonErrorEndOfInput, "End of input while parsing object");
      return false;
    }
    skipWhitespace();
    if (!atEnd() && *c_ == '}') {
      ++c_;
      leaveLevel();
      host::ValueDictionary dict;  // an empty object allocates nothing
      const size_t count = entries_.size() - base;
      if (count > 0) {
        const auto first = entries_.begin() + static_cast<ptrdiff_t>(base);
        dict.appendMoved(first, entries_.end());
        entries_.erase(first, entries_.end());
      }
      *out = host::Value(std::move(dict));
      return true;
    }
    if (atEnd() || *c_ != '"') {
      addErrorWithCode(kTKJsonErrorParse, "Object key string expected");
      return false;
    }
    ++c_;
    std::string_view key;
    if (!scanString(&key)) {
      addErrorWithCode(kTKJsonErrorParse, "Object key string expected");
      return false;
    }
    // The entry takes its key at once: the view may not outlive the value's strings.
    const size_t at = entries_.size();
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
    const uint64_t bit = KeyBit(key);
    skipWhitespace();
    if (atEnd() || *c_ != ':') {
      addErrorWithCode(kTKJsonErrorParse, "Expected ':' separating key and value");
      return false;
    }
    ++c_;
    host::Value value;
    if (!scanValue(&value)) {
      addErrorWithCode(kTKJsonErrorParse, "Object value expected for key: " + entries_[at].first);
      return false;
    }
    // A later duplicate key replaces the earlier value.
    const size_t count = at - base;
    const std::string& name = entries_[at].first;
    size_t duplicate = count;
    if (count < kLinearKeys) {
      if (keyBits & bit) {
        for (size_t i = 0; i < count; ++i) {
          if (entries_[base + i].first == name) {
            duplicate = i;
            break;
          }
        }
      }
      keyBits |= bit;
    } else {
      if (index.empty()) {
        for (size_t i = 0; i < count; ++i) index.emplace(entries_[base + i].first, i);
      }
      auto [it, inserted] = index.emplace(name, count);
      if (!inserted) duplicate = it->second;
    }
    if (duplicate < count) {
      entries_[base + duplicate].second = std::move(value);
      entries_.pop_back();
    } else {
      entries_[at].second = std::move(value);
    }
    skipWhitespace();
    if (atEnd()) continue;  // reported at the top of the loop
    if (*c_ == ',') {
      ++c_;
      skipWhitespace();
      if (!atEnd() && *c_ == '}') {
        addErrorWithCode(kTKJsonErrorTrailingComma, "Trailing comma disallowed in object");
        return false;
      }
    } else if (*c_ != '}') {
      addErrorWithCode(kTKJsonErrorParse, "Expected ',' or '}' after object value");
      return false;
    }
  }
}

bool TKJsonParser::scanRestOfString(std::string* out) {
  std::string_view text;
  if (!scanString(&text)) return false;
  out->assign(text);
  return true;
}

bool TKJsonParser::scanString(std::string_view* out) {
  // Fast path: one run closed by the quote is the string.
  bool ascii = true;
  size_t run = RunLength(c_, end_, &ascii);
  if (c_ + run < end_ && c_[run] == '"') {
    if (!ascii && !host::utf8::IsValid(std::string_view(c_, run))) {
      addErrorWithCode(kTKJsonErrorUnicode, "Broken unicode character");
      return false;
    }
    *out = std::string_view(c_, run);
    c_ += run + 1;
    return true;
  }
  // With escapes the text is put together in the parser's buffer, which keeps its room between
  // strings.
  size_t used = 0;
  for (;;) {
    if (run > 0) {
      if (!ascii && !host::utf8::IsValid(std::string_view(c_, run))) {
        addErrorWithCode(kTKJsonErrorUnicode, "Broken unicode character");
        return false;
      }
      reserveText(used, run);
      std::memcpy(text_.data() + used, c_, run);
      used += run;
      c_ += run;
    }
    if (atEnd()) {
      addErrorWithCode(kTKJsonErrorEndOfInput, "Unexpected EOF while parsing string");
      return false;
    }
    const unsigned char ch = static_cast<unsigned char>(*c_++);
    if (ch == '"') {
      *out = std::string_view(text_.data(), used);
      return true;
    }
    if (ch != '\\') {
      // A byte below 32.
      addErrorWithCode(kTKJsonErrorControlChar, Format("Unescaped control character '0x%x'", ch));
      return false;
    }
    if (atEnd()) {
      addErrorWithCode(kTKJsonErrorEndOfInput, "Unexpected EOF while parsing string");
      return false;
    }
    const unsigned char esc = static_cast<unsigned char>(*c_++);
    if (esc == 'u') {
      uint32_t cp;
      if (!scanCodePoint(&cp)) {
        addErrorWithCode(kTKJsonErrorUnicode, "Broken unicode character");
        return false;
      }
      reserveText(used, 4);
      used += host::utf8::Encode(cp, text_.data() + used);
    } else {
      const char plain = kSets.unescape[esc];
      if (plain == 0) {
        addErrorWithCode(kTKJsonErrorEscape, Format("Illegal escape sequence '0x%x'", esc));
        return false;
      }
      reserveText(used, 1);
      text_[used++] = plain;
    }
    run = RunLength(c_, end_, &ascii);
  }
}

void TKJsonParser::growText(size_t size) {
  // The first string with escapes makes room for this many bytes; later ones double it.
  constexpr size_t kFirstTextRoom = 256;
  text_.resize(std::max({size, 2 * text_.size(), kFirstTextRoom}));
}

bool TKJsonParser::scanHexQuad(unsigned* out) {
  // Four digits at once when they are there; otherwise digit by digit up to the one missing.
  if (end_ - c_ >= 4) {
    const auto digit = [&](int i) { return unsigned{kSets.hex[static_cast<unsigned char>(c_[i])]}; };
    const unsigned a = digit(0), b = digit(1), c = digit(2), d = digit(3);
    if ((a | b | c | d) < 16) {
      *out = (a << 12) | (b << 8) | (c << 4) | d;
      c_ += 4;
      return true;
    }
  }
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    const char ch = atEnd() ? '\0' : *c_;
    unsigned digit;
    if (ch >= '0' && ch <= '9')
      digit = static_cast<unsigned>(ch - '0');
    else if (ch >= 'a' && ch <= 'f')
      digit = static_cast<unsigned>(ch - 'a' + 10);
    else if (ch >= 'A' && ch <= 'F')
      digit = static_cast<unsigned>(ch - 'A' + 10);
    else {
      addErrorWithCode(kTKJsonErrorUnicode, "Missing hex digit in quad");
      return false;
    }
    value = value * 16 + digit;
    ++c_;
  }
  *out = value;
  return true;
}

bool TKJsonParser::scanUnicodeChar(std::string* out) {
  uint32_t cp;
  if (!scanCodePoint(&cp)) return false;
  host::utf8::Append(cp, out);
  return true;
}

bool TKJsonParser::scanCodePoint(uint32_t* out) {
  unsigned hi;
  if (!scanHexQuad(&hi)) {
    addErrorWithCode(kTKJsonErrorUnicode, "Missing hex quad");
    return false;
  }
  if (hi >= 0xD800 && hi <= 0xDBFF) {
    if (!Follows(c_, end_, "\\u", 2)) {
      addErrorWithCode(kTKJsonErrorUnicode, "Missing low character in surrogate pair");
      return false;
    }
    c_ += 2;
    unsigned lo;
    if (!scanHexQuad(&lo)) return false;
    if (lo < 0xDC00 || lo > 0xDFFF) {
      addErrorWithCode(kTKJsonErrorUnicode, "Invalid low surrogate char");
      return false;
    }
    *out = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
    return true;
  }
  if (hi >= 0xDC00 && hi <= 0xDFFF) {
    addErrorWithCode(kTKJsonErrorUnicode, "Invalid high character in surrogate pair");
    return false;
  }
  *out = hi;
  return true;
}

bool TKJsonParser::scanNumber(host::Value* out) {
  const char* start = c_;
  if (atEnd()) {
    addErrorWithCode(kTKJsonErrorEndOfInput, "Unexpected end of string");
    return false;
  }
  bool negative = false;
  if (c_ < end_ && *c_ == '-') {
    negative = true;
    ++c_;
    if (atEnd() || *c_ < '0' || *c_ > '9') {
      addErrorWithCode(kTKJsonErrorNumber, "No digits after initial minus");
      return false;
    }
  }
  // One pass over the digits: the significant ones (those after any leading zeros) gather in
  // `significand` while there are at most kInlineDigits of them; a longer number is made from
  // its text instead. kInlineDigits digits never overflow a uint64, so an integer part of that
  // many digits fits an int64 exactly when it is within the limit. (A NUL byte is no digit, so
  // the digit tests stop at the end of the text as well.)
  constexpr int kInlineDigits = 19;
  uint64_t significand = 0;
  int digits = 0;
  bool longDigits = false;
  if (*c_ == '0') {
    ++c_;
    if (!atEnd() && *c_ >= '0' && *c_ <= '9') {
      addErrorWithCode(kTKJsonErrorNumber, "Leading 0 disallowed in number");
      return false;
    }
  } else {
    const char* first = c_;
    while (c_ < end_ && IsDigit(*c_)) {
      significand = significand * 10 + static_cast<unsigned>(*c_ - '0');
      ++c_;
    }
    digits = static_cast<int>(std::min<ptrdiff_t>(c_ - first, kInlineDigits + 1));
    longDigits = digits > kInlineDigits;
  }
  bool integral = true;
  int64_t exponent = 0;
  if (c_ < end_ && *c_ == '.') {
    integral = false;
    ++c_;
    if (c_ >= end_ || !IsDigit(*c_)) {
      addErrorWithCode(kTKJsonErrorNumber, "No digits after decimal point");
      return false;
    }
    const char* first = c_;
    // Zeros before the first significant digit only move the exponent.
    if (significand == 0) {
      while (c_ < end_ && *c_ == '0') ++c_;
    }
    while (c_ < end_ && IsDigit(*c_)) {
      if (digits < kInlineDigits) {
        significand = significand * 10 + static_cast<unsigned>(*c_ - '0');
        ++digits;
      } else {
        longDigits = true;
      }
      ++c_;
    }
    exponent = first - c_;
  }
  bool longExponent = false;
  if (c_ < end_ && (*c_ == 'e' || *c_ == 'E')) {
    integral = false;
    ++c_;
    bool negativeExponent = false;
    if (c_ < end_ && (*c_ == '+' || *c_ == '-')) negativeExponent = *c_++ == '-';
    if (c_ >= end_ || !IsDigit(*c_)) {
      addErrorWithCode(kTKJsonErrorNumber, "No digits after exponent");
      return false;
    }
    int64_t written = 0;
    while (c_ < end_ && IsDigit(*c_)) {
      // Past the int32 range no decimal holds the number; only the end of the digits matters then.
      if (written <= INT32_MAX) written = written * 10 + (*c_ - '0');
      ++c_;
    }
    longExponent = written > INT32_MAX;
    exponent += negativeExponent ? -written : written;
  }
  if (integral && !longDigits && variant() == TKJsonVariant::AdClient) {
    const uint64_t limit = negative ? (uint64_t{1} << 63) : static_cast<uint64_t>(INT64_MAX);
    if (significand <= limit) {
      int64_t value;
      if (negative)
        value = significand == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(significand);
      else
        value = static_cast<int64_t>(significand);
      *out = host::Value(value);
      return true;
    }
  }
  host::Value decimal = longDigits || longExponent
                            ? host::Value::Decimal(std::string_view(start, static_cast<size_t>(c_ - start)))
                            : host::Value::Decimal(negative, significand, exponent);
  if (decimal.isNull()) {
    addErrorWithCode(kTKJsonErrorNumber, "Failed creating decimal instance");
    return false;
  }
  *out = std::move(decimal);
  return true;
}
