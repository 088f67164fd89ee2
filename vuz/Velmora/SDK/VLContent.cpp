// VLContent and VLContentView: unit records, frames, showing and closing, the "vl://" dispatch
// and the page callbacks.
#include "vuz/Velmora/SDK/VLContent.h"

#include <cmath>

#include "host/core/RunLoop.h"
#include "host/core/UserDefaults.h"
#include "host/ui/ApplicationNotices.h"
#include "host/ui/Screen.h"
#include "vuz/Velmora/SDK/JSON/TKJsonParser.h"
#include "vuz/Velmora/SDK/JSON/TKJsonWriter.h"
#include "vuz/Velmora/SDK/VLCommon.h"
#include "vuz/Velmora/SDK/VLStringUtil.h"

using host::ui::Rect;
using host::ui::Screen;
using host::ui::Transform;

namespace {

bool IsWebUrl(const std::string& url) {
  const std::string scheme = velmora::SchemeOfUrl(url);
  return scheme == "http" || scheme == "https";
}

// A value the writer cannot encode becomes null too, so the script built in sendCallback still has
// an argument in that place.
std::string JsonText(const host::Value& value) {
  if (value.isNull()) return "null";
  TKJsonWriter writer;
  return writer.stringWithFragment(value).value_or("null");
}

// The offset for web views below the bar; 0 when the bar is hidden lets them start at the top.
double StatusBarHeight() {
  return Screen::Main().statusBarHidden() ? 0 : 20;
}

// The observer is a function-level static, so it is added once, on the first use of the pool, and
// stays for the rest of the run. Its handler drops the pool's references on a memory warning.
std::set<std::shared_ptr<VLContentView>>& Pool() {
  static std::set<std::shared_ptr<VLContentView>> pool;
  static host::NotificationCenter::ObserverToken token = host::NotificationCenter::Default().AddObserver(
      host::ui::kApplicationDidReceiveMemoryWarning, nullptr,
      [](const host::Notification&) { VLContentView::clearContentViews(); });
  (void)token;
  return pool;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// VLContent

std::shared_ptr<VLContent> VLContent::contentWithDictionary(const host::Value& record) {
  if (!record.isDictionary()) return nullptr;
  const host::Value frame = record["frame"], url = record["url"], transition = record["transition"];
  // All three entries are required. A missing one yields no content rather than a unit that fails
  // later in show.
  if (frame.isNull() || url.isNull() || transition.isNull()) return nullptr;
  auto content = std::make_shared<VLContent>();
  if (frame.isString()) {
    // A text frame is stored as a key, so "VL_FULLSCREEN" given as plain text is found by the same
    // contains test in frameForOrientation as an object with that key.
    content->frameDict_.set(frame.asString(), frame);
  } else if (frame.isDictionary()) {
    content->frameDict_ = frame.asDictionary();
  } else {
    return nullptr;
  }
  content->url_ = url.stringValue();
  if (transition.isString() && transition.asString() == "VL_MODAL")
    content->transition_ = kModal;
  else if (transition.isString() && transition.asString() == "VL_DIALOG")
    content->transition_ = kDialog;
  content->context_ = record["context"];
  const double delay = record["close_delay"].doubleValue();
  // Zero, negative and NaN delays all fail this test and leave the initial delay in place.
  if (delay > 0) content->closeButtonDelay_ = delay;
  content->closeButtonURLPath_ =
      record["close_ping"].isString() ? record["close_ping"].asString() : std::string();
  return content;
}

// Returns the null rectangle when the unit has no usable frame for the orientation; show and
// orientationChanged then close the view with error 2. One orientation's frame is not used for the
// other.
Rect VLContent::frameForOrientation(int orientation) const {
  const bool landscape = orientation == 3 || orientation == 4;
  if (frameDict_.contains("VL_FULLSCREEN")) {
    const Rect app = Screen::Main().applicationFrame();
    // The application frame is in portrait points, so its sides are swapped for landscape: 320 by
    // 460 becomes 460 by 320. The origin is 0,0 because callers add the status bar themselves.
    return landscape ? Rect(0, 0, app.height(), app.width()) : Rect(0, 0, app.width(), app.height());
  }
  const host::Value entry = frameDict_.get(landscape ? "VL_LANDSCAPE" : "VL_PORTRAIT");
  // Only an object with the four numbers is a frame; a text or anything else is none.
  if (!entry.isDictionary()) return Rect::Null();
  for (const char* key : {"x", "y", "w", "h"}) {
    if (!entry[key].isNumber()) return Rect::Null();
  }
  const double x = entry["x"].doubleValue(), y = entry["y"].doubleValue(), w = entry["w"].doubleValue(),
               h = entry["h"].doubleValue();
  // Infinite or NaN numbers would pass the isNumber test above but cannot be laid out.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return Rect::Null();
  return Rect(x, y, w, h);
}

// ---------------------------------------------------------------------------------------------
// VLContentView: the pool

const std::set<std::shared_ptr<VLContentView>>& VLContentView::allContentViews() {
  return Pool();
}

// Removes the view from the pool, so the caller becomes its holder. The set is ordered by pointer,
// so which view comes out is arbitrary; an empty pool gives null and the caller has to create one.
std::shared_ptr<VLContentView> VLContentView::dequeueContentViewInstance() {
  auto& pool = Pool();
  if (pool.empty()) return nullptr;
  auto view = *pool.begin();
  pool.erase(pool.begin());
  return view;
}

// The pool shares ownership, so a view stays alive here until it is dequeued or the pool is
// cleared. A null is ignored and a view added twice is held once.
void VLContentView::enqueueContentViewInstance(const std::shared_ptr<VLContentView>& view) {
  if (view) Pool().insert(view);
}

void VLContentView::clearContentViews() {
  Pool().clear();
}

// ---------------------------------------------------------------------------------------------
// VLContentView: creation

VLContentView::VLContentView() : host::ui::View(Screen::Main().applicationFrame()) {}

// Creates the view with its three built-in commands. The handlers may capture the bare pointer
// because they live in the view's own redirects_, and shouldStartLoad holds the view while one
// runs. Their target is the view itself, which is how resetRedirects knows to keep them.
std::shared_ptr<VLContentView> VLContentView::initWithContent(std::shared_ptr<VLContent> content) {
  std::shared_ptr<VLContentView> view(new VLContentView());
  VLContentView* self = view.get();
  self->redirectRequest(
      "vl://dismiss", self,
      [self](const host::Value& ctx, const std::string&, VLContentView&) { self->dismissCommand(ctx); });
  self->redirectRequest(
      "vl://launch", self,
      [self](const host::Value& ctx, const std::string& cb, VLContentView&) { self->launch(ctx, cb); });
  self->redirectRequest(
      "vl://loadContext", self,
      [self](const host::Value&, const std::string& cb, VLContentView&) { self->loadContext(cb); });
  self->webView_ = std::make_shared<host::ui::WebView>(Rect(0, 0, 0, 0));
  self->webView_->setAccessibilityLabel("content view");
  // The view owns the web view and the web view owns this action, so a strong pointer here would
  // be a cycle that keeps both alive.
  std::weak_ptr<host::ui::View> weak = view;
  self->webView_->setCloseAction([weak] {
    if (auto v = std::static_pointer_cast<VLContentView>(weak.lock())) v->dismissFromButton();
  });
  self->addSubview(self->webView_);
  self->activityView_ =
      std::make_shared<host::ui::ActivityIndicator>(host::ui::ActivityIndicator::Style::Gray);
  self->activityView_->setHidesWhenStopped(true);
  self->activityView_->startAnimating();
  self->content_ = std::move(content);
  return view;
}

// The loaders and the web view were given a plain pointer to this object, so they must let go of
// it before it disappears.
VLContentView::~VLContentView() {
  stopObserving();
  VLURLLoader::invalidateAllLoadersWithDelegate(this);
  if (webView_) webView_->setDelegate(nullptr);
}

// Angles are in radians: a quarter turn one way or the other for the two landscape orientations, a
// half turn for upside down. Unknown values count as portrait.
Transform VLContentView::transformForOrientation(int orientation) {
  switch (orientation) {
    case 4:
      return Transform::Rotation(-M_PI / 2);
    case 3:
      return Transform::Rotation(M_PI / 2);
    case 2:
      return Transform::Rotation(-M_PI);
    default:
      return Transform::Identity();
  }
}

// Lays the view out unrotated around the screen's centre and then turns it. On a 320 by 480 screen
// in orientation 3 the frame is 480 by 320 centred at 160,240, and the quarter turn makes it cover
// the screen. It also records orientation_, which show and orientationChanged rely on.
void VLContentView::sizeToFitOrientation(bool transform) {
  if (transform) setTransform(Transform::Identity());
  const Rect b = Screen::Main().bounds();
  const host::ui::Point center{b.minX() + std::ceil(b.width() / 2), b.minY() + std::ceil(b.height() / 2)};
  const double w = std::floor(b.width()), h = std::floor(b.height());
  orientation_ = Screen::Main().statusBarOrientation();
  setFrame(orientation_ == 3 || orientation_ == 4 ? Rect(0, 0, h, w) : Rect(0, 0, w, h));
  setCenter(center);
  if (transform) setTransform(transformForOrientation(orientation_));
}

// ---------------------------------------------------------------------------------------------
// Showing and closing

void VLContentView::show(bool animated) {
  // Holds the view through the delegate calls below, and is copied into the completions so that it
  // lives until the animation ends.
  auto keep = std::static_pointer_cast<VLContentView>(shared_from_this());
  ++generation_;
  // A reused view still carries the end state of its last closing, such as bounceOut's 0.8 scale
  // and zero alpha, and would be shown shrunken and invisible without this reset.
  webView_->setTransform(Transform::Identity());
  setTransform(Transform::Identity());
  webView_->setAlpha(1);
  setAlpha(1);
  willAnimate_ = animated;
  if (targetView_) targetView_->addSubview(keep);
  // Must come before the frame look-up below, which uses the orientation_ set here.
  sizeToFitOrientation(true);
  // Set again at each show because closeView takes the delegate away.
  webView_->setDelegate(this);
  webView_->StopLoading();
  if (!content_) {
    dismissWithError(VLCreateError(2));
    return;
  }
  velmora::VLLog("Loading content unit template: %s", content_->URL().c_str());
  host::net::HttpRequest request(content_->URL());
  // A cached template is used when there is one; otherwise it is fetched, with a ten second
  // timeout and a size limit.
  request.cachePolicy = host::net::CachePolicy::kReturnCacheDataElseLoad;
  request.timeoutSeconds = 10;
  request.maxBodyBytes = kMaxTemplateBytes;
  webView_->LoadRequest(std::move(request));

  const Rect frame = content_->frameForOrientation(orientation_);
  if (frame.isNull()) {
    dismissWithError(VLCreateError(2));
    return;
  }
  const double b = StatusBarHeight();
  // A copy, because the member changes with the next show or close; the completions compare the
  // two.
  const uint64_t generation = generation_;
  if (content_->transition() == VLContent::kModal) {
    setBackgroundColor(host::ui::Color::Clear());
    setOpaque(false);
    const Rect own = this->frame();
    const bool portrait = orientation_ == 1 || orientation_ == 2;
    // A modal unit fills the view, and its own frame only had to exist. The swap reads frame() as
    // the box after rotation: turned sideways on a 320 by 480 screen it is still 320 by 480, which
    // gives w 480 and h 320, and with a 20-point status bar a web view of 480 by 300.
    const double w = portrait ? own.width() : own.height(), h = portrait ? own.height() : own.width();
    webView_->setFrame(Rect(0, b, w, h - b));
    activityView_->setCenter(webView_->center());
    if (animated) {
      // Holds the rotation from sizeToFitOrientation. The slide ends on it and not on identity, or
      // a landscape unit would arrive unrotated.
      const Transform previous = transform();
      setTransform(Transform::Translation(0, this->frame().height()).concat(previous));
      View::Animate(
          "modal", 0.25, host::ui::AnimationCurve::EaseIn, [&] { setTransform(previous); },
          [keep, generation](bool) {
            if (keep->generation_ == generation) keep->viewDidShow();
          });
    } else {
      viewDidShow();
    }
  } else if (content_->transition() == VLContent::kDialog) {
    setBackgroundColor(host::ui::Color::Black(0.1));
    setOpaque(false);
    // The record's frame does not count the status bar: y 10 with a bar of 20 puts the web view at
    // 30.
    webView_->setFrame(content_->frameForOrientation(Screen::Main().statusBarOrientation()).offset(0, b));
    webView_->setBorderWidth(1.0);
    webView_->setBorderColor(host::ui::Color::Black());
    if (delegate_) {
      // Black stays unless the delegate returns a colour of its own.
      if (auto color = delegate_->borderColorForContentView(*this)) webView_->setBorderColor(*color);
    }
    activityView_->setCenter(webView_->center());
    if (animated)
      bounceIn();
    else
      viewDidShow();
  }
  addSubview(activityView_);
  startObserving();
}

// Grows from 0.8 to 1.1 while fading in, then settles at 1.0, in two steps of 0.125 seconds,
// together as long as the modal slide. The delegate hears of it after the second step only.
void VLContentView::bounceIn() {
  auto keep = std::static_pointer_cast<VLContentView>(shared_from_this());
  const uint64_t generation = generation_;
  webView_->setTransform(Transform::Scale(0.8, 0.8));
  webView_->setAlpha(0);
  View::Animate(
      "bounce", 0.125, host::ui::AnimationCurve::EaseOut,
      [&] {
        webView_->setTransform(Transform::Scale(1.1, 1.1));
        webView_->setAlpha(1);
      },
      [keep, generation](bool) {
        if (keep->generation_ != generation) return;
        View::Animate(
            "bounce2", 0.125, host::ui::AnimationCurve::EaseIn,
            [&] { keep->webView_->setTransform(Transform::Identity()); },
            [keep, generation](bool) {
              if (keep->generation_ != generation) return;
              // The completion ignores its flag and sets the end values itself, so they hold
              // however the animation ended.
              keep->webView_->setTransform(Transform::Identity());
              keep->webView_->setAlpha(1);
              keep->viewDidShow();
            });
      });
}

// The reverse of bounceIn: up to 1.1, then down to 0.8 while fading out. viewDidDismiss runs after
// the second step, and only if no newer show or close came in between.
void VLContentView::bounceOut() {
  auto keep = std::static_pointer_cast<VLContentView>(shared_from_this());
  const uint64_t generation = generation_;
  webView_->setTransform(Transform::Identity());
  webView_->setAlpha(1);
  View::Animate(
      "bounce", 0.125, host::ui::AnimationCurve::EaseOut,
      [&] { webView_->setTransform(Transform::Scale(1.1, 1.1)); },
      [keep, generation](bool) {
        if (keep->generation_ != generation) return;
        View::Animate(
            "bounce2", 0.125, host::ui::AnimationCurve::EaseIn,
            [&] {
              keep->webView_->setTransform(Transform::Scale(0.8, 0.8));
              keep->webView_->setAlpha(0);
            },
            [keep, generation](bool) {
              if (keep->generation_ != generation) return;
              keep->webView_->setTransform(Transform::Scale(0.8, 0.8));
              keep->webView_->setAlpha(0);
              keep->viewDidDismiss();
            });
      });
}

void VLContentView::dismiss(bool animated) {
  closeView(animated);
}

void VLContentView::closeView(bool animated) {
  auto keep = std::static_pointer_cast<VLContentView>(shared_from_this());
  // Disowns a show animation still running, so its completion cannot report the view as shown
  // after closing has begun.
  ++generation_;
  const uint64_t generation = generation_;
  // Taken away before StopLoading, so that stopping the load cannot come back through didFailLoad
  // and start an error dismissal.
  webView_->setDelegate(nullptr);
  webView_->StopLoading();
  willAnimate_ = animated;
  stopObserving();
  // Once viewDidDismiss has run, content_ is gone, so a further close matches neither transition
  // and does not report a second time.
  const int transition = content_ ? content_->transition() : VLContent::kUnset;
  if (transition == VLContent::kModal) {
    if (animated) {
      // Read before the transform changes, so the distance is the height of the view as it stands
      // on screen.
      const double height = frame().height();
      View::Animate(
          "modal", 0.25, host::ui::AnimationCurve::EaseIn,
          [&] { setTransform(Transform::Translation(0, height).concat(transform())); },
          [keep, generation](bool) {
            if (keep->generation_ == generation) keep->viewDidDismiss();
          });
    } else {
      viewDidDismiss();
    }
  } else if (transition == VLContent::kDialog) {
    if (willAnimate_)
      bounceOut();
    else
      viewDidDismiss();
  }
}

void VLContentView::dismissFromButton() {
  dismissCommand(host::Value(host::ValueDictionary{
      {"ping", content_ ? host::Value(content_->closeButtonURLPath()) : host::Value()}}));
}

// Reports one failure at most: the delegate is taken out first, so a second error returns at once
// and viewDidDismiss does not announce a normal dismissal as well. The failure is told after
// closeView returns, which for an animated close is before the view has left the screen.
void VLContentView::dismissWithError(const host::ErrorPtr& error) {
  if (!delegate_) return;
  auto keep = shared_from_this();
  VLContentViewDelegate* delegate = delegate_;
  delegate_ = nullptr;
  closeView(willAnimate_);
  velmora::VLLog("Error with content view: %s", error ? error->description().c_str() : "");
  delegate->contentViewDidFailWithError(*this, error);
}

void VLContentView::viewDidShow() {
  if (delegate_) delegate_->contentViewDidShow(*this);
}

// Order matters: the delegate is saved because prepareForReuse clears it, and it is called last so
// that it may pool the view or show it again without the clean-up undoing that. The extra
// reference is needed because leaving the superview may release the last other one.
void VLContentView::viewDidDismiss() {
  auto keep = shared_from_this();
  VLContentViewDelegate* delegate = delegate_;
  prepareForReuse();
  // A closed view leaves the overlay.
  removeFromSuperview();
  if (delegate) delegate->contentViewDidDismiss(*this);
}

void VLContentView::prepareForReuse() {
  content_.reset();
  delegate_ = nullptr;
  resetRedirects();
  // Empties the old document, so the previous unit's page is not seen when the view is shown
  // again.
  webView_->EvaluateScript("document.open();document.close();");
  stopObserving();
  // Loaders still under way would otherwise answer into a view that may hold another unit by then.
  VLURLLoader::invalidateAllLoadersWithDelegate(this);
}

// Keeps the entries whose target is the view itself, the built-in commands, and drops those added
// for others. erase returns the next element, which keeps the loop's iterator valid.
void VLContentView::resetRedirects() {
  for (auto it = redirects_.begin(); it != redirects_.end();) {
    if (it->second.target != this)
      it = redirects_.erase(it);
    else
      ++it;
  }
}

// The key has to be spelled as DispatchKeyOfUrl returns it, case included, since the look-up is
// exact. A second call with the same key replaces the first, and a null target or an empty handler
// removes it. The target is only compared, not used.
void VLContentView::redirectRequest(const std::string& key, const void* target, Handler handler) {
  if (!target || !handler) {
    redirects_.erase(key);
    return;
  }
  redirects_[key] = Redirect{target, std::move(handler)};
}

void VLContentView::startObserving() {
  auto& center = host::NotificationCenter::Default();
  // The observers hold the view weakly, so being registered does not keep it alive.
  std::weak_ptr<host::ui::View> weak = shared_from_this();
  // A token of 0 means not registered, so repeated shows do not add a second observer.
  if (callbackToken_ == 0) {
    callbackToken_ = center.AddObserver(
        kVLContentViewVLCallbackNotification, nullptr, [weak](const host::Notification& n) {
          auto self = std::static_pointer_cast<VLContentView>(weak.lock());
          if (!self) return;
          const host::Value callback = n.userInfo.get("callback");
          self->sendCallback(
              callback.isString() ? std::optional<std::string>(callback.asString()) : std::nullopt,
              n.userInfo.get("response"), n.userInfo.get("error"));
        });
  }
  if (orientationToken_ == 0) {
    orientationToken_ =
        center.AddObserver(host::ui::kDeviceOrientationDidChange, nullptr, [weak](const host::Notification&) {
          if (auto self = std::static_pointer_cast<VLContentView>(weak.lock())) self->orientationChanged();
        });
  }
}

// Resetting the tokens to 0 lets closeView, prepareForReuse and the destructor each call this in
// turn, and lets startObserving register anew.
void VLContentView::stopObserving() {
  auto& center = host::NotificationCenter::Default();
  if (callbackToken_) center.RemoveObserver(callbackToken_);
  if (orientationToken_) center.RemoveObserver(orientationToken_);
  callbackToken_ = orientationToken_ = 0;
}

void VLContentView::orientationChanged() {
  const int o = Screen::Main().statusBarOrientation();
  // Device notices also arrive when the status bar has not turned, and then nothing needs to move.
  if (o == orientation_ || !content_) return;
  const Rect frame = content_->frameForOrientation(o);
  if (frame.isNull()) {
    dismissWithError(VLCreateError(2));
    return;
  }
  if (content_->transition() == VLContent::kDialog) webView_->setFrame(frame.offset(0, StatusBarHeight()));
  // sizeToFitOrientation runs inside the animation and updates orientation_, so the next notice is
  // compared with the new position.
  View::Animate("orientation", Screen::Main().statusBarOrientationAnimationDuration(),
                host::ui::AnimationCurve::EaseInOut, [&] { sizeToFitOrientation(true); });
}

// ---------------------------------------------------------------------------------------------
// Dispatch

bool VLContentView::onContentOrigin() const {
  if (!content_) return false;
  const std::string page = velmora::OriginOfUrl(webView_->mainDocumentUrl());
  return !page.empty() && page == velmora::OriginOfUrl(content_->URL());
}

// Returns true to let the web view go on with the address and false to stop it. Only addresses
// with a registered key are handled here, and the reference taken first keeps the view alive if a
// handler closes it.
bool VLContentView::shouldStartLoad(host::ui::WebView&, const host::net::HttpRequest& request,
                                    host::ui::NavigationType) {
  auto keep = shared_from_this();
  const std::string key = velmora::DispatchKeyOfUrl(request.url);
  if (key.empty()) return true;
  auto it = redirects_.find(key);
  if (it == redirects_.end()) return key.rfind("vl://", 0) != 0;
  if (!onContentOrigin()) {
    velmora::VLLog("Ignoring dispatch %s from a page outside the content unit", key.c_str());
    return false;
  }
  const host::ValueDictionary query = QueryComponentsOfUrl(request.url);
  const host::Value callback = query.get("callback");
  const host::Value contextText = query.get("context");
  host::Value context;
  if (contextText.isString()) {
    TKJsonParser parser;
    // A context that is not a JSON object is left null, and the handler still runs.
    if (auto parsed = parser.objectWithString(contextText.asString()); parsed && parsed->isDictionary())
      context = *parsed;
  }
  const std::string id = callback.isString() ? callback.asString() : std::string();
  velmora::VLLog("Redirecting request with callback: %s to dispatch %s", id.c_str(), key.c_str());
  // Copied because the handler may close the view or change redirects_, which could erase the
  // entry, and the function with it, while it runs.
  Handler handler = it->second.handler;
  handler(context, id, *this);
  return false;
}

// Runs a small script that defines VelmoraAPICallback if the page has none and then calls it. The
// built-in form returns "OK", or the caught error as JSON; a page's own function has to return
// "OK" as well to count as delivered. The id is encoded as a JSON string, so quotes in it stay
// part of the argument.
bool VLContentView::sendCallback(const std::optional<std::string>& callback, const host::Value& response,
                                 const host::Value& error) {
  if (callback) velmora::VLLog("Sending callback with id: %s", callback->c_str());
  const std::string id = callback ? JsonText(host::Value(*callback)) : "null";
  const std::string script =
      "var VelmoraAPICallback = (window[\"VelmoraAPICallback\"])? VelmoraAPICallback : "
      "function(c,r,e){try{Velmora.nativeAPI.callback(c,r,e);return \"OK\";}catch(err){ return "
      "JSON.stringify(err);}}; VelmoraAPICallback(" +
      id + "," + JsonText(response) + "," + JsonText(error) + ")";
  const std::string result = webView_->EvaluateScript(script);
  if (result == "OK") return true;
  velmora::VLLog(
      "content template callback failed. If this is a recurring issue, please include this console message "
      "along "
      "with the following information in your support request: %s",
      result.c_str());
  return false;
}

void VLContentView::loadContext(const std::string& callback) {
  // Set before the callback, so the page can already read the version when its context arrives.
  webView_->EvaluateScript("window.VelmoraDispatchProtocolVersion = " +
                           std::to_string(kDispatchProtocolVersion));
  const host::Value context = content_ ? content_->context() : host::Value();
  // A page that cannot take its context cannot show the unit, so a failed delivery closes the view
  // with error 3.
  if (!sendCallback(callback, context, host::Value())) dismissWithError(VLCreateError(3));
}

void VLContentView::launch(const host::Value& context, const std::string& callback) {
  const host::Value url = context["url"];
  if (!url.isString()) return;
  // Only web pages and the store's links are opened.
  if (!IsWebUrl(url.asString()) &&
      !velmora::HostMatchesSuffix(velmora::HostOfUrl(url.asString()), velmora::StoreHostSuffix()))
    return;
  auto loader = VLURLLoader::Make();
  loader->setDelegate(this);
  // The callback id travels with the loader, since loaderFinished and loaderFailed read it from
  // there to answer the right request. It must be set before open.
  loader->setContext(
      host::Value(host::ValueDictionary{{"callback", host::Value(callback)}, {"queryComponents", context}}));
  loader->setTargetURL(url.asString());
  loader->open();
}

// Serves both the page's dismiss command and the close button. The ping is optional: without a web
// address in it the view just closes.
void VLContentView::dismissCommand(const host::Value& context) {
  const host::Value ping = context["ping"];
  if (ping.isString() && IsWebUrl(ping.asString())) {
    // No delegate is set on this loader, so the ping's outcome does not come back to the view, and
    // closing does not wait for it.
    auto loader = VLURLLoader::Make();
    loader->setOpensFinalURLOnDevice(false);
    loader->setTargetURL(ping.asString());
    loader->open();
  }
  // Closes the way the view was shown, animated or not.
  dismiss(willAnimate_);
}

void VLContentView::loaderFinished(VLURLLoader& loader) {
  const host::Value callback = loader.context()["callback"];
  sendCallback(callback.isString() ? std::optional<std::string>(callback.asString()) : std::nullopt,
               host::Value(host::ValueDictionary{{"url", host::Value(loader.targetURL())}}), host::Value());
}

// Sends the same answer as loaderFinished with the error argument filled in; a null there is what
// marks success for the page.
void VLContentView::loaderFailed(VLURLLoader& loader) {
  const host::Value callback = loader.context()["callback"];
  sendCallback(callback.isString() ? std::optional<std::string>(callback.asString()) : std::nullopt,
               host::Value(host::ValueDictionary{{"url", host::Value(loader.targetURL())}}),
               host::Value(host::ValueDictionary{{"error", host::Value("1")}}));
}

void VLContentView::didFinishLoad(host::ui::WebView&) {
  // The delegate may drop its last reference to the view while being told of the load.
  auto keep = shared_from_this();
  host::UserDefaults::Standard().setInteger(0, "WebKitCacheModelPreferenceKey");
  activityView_->stopAnimating();
  if (delegate_) delegate_->contentViewDidLoad(*this);
}

// A failed template load ends the whole unit, with the loader's own error passed on to the
// delegate.
void VLContentView::didFailLoad(host::ui::WebView&, const host::ErrorPtr& error) {
  dismissWithError(error);
}
