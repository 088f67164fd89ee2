// FBWebDialogs: the block-based way to show the social service's web dialogs. The game's social
// bridge opens the "feed" and "apprequests" dialogs through it; the handler hears once how the
// dialog ended. FBWebDialogDelegate adapts FBDialog's delegate calls to that handler and keeps
// itself (and the dialog) alive until then. Stands on FBDialog, FBSession and FBSettings.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/core/Error.h"
#include "ios-sdk/src/FBDialog.h"
#include "ios-sdk/src/FBRequest.h"
#include "ios-sdk/src/FBSession.h"

namespace fbsdk {

enum FBWebDialogResult : int {
  FBWebDialogResultDialogCompleted = 0,
  FBWebDialogResultDialogNotCompleted = 1,
};

// (outcome, the result URL when the page gave one, the error when the dialog failed).
using FBWebDialogHandler = std::function<void(
    FBWebDialogResult result, const std::optional<std::string>& resultURL, const host::ErrorPtr& error)>;

class FBWebDialogDelegate : public FBDialogDelegate,
                            public std::enable_shared_from_this<FBWebDialogDelegate> {
 public:
  explicit FBWebDialogDelegate(FBWebDialogHandler handler) : handler_(std::move(handler)) {}

  // Keeps this delegate alive until the dialog has ended (or lets it go).
  void setIsSelfRetained(bool retained);
  bool isSelfRetained() const { return self_ != nullptr; }
  void setDialog(std::shared_ptr<FBDialog> dialog) { dialog_ = std::move(dialog); }
  const std::shared_ptr<FBDialog>& dialog() const { return dialog_; }

  void dialogCompleteWithUrl(FBDialog& dialog, const std::string& url) override;
  void dialogDidNotCompleteWithUrl(FBDialog& dialog, const std::string& url) override;
  void dialogDidComplete(FBDialog& dialog) override;
  void dialogDidNotComplete(FBDialog& dialog) override;
  void dialogDidFailWithError(FBDialog& dialog, const host::ErrorPtr& error) override;

 private:
  void call(FBWebDialogResult result, const std::optional<std::string>& url, const host::ErrorPtr& error);
  void end();

  std::shared_ptr<FBWebDialogDelegate> self_;
  FBWebDialogHandler handler_;
  std::shared_ptr<FBDialog> dialog_;
};

class FBWebDialogs {
 public:
  // The dialog "dialog/<dialog>" with "display", "sdk" and "redirect_uri" set, then the
  // caller's parameters; a session (or else the open active one) adds its token and app id.
  static void presentDialogModallyWithSession(const FBSessionPtr& session, const std::string& dialog,
                                              const FBParameters& parameters, FBWebDialogHandler handler);
  // "apprequests" with "message" and "title" added when given.
  static void presentRequestsDialogModallyWithSession(const FBSessionPtr& session,
                                                      const std::optional<std::string>& message,
                                                      const std::optional<std::string>& title,
                                                      const FBParameters& parameters,
                                                      FBWebDialogHandler handler);
  static void presentFeedDialogModallyWithSession(const FBSessionPtr& session, const FBParameters& parameters,
                                                  FBWebDialogHandler handler);
};

}  // namespace fbsdk
