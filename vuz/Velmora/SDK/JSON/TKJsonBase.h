// TKJsonBase: the error trace and nesting limit shared by the JSON parser and writer. One
// library serves both client libraries; its variant flag picks the ad client's behaviour or the
// social-network client's (fragments, decimal-only numbers, no NaN test in the writer).
// Errors are host::Error values in the domain kTKJSONErrorDomain. Stands on host/core.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/core/Error.h"

// Error domain of every error the library records (both variants use the same string).
inline constexpr const char* kTKJSONErrorDomain = "TKJSONErrorDomain";

enum class TKJsonVariant {
  AdClient,      // integers parse to int64, NaN and infinity refused by the writer
  SocialClient,  // every number parses to a decimal, fragments allowed, no NaN test
};

// Error codes (the error's code; its description is the message).
enum TKJsonErrorCode : unsigned {
  kTKJsonErrorUnsupported = 1,
  kTKJsonErrorNumber = 2,
  kTKJsonErrorParse = 3,
  kTKJsonErrorFragment = 4,
  kTKJsonErrorControlChar = 5,
  kTKJsonErrorUnicode = 6,
  kTKJsonErrorDepth = 7,
  kTKJsonErrorEscape = 8,
  kTKJsonErrorTrailingComma = 9,
  kTKJsonErrorTrailingGarbage = 10,
  kTKJsonErrorEndOfInput = 11,
  kTKJsonErrorInputNil = 12,
};

class TKJsonBase {
 public:
  // Default nesting limit; 0 switches the limit off.
  static constexpr unsigned kDefaultMaxDepth = 512;
  // Whatever the limit says, nesting stops (code 7) before the recursion comes within 256 KiB
  // of the end of the thread's stack, so an unlimited parser cannot overflow it.

  explicit TKJsonBase(TKJsonVariant variant = TKJsonVariant::AdClient);
  virtual ~TKJsonBase() = default;
  TKJsonBase(const TKJsonBase&) = delete;
  TKJsonBase& operator=(const TKJsonBase&) = delete;

  TKJsonVariant variant() const { return variant_; }

  // Appends an error; when the trace already holds errors, the new one carries the trace's last
  // error as its underlying error, so the last error of a failed operation chains to the first.
  void addErrorWithCode(unsigned code, std::string description);
  void clearErrorTrace();
  // A copy of the trace (read atomically).
  std::vector<host::ErrorPtr> errorTrace() const;
  // The last error of the trace, or null.
  host::ErrorPtr lastError() const;
  // Replaces the trace (the social client's facade copies a component's trace).
  void setErrorTrace(std::vector<host::ErrorPtr> trace);

  // Told of every change of the trace ("errorTrace").
  void setErrorTraceObserver(std::function<void(const std::string& key)> observer);

  unsigned maxDepth() const { return maxDepth_.load(); }
  void setMaxDepth(unsigned maxDepth) { maxDepth_.store(maxDepth); }
  unsigned depth() const { return depth_; }

 protected:
  // Enters one level of nesting; false (after recording code 7) beyond the limit.
  bool enterLevel();
  void leaveLevel() {
    if (depth_ > 0) --depth_;
  }

  unsigned depth_ = 0;

 private:
  void notify();

  TKJsonVariant variant_;
  std::atomic<unsigned> maxDepth_{kDefaultMaxDepth};
  mutable std::mutex traceMutex_;
  std::vector<host::ErrorPtr> errorTrace_;
  std::function<void(const std::string&)> observer_;
};
