#include "host/core/PropertyList.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "host/core/AtomicFile.h"
#include "host/core/PropertyListParts.h"
#include "host/core/Utf8.h"

namespace host {

namespace plist {

ErrorPtr Fail(int64_t code, const std::string& what) {
  return Error::Make(PropertyList::kErrorDomain, code, "property list: " + what);
}

ErrorPtr ListTooDeep() {
  return Fail(PropertyList::kTooDeep,
              "a list nested deeper than " + std::to_string(PropertyList::kMaxDepth) + " levels");
}

double Canonical(double d) {
  return std::isnan(d) ? std::numeric_limits<double>::quiet_NaN() : d;
}

ErrorPtr Budget::AddValues(uint64_t n) {
  values_ += n;  // n is at most kMaxValues + 1 (a count that passed this check, or 1)
  if (values_ > PropertyList::kMaxValues) return Fail(PropertyList::kTooDeep, "too many values");
  return nullptr;
}

ErrorPtr Budget::AddAttribute() {
  if (++attributes_ > PropertyList::kMaxAttributes)
    return Fail(PropertyList::kTooDeep,
                "more than " + std::to_string(PropertyList::kMaxAttributes) + " attributes");
  return nullptr;
}

ErrorPtr Budget::AddBytes(uint64_t n) {
  if (n > PropertyList::kMaxContentBytes || bytes_ + n > PropertyList::kMaxContentBytes) {
    return Fail(PropertyList::kTooLarge,
                "more than " + std::to_string(PropertyList::kMaxContentBytes) + " bytes of text and data");
  }
  bytes_ += n;
  return nullptr;
}

// Dates are kept as whole microseconds since 2001-01-01 UTC: the writers write a Value date as its
// nearest microsecond, and the readers take the seconds a file holds to their nearest microsecond,
// each computed exactly (not through a product that rounds), so that every date read is written
// back as the same microsecond, and reads back as the same Value date, at every later save.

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

namespace {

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

// A day and time of the proleptic Gregorian calendar, "YYYY-MM-DDTHH:MM:SS[.ffffff]Z", of whole
// seconds since 1970 and microseconds past them (trailing zeros of the fraction left out).
std::string FormatSince1970(int64_t seconds, int64_t micros) {
  int64_t days = seconds / 86400, time = seconds % 86400;
  if (time < 0) {
    time += 86400;
    --days;
  }
  int64_t y = 0, m = 0, d = 0;
  CivilFromDays(days, &y, &m, &d);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(time / 3600),
                static_cast<long long>(time / 60 % 60), static_cast<long long>(time % 60));
  std::string out = buffer;
  if (micros != 0) {
    std::snprintf(buffer, sizeof buffer, ".%06lld", static_cast<long long>(micros));
    std::string digits(buffer);
    digits.erase(digits.find_last_not_of('0') + 1);
    out += digits;
  }
  return out + 'Z';
}

// A Value date as the one refused, not one the range holds: its day and time with the fraction
// of its second cut (never rounded up into the range) to the nanosecond, where the calendar
// reaches it, and its seconds since 1970 as they are.
std::string DescribeDate(double date) {
  char seconds[48];
  std::snprintf(seconds, sizeof seconds, "%.17g seconds since 1970", date);
  if (!(std::fabs(date) < 1e15)) return seconds;
  const double whole = std::floor(date);
  const int64_t nanos = static_cast<int64_t>(std::floor((date - whole) * 1e9));
  std::string text = FormatSince1970(static_cast<int64_t>(whole), 0);
  if (nanos > 0) {
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(nanos));
    std::string digits(fraction);
    digits.erase(digits.find_last_not_of('0') + 1);
    text.insert(text.size() - 1, digits);
  }
  return text + " (" + seconds + ")";
}

}  // namespace

std::string DateText(int64_t micros) {
  int64_t seconds = micros / kMicrosPerSecond, fraction = micros % kMicrosPerSecond;
  if (fraction < 0) {
    fraction += kMicrosPerSecond;
    --seconds;
  }
  return FormatSince1970(seconds + static_cast<int64_t>(PropertyList::kDateOffset), fraction);
}

}  // namespace plist

