// OstrelCrashReporting: the process's reporter behind the agent's seam.
#include "analytics/OstrelCrashReporting.h"

#include <mutex>

namespace {

constexpr const char* kDomain = "QFCrashReporterErrorDomain";

// Crash capture is not part of this build yet: enabling and live reports fail with the
// reporter's error, and no crash log is ever waiting.
class UnavailableReporter : public OstrelCrashReporting {
 public:
  bool enableCrashReporter(host::ErrorPtr* error) override {
    if (error) *error = host::Error::Make(kDomain, 0, "The crash reporter is not available");
    return false;
  }
  std::optional<host::Bytes> generateLiveReport(host::ErrorPtr* error) override {
    if (error) *error = host::Error::Make(kDomain, 0, "The crash reporter is not available");
    return std::nullopt;
  }
  bool hasPendingCrashReport() override { return false; }
  std::optional<host::Bytes> loadPendingCrashReportData(host::ErrorPtr* error) override {
    if (error) *error = host::Error::Make(kDomain, 0, "No crash report is waiting");
    return std::nullopt;
  }
  bool purgePendingCrashReport(host::ErrorPtr* error) override {
    if (error) *error = host::Error::Make(kDomain, 0, "No crash report is waiting");
    return false;
  }
};

std::mutex gMu;
std::shared_ptr<OstrelCrashReporting>& Slot() {
  static auto* slot = new std::shared_ptr<OstrelCrashReporting>();
  return *slot;
}

}  // namespace

OstrelCrashReporting& OstrelCrashReporting::Current() {
  std::lock_guard<std::mutex> lock(gMu);
  if (!Slot()) Slot() = std::make_shared<UnavailableReporter>();
  return *Slot();
}

void OstrelCrashReporting::SetCurrent(std::shared_ptr<OstrelCrashReporting> reporting) {
  std::lock_guard<std::mutex> lock(gMu);
  Slot() = std::move(reporting);
}
