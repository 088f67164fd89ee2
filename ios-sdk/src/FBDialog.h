// FBDialog: the social service's web dialogs (login, feed story, app requests) as a modal view
// over the application's window. It builds the page URL from the dialog's base URL and
// parameters, loads it in host::ui's web view, shows a spinner and a close button, bounces in
// and fades out, follows the orientation and the keyboard, and turns the page's final redirect
// ("fbconnect://success..." or "fbconnect://cancel...") into its delegate's calls. Pages load
// only over https from the dialog host, and a result counts only while the page is there; a
// link the page follows leaves through the system's URL opener. FBLoginDialog reads the login
// answer. Used by FBWebDialogs, the legacy facade and the login chain. Stands on host::ui
// (View, WebView, Button, ActivityIndicator, Screen), FBSettings, FBUtility and FBTKJSON.
#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "host/core/Error.h"
#include "host/core/NotificationCenter.h"
#include "host/core/RunLoop.h"
#include "host/ui/Button.h"
#include "host/ui/WebView.h"
#include "ios-sdk/src/FBRequest.h"
#include "ios-sdk/src/FBSessionLoginFlow.h"

namespace fbsdk {

class FBDialog;
class FBFrictionlessRequestSettings;

// What a dialog tells its delegate. Every call is optional: the defaults do nothing, and a
// link the page follows opens outside unless the delegate answers no.
class FBDialogDelegate {
 public:
  virtual ~FBDialogDelegate() = default;
  virtual void dialogCompleteWithUrl(FBDialog& dialog, const std::string& url) { (void)dialog, (void)url; }
  virtual void dialogDidNotCompleteWithUrl(FBDialog& dialog, const std::string& url) {
    (void)dialog, (void)url;
  }
  virtual void dialogDidComplete(FBDialog& dialog) { (void)dialog; }
  virtual void dialogDidNotComplete(FBDialog& dialog) { (void)dialog; }
  virtual void dialogDidFailWithError(FBDialog& dialog, const host::ErrorPtr& error) {
    (void)dialog, (void)error;
  }
  virtual bool dialogShouldOpenURLInExternalBrowser(FBDialog& dialog, const std::string& url) {
    (void)dialog, (void)url;
    return true;
  }
};

// Domain of the errors a dialog's cancel redirect reports with its "error_code".
inline constexpr const char* kFBDialogErrorDomain = "facebookErrDomain";

// YES when the device is a tablet (its machine identifier names the pad model).
bool FBIsDeviceIPad();

class FBDialog : public host::ui::View, public host::ui::WebViewDelegate {
 public:
  // Drawing constants.
  static constexpr host::ui::Color kFrameFill{0.3, 0.3, 0.3, 0.8};
  static constexpr host::ui::Color kBorderStroke{0.3, 0.3, 0.3, 1.0};

  // A dialog with no page yet (`init`).
  static std::shared_ptr<FBDialog> init();
  // `initWithURL:params:isViewInvisible:frictionlessSettings:delegate:`.
  static std::shared_ptr<FBDialog> initWithURL(
      const std::string& serverURL, const FBParameters& params, bool isViewInvisible,
      std::shared_ptr<FBFrictionlessRequestSettings> frictionlessSettings, FBDialogDelegate* delegate);
  ~FBDialog() override;

  // Loads the page and presents the dialog (an invisible one once its page has loaded).
  void show();
  void load();
  void loadURL(const std::string& url, const FBParameters& getParams);
  void dismissWithSuccess(bool success, bool animated);
  void dismissWithError(const host::ErrorPtr& error, bool animated);
  // The close button: a cancel without a URL.
  void cancel();
  virtual void dialogWillAppear() {}
  virtual void dialogWillDisappear() {}
  virtual void dialogDidSucceed(const std::string& url);
  virtual void dialogDidCancel(const std::optional<std::string>& url);

  const FBParameters& params() const { return params_; }
  void setParams(FBParameters params) { params_ = std::move(params); }
  FBDialogDelegate* delegate() const { return delegate_; }
  void setDelegate(FBDialogDelegate* delegate) { delegate_ = delegate; }
  const std::string& serverURL() const { return serverURL_; }
  const std::string& loadingURL() const { return loadingURL_; }
  bool isViewInvisible() const { return isViewInvisible_; }
  const std::shared_ptr<host::ui::WebView>& webView() const { return webView_; }
  const std::shared_ptr<host::ui::Button>& closeButton() const { return closeButton_; }
  const std::shared_ptr<host::ui::ActivityIndicator>& spinner() const { return spinner_; }
  const std::shared_ptr<host::ui::View>& modalBackgroundView() const { return modalBackgroundView_; }
  int orientation() const { return orientation_; }
  bool showingKeyboard() const { return showingKeyboard_; }
  // True from show until the clean-up after dismissal.
  bool isShown() const { return shown_; }
  // Dialogs shown and not yet cleaned up (they keep themselves alive meanwhile).
  static size_t liveDialogCount();