namespace {

using plist::Fail;

// Text a property list can hold: valid UTF-8 without NUL characters.
bool IsWritableText(const std::string& s) {
  return s.find('\0') == std::string::npos && utf8::IsValid(s);
}

ErrorPtr TreeTooDeep() {
  return Fail(PropertyList::kTooDeep,
              "a tree nested deeper than " + std::to_string(PropertyList::kMaxDepth) + " levels");
}

// What the writer refuses: PropertyList::CheckWritable, one level of the tree at a time. The depth
// is checked before a container's elements are, so this recurses at most kMaxDepth + 1 deep.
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
      if (!plist::DateMicros(v.asDate(), &micros)) {
        return Fail(PropertyList::kDateOutOfRange, "a date out of range: " + plist::DescribeDate(v.asDate()) +
                                                       "; dates run from " +
                                                       plist::DateText(plist::kEarliestMicros) + " to " +
                                                       plist::DateText(plist::kLatestMicros));
      }
      return nullptr;
    }
    case Value::Type::Array:
      if (depth > PropertyList::kMaxDepth) return TreeTooDeep();
      for (const Value& e : v.asArray()) {
        if (ErrorPtr err = CheckTree(e, depth + 1)) return err;
      }
      return nullptr;
    case Value::Type::Dictionary:
      if (depth > PropertyList::kMaxDepth) return TreeTooDeep();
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

// Counts the values of a tree as a reader of its list counts them (every container, key and other
// value) and the bytes of its text and data, into `budget`, stopping at the first bound passed,
// and no deeper than a list may nest (CheckTree refuses that).
ErrorPtr CountTree(const Value& v, plist::Budget& budget, int depth = 1) {
  if (ErrorPtr err = budget.AddValues(1)) return err;
  if (v.isString()) return budget.AddBytes(v.asString().size());
  if (v.isData()) return budget.AddBytes(v.asData().size());
  if (depth > PropertyList::kMaxDepth) return nullptr;
  if (v.isArray()) {
    for (const Value& e : v.asArray()) {
      if (ErrorPtr err = CountTree(e, budget, depth + 1)) return err;
    }
  } else if (v.isDictionary()) {
    for (const auto& [key, value] : v.asDictionary()) {
      if (ErrorPtr err = budget.AddValues(1)) return err;
      if (ErrorPtr err = budget.AddBytes(key.size())) return err;
      if (ErrorPtr err = CountTree(value, budget, depth + 1)) return err;
    }
  }
  return nullptr;
}

}  // namespace

ErrorPtr PropertyList::CheckWritable(const Value& root) {
  // No list is written that its reader would refuse for its size.
  plist::Budget budget;
  if (ErrorPtr err = CountTree(root, budget)) return err;
  return CheckTree(root, 1);
}

ErrorPtr PropertyList::Serialize(const Value& root, PropertyListFormat format, Bytes& out) {
  out.clear();
  if (ErrorPtr err = CheckWritable(root)) return err;
  ErrorPtr err =
      format == PropertyListFormat::Xml ? plist::WriteXml(root, out) : plist::WriteBinary(root, out);
  if (err) out.clear();
  return err;
}

