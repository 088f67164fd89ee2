// OstrelCrashReporting: the process's reporter behind the agent's seam.
#include "analytics/OstrelCrashReporting.h"

#include <chrono>
#include <mutex>

#include "analytics/crash/OstrelQFCrashReport.h"
#include "analytics/crash/OstrelQFCrashReporter.h"

namespace {

// The process's crash reporter.
class SharedReporter : public OstrelCrashReporting {
 public:
  // Each method looks the shared reporter up again and keeps nothing here, so the object can be
  // dropped and made anew without losing state.
  bool enableCrashReporter(host::ErrorPtr* error) override {
    return OstrelQFCrashReporter::sharedReporter().enableCrashReporter(error);
  }
  std::optional<host::Bytes> generateLiveReport(host::ErrorPtr* error) override {
    return OstrelQFCrashReporter::sharedReporter().generateLiveReport(error);
  }
  bool hasPendingCrashReport() override {
    return OstrelQFCrashReporter::sharedReporter().hasPendingCrashReport();
  }
  std::optional<host::Bytes> loadPendingCrashReportData(host::ErrorPtr* error) override {
    return OstrelQFCrashReporter::sharedReporter().loadPendingCrashReportData(error);
  }
  bool purgePendingCrashReport(host::ErrorPtr* error) override {
    return OstrelQFCrashReporter::sharedReporter().purgePendingCrashReport(error);
  }
  bool crashReportDecodes(const host::Bytes& bytes, host::ErrorPtr* error) override {
    // Decodes the bytes in full and throws the result away, as only success matters.
    return OstrelQFCrashReport::initWithData(bytes, error) != nullptr;
  }
  bool setAsidePendingCrashReport(host::ErrorPtr* error) override {
    return OstrelQFCrashReporter::sharedReporter().setAsidePendingCrashReport(error);
  }
  // Gives seconds with their fraction, so 1500 ms after the clock's epoch is 1.5. Bytes that don't
  // decode, or a report without system information or a timestamp, give nothing, and the reason is
  // not passed on.
  std::optional<double> crashTime(const host::Bytes& bytes) override {
    auto report = OstrelQFCrashReport::initWithData(bytes, nullptr);
    if (!report || !report->systemInfo() || !report->systemInfo()->timestamp()) return std::nullopt;
    return std::chrono::duration<double>(report->systemInfo()->timestamp()->time_since_epoch()).count();
  }
};

std::mutex gMu;
// Callers must hold gMu, since the slot itself has no lock.
std::shared_ptr<OstrelCrashReporting>& Slot() {
  static auto* slot = new std::shared_ptr<OstrelCrashReporting>();
  return *slot;
}

}  // namespace

OstrelCrashReporting& OstrelCrashReporting::Current() {
  std::lock_guard<std::mutex> lock(gMu);
  // Made on first use, and again after SetCurrent was given null.
  if (!Slot()) Slot() = std::make_shared<SharedReporter>();
  // The lock ends with the return, so the reference holds only while the slot or another owner
  // keeps the object; don't store it across a SetCurrent.
  return *Slot();
}

void OstrelCrashReporting::SetCurrent(std::shared_ptr<OstrelCrashReporting> reporting) {
  std::lock_guard<std::mutex> lock(gMu);
  Slot() = std::move(reporting);
}
