// ReportCollectorDecode: reads an analytics session report field by field, as the collector
// peer does for every POST: envelope, session records, events, errors, and the trailing
// CRC-32 over everything before it. Protocol version 26 and agent version 114 are required;
// every count and length is checked against the bytes left, and nothing may be left over.
// Used by the ReportCollector peer and the report fuzz target. Stands on host::crypto::Crc32.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testpeers {

struct DecodedEvent {
  uint16_t number = 0;
  std::string name;
  std::vector<std::pair<std::string, std::string>> parameters;
  int64_t startOffset = 0;
  int64_t duration = 0;
};

struct DecodedError {
  uint16_t number = 0;
  int64_t time = 0;
  std::string identifier;
  std::string message;
  std::string exceptionText;
  uint8_t type = 0;
  std::optional<std::string> crashData;
};

struct DecodedSession {
  uint16_t recordVersion = 0;
  std::string appVersion;
  int64_t start = 0;
  int64_t length = 0;
  int64_t paused = 0;
  std::string locale;
  std::string timeZone;
  uint8_t networkStatus = 0;
  std::string userID;
  double latitude = 0;
  double longitude = 0;
  float accuracy = 0;
  int32_t pageViews = 0;
  uint8_t gender = 0;
  std::optional<int64_t> birthDate;
  std::vector<std::pair<std::string, int32_t>> eventCounts;
  std::vector<DecodedEvent> events;
  bool logComplete = false;
  int32_t totalErrors = 0;
  std::vector<DecodedError> errors;
};

struct DecodedReport {
  uint16_t protocolVersion = 0;
  int64_t imageCacheTime = 0;
  std::vector<int64_t> imageIds;
  uint16_t deviceFamily = 0;
  uint16_t agentVersion = 0;
  int64_t reportTime = 0;
  std::string apiKey;
  std::string appVersion;
  std::vector<std::pair<uint16_t, std::string>> identifiers;  // type and its bytes
  int64_t firstRun = 0;
  int64_t sessionStart = 0;
  std::vector<std::pair<std::string, std::string>> properties;
  std::optional<std::string> pushToken;
  std::vector<std::pair<std::string, std::vector<std::string>>> launchOptions;
  std::vector<DecodedSession> sessions;
  uint32_t crc = 0;

  std::string Property(const std::string& key) const;
};

// The report, or nothing with the reason in *error.
std::optional<DecodedReport> DecodeReport(const std::string& bytes, std::string* error);

}  // namespace testpeers
