// TWTLibrary: life cycle of the short-message module.
#include "modules/TWTLibrary.h"

#include "host/core/Log.h"
#include "modules/TwitterWrapper.h"

namespace KorvaneWorks::Modules::ExternalLibraries {
namespace {

constexpr const char* kTag = "modules";
TWTLibrary* gInstance = nullptr;
std::function<void()> gSucceeded;
std::function<void()> gFailed;

}  // namespace

// Makes a new wrapper and has it pick a composer. At support level 0 the wrapper exists without a
// composer, so a tweet reaches it and ends there.
void TWTLibrary::Backend::Prepare() {
  wrapper_ = std::make_shared<::TwitterWrapper>();
  wrapper_->Init();
  if (::TwitterWrapper::OSSuported() == 0) host::Log::Infof(kTag, "no compose sheet: short messages are not sent");
}

void TWTLibrary::Backend::SendTweet(const char* text, const char* url, const char* image) {
  if (wrapper_) wrapper_->SendTweet(text, url, image);
}

// m_pBackend needs no null test: the constructor and SetBackend both leave a backend in place.
void TWTLibrary::SendTweet(char const* text, char const* url, char const* image) { m_pBackend->SendTweet(text, url, image); }

void TWTLibrary::TweetSucceded() {
  if (gSucceeded) gSucceeded();
}

void TWTLibrary::TweetFailed() {
  if (gFailed) gFailed();
}

void TWTLibrary::SetTweetHandlers(std::function<void()> succeeded, std::function<void()> failed) {
  gSucceeded = std::move(succeeded);
  gFailed = std::move(failed);
}

TWTLibrary::TWTLibrary() : m_pBackend(std::make_shared<Backend>()) {}

TWTLibrary* TWTLibrary::GetInstance() {
  if (gInstance == nullptr) gInstance = new TWTLibrary();
  return gInstance;
}

void TWTLibrary::ResetInstanceForTesting() {
  delete gInstance;
  gInstance = nullptr;
  gSucceeded = nullptr;
  gFailed = nullptr;
}

// Null brings back a fresh default backend. Install a backend before Start, which is where Prepare
// gets called; a default one set later has no wrapper and drops its tweets.
void TWTLibrary::SetBackend(std::shared_ptr<Backend> backend) {
  m_pBackend = backend ? std::move(backend) : std::make_shared<Backend>();
}

bool TWTLibrary::Init() {
  // Refuses after Start as well, since the state is then STATE_STARTED.
  if (m_nState != STATE_CREATED) {
    host::Log::Infof(kTag, "TWTLibrary -> already initialised");
    return false;
  }
  return GenericLibrary::Init();
}

int TWTLibrary::Start() {
  // Only the started state is refused, so Start also works without Init. The state changes after
  // Prepare, so an exception there leaves Start free to run again.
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
