// FBUserSettingsViewController: a full-screen account screen for a host application: a logo,
// the logged-in user's picture and name (or "Not logged in") and one silver Log In / Log Out
// button that drives the process-wide active session, telling its delegate about log-in and
// log-out attempts. Its images and texts come from "FBUserSettingsViewResources.bundle". Stands
// on FBViewController, FBProfilePictureView, FBSession, FBRequest and host/ui.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/NotificationCenter.h"
#include "host/ui/Button.h"
#include "ios-sdk/src/FBProfilePictureView.h"
#include "ios-sdk/src/FBRequest.h"
#include "ios-sdk/src/FBSession.h"
#include "ios-sdk/src/FBViewController.h"

namespace fbsdk {

// Declared ahead because the delegate's methods take the controller by reference before the class
// is defined.
class FBUserSettingsViewController;

// Callbacks for the host application. Each has an empty body, so a delegate overrides just those
// it needs. They are called synchronously from the controller's own methods.
class FBUserSettingsDelegate : public FBViewControllerDelegate {
 public:
  // Comes before the session is asked to open, so permissions changed in here still apply to this
  // attempt.
  virtual void loginViewControllerWillAttemptToLogUserIn(FBUserSettingsViewController& sender) {
    (void)sender;
  }
  // Follows only an attempt begun by openSession; a session opened elsewhere refreshes the
  // controls without this call.
  virtual void loginViewControllerDidLogUserIn(FBUserSettingsViewController& sender) { (void)sender; }
  // The active session is still open during this call; closing it follows directly.
  virtual void loginViewControllerWillLogUserOut(FBUserSettingsViewController& sender) { (void)sender; }
  virtual void loginViewControllerDidLogUserOut(FBUserSettingsViewController& sender) { (void)sender; }
  // Can also arrive outside a log-in attempt, since session errors are passed on before the
  // attempt flag is looked at.
  virtual void loginViewControllerReceivedError(FBUserSettingsViewController& sender,
                                                const host::ErrorPtr& error) {
    (void)sender, (void)error;
  }
};

// Serves both to find the bundle's folder and as the first part of each image path.
inline constexpr const char* kFBUserSettingsBundleName = "FBUserSettingsViewResources.bundle";

// Its views are created in viewDidLoad, and its state follows the active session through two
// notifications and the handler given to openSession.
class FBUserSettingsViewController : public FBViewController {
 public:
  // The way to create one: the constructor is protected, and logging out calls shared_from_this,
  // which needs an object owned by a shared_ptr.
  static std::shared_ptr<FBUserSettingsViewController> init();
  ~FBUserSettingsViewController() override;

  FBUserSettingsDelegate* delegate() const { return delegate_; }
  // The delegate is not owned; it must outlive the controller or be cleared first.
  void setDelegate(FBUserSettingsDelegate* delegate);

  // Null until the view has loaded, like the other control accessors.
  const std::shared_ptr<FBProfilePictureView>& profilePicture() const { return profilePicture_; }
  const std::shared_ptr<host::ui::Label>& connectedStateLabel() const { return connectedStateLabel_; }
  // Null until the user request is answered, and again once a refresh finds the session closed.
  const FBGraphObjectPtr& me() const { return me_; }
  const std::shared_ptr<host::ui::Button>& loginLogoutButton() const { return loginLogoutButton_; }
  const std::vector<std::string>& permissions() const { return permissions_; }
  // The three permission lists are read when openSession runs, so a change affects the next log-in
  // and not a session already open. A non-empty list here overrides the other two.
  void setPermissions(std::vector<std::string> p) { permissions_ = std::move(p); }
  const std::vector<std::string>& readPermissions() const { return readPermissions_; }
  void setReadPermissions(std::vector<std::string> p) { readPermissions_ = std::move(p); }
  const std::vector<std::string>& publishPermissions() const { return publishPermissions_; }
  void setPublishPermissions(std::vector<std::string> p) { publishPermissions_ = std::move(p); }
  FBSessionDefaultAudience defaultAudience() const { return defaultAudience_; }
  // Used only when publish permissions are requested.
  void setDefaultAudience(FBSessionDefaultAudience a) { defaultAudience_ = a; }
  bool attemptingLogin() const { return attemptingLogin_; }
  const std::shared_ptr<host::ui::ImageView>& backgroundImageView() const { return backgroundImageView_; }
  // The resource bundle's folder; nothing when the application does not carry it.
  const std::optional<std::string>& bundle() const { return bundle_; }
  // The background image the screen chose last (its name in the bundle).
  const std::string& backgroundImageName() const { return backgroundImageName_; }

  void loginLogoutButtonPressed();
  void openSession();
  void updateControls();
  // Picks the image anew from the current status bar orientation.
  void updateBackgroundImage();

  bool shouldAutorotateToInterfaceOrientation(int orientation) const override;
  void willRotateToInterfaceOrientation(int orientation, double durationSeconds) override;

 protected:
  FBUserSettingsViewController();
  void viewDidLoad() override;
  void viewDidUnload() override;

 private:
  void sessionStateChanged(const FBSessionPtr& session, FBSessionState state, const host::ErrorPtr& error);
  std::string Text(const std::string& key, const std::string& defaultText) const;
  std::shared_ptr<host::ui::Bitmap> Image(const std::string& name) const;

  std::shared_ptr<FBProfilePictureView> profilePicture_;
  std::shared_ptr<host::ui::Label> connectedStateLabel_;
  FBGraphObjectPtr me_;
  std::shared_ptr<host::ui::Button> loginLogoutButton_;
  std::vector<std::string> permissions_;
  std::vector<std::string> readPermissions_;
  std::vector<std::string> publishPermissions_;
  FBSessionDefaultAudience defaultAudience_ = FBSessionDefaultAudienceNone;
  bool attemptingLogin_ = false;
  std::shared_ptr<host::ui::ImageView> backgroundImageView_;
  std::optional<std::string> bundle_;
  // Built once in the constructor and handed to each session open; the destructor calls it without
  // a session to disarm it.
  FBSessionStateHandler sessionStateHandler_;
  FBRequestHandler requestHandler_;
  FBUserSettingsDelegate* delegate_ = nullptr;
  std::shared_ptr<host::ui::View> container_;
  std::string backgroundImageName_;
  // Points back to this object and is nulled on destruction. Closures that may outlive the screen
  // hold the cell and check it before use.
  std::shared_ptr<FBUserSettingsViewController*> cell_ =
      std::make_shared<FBUserSettingsViewController*>(this);
  // Zero while not registered.
  host::NotificationCenter::ObserverToken openObserver_{};
  host::NotificationCenter::ObserverToken closedObserver_{};
};

}  // namespace fbsdk
