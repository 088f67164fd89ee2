// FBDialog and FBLoginDialog: the modal web dialog, its navigation rules and its answers.
#include "ios-sdk/src/FBDialog.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "host/core/Device.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/Utf8.h"
#include "host/services/UrlOpener.h"
#include "host/ui/PngDecode.h"
#include "host/ui/Screen.h"
#include "host/ui/TextField.h"
#include "ios-sdk/src/FBAccessTokenData.h"
#include "ios-sdk/src/FBFrictionlessRequestSettings.h"
#include "ios-sdk/src/FBSettings.h"
#include "ios-sdk/src/FBTKJSON.h"
#include "ios-sdk/src/FBUtility.h"

namespace fbsdk {

namespace {

// Runs a web dialog from page load to a single answer: a URL is built from a base and string
// parameters, the web view loads it, and the page answers by navigating to an "fbconnect:" URL
// that is caught before it loads. shouldStartLoad sorts each navigation into an answer, a page of
// the dialog host or an outside link. Answers, cancels and load failures end in dismiss, which
// sets dismissing_ so that later events are dropped, and then in postDismissCleanup. From show
// until that clean-up a static set owns the dialog. FBLoginDialog reuses this path but reports to
// its own delegate.
constexpr const char* kTag = "FBDialog";
constexpr const char* kCloseImage = "FacebookSDKResources.bundle/FBDialog/images/close.png";
constexpr double kPadScale = 0.6;
constexpr double kPi = 3.14159265358979323846;

// Dialogs between show and clean-up. Never destroyed: a dialog still up at exit is not torn
// down after the run loop and the HTTP client it stands on.
std::set<std::shared_ptr<FBDialog>>& LiveDialogs() {
  static auto* live = new std::set<std::shared_ptr<FBDialog>>();
  return *live;
}

// Returns -1 for a character that is no hex digit, which PercentUnescape tests before it combines
// two digits.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes decoded ("+" stays, as the page's encoder writes spaces as "%20"); nothing
// when an escape is malformed or the bytes are not UTF-8.
std::optional<std::string> PercentUnescape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs two more characters: in "%41" the index 2 is still below the size 3, while
    // "%4" at the end fails here.
    if (i + 2 >= text.size() || Hex(text[i + 1]) < 0 || Hex(text[i + 2]) < 0) return std::nullopt;
    // The decoding works on bytes, so a multi-byte character is complete only after several
    // escapes: "%C3%A9" gives the two bytes of one letter. That is why UTF-8 is checked on the
    // whole result and not on each step.
    out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
    i += 2;
  }
  if (!host::utf8::IsValid(out)) return std::nullopt;
  return out;
}

// "scheme://host:port" in lower case with the scheme's default port; empty without an authority.
std::string OriginOf(const std::string& url) {
  const std::string scheme = host::services::UrlOpener::SchemeOf(url);
  const size_t sep = url.find("://");
  if (scheme.empty() || sep == std::string::npos) return {};
  std::string authority = url.substr(sep + 3);
  // Cuts at the first path, query or fragment mark, so "Host/a?b" leaves "Host". With no such
  // mark, find_first_of gives npos and the whole rest is kept.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string::npos) return {};  // no credentials in dialog URLs
  for (char& c : authority) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (authority.empty()) return {};
  // The last colon starts a port only if no "]" follows it. In "[::1]" the colon belongs to the
  // IPv6 address, so the default port is added; in "[::1]:8443" it follows the bracket and the
  // port stays.
  const size_t colon = authority.rfind(':');
  if (colon == std::string::npos || authority.find(']', colon) != std::string::npos)
    authority += scheme == "https" ? ":443" : ":80";
  return scheme + "://" + authority;
}

// A cancelled load and a frame load interrupted by a policy change are not failures.
bool IsIgnoredLoadError(const host::ErrorPtr& error) {
  // A null error is not ignored, so didFailLoad treats it as a real failure.
  return error && ((error->domain() == "NSURLErrorDomain" && error->code() == -999) ||
                   (error->domain() == "WebKitErrorDomain" && error->code() == 102));
}

bool IsLandscape(int orientation) {
  return orientation == host::ui::kLandscapeRight || orientation == host::ui::kLandscapeLeft;
}

