// FBLogger: the social-network client's diagnostic entries. A logger belongs to one logging
// behaviour, collects text while that behaviour is on, numbers its entries, hides registered
// secrets and every "access_token" value (also in JSON carried inside a JSON string), and
// writes "FBSDKLog: ..." lines through host::Log.
// Class operations write single-shot and timed entries. Behaviours are switched in FBSettings.
// Stands on host::Log and FBUtility's clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fbsdk {

inline constexpr const char* FBLoggingBehaviorFBRequests = "fb_requests";
inline constexpr const char* FBLoggingBehaviorFBURLConnections = "fburl_connections";
inline constexpr const char* FBLoggingBehaviorAccessTokens = "include_access_tokens";
inline constexpr const char* FBLoggingBehaviorSessionStateTransitions = "state_transitions";
inline constexpr const char* FBLoggingBehaviorPerformanceCharacteristics = "perf_characteristics";
inline constexpr const char* FBLoggingBehaviorInsights = "insights";
inline constexpr const char* FBLoggingBehaviorDeveloperErrors = "developer_errors";

inline constexpr const char* kFBAccessTokenReplacement = "ACCESS_TOKEN_REMOVED";
// Log tag of every entry.
inline constexpr const char* kFBLogTag = "FBSDKLog";

class FBLogger {
 public:
  explicit FBLogger(std::string loggingBehavior);

  bool isActive() const { return isActive_; }
  const std::string& loggingBehavior() const { return loggingBehavior_; }
  uint32_t loggerSerialNumber() const { return loggerSerialNumber_; }
  const std::string& contents() const { return internalContents_; }
  void setContents(const std::string& text);
  void appendString(std::string_view text);
  void appendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // "  key:\tvalue\n", skipped when value is empty.
  void appendKey(const std::string& key, const std::string& value);
  // Writes the contents (secrets hidden, at most 10000 characters) and empties them.
  void emitToNSLog();

  static uint32_t newSerialNumber();
  static void singleShotLogEntry(const std::string& behavior, const std::string& logEntry);
  static void singleShotLogEntryFormat(const std::string& behavior, const char* format, ...)
      __attribute__((format(printf, 2, 3)));
  static void singleShotLogEntryWithTimestampTag(const std::string& behavior, uint64_t tag,
                                                 const std::string& text);
  static void registerCurrentTime(const std::string& behavior, uint64_t tag);
  // Every later entry shows `replacement` in place of `text`. Recorded always, so a secret
  // registered while logging is off stays hidden once it is switched on.
  static void registerStringToReplace(const std::string& text, const std::string& replacement);
  // The text as an entry would show it: registered secrets replaced and every value of an
  // "access_token" parameter or member masked, also inside escaped JSON.
  static std::string redact(std::string text);
  // Registers every access-token value that the text holds (as redact finds them), so that a
  // token that came in a reply stays hidden wherever it is written later, also without its key.
  // Called on a reply before anything logs it.
  static void registerAccessTokensIn(const std::string& text);
  static void resetForTesting();

 private:
  std::string internalContents_;
  bool isActive_;
  std::string loggingBehavior_;
  uint32_t loggerSerialNumber_ = 0;
};

}  // namespace fbsdk
