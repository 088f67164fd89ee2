// Value and ValueDictionary: the shared immutable node behind every value, deep equality that
// compares numbers by value across Int/Double/Bool, hashing consistent with that equality,
// lenient conversions and the human-readable description.
#include "host/core/Value.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <unordered_map>
#include <variant>

#include "host/core/KeyedHash.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
// Outside address-sanitizer builds the two macros evaluate their arguments and do nothing else, so
// the slab code below can call them without its own conditional blocks.
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace host {

namespace {

// A type of its own, although it holds just a double, so that the variant can tell a date from a
// plain Double node.
struct DateBox {
  double seconds;
};

// A decimal number in its canonical parts, value = (-1)^negative * digits * 10^exponent,
// digits without leading or trailing zeros (empty for zero).
struct DecimalBox {
  bool negative = false;
  // The canonical form gives each number one spelling: 12.50 is stored as "125" with exponent -1.
  // Zero is the empty string, with `negative` false and exponent 0. FormatDecimal and
  // DecimalExactInt both rely on this.
  std::string digits;
  int64_t exponent = 0;
};

// A decimal as a node holds it: up to 19 digits inline as an integer, longer ones out of line,
// so that every other node stays small.
struct DecimalRef {
  std::shared_ptr<const DecimalBox> box;  // set when the digits do not fit `small`
  uint64_t small = 0;                     // the digits as an integer (0 for zero)
  int32_t exponent = 0;
  bool negative = false;
};

// Order of the alternatives matches Value::Type so the variant index is the type.
using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, Bytes, DateBox, ValueArray,
                             ValueDictionary, DecimalRef>;

// The int64 maximum, 2^63 - 1, has no exact double and would round up to 2^63, so the range checks
// compare with 2^63 itself and exclude it.
constexpr double kTwoPow63 = 9223372036854775808.0;
// The least number of twenty digits.
constexpr uint64_t kTenPow19 = 10000000000000000000ull;

// Scrambles the bits of a word. Each step (an addition, a xor with a right shift, a multiplication
// by an odd constant) can be undone, so two different inputs cannot give the same output.
uint64_t Mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Folds one more value into a running hash. The two arguments play different roles, so the order
// of folding affects the result, which is what the hash of an array needs.
uint64_t Combine(uint64_t seed, uint64_t value) {
  return Mix(seed ^ (value + 0x9e3779b97f4a7c15ull));
}

// A fixed ASCII list instead of std::isspace, which depends on the locale and has undefined
// behaviour for negative char values such as the bytes of non-ASCII text.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  return s.substr(i);
}

// The double as an exact int64 when it is integral and in range.
bool DoubleAsInt(double d, int64_t* out) {
  // The upper bound is exclusive and the lower one inclusive because -2^63 fits an int64 while
  // 2^63 does not. NaN and the infinities fail the first test. On false, `out` is not written.
  if (!std::isfinite(d) || d != std::trunc(d) || d < -kTwoPow63 || d >= kTwoPow63) return false;
  *out = static_cast<int64_t>(d);
  return true;
}

// Drops the fraction toward zero, so -3.9 gives -3. The tests come first because casting NaN or an
// out-of-range double to an integer is undefined behaviour; NaN becomes 0 and the rest saturates.
int64_t TruncateToInt(double d) {
  if (std::isnan(d)) return 0;
  if (d >= kTwoPow63) return std::numeric_limits<int64_t>::max();
  if (d < -kTwoPow63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

// Leading decimal integer with optional sign; saturates instead of overflowing.
int64_t ParseLeadingInt(std::string_view s) {
  // Parsing stops at the first character that is not a digit, so "  -42abc" gives -42, while text
  // with no leading digit gives 0.
  s = TrimLeft(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t magnitude = 0;
  // The negative side reaches one further than the positive one, so the limit on the magnitude
  // depends on the sign.
  const uint64_t limit =
      negative ? (uint64_t{1} << 63) : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  bool saturated = false;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so the product cannot overflow. With the positive limit ...807, a
    // magnitude of 922337203685477580 still accepts a final 7, but a final 8 fails the test and
    // saturates.
    if (!saturated && magnitude <= (limit - digit) / 10) {
      magnitude = magnitude * 10 + digit;
    } else {
      saturated = true;
      magnitude = limit;
    }
  }
  // A magnitude of 2^63 is handled apart because its positive counterpart does not exist in int64
  // and so could not be negated.
  if (negative)
    return magnitude == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                            : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

// Leading decimal floating-point number with optional sign, independent of the C locale.
double ParseLeadingDouble(std::string_view s) {
  s = TrimLeft(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // from_chars accepts a minus sign of its own, so without this test "--5" would be read as 5
  // after the first sign was removed. A second sign gives 0.
  if (s.empty() || s[0] == '+' || s[0] == '-') return 0.0;
  double value = 0.0;
  auto result = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // from_chars leaves `value` unchanged on a range error, so the matched text is converted again
  // by strtod. That needs a terminated string, which a string_view does not promise; hence the
  // copy.
  if (result.ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small gives zero.
    std::string copy(s.substr(0, static_cast<size_t>(result.ptr - s.data())));
    value = std::strtod(copy.c_str(), nullptr);
  } else if (result.ec != std::errc()) {
    return 0.0;
  }
  return negative ? -value : value;
}

// Reads "-?digits(.digits)?([eE][+-]?digits)?" into its canonical parts.
bool ParseDecimal(std::string_view text, DecimalBox* out) {
  size_t i = 0;
  const size_t n = text.size();
  out->negative = false;
  if (i < n && text[i] == '-') {
    out->negative = true;
    ++i;
  }
  // All digits are gathered as one integer and each fractional digit lowers the exponent. "12.500"
  // becomes "12500" with -3, and dropping the trailing zeros below leaves "125" with -1.
  std::string digits;
  int64_t exponent = 0;
  size_t intStart = i;
  while (i < n && text[i] >= '0' && text[i] <= '9') digits += text[i++];
  if (i == intStart) return false;
  if (i < n && text[i] == '.') {
    ++i;
    size_t fracStart = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      digits += text[i++];
      --exponent;
    }
    if (i == fracStart) return false;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negExp = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negExp = text[i++] == '-';
    size_t expStart = i;
    int64_t e = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      e = e * 10 + (text[i++] - '0');
      // Checked after every digit, which keeps `e` far from int64 overflow however long the
      // exponent is. It refuses the text even when all its digits are zero.
      if (e > std::numeric_limits<int32_t>::max()) return false;
    }
    if (i == expStart) return false;
    exponent += negExp ? -e : e;
  }
  // The whole text has to be used up: leading or trailing spaces and other extra characters make
  // it invalid, unlike in the lenient ParseLeading functions.
  if (i != n) return false;
  size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  digits.erase(0, lead);
  // Each zero removed at the end moves into the exponent, so "100" and "1e2" end up with the same
  // parts. DecimalExactInt depends on this when it takes a negative exponent to mean a fraction.
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  // Zero has a single form, so "-0", "0.00" and "0e5" all end with the same parts.
  if (digits.empty()) {
    exponent = 0;
    out->negative = false;
  }
  // The range is tested after the zeros are stripped, on the final exponent. It is the range of
  // DecimalRef::exponent, so boxed and inline decimals have the same limits.
  if (exponent < std::numeric_limits<int32_t>::min() || exponent > std::numeric_limits<int32_t>::max())
    return false;
  out->digits = std::move(digits);
  out->exponent = exponent;
  return true;
}

// The common case of ParseDecimal in one pass: at most 19 digits once leading zeros are dropped,
// read straight into an integer. False when the text needs ParseDecimal (more digits, or text
// that is not a decimal, which ParseDecimal refuses).
bool ParseSmallDecimal(std::string_view text, DecimalRef* out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p < end && *p == '-') {
    negative = true;
    ++p;
  }
  uint64_t digits = 0;
  int significant = 0;
  int64_t exponent = 0;
  // Adds one digit, or returns false when a twentieth significant digit arrives. Nineteen digits
  // are at most 10^19 - 1, which fits a uint64, so the multiplication cannot overflow. Zeros
  // before the first non-zero digit do not count: "0.005" uses one digit.
  auto digit = [&](unsigned d) {
    if (digits == 0 && d == 0) return true;  // a leading zero
    if (significant == 19) return false;
    digits = digits * 10 + d;
    ++significant;
    return true;
  };
  const char* start = p;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    if (!digit(static_cast<unsigned>(*p - '0'))) return false;
  }
  if (p == start) return false;
  if (p < end && *p == '.') {
    ++p;
    start = p;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      if (!digit(static_cast<unsigned>(*p - '0'))) return false;
      // Runs for skipped zeros too, since they still shift the point: "0.005" ends as 5 with
      // exponent -3.
      --exponent;
    }
    if (p == start) return false;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negExp = false;
    if (p < end && (*p == '+' || *p == '-')) negExp = *p++ == '-';
    start = p;
    int64_t e = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      e = e * 10 + (*p - '0');
      if (e > std::numeric_limits<int32_t>::max()) return false;
    }
    if (p == start) return false;
    exponent += negExp ? -e : e;
  }
  if (p != end) return false;
  // Brings the integer to the same canonical form as ParseDecimal. Trailing zeros counted toward
  // the limit while reading, so 1 followed by nineteen zeros goes to ParseDecimal even though it
  // reduces to one digit.
  while (digits != 0 && digits % 10 == 0) {
    digits /= 10;
    ++exponent;
  }
  if (digits == 0) {
    exponent = 0;
    negative = false;
  }
  if (exponent < std::numeric_limits<int32_t>::min() || exponent > std::numeric_limits<int32_t>::max())
    return false;
  // `out` is written just here, after every check has passed, so a refused text leaves it as it
  // was and the caller can go on to fill its box.
  out->small = digits;
  out->exponent = static_cast<int32_t>(exponent);
  out->negative = negative;
  return true;
}