// Null when there is no bundle path; setup then leaves the button without an image, but it still
// works and keeps its label.
std::shared_ptr<host::ui::Bitmap> CloseImage() {
  const std::string bundle = host::Paths::Current().bundle();
  if (bundle.empty()) return nullptr;
  return host::ui::LoadPngFile(bundle + "/" + kCloseImage, 2.0);
}

}  // namespace

bool FBIsDeviceIPad() {
  return host::Device::ModelFromMachine(host::Device::MachineIdentifier()) == "iPad";
}

// --- construction ---

FBDialog::FBDialog() = default;

// The web view is shared through webView() and may outlive the dialog, so its raw delegate pointer
// is cleared first. Doing that before StopLoading also keeps a stop report from reaching an object
// under destruction.
FBDialog::~FBDialog() {
  removeObservers();
  if (presentTimer_) host::RunLoop::Main().CancelTimer(presentTimer_);
  if (webView_) {
    webView_->setDelegate(nullptr);
    webView_->StopLoading();
  }
}

std::shared_ptr<FBDialog> FBDialog::init() {
  // setup calls weak_from_this, which yields an empty pointer until a shared_ptr owns the object.
  // The dialog is therefore wrapped first and set up second, and not from its constructor.
  std::shared_ptr<FBDialog> dialog(new FBDialog());
  dialog->setup();
  return dialog;
}

std::shared_ptr<FBDialog> FBDialog::initWithURL(
    const std::string& serverURL, const FBParameters& params, bool isViewInvisible,
    std::shared_ptr<FBFrictionlessRequestSettings> frictionlessSettings, FBDialogDelegate* delegate) {
  std::shared_ptr<FBDialog> dialog = init();
  dialog->serverURL_ = serverURL;
  dialog->params_ = params;
  dialog->delegate_ = delegate;
  dialog->isViewInvisible_ = isViewInvisible;
  dialog->frictionlessSettings_ = std::move(frictionlessSettings);
  return dialog;
}

void FBDialog::setup() {
  setBackgroundColor(host::ui::Color::Clear());
  setOpaque(false);
  webView_ = std::make_shared<host::ui::WebView>(host::ui::Rect(0, 0, 480, 480));
  webView_->setDelegate(this);
  addSubview(webView_);
  // The button and web view are members of the dialog, so their actions hold it weakly. A strong
  // capture would form a cycle and the dialog would never be freed.
  std::weak_ptr<View> weak = weak_from_this();
  // In a window the page is an alert: "Close" is the close button, "Open in browser" hands the
  // page to the system and ends the dialog not completed.
  webView_->setCloseAction([weak] {
    if (auto self = std::static_pointer_cast<FBDialog>(weak.lock())) self->cancel();
  });
  webView_->setOpenInBrowserAction([weak] {
    if (auto self = std::static_pointer_cast<FBDialog>(weak.lock())) self->cancel();
  });

  closeButton_ = std::make_shared<host::ui::Button>();
  if (auto image = CloseImage()) closeButton_->setImage(image, host::ui::kControlStateNormal);
  closeButton_->setAccessibilityLabel("Close");
  closeButton_->addTouchUpInsideAction([weak] {
    if (auto self = std::static_pointer_cast<FBDialog>(weak.lock())) self->cancel();
  });
  addSubview(closeButton_);

  spinner_ = std::make_shared<host::ui::ActivityIndicator>(host::ui::ActivityIndicator::Style::Gray);
  addSubview(spinner_);
  modalBackgroundView_ = std::make_shared<host::ui::View>();
  modalBackgroundView_->setOpaque(false);
}

size_t FBDialog::liveDialogCount() {
  return LiveDialogs().size();
}

// --- the page and its URL ---

std::string FBDialog::generateURL(const std::string& baseURL, const FBParameters& params) {
  std::string pairs;
  // Parameters of other types are skipped without leaving a stray "&", because the separator is
  // added only once a pair is present.
  for (const auto& [key, value] : params) {
    const std::string* text = std::get_if<std::string>(&value);
    if (text == nullptr) continue;
    if (!pairs.empty()) pairs += "&";
    pairs += key + "=" + FBUtility::stringByURLEncodingString(*text);
  }
  if (pairs.empty()) return baseURL;
  return baseURL + "?" + pairs;
}

