// Property lists that read as lists but hold a value the writer refuses, made from the writer's
// own output with a few bytes changed, as a flipped bit or a bad sector changes them: a string
// that is not UTF-8, a NUL inside a string, a key that is not UTF-8 ("launchCount" with one bit
// of its 'h' flipped), a date beyond the writer's range; each in the binary and the XML format. A
// store that kept such a value could never save again, so every reader takes these for damage.
// Shared by the property-list, store and service suites.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/PropertyList.h"
#include "host/core/Value.h"

namespace testsupport {

struct UnwritablePlist {
  std::string name;  // the kind of value and the format
  std::vector<uint8_t> bytes;
};

namespace unwritableplist {

// Replaces the one occurrence of `from` in bytes with `to` (of any length for XML; of the same
// length for binary, whose offsets must not move). False when it is not there exactly once.
inline bool Replace(std::vector<uint8_t>& bytes, const std::string& text, const std::string& to) {
  const std::vector<uint8_t> from(text.begin(), text.end());
  auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  if (at == bytes.end() || std::search(at + 1, bytes.end(), from.begin(), from.end()) != bytes.end())
    return false;
  const size_t offset = static_cast<size_t>(at - bytes.begin());
  bytes.erase(at, at + static_cast<std::ptrdiff_t>(from.size()));
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(offset), to.begin(), to.end());
  return true;
}

// A binary list's date object: its marker and the big-endian double of seconds since 2001.
inline std::string BinaryDate(double secondsSince2001) {
  uint64_t bits = 0;
  std::memcpy(&bits, &secondsSince2001, sizeof bits);
  std::string out(1, '\x33');
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
  return out;
}

// The stand-ins the writer writes, changed afterwards. Their bytes occur once in either format.
inline constexpr const char* kTextKey = "zzTextKeyzz";
inline constexpr const char* kText = "zzPlainzz";
inline constexpr const char* kCountKey = "launchCount";
// The same with one bit of its 'h' flipped.
inline constexpr const char* kFlippedCountKey =
    "launc\xE8"
    "Count";
inline constexpr const char* kDateKey = "zzDateKeyzz";
// 2009-02-13T23:31:29Z, written in XML as that text.
inline constexpr double kDate = 1234567889.0;

}  // namespace unwritableplist

// `record` (a store's own dictionary, kept as it is) with one entry added and changed into each
// kind of value the writer refuses, in each format. Empty when the writer's output was not as
// expected (a test then fails on the count).
inline std::vector<UnwritablePlist> UnwritablePlists(const host::ValueDictionary& record = {}) {
  using host::PropertyList;
  using host::PropertyListFormat;
  using host::Value;
  namespace u = unwritableplist;
  struct Kind {
    const char* name;
    const char* key;
    Value value;
    std::string from;
    std::string toBinary;  // the same length as `from`
    std::string toXml;
  };
  const double rel = u::kDate - PropertyList::kDateOffset;
  const std::vector<Kind> kinds = {
      {"a string that is not UTF-8", u::kTextKey, Value(u::kText), u::kText, "zzPl\xE9inzz", "zzPl\xE9inzz"},
      {"a NUL in a string", u::kTextKey, Value(u::kText), u::kText, std::string("zzPl\0inzz", 9),
       std::string("zzPl\0inzz", 9)},
      {"a key that is not UTF-8", u::kCountKey, Value(int64_t{7}), u::kCountKey, u::kFlippedCountKey,
       u::kFlippedCountKey},
      // Far before any date the writer takes (the binary format holds any double), and 1800 in
      // XML text.
      {"a date out of range", u::kDateKey, Value::Date(u::kDate), "", u::BinaryDate(-4.23e25),
       "1800-02-13T23:31:29Z"},
  };
  std::vector<UnwritablePlist> out;
  for (const Kind& kind : kinds) {
    host::ValueDictionary planted = record;
    planted.set(kind.key, kind.value);
    for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
      const bool binary = format == PropertyListFormat::Binary;
      host::Bytes bytes;
      if (PropertyList::Serialize(Value(planted), format, bytes) != nullptr) return {};
      std::string from = kind.from;
      if (from.empty()) from = binary ? u::BinaryDate(rel) : "2009-02-13T23:31:29Z";
      if (!u::Replace(bytes, from, binary ? kind.toBinary : kind.toXml)) return {};
      out.push_back({std::string(kind.name) + (binary ? ", binary" : ", XML"), std::move(bytes)});
    }
  }
  return out;
}

}  // namespace testsupport
