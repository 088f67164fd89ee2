// TWTLibrary: life cycle of the short-message module.
#include "modules/TWTLibrary.h"

#include "host/core/Log.h"

namespace KorvaneWorks::Modules::ExternalLibraries {
namespace {

constexpr const char* kTag = "modules";
TWTLibrary* gInstance = nullptr;

}  // namespace

void TWTLibrary::Backend::Prepare() {
  host::Log::Infof(kTag, "no message composer is built in; short messages are not sent");
}

TWTLibrary::TWTLibrary() : m_pBackend(std::make_shared<Backend>()) {}

TWTLibrary* TWTLibrary::GetInstance() {
  if (gInstance == nullptr) gInstance = new TWTLibrary();
  return gInstance;
}

void TWTLibrary::ResetInstanceForTesting() {
  delete gInstance;
  gInstance = nullptr;
}

void TWTLibrary::SetBackend(std::shared_ptr<Backend> backend) {
  m_pBackend = backend ? std::move(backend) : std::make_shared<Backend>();
}

bool TWTLibrary::Init() {
  if (m_nState != STATE_CREATED) {
    host::Log::Infof(kTag, "TWTLibrary -> already initialised");
    return false;
  }
  return GenericLibrary::Init();
}

int TWTLibrary::Start() {
  if (m_nState == STATE_STARTED) {
    host::Log::Infof(kTag, "TWTLibrary -> already started");
    return 1;
  }
  m_pBackend->Prepare();
  host::Log::Infof(kTag, "TWTLibrary initialised");
  m_nState = STATE_STARTED;
  return 0;
}

}  // namespace KorvaneWorks::Modules::ExternalLibraries
