// AppInfo: the price-lookup singleton.
#include "modules/AppInfo.h"

#include "host/core/Log.h"

namespace {

constexpr const char* kTag = "modules";
AppInfo* gInstance = nullptr;

}  // namespace

void AppInfo::Backend::RequestPrice(const std::string& bundleId) {
  host::Log::Infof(kTag, "AppInfo: no price lookup is built in; %s not looked up", bundleId.c_str());
}

AppInfo::AppInfo() : m_pBackend(std::make_shared<Backend>()) {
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

void AppInfo::SetBackend(std::shared_ptr<Backend> backend) {
  m_pBackend = backend ? std::move(backend) : std::make_shared<Backend>();
}

void AppInfo::LaunchAppPriceRequest(char const* bundleId) {
  if (bundleId == nullptr) return;
  m_pBackend->RequestPrice(bundleId);
}
