// FBUserSettingsViewController: layout, controls by session state, log-in and log-out.
#include "ios-sdk/src/FBUserSettingsViewController.h"

#include <cmath>

#include "host/core/Device.h"
#include "host/core/Log.h"
#include "host/ui/Screen.h"
#include "ios-sdk/src/FBGraphObjectTableDataSource.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBLoginView.h"
#include "ios-sdk/src/FBRequestConnection.h"
#include "ios-sdk/src/FBUtility.h"
#include "ios-sdk/src/FBViewResources.h"

namespace fbsdk {

namespace {
using host::ui::Color;
using host::ui::Rect;

// 1 on a tablet-class device, 0 otherwise.
int InterfaceIdiom() {
  // The idiom comes from the machine identifier text, so any model whose resolved name contains
  // "iPad" counts as a tablet and the rest, unknown names included, as a phone.
  return host::Device::ModelFromMachine(host::Device::MachineIdentifier()).find("iPad") != std::string::npos
             ? 1
             : 0;
}
}  // namespace

std::shared_ptr<FBUserSettingsViewController> FBUserSettingsViewController::init() {
  return std::shared_ptr<FBUserSettingsViewController>(new FBUserSettingsViewController());
}

// Both handlers capture the shared cell instead of this. A session or request may hold its copy
// longer than the screen lives, and a late call then reads a null pointer from the cell instead of
// touching a destroyed object. The cell holds a raw pointer, so the handlers don't keep the screen
// alive either.
FBUserSettingsViewController::FBUserSettingsViewController() {
  std::shared_ptr<FBUserSettingsViewController*> cell = cell_;
  sessionStateHandler_ = [cell](const FBSessionPtr& session, FBSessionState state,
                                const host::ErrorPtr& error) {
    // A call without a session is the signal to disarm: it empties the cell for each holder of it,
    // after which further state changes are ignored. The destructor uses this path.
    if (!session) {
      *cell = nullptr;
      return;
    }
    if (FBUserSettingsViewController* self = *cell) self->sessionStateChanged(session, state, error);
  };
  requestHandler_ = [cell](const FBRequestConnectionPtr&, const FBGraphValue& result,
                           const host::ErrorPtr& error) {
    FBUserSettingsViewController* self = *cell;
    const FBGraphObjectPtr user = FBGraphObject::graphObjectWrappingObject(result).object();
    // A failed or empty reply leaves me_ as it was, so the label keeps the generic "Logged in"
    // text. On success updateControls runs again and this time takes its me_ branch; if the
    // session closed in the meantime, the same call drops the user again.
    if (!self || error || !user) return;
    self->me_ = user;
    self->updateControls();
  };
  setCancelButton(nullptr);
  attemptingLogin_ = false;
  bundle_ = FBResourceBundlePath(kFBUserSettingsBundleName);
  if (!bundle_)
    host::Log::Warningf(
        kFBLogTag, "%s",
        "WARNING: FBUserSettingsViewController could not find FBUserSettingsViewResources.bundle");
}

FBUserSettingsViewController::~FBUserSettingsViewController() {
  // Emptying the cell comes before the observers are removed, so the button action, the
  // notification blocks and both handlers already find null should one of them run from here on.
  if (sessionStateHandler_) sessionStateHandler_(nullptr, FBSessionStateClosed, nullptr);
  *cell_ = nullptr;
  host::NotificationCenter& center = host::NotificationCenter::Default();
  // A zero token means nothing is registered. viewDidUnload zeroes both, so a screen whose view
  // was unloaded first does not remove its observers twice.
  if (openObserver_) center.RemoveObserver(openObserver_);
  if (closedObserver_) center.RemoveObserver(closedObserver_);
}

// The pointer is kept twice: here with its full type for the log-in and log-out calls, and in the
// base class, which sees only the FBViewControllerDelegate part. Both must change together.
void FBUserSettingsViewController::setDelegate(FBUserSettingsDelegate* delegate) {
  delegate_ = delegate;
  FBViewController::setDelegate(delegate);
}

// Without a bundle the default text is what the user sees, so each caller passes a usable English
// string.
std::string FBUserSettingsViewController::Text(const std::string& key, const std::string& defaultText) const {
  return FBUtility::localizedStringForKey(key, defaultText, bundle_);
}

// Null without a bundle. The path is built from the bundle's name, not from the folder in bundle_,
// for example "FBUserSettingsViewResources.bundle/images/facebook-logo.png".
std::shared_ptr<host::ui::Bitmap> FBUserSettingsViewController::Image(const std::string& name) const {
  return bundle_ ? FBBundleImage(std::string(kFBUserSettingsBundleName) + "/images/" + name) : nullptr;
}

void FBUserSettingsViewController::viewDidLoad() {
  FBViewController::viewDidLoad();
  // The constructor already removed the Cancel button; Done goes too when no controller presented
  // this screen, since there is then nothing to dismiss.
  if (!compatiblePresentingViewController()) setDoneButton(nullptr);
  view()->setBackgroundColor(Color{59 / 255.0, 89 / 255.0, 152 / 255.0, 1});
  const std::shared_ptr<host::ui::View>& canvas = canvasView();
  const Rect bounds = canvas->bounds();

  backgroundImageView_ = std::make_shared<host::ui::ImageView>();
  backgroundImageView_->setFrame(bounds);
  // The background fills the canvas and takes no touches. It is added first so that the logo, the
  // container and the button are drawn over it.
  backgroundImageView_->setUserInteractionEnabled(false);
  backgroundImageView_->setAutoresizingMask(host::ui::kFlexibleWidth | host::ui::kFlexibleHeight);
  canvas->addSubview(backgroundImageView_);
  updateBackgroundImage();

  const int centeredMask = host::ui::kFlexibleLeftMargin | host::ui::kFlexibleRightMargin;
  auto logo = std::make_shared<host::ui::ImageView>(Image("facebook-logo.png"));
  logo->setCenter({bounds.width() / 2, 68});
  logo->setAutoresizingMask(centeredMask);
  canvas->addSubview(logo);

  // The container starts at y 135 and is 110 high. The picture takes its top 64 points, centred:
  // at a width of 320 its x is 160 - 32 = 128. The label starts at 64 + 14 = 78, until
  // updateControls moves it.
  container_ = std::make_shared<host::ui::View>(Rect(0, 135, bounds.width(), 110));
  container_->setAutoresizingMask(centeredMask);
  profilePicture_ = std::make_shared<FBProfilePictureView>(std::nullopt, FBProfilePictureCroppingSquare);
  profilePicture_->setFrame(Rect(container_->bounds().width() / 2 - 32, 0, 64, 64));
  container_->addSubview(profilePicture_);
  connectedStateLabel_ = std::make_shared<host::ui::Label>(
      Rect(0, profilePicture_->bounds().height() + 14, container_->bounds().width(), 20));
  connectedStateLabel_->setBackgroundColor(Color::Clear());
  connectedStateLabel_->setTextAlignment(host::ui::TextAlignment::Center);
  connectedStateLabel_->setCentersVertically(true);
  connectedStateLabel_->setNumberOfLines(0);
  connectedStateLabel_->setBold(true);
  connectedStateLabel_->setFontSize(16);
  connectedStateLabel_->setShadowColor(Color::Black());
  connectedStateLabel_->setShadowOffset({0, -1});
  container_->addSubview(connectedStateLabel_);
  canvas->addSubview(container_);

  loginLogoutButton_ = std::make_shared<host::ui::Button>();
  std::shared_ptr<host::ui::Bitmap> normal = Image("silver-button-normal.png");
  std::shared_ptr<host::ui::Bitmap> pressed = Image("silver-button-pressed.png");
  if (normal) loginLogoutButton_->setBackgroundImage(normal, host::ui::kControlStateNormal);
  if (pressed) loginLogoutButton_->setBackgroundImage(pressed, host::ui::kControlStateHighlighted);
  // The pressed image gives the button its size. Truncating x keeps the frame on a whole point: a
  // 201 wide image in 320 gives 59.5, placed at 59.
  const host::ui::Size size = pressed ? pressed->size() : host::ui::Size{};
  loginLogoutButton_->setFrame(
      Rect(std::trunc((bounds.width() - size.width) / 2), 285, size.width, size.height));
  std::shared_ptr<FBUserSettingsViewController*> cell = cell_;
  // The action captures the cell, as the handlers do, because the button is shared and can outlive
  // this screen.
  loginLogoutButton_->addTouchUpInsideAction([cell] {
    if (FBUserSettingsViewController* self = *cell) self->loginLogoutButtonPressed();
  });
  loginLogoutButton_->setAutoresizingMask(centeredMask);
  loginLogoutButton_->setTitleColor(Color{75 / 255.0, 81 / 255.0, 100 / 255.0, 1});
  loginLogoutButton_->setTitleFont(18, true);
  loginLogoutButton_->setTitleShadowColor(Color{212 / 255.0, 218 / 255.0, 225 / 255.0, 1});
  loginLogoutButton_->setTitleShadowOffset({0, 1});
  canvas->addSubview(loginLogoutButton_);

  host::NotificationCenter& center = host::NotificationCenter::Default();
  auto update = [cell](const host::Notification&) {
    if (FBUserSettingsViewController* self = *cell) self->updateControls();
  };
  // Both notifications lead to the same refresh, which asks the active session for its state
  // itself, so it doesn't matter which of the two arrived.
  openObserver_ = center.AddObserver(FBSessionDidBecomeOpenActiveSessionNotification, nullptr, update);
  closedObserver_ = center.AddObserver(FBSessionDidBecomeClosedActiveSessionNotification, nullptr, update);
  // The session may have been open before the view loaded, and no notification tells of that, so
  // the controls are set once by hand after the last of them exists.
  updateControls();
}

void FBUserSettingsViewController::viewDidUnload() {
  FBViewController::viewDidUnload();
  host::NotificationCenter& center = host::NotificationCenter::Default();
  if (openObserver_) center.RemoveObserver(openObserver_);
  if (closedObserver_) center.RemoveObserver(closedObserver_);
  // Zeroing the tokens lets the destructor skip them, and a later viewDidLoad registers afresh.
  openObserver_ = closedObserver_ = 0;
}

void FBUserSettingsViewController::updateBackgroundImage() {
  const int orientation = host::ui::Screen::Main().statusBarOrientation();
  const bool portrait = orientation == host::ui::kPortrait || orientation == host::ui::kPortraitUpsideDown;
  // The name is put together from device and orientation, for example
  // "loginBackgroundIPadLandscape.jpg". It is stored even while no image view exists; viewDidLoad
  // calls this again once there is one.
  backgroundImageName_ = std::string("loginBackground") + (InterfaceIdiom() != 0 ? "IPad" : "IPhone") +
                         (portrait ? "Portrait" : "Landscape") + ".jpg";
  if (backgroundImageView_) backgroundImageView_->setImage(Image(backgroundImageName_));
}

bool FBUserSettingsViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
  // A tablet may turn to any orientation, other devices only between the two portrait ones.
  if (InterfaceIdiom() == 1) return true;
  return orientation == host::ui::kPortrait || orientation == host::ui::kPortraitUpsideDown;
}