// Plain notation while it stays short, else d.dddE+x; `digits` as in DecimalBox.
std::string FormatDecimal(bool negative, std::string_view digits, int64_t exponent) {
  // Relies on the canonical form, where no digits means zero; the code below takes digits[0]
  // without a further test.
  if (digits.empty()) return "0";
  const int64_t n = static_cast<int64_t>(digits.size());
  const int64_t e = exponent;
  std::string out = negative ? "-" : "";
  // `n + e` is the number of digits before the decimal point. With no fraction, zeros fill the
  // right side: "125" with exponent 2 gives 12500.
  if (e >= 0 && n + e <= 64) {
    out += digits;
    out.append(static_cast<size_t>(e), '0');
  } else if (e < 0 && n + e > 0) {
    out += digits.substr(0, static_cast<size_t>(n + e));
    out += '.';
    out += digits.substr(static_cast<size_t>(n + e));
  } else if (e < 0 && -(n + e) <= 32) {
    out += "0.";
    out.append(static_cast<size_t>(-(n + e)), '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    // The point moves to just after the first digit, so the printed exponent is n + e - 1: "125"
    // with exponent 100 gives 1.25E+102.
    const int64_t x = n + e - 1;
    out += x < 0 ? "E-" : "E+";
    out += std::to_string(x < 0 ? -x : x);
  }
  return out;
}

bool DecimalExactInt(const DecimalBox& d, int64_t* out) {
  if (d.digits.empty()) {
    *out = 0;
    return true;
  }
  // The digits have no trailing zeros, so a negative exponent means a real fraction. The int64
  // limits have 19 digits, so a longer number cannot fit; this also bounds the zero-padding loop
  // below.
  if (d.exponent < 0 || static_cast<int64_t>(d.digits.size()) + d.exponent > 19) return false;
  uint64_t m = 0;
  const uint64_t limit =
      d.negative ? (uint64_t{1} << 63) : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Appends one digit unless the magnitude would pass the limit for the sign. -9223372036854775808
  // is therefore accepted and +9223372036854775808 refused.
  auto push = [&](unsigned digit) {
    if (m > (limit - digit) / 10) return false;
    m = m * 10 + digit;
    return true;
  };
  for (char c : d.digits) {
    if (!push(static_cast<unsigned>(c - '0'))) return false;
  }
  for (int64_t k = 0; k < d.exponent; ++k) {
    if (!push(0)) return false;
  }
  if (d.negative)
    *out = m == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(m);
  else
    *out = static_cast<int64_t>(m);
  return true;
}

std::string FormatDouble(double d) {
  char buf[64];
  // to_chars without a format writes the shortest text that reads back as the same double, and it
  // ignores the C locale.
  auto result = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, result.ptr);
}

