// FBDelegate: the shared delegate of the social-network module.
#include "modules/FBDelegate.h"

namespace {

FBDelegate* gInstance = nullptr;

}  // namespace

bool FBDelegate::Backend::HandleOpenURL(const std::string& /*url*/) {
  return false;
}

void FBDelegate::Backend::HandleDidBecomeActive() {}

FBDelegate::FBDelegate() : m_pBackend(std::make_shared<Backend>()) {}

FBDelegate* FBDelegate::GetInstance() {
  if (gInstance == nullptr) gInstance = new FBDelegate();
  return gInstance;
}

void FBDelegate::ResetInstanceForTesting() {
  delete gInstance;
  gInstance = nullptr;
}

void FBDelegate::SetBackend(std::shared_ptr<Backend> backend) {
  m_pBackend = backend ? std::move(backend) : std::make_shared<Backend>();
}

bool FBDelegate::handleOpenURL(char const* url) {
  return url != nullptr && m_pBackend->HandleOpenURL(url);
}

void FBDelegate::handleDidBecomeActive() {
  m_pBackend->HandleDidBecomeActive();
}
