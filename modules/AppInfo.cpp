// AppInfo: the price-lookup singleton and the free-or-paid decision.
#include "modules/AppInfo.h"

#include <cmath>

#include "host/core/Log.h"
#include "modules/AppInfoManager.h"

namespace {

constexpr const char* kTag = "modules";
AppInfo* gInstance = nullptr;

}  // namespace

// The base lookup sends no answer, so with it the app type stays as it was.
void AppInfo::Backend::RequestPrice(const std::string& bundleId) {
  host::Log::Infof(kTag, "AppInfo: no price lookup; %s not looked up", bundleId.c_str());
}

AppInfo::AppInfo() : m_pBackend(std::make_shared<AppInfoManager>()), m_pSettings(std::make_shared<SettingsHook>()) {
  host::Log::Infof(kTag, "=========== AppInfo::AppInfo ");
}

AppInfo* AppInfo::GetInstance() {
  if (gInstance == nullptr) gInstance = new AppInfo();
  return gInstance;
}

void AppInfo::ResetInstanceForTesting() {
  delete gInstance;
  gInstance = nullptr;
}

// A null argument brings back the default lookup, so m_pBackend is never null and
// LaunchAppPriceRequest can use it untested. SetSettingsHook does the same for the settings.
void AppInfo::SetBackend(std::shared_ptr<Backend> backend) {
  m_pBackend = backend ? std::move(backend) : std::make_shared<AppInfoManager>();
}

void AppInfo::SetSettingsHook(std::shared_ptr<SettingsHook> hook) {
  m_pSettings = hook ? std::move(hook) : std::make_shared<SettingsHook>();
}

void AppInfo::LaunchAppPriceRequest(char const* bundleId) {
  if (bundleId == nullptr) return;
  if (m_pSettings->GetAppType() != kAppTypeUnknown) return;
  m_pBackend->RequestPrice(bundleId);
}

void AppInfo::GotResponseFromMarket(float price) {
  host::Log::Infof(kTag, "=========== AppInfo::GotResponseFromMarket 1 ");
  // Once the type is known, later answers change nothing. The negated comparison turns away NaN as
  // well as the -1 of a failed lookup, which price < 0 would not.
  if (m_pSettings->GetAppType() != kAppTypeUnknown || !(price >= 0.0f)) return;
  if (price != 0.0f) {
    m_pSettings->SetAppType(kAppTypePaid);
    host::Log::Infof(kTag, "=========== AppInfo::GotResponseFromMarket APP_TYPE_PAID");
  } else {
    // A price of 0 makes the copy free only on a first run; a copy that has run before with its
    // type still unknown becomes paid. The default hook reports no first run, so there 0 gives
    // paid.
    m_pSettings->SetAppType(m_pSettings->IsFirstRun() ? kAppTypeFree : kAppTypePaid);
    host::Log::Infof(kTag, "=========== AppInfo::GotResponseFromMarket APP_TYPE_FREE");
  }
  m_pSettings->SaveSettings();
  host::Log::Infof(kTag, "=========== AppInfo::GotResponseFromMarket %f ", static_cast<double>(price));
}
