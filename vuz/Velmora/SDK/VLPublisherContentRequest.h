// VLPublisherContentRequest: fetches one placement's content unit and shows it over the game.
// It asks the content endpoint, puts a dimming overlay over the application's first window,
// pushes content views onto it (sub-content stacks more), places a close button shown after
// four seconds or when a page asks, carries out the pages' "vl://subcontent", "vl://reward",
// "vl://purchase" and "vl://closeButton" commands (rewards and purchases only with a valid
// signature, compared in constant time) and tells its delegate what happened. At most one live
// request per (token, secret, placement). Stands on VLAPIRequest, VLContent and host/ui.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/NotificationCenter.h"
#include "host/core/RunLoop.h"
#include "host/ui/Button.h"
#include "vuz/Velmora/SDK/VLAPIRequest.h"
#include "vuz/Velmora/SDK/VLContent.h"
#include "vuz/Velmora/SDK/VLURLLoader.h"

// These four strings name the reason a unit went away. A delegate gets its reason as a
// std::string, so compare by text; comparing a const char* by address isn't reliable.
inline constexpr const char* VLPublisherContentUnitTriggeredDismiss =
    "VLPublisherContentUnitTriggeredDismiss";
inline constexpr const char* VLPublisherNativeCloseButtonTriggeredDismiss =
    "VLPublisherNativeCloseButtonTriggeredDismiss";
inline constexpr const char* VLPublisherApplicationBackgroundTriggeredDismiss =
    "VLPublisherApplicationBackgroundTriggeredDismiss";
inline constexpr const char* VLPublisherNoContentTriggeredDismiss = "VLPublisherNoContentTriggeredDismiss";

// The reward and purchase sets overlap: "quantity", "receipt" and "signature" are spelled the same
// in both. Only "reward" on one side, and "product" and "name" on the other, tell the two kinds of
// dictionary apart.
inline constexpr const char* VLPublisherContentRequestRewardIDKey = "reward";
inline constexpr const char* VLPublisherContentRequestRewardQuantityKey = "quantity";
inline constexpr const char* VLPublisherContentRequestRewardReceiptKey = "receipt";
inline constexpr const char* VLPublisherContentRequestRewardSignatureKey = "signature";
inline constexpr const char* VLPublisherContentRequestPurchaseProductIDKey = "product";
inline constexpr const char* VLPublisherContentRequestPurchaseNameKey = "name";
inline constexpr const char* VLPublisherContentRequestPurchaseQuantityKey = "quantity";
inline constexpr const char* VLPublisherContentRequestPurchaseReceiptKey = "receipt";
inline constexpr const char* VLPublisherContentRequestPurchaseSignatureKey = "signature";

// Declared early because the delegate's methods take the request by reference, while the request
// class in turn names the delegate type.
class VLPublisherContentRequest;

