#include "vuz/common/TPlatform.h"

#include <cmath>
#include <ctime>

#include "host/core/RunLoop.h"
#include "vuz/types/String.h"

namespace VUZ::Platform {

namespace {

// The local calendar date of the main run loop's wall clock. The calendar year is used, not the
// week-based year, which differs from it for a few days around New Year.
std::tm Today() {
  const double seconds = host::RunLoop::Main().clock().WallSeconds();
  const auto now = static_cast<std::time_t>(std::floor(seconds));
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace

void* TPlatform::s_pDesktop = nullptr;

TPlatform::TPlatform(void* desktop) {
  s_pDesktop = desktop;
  m_pPlatformIphone = new PlatformIphone();
  m_bBusy = false;
}

TPlatform::~TPlatform() {
  SAFE_DEL(m_pPlatformIphone);
}

void TPlatform::SetUIApp(void* application, void* view) {
  m_pUIApp = application;
  m_pView = view;
}

int TPlatform::SetPlatformRequest(const char* url, bool killAfterRequest) {
  m_pPlatformIphone->setPlatformRequest(url, killAfterRequest, m_pUIApp);
  return 0;
}

int TPlatform::GetDateYear() const {
  return Today().tm_year + 1900;
}

int TPlatform::GetDateMonth() const {
  return Today().tm_mon + 1;
}

int TPlatform::GetDateDay() const {
  return Today().tm_mday;
}

}  // namespace VUZ::Platform
