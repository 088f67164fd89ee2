// OstrelQFCrashReportTextFormatter: renders a decoded crash report as a plain-text crash
// report: header block, exception type and codes, the uncaught exception, every thread's
// backtrace, the crashed thread's registers and the loaded images. Missing values print as
// "???". Stands on OstrelQFCrashReport; nothing in the agent calls it.
#pragma once

#include <optional>
#include <string>

#include "analytics/crash/OstrelQFCrashReport.h"
#include "host/core/Error.h"
#include "host/core/Value.h"

// A C++ symbol name demangled ("_ZN4game5crashEv" → "game::crash()"); other names as they are.
// Crash logs keep names mangled (the crash path cannot allocate); reports show them demangled.
std::string OstrelQFCrashDemangle(const std::string& name);

// The one text layout.
enum OstrelQFCrashReportTextFormat { OstrelQFCrashReportTextFormatiOS = 0 };
// Output encodings: UTF-8 is the one this host writes.
enum OstrelQFCrashReportStringEncoding { OstrelQFCrashReportStringEncodingUTF8 = 4 };

class OstrelQFCrashReportTextFormatter {
 public:
  OstrelQFCrashReportTextFormatter(int textFormat, int stringEncoding)
      : textFormat_(textFormat), stringEncoding_(stringEncoding) {}

  int textFormat() const { return textFormat_; }
  int stringEncoding() const { return stringEncoding_; }

  // The report's text as bytes of the stored encoding; does not fail.
  std::optional<host::Bytes> formatReport(const OstrelQFCrashReport& report, host::ErrorPtr* error = nullptr) const;
  // The report's text.
  static std::string stringValueForCrashReport(const OstrelQFCrashReport& report, int textFormat);
  // One frame line: index, image short name, address, symbol (or image base) and offset.
  static std::string formatStackFrame(const OstrelQFCrashReportStackFrameInfo& frame, long frameIndex,
                                      const OstrelQFCrashReport& report, bool lp64);

 private:
  int textFormat_;
  int stringEncoding_;
};