// Days since 1970-01-01 to a proleptic Gregorian date.
void CivilFromDays(int64_t z, int64_t* year, unsigned* month, unsigned* day) {
  // Moves the origin so that years can be counted from 1 March, which puts the leap day at the end
  // of a year. Day 0 becomes 719468, which leads to era 4 and day 135080 of that era.
  z += 719468;
  // Rounds toward minus infinity, where plain division would round toward zero, so that `doe` lies
  // in 0..146096 for dates before the origin as well.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The three corrections remove the effect of leap days so that division by 365 gives the year of
  // the era. For 1970-01-01, 135080 gives year 369, so `y` is 1969 at this stage.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. For 1970-01-01 `doy` is 306, so `mp` is 10, the day is 1 and the
  // month is January. January and February belong to the next calendar year, which the last line
  // adds.
  const unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = y + (*month <= 2 ? 1 : 0);
}

std::string FormatDate(double seconds) {
  // Beyond about 30 million years the calendar arithmetic is meaningless; print the number.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return FormatDouble(seconds);
  // floor instead of truncation keeps the fraction non-negative before 1970: -0.5 becomes whole
  // second -1 plus 500 ms and prints as 1969-12-31T23:59:59.500Z.
  double whole = std::floor(seconds);
  int millis = static_cast<int>(std::lround((seconds - whole) * 1000.0));
  // Rounding can reach a full second, as with 1.9996, which has to carry over because the format
  // has room for three digits.
  if (millis == 1000) {
    whole += 1.0;
    millis = 0;
  }
  const int64_t total = static_cast<int64_t>(whole);
  int64_t days = total / 86400;
  int64_t rest = total % 86400;
  // Integer division rounds toward zero, so a time before 1970 can leave a negative remainder. For
  // -1 second this turns day 0, rest -1 into day -1, rest 86399.
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  char buf[64];
  const int hour = static_cast<int>(rest / 3600), minute = static_cast<int>(rest / 60 % 60),
            second = static_cast<int>(rest % 60);
  if (millis != 0) {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<long long>(year),
                  month, day, hour, minute, second, millis);
  } else {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(year), month,
                  day, hour, minute, second);
  }
  return buf;
}

std::string FormatData(const Bytes& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "<";
  // Writes lower-case hex with a space after every fourth byte, so five bytes 1 to 5 give
  // <01020304 05>. Empty data gives <>.
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 4 == 0) out += ' ';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xf];
  }
  out += '>';
  return out;
}

}  // namespace

namespace {

// Holds the variant apart from Value::Node, which derives from it, so that the free helpers in
// this file can work on a node through its base.
struct NodeStorage {
  template <typename T, typename... Args>
  explicit NodeStorage(std::in_place_type_t<T> type, Args&&... args)
      : storage(type, std::forward<Args>(args)...) {}
  Storage storage;
};

template <typename T>
const T* Get(const NodeStorage* node) {
  // Null both for a missing node and for a node of another type, so callers can test one pointer
  // without checking for a Null value first.
  return node ? std::get_if<T>(&node->storage) : nullptr;
}

}  // namespace

// The decimal's canonical parts, or nothing for other values.
static std::optional<DecimalBox> GetDecimal(const NodeStorage* node) {
  const auto* ref = Get<DecimalRef>(node);
  if (!ref) return std::nullopt;
  // Gives the caller its own copy of the digits. Value::description reads the parts directly to
  // avoid this cost.
  if (ref->box) return *ref->box;
  DecimalBox box;
  box.negative = ref->negative;
  // A zero leaves `digits` empty, as the canonical form demands; to_string would give "0" and
  // break the emptiness tests in boolValue and doubleValue.
  if (ref->small != 0) box.digits = std::to_string(ref->small);
  box.exponent = ref->exponent;
  return box;
}

struct Value::Node : NodeStorage {
  using NodeStorage::NodeStorage;
};