std::optional<std::string> FBDialog::getStringFromUrl(const std::string& url, const std::string& needle) {
  if (needle.empty()) return std::nullopt;
  const size_t start = url.find(needle);
  if (start == std::string::npos) return std::nullopt;
  // The boundary check keeps "code=" from matching inside "error_code=", where the character
  // before the match is "_".
  if (start > 0) {
    const char before = url[start - 1];
    if (before != '#' && before != '&' && before != '?') return std::nullopt;
  }
  const size_t valueStart = start + needle.size();
  const size_t end = url.find('&', valueStart);
  return PercentUnescape(
      url.substr(valueStart, end == std::string::npos ? std::string::npos : end - valueStart));
}

std::optional<std::string> FBDialog::percentUnescape(const std::string& text) {
  return PercentUnescape(text);
}

std::optional<std::vector<std::string>> FBDialog::frictionlessRecipientsFromURL(const std::string& url) {
  std::optional<std::string> text = getStringFromUrl(url, "frictionless_recipients=");
  if (!text) return std::nullopt;
  std::optional<host::Value> parsed = FBTKJSON::parse(*text);
  if (!parsed || !parsed->isArray()) return std::nullopt;
  std::vector<std::string> ids;
  // Ids may come as strings or numbers: [12,"34"] gives "12" and "34". Other items are kept as
  // their description, so the list has as many entries as the array.
  for (const host::Value& item : parsed->asArray()) {
    if (item.isString()) {
      ids.push_back(item.asString());
    } else if (item.isInt()) {
      ids.push_back(std::to_string(item.intValue()));
    } else {
      ids.push_back(item.description());
    }
  }
  return ids;
}

bool FBDialog::isDialogHostURL(const std::string& url) {
  const std::string origin = OriginOf(url);
  // Both sides go through OriginOf, so a URL with an explicit ":443" equals one without a port.
  // The https test also means that a dialog base URL without https matches no page at all.
  return !origin.empty() && origin.rfind("https://", 0) == 0 &&
         origin == OriginOf(FBSettings::dialogBaseURL());
}

void FBDialog::load() {
  loadURL(serverURL_, params_);
}

void FBDialog::loadURL(const std::string& url, const FBParameters& getParams) {
  // Stored before the request starts, because shouldStartLoad compares navigations with it and
  // resultOriginAllowed falls back to it while no page is in place.
  loadingURL_ = generateURL(url, getParams);
  webView_->LoadRequest(host::net::HttpRequest(loadingURL_));
}

// --- layout ---

host::ui::Transform FBDialog::transformForOrientation(int orientation) {
  switch (orientation) {
    case host::ui::kLandscapeRight:
      return host::ui::Transform::Rotation(kPi * 0.5);
    case host::ui::kLandscapeLeft:
      return host::ui::Transform::Rotation(kPi * 1.5);
    case host::ui::kPortraitUpsideDown:
      return host::ui::Transform::Rotation(-kPi);
    default:
      return host::ui::Transform::Identity();
  }
}

// Sizes and centres the dialog in the application frame. A caller passing false must set the
// transform itself, as present does after show.
void FBDialog::sizeToFitOrientation(bool transform) {
  // The frame is set below in unrotated terms, so an earlier rotation is removed first and the new
  // one is applied last.
  if (transform) setTransform(host::ui::Transform::Identity());
  const host::ui::Rect frame = host::ui::Screen::Main().applicationFrame();
  const host::ui::Point center{frame.minX() + std::ceil(frame.width() / 2),
                               frame.minY() + std::ceil(frame.height() / 2)};
  // On a tablet with a 768 by 1004 frame this gives floor(460.8) = 460 by floor(602.4) = 602.
  const double scale = FBIsDeviceIPad() ? kPadScale : 1.0;
  const double width = std::floor(scale * frame.width());
  const double height = std::floor(scale * frame.height());
  orientation_ = host::ui::Screen::Main().statusBarOrientation();
  // The sides are swapped because the quarter turn of the transform swaps them back on screen: 460
  // by 602 is laid out as 602 by 460 in landscape.
  if (IsLandscape(orientation_)) {
    setFrame(host::ui::Rect(0, 0, height, width));
  } else {
    setFrame(host::ui::Rect(0, 0, width, height));
  }
  setCenter(center);
  if (transform) setTransform(transformForOrientation(orientation_));
}