void FBUserSettingsViewController::willRotateToInterfaceOrientation(int orientation, double durationSeconds) {
  FBViewController::willRotateToInterfaceOrientation(orientation, durationSeconds);
  updateBackgroundImage();
}

// Brings label, picture and button in line with the active session. It can be called at any time:
// before the view has loaded the controls are null and it does nothing.
void FBUserSettingsViewController::updateControls() {
  if (!connectedStateLabel_ || !loginLogoutButton_ || !profilePicture_) return;
  const FBSessionPtr active = FBSession::activeSession();
  if (active->isOpen()) {
    loginLogoutButton_->setTitle(Text("FBUSVC:LogOut", "Log Out"));
    connectedStateLabel_->setTextColor(Color::White());
    connectedStateLabel_->setShadowColor(Color::Black());
    const Rect f = connectedStateLabel_->frame();
    // With the picture showing, the label sits below it at 64 + 16 = 80.
    connectedStateLabel_->setFrame(Rect(0, profilePicture_->bounds().height() + 16, f.width(), 20));
    profilePicture_->setHidden(false);
    if (me_) {
      connectedStateLabel_->setText(FBGraphObjectText(me_, "name"));
      profilePicture_->setProfileID(FBGraphObjectText(me_, "id"));
    } else {
      connectedStateLabel_->setText(Text("FBUSVC:LoggedIn", "Logged in"));
      profilePicture_->setProfileID(std::nullopt);
      // While me_ is empty, each refresh sends a request for the user and shows a generic text
      // meanwhile. requestHandler_ stores the answer and calls back into this method, which then
      // finds me_ set and sends nothing more.
      FBRequestPtr request = FBRequest::requestForMe();
      request->setSession(active);
      FBRequestConnectionPtr connection = FBRequestConnection::init();
      connection->addRequest(request, requestHandler_);
      connection->start();
    }
  } else {
    // Forgetting the user here makes the next log-in fetch again; otherwise a second account would
    // appear under the first one's name and picture.
    me_.reset();
    connectedStateLabel_->setTextColor(Color{166 / 255.0, 174 / 255.0, 215 / 255.0, 1});
    connectedStateLabel_->setShadowColor(Color::Clear());
    const Rect c = container_ ? container_->bounds() : Rect();
    const Rect f = connectedStateLabel_->frame();
    // With the picture hidden, the label moves to the middle of the container: (110 - 20) / 2 =
    // 45.
    connectedStateLabel_->setFrame(Rect(f.minX(), (c.height() - f.height()) / 2, f.width(), f.height()));
    profilePicture_->setHidden(true);
    profilePicture_->setProfileID(std::nullopt);
    connectedStateLabel_->setText(Text("FBUSVC:NotLoggedIn", "Not logged in"));
    loginLogoutButton_->setTitle(Text("FBUSVC:LogIn", "Log In..."));
  }
}

