// VLPublisherContentRequest: states, overlay, close button, content views and page commands.
#include "vuz/Velmora/SDK/VLPublisherContentRequest.h"

#include <algorithm>
#include <cmath>

#include "host/ui/ApplicationNotices.h"
#include "host/ui/Screen.h"
#include "vuz/Velmora/SDK/VLCommon.h"
#include "vuz/Velmora/SDK/VLEmbeddedBitmaps.h"
#include "vuz/Velmora/SDK/VLPublisherOpenRequest.h"
#include "vuz/Velmora/SDK/VLStringUtil.h"

using host::ui::Rect;
using host::ui::Screen;

namespace {

// The text a value takes in a signature ("(null)" for none, as the service writes it).
std::string PlainText(const host::Value& value) {
  // A null field still takes its place in the signed text, so the fields after it do not shift.
  if (value.isNull()) return "(null)";
  return value.isString() ? value.asString() : value.description();
}

bool ConstantTimeEquals(const std::string& a, const std::string& b) {
  // Different lengths already decide the result, but the loop still runs over the longer text,
  // with zeros standing in for the missing bytes. There is no early exit, so the time taken does
  // not tell where two digests first differ.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

host::Value ErrorOne() {
  return host::Value(host::ValueDictionary{{"error", host::Value("1")}});
}

std::optional<std::string> CallbackOrNone(const std::string& callback) {
  // An empty callback id becomes no id at all, which sendCallback() takes as an optional.
  return callback.empty() ? std::nullopt : std::optional<std::string>(callback);
}

}  // namespace

std::shared_ptr<VLPublisherContentRequest> VLPublisherContentRequest::existingRequestForApp(
    const std::string& token, const std::string& secret, const std::string& placement) {
  for (const auto& request : allRequests()) {
    auto content = std::dynamic_pointer_cast<VLPublisherContentRequest>(request);
    // All three values must match; the same placement under another token or secret is a separate
    // request.
    if (content && content->placement_ == placement && content->token() == token &&
        content->secret() == secret)
      return content;
  }
  return nullptr;
}

std::shared_ptr<VLPublisherContentRequest> VLPublisherContentRequest::requestForApp(
    const std::string& token, const std::string& secret, const std::string& placement,
    VLPublisherContentRequestDelegate* delegate) {
  if (auto existing = existingRequestForApp(token, secret, placement)) {
    // The reused request keeps its state and content, so a preload followed by a send for the same
    // placement shows what was already fetched. The new delegate replaces the old one, even when
    // it is null.
    existing->setDelegate(delegate);
    return existing;
  }
  auto request = Create<VLPublisherContentRequest>(token, secret);
  request->placement_ = placement;
  request->setDelegate(delegate);
  return request;
}

// Timers and observers are removed here, and views still listed lose their delegate and command
// handlers, because both hold plain pointers to this request.
VLPublisherContentRequest::~VLPublisherContentRequest() {
  cancelCloseButtonTimers();
  stopObservingBackground();
  if (orientationToken_) host::NotificationCenter::Default().RemoveObserver(orientationToken_);
  for (auto& view : contentViews_) {
    view->setDelegate(nullptr);
    view->resetRedirects();
  }
}

VLPublisherContentRequestDelegate* VLPublisherContentRequest::contentDelegate() const {
  // Null both when there is no delegate and when the delegate does not implement the content
  // interface, so callers test the result before use.
  return dynamic_cast<VLPublisherContentRequestDelegate*>(delegate());
}

// The state only moves to a higher value. Repeating a step or going back returns false, and
// callers use that to stop, which keeps fetching, showing and finishing to one run each.
bool VLPublisherContentRequest::setState(int state) {
  if (state <= state_) return false;
  state_ = state;
  return true;
}

std::string VLPublisherContentRequest::urlPath() {
  return velmora::ApiBaseUrl() + "/v3/publisher/content/";
}

host::ValueDictionary VLPublisherContentRequest::additionalParameters() {
  return host::ValueDictionary{
      {"placement_id", host::Value(placement_)},
      {"stime", host::Value(static_cast<int64_t>(
                    std::floor(VLTimeInGame::getInstance().getCurrentSessionDuration())))},
      {"preload", host::Value(targetState_ == kFetched)},
      {"isa", host::Value(false)},
  };
}

// ---------------------------------------------------------------------------------------------
// Progress

void VLPublisherContentRequest::preload() {
  // With the target at fetched, showContentIfReady() holds the content back until send() raises
  // the target.
  targetState_ = kFetched;
  continueLoadingIfNeeded();
}

void VLPublisherContentRequest::send() {
  auto keep = shared_from_this();
  if (Screen::Main().multitaskingSupported()) {
    // The observer and the timer below hold weak pointers, so neither keeps a finished request
    // alive.
    std::weak_ptr<VLAPIRequest> weak = keep;
    backgroundTokens_.push_back(host::NotificationCenter::Default().AddObserver(
        host::ui::kApplicationDidEnterBackground, nullptr, [weak](const host::Notification&) {
          if (auto self = std::static_pointer_cast<VLPublisherContentRequest>(weak.lock()))
            self->dismissToBackground();
        }));
  }
  // Raising the target is enough if a preload is still under way: the answer calls
  // continueLoadingIfNeeded() again and the content is then shown.
  targetState_ = kShowing;
  if (showsOverlayImmediately_) showOverlay();
  std::weak_ptr<VLAPIRequest> weak = keep;
  closeTimers_.push_back(host::RunLoop::Main().AddTimer(kCloseButtonTimeoutSeconds * 1000, [weak] {
    if (auto self = std::static_pointer_cast<VLPublisherContentRequest>(weak.lock()))
      self->showCloseButtonBecauseOfTimeout();
  }));
  continueLoadingIfNeeded();
}

void VLPublisherContentRequest::continueLoadingIfNeeded() {
  // Only two states need a push. While fetching, the answer resumes the work; once showing or
  // finished, there is nothing left to start.
  if (state_ == kFetched)
    showContentIfReady();
  else if (state_ == kIdle)
    getContent();
}

void VLPublisherContentRequest::getContent() {
  if (!setState(kFetching)) return;
  // Named with its class because this class overrides send(); a plain call would come back through
  // continueLoadingIfNeeded() and never reach the network.
  VLAPIRequest::send();
  if (auto d = contentDelegate()) d->requestWillGetContent(*this);
  // Puts the button on the overlay before any content exists, so it can serve as a way out while
  // loading.
  placeCloseButton();
}

void VLPublisherContentRequest::didSucceedWithResponse(const host::Value& payload) {
  // Delegate calls and finish() below may drop the last outside reference, so the request holds
  // itself until the method returns. Other methods here do the same.
  auto keep = shared_from_this();
  // An answer that arrives after the user or the background notice ended the request is dropped.
  if (state_ >= kFinished) return;
  content_ = VLContent::contentWithDictionary(payload);
  if (content_) {
    if (auto d = contentDelegate()) d->requestDidGetContent(*this);
    if (setState(kFetched)) continueLoadingIfNeeded();
    return;
  }
  velmora::VLLog("This request was successful but did not contain any displayable content. Dismissing now.");
  // The delegate hears the reason before finish() takes everything down.
  tellDismissal(VLPublisherNoContentTriggeredDismiss);
  finish();
}

void VLPublisherContentRequest::showContentIfReady() {
  if (targetState_ < kShowing || !content_) return;
  // The delegate is called before the state moves. If it ends the request inside this call,
  // setState() below fails and nothing is put on screen.
  if (auto d = contentDelegate()) d->contentWillDisplay(*this, *content_);
  if (!setState(kShowing)) return;
  showOverlay();
  pushContent(content_);
}

void VLPublisherContentRequest::tellDismissal(const char* type) {
  auto* d = contentDelegate();
  if (!d) return;
  // A delegate gets one of the two calls and not both: the typed one if it says it responds to it,
  // else the plain one without the reason.
  if (d->respondsToContentDidDismissWithType())
    d->contentDidDismissWithType(*this, type);
  else
    d->requestContentDidDismiss(*this);
}

// ---------------------------------------------------------------------------------------------
// Overlay and close button

const std::shared_ptr<host::ui::View>& VLPublisherContentRequest::overlayWindow() {
  // Built on first use and not attached to a window here, so the close button can be placed on it
  // during a preload without appearing.
  if (!overlayWindow_) {
    overlayWindow_ = std::make_shared<host::ui::View>(Screen::Main().bounds());
    overlayWindow_->setBackgroundColor(host::ui::Color::Black(0.5));
    overlayWindow_->setAccessibilityLabel("content overlay");
  }
  return overlayWindow_;
}

void VLPublisherContentRequest::showOverlay() {
  // The application's first window; the headless program has none until something is shown.
  if (host::ui::Window::Windows().empty()) {
    auto window = std::make_shared<host::ui::Window>(Screen::Main().bounds());
    window->makeKeyAndVisible();
  }
  const auto& window = host::ui::Window::Windows().front();
  window->addSubview(overlayWindow());
  window->endEditing();
}

void VLPublisherContentRequest::hideOverlay() {
  if (overlayWindow_) overlayWindow_->removeFromSuperview();
}

const std::shared_ptr<host::ui::Button>& VLPublisherContentRequest::closeButton() {
  if (!closeButton_) {
    closeButton_ = std::make_shared<host::ui::Button>(Rect(0, 0, 40, 40));
    closeButton_->setHidden(true);
    closeButton_->setAccessibilityLabel("close");
    std::shared_ptr<host::ui::Bitmap> normal, highlighted;
    if (auto d = contentDelegate()) {
      // The content argument is null because the button is normally made before any content has
      // arrived. A null image for either state falls back to the embedded one for that state.
      normal = d->closeButtonImageForControlState(*this, host::ui::kControlStateNormal, nullptr);
      highlighted = d->closeButtonImageForControlState(*this, host::ui::kControlStateHighlighted, nullptr);
    }
    closeButton_->setImage(normal ? normal : convertByteDataToUIImage(close_image()),
                           host::ui::kControlStateNormal);
    closeButton_->setImage(highlighted ? highlighted : convertByteDataToUIImage(close_active_image()),
                           host::ui::kControlStateHighlighted);
    // The request owns the button and the button owns this action, so a strong pointer would form
    // a cycle and neither would be freed.
    std::weak_ptr<VLAPIRequest> weak = shared_from_this();
    closeButton_->addTouchUpInsideAction([weak] {
      if (auto self = std::static_pointer_cast<VLPublisherContentRequest>(weak.lock()))
        self->dismissFromButton();
    });
  }
  return closeButton_;
}

void VLPublisherContentRequest::placeCloseButton() {
  const auto& button = closeButton();
  // A zero token means no observer yet. The check keeps later calls, including those the observer
  // itself makes, from registering another.
  if (!button->superview() && orientationToken_ == 0) {
    std::weak_ptr<VLAPIRequest> weak = shared_from_this();
    orientationToken_ = host::NotificationCenter::Default().AddObserver(
        host::ui::kDeviceOrientationDidChange, nullptr, [weak](const host::Notification&) {
          if (auto self = std::static_pointer_cast<VLPublisherContentRequest>(weak.lock()))
            self->placeCloseButton();
        });
  }
  const Screen& screen = Screen::Main();
  const int o = screen.statusBarOrientation();
  const double b = screen.statusBarHidden() ? 0 : 20;
  const Rect app = screen.applicationFrame();
  const double W = app.width(), H = app.height();
  // The default spot is 20 points in from the two edges that form the content's top right corner
  // in this orientation, with the status bar height added where that corner lies beside the bar.
  // In orientation 1, a 320 x 460 area with the bar shown gives (300, 40).
  double x0, y0;
  switch (o) {
    case 2:
      x0 = 20, y0 = H - 20;
      break;
    case 3:
      x0 = W - 20, y0 = H - 20;
      break;
    case 4:
      x0 = b + 20, y0 = 20;
      break;
    default:
      x0 = W - 20, y0 = b + 20;
  }
  double x = x0, y = y0;
  if (!contentViews_.empty() && contentViews_.back()->content()) {
    // The newest view's frame pulls the button onto its top right corner, limited by the default
    // spot so it stays on screen. In the same 320 x 460 case, a frame with right edge 280 and top
    // 50 gives x = min(300, 280) = 280 and y = max(40, 70) = 70. A frame covering the whole area
    // leaves (300, 40).
    const Rect F = contentViews_.back()->content()->frameForOrientation(o);
    if (!F.isNull()) {
      switch (o) {
        // The frame is given in the content's own turned coordinates. Orientation 2 mirrors both
        // axes, so right edge 280 becomes 320 - 280 = 40. Orientations 3 and 4 also swap the axes,
        // so the frame's top sets x and its right edge sets y.
        case 2:
          x = std::max(x0, W - F.maxX()), y = std::min(y0, H - F.minY());
          break;
        case 3:
          x = std::min(x0, W - F.minY()), y = std::min(y0, F.maxX());
          break;
        case 4:
          x = std::max(x0, F.minY() + b), y = std::max(y0, H - F.maxX());
          break;
        default:
          x = std::min(x0, F.maxX()), y = std::max(y0, F.minY() + b);
      }
    }
  }
  button->setCenter({x, y});
  button->setTransform(VLContentView::transformForOrientation(o));
  if (contentViews_.empty())
    overlayWindow()->addSubview(button);
  else
    overlayWindow()->insertSubviewAbove(button, contentViews_.back().get());
}

void VLPublisherContentRequest::showCloseButtonBecauseOfTimeout() {
  if (closeButton_) closeButton_->setHidden(false);
}

void VLPublisherContentRequest::cancelCloseButtonTimers() {
  for (auto id : closeTimers_) host::RunLoop::Main().CancelTimer(id);
  // Emptied as well, so a second call does not cancel ids already used up.
  closeTimers_.clear();
}

void VLPublisherContentRequest::hideCloseButton() {
  cancelCloseButtonTimers();
  if (orientationToken_) host::NotificationCenter::Default().RemoveObserver(orientationToken_);
  // Zero again, so placeCloseButton() would register a new observer if it were called later.
  orientationToken_ = 0;
  if (closeButton_) closeButton_->removeFromSuperview();
}

// ---------------------------------------------------------------------------------------------
// Content views

void VLPublisherContentRequest::pushContent(const std::shared_ptr<VLContent>& content) {
  // A pooled view is reused when there is one. It is set up in full below, so the null content
  // passed to a new view lasts only until setContent().
  auto view = VLContentView::dequeueContentViewInstance();
  if (!view) view = VLContentView::initWithContent(nullptr);
  VLPublisherContentRequest* self = this;
  // The four handlers capture a plain pointer to this request. They must not outlive it, hence
  // resetRedirects() on the listed views in the destructor.
  view->redirectRequest("vl://subcontent", this,
                        [self](const host::Value& c, const std::string& cb, VLContentView& s) {
                          self->requestSubcontent(c, cb, s);
                        });
  view->redirectRequest("vl://reward", this,
                        [self](const host::Value& c, const std::string& cb, VLContentView& s) {
                          self->requestRewards(c, cb, s);
                        });
  view->redirectRequest("vl://purchase", this,
                        [self](const host::Value& c, const std::string& cb, VLContentView& s) {
                          self->requestPurchases(c, cb, s);
                        });
  view->redirectRequest("vl://closeButton", this,
                        [self](const host::Value& c, const std::string& cb, VLContentView& s) {
                          self->requestCloseButton(c, cb, s);
                        });
  view->setContent(content);
  view->setDelegate(this);
  view->setTargetView(overlayWindow().get());
  // Listed before show(), because the view's reports are judged by this list: contentViewDidLoad()
  // counts it and removeContentView() searches it.
  contentViews_.push_back(view);
  view->show(animated_);
  placeCloseButton();
}

void VLPublisherContentRequest::removeContentView(VLContentView& view) {
  auto it = std::find_if(contentViews_.begin(), contentViews_.end(),
                         [&](const auto& v) { return v.get() == &view; });
  if (it == contentViews_.end()) return;
  // Holds the view while the list gives up its reference and the pool takes over. A view no longer
  // listed is ignored, so it cannot enter the pool twice from here.
  auto keep = *it;
  contentViews_.erase(it);
  VLContentView::enqueueContentViewInstance(keep);
}

void VLPublisherContentRequest::dismissAllViews() {
  // A copy, since removeContentView() erases from the member list during the loop.
  const auto views = contentViews_;
  for (const auto& view : views) {
    // Cleared before dismiss(), or the view would report back to contentViewDidDismiss(), which
    // tells the delegate of a dismissal by the content unit and finishes the request.
    view->setDelegate(nullptr);
    view->dismiss(false);
    removeContentView(*view);
  }
}

void VLPublisherContentRequest::contentViewDidLoad(VLContentView& view) {
  // Only a lone view counts as the unit being displayed. Sub-content stacked over it makes the
  // count two and is not reported.
  if (contentViews_.size() == 1 && view.content()) {
    if (auto d = contentDelegate()) d->contentDidDisplay(*this, *view.content());
  }
}

void VLPublisherContentRequest::contentViewDidDismiss(VLContentView& view) {
  auto keep = shared_from_this();
  removeContentView(view);
  // Closing sub-content leaves the unit beneath it up, so the request goes on. With two views up,
  // the first dismissal returns here and the second ends the request.
  if (!contentViews_.empty()) return;
  tellDismissal(VLPublisherContentUnitTriggeredDismiss);
  finish();
}

void VLPublisherContentRequest::contentViewDidFailWithError(VLContentView& view,
                                                            const host::ErrorPtr& error) {
  auto keep = shared_from_this();
  removeContentView(view);
  if (!contentViews_.empty()) return;
  // An error goes to the older content method if the delegate says it has it, else to the general
  // one. No dismissal is reported on this path.
  auto* d = contentDelegate();
  if (d && d->respondsToContentDidFailWithError()) {
    velmora::VLLog(
        "It seems like you're using the -request:contentDidFailWithError: delegate method. This delegate has "
        "been "
        "deprecated, please use -request:didFailWithError: instead.");
    d->contentDidFailWithError(*this, error);
  } else if (delegate()) {
    delegate()->requestDidFailWithError(*this, error);
  }
  finish();
}

std::optional<host::ui::Color> VLPublisherContentRequest::borderColorForContentView(VLContentView& view) {
  auto* d = contentDelegate();
  // No colour means the view keeps its black border.
  if (!d || !view.content()) return std::nullopt;
  return d->borderColorForContent(*this, *view.content());
}

std::shared_ptr<host::ui::Bitmap> VLPublisherContentRequest::imageForCloseButtonState(VLContentView& view,
                                                                                      int state) {
  auto* d = contentDelegate();
  return d ? d->closeButtonImageForControlState(*this, state, view.content().get()) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Page commands

void VLPublisherContentRequest::requestSubcontent(const host::Value& context, const std::string& callback,
                                                  VLContentView& source) {
  const host::Value url = context["url"];
  // Sub-content comes only from the API's own host and port over https.
  const bool allowed = url.isString() && velmora::ContentUrlRule().Allows(url.asString());
  if (!allowed) {
    source.sendCallback(CallbackOrNone(callback), host::Value(), ErrorOne());
    return;
  }
  auto request = VLPublisherSubContentRequest::requestForApp(token(), secret());
  // As the sub-request's delegate, this request hears its outcome, and finish() can cancel it by
  // that same link.
  request->setDelegate(this);
  request->setUrlPath(url.asString());
  request->setCallback(callback);
  request->setSource(&source);
  // Remembers which view asked, keyed by the sub-request's address, so the answer goes to that
  // page and not simply to the topmost one.
  subSources_[request.get()] = std::static_pointer_cast<VLContentView>(source.shared_from_this());
  request->send();
}

void VLPublisherContentRequest::requestDidSucceedWithResponse(VLAPIRequest& request,
                                                              const host::Value& payload) {
  auto keep = shared_from_this();
  auto* sub = dynamic_cast<VLPublisherSubContentRequest*>(&request);
  auto it = subSources_.find(&request);
  // The asking view may have gone in the meantime; lock() then gives null and the page's callback
  // is skipped.
  std::shared_ptr<VLContentView> source = it != subSources_.end() ? it->second.lock() : nullptr;
  // Erased whatever the outcome, since a later request could be given the same address and find a
  // stale entry.
  if (it != subSources_.end()) subSources_.erase(it);
  if (!sub) return;
  auto content = VLContent::contentWithDictionary(payload);
  if (content) {
    // The new view goes up first; then the asking page gets the payload as its answer. A payload
    // without usable content gives that page the error "1" and pushes nothing.
    pushContent(content);
    if (source) source->sendCallback(CallbackOrNone(sub->callback()), payload, host::Value());
  } else if (source) {
    source->sendCallback(CallbackOrNone(sub->callback()), host::Value(), ErrorOne());
  }
}

void VLPublisherContentRequest::requestDidFailWithError(VLAPIRequest& request, const host::ErrorPtr&) {
  auto keep = shared_from_this();
  auto* sub = dynamic_cast<VLPublisherSubContentRequest*>(&request);
  auto it = subSources_.find(&request);
  std::shared_ptr<VLContentView> source = it != subSources_.end() ? it->second.lock() : nullptr;
  if (it != subSources_.end()) subSources_.erase(it);
  // Failed sub-content is reported only to the asking page; the unit itself stays up.
  if (sub && source) source->sendCallback(CallbackOrNone(sub->callback()), host::Value(), ErrorOne());
}

bool VLPublisherContentRequest::isValidReward(const host::Value& reward) const {
  if (!reward.isDictionary() || !reward["signature"].isString()) return false;
  // The digest covers reward, quantity, VLGID, receipt and secret, joined by colons in this fixed
  // order. A reward "coin" with quantity "5" and a null receipt is hashed as "coin:5:", the VLGID,
  // ":(null):" and the secret. Changing the order or the text for null would make genuine
  // signatures fail.
  const std::string text = PlainText(reward["reward"]) + ":" + PlainText(reward["quantity"]) + ":" + VLGID() +
                           ":" + PlainText(reward["receipt"]) + ":" + secret();
  // The comparison is byte for byte, so the signature must use the same letter case as
  // hexDigestForString().
  return ConstantTimeEquals(VLStringUtil::hexDigestForString(text), reward["signature"].asString());
}

bool VLPublisherContentRequest::isValidPurchase(const host::Value& purchase) const {
  if (!purchase.isDictionary() || !purchase["signature"].isString()) return false;
  // Like the reward text, but opening with product and name in place of the reward.
  const std::string text = PlainText(purchase["product"]) + ":" + PlainText(purchase["name"]) + ":" +
                           PlainText(purchase["quantity"]) + ":" + VLGID() + ":" +
                           PlainText(purchase["receipt"]) + ":" + secret();
  return ConstantTimeEquals(VLStringUtil::hexDigestForString(text), purchase["signature"].asString());
}

void VLPublisherContentRequest::requestRewards(const host::Value& context, const std::string& callback,
                                               VLContentView& source) {
  auto keep = shared_from_this();
  for (const host::Value& element : context["rewards"].asArray()) {
    // An entry with a bad signature is skipped alone; valid ones after it are still delivered.
    if (!isValidReward(element)) continue;
    VLReward reward;
    reward.name = PlainText(element["reward"]);
    reward.quantity = element["quantity"].intValue();
    reward.receipt = element["receipt"].stringValue();
    if (auto d = contentDelegate()) d->unlockedReward(*this, reward);
  }
  // One answer for the whole list, sent after the delegate has had every valid reward.
  source.sendCallback(CallbackOrNone(callback), host::Value(), host::Value());
}

void VLPublisherContentRequest::requestPurchases(const host::Value& context, const std::string& callback,
                                                 VLContentView&) {
  auto keep = shared_from_this();
  for (const host::Value& element : context["purchases"].asArray()) {
    if (!isValidPurchase(element)) continue;
    VLPurchase purchase;
    purchase.productIdentifier = VLAgnosticStringValue(element["product"]);
    purchase.name = VLAgnosticStringValue(element["name"]);
    purchase.quantity = element["quantity"].intValue();
    purchase.receipt = VLAgnosticStringValue(element["receipt"]);
    // The page is not answered here. Each purchase carries the callback id with it, so the reply
    // can be tied to the page's call later.
    purchase.callback = callback;
    if (auto d = contentDelegate()) d->makePurchase(*this, purchase);
  }
}

void VLPublisherContentRequest::requestCloseButton(const host::Value& context, const std::string& callback,
                                                   VLContentView& source) {
  // From here the page decides about the button, so the timeout must not reveal it afterwards.
  // This holds even when the command only asks for the state.
  cancelCloseButtonTimers();
  const auto& button = closeButton();
  // Without a "hidden" entry the button is left as it is, and the answer reports its current
  // state.
  if (context.isDictionary() && context.asDictionary().contains("hidden"))
    button->setHidden(context["hidden"].boolValue());
  source.sendCallback(CallbackOrNone(callback),
                      host::Value(host::ValueDictionary{{"hidden", host::Value(button->hidden())}}),
                      host::Value());
}

// ---------------------------------------------------------------------------------------------
// Endings

void VLPublisherContentRequest::dismissFromButton() {
  auto keep = shared_from_this();
  // The close button, the background notice and the content can each end the request. Whichever
  // comes first wins, and the delegate is told of one dismissal.
  if (state_ >= kFinished) return;
  velmora::VLLog("The content unit was dismissed by the user");
  // Views go first and silently, so the reason given below is the only one the delegate hears.
  dismissAllViews();
  tellDismissal(VLPublisherNativeCloseButtonTriggeredDismiss);
  finish();
}

void VLPublisherContentRequest::dismissToBackground() {
  auto keep = shared_from_this();
  if (state_ >= kFinished) return;
  velmora::VLLog("The content unit was dismissed because the app has been backgrounded.");
  dismissAllViews();
  tellDismissal(VLPublisherApplicationBackgroundTriggeredDismiss);
  finish();
}

void VLPublisherContentRequest::cancel() {
  auto keep = shared_from_this();
  // Views are taken down before the base class cancels, so none of them reports to a cancelled
  // request.
  dismissAllViews();
  VLAPIRequest::cancel();
}

void VLPublisherContentRequest::stopObservingBackground() {
  // A list, because each send() on a reused request adds an observer of its own.
  for (auto token : backgroundTokens_) host::NotificationCenter::Default().RemoveObserver(token);
  backgroundTokens_.clear();
}

void VLPublisherContentRequest::finish() {
  auto keep = shared_from_this();
  // Lets the teardown run once, even when a delegate call or a view leads back here.
  if (!setState(kFinished)) return;
  // Drops sub-content requests still in flight, whose answers would otherwise push a view onto a
  // finished request.
  cancelAllRequestsWithDelegate(this);
  // Views still up leave with the overlay and hear nothing more from this request.
  dismissAllViews();
  hideOverlay();
  hideCloseButton();
  stopObservingBackground();
  // The base class finishes last, after views, overlay, timers and observers are gone.
  VLAPIRequest::finish();
}