void FBDialog::drawContent(host::ui::Painter& canvas, const host::ui::Transform& toCanvas,
                           double alpha) const {
  const host::ui::Rect rect = bounds();
  canvas.fillRect(rect, toCanvas, kFrameFill, alpha);
  // A one-pixel border around the web view's area, as four segments.
  const double x = std::ceil(rect.minX() + 10) - 0.5;
  const double y = std::ceil(rect.minY() + 10) + 1 - 0.5;
  const double w = rect.width() - 20;
  // For bounds of 320 by 460 the web view is 439 high, so h is 440, with x 9.5, y 10.5 and w 300.
  // The right segment then starts at 308.5 and the lower one at 449.5, around a page that spans 11
  // to 309 and 11 to 450. Without a web view, the same height is derived from the bounds.
  const double h = (webView_ ? webView_->frame().height() : rect.height() - 21) + 1;
  canvas.fillRect(host::ui::Rect(x, y, w, 1), toCanvas, kBorderStroke, alpha);
  canvas.fillRect(host::ui::Rect(x, y + h - 1, w, 1), toCanvas, kBorderStroke, alpha);
  canvas.fillRect(host::ui::Rect(x, y, 1, h), toCanvas, kBorderStroke, alpha);
  canvas.fillRect(host::ui::Rect(x + w - 1, y, 1, h), toCanvas, kBorderStroke, alpha);
}

// --- showing and dismissing ---

void FBDialog::show() {
  auto keep = std::static_pointer_cast<FBDialog>(shared_from_this());
  // From here the set owns the dialog, so a caller may drop its pointer while the dialog is up.
  // Only postDismissCleanup erases the entry.
  LiveDialogs().insert(keep);
  shown_ = true;
  dismissing_ = false;
  load();
  sizeToFitOrientation(false);
  closeButton_->setFrame(host::ui::Rect(2, 2, 29, 29));
  // The margins leave room for the frame and border drawn by drawContent. frame() serves here
  // because sizeToFitOrientation(false) has just set it and present has not yet applied its scale.
  webView_->setFrame(host::ui::Rect(11, 11, frame().width() - 22, frame().height() - 21));
  // An invisible dialog stops here; didFinishLoad presents it later, and if the load fails it is
  // dismissed without having appeared.
  if (!isViewInvisible_) {
    spinner_->setCenter(webView_->center());
    spinner_->startAnimating();
    present();
  }
}

void FBDialog::present() {
  // Marks the dialog as presented before anything else, so a finished load cannot schedule a
  // second presentation, and dismiss knows there is something to fade out.
  presented_ = true;
  const auto& windows = host::ui::Window::Windows();
  if (!windows.empty()) {
    // The last window made key is the key window; without one, the first.
    const std::shared_ptr<host::ui::Window>& window = windows.back();
    modalBackgroundView_->setFrame(window->frame());
    modalBackgroundView_->addSubview(shared_from_this());
    window->addSubview(modalBackgroundView_);
  } else {
    host::Log::Infof(kTag, "no window to show the dialog in");
  }
  const host::ui::Transform plain = transformForOrientation(orientation_);
  // Each scale is combined with the orientation's transform, so the dialog keeps its rotation
  // while it grows from 0.001 to 1.1, shrinks to 0.9 and settles at its plain size.
  setTransform(host::ui::Transform::Scale(0.001, 0.001).concat(plain));
  std::weak_ptr<View> weak = weak_from_this();
  host::ui::View::Animate(
      "FBDialog.bounce1", 0.2, host::ui::AnimationCurve::EaseInOut,
      [this, plain] { setTransform(host::ui::Transform::Scale(1.1, 1.1).concat(plain)); },
      [weak, plain](bool) {
        auto self = std::static_pointer_cast<FBDialog>(weak.lock());
        // A dismissal during the bounce ends the chain here, so no further step runs against the
        // fade-out.
        if (!self || self->dismissing_) return;
        host::ui::View::Animate(
            "FBDialog.bounce2", 0.15, host::ui::AnimationCurve::EaseInOut,
            [self, plain] { self->setTransform(host::ui::Transform::Scale(0.9, 0.9).concat(plain)); },
            [weak, plain](bool) {
              auto again = std::static_pointer_cast<FBDialog>(weak.lock());
              if (!again || again->dismissing_) return;
              host::ui::View::Animate("FBDialog.bounce3", 0.15, host::ui::AnimationCurve::EaseInOut,
                                      [again, plain] { again->setTransform(plain); });
            });
      });
  dialogWillAppear();
  addObservers();
}

