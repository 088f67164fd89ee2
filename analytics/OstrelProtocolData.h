// OstrelProtocolData: the big-endian field encoder of the analytics session report. Each
// operation appends one field to a growing byte buffer; the session model and the report
// envelope are written with it. Dates are seconds since 1970 (absent: std::nullopt).
// Stands on host::Bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/core/Value.h"

using OstrelDate = std::optional<double>;

class OstrelProtocolData {
 public:
  OstrelProtocolData() = delete;

  static constexpr uint16_t kProtocolVersion = 26;
  static constexpr uint16_t kAgentVersion = 114;
  // Strings keep at most this many UTF-16 code units.
  static constexpr size_t kMaxStringUnits = 255;

  static void appendBoolean(bool value, host::Bytes& data);
  static void appendByte(int value, host::Bytes& data);
  static void appendUshort(int value, host::Bytes& data);
  static void appendInt(int64_t value, host::Bytes& data);
  static void appendLong(int64_t value, host::Bytes& data);
  static void appendFloat(float value, host::Bytes& data);
  static void appendDouble(double value, host::Bytes& data);
  static void appendTimestamp(OstrelDate date, host::Bytes& data);
  // A missing string is written as an empty one.
  static void appendString(const std::optional<std::string>& text, host::Bytes& data);
  static void appendTinyData(const host::Bytes& bytes, host::Bytes& data);
  static void appendShortData(const host::Bytes& bytes, host::Bytes& data);
  static void appendLargeData(const host::Bytes& bytes, host::Bytes& data);

  // The first 255 UTF-16 code units of a UTF-8 text, cut at a code-point boundary (a
  // surrogate pair is never split; invalid bytes count as one unit each and are kept).
  static std::string limitStringLength(const std::string& text);
  // The byte length limitStringLength keeps.
  static size_t LimitedLength(const std::string& text);
  // Milliseconds from one date to the other, truncated toward zero; 0 when either is absent.
  static int64_t timeIntervalFrom(OstrelDate from, OstrelDate to);
  static int64_t Milliseconds(double seconds);
};