ErrorPtr PropertyList::Parse(const uint8_t* data, size_t size, Value& out, PropertyListFormat* format) {
  out = Value();
  if (data == nullptr || size == 0) return Fail(kUnreadable, "no bytes");
  if (size > std::numeric_limits<uint32_t>::max()) return Fail(kUnreadable, "too large");
  static constexpr char kBinaryMagic[] = "bplist00";
  const bool binary =
      size >= sizeof kBinaryMagic - 1 && std::memcmp(data, kBinaryMagic, sizeof kBinaryMagic - 1) == 0;
  Value v;
  if (ErrorPtr err = binary ? plist::ReadBinary(data, size, v) : plist::ReadXml(data, size, v)) return err;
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

namespace {

// Whether bytes read from a store's file are a dictionary the store can keep: a list whose root is
// a dictionary and that the store writes back as a binary list within the same bound (a list written
// by another writer can take more room in ours: its text as UTF-16, say); one it could not is no file
// of ours, or it could never save again.
ErrorPtr ParseStoreDictionary(const Bytes& bytes, ValueDictionary& out, size_t maxBytes) {
  Value root;
  ErrorPtr err = PropertyList::Parse(bytes, root);
  if (!err && !root.isDictionary()) err = Fail(PropertyList::kUnreadable, "root is not a dictionary");
  Bytes back;
  if (!err) err = PropertyList::Serialize(root, PropertyListFormat::Binary, back);
  if (!err && back.size() > maxBytes) {
    err = Fail(PropertyList::kTooLarge, "a list that would be written back as " +
                                            std::to_string(back.size()) + " bytes, more than the " +
                                            std::to_string(maxBytes) + " its file may hold");
  }
  if (!err) out = root.asDictionary();
  return err;
}

}  // namespace

ReadOutcome PropertyList::ReadStoreDictionary(const std::string& path, ValueDictionary& out, const char* tag,
                                              ErrorPtr* error, size_t maxBytes, bool sayCannotReadNow) {
  out.clear();
  if (error) *error = nullptr;
  Bytes bytes;
  ErrorPtr err;
  ReadOutcome outcome = sayCannotReadNow ? ReadStoreFile(path, bytes, maxBytes, tag, &err)
                                         : ReadStoreFileQuietly(path, bytes, maxBytes, tag, &err);
  if (outcome == ReadOutcome::kRead) {
    err = ParseStoreDictionary(bytes, out, maxBytes);
    if (!err) return ReadOutcome::kRead;
    outcome = OutcomeOf(err);
  }
  if (outcome == ReadOutcome::kDamaged) SetAsideDamaged(path, err->description(), tag);
  if (error) *error = err;
  return outcome;
}

ReadOutcome PropertyList::ReadPlayerDictionary(PlayerFile& file, ValueDictionary& out, const char* tag,
                                               ErrorPtr* error, size_t maxBytes) {
  out.clear();
  if (error) *error = nullptr;
  Bytes bytes;
  ErrorPtr err;
  ReadOutcome outcome = file.Read(bytes, maxBytes, tag, &err);
  if (outcome == ReadOutcome::kRead) {
    err = ParseStoreDictionary(bytes, out, maxBytes);
    if (!err) return ReadOutcome::kRead;
    outcome = OutcomeOf(err);
  }
  if (outcome == ReadOutcome::kDamaged) file.SetAside(err->description(), tag);
  if (error) *error = err;
  return outcome;
}

PlayerFileWrite PropertyList::WritePlayerDictionary(PlayerFile& file, const ValueDictionary& ours,
                                                    const char* tag, const DictionaryRule& rule,
                                                    ValueDictionary* stands, unsigned mode, size_t maxBytes) {
  PlayerFileWrite failed;
  Bytes bytes;
  failed.error = Serialize(Value(ours), PropertyListFormat::Binary, bytes);
  if (!failed.error && bytes.size() > maxBytes) {
    failed.error = Fail(kTooLarge, "a list of " + std::to_string(bytes.size()) + " bytes, more than the " +
                                       std::to_string(maxBytes) + " its file may hold: " + file.path());
  }
  if (failed.error) return failed;
  std::optional<ValueDictionary> made;
  PlayerFileRule bytesRule = [&](const Bytes* base, const Bytes&, const Bytes& theirs) {
    ValueDictionary theirDictionary;
    if (ErrorPtr err = ParseStoreDictionary(theirs, theirDictionary, maxBytes))
      return PlayerFileMerge::Refused(err->description());
    // What this run knew is a list it read or wrote itself (checked then); one that no longer reads
    // is as good as unknown.
    Value baseRoot;
    const bool known = base != nullptr && Parse(*base, baseRoot) == nullptr && baseRoot.isDictionary();
    const ValueDictionary& baseDictionary = baseRoot.asDictionary();
    std::string why;
    // The copy handed: the store's own at the first meeting, the last answer at a later one (another
    // copy met in the same write), whose merge holds the copies met before.
    const ValueDictionary mine = made ? *made : ours;
    made = rule ? rule(known ? &baseDictionary : nullptr, mine, theirDictionary, why) : mine;
    if (!made) return PlayerFileMerge::Hold(why);
    Bytes merged;
    ErrorPtr err = Serialize(Value(*made), PropertyListFormat::Binary, merged);
    if (!err && merged.size() > maxBytes) {
      err = Fail(kTooLarge, "the merge would take " + std::to_string(merged.size()) +
                                " bytes, more than the " + std::to_string(maxBytes) + " the file may hold");
    }
    if (err)
      return PlayerFileMerge::Hold("the merge with the file on disk cannot be written: " +
                                   err->description());
    return PlayerFileMerge::Write(std::move(merged));
  };
  PlayerFileWrite result = file.Write(bytes, maxBytes, tag, bytesRule, static_cast<mode_t>(mode));
  if (result.written() && result.merged && stands != nullptr && made) *stands = std::move(*made);
  return result;
}

}  // namespace host