void FBDialog::dismissWithSuccess(bool success, bool animated) {
  // The delegate may drop its last reference to the dialog inside its callback; this local one
  // keeps the object valid until the method returns. The other entry points hold one for the same
  // reason.
  auto keep = shared_from_this();
  if (dismissing_) return;
  // The delegate hears the outcome before the teardown, while the dialog is still on screen and
  // loadingURL() is still set.
  if (delegate_) {
    if (success) {
      delegate_->dialogDidComplete(*this);
    } else {
      delegate_->dialogDidNotComplete(*this);
    }
  }
  dismiss(animated);
}

void FBDialog::dismissWithError(const host::ErrorPtr& error, bool animated) {
  auto keep = shared_from_this();
  if (dismissing_) return;
  if (delegate_) delegate_->dialogDidFailWithError(*this, error);
  dismiss(animated);
}

void FBDialog::cancel() {
  dialogDidCancel(std::nullopt);
}

void FBDialog::dialogDidSucceed(const std::string& url) {
  auto keep = shared_from_this();
  if (dismissing_) return;
  // On success the delegate gets two calls: this one with the URL, then dialogDidComplete from
  // dismissWithSuccess.
  if (delegate_) delegate_->dialogCompleteWithUrl(*this, url);
  dismissWithSuccess(true, true);
}

void FBDialog::dialogDidCancel(const std::optional<std::string>& url) {
  auto keep = shared_from_this();
  if (dismissing_) return;
  // A cancel by the close button has no URL, so the delegate then gets only dialogDidNotComplete.
  if (delegate_ && url) delegate_->dialogDidNotCompleteWithUrl(*this, *url);
  dismissWithSuccess(false, true);
}

void FBDialog::dismiss(bool animated) {
  auto keep = shared_from_this();
  if (dismissing_) return;
  // Set before the steps below, because dialogWillDisappear is overridable and stopping the load
  // may report back. Whatever re-enters then finds the dialog already dismissing and returns.
  dismissing_ = true;
  dialogWillDisappear();
  // Without this, a dialog dismissed between its finished load and its delayed presentation would
  // keep a pending timer.
  if (presentTimer_) {
    host::RunLoop::Main().CancelTimer(presentTimer_);
    presentTimer_ = 0;
  }
  loadingURL_.clear();
  webView_->StopLoading();
  // A dialog that was never presented has nothing to fade, so it is cleaned up at once even if
  // animation was asked for.
  if (animated && presented_) {
    std::weak_ptr<View> weak = weak_from_this();
    host::ui::View::Animate(
        "FBDialog.fadeOut", 0.3, host::ui::AnimationCurve::EaseInOut, [this] { setAlpha(0); },
        [weak](bool) {
          if (auto self = std::static_pointer_cast<FBDialog>(weak.lock())) self->postDismissCleanup();
        });
  } else {
    postDismissCleanup();
  }
}

void FBDialog::postDismissCleanup() {
  // Erasing the set's entry may release the last outside reference, so this copy holds the dialog
  // to the end of the method. The erase comes last for the same reason.
  auto keep = std::static_pointer_cast<FBDialog>(shared_from_this());
  removeObservers();
  removeFromSuperview();
  modalBackgroundView_->removeFromSuperview();
  shown_ = false;
  LiveDialogs().erase(keep);
}

// --- observers ---