// Every operation is optional; the two with a fallback say whether they are implemented.
class VLPublisherContentRequestDelegate : public VLAPIRequestDelegate {
 public:
  // The defaults are empty rather than pure, so an override with a slightly different signature
  // still compiles and is simply not called. Mark overrides with override to have the compiler
  // catch that.
  virtual void requestWillGetContent(VLPublisherContentRequest& request) { (void)request; }
  virtual void requestDidGetContent(VLPublisherContentRequest& request) { (void)request; }
  virtual void contentWillDisplay(VLPublisherContentRequest& request, const VLContent& content) {
    (void)request, (void)content;
  }
  virtual void contentDidDisplay(VLPublisherContentRequest& request, const VLContent& content) {
    (void)request, (void)content;
  }
  // C++ offers no way to ask whether a virtual method was overridden, so this answers for
  // contentDidDismissWithType. A delegate that overrides that method must also return true here.
  virtual bool respondsToContentDidDismissWithType() const { return false; }
  virtual void contentDidDismissWithType(VLPublisherContentRequest& request, const std::string& type) {
    (void)request, (void)type;
  }
  virtual void requestContentDidDismiss(VLPublisherContentRequest& request) { (void)request; }
  // Pairs with contentDidFailWithError in the same way: override both or neither.
  virtual bool respondsToContentDidFailWithError() const { return false; }
  virtual void contentDidFailWithError(VLPublisherContentRequest& request, const host::ErrorPtr& error) {
    (void)request, (void)error;
  }
  // The reward comes by reference; copy it if it is needed after the call returns.
  virtual void unlockedReward(VLPublisherContentRequest& request, const VLReward& reward) {
    (void)request, (void)reward;
  }
  virtual void makePurchase(VLPublisherContentRequest& request, const VLPurchase& purchase) {
    (void)request, (void)purchase;
  }
  // An image for the close button's state (0 normal, 1 highlighted); null keeps the built-in.
  virtual std::shared_ptr<host::ui::Bitmap> closeButtonImageForControlState(
      VLPublisherContentRequest& request, int state, const VLContent* content) {
    (void)request, (void)state, (void)content;
    // Here content is a pointer, not a reference as in the neighbouring calls, so an override has
    // to cope with null.
    return nullptr;
  }
  virtual std::optional<host::ui::Color> borderColorForContent(VLPublisherContentRequest& request,
                                                               const VLContent& content) {
    (void)request, (void)content;
    // An empty optional means the delegate names no colour, which differs from returning a fully
    // transparent one.
    return std::nullopt;
  }
};

