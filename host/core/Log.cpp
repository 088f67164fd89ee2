// Log: the sink, the minimum level and the printf-style front ends; CaptureLog for tests.
// Every message is one line of text whatever it carries: names, paths and replies from outside
// are logged as they came, and Write escapes their control bytes before any sink sees them.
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

// The length of the well-formed, printable UTF-8 sequence at text[at], or 0 when the byte
// there is to be escaped (a control byte but the tab, a C1 control, or no valid sequence:
// stray continuations, overlong forms, surrogates, code points past U+10FFFF, cut sequences).
size_t PrintableSequence(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return (lead >= 0x20 && lead != 0x7f) || lead == '\t' ? 1 : 0;
  size_t length = 0;
  uint8_t low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // overlong
    if (lead == 0xed) high = 0x9f;  // surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;   // overlong
    if (lead == 0xf4) high = 0x8f;  // past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
  }
  if (lead == 0xc2 && byte(at + 1) <= 0x9f) return 0;  // C1 controls
  return length;
}

bool NeedsEscape(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t n = PrintableSequence(text, at);
    if (n == 0) return true;
    at += n;
  }
  return false;
}

// The message without the line ends that close it.
std::string_view WithoutClosingLineEnds(std::string_view message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.remove_suffix(1);
  return message;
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

// The text with every byte that could break a line of the log, or reach a terminal as a command,
// written as \xNN (lower-case hex): control bytes but the tab (below 0x20, 0x7f and the C1
// controls U+0080..U+009F), and bytes that are not part of well-formed UTF-8. Printable UTF-8
// and the tab stay as they are.
std::string Escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t n = PrintableSequence(text, at);
    if (n > 0) {
      out.append(text.substr(at, n));
      at += n;
    } else {
      const auto byte = static_cast<uint8_t>(text[at++]);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    }
  }
  return out;
}

}  // namespace

void Log::Write(LogLevel level, std::string_view tag, std::string_view message) {
  LogState& state = State();
  if (level < state.minLevel.load()) return;
  // Escaped before any sink sees it, so no sink can be handed a broken line.
  message = WithoutClosingLineEnds(message);
  std::string escapedTag, escapedMessage;
  if (NeedsEscape(tag)) tag = escapedTag = Escaped(tag);
  if (NeedsEscape(message)) message = escapedMessage = Escaped(message);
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