void FBDialog::addObservers() {
  // Tokens already present mean the observers are registered; adding them again would run each
  // handler twice.
  if (!observers_.empty()) return;
  host::NotificationCenter& center = host::NotificationCenter::Default();
  std::weak_ptr<View> weak = weak_from_this();
  // Wraps a member function as a notification handler with a weak reference, so the notification
  // center does not keep the dialog alive.
  auto on = [weak](void (FBDialog::*fn)()) {
    return [weak, fn](const host::Notification&) {
      if (auto self = std::static_pointer_cast<FBDialog>(weak.lock())) ((*self).*fn)();
    };
  };
  observers_.push_back(center.AddObserver(host::ui::kDeviceOrientationDidChange, nullptr,
                                          on(&FBDialog::deviceOrientationDidChange)));
  observers_.push_back(
      center.AddObserver(host::ui::TextField::kKeyboardWillShow, nullptr, on(&FBDialog::keyboardWillShow)));
  observers_.push_back(
      center.AddObserver(host::ui::TextField::kKeyboardWillHide, nullptr, on(&FBDialog::keyboardWillHide)));
}

void FBDialog::removeObservers() {
  for (auto token : observers_) host::NotificationCenter::Default().RemoveObserver(token);
  // Clearing the tokens lets addObservers register again and makes the destructor's call after a
  // normal clean-up do nothing.
  observers_.clear();
}

// Accepts only a change to one of the four interface orientations, so an unknown value leaves the
// layout alone.
bool FBDialog::shouldRotateToOrientation(int orientation) const {
  if (orientation == orientation_) return false;
  return orientation >= host::ui::kPortrait && orientation <= host::ui::kLandscapeLeft;
}

void FBDialog::updateWebOrientation() {
  if (IsLandscape(orientation_)) {
    webView_->EvaluateScript("document.body.setAttribute('orientation', 90);");
  } else {
    webView_->EvaluateScript("document.body.removeAttribute('orientation');");
  }
}

void FBDialog::deviceOrientationDidChange() {
  const int orientation = host::ui::Screen::Main().statusBarOrientation();
  // While the keyboard is up the web view may have been enlarged by keyboardWillShow, and
  // keyboardWillHide takes back the same amounts. A new layout in between would make that
  // subtraction start from the wrong frame.
  if (showingKeyboard_ || !shouldRotateToOrientation(orientation)) return;
  // Updated first because updateWebOrientation reads it.
  orientation_ = orientation;
  updateWebOrientation();
  host::ui::View::Animate(
      "FBDialog.rotate", host::ui::Screen::Main().statusBarOrientationAnimationDuration(),
      host::ui::AnimationCurve::EaseInOut, [this] {
        // This applies the rotation, after which frame() would describe the rotated outline; the
        // web view is therefore placed by bounds(), which stays in the dialog's own coordinates.
        sizeToFitOrientation(true);
        // The page follows the dialog's size, as its autoresizing did.
        webView_->setFrame(host::ui::Rect(11, 11, bounds().width() - 22, bounds().height() - 21));
      });
}

void FBDialog::keyboardWillShow() {
  // On a landscape phone the page grows by 10 on each side over the dialog's border: a frame at
  // (11, 11) of 458 by 279 becomes one at (1, 1) of 478 by 299. Tablets and portrait keep their
  // layout.
  if (!FBIsDeviceIPad() && IsLandscape(orientation_)) {
    const host::ui::Rect f = webView_->frame();
    webView_->setFrame(host::ui::Rect(f.minX() - 10, f.minY() - 10, f.width() + 20, f.height() + 20));
  }
  showingKeyboard_ = true;
}

void FBDialog::keyboardWillHide() {
  if (!FBIsDeviceIPad() && IsLandscape(orientation_)) {
    const host::ui::Rect f = webView_->frame();
    webView_->setFrame(host::ui::Rect(f.minX() + 10, f.minY() + 10, f.width() - 20, f.height() - 20));
  }
  showingKeyboard_ = false;
}

// --- the web view's questions and reports ---

bool FBDialog::resultOriginAllowed() const {
  const std::string& page = webView_->mainDocumentUrl();
  // Before a main document exists, the URL being loaded stands in for it.
  return isDialogHostURL(page.empty() ? loadingURL_ : page);
}