namespace {

// Value nodes come and go in large numbers (a parsed document is one node per value), so each
// thread keeps the blocks it frees for its next nodes instead of handing every one back to the
// heap. Blocks are ordinary heap blocks: any thread may reuse a block another thread freed.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct NodeBlockCache {
  // Upper bound on the blocks one thread keeps; once it is reached, further freed blocks go back
  // to the heap.
  static constexpr size_t kMaxBlocks = 16384;
  std::vector<void*> blocks;
  // Size shared by all the blocks in the cache, 0 until the first block is kept. It is set once,
  // and requests for another size go to the heap.
  size_t blockSize = 0;
  bool alive = true;
  ~NodeBlockCache() {
    for (void* b : blocks) ::operator delete(b);
    blocks.clear();
    alive = false;
  }
};

NodeBlockCache& BlockCache() {
  thread_local NodeBlockCache cache;
  return cache;
}

// allocate_shared rebinds this allocator to its own block type, which holds the control block and
// the node together, so sizeof(T) below is the size of that joint block.
template <typename T>
struct NodeAllocator {
  using value_type = T;
  NodeAllocator() = default;
  template <typename U>
  NodeAllocator(const NodeAllocator<U>&) {}
  T* allocate(size_t n) {
    // allocate_shared asks for one object at a time, so that is the case worth caching. The block
    // freed last is reused first.
    if (n == 1) {
      NodeBlockCache& cache = BlockCache();
      if (cache.alive && cache.blockSize == sizeof(T) && !cache.blocks.empty()) {
        void* b = cache.blocks.back();
        cache.blocks.pop_back();
        return static_cast<T*>(b);
      }
    }
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) {
    // Sanitizer builds hand every block back, so that a use after free is still caught.
    if (n == 1 && !kSanitized) {
      NodeBlockCache& cache = BlockCache();
      if (cache.alive && (cache.blockSize == 0 || cache.blockSize == sizeof(T)) &&
          cache.blocks.size() < NodeBlockCache::kMaxBlocks) {
        cache.blockSize = sizeof(T);
        cache.blocks.push_back(p);
        return;
      }
    }
    ::operator delete(p);
  }
  template <typename U>
  bool operator==(const NodeAllocator<U>&) const {
    // Each block comes from operator new, whether cached or not, so any instance may release what
    // another one allocated.
    return true;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Batches

// A slab: its header, then its cells. Each carved cell holds the slab once until it is released;
// the batch that carves from the slab holds it once more, and until it lets go it also holds
// every cell it has not carved yet, so that carving a cell needs no atomic step.
struct ValueBatch::Slab {
  // A node block with its control block and allocator fits a cell.
  static constexpr size_t kCellBytes = 64;
  // Distance from the slab's start to its first cell. As a multiple of 16 it keeps a 16-byte
  // alignment of the allocation for the cells, and the assertion after the struct checks that the
  // header fits.
  static constexpr size_t kHeaderBytes = 32;

  // Atomic because values can be released on a thread other than the one running the batch. The
  // slab's memory is freed when this count reaches zero.
  std::atomic<size_t> holds;
  size_t cells;
  size_t carved = 0;  // read and written by the batch's thread only

  static Slab* Make(size_t cells) {
    void* memory = ::operator new(kHeaderBytes + cells * kCellBytes);
    // The count starts with one hold for each cell and one for the batch, as if every cell were
    // already in use; ValueBatch::letGo later gives back the surplus.
    Slab* slab = ::new (memory) Slab{{cells + 1}, cells};
    // Cells stay poisoned until carved, so that a sanitizer build reports any access to a cell
    // that holds no node.
    ASAN_POISON_MEMORY_REGION(slab->cellAt(0), cells * kCellBytes);
    return slab;
  }
  unsigned char* cellAt(size_t index) {
    return reinterpret_cast<unsigned char*>(this) + kHeaderBytes + index * kCellBytes;
  }
  bool full() const { return carved == cells; }
  // Does not check for room, so the caller has to test full() first. Cells are handed out in order
  // and a released one is not carved again, so one surviving value keeps the memory of its whole
  // slab.
  void* carve() {
    void* p = cellAt(carved++);
    ASAN_UNPOISON_MEMORY_REGION(p, kCellBytes);
    return p;
  }
  // Gives back `count` holds; the last one frees the slab.
  void release(size_t count) {
    // fetch_sub returns the count before the subtraction, so equality means these were the last
    // holds. acq_rel makes the work other threads did before their release visible to the thread
    // that frees the slab.
    if (holds.fetch_sub(count, std::memory_order_acq_rel) == count) {
      // The header is still readable here and the cells may be poisoned, so the region is opened
      // up again before its memory goes back to the heap.
      ASAN_UNPOISON_MEMORY_REGION(cellAt(0), cells * kCellBytes);
      this->~Slab();
      ::operator delete(static_cast<void*>(this));
    }
  }
  void releaseCell(void* cell) {
    // Has to come before release, because that call may free the slab and with it this cell.
    ASAN_POISON_MEMORY_REGION(cell, kCellBytes);
    release(1);
  }
};
static_assert(sizeof(ValueBatch::Slab) <= ValueBatch::Slab::kHeaderBytes);

namespace {

// The innermost live batch of this thread, or null. MakeNode reads it, so nodes made on other
// threads are not affected.
thread_local ValueBatch* tCurrentBatch = nullptr;

// Node blocks of a batch: each is carved from the slab the allocator names, and releases it.
template <typename T>
struct SlabAllocator {
  using value_type = T;
  // The slab pointer is carried through rebinding and stays in the shared_ptr's control block,
  // which is how a node finds its slab when its last reference goes, long after the batch may have
  // ended.
  explicit SlabAllocator(ValueBatch::Slab* from) : slab(from) {}
  template <typename U>
  SlabAllocator(const SlabAllocator<U>& other) : slab(other.slab) {}
  T* allocate(size_t n) {
    static_assert(sizeof(T) <= ValueBatch::Slab::kCellBytes, "a node block outgrows a slab cell");
    // MakeNode asks slabWithRoom for the slab just before allocating, so a full slab is not
    // expected here; the test keeps carve from running past the last cell.
    if (n != 1 || slab->full()) throw std::bad_alloc();
    return static_cast<T*>(slab->carve());
  }
  void deallocate(T* p, size_t) { slab->releaseCell(p); }
  template <typename U>
  bool operator==(const SlabAllocator<U>& other) const {
    return slab == other.slab;
  }
  ValueBatch::Slab* slab;
};

}  // namespace

// Batches nest as a stack through `previous_`. They have to end in the reverse order of their
// creation and on the thread that created them, or the thread's pointer would be restored wrongly.
ValueBatch::ValueBatch() : previous_(tCurrentBatch) {
  tCurrentBatch = this;
}

ValueBatch::~ValueBatch() {
  letGo();
  tCurrentBatch = previous_;
}

void ValueBatch::letGo() {
  if (!slab_) return;
  // The batch's own hold and those of the cells it never carved.
  slab_->release(1 + slab_->cells - slab_->carved);
  slab_ = nullptr;
}

ValueBatch::Slab* ValueBatch::slabWithRoom() {
  if (slab_ && !slab_->full()) return slab_;
  // Worked out before letGo, which clears `slab_`. Growth is a little over double up to the cap,
  // so 15 cells would be followed by 31 if the cap allows, and small batches stay small.
  const size_t cells = slab_ ? std::min(2 * slab_->cells + 1, kMaxSlabCells) : kFirstSlabCells;
  // The old slab is full at this point, so this gives up a single hold. It lives on while its
  // nodes do, and `slab_` is null should the next allocation throw.
  letGo();
  slab_ = Slab::Make(cells);
  return slab_;
}

template <typename T, typename... Args>
std::shared_ptr<const Value::Node> Value::MakeNode(Args&&... args) {
  // Inside a batch the node goes into a slab cell, otherwise into a block from the thread's cache
  // or the heap. Either way it is an ordinary shared node that may outlive the batch.
  if (ValueBatch* batch = tCurrentBatch) {
    return std::allocate_shared<const Node>(SlabAllocator<Node>(batch->slabWithRoom()), std::in_place_type<T>,
                                            std::forward<Args>(args)...);
  }
  return std::allocate_shared<const Node>(NodeAllocator<Node>(), std::in_place_type<T>,
                                          std::forward<Args>(args)...);
}

// ---------------------------------------------------------------------------------------------
// ValueDictionary

ValueDictionary::ValueDictionary(std::initializer_list<Entry> entries) {
  entries_.reserve(entries.size());
  // Going through set keeps the keys unique: a repeated key stays at its first position and takes
  // the last value.
  for (const auto& entry : entries) set(entry.first, entry.second);
}

bool ValueDictionary::contains(std::string_view key) const {
  return find(key) != nullptr;
}

// A linear scan in insertion order. The pointer refers into `entries_`, so a later set or erase
// can make it invalid.
const Value* ValueDictionary::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

// A missing key and a key stored with a Null value look the same here; contains or find tells them
// apart.
Value ValueDictionary::get(std::string_view key) const {
  const Value* v = find(key);
  return v ? *v : Value();
}

// Replacing a value keeps the key's position, so the order of iteration, which description shows,
// follows the first insertion.
void ValueDictionary::set(std::string key, Value value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

bool ValueDictionary::erase(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

bool ValueDictionary::operator==(const ValueDictionary& other) const {
  if (entries_.size() != other.entries_.size()) return false;
  // Keys are unique, so equal sizes plus every pair found in the other means equal sets.
  if (entries_.size() <= 16) {
    // For few entries the nested scan, at most 16 by 16 key comparisons, avoids building an index.
    for (const auto& entry : entries_) {
      const Value* v = other.find(entry.first);
      if (!v || *v != entry.second) return false;
    }
    return true;
  }
  // Keyed: the keys may come from outside, and keys sharing one unkeyed hash would make this
  // quadratic.
  std::unordered_map<std::string_view, const Value*, KeyedHash> index;
  index.reserve(other.entries_.size());
  // The index holds views and pointers into `other`, so it copies neither keys nor values and is
  // valid only while `other` is unchanged.
  for (const auto& entry : other.entries_) index.emplace(entry.first, &entry.second);
  for (const auto& entry : entries_) {
    auto it = index.find(entry.first);
    if (it == index.end() || *it->second != entry.second) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Value construction

Value::Value() = default;
// Null has no node: `node_` stays empty, and type() reports the empty pointer as Type::Null.
Value::Value(std::nullptr_t) {}
Value::Value(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
Value::Value(bool b) : node_(MakeNode<bool>(b)) {}
Value::Value(int i) : Value(static_cast<int64_t>(i)) {}
Value::Value(int64_t i) : node_(MakeNode<int64_t>(i)) {}
Value::Value(uint32_t i) : Value(static_cast<int64_t>(i)) {}
// Values above the int64 maximum become a Double and may lose low digits: 18446744073709551615 is
// stored as 18446744073709551616.0.
Value::Value(uint64_t i) {
  if (i <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    node_ = MakeNode<int64_t>(static_cast<int64_t>(i));
  } else {
    node_ = MakeNode<double>(static_cast<double>(i));
  }
}
Value::Value(double d) : node_(MakeNode<double>(d)) {}
Value::Value(const char* s) {
  // A null pointer gives a Null value, while "" gives a String node of length zero.
  if (s) node_ = MakeNode<std::string>(s);
}
Value::Value(std::string s) : node_(MakeNode<std::string>(std::move(s))) {}
Value::Value(std::string_view s) : node_(MakeNode<std::string>(s)) {}
Value::Value(ValueArray a) : node_(MakeNode<ValueArray>(std::move(a))) {}
Value::Value(ValueDictionary d) : node_(MakeNode<ValueDictionary>(std::move(d))) {}

Value Value::Data(Bytes bytes) {
  return Value(MakeNode<Bytes>(std::move(bytes)));
}

Value Value::Data(const void* p, size_t n) {
  const auto* bytes = static_cast<const uint8_t*>(p);
  // A null pointer or a zero length gives an empty Data value, not a Null one.
  return Data(n == 0 || !p ? Bytes() : Bytes(bytes, bytes + n));
}

Value Value::Date(double secondsSince1970) {
  return Value(MakeNode<DateBox>(DateBox{secondsSince1970}));
}

Value Value::Decimal(std::string_view text) {
  DecimalRef ref;
  // Failure here may mean too many digits or invalid text, and ParseDecimal decides which. Text
  // that it refuses as well gives a Null value.
  if (!ParseSmallDecimal(text, &ref)) {
    DecimalBox box;
    if (!ParseDecimal(text, &box)) return Value();
    ref.box = std::make_shared<const DecimalBox>(std::move(box));
  }
  return Value(MakeNode<DecimalRef>(std::move(ref)));
}

Value Value::Decimal(bool negative, uint64_t significand, int64_t exponent) {
  // Brings the parts to the same canonical form as the parsers: significand 1200 with exponent 0
  // becomes 12 with exponent 2.
  while (significand != 0 && significand % 10 == 0) {
    significand /= 10;
    ++exponent;
  }
  if (significand == 0) {
    negative = false;
    exponent = 0;
  }
  if (exponent < std::numeric_limits<int32_t>::min() || exponent > std::numeric_limits<int32_t>::max())
    return Value();
  DecimalRef ref;
  // Twenty digits are beyond what a node holds inline.
  if (significand >= kTenPow19) {
    // A uint64 can reach 18446744073709551615, which has twenty digits, so a significand without
    // trailing zeros can still need the box.
    ref.box = std::make_shared<const DecimalBox>(DecimalBox{negative, std::to_string(significand), exponent});
  } else {
    ref.small = significand;
    ref.exponent = static_cast<int32_t>(exponent);
    ref.negative = negative;
  }
  return Value(MakeNode<DecimalRef>(std::move(ref)));
}

Value::Type Value::type() const {
  // The cast depends on the variant's alternatives having the same order as the enumerators;
  // adding a type means changing both in step.
  return node_ ? static_cast<Type>(node_->storage.index()) : Type::Null;
}

// ---------------------------------------------------------------------------------------------
// Conversions

int64_t Value::intValue() const {
  if (!node_) return 0;
  if (const auto* b = Get<bool>(node_.get())) return *b ? 1 : 0;
  if (const auto* i = Get<int64_t>(node_.get())) return *i;
  if (const auto* d = Get<double>(node_.get())) return TruncateToInt(*d);
  if (const auto* s = Get<std::string>(node_.get())) return ParseLeadingInt(*s);
  if (const auto m = GetDecimal(node_.get())) {
    int64_t exact;
    if (DecimalExactInt(*m, &exact)) return exact;
    // The whole part, saturating beyond the int64 range.
    const int64_t whole = static_cast<int64_t>(m->digits.size()) + m->exponent;
    if (whole <= 0) return 0;
    // More than 20 whole digits are beyond int64 for certain, so this saturates at once and keeps
    // the zero padding below short. Nineteen or twenty digits are left to ParseLeadingInt, which
    // saturates by itself.
    if (whole > 20)
      return m->negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    std::string text = m->negative ? "-" : "";
    text += m->digits.substr(
        0, static_cast<size_t>(std::min<int64_t>(whole, static_cast<int64_t>(m->digits.size()))));
    if (whole > static_cast<int64_t>(m->digits.size()))
      text.append(static_cast<size_t>(whole) - m->digits.size(), '0');
    return ParseLeadingInt(text);
  }
  return 0;
}

// Succeeds just when the value is a whole number within int64, with no rounding or saturation.
// Strings are refused, unlike in intValue, and on false `out` is not written.
bool Value::exactInt(int64_t* out) const {
  if (const auto* b = Get<bool>(node_.get())) {
    *out = *b ? 1 : 0;
    return true;
  }
  if (const auto* i = Get<int64_t>(node_.get())) {
    *out = *i;
    return true;
  }
  if (const auto* d = Get<double>(node_.get())) return DoubleAsInt(*d, out);
  if (const auto m = GetDecimal(node_.get())) return DecimalExactInt(*m, out);
  return false;
}

double Value::doubleValue() const {
  if (!node_) return 0.0;
  if (const auto* b = Get<bool>(node_.get())) return *b ? 1.0 : 0.0;
  if (const auto* i = Get<int64_t>(node_.get())) return static_cast<double>(*i);
  if (const auto* d = Get<double>(node_.get())) return *d;
  if (const auto* s = Get<std::string>(node_.get())) return ParseLeadingDouble(*s);
  if (const auto m = GetDecimal(node_.get())) {
    if (m->digits.empty()) return 0.0;
    // Builds text without a decimal point, "125e-1" for 12.5, and lets the parser round the full
    // digits once. Multiplying by a power of ten would add rounding errors of its own.
    const std::string canonical = (m->negative ? "-" : "") + m->digits + "e" + std::to_string(m->exponent);
    return ParseLeadingDouble(canonical);
  }
  return 0.0;
}

bool Value::boolValue() const {
  if (!node_) return false;
  if (const auto* b = Get<bool>(node_.get())) return *b;
  if (const auto* i = Get<int64_t>(node_.get())) return *i != 0;
  // NaN differs from 0.0, so it counts as true.
  if (const auto* d = Get<double>(node_.get())) return *d != 0.0;
  if (const auto m = GetDecimal(node_.get())) return !m->digits.empty();
  if (const auto* s = Get<std::string>(node_.get())) {
    std::string_view t = TrimLeft(*s);
    // "true", "yes" and their abbreviations "t", "y" in any case.
    if (!t.empty() && (t[0] == 't' || t[0] == 'T' || t[0] == 'y' || t[0] == 'Y')) return true;
    // Other text is true when it starts with a non-zero number: "0.5" is true, while "0", "no" and
    // the empty string are false.
    return ParseLeadingDouble(t) != 0.0;
  }
  // Dates, data, arrays and dictionaries are false whatever they contain.
  return false;
}

std::string Value::stringValue() const {
  if (isString()) return asString();
  if (isNumber()) return description();
  return std::string();
}

// ---------------------------------------------------------------------------------------------
// Typed access

const std::string& Value::asString() const {
  // The empty fallback is static so that a reference can be returned for other types too. A
  // reference to real content lives in the node and lasts as long as some Value holds that node.
  static const std::string kEmpty;
  const auto* s = Get<std::string>(node_.get());
  return s ? *s : kEmpty;
}

const Bytes& Value::asData() const {
  static const Bytes kEmpty;
  const auto* b = Get<Bytes>(node_.get());
  return b ? *b : kEmpty;
}

const ValueArray& Value::asArray() const {
  static const ValueArray kEmpty;
  const auto* a = Get<ValueArray>(node_.get());
  return a ? *a : kEmpty;
}

const ValueDictionary& Value::asDictionary() const {
  static const ValueDictionary kEmpty;
  const auto* d = Get<ValueDictionary>(node_.get());
  return d ? *d : kEmpty;
}

double Value::asDate() const {
  const auto* d = Get<DateBox>(node_.get());
  // Other types give 0.0, which is also the date 1970-01-01, so check the type where the
  // difference matters.
  return d ? d->seconds : 0.0;
}

// Gives Null for anything but a dictionary, so chained lookups such as v["a"]["b"] need no checks
// in between.
Value Value::operator[](std::string_view key) const {
  const auto* d = Get<ValueDictionary>(node_.get());
  return d ? d->get(key) : Value();
}

Value Value::at(size_t index) const {
  const auto* a = Get<ValueArray>(node_.get());
  return a && index < a->size() ? (*a)[index] : Value();
}

// For strings this counts bytes, not characters. Numbers, dates and Null have size 0.
size_t Value::size() const {
  if (const auto* a = Get<ValueArray>(node_.get())) return a->size();
  if (const auto* d = Get<ValueDictionary>(node_.get())) return d->size();
  if (const auto* b = Get<Bytes>(node_.get())) return b->size();
  if (const auto* s = Get<std::string>(node_.get())) return s->size();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Description

std::string Value::description() const {
  switch (type()) {
    case Type::Null:
      return "<null>";
    case Type::Bool:
      return *Get<bool>(node_.get()) ? "1" : "0";
    case Type::Int:
      return std::to_string(*Get<int64_t>(node_.get()));
    case Type::Double:
      return FormatDouble(*Get<double>(node_.get()));
    case Type::Decimal: {
      // Formatted from the node's own parts, without unpacking them into a box.
      const auto* ref = Get<DecimalRef>(node_.get());
      if (ref->box) return FormatDecimal(ref->box->negative, ref->box->digits, ref->box->exponent);
      // Twenty characters hold any uint64, and an inline significand has at most nineteen. Zero is
      // passed on as an empty view, the form FormatDecimal expects.
      char digits[20];
      const char* end =
          ref->small == 0 ? digits : std::to_chars(digits, digits + sizeof digits, ref->small).ptr;
      return FormatDecimal(ref->negative, std::string_view(digits, static_cast<size_t>(end - digits)),
                           ref->exponent);
    }
    case Type::String:
      return *Get<std::string>(node_.get());
    case Type::Data:
      return FormatData(*Get<Bytes>(node_.get()));
    case Type::Date:
      return FormatDate(Get<DateBox>(node_.get())->seconds);
    // Calls itself for each element. Strings inside come out without quotes or escapes, so the
    // text is meant for reading and cannot be parsed back reliably.
    case Type::Array: {
      std::string out = "(";
      bool first = true;
      for (const auto& v : *Get<ValueArray>(node_.get())) {
        if (!first) out += ", ";
        first = false;
        out += v.description();
      }
      return out + ")";
    }
    // Each pair ends with "; ", the last one included: a dictionary with a = 1 prints as {a = 1;
    // }.
    case Type::Dictionary: {
      std::string out = "{";
      for (const auto& [key, v] : *Get<ValueDictionary>(node_.get())) {
        out += key;
        out += " = ";
        out += v.description();
        out += "; ";
      }
      return out + "}";
    }
  }
  return std::string();
}

// ---------------------------------------------------------------------------------------------
// Equality and hashing

namespace {

// Numbers compare by value: integers exactly, doubles exactly (NaN equal to NaN so that every
// value equals itself), and an integer equals a double only when the double is that integer.
bool NumbersEqual(const Value& a, const Value& b) {
  if (a.isDecimal() || b.isDecimal()) {
    // Compares the text because the same number may be boxed or inline: ten to the nineteenth
    // written out in full is boxed, while 1 with exponent 19 is inline. Both print alike since
    // their parts are canonical.
    if (a.isDecimal() && b.isDecimal()) return a.description() == b.description();
    int64_t x, y;
    const bool xe = a.exactInt(&x), ye = b.exactInt(&y);
    // When both sides are exact integers they are compared as such, so Decimal 9007199254740993
    // differs from Double 9007199254740992.
    if (xe && ye) return x == y;
    if (!a.isDouble() && !b.isDouble()) return false;  // a fraction never equals an integer
    // At least one side is a Double here, and the decimal is rounded to the nearest double.
    // Decimal 0.1 therefore equals Double 0.1, although that double is not exactly one tenth.
    return a.doubleValue() == b.doubleValue();
  }
  // A Bool counts as an integer, 1 or 0, so true equals Int 1 and Double 1.0.
  const bool aInt = !a.isDouble(), bInt = !b.isDouble();
  if (aInt && bInt) return a.intValue() == b.intValue();
  if (!aInt && !bInt) {
    const double x = a.doubleValue(), y = b.doubleValue();
    return x == y || (std::isnan(x) && std::isnan(y));
  }
  // The double is turned into an integer, not the reverse. Converting 9007199254740993 to double
  // would round it to 9007199254740992 and make two different numbers equal.
  const int64_t i = aInt ? a.intValue() : b.intValue();
  int64_t d;
  return DoubleAsInt(aInt ? b.doubleValue() : a.doubleValue(), &d) && d == i;
}

uint64_t NumberHash(const Value& v) {
  if (v.isDecimal()) {
    int64_t i;
    // Whole numbers within int64 hash by their integer, so Bool true, Int 1, Double 1.0 and
    // Decimal 1 share one hash, as they compare equal.
    if (v.exactInt(&i)) return Mix(static_cast<uint64_t>(i));
    // A fraction hashes through its double because NumbersEqual compares it with doubles that way:
    // Decimal 0.5 and Double 0.5 have to meet in the same hash.
    const double d = v.doubleValue();
    if (DoubleAsInt(d, &i)) return Mix(static_cast<uint64_t>(i));
    return Mix(std::bit_cast<uint64_t>(d));
  }
  if (!v.isDouble()) return Mix(static_cast<uint64_t>(v.intValue()));
  const double d = v.doubleValue();
  int64_t i;
  // This also gives -0.0 the hash of 0, which it equals although its bits differ.
  if (DoubleAsInt(d, &i)) return Mix(static_cast<uint64_t>(i));
  // NaNs can differ in their bits but compare equal here, so they all use one fixed input.
  if (std::isnan(d)) return Mix(0x7ff8000000000000ull);
  return Mix(std::bit_cast<uint64_t>(d));
}

}  // namespace

bool Value::operator==(const Value& other) const {
  // Copies share their node, so this spares a deep comparison of large trees. It also covers two
  // Null values, whose pointers are both empty.
  if (node_ == other.node_) return true;
  // Has to come before the type test, which would call Int 1 and Double 1.0 different.
  if (isNumber() && other.isNumber()) return NumbersEqual(*this, other);
  const Type t = type();
  if (t != other.type()) return false;
  switch (t) {
    case Type::Null:
      return true;
    case Type::Bool:
    case Type::Int:
    case Type::Double:
    case Type::Decimal:
      return NumbersEqual(*this, other);
    case Type::String:
      return asString() == other.asString();
    case Type::Data:
      return asData() == other.asData();
    case Type::Date: {
      const double x = asDate(), y = other.asDate();
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case Type::Array:
      return asArray() == other.asArray();
    case Type::Dictionary:
      return asDictionary() == other.asDictionary();
  }
  return false;
}

// The first argument of Combine, or the starting value for arrays, differs by kind, so that an
// empty string and empty data, say, start from different seeds. The number types share one seed
// because they can equal each other.
size_t Value::hash() const {
  const Type t = type();
  switch (t) {
    case Type::Null:
      return static_cast<size_t>(Mix(0));
    case Type::Bool:
    case Type::Int:
    case Type::Double:
    case Type::Decimal:
      return static_cast<size_t>(Combine(1, NumberHash(*this)));
    case Type::String:
      return static_cast<size_t>(Combine(2, KeyedHash()(asString())));
    case Type::Data: {
      const Bytes& b = asData();
      std::string_view view(reinterpret_cast<const char*>(b.data()), b.size());
      return static_cast<size_t>(Combine(3, KeyedHash()(view)));
    }
    case Type::Date: {
      const double d = asDate();
      // 0.0 and -0.0 are equal dates with different bits, and NaN has many bit patterns, so both
      // are brought to one form before the bits are hashed.
      const double normal = std::isnan(d) ? std::numeric_limits<double>::quiet_NaN() : (d == 0.0 ? 0.0 : d);
      return static_cast<size_t>(Combine(4, std::bit_cast<uint64_t>(normal)));
    }
    case Type::Array: {
      uint64_t h = Mix(5);
      // Each step feeds the earlier result back in, so the same elements in another order
      // generally give another hash, in line with array equality.
      for (const auto& v : asArray()) h = Combine(h, v.hash());
      return static_cast<size_t>(h);
    }
    case Type::Dictionary: {
      // A commutative sum of the pair hashes, so insertion order does not change the hash.
      uint64_t sum = 0;
      for (const auto& [key, v] : asDictionary()) {
        // Key and value are combined before the sum, which ties each value to its key: {a = 1; b =
        // 2; } and {a = 2; b = 1; } add different terms. Overflow of the unsigned sum wraps and
        // does no harm.
        sum += Combine(KeyedHash()(key), v.hash());
      }
      return static_cast<size_t>(Combine(6, sum + asDictionary().size()));
    }
  }
  return 0;
}

}  // namespace host
