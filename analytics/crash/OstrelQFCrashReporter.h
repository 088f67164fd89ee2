// OstrelQFCrashReporter: the crash reporter's facade. A process-wide reporter that owns the
// crash data directory, enables crash capture (fatal signal handlers on an alternate stack and
// a terminate handler that hands over to them), tells whether a crash log of an earlier run is
// waiting, loads or deletes it, and writes live reports of a running thread on request.
// The analytics agent is its only caller. Stands on host::Paths and host::Error; the crash
// logs themselves are written by the crash-time writer (QFCrashLogWriter.h).
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/core/Error.h"
#include "host/core/Value.h"

// Error domain of the reporter's errors: "QFCrashReporterErrorDomain".
extern const char* const OstrelQFCrashReporterErrorDomain;
// Name of the exception raised on misuse: "QFCrashReporterException".
extern const char* const OstrelQFCrashReporterException;

// Codes of OstrelQFCrashReporterErrorDomain.
enum OstrelQFCrashReporterError : int64_t {
  // An unknown error.
  OstrelQFCrashReporterErrorUnknown = 0,
  // An operating-system error; the underlying error carries errno in host::kPosixErrorDomain.
  OstrelQFCrashReporterErrorOperatingSystem = 1,
  // A crash log that cannot be decoded.
  OstrelQFCrashReporterErrorCrashReportInvalid = 2,
};

// Builds an error of the reporter's domain; description becomes the localized description.
host::ErrorPtr OstrelQFCrashReporterMakeError(OstrelQFCrashReporterError code, const std::string& description,
                                              host::ErrorPtr underlying = nullptr);
// An operating-system error (code 1) with errno err as the underlying POSIX error.
host::ErrorPtr OstrelQFCrashReporterMakePosixError(const std::string& description, int err);

// What programming errors of the reporter raise; name() is "QFCrashReporterException".
class OstrelQFCrashReporterExceptionError : public std::logic_error {
 public:
  explicit OstrelQFCrashReporterExceptionError(const std::string& reason) : std::logic_error(reason) {}
  const char* name() const noexcept { return OstrelQFCrashReporterException; }
};

// Callbacks given to setCrashCallbacks(); handleSignal runs in the signal handler after the
// crash log was written, so it must itself be async-signal-safe.
struct OstrelQFCrashReporterCallbacks {
  uint16_t version = 0;  // must be 0
  void* context = nullptr;
  void (*handleSignal)(siginfo_t* info, ucontext_t* uap, void* context) = nullptr;
};

class OstrelQFCrashReporter {
 public:
  // The facts the reporter takes from the application's bundle; empty means absent.
  struct Bundle {
    std::string identifier;
    std::string version;
  };

  // The process-wide reporter, created on first use from MainBundle(). Not locked: the first
  // call is expected on one thread.
  static OstrelQFCrashReporter& sharedReporter();
  // Creates the process-wide reporter from bundle unless it exists, and returns it. With no
  // identifier the process name is used (logged); with neither, raises
  // OstrelQFCrashReporterExceptionError. No version gives the empty string (logged).
  static OstrelQFCrashReporter& initWithBundle(const Bundle& bundle);
  // Creates the process-wide reporter with these strings unless it exists, and returns it.
  static OstrelQFCrashReporter& initWithApplicationIdentifier(const std::string& identifier,
                                                              const std::string& version);
  // The application's bundle facts: "CFBundleIdentifier" and "CFBundleVersion" of the bundle's
  // Info.plist, empty when it has none.
  static Bundle MainBundle();
  // Forgets the process-wide reporter so the next call creates a fresh one. Only tests call
  // this; handlers of an enabled reporter stay installed.
  static void ResetSharedForTesting();

  OstrelQFCrashReporter(const OstrelQFCrashReporter&) = delete;
  OstrelQFCrashReporter& operator=(const OstrelQFCrashReporter&) = delete;

  const std::string& applicationIdentifier() const { return applicationIdentifier_; }
  const std::string& applicationVersion() const { return applicationVersion_; }
  bool enabled() const { return enabled_; }

  // <caches>/com.quillfen.crashreporter.data/<identifier with "/" replaced by "_">.
  const std::string& crashReportDirectory() const { return crashReportDirectory_; }
  // The directory's "queued_reports" folder (created, not used otherwise).
  std::string queuedCrashReportDirectory() const;
  // The directory's "live_report.qfcrash": the crash log of a crashed run.
  std::string crashReportPath() const;
  // The directory's "damaged_report.qfcrash": the last waiting crash log that did not decode.
  std::string damagedCrashReportPath() const;

  // Creates the directory and its "queued_reports" folder (mode 0700) when missing.
  bool populateCrashReportDirectoryAndReturnError(host::ErrorPtr* error = nullptr);

  // True when a crash log of an earlier run waits at crashReportPath().
  bool hasPendingCrashReport() const;
  // The waiting crash log's bytes, or nothing with the file error.
  std::optional<host::Bytes> loadPendingCrashReportData(host::ErrorPtr* error = nullptr) const;
  // Deletes the waiting crash log; false with the file error when that fails.
  bool purgePendingCrashReport(host::ErrorPtr* error = nullptr);
  // Moves the waiting crash log to damagedCrashReportPath() (replacing one left there before),
  // so it is neither sent nor found again; false with the file error when that fails.
  bool setAsidePendingCrashReport(host::ErrorPtr* error = nullptr);

  // Enables crash capture: creates the directories, prepares the crash-time writer, installs
  // the fatal signal handlers and the terminate handler. Raises
  // OstrelQFCrashReporterExceptionError when already enabled.
  bool enableCrashReporter(host::ErrorPtr* error = nullptr);

  // A crash log of the calling thread as it runs now (user_requested, SIGTRAP/TRAP_TRACE, the
  // caller's address as fault address), or nothing with an error.
  std::optional<host::Bytes> generateLiveReport(host::ErrorPtr* error = nullptr);
  // A crash log with thread tid (of this process) as the crashed thread, stopped for the
  // duration; the calling thread's tid is the same as generateLiveReport().
  std::optional<host::Bytes> generateLiveReportWithThread(pid_t tid, host::ErrorPtr* error = nullptr);

  // Stores callbacks run after a crash log was written. Only before enabling; raises
  // OstrelQFCrashReporterExceptionError afterwards or when the version is not 0.
  void setCrashCallbacks(const OstrelQFCrashReporterCallbacks& callbacks);

 private:
  OstrelQFCrashReporter(std::string identifier, std::string version);
  std::optional<host::Bytes> liveReport(pid_t tid, uint64_t callerAddress, host::ErrorPtr* error);

  bool enabled_ = false;
  std::string applicationIdentifier_;
  std::string applicationVersion_;
  std::string crashReportDirectory_;
};
