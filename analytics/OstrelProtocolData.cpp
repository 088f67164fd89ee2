// OstrelProtocolData: one append per field width, all big-endian.
#include "analytics/OstrelProtocolData.h"

#include <cmath>
#include <cstring>

namespace {
// Writes each field as big-endian bytes at the end of the caller's buffer. No tags or padding go
// in, so a reader knows a field only by its place in the order. The integer, float and double
// writers share one shifting loop that sends the highest byte first, so 0x1234 in two bytes
// becomes 12 34. Dates pass through the millisecond conversion into the 64-bit writer, and strings
// and byte blocks carry their byte length in front.
void AppendBE(uint64_t value, int bytes, host::Bytes& data) {
  for (int i = bytes - 1; i >= 0; --i) data.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
}  // namespace

void OstrelProtocolData::appendBoolean(bool value, host::Bytes& data) {
  data.push_back(value ? 1 : 0);
}
void OstrelProtocolData::appendByte(int value, host::Bytes& data) {
  data.push_back(static_cast<uint8_t>(value));
}
void OstrelProtocolData::appendUshort(int value, host::Bytes& data) {
  AppendBE(static_cast<uint16_t>(value), 2, data);
}
void OstrelProtocolData::appendInt(int64_t value, host::Bytes& data) {
  // The cast keeps the low 32 bits, so -1 is written as FF FF FF FF.
  AppendBE(static_cast<uint32_t>(value), 4, data);
}
void OstrelProtocolData::appendLong(int64_t value, host::Bytes& data) {
  AppendBE(static_cast<uint64_t>(value), 8, data);
}
void OstrelProtocolData::appendFloat(float value, host::Bytes& data) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  AppendBE(bits, 4, data);
}
void OstrelProtocolData::appendDouble(double value, host::Bytes& data) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  AppendBE(bits, 8, data);
}

int64_t OstrelProtocolData::Milliseconds(double seconds) {
  double ms = seconds * 1000.0;
  // Dates are seconds since 1970 in binary floating point: a whole millisecond may come out a
  // hair below itself, and must not lose a unit to the truncation.
  const double nearest = std::round(ms);
  // 1.005 s times 1000 gives 1004.9999999999999, which is snapped to 1005; 1004.9 is too far from
  // a whole number and truncates to 1004.
  if (std::fabs(ms - nearest) < 1e-3) ms = nearest;
  ms = std::trunc(ms);
  if (!std::isfinite(ms)) return 0;
  // 2^63 is about 9.223e18. The limit sits just below it, because converting a larger double to
  // int64_t is undefined.
  if (ms >= 9.2e18) return INT64_MAX;
  if (ms <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(ms);
}

void OstrelProtocolData::appendTimestamp(OstrelDate date, host::Bytes& data) {
  appendLong(date ? Milliseconds(*date) : 0, data);
}

std::string OstrelProtocolData::limitStringLength(const std::string& text) {
  return text.substr(0, LimitedLength(text));
}

size_t OstrelProtocolData::LimitedLength(const std::string& text) {
  size_t units = 0;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte matches none of the patterns and counts as one.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + len > text.size()) len = 1;
    size_t cost = len == 4 ? 2 : 1;  // a code point beyond U+FFFF is a surrogate pair
    // Stops before the code point that would pass the limit: with 254 units used, a surrogate pair
    // is left out whole.
    if (units + cost > kMaxStringUnits) return i;
    units += cost;
    i += len;
  }
  return text.size();
}

void OstrelProtocolData::appendString(const std::optional<std::string>& text, host::Bytes& data) {
  if (!text) {
    appendUshort(0, data);
    return;
  }
  const size_t n = LimitedLength(*text);
  // 255 units of at most 3 bytes each (or pairs of 4 bytes) always fit in 16 bits.
  appendUshort(static_cast<int>(n), data);
  data.insert(data.end(), text->begin(), text->begin() + static_cast<std::ptrdiff_t>(n));
}

void OstrelProtocolData::appendTinyData(const host::Bytes& bytes, host::Bytes& data) {
  size_t n = bytes.size() > 0xFF ? 0xFF : bytes.size();
  appendByte(static_cast<int>(n), data);
  data.insert(data.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

void OstrelProtocolData::appendShortData(const host::Bytes& bytes, host::Bytes& data) {
  size_t n = bytes.size() > 0xFFFF ? 0xFFFF : bytes.size();
  appendUshort(static_cast<int>(n), data);
  data.insert(data.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

void OstrelProtocolData::appendLargeData(const host::Bytes& bytes, host::Bytes& data) {
  appendInt(static_cast<int64_t>(bytes.size()), data);
  data.insert(data.end(), bytes.begin(), bytes.end());
}

int64_t OstrelProtocolData::timeIntervalFrom(OstrelDate from, OstrelDate to) {
  if (!from || !to) return 0;
  return Milliseconds(*to - *from);
}