void FBUserSettingsViewController::loginLogoutButtonPressed() {
  FBSessionPtr active = FBSession::activeSession();
  if (!active->isOpen()) {
    openSession();
    return;
  }
  // A delegate may drop the last outside reference to this screen during one of the calls below.
  // This local reference keeps the object, and so delegate_ and *this, valid until the method
  // returns.
  std::shared_ptr<host::ui::ViewController> keep = shared_from_this();
  if (delegate_) delegate_->loginViewControllerWillLogUserOut(*this);
  active->closeAndClearTokenInformation();
  if (delegate_) delegate_->loginViewControllerDidLogUserOut(*this);
}

void FBUserSettingsViewController::openSession() {
  if (delegate_) delegate_->loginViewControllerWillAttemptToLogUserIn(*this);
  // Set before the session is opened, so a state change reported from within the open call already
  // counts towards this attempt.
  attemptingLogin_ = true;
  // A non-empty permissions_ wins and the other two lists are ignored. Otherwise publish
  // permissions are merged with the read ones and sent with the audience; the read list alone is
  // used last, even when it is empty.
  if (!permissions_.empty()) {
    FBSession::openActiveSessionWithPermissions(permissions_, true, sessionStateHandler_);
  } else if (!publishPermissions_.empty()) {
    FBSession::openActiveSessionWithPublishPermissions(
        FBMergePermissions(publishPermissions_, readPermissions_), defaultAudience_, true,
        sessionStateHandler_);
  } else {
    FBSession::openActiveSessionWithReadPermissions(readPermissions_, true, sessionStateHandler_);
  }
}

void FBUserSettingsViewController::sessionStateChanged(const FBSessionPtr&, FBSessionState state,
                                                       const host::ErrorPtr& error) {
  // Errors go to the delegate whether or not an attempt is under way; the changes below matter
  // only during one started by openSession.
  if (error && delegate_) delegate_->loginViewControllerReceivedError(*this, error);
  if (!attemptingLogin_) return;
  if (state & 0x200) {
    // The flag is cleared before the delegate hears of the log-in, so one attempt gives at most
    // one such call and a delegate may start a new attempt from inside it. A state with the 0x100
    // bit but not the 0x200 one ends the attempt silently.
    attemptingLogin_ = false;
    if (delegate_) delegate_->loginViewControllerDidLogUserIn(*this);
  } else if (state & 0x100) {
    attemptingLogin_ = false;
  }
}

}  // namespace fbsdk
