// FBLoginView: a ready-made log-in/log-out button for a host application. It follows the
// process-wide active session, opens it silently from a cached token when it can, logs in with
// its read or publish permissions when tapped, offers log-out through an action sheet when
// tapped while logged in, fetches the logged-in user's "me" object (cached), and tells its
// delegate about each change of the logged-in state once. Stands on FBSession, FBRequest,
// FBRequestConnection, FBUtility's strings and host/ui (button, label, action sheet).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/NotificationCenter.h"
#include "host/ui/Button.h"
#include "host/ui/View.h"
#include "ios-sdk/src/FBRequest.h"
#include "ios-sdk/src/FBSession.h"
#include "ios-sdk/src/FBSessionStateWatch.h"

namespace fbsdk {

class FBLoginView;

class FBLoginViewDelegate {
 public:
  virtual ~FBLoginViewDelegate() = default;
  virtual void loginViewShowingLoggedInUser(FBLoginView& loginView) { (void)loginView; }
  virtual void loginViewShowingLoggedOutUser(FBLoginView& loginView) { (void)loginView; }
  virtual void loginViewFetchedUserInfo(FBLoginView& loginView, const FBGraphObjectPtr& user) {
    (void)loginView, (void)user;
  }
  virtual void loginViewHandleError(FBLoginView& loginView, const host::ErrorPtr& error) {
    (void)loginView, (void)error;
  }
};

inline constexpr const char* kFBLoginViewButtonImage =
    "FacebookSDKResources.bundle/FBLoginView/images/login-button-small.png";
inline constexpr const char* kFBLoginViewButtonPressedImage =
    "FacebookSDKResources.bundle/FBLoginView/images/login-button-small-pressed.png";

class FBLoginView : public host::ui::View {
 public:
  static constexpr double kInformDelegateDelayMs = 10;
  static constexpr double kLeftCap = 46;

  // The platform's initialisers.
  static std::shared_ptr<FBLoginView> init();
  static std::shared_ptr<FBLoginView> initWithFrame(host::ui::Rect frame);
  static std::shared_ptr<FBLoginView> initWithPermissions(const std::vector<std::string>& permissions);
  static std::shared_ptr<FBLoginView> initWithReadPermissions(
      const std::vector<std::string>& readPermissions);
  static std::shared_ptr<FBLoginView> initWithPublishPermissions(
      const std::vector<std::string>& publishPermissions, FBSessionDefaultAudience defaultAudience);
  ~FBLoginView() override;

  FBLoginViewDelegate* delegate() const { return delegate_; }
  void setDelegate(FBLoginViewDelegate* delegate);
  host::ui::Size sizeThatFits(host::ui::Size size) const;

  const std::shared_ptr<host::ui::Label>& label() const { return label_; }
  const std::shared_ptr<host::ui::Button>& button() const { return button_; }
  const FBSessionPtr& session() const { return session_; }
  const FBRequestConnectionPtr& request() const { return request_; }
  const FBGraphObjectPtr& user() const { return user_; }
  const std::vector<std::string>& permissions() const { return permissions_; }
  void setPermissions(std::vector<std::string> p) { permissions_ = std::move(p); }
  const std::vector<std::string>& readPermissions() const { return readPermissions_; }
  void setReadPermissions(std::vector<std::string> p) { readPermissions_ = std::move(p); }
  const std::vector<std::string>& publishPermissions() const { return publishPermissions_; }
  void setPublishPermissions(std::vector<std::string> p) { publishPermissions_ = std::move(p); }
  FBSessionDefaultAudience defaultAudience() const { return defaultAudience_; }
  void setDefaultAudience(FBSessionDefaultAudience a) { defaultAudience_ = a; }
  const std::optional<bool>& lastObservedStateWasOpen() const { return lastObservedStateWasOpen_; }

  // The captions, from the client's string table.
  static std::string logInText();
  static std::string logOutText();
  // The size of the normal button image, stored by the last view set up.
  static host::ui::Size buttonImageSize();

  void buttonPressed();
  std::string text() const override { return label_ ? label_->text() : std::string(); }

 private:
  FBLoginView() = default;
  static std::shared_ptr<FBLoginView> Make(host::ui::Rect frame);
  void initialize();
  void wireViewForSessionWithoutOpening(const FBSessionPtr& session);
  void wireViewForSession(const FBSessionPtr& session);
  void unwireViewForSession();
  void fetchMeInfo();
  void configureViewForStateLoggedIn(bool loggedIn);
  void informDelegate(bool userOnly);
  void sessionStateChanged();
  FBSessionStateHandler MakeSessionStateHandler() const;

  FBLoginViewDelegate* delegate_ = nullptr;
  std::shared_ptr<host::ui::Label> label_;
  std::shared_ptr<host::ui::Button> button_;
  FBSessionPtr session_;
  FBRequestConnectionPtr request_;
  FBGraphObjectPtr user_;
  std::vector<std::string> permissions_;
  std::vector<std::string> readPermissions_;
  std::vector<std::string> publishPermissions_;
  FBSessionDefaultAudience defaultAudience_ = FBSessionDefaultAudienceNone;
  std::optional<bool> lastObservedStateWasOpen_;
  FBSessionStateHandler sessionStateHandler_;
  FBRequestHandler requestHandler_;
  // The cell the handlers reach the view through; emptied on destruction.
  std::shared_ptr<FBLoginView*> cell_ = std::make_shared<FBLoginView*>(this);
  FBSessionStateWatch sessionWatch_;
  host::NotificationCenter::ObserverToken setObserver_{};
  host::NotificationCenter::ObserverToken unsetObserver_{};
};

// Read and publish permissions merged without duplicates, publish ones first (the order
// the login views ask for them in one publish open).
std::vector<std::string> FBMergePermissions(const std::vector<std::string>& publish,
                                            const std::vector<std::string>& read);

}  // namespace fbsdk
