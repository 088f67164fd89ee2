// FBDelegate: the shared delegate of the social-network module.
#include "modules/FBDelegate.h"

#include "host/core/Log.h"

namespace {

FBDelegate* gInstance = nullptr;

}  // namespace

bool FBDelegate::Backend::HandleOpenURL(const std::string& /*url*/) {
  return false;
}

void FBDelegate::Backend::HandleDidBecomeActive() {}

void FBDelegate::Backend::SetDefaultAppId(const std::string& /*appId*/) {}

bool FBDelegate::Backend::PostFeed(const std::map<std::string, std::string>& /*params*/) {
  host::Log::Infof("modules", "no social client is built in; the story is not posted");
  return false;
}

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

void FBDelegate::initWithAppId(const std::string& appId) {
  m_pBackend->SetDefaultAppId(appId);
  m_nCurrentState = 1;
}

bool FBDelegate::PostMessageWithName(char const* name, char const* link, char const* imageLink,
                                     char const* description, const FBActionLinks& /*actionLinks*/) {
  if (!canBeUsed()) return false;
  auto text = [](char const* s) { return std::string(s != nullptr ? s : ""); };
  const std::map<std::string, std::string> params = {{"name", text(name)},
                                                     {"caption", " "},
                                                     {"description", text(description)},
                                                     {"link", text(link)},
                                                     {"picture", text(imageLink)}};
  return m_pBackend->PostFeed(params);
}
