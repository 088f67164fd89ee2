// Log: the sink, the minimum level and the printf-style front ends; CaptureLog for tests.
#include "host/core/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <utility>

namespace host {

namespace {

struct LogState {
  std::mutex mu;  // held while the sink runs, so lines never interleave
  Log::Sink sink;
  std::atomic<LogLevel> minLevel{LogLevel::kInfo};
};

LogState& State() {
  static LogState* state = new LogState();  // never destroyed: threads may log during exit
  return *state;
}

// Set while this thread is inside the sink; a sink that logs goes straight to stderr instead
// of deadlocking on the sink lock.
thread_local bool inSink = false;

void WriteToStderr(LogLevel level, std::string_view tag, std::string_view message) {
  std::string line = Log::FormatLine(level, tag, message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string FormatV(const char* format, va_list args) {
  if (!format) return std::string();
  va_list copy;
  va_copy(copy, args);
  char small[512];
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

void Log::Write(LogLevel level, std::string_view tag, std::string_view message) {
  LogState& state = State();
  if (level < state.minLevel.load()) return;
  if (inSink) {
    WriteToStderr(level, tag, message);
    return;
  }
  std::lock_guard<std::mutex> lock(state.mu);
  inSink = true;
  if (state.sink) {
    state.sink(level, tag, message);
  } else {
    WriteToStderr(level, tag, message);
  }
  inSink = false;
}

#define HOST_LOG_FORMAT(level)                     \
  do {                                             \
    if ((level) < State().minLevel.load()) return; \
    va_list args;                                  \
    va_start(args, format);                        \
    std::string message = FormatV(format, args);   \
    va_end(args);                                  \
    Write((level), tag ? tag : "", message);       \
  } while (0)

void Log::Writef(LogLevel level, const char* tag, const char* format, ...) {
  HOST_LOG_FORMAT(level);
}
void Log::Debugf(const char* tag, const char* format, ...) {
  HOST_LOG_FORMAT(LogLevel::kDebug);
}
void Log::Infof(const char* tag, const char* format, ...) {
  HOST_LOG_FORMAT(LogLevel::kInfo);
}
void Log::Warningf(const char* tag, const char* format, ...) {
  HOST_LOG_FORMAT(LogLevel::kWarning);
}
void Log::Errorf(const char* tag, const char* format, ...) {
  HOST_LOG_FORMAT(LogLevel::kError);
}

#undef HOST_LOG_FORMAT

Log::Sink Log::SetSink(Sink sink) {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mu);
  return std::exchange(state.sink, std::move(sink));
}

void Log::SetMinLevel(LogLevel level) {
  State().minLevel.store(level);
}

LogLevel Log::MinLevel() {
  return State().minLevel.load();
}

const char* Log::LevelLetter(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug:
      return "D";
    case LogLevel::kInfo:
      return "I";
    case LogLevel::kWarning:
      return "W";
    case LogLevel::kError:
      return "E";
  }
  return "?";
}

std::string Log::FormatLine(LogLevel level, std::string_view tag, std::string_view message) {
  std::string line = "[";
  line += LevelLetter(level);
  line += "] ";
  line += tag;
  line += ": ";
  line += message;
  return line;
}

CaptureLog::CaptureLog() : previousMin_(Log::MinLevel()) {
  previous_ = Log::SetSink([this](LogLevel level, std::string_view tag, std::string_view message) {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(Line{level, std::string(tag), std::string(message)});
  });
  Log::SetMinLevel(LogLevel::kDebug);
}

CaptureLog::~CaptureLog() {
  // SetSink takes the sink lock, so no line is still being recorded once it returns.
  Log::SetSink(std::move(previous_));
  Log::SetMinLevel(previousMin_);
}

std::vector<CaptureLog::Line> CaptureLog::lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

std::string CaptureLog::text() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::string out;
  for (const auto& line : lines_) {
    out += Log::FormatLine(line.level, line.tag, line.message);
    out += '\n';
  }
  return out;
}

bool CaptureLog::Contains(std::string_view text, std::string_view tag) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& line : lines_) {
    if (!tag.empty() && line.tag != tag) continue;
    if (line.message.find(text) != std::string::npos) return true;
  }
  return false;
}

size_t CaptureLog::Count(LogLevel level) const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t n = 0;
  for (const auto& line : lines_) n += line.level == level ? 1 : 0;
  return n;
}

void CaptureLog::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.clear();
}

bool RateLimitedLog::Warn(int64_t nowMs, std::string_view kind, std::string_view message) {
  Kind* slot = nullptr;
  for (Kind& k : kinds_) {
    if (k.name == kind) slot = &k;
  }
  if (slot == nullptr) {
    if (kinds_.size() >= kMaxKinds) {
      slot = &kinds_.back();
    } else {
      kinds_.emplace_back();
      kinds_.back().name = std::string(kind);
      slot = &kinds_.back();
    }
  }
  if (slot->written && nowMs - slot->lastMs < kIntervalMs && nowMs >= slot->lastMs) {
    ++slot->heldBack;
    slot->lastHeld.assign(message);
    return false;
  }
  std::string line(message);
  if (slot->heldBack > 0) line += "; " + std::to_string(slot->heldBack) + " more since the last";
  Log::Write(LogLevel::kWarning, tag_, line);
  slot->written = true;
  slot->lastMs = nowMs;
  slot->heldBack = 0;
  return true;
}

RateLimitedLog::~RateLimitedLog() {
  for (Kind& k : kinds_) {
    if (k.heldBack > 0) WriteHeld(k, k.lastMs);
  }
}

void RateLimitedLog::Flush(int64_t nowMs) {
  for (Kind& k : kinds_) {
    if (k.heldBack > 0 && (nowMs - k.lastMs >= kIntervalMs || nowMs < k.lastMs)) WriteHeld(k, nowMs);
  }
}

void RateLimitedLog::WriteHeld(Kind& kind, int64_t nowMs) {
  // The last held-back event becomes the line; the others are its count.
  std::string line = std::move(kind.lastHeld);
  if (kind.heldBack > 1) line += "; " + std::to_string(kind.heldBack - 1) + " more since the last";
  Log::Write(LogLevel::kWarning, tag_, line);
  kind.lastMs = nowMs;
  kind.heldBack = 0;
  kind.lastHeld.clear();
}

}  // namespace host
