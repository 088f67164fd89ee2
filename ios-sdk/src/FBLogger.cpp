// FBLogger: entries, serial numbers, the replacement and start-time tables, and the masking of
// access tokens in every emitted entry.
#include "ios-sdk/src/FBLogger.h"

#include <algorithm>
#include <cstdarg>
#include <map>
#include <mutex>
#include <vector>

#include "host/core/Log.h"
#include "ios-sdk/src/FBSettings.h"
#include "ios-sdk/src/FBUtility.h"

namespace fbsdk {

namespace {

struct LoggerState {
  std::mutex mutex;
  uint32_t serial = 1111;
  std::vector<std::pair<std::string, std::string>> replacements;
  std::map<uint64_t, uint32_t> startTimes;
};

LoggerState& State() {
  static LoggerState* state = new LoggerState();
  return *state;
}

std::string Format(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

// A stretch of text that holds one access-token value.
struct Span {
  size_t start;
  size_t end;
};

// Adds the value that follows `marker` up to (not including) the first character of `stops`,
// wherever the marker occurs.
void SpansAfter(const std::string& text, const std::string& marker, const char* stops,
                std::vector<Span>& spans) {
  size_t pos = 0;
  while ((pos = text.find(marker, pos)) != std::string::npos) {
    const size_t start = pos + marker.size();
    size_t end = text.find_first_of(stops, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) spans.push_back({start, end});
    pos = start;
  }
}

// Adds the value of every JSON member "access_token", also where the JSON is itself the text of
// a string in other JSON (a batch reply's body: \"access_token\":\"value\"), at any depth of
// escaping: the quotes around the key, and those around its value, follow the same run of
// backslashes.
void QuotedMemberSpans(const std::string& text, std::vector<Span>& spans) {
  const std::string key = "access_token";
  size_t pos = 0;
  while ((pos = text.find(key, pos)) != std::string::npos) {
    const size_t keyStart = pos;
    pos += key.size();
    if (keyStart == 0 || text[keyStart - 1] != '"') continue;
    size_t escapes = 0;
    while (keyStart >= 2 + escapes && text[keyStart - 2 - escapes] == '\\') ++escapes;
    const std::string quote = std::string(escapes, '\\') + '"';
    size_t i = pos;
    if (text.compare(i, quote.size(), quote) != 0) continue;
    i += quote.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == ':' || text[i] == '\t')) ++i;
    if (text.compare(i, quote.size(), quote) != 0) continue;
    const size_t start = i + quote.size();
    size_t end = start;
    if (escapes == 0) {
      while (end < text.size() && text[end] != '"') end += (text[end] == '\\') ? 2 : 1;
      end = std::min(end, text.size());
    } else {
      // An escaped value ends at its escaped closing quote; a token holds no backslash.
      end = text.find('\\', start);
      if (end == std::string::npos) end = text.size();
    }
    if (end > start) spans.push_back({start, end});
  }
}

// Every stretch of the text that holds an access-token value, in order and not overlapping.
std::vector<Span> AccessTokenSpans(const std::string& text) {
  std::vector<Span> spans;
  if (text.find("access_token") == std::string::npos) return spans;
  SpansAfter(text, "access_token=", "&\" \t\r\n;,)}'\\", spans);
  SpansAfter(text, "access_token%3D", "&%\" \t\r\n;,)}'\\", spans);
  SpansAfter(text, "access_token = ", ";\r\n}", spans);
  SpansAfter(text, "access_token:\t", "\r\n", spans);  // a form value line of a request body
  QuotedMemberSpans(text, spans);
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<Span> merged;
  for (const Span& s : spans) {
    if (!merged.empty() && s.start < merged.back().end)
      merged.back().end = std::max(merged.back().end, s.end);
    else
      merged.push_back(s);
  }
  return merged;
}

}  // namespace

FBLogger::FBLogger(std::string loggingBehavior)
    : isActive_(FBSettings::isBehaviorEnabled(loggingBehavior)),
      loggingBehavior_(std::move(loggingBehavior)) {
  if (isActive_) loggerSerialNumber_ = newSerialNumber();
}

void FBLogger::setContents(const std::string& text) {
  if (isActive_) internalContents_ = text;
}

void FBLogger::appendString(std::string_view text) {
  if (isActive_) internalContents_.append(text);
}

void FBLogger::appendFormat(const char* format, ...) {
  if (!isActive_) return;
  va_list args;
  va_start(args, format);
  internalContents_ += Format(format, args);
  va_end(args);
}