void FBDialog::updateFrictionlessRecipients(const std::string& url) {
  if (!frictionlessSettings_ || !frictionlessSettings_->enabled()) return;
  if (std::optional<std::vector<std::string>> ids = frictionlessRecipientsFromURL(url))
    frictionlessSettings_->updateRecipientCacheWithRecipients(*ids);
}

// Decides each navigation in order: an "fbconnect:" answer is consumed and never loaded, a page
// load must stay on the dialog host, and a clicked link is handed outside. True is returned only
// for the dialog host's own pages.
bool FBDialog::shouldStartLoad(host::ui::WebView&, const host::net::HttpRequest& request,
                               host::ui::NavigationType type) {
  auto keep = shared_from_this();
  const std::string& url = request.url;
  if (host::services::UrlOpener::SchemeOf(url) == "fbconnect") {
    // An answer that arrives during the fade-out is swallowed, so the delegate is not told twice.
    if (dismissing_) return false;
    if (!resultOriginAllowed()) {
      host::Log::Warningf(kTag, "an answer from a page off the dialog host was ignored");
      return false;
    }
    const std::string specifier = url.substr(std::string("fbconnect:").size());
    if (specifier.rfind("//cancel", 0) == 0) {
      const std::optional<std::string> code = getStringFromUrl(url, "error_code=");
      const std::optional<std::string> message = getStringFromUrl(url, "error_msg=");
      // A cancel with a code is reported as a failure: "error_code=200&error_msg=No" gives an
      // error with code 200 and the message "No". Without a code it is a plain cancel. A missing
      // message is stored as a null value, so the key is present either way.
      if (code) {
        const long long value = std::strtoll(code->c_str(), nullptr, 10);
        host::ValueDictionary info;
        info.set("error_msg", message ? host::Value(*message) : host::Value());
        dismissWithError(std::make_shared<host::Error>(kFBDialogErrorDomain, value, info), true);
      } else {
        dialogDidCancel(url);
      }
    } else {
      // The recipient cache is updated before the delegate hears of the success, so the delegate
      // already sees the new state.
      updateFrictionlessRecipients(url);
      dialogDidSucceed(url);
    }
    return false;
  }
  // The comparison with loadingURL_ keeps the dialog's own request in this branch whatever
  // navigation type is reported. Redirects and form posts come here by their type.
  if (url == loadingURL_ || type != host::ui::NavigationType::LinkClicked) {
    if (isDialogHostURL(url)) return true;
    host::Log::Warningf(kTag, "a navigation off the dialog host was refused");
    return false;
  }
  // A link the page follows leaves the dialog.
  if (delegate_ && !delegate_->dialogShouldOpenURLInExternalBrowser(*this, url)) return false;
  const std::string scheme = host::services::UrlOpener::SchemeOf(url);
  // Other schemes are dropped, so a page cannot start another application through a custom scheme.
  // The result is false either way, as the dialog itself stays on its page.
  if (scheme == "http" || scheme == "https") host::services::UrlOpener::Current()->Open(url);
  return false;
}

void FBDialog::didFinishLoad(host::ui::WebView&) {
  auto keep = shared_from_this();
  if (dismissing_) return;
  if (isViewInvisible_) {
    // A page may finish loading more than once; the two tests allow one pending timer and one
    // presentation.
    if (!presented_ && presentTimer_ == 0) {
      std::weak_ptr<View> weak = weak_from_this();
      presentTimer_ = host::RunLoop::Main().AddTimer(50, [weak] {
        auto self = std::static_pointer_cast<FBDialog>(weak.lock());
        if (!self) return;
        // Zero means that no timer is pending. It is reset once the timer fires, so dismiss does
        // not cancel an id that is used up.
        self->presentTimer_ = 0;
        if (!self->dismissing_ && !self->presented_) self->present();
      });
    }
  } else {
    spinner_->stopAnimating();
  }
  updateWebOrientation();
}

void FBDialog::didFailLoad(host::ui::WebView&, const host::ErrorPtr& error) {
  auto keep = shared_from_this();
  if (IsIgnoredLoadError(error)) return;
  dismissWithError(error, true);
}

// --- FBLoginDialog ---

