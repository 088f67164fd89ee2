// Fuzz target for what a web dialog reads from the URLs its page navigates to: the navigation
// decision for every kind of navigation, the values of a result URL, the frictionless
// recipients and the login dialog's answer. A decision loads only dialog-host pages, opens only
// web links outside, and every answer ends the dialog exactly once. What the dialogs' loads left
// on the main run loop runs once they are gone, at the end of each input, so a campaign of
// millions of inputs stays at its size (the loads never reach the network: their dialogs, and with
// them their transfers, end first).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/services/UrlOpener.h"
#include "ios-sdk/src/FBDialog.h"
#include "ios-sdk/src/FBSettings.h"
#include "ios-sdk/src/FBTKJSON.h"
#include "ios-sdk/src/Facebook.h"

using namespace fbsdk;

namespace {

// The dialog host of the run.
constexpr const char* kDialogBase = "https://dialog.invalid/dialog/";

struct Ends : FBDialogDelegate {
  int terminal = 0;
  int urls = 0;
  void dialogCompleteWithUrl(FBDialog&, const std::string&) override { ++urls; }
  void dialogDidNotCompleteWithUrl(FBDialog&, const std::string&) override { ++urls; }
  void dialogDidComplete(FBDialog&) override { ++terminal; }
  void dialogDidNotComplete(FBDialog&) override { ++terminal; }
  void dialogDidFailWithError(FBDialog&, const host::ErrorPtr& error) override {
    if (!error) abort();
    ++terminal;
  }
};

struct LoginEnds : FBLoginDialogDelegate {
  std::vector<std::string> tokens;
  int notLogin = 0;
  void fbDialogLogin(const std::string& token, double) override { tokens.push_back(token); }
  void fbDialogNotLogin(bool) override { ++notLogin; }
};

void Check(const uint8_t* data, size_t size) {
  static const bool configured = [] {
    host::Settings::Current().Set(kFBDialogBaseURLSetting, kDialogBase);
    return true;
  }();
  (void)configured;
  auto opener = std::make_shared<host::services::RecordingUrlOpener>();
  host::services::UrlOpener::SetCurrent(opener);
  const std::string text(reinterpret_cast<const char*>(data), size);

  // Values of a result URL.
  for (const char* needle :
       {"access_token=", "expires_in=", "error_code=", "error_msg=", "frictionless_recipients="}) {
    const std::optional<std::string> value = FBDialog::getStringFromUrl(text, needle);
    if (value && value->size() > text.size()) abort();
  }
  (void)FBDialog::percentUnescape(text);
  (void)FBDialog::frictionlessRecipientsFromURL(text);
  (void)Facebook::parseURLParams(text);
  const double expiration = FBLoginDialog::expirationFromURL(text);
  if (!std::isnan(expiration) && std::isinf(expiration)) abort();

  // Navigation decisions of a dialog whose page is on the dialog host.
  Ends ends;
  std::shared_ptr<FBDialog> dialog =
      FBDialog::initWithURL(FBSettings::dialogBaseURL() + "feed", FBParameters{}, false, nullptr, &ends);
  dialog->load();
  for (int type = 0; type <= 5; ++type) {
    const bool loads = dialog->shouldStartLoad(*dialog->webView(), host::net::HttpRequest(text),
                                               static_cast<host::ui::NavigationType>(type));
    if (loads && text != dialog->loadingURL() && !FBDialog::isDialogHostURL(text)) abort();
    if (loads && host::services::UrlOpener::SchemeOf(text) == "fbconnect") abort();
  }
  for (const std::string& url : opener->opened()) {
    const std::string scheme = host::services::UrlOpener::SchemeOf(url);
    if (scheme != "http" && scheme != "https") abort();
  }
  if (ends.terminal > 1) abort();

  // Answers: each ends a fresh dialog exactly once.
  for (const std::string& answer :
       {"fbconnect://success?" + text, "fbconnect://cancel?" + text, "fbconnect:" + text}) {
    Ends answered;
    std::shared_ptr<FBDialog> shown = FBDialog::initWithURL(FBSettings::dialogBaseURL() + "apprequests",
                                                            FBParameters{}, false, nullptr, &answered);
    shown->load();
    if (shown->shouldStartLoad(*shown->webView(), host::net::HttpRequest(answer),
                               host::ui::NavigationType::Other))
      abort();
    if (answered.terminal != 1) abort();
    shown->cancel();  // late: nothing more
    if (answered.terminal != 1) abort();
  }

  // The login dialog: a token ends the login with that token, anything else as not logged in.
  for (const std::string& url : {"fbconnect://success#" + text, "fbconnect://success#access_token=" + text}) {
    LoginEnds login;
    std::shared_ptr<FBLoginDialog> loginDialog =
        FBLoginDialog::initWithURL(FBSettings::dialogBaseURL() + "oauth", FBParameters{}, &login);
    loginDialog->load();
    loginDialog->shouldStartLoad(*loginDialog->webView(), host::net::HttpRequest(url),
                                 host::ui::NavigationType::Other);
    const std::optional<std::string> token = FBDialog::getStringFromUrl(url, "access_token=");
    if (login.tokens.size() + static_cast<size_t>(login.notLogin) != 1) abort();
    if (!login.tokens.empty() && (!token || token->empty() || login.tokens[0] != *token)) abort();
    if (login.notLogin == 1 && token && !token->empty()) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(data, size);
  host::RunLoop::Main().RunUntilIdle();
  return 0;
}

// Seeds, written by the dialog's own URL writer: the answers a dialog page gives (a login with its
// token and lifetime, one that never expires, a request with its frictionless recipients as the
// JSON writer puts them, a post, a cancel with an error) and the pages it may navigate to (a
// dialog of the dialog host, a web page elsewhere, and a link of another scheme).
std::vector<std::vector<uint8_t>> FuzzSeeds() {
  host::ValueArray recipients;
  recipients.push_back(host::Value("100001"));
  recipients.push_back(host::Value(int64_t{100002}));
  const std::string list = FBTKJSON::write(host::Value(recipients)).value_or("[]");
  const std::string urls[] = {
      FBDialog::generateURL("fbconnect://success",
                            {{"access_token", "tok+en/with=signs"}, {"expires_in", "3600"}}),
      FBDialog::generateURL("fbconnect://success", {{"access_token", "tok2"}, {"expires_in", "0"}}),
      FBDialog::generateURL("fbconnect://success", {{"request", "555"}, {"frictionless_recipients", list}}),
      FBDialog::generateURL("fbconnect://success", {{"post_id", "4242_777"}}),
      FBDialog::generateURL("fbconnect://cancel", {{"error_code", "190"}, {"error_msg", "Session expired"}}),
      FBDialog::generateURL(
          std::string(kDialogBase) + "feed",
          {{"app_id", "4242"}, {"display", "touch"}, {"redirect_uri", "fbconnect://success"}}),
      FBDialog::generateURL("https://elsewhere.invalid/page", {{"ref", "dialog"}}),
      FBDialog::generateURL("mailto:someone@elsewhere.invalid", {{"subject", "Hi"}}),
  };
  std::vector<std::vector<uint8_t>> seeds;
  for (const std::string& url : urls) seeds.emplace_back(url.begin(), url.end());
  return seeds;
}
