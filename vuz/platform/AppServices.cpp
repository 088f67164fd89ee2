// AppServices and AppAnalytics: what the program installs, or stand-ins that do nothing.
#include "vuz/platform/AppServices.h"

#include "vuz/platform/AppAnalytics.h"

namespace {

// Stands in while no agent is installed, so callers of Current() need no null check.
// WaitForPendingWork is inherited, as the base version already does nothing.
class NoAnalytics : public AppAnalytics {
 public:
  void StartSession(const std::string&) override {}
  void LogEvent(const std::string&) override {}
  void LogEvent(const std::string&, const host::ValueDictionary&, bool) override {}
  void LogTimedEvent(const std::string&) override {}
  void EndTimedEvent(const std::string&, const host::ValueDictionary&) override {}
  void LogError(const std::string&, const std::string&, const Exception*) override {}
};

// A function-local static is built on first use, so Install also works from another file's static
// initialiser. The reference lets Install replace the pointer in place.
std::shared_ptr<AppServices>& InstalledServices() {
  static std::shared_ptr<AppServices> services;
  return services;
}

std::shared_ptr<AppAnalytics>& InstalledAnalytics() {
  static std::shared_ptr<AppAnalytics> analytics;
  return analytics;
}

}  // namespace

void AppServices::Install(std::shared_ptr<AppServices> services) {
  InstalledServices() = std::move(services);
}

// The reference carries no ownership: a later Install may destroy the object behind it, so don't
// keep it across one.
AppServices& AppServices::Current() {
  static AppServices none;
  AppServices* installed = InstalledServices().get();
  return installed != nullptr ? *installed : none;
}

void AppAnalytics::Install(std::shared_ptr<AppAnalytics> analytics) {
  InstalledAnalytics() = std::move(analytics);
}

AppAnalytics& AppAnalytics::Current() {
  // AppAnalytics has pure virtual methods, so unlike AppServices it cannot serve as its own
  // fallback.
  static NoAnalytics none;
  AppAnalytics* installed = InstalledAnalytics().get();
  return installed != nullptr ? *installed : none;
}