std::shared_ptr<FBLoginDialog> FBLoginDialog::initWithURL(const std::string& serverURL,
                                                          const FBParameters& loginParams,
                                                          FBLoginDialogDelegate* delegate) {
  // Built directly and not through FBDialog::initWithURL, which would create the base type. The
  // base delegate_ stays null here, so the base class's delegate calls are skipped and the login
  // delegate is told by the overrides below.
  std::shared_ptr<FBLoginDialog> dialog(new FBLoginDialog());
  dialog->setup();
  dialog->serverURL_ = serverURL;
  dialog->params_ = loginParams;
  dialog->loginDelegate_ = delegate;
  return dialog;
}

std::shared_ptr<FBLoginDialog> FBLoginDialog::initWithURL(const std::string& serverURL,
                                                          const FBParameters& loginParams,
                                                          std::shared_ptr<FBLoginDialogDelegate> delegate) {
  // The raw pointer is taken before the move empties the argument. It stays valid because
  // ownedDelegate_ then holds the object.
  std::shared_ptr<FBLoginDialog> dialog = initWithURL(serverURL, loginParams, delegate.get());
  dialog->ownedDelegate_ = std::move(delegate);
  return dialog;
}

FBLoginDialogFactory FBLoginDialog::factory() {
  return [](const FBParameters& params,
            std::shared_ptr<FBLoginDialogDelegate> delegate) -> std::shared_ptr<void> {
    std::shared_ptr<FBLoginDialog> dialog =
        FBLoginDialog::initWithURL(FBSettings::dialogBaseURL() + "oauth", params, std::move(delegate));
    // show puts the dialog in the live set, so it stays up even if the caller discards the
    // returned handle.
    dialog->show();
    return dialog;
  };
}

double FBLoginDialog::expirationFromURL(const std::string& url) {
  const std::optional<std::string> text = getStringFromUrl(url, "expires_in=");
  // NaN is unequal even to itself, so a caller has to test for it with std::isnan.
  if (!text) return std::nan("");
  const long long seconds = std::strtoll(text->c_str(), nullptr, 10);
  if (seconds == 0) return kFBDistantFuture;
  // "expires_in=3600" gives the current time plus 3600 seconds.
  return FBUtility::now() + static_cast<double>(seconds);
}

void FBLoginDialog::dialogDidSucceed(const std::string& url) {
  auto keep = shared_from_this();
  if (!answering()) return;
  const std::optional<std::string> token = getStringFromUrl(url, "access_token=");
  // Pointer and ownership are copied to locals, so the delegate outlives its own callback even if
  // the member is released meanwhile.
  FBLoginDialogDelegate* delegate = loginDelegate_;
  auto owned = ownedDelegate_;
  // An empty "access_token=" counts as no token. With a token the delegate is told before the
  // dialog is dismissed; without one the dismissal comes first and the answer is reported as a
  // login not made.
  if (token && !token->empty()) {
    if (delegate) delegate->fbDialogLogin(*token, expirationFromURL(url));
    dismissWithSuccess(true, true);
  } else {
    dismissWithSuccess(false, true);
    if (delegate) delegate->fbDialogNotLogin(true);
  }
  ownedDelegate_.reset();
}

void FBLoginDialog::dialogDidCancel(const std::optional<std::string>&) {
  auto keep = shared_from_this();
  if (!answering()) return;
  FBLoginDialogDelegate* delegate = loginDelegate_;
  auto owned = ownedDelegate_;
  dismissWithSuccess(false, true);
  if (delegate) delegate->fbDialogNotLogin(true);
  // Released once the answer is given, so a delegate that holds the dialog in turn does not form a
  // lasting cycle.
  ownedDelegate_.reset();
}

void FBLoginDialog::didFailLoad(host::ui::WebView& view, const host::ErrorPtr& error) {
  auto keep = shared_from_this();
  // The ignored errors are tested here as well as in the base method: that one would return
  // without dismissing, and the delegate would still be told that the login failed.
  if (!answering() || IsIgnoredLoadError(error)) return;
  FBLoginDialogDelegate* delegate = loginDelegate_;
  auto owned = ownedDelegate_;
  FBDialog::didFailLoad(view, error);
  // False marks a load failure, whereas a cancel or an answer without a token passes true.
  if (delegate) delegate->fbDialogNotLogin(false);
  ownedDelegate_.reset();
}

}  // namespace fbsdk