void FBLogger::appendKey(const std::string& key, const std::string& value) {
  if (isActive_ && !value.empty()) internalContents_ += "  " + key + ":\t" + value + "\n";
}

std::string FBLogger::redact(std::string text) {
  // One pass over the text as written: every occurrence of a registered secret and every
  // access-token value is found first, then each stretch they cover is replaced once, so no
  // replacement is searched again. Where several start at one place the longest wins;
  // overlapping ones are masked together by the replacement of the one that starts first.
  struct Masked {
    size_t start;
    size_t end;
    const std::string* replacement;
  };
  static const std::string kTokenReplacement = kFBAccessTokenReplacement;
  std::vector<Masked> masked;
  for (const Span& s : AccessTokenSpans(text)) masked.push_back({s.start, s.end, &kTokenReplacement});
  LoggerState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  for (const auto& [secret, replacement] : state.replacements) {
    if (secret.empty()) continue;
    for (size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 1))
      masked.push_back({pos, pos + secret.size(), &replacement});
  }
  if (masked.empty()) return text;
  std::stable_sort(masked.begin(), masked.end(), [](const Masked& a, const Masked& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (size_t i = 0; i < masked.size();) {
    const Masked& first = masked[i];
    size_t end = first.end;
    for (++i; i < masked.size() && masked[i].start < end; ++i) end = std::max(end, masked[i].end);
    out.append(text, at, first.start - at);
    out += *first.replacement;
    at = end;
  }
  out.append(text, at, std::string::npos);
  return out;
}

void FBLogger::emitToNSLog() {
  if (!isActive_) return;
  std::string text = redact(internalContents_);
  if (text.size() > 10000) text = "TRUNCATED: " + text.substr(0, 10000);
  host::Log::Write(host::LogLevel::kInfo, kFBLogTag, text);
  internalContents_.clear();
}

uint32_t FBLogger::newSerialNumber() {
  LoggerState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.serial++;
}

void FBLogger::singleShotLogEntry(const std::string& behavior, const std::string& logEntry) {
  if (!FBSettings::isBehaviorEnabled(behavior)) return;
  FBLogger logger(behavior);
  logger.appendString(logEntry);
  logger.emitToNSLog();
}

void FBLogger::singleShotLogEntryFormat(const std::string& behavior, const char* format, ...) {
  if (!FBSettings::isBehaviorEnabled(behavior)) return;
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  singleShotLogEntry(behavior, text);
}

void FBLogger::singleShotLogEntryWithTimestampTag(const std::string& behavior, uint64_t tag,
                                                  const std::string& text) {
  if (!FBSettings::isBehaviorEnabled(behavior)) return;
  uint32_t start = 0;
  {
    LoggerState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.startTimes.find(tag);
    if (it == state.startTimes.end()) return;
    start = it->second;
    state.startTimes.erase(it);
  }
  singleShotLogEntry(behavior,
                     text + std::to_string(FBUtility::currentTimeInMilliseconds() - start) + " msec");
}

void FBLogger::registerCurrentTime(const std::string& behavior, uint64_t tag) {
  if (!FBSettings::isBehaviorEnabled(behavior)) return;
  bool tooMany = false;
  {
    LoggerState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    tooMany = state.startTimes.size() >= 1000;
  }
  if (tooMany)
    singleShotLogEntry(
        FBLoggingBehaviorDeveloperErrors,
        "Unexpectedly large number of outstanding perf logging start times, something is likely wrong.");
  LoggerState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.startTimes[tag] = FBUtility::currentTimeInMilliseconds();
}

void FBLogger::registerStringToReplace(const std::string& text, const std::string& replacement) {
  if (text.empty()) return;
  LoggerState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  for (auto& entry : state.replacements) {
    if (entry.first == text) {
      entry.second = replacement;
      return;
    }
  }
  state.replacements.emplace_back(text, replacement);
}

void FBLogger::registerAccessTokensIn(const std::string& text) {
  std::vector<std::string> tokens;
  for (const Span& s : AccessTokenSpans(text)) {
    const std::string value = text.substr(s.start, s.end - s.start);
    if (value != kFBAccessTokenReplacement) tokens.push_back(value);
  }
  for (const std::string& token : tokens) registerStringToReplace(token, kFBAccessTokenReplacement);
}

void FBLogger::resetForTesting() {
  LoggerState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.serial = 1111;
  state.replacements.clear();
  state.startTimes.clear();
}

}  // namespace fbsdk
