// The parts of the property-list codec that its sources share: PropertyList.cpp (the public face,
// the one check of what a list may hold, dates), PropertyListBinary.cpp and PropertyListXml.cpp
// (one reader and one writer per format). Private to host/core. Stands on Value and Error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/Error.h"
#include "host/core/PropertyList.h"
#include "host/core/Value.h"

namespace host::plist {

ErrorPtr Fail(int64_t code, const std::string& what);
// The readers' refusal of a list nested deeper than PropertyList::kMaxDepth (kTooDeep), before
// any level past it is read.
ErrorPtr ListTooDeep();

// Every NaN a list holds is read as this one, and every NaN a tree holds is written as it, in
// both formats, so a NaN reads back the same whichever way it was made (its sign and payload
// are no part of what a list keeps).
double Canonical(double d);

// Dates are kept as whole microseconds since 2001-01-01 UTC (see PropertyList.cpp).
constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kEarliestMicros =
    static_cast<int64_t>(PropertyList::kEarliestDate - PropertyList::kDateOffset) * kMicrosPerSecond;
constexpr int64_t kLatestMicros =
    static_cast<int64_t>(PropertyList::kLatestDate - PropertyList::kDateOffset) * kMicrosPerSecond;
// The microsecond nearest to `seconds - origin`, exactly; false for a value that is not finite or
// more than 2^40 seconds from the origin.
bool NearestMicros(double seconds, int64_t origin, int64_t* micros);
// The microseconds since 2001 the writers write for a Value date; false outside the range.
bool DateMicros(double date, int64_t* micros);
// The Value date of microseconds since 2001.
double DateOfMicros(int64_t micros);
// Microseconds since 2001 as the text of an XML date, "YYYY-MM-DDTHH:MM:SS[.ffffff]Z".
std::string DateText(int64_t micros);

// What a list being read has grown to, counted at each use of an object (a binary list may refer
// to one object many times): its values (PropertyList::kMaxValues), the bytes of its text and
// data (PropertyList::kMaxContentBytes) and an XML list's attributes (PropertyList::kMaxAttributes).
// Each count is checked as it grows, so a list that would become too large is refused before it
// is built.
class Budget {
 public:
  ErrorPtr AddValues(uint64_t n);
  ErrorPtr AddBytes(uint64_t n);
  ErrorPtr AddAttribute();
  uint64_t values() const { return values_; }
  uint64_t bytes() const { return bytes_; }

 private:
  uint64_t values_ = 0;
  uint64_t bytes_ = 0;
  uint64_t attributes_ = 0;
};

// The readers: the tree the bytes hold, or why they hold none. Neither recurses on what the bytes
// say, and each stops at the bounds of PropertyList (kMaxDepth, kMaxValues, kMaxContentBytes)
// before it allocates past them. The caller checks what was read with PropertyList::CheckWritable.
ErrorPtr ReadBinary(const uint8_t* p, size_t n, Value& out);
ErrorPtr ReadXml(const uint8_t* p, size_t n, Value& out);

// The writers, of a tree that CheckWritable passed. The XML writer refuses text holding a
// character XML 1.0 cannot hold (kUnwritable).
ErrorPtr WriteBinary(const Value& root, Bytes& out);
ErrorPtr WriteXml(const Value& root, Bytes& out);

}  // namespace host::plist
