// FBWebDialogs and FBWebDialogDelegate: the block facade over FBDialog.
#include "ios-sdk/src/FBWebDialogs.h"

#include "ios-sdk/src/FBSettings.h"

namespace fbsdk {

// Shows a web dialog and passes its outcome to a handler at most once. FBWebDialogs merges the
// parameters, then ties an FBDialog to a delegate that holds both itself and the dialog, because
// the dialog gets only a raw pointer to it. The callbacks carrying a URL just call the handler;
// the other three also run end, which breaks that ownership.
void FBWebDialogDelegate::setIsSelfRetained(bool retained) {
  self_ = retained ? shared_from_this() : nullptr;
}

void FBWebDialogDelegate::call(FBWebDialogResult result, const std::optional<std::string>& url,
                               const host::ErrorPtr& error) {
  // The handler is cleared after its first call: a success reports the URL only once.
  FBWebDialogHandler handler = std::move(handler_);
  // A moved-from std::function has an unspecified state, so it is emptied explicitly for the check
  // in a later call.
  handler_ = nullptr;
  if (handler) handler(result, url, error);
}

void FBWebDialogDelegate::end() {
  // Clearing self_ below may drop the last reference to this object while the method still runs.
  auto keep = shared_from_this();
  // Detached before the release, since another owner may keep the dialog alive longer than this
  // delegate.
  if (dialog_) dialog_->setDelegate(nullptr);
  dialog_.reset();
  setIsSelfRetained(false);
}

void FBWebDialogDelegate::dialogCompleteWithUrl(FBDialog&, const std::string& url) {
  call(FBWebDialogResultDialogCompleted, url, nullptr);
}

void FBWebDialogDelegate::dialogDidNotCompleteWithUrl(FBDialog&, const std::string& url) {
  call(FBWebDialogResultDialogNotCompleted, url, nullptr);
}

void FBWebDialogDelegate::dialogDidComplete(FBDialog&) {
  auto keep = shared_from_this();
  call(FBWebDialogResultDialogCompleted, std::nullopt, nullptr);
  end();
}

void FBWebDialogDelegate::dialogDidNotComplete(FBDialog&) {
  auto keep = shared_from_this();
  call(FBWebDialogResultDialogNotCompleted, std::nullopt, nullptr);
  end();
}

void FBWebDialogDelegate::dialogDidFailWithError(FBDialog&, const host::ErrorPtr& error) {
  auto keep = shared_from_this();
  call(FBWebDialogResultDialogNotCompleted, std::nullopt, error);
  end();
}

void FBWebDialogs::presentDialogModallyWithSession(const FBSessionPtr& session, const std::string& dialog,
                                                   const FBParameters& parameters,
                                                   FBWebDialogHandler handler) {
  const std::string url = FBSettings::dialogBaseURL() + dialog;
  FBParameters params{{"display", std::string("touch")},
                      {"sdk", std::string("3.2.0.0")},
                      {"redirect_uri", std::string("fbconnect://success")}};
  // Order decides a shared key: a caller's "display" comes after the default "touch", while the
  // session's token and app id come after the caller's values.
  for (const auto& [key, value] : parameters) params.set(key, value);
  const FBSessionPtr used = session ? session : FBSession::activeSessionIfOpen();
  if (used) {
    params.set("access_token", used->accessToken());
    params.set("app_id", used->appID());
  }
  auto delegate = std::make_shared<FBWebDialogDelegate>(std::move(handler));
  // Without this the delegate would die when this function returns, leaving the dialog with a
  // dangling pointer.
  delegate->setIsSelfRetained(true);
  std::shared_ptr<FBDialog> shown = FBDialog::initWithURL(url, params, false, nullptr, delegate.get());
  // Stored before show, so that an ending reported during show finds the dialog and releases it.
  delegate->setDialog(shown);
  shown->show();
}

void FBWebDialogs::presentRequestsDialogModallyWithSession(const FBSessionPtr& session,
                                                           const std::optional<std::string>& message,
                                                           const std::optional<std::string>& title,
                                                           const FBParameters& parameters,
                                                           FBWebDialogHandler handler) {
  FBParameters params = parameters;
  // A given message or title is set over the same key in the caller's parameters, even when it is
  // an empty string; nullopt leaves that key alone.
  if (message) params.set("message", *message);
  if (title) params.set("title", *title);
  presentDialogModallyWithSession(session, "apprequests", params, std::move(handler));
}

void FBWebDialogs::presentFeedDialogModallyWithSession(const FBSessionPtr& session,
                                                       const FBParameters& parameters,
                                                       FBWebDialogHandler handler) {
  presentDialogModallyWithSession(session, "feed", parameters, std::move(handler));
}

}  // namespace fbsdk
