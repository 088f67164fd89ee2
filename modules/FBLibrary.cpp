// FBLibrary: life cycle and application identity of the social-network module.
#include "modules/FBLibrary.h"

#include "host/core/Log.h"
#include "host/core/Settings.h"
#include "modules/FBWrapper.h"

#include <exception>

namespace KorvaneWorks::Modules::ExternalLibraries {
namespace {

// Tag that this file passes to each host::Log call.
constexpr const char* kTag = "modules";

// The product's social application id (15 digits) and the maker's web address; per build.
const bool kDefaults =
    host::Settings::DefineDefault(FBLibrary::kAppIdSetting, "000000000000000") &&
    host::Settings::DefineDefault(FBLibrary::kActionLinkSetting, "https://korvane.example/");

FBLibrary* gInstance = nullptr;
// The handlers live at file level, not in the instance, because the static entry points run them
// without needing a FBLibrary object. They therefore outlast ResetInstanceForTesting, and a new
// instance reports to the same handlers.
FBLibrary::Callbacks gCallbacks;

// An empty handler is skipped, since calling an empty std::function throws std::bad_function_call.
// Exceptions stop here, so the bridge that reports an event carries on as if the handler had
// returned normally.
template <typename F, typename... A>
void RunHandler(const char* what, const F& handler, A... args) {
  if (!handler) return;
  try {
    handler(args...);
  } catch (const std::exception& e) {
    host::Log::Warningf(kTag, "FB handler %s raised exception.Reason: %s", what, e.what());
  } catch (...) {
    host::Log::Warningf(kTag, "FB handler %s raised exception.Reason: %s", what, "unknown");
  }
}

std::string Text(char const* s) {
  return s != nullptr ? s : "";
}

}  // namespace

void FBLibrary::Backend::Configure(const AppConfig& /*config*/) {
  host::Log::Infof(kTag, "no social client is built in; the social module works offline");
}

FBLibrary::FBLibrary() : m_pBackend(std::make_shared<Backend>()), m_pWrapper(std::make_unique<::FBWrapper>()) {}

FBLibrary::~FBLibrary() = default;

void FBLibrary::UserLogedIn(char const* userId) {
  RunHandler("UserLogedIn", gCallbacks.userLogedIn, userId);
}

void FBLibrary::didNotLogin(bool cancelled) {
  RunHandler("didNotLogin", gCallbacks.didNotLogin, cancelled);
}

void FBLibrary::dialogCompleted(bool success, char const* errorMessage) {
  RunHandler("dialogCompleted", gCallbacks.dialogCompleted, success, errorMessage);
}

void FBLibrary::SetCallbacks(Callbacks callbacks) {
  // The whole set is replaced: an event left empty in the new Callbacks no longer runs anything,
  // even if the former set had a handler for it.
  gCallbacks = std::move(callbacks);
}

bool FBLibrary::Post(char const* name, char const* link, char const* picture, char const* description) {
  // Past this state the answer can still be false, because the wrapper has no bridge until InitApp
  // has run.
  if (m_nState == STATE_CREATED) return false;
  return m_pWrapper->Post(name, link, picture, description);
}

FBLibrary* FBLibrary::GetInstance() {
  if (gInstance == nullptr) gInstance = new FBLibrary();
  return gInstance;
}

void FBLibrary::ResetInstanceForTesting() {
  delete gInstance;
  gInstance = nullptr;
}

std::string FBLibrary::ConfiguredAppId() {
  (void)kDefaults;
  return host::Settings::Current().Get(kAppIdSetting);
}

std::string FBLibrary::ConfiguredActionLink() {
  (void)kDefaults;
  return host::Settings::Current().Get(kActionLinkSetting);
}

void FBLibrary::SetBackend(std::shared_ptr<Backend> backend) {
  // m_pBackend is kept non-null, so InitApp can call Configure without a check. A backend
  // installed after InitApp does not get the identity, because InitApp works once.
  m_pBackend = backend ? std::move(backend) : std::make_shared<Backend>();
}

bool FBLibrary::Init() {
  if (m_nState != STATE_CREATED) {
    host::Log::Infof(kTag, "FBLibrary -> already initialised");
    return false;
  }
  return GenericLibrary::Init();
}

void FBLibrary::InitApp(char const* appID, char const* appName, char const* actionLinkStr,
                        char const* actionLinkName) {
  if (m_bInitAppDone) return;
  // Text is needed because building a std::string from a null pointer is undefined. The wrapper
  // below gets the raw pointers and does the same conversion for itself.
  m_config = {Text(appID), Text(appName), Text(actionLinkStr), Text(actionLinkName)};
  m_pWrapper->Init(appID, appName, actionLinkStr, actionLinkName);
  m_pBackend->Configure(m_config);
  // Set last, after both receivers have the identity. This flag blocks a second InitApp and is
  // what Start checks.
  m_bInitAppDone = true;
}

int FBLibrary::Start() {
  if (!m_bInitAppDone) {
    host::Log::Warningf(kTag,
                        "FBLibrary > Init Failed.Please call InitApp(char* _appID,char* _appName,char* "
                        "_actionLinkStr,char* _actionLinkName)");
    return 0;
  }
  host::Log::Infof(kTag, "FBLibrary initialised");
  m_nState = STATE_STARTED;
  return 1;
}

}  // namespace KorvaneWorks::Modules::ExternalLibraries