// The class plays three roles: it is a request itself, the delegate of the sub-content requests it
// starts, and the delegate of its content views. Its own reply arrives in didSucceedWithResponse,
// a sub-request's in requestDidSucceedWithResponse; keep the two paths apart.
class VLPublisherContentRequest : public VLAPIRequest,
                                  public VLAPIRequestDelegate,
                                  public VLContentViewDelegate {
 public:
  // The numbers are an order, not just labels, because setState compares them: from kFetched (2),
  // kShowing (3) is later and kFetching (1) is not. A new state must get a value that fits its
  // place in the sequence.
  enum State : int { kIdle = 0, kFetching = 1, kFetched = 2, kShowing = 3, kFinished = 4 };
  static constexpr double kCloseButtonTimeoutSeconds = 4.0;

  static std::shared_ptr<VLPublisherContentRequest> existingRequestForApp(const std::string& token,
                                                                          const std::string& secret,
                                                                          const std::string& placement);
  // The three strings have the same type, so the compiler won't notice swapped arguments. The
  // delegate is a raw pointer and isn't owned through it.
  static std::shared_ptr<VLPublisherContentRequest> requestForApp(
      const std::string& token, const std::string& secret, const std::string& placement,
      VLPublisherContentRequestDelegate* delegate);
  ~VLPublisherContentRequest() override;

  void preload();
  void send() override;
  void cancel() override;
  void finish() override;
  std::string urlPath() override;
  host::ValueDictionary additionalParameters() override;

  const std::string& placement() const { return placement_; }
  bool animated() const { return animated_; }
  // Only stores the flag; nothing already on screen changes through this call.
  void setAnimated(bool animated) { animated_ = animated; }
  bool showsOverlayImmediately() const { return showsOverlayImmediately_; }
  void setShowsOverlayImmediately(bool shows) { showsOverlayImmediately_ = shows; }
  int state() const { return state_; }
  // Accepts only a later state.
  bool setState(int state);
  // Returns the live vector, not a copy. Pushing or removing a view can invalidate iterators into
  // it, so copy it before looping over code that may do either.
  const std::vector<std::shared_ptr<VLContentView>>& contentViews() const { return contentViews_; }
  // Null until content has been set; the reference follows later changes, so copy the pointer to
  // hold on to one unit.
  const std::shared_ptr<VLContent>& content() const { return content_; }
  const std::shared_ptr<host::ui::Button>& closeButton();
  const std::shared_ptr<host::ui::View>& overlayWindow();

  void dismissFromButton();
  void dismissToBackground();
  void placeCloseButton();
  void showCloseButtonBecauseOfTimeout();

  // The page commands (public for tests of their edge cases).
  void requestSubcontent(const host::Value& context, const std::string& callback, VLContentView& source);
  // Since views can be stacked, source says which of them sent the command; it need not be the
  // first one.
  void requestRewards(const host::Value& context, const std::string& callback, VLContentView& source);
  void requestPurchases(const host::Value& context, const std::string& callback, VLContentView& source);
  void requestCloseButton(const host::Value& context, const std::string& callback, VLContentView& source);
  bool isValidReward(const host::Value& reward) const;
  bool isValidPurchase(const host::Value& purchase) const;

  // VLAPIRequestDelegate (its sub-content requests).
  void requestDidSucceedWithResponse(VLAPIRequest& request, const host::Value& payload) override;
  // Reports the failure of a sub-content request, identified by the request argument, not of this
  // object's own fetch.
  void requestDidFailWithError(VLAPIRequest& request, const host::ErrorPtr& error) override;
  // VLContentViewDelegate.
  void contentViewDidLoad(VLContentView& view) override;
  void contentViewDidDismiss(VLContentView& view) override;
  void contentViewDidFailWithError(VLContentView& view, const host::ErrorPtr& error) override;
  std::optional<host::ui::Color> borderColorForContentView(VLContentView& view) override;
  std::shared_ptr<host::ui::Bitmap> imageForCloseButtonState(VLContentView& view, int state);

 protected:
  using VLAPIRequest::VLAPIRequest;
  void didSucceedWithResponse(const host::Value& payload) override;
  std::string className() const override { return "VLPublisherContentRequest"; }

 private:
  // Inheritance gives a base class no access to the non-public members of its derived class; this
  // friendship does.
  friend class VLAPIRequest;
  // The base class knows its delegate as a VLAPIRequestDelegate; this gives it as the richer
  // content type. Check for null, as a request can have no delegate.
  VLPublisherContentRequestDelegate* contentDelegate() const;
  void continueLoadingIfNeeded();
  void getContent();
  void showContentIfReady();
  void showOverlay();
  void hideOverlay();
  void hideCloseButton();
  void cancelCloseButtonTimers();
  void pushContent(const std::shared_ptr<VLContent>& content);
  // The view is passed by reference while contentViews_ holds shared ownership of it. Dropping
  // that entry may destroy the view, so a caller that goes on using it must hold its own
  // shared_ptr.
  void removeContentView(VLContentView& view);
  void dismissAllViews();
  void tellDismissal(const char* type);
  void stopObservingBackground();

  std::string placement_;
  bool animated_ = true;
  // These are owning references, whereas subSources_ holds weak ones, so a view can go away while
  // a sub-content request it asked for is still running.
  std::vector<std::shared_ptr<VLContentView>> contentViews_;
  bool showsOverlayImmediately_ = false;
  std::shared_ptr<host::ui::Button> closeButton_;
  std::shared_ptr<host::ui::View> overlayWindow_;
  std::shared_ptr<VLContent> content_;
  int state_ = kIdle;
  // Starts at 0, the value of kIdle, so in a new request it equals state_.
  int targetState_ = 0;
  // More than one timer can be pending, so cancelling has to go through the whole list.
  std::vector<host::RunLoop::TimerId> closeTimers_;
  std::vector<host::NotificationCenter::ObserverToken> backgroundTokens_;
  host::NotificationCenter::ObserverToken orientationToken_ = 0;
  // The key is only the request's identity and doesn't keep it alive. Erase the entry when the
  // request ends, or a later request at the same address could be matched with the old view. Lock
  // the weak_ptr and check it before use.
  std::map<const VLAPIRequest*, std::weak_ptr<VLContentView>> subSources_;
};
