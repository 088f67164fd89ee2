// OstrelCrashReporting: what the analytics agent asks of the crash reporter: enable capture,
// make a live report, and check, load, decode, date, purge or set aside the crash log an earlier
// run left. The agent
// reaches the reporter only through this seam, so tests put a fake behind it. Stands on
// host::Error.
#pragma once

#include <memory>
#include <optional>

#include "host/core/Error.h"
#include "host/core/Value.h"

class OstrelCrashReporting {
 public:
  virtual ~OstrelCrashReporting() = default;
  virtual bool enableCrashReporter(host::ErrorPtr* error) = 0;
  virtual std::optional<host::Bytes> generateLiveReport(host::ErrorPtr* error) = 0;
  virtual bool hasPendingCrashReport() = 0;
  virtual std::optional<host::Bytes> loadPendingCrashReportData(host::ErrorPtr* error) = 0;
  virtual bool purgePendingCrashReport(host::ErrorPtr* error) = 0;
  // Whether bytes are a whole crash log, as the reporter's reader decodes them.
  virtual bool crashReportDecodes(const host::Bytes& bytes, host::ErrorPtr* error) = 0;
  // Moves a waiting crash log that does not decode out of the way (kept, never sent).
  virtual bool setAsidePendingCrashReport(host::ErrorPtr* error) = 0;
  // When the crash a log records happened (seconds since 1970), as far as the log says.
  virtual std::optional<double> crashTime(const host::Bytes& bytes) {
    (void)bytes;
    return std::nullopt;
  }

  // The reporter the agent uses (the process's crash reporter unless a test replaced it).
  static OstrelCrashReporting& Current();
  // Replaces it; null puts the process's reporter back (tests only).
  static void SetCurrent(std::shared_ptr<OstrelCrashReporting> reporting);
};
