// FBLoginView: set-up, session wiring, captions, the "me" fetch and the log-out sheet.
#include "ios-sdk/src/FBLoginView.h"

#include <algorithm>

#include "host/core/RunLoop.h"
#include "host/ui/ActionSheet.h"
#include "host/ui/TextMetrics.h"
#include "ios-sdk/src/FBGraphObjectTableDataSource.h"
#include "ios-sdk/src/FBRequestConnection.h"
#include "ios-sdk/src/FBUtility.h"
#include "ios-sdk/src/FBViewResources.h"

namespace fbsdk {

namespace {
// Sets up and runs a log-in button whose caption, delegate calls and "me" fetch all follow the
// active session. A factory calls Make(), stores any permissions and then runs initialize(), which
// creates the handlers, wires the session and builds the button and label. Session changes arrive
// through sessionWatch_ in sessionStateChanged(), which fetches the user, sets the caption and
// informs the delegate; fetched users come back through requestHandler_. Callbacks hold the shared
// cell instead of the view, so they can outlive it. The static size below is shared by all views.
host::ui::Size& StoredButtonSize() {
  static host::ui::Size size;
  return size;
}
}  // namespace

// Keeps first occurrences in order and also drops repeats within one list: publish {a, b} with
// read {b, c} gives {a, b, c}.
std::vector<std::string> FBMergePermissions(const std::vector<std::string>& publish,
                                            const std::vector<std::string>& read) {
  std::vector<std::string> out;
  for (const auto* list : {&publish, &read})
    for (const std::string& p : *list)
      if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  return out;
}

std::string FBLoginView::logInText() {
  return FBUtility::localizedStringForKey("FBLV:LogInButton", "Log In");
}

std::string FBLoginView::logOutText() {
  return FBUtility::localizedStringForKey("FBLV:LogOutButton", "Log Out");
}

host::ui::Size FBLoginView::buttonImageSize() {
  return StoredButtonSize();
}

// Uses new because std::make_shared cannot reach the private constructor. The result has no
// button, label or handlers until initialize() runs.
std::shared_ptr<FBLoginView> FBLoginView::Make(host::ui::Rect frame) {
  std::shared_ptr<FBLoginView> view(new FBLoginView());
  view->setFrame(frame);
  return view;
}

std::shared_ptr<FBLoginView> FBLoginView::init() {
  return initWithFrame(host::ui::Rect());
}

std::shared_ptr<FBLoginView> FBLoginView::initWithFrame(host::ui::Rect frame) {
  auto view = Make(frame);
  view->initialize();
  return view;
}

std::shared_ptr<FBLoginView> FBLoginView::initWithPermissions(const std::vector<std::string>& permissions) {
  auto view = Make(host::ui::Rect());
  view->permissions_ = permissions;
  view->initialize();
  return view;
}

std::shared_ptr<FBLoginView> FBLoginView::initWithReadPermissions(
    const std::vector<std::string>& readPermissions) {
  auto view = Make(host::ui::Rect());
  view->readPermissions_ = readPermissions;
  view->initialize();
  return view;
}

std::shared_ptr<FBLoginView> FBLoginView::initWithPublishPermissions(
    const std::vector<std::string>& publishPermissions, FBSessionDefaultAudience defaultAudience) {
  auto view = Make(host::ui::Rect());
  view->publishPermissions_ = publishPermissions;
  view->defaultAudience_ = defaultAudience;
  view->initialize();
  return view;
}

FBLoginView::~FBLoginView() {
  // Empties the cell the handlers share, so a late session or request answer finds no view.
  if (sessionStateHandler_) sessionStateHandler_(nullptr, FBSessionStateClosed, nullptr);
  *cell_ = nullptr;
  host::NotificationCenter& center = host::NotificationCenter::Default();
  if (setObserver_) center.RemoveObserver(setObserver_);
  if (unsetObserver_) center.RemoveObserver(unsetObserver_);
  // The cell is already empty here, so if cancelling runs the request handler, it returns at its
  // null check.
  if (request_) request_->cancel();
  unwireViewForSession();
}

// A null session is the destructor's signal to empty the cell. Otherwise only errors are forwarded
// and the state argument is ignored, because state changes reach the view through sessionWatch_.
FBSessionStateHandler FBLoginView::MakeSessionStateHandler() const {
  std::shared_ptr<FBLoginView*> cell = cell_;
  return [cell](const FBSessionPtr& session, FBSessionState, const host::ErrorPtr& error) {
    if (!session) {
      *cell = nullptr;
      return;
    }
    FBLoginView* self = *cell;
    if (self && error && self->delegate_) self->delegate_->loginViewHandleError(*self, error);
  };
}

void FBLoginView::initialize() {
  // button_ doubles as the "already set up" mark, so a second call cannot register the observers
  // twice.
  if (button_) return;
  setAutoresizesSubviews(true);
  setClipsToBounds(true);
  sessionStateHandler_ = MakeSessionStateHandler();
  std::shared_ptr<FBLoginView*> cell = cell_;
  // A user object without an error is stored and announced; anything else clears user_. Errors
  // reach the delegate only while the session is open, so a request that fails because of a
  // log-out stays quiet.
  requestHandler_ = [cell](const FBRequestConnectionPtr&, const FBGraphValue& result,
                           const host::ErrorPtr& error) {
    FBLoginView* self = *cell;
    if (!self) return;
    const FBGraphObjectPtr user = FBGraphObject::graphObjectWrappingObject(result).object();
    if (user && !error) {
      self->user_ = user;
      self->informDelegate(true);
    } else {
      self->user_.reset();
      if (self->session_ && self->session_->isOpen() && error && self->delegate_)
        self->delegate_->loginViewHandleError(*self, error);
    }
    self->request_.reset();
  };

  // The false keeps this attempt silent; only a tap in buttonPressed() passes true. Wiring follows
  // the attempt, so activeSession() already reflects its outcome.
  if (!FBSession::activeSessionIfOpen())
    FBSession::openActiveSessionWithReadPermissions({}, false, sessionStateHandler_);
  wireViewForSession(FBSession::activeSession());

  host::NotificationCenter& center = host::NotificationCenter::Default();
  setObserver_ = center.AddObserver(FBSessionDidSetActiveSessionNotification, nullptr,
                                    [cell](const host::Notification& note) {
                                      FBLoginView* self = *cell;
                                      if (!self || !note.object) return;
                                      // Rewires only if the announced session is still the active
                                      // one, so a notice about a session that has since been
                                      // replaced is ignored.
                                      FBSessionPtr active = FBSession::activeSession();
                                      if (active.get() == note.object) self->wireViewForSession(active);
                                    });
  unsetObserver_ = center.AddObserver(FBSessionDidUnsetActiveSessionNotification, nullptr,
                                      [cell](const host::Notification&) {
                                        if (FBLoginView* self = *cell) self->unwireViewForSession();
                                      });

  button_ = std::make_shared<host::ui::Button>();
  button_->addTouchUpInsideAction([cell] {
    if (FBLoginView* self = *cell) self->buttonPressed();
  });
  button_->setAutoresizingMask(host::ui::kFlexibleWidth);
  std::shared_ptr<host::ui::Bitmap> normal = FBBundleImage(kFBLoginViewButtonImage);
  std::shared_ptr<host::ui::Bitmap> pressed = FBBundleImage(kFBLoginViewButtonPressedImage);
  // The cap is given in points and multiplied by the image scale: 46 at scale 2 gives 92. The
  // normal image's scale also serves the pressed image.
  const double scale = normal ? normal->scale() : 1.0;
  if (normal) {
    StoredButtonSize() = normal->size();
    button_->setBackgroundImage(normal->stretchable(static_cast<int>(kLeftCap * scale), 0),
                                host::ui::kControlStateNormal);
  }
  if (pressed)
    button_->setBackgroundImage(pressed->stretchable(static_cast<int>(kLeftCap * scale), 0),
                                host::ui::kControlStateHighlighted);
  addSubview(button_);

  label_ = std::make_shared<host::ui::Label>();
  label_->setAutoresizingMask(host::ui::kFlexibleWidth);
  label_->setTextAlignment(host::ui::TextAlignment::Center);
  label_->setCentersVertically(true);
  label_->setBackgroundColor(host::ui::Color::Clear());
  label_->setBold(true);
  label_->setFontSize(16);
  label_->setTextColor(host::ui::Color::White());
  label_->setShadowColor(host::ui::Color::Black());
  label_->setShadowOffset({0, -1});
  addSubview(label_);

  // Height comes from the pressed image, then the normal one, then 43. The width is never less
  // than the normal image's, so a view made with an empty frame still shows the whole button.
  const double h = pressed ? pressed->size().height : (normal ? normal->size().height : 43);
  const double w = std::max(frame().width(), StoredButtonSize().width);
  const host::ui::Rect f = frame();
  setFrame(host::ui::Rect(f.minX(), f.minY(), w, h));
  button_->setFrame(host::ui::Rect(0, 0, w, h));
  // The label starts right of the unstretched left cap: with w = 200 it is 154 wide.
  label_->setFrame(host::ui::Rect(kLeftCap, 0, w - kLeftCap, h));
  setBackgroundColor(host::ui::Color::Clear());

  // No delegate can be set yet, so none is informed here; the timer in setDelegate() does that
  // later.
  if (session_ && session_->isOpen()) {
    fetchMeInfo();
    configureViewForStateLoggedIn(true);
  } else {
    configureViewForStateLoggedIn(false);
  }
}

// The report waits for the main loop, so the caller can finish its own set-up first. The pointer
// is not owned: the delegate must outlive the view or be replaced with nullptr.
void FBLoginView::setDelegate(FBLoginViewDelegate* delegate) {
  if (delegate == delegate_) return;
  delegate_ = delegate;
  std::shared_ptr<FBLoginView*> cell = cell_;
  host::RunLoop::Main().AddTimer(kInformDelegateDelayMs, [cell] {
    if (FBLoginView* self = *cell) self->informDelegate(false);
  });
}

// Measures both captions, so the width stays the same when the caption changes. A widest text of
// 100 gives 166, unless the button image is wider; a failed measurement counts as 0. The offered
// size is ignored.
host::ui::Size FBLoginView::sizeThatFits(host::ui::Size) const {
  const host::ui::Font font{16, true};
  const auto in = host::ui::TextMetrics::Measure(logInText(), font);
  const auto out = host::ui::TextMetrics::Measure(logOutText(), font);
  const double text = std::max(in ? in->width : 0.0, out ? out->width : 0.0);
  return {std::max(StoredButtonSize().width, text + 66), StoredButtonSize().height};
}

void FBLoginView::wireViewForSessionWithoutOpening(const FBSessionPtr& session) {
  // A pending fetch belongs to the previous session, and its answer must not become the new
  // session's user.
  if (request_) request_->cancel();
  request_.reset();
  session_ = session;
  std::shared_ptr<FBLoginView*> cell = cell_;
  sessionWatch_.watch(session_, [cell] {
    if (FBLoginView* self = *cell) self->sessionStateChanged();
  });
}

// The watch is in place before the open starts, so the resulting state change reaches
// sessionStateChanged(). Only a session with a loaded token is opened here; others wait for a tap.
void FBLoginView::wireViewForSession(const FBSessionPtr& session) {
  wireViewForSessionWithoutOpening(session);
  if (session_ && session_->state() == FBSessionStateCreatedTokenLoaded)
    session_->openWithBehavior(FBLoginBehaviorUseSystemAccountIfPresent, sessionStateHandler_);
}

void FBLoginView::unwireViewForSession() {
  sessionWatch_.stop();
  session_.reset();
}

void FBLoginView::sessionStateChanged() {
  const bool open = session_ && session_->isOpen();
  if (open) fetchMeInfo();
  configureViewForStateLoggedIn(open);
  informDelegate(false);
}

void FBLoginView::fetchMeInfo() {
  if (!session_) return;
  if (request_) request_->cancel();
  FBRequestPtr me = FBRequest::requestForMe();
  me->setSession(session_);
  FBRequestConnectionPtr connection = FBRequestConnection::init();
  connection->addRequest(me, requestHandler_);
  // Stored before the start, so if the answer arrives during the call, the handler's reset of
  // request_ is not undone afterwards.
  request_ = connection;
  connection->startWithCacheIdentity("FBLoginView", true);
}

void FBLoginView::configureViewForStateLoggedIn(bool loggedIn) {
  // A session change can arrive while initialize() is still wiring, before the label exists;
  // initialize() sets the caption at its end.
  if (!label_) return;
  if (loggedIn) {
    label_->setText(logOutText());
  } else {
    label_->setText(logInText());
    // Forgets the user, so the next log-in cannot show the previous person's name.
    user_.reset();
  }
}

// With userOnly, passes on the fetched user without touching the recorded state. Otherwise it
// reports the process-wide active session, and only on a change: open, open, closed makes two
// reports. The empty optional lets the first report through.
void FBLoginView::informDelegate(bool userOnly) {
  if (userOnly) {
    if (delegate_) delegate_->loginViewFetchedUserInfo(*this, user_);
    return;
  }
  const FBSessionPtr active = FBSession::activeSessionIfOpen();
  const bool open = active != nullptr;
  if (lastObservedStateWasOpen_ && *lastObservedStateWasOpen_ == open) return;
  lastObservedStateWasOpen_ = open;
  if (!delegate_) return;
  if (open) {
    delegate_->loginViewShowingLoggedInUser(*this);
    // The fetch may have finished before this report, so a user already at hand is delivered right
    // after the logged-in call.
    if (user_) delegate_->loginViewFetchedUserInfo(*this, user_);
  } else {
    delegate_->loginViewShowingLoggedOutUser(*this);
  }
}

void FBLoginView::buttonPressed() {
  FBSessionPtr active = FBSession::activeSession();
  // The button was showing another session's state. This tap only rewires and refreshes the view;
  // logging in or out takes another tap.
  if (session_ != active) {
    unwireViewForSession();
    wireViewForSession(active);
    configureViewForStateLoggedIn(session_ && session_->isOpen());
    informDelegate(false);
    return;
  }
  if (!session_->isOpen()) {
    // The first non-empty list wins: permissions_, then publish merged with read. Read permissions
    // come last and may be empty.
    if (!permissions_.empty()) {
      FBSession::openActiveSessionWithPermissions(permissions_, true, sessionStateHandler_);
    } else if (!publishPermissions_.empty()) {
      FBSession::openActiveSessionWithPublishPermissions(
          FBMergePermissions(publishPermissions_, readPermissions_), defaultAudience_, true,
          sessionStateHandler_);
    } else {
      FBSession::openActiveSessionWithReadPermissions(readPermissions_, true, sessionStateHandler_);
    }
    return;
  }
  host::ui::ActionSheet sheet;
  const std::string name = user_ ? FBGraphObjectText(user_, "name") : std::string();
  if (!name.empty()) {
    std::string title = FBUtility::localizedStringForKey("FBLV:LoggedInAs", "Logged in as %@");
    // The name replaces the placeholder: "Logged in as %@" with "Ann" becomes "Logged in as Ann".
    // A translation without the placeholder is shown unchanged.
    const size_t at = title.find("%@");
    if (at != std::string::npos) title.replace(at, 2, name);
    sheet.title = title;
  } else {
    sheet.title = FBUtility::localizedStringForKey("FBLV:LoggedInUsingFacebook", "Logged in using Facebook");
  }
  sheet.cancelButton = FBUtility::localizedStringForKey("FBLV:CancelAction", "Cancel");
  sheet.destructiveButton = FBUtility::localizedStringForKey("FBLV:LogOutAction", "Log Out");
  // Only index 0 logs out. The callback captures nothing and looks up the active session when the
  // answer comes, so it does not depend on this view still existing.
  host::ui::ShowActionSheet(sheet, this, [](int index) {
    if (index == 0) FBSession::activeSession()->closeAndClearTokenInformation();
  });
}

}  // namespace fbsdk
