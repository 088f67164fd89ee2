// Fuzz target for the login chain's callback URLs: any URL offered to a session waiting for a
// browser login must be refused unless it carries the state the login sent; one that carries it
// ends the wait with an open session (only with a token that is not blank, and holding it), a
// failed login, or a new browser try.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/services/UrlOpener.h"
#include "ios-sdk/src/FBAccessTokenData.h"
#include "ios-sdk/src/FBSession.h"
#include "ios-sdk/src/FBSessionLoginFlow.h"
#include "ios-sdk/src/FBUtility.h"

using namespace fbsdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::shared_ptr<FBSessionLoginFlow> flow = [] {
    FBSession::setDefaultAppID(std::string("4242"));
    return FBSessionLoginFlow::install();
  }();
  auto opener = std::make_shared<host::services::RecordingUrlOpener>();
  host::services::UrlOpener::SetCurrent(opener);
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)FBSessionLoginFlow::stateMatches(text, text);
  (void)FBUtility::dictionaryByParsingURLQueryPart(text);

  FBSessionPtr session = FBSession::initWithAppID(std::nullopt, std::nullopt, std::nullopt,
                                                  FBSessionTokenCachingStrategy::nullCacheInstance());
  session->openWithBehavior(FBLoginBehaviorWithNoFallbackToWebView, nullptr);
  if (opener->opened().size() != 1) abort();
  const std::string state =
      FBQueryValue(FBUtility::dictionaryByParsingURLQueryPart(FBUtility::queryOfURL(opener->opened()[0])),
                   "state")
          .value_or("");
  if (state.size() != 32) abort();

  // The input as it stands (it cannot know the state) is never taken.
  if (session->handleOpenURL(text)) abort();
  if (session->handleOpenURL("fb4242://authorize#" + text)) abort();
  if (session->state() != FBSessionStateCreatedOpening) abort();

  // With the state appended it is taken and ends the wait one of three ways.
  const std::string url = "fb4242://authorize#" + text + "&state=" + state;
  const FBQueryDictionary answer = FBUtility::dictionaryByParsingURLQueryPart(FBUtility::fragmentOfURL(url));
  const auto received = FBQueryValue(answer, "state");
  if (!FBSessionLoginFlow::stateMatches(state, received)) {
    if (session->handleOpenURL(url)) abort();
  } else if (session->handleOpenURL(url)) {
    const auto token = FBQueryValue(answer, "access_token");
    switch (session->state()) {
      case FBSessionStateOpen:
        if (!token || FBAccessTokenData::isBlankToken(*token) || session->accessToken() != *token) abort();
        break;
      case FBSessionStateClosedLoginFailed:
        break;
      case FBSessionStateCreatedOpening:
        if (FBQueryValue(answer, "error") != "service_disabled_use_browser") abort();
        break;
      default:
        abort();
    }
  } else {
    abort();
  }
  if (session->isOpen()) session->close();
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  const char* seeds[] = {
      "access_token=T&expires_in=3600",
      "access_token=&error=access_denied&error_code=200",
      "error=service_disabled",
      "error=service_disabled_use_browser",
      "state=forged&access_token=X",
      "access_token=%ZZ&expires_in=-5&&&==",
      "fb4242://authorize?access_token=T&state=0123456789abcdef0123456789abcdef",
      // A token of white space only once opened a session that held no token.
      "access_token=+&expires_in=3600",
  };
  std::vector<std::vector<uint8_t>> out;
  for (const char* s : seeds) out.emplace_back(s, s + std::char_traits<char>::length(s));
  return out;
}
