// Log: the process-wide diagnostic log. Every layer writes lines with a level and a tag
// through Log::Write or the printf-style helpers; one sink receives them (stderr by default).
// Tests install a CaptureLog, which records the lines and puts the previous sink back when it
// goes out of scope. Stands on the standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace host {

enum class LogLevel { kDebug, kInfo, kWarning, kError };

class Log {
 public:
  using Sink = std::function<void(LogLevel level, std::string_view tag, std::string_view message)>;

  // Lines below the minimum level are dropped before they reach the sink (default: info).
  // A message is one line of text, whatever it carries: the sink gets the tag and the message
  // with control bytes (but the tab) and bytes that are no UTF-8 written as \xNN, and without
  // the line ends that close a printf-style message.
  static void Write(LogLevel level, std::string_view tag, std::string_view message);
  static void Writef(LogLevel level, const char* tag, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  static void Debugf(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void Infof(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void Warningf(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void Errorf(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Replaces the sink and returns the previous one; a null sink restores the stderr sink.
  // Sinks are called one line at a time, never concurrently.
  static Sink SetSink(Sink sink);
  static void SetMinLevel(LogLevel level);
  static LogLevel MinLevel();

  // "D", "I", "W" or "E".
  static const char* LevelLetter(LogLevel level);
  // The text the stderr sink writes for one line (without the newline): "[W] tag: message".
  static std::string FormatLine(LogLevel level, std::string_view tag, std::string_view message);
};

// One warning line per kind of event at most once per interval: what comes sooner is counted
// and the count goes with the next line of that kind. For events a peer can repeat at will
// (refused messages, refused links), so a flood costs a line a second, not a line a packet.
// What a burst held back is written when the burst has ended: by Flush, which the owner calls
// once per frame or poll, and at the latest when the log goes. The caller passes its own
// clock's milliseconds. Not thread-safe: one owner thread.
class RateLimitedLog {
 public:
  static constexpr int64_t kIntervalMs = 1000;
  static constexpr size_t kMaxKinds = 32;  // kinds tracked; further kinds share one slot

  explicit RateLimitedLog(std::string tag) : tag_(std::move(tag)) {}
  // Writes what is still held back.
  ~RateLimitedLog();
  RateLimitedLog(const RateLimitedLog&) = delete;
  RateLimitedLog& operator=(const RateLimitedLog&) = delete;

  // Writes "<message>" (and "; N more since the last" when some were held back), or only
  // counts it when a line of this kind went out less than kIntervalMs ago. True when written.
  bool Warn(int64_t nowMs, std::string_view kind, std::string_view message);
  // For each kind that held messages back and wrote no line for kIntervalMs: writes its last
  // held-back message, with the count of the others, as Warn would have.
  void Flush(int64_t nowMs);

 private:
  struct Kind {
    std::string name;
    int64_t lastMs = 0;
    bool written = false;
    uint64_t heldBack = 0;
    std::string lastHeld;  // the message of the last event held back
  };
  void WriteHeld(Kind& kind, int64_t nowMs);
  std::string tag_;
  std::vector<Kind> kinds_;
};

// Records every line written while it lives (all levels), then restores the previous sink and
// minimum level. Thread-safe: lines may come from any thread.
class CaptureLog {
 public:
  struct Line {
    LogLevel level;
    std::string tag;
    std::string message;
  };

  CaptureLog();
  ~CaptureLog();
  CaptureLog(const CaptureLog&) = delete;
  CaptureLog& operator=(const CaptureLog&) = delete;

  std::vector<Line> lines() const;
  // All lines as the stderr sink would print them, each ending in a newline.
  std::string text() const;
  // True if a line's message contains the text (and, when given, the line has that tag).
  bool Contains(std::string_view text, std::string_view tag = {}) const;
  size_t Count(LogLevel level) const;
  void Clear();

 private:
  mutable std::mutex mu_;
  std::vector<Line> lines_;
  Log::Sink previous_;
  LogLevel previousMin_;
};

}  // namespace host