  // --- helpers of the page and its answers ---
  // "base?key=value&..." (values URL-encoded, in the parameters' order); the base alone without
  // parameters. Only string parameters are sent.
  static std::string generateURL(const std::string& baseURL, const FBParameters& params);
  // The value after `needle` (which includes "="): the needle must start the URL or follow "#",
  // "&" or "?"; the value runs to the next "&" and is percent-unescaped as UTF-8. Nothing when
  // absent or when the escapes do not make UTF-8 text.
  static std::optional<std::string> getStringFromUrl(const std::string& url, const std::string& needle);
  // Percent escapes decoded ("+" stays); nothing when an escape is malformed or the result is
  // not UTF-8.
  static std::optional<std::string> percentUnescape(const std::string& text);
  // The ids of "frictionless_recipients=" in a result URL (a JSON array; numbers as decimal
  // text), or nothing when absent or not an array.
  static std::optional<std::vector<std::string>> frictionlessRecipientsFromURL(const std::string& url);
  // The transform of an interface orientation: π/2 for 3, 3π/2 for 4, −π for 2, else identity.
  static host::ui::Transform transformForOrientation(int orientation);
  // Whether a URL is a page of the dialog host (https, the dialog base URL's host and port).
  static bool isDialogHostURL(const std::string& url);

  // --- WebViewDelegate ---
  bool shouldStartLoad(host::ui::WebView& view, const host::net::HttpRequest& request,
                       host::ui::NavigationType type) override;
  void didFinishLoad(host::ui::WebView& view) override;
  void didFailLoad(host::ui::WebView& view, const host::ErrorPtr& error) override;

  // Lays out for the orientation (`sizeToFitOrientation:`).
  void sizeToFitOrientation(bool transform);

 protected:
  FBDialog();
  virtual void setup();
  void drawContent(host::ui::Painter& canvas, const host::ui::Transform& toCanvas,
                   double alpha) const override;
  // Whether the dialog still takes answers (not yet dismissed).
  bool answering() const { return !dismissing_; }

 private:
  friend class FBLoginDialog;
  void present();
  void dismiss(bool animated);
  void postDismissCleanup();
  void addObservers();
  void removeObservers();
  void deviceOrientationDidChange();
  void keyboardWillShow();
  void keyboardWillHide();
  void updateWebOrientation();
  bool shouldRotateToOrientation(int orientation) const;
  // True while the page the answer comes from is on the dialog host.
  bool resultOriginAllowed() const;
  void updateFrictionlessRecipients(const std::string& url);

  FBDialogDelegate* delegate_ = nullptr;
  FBParameters params_;
  std::string serverURL_;
  std::string loadingURL_;
  std::shared_ptr<host::ui::WebView> webView_;
  std::shared_ptr<host::ui::ActivityIndicator> spinner_;
  std::shared_ptr<host::ui::Button> closeButton_;
  int orientation_ = 0;
  bool showingKeyboard_ = false;
  bool isViewInvisible_ = false;
  std::shared_ptr<FBFrictionlessRequestSettings> frictionlessSettings_;
  std::shared_ptr<host::ui::View> modalBackgroundView_;

  bool shown_ = false;
  bool presented_ = false;
  bool dismissing_ = false;
  host::RunLoop::TimerId presentTimer_ = 0;
  std::vector<host::NotificationCenter::ObserverToken> observers_;
};

// The login dialog ("oauth"): its success URL carries the token, its cancel and load failures
// end the login.
class FBLoginDialog : public FBDialog {
 public:
  // `initWithURL:loginParams:delegate:`. The login delegate is held until the dialog answers.
  static std::shared_ptr<FBLoginDialog> initWithURL(const std::string& serverURL,
                                                    const FBParameters& loginParams,
                                                    std::shared_ptr<FBLoginDialogDelegate> delegate);
  // The same with a delegate that someone else keeps alive.
  static std::shared_ptr<FBLoginDialog> initWithURL(const std::string& serverURL,
                                                    const FBParameters& loginParams,
                                                    FBLoginDialogDelegate* delegate);
  // The login chain's way of showing the embedded dialog (FBSessionLoginFlow installs it).
  static FBLoginDialogFactory factory();

  void dialogDidSucceed(const std::string& url) override;
  void dialogDidCancel(const std::optional<std::string>& url) override;
  void didFailLoad(host::ui::WebView& view, const host::ErrorPtr& error) override;

  // The expiration a login answer names: now + "expires_in" seconds, the distant future for 0,
  // NaN when the answer names none.
  static double expirationFromURL(const std::string& url);

 private:
  FBLoginDialog() = default;
  FBLoginDialogDelegate* loginDelegate_ = nullptr;
  std::shared_ptr<FBLoginDialogDelegate> ownedDelegate_;
};

}  // namespace fbsdk
