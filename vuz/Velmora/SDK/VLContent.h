// VLContent and VLContentView: a content unit (template page address, modal or dialog
// presentation, frames per orientation, the page's context) and the view that shows one in a
// web view over a content request's overlay. The page drives the view by navigating to "vl://"
// addresses, honoured only while the main document is on the unit's own origin; the view
// answers through the page's VelmoraAPICallback. Views are pooled for reuse; a memory warning
// empties the pool. Stands on host/ui, the JSON library, VLStringUtil and VLURLLoader.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "host/core/NotificationCenter.h"
#include "host/core/Value.h"
#include "host/ui/Button.h"
#include "host/ui/WebView.h"
#include "vuz/Velmora/SDK/VLURLLoader.h"

class VLContent {
 public:
  enum Transition : int { kUnset = 0, kModal = 1, kDialog = 2 };

  // A unit from a record, or null when "frame", "url" or "transition" is missing or "frame" is
  // neither text nor an object.
  static std::shared_ptr<VLContent> contentWithDictionary(const host::Value& record);

  // The frame for a status bar orientation (1 to 4), or the null rectangle.
  host::ui::Rect frameForOrientation(int orientation) const;
  void setFramesWithDictionary(host::ValueDictionary frames) { frameDict_ = std::move(frames); }

  const std::string& URL() const { return url_; }
  void setURL(std::string url) { url_ = std::move(url); }
  int transition() const { return transition_; }
  void setTransition(int transition) { transition_ = transition; }
  const host::Value& context() const { return context_; }
  void setContext(host::Value context) { context_ = std::move(context); }
  double closeButtonDelay() const { return closeButtonDelay_; }
  void setCloseButtonDelay(double seconds) { closeButtonDelay_ = seconds; }
  const std::string& closeButtonURLPath() const { return closeButtonURLPath_; }
  void setCloseButtonURLPath(std::string path) { closeButtonURLPath_ = std::move(path); }

 private:
  host::ValueDictionary frameDict_;
  std::string url_;
  int transition_ = kUnset;
  host::Value context_;
  double closeButtonDelay_ = 10.0;
  std::string closeButtonURLPath_;
};

class VLContentView;

class VLContentViewDelegate {
 public:
  virtual ~VLContentViewDelegate() = default;
  virtual void contentViewDidShow(VLContentView& view) { (void)view; }
  virtual void contentViewDidLoad(VLContentView& view) { (void)view; }
  virtual void contentViewDidDismiss(VLContentView& view) { (void)view; }
  virtual void contentViewDidFailWithError(VLContentView& view, const host::ErrorPtr& error) {
    (void)view, (void)error;
  }
  // The colour of a dialog's border; nothing keeps black.
  virtual std::optional<host::ui::Color> borderColorForContentView(VLContentView& view) {
    (void)view;
    return std::nullopt;
  }
};

class VLContentView : public host::ui::View, public host::ui::WebViewDelegate, public VLURLLoaderDelegate {
 public:
  // A handler of a "vl://" command: (context dictionary or null, callback id, source view).
  using Handler =
      std::function<void(const host::Value& context, const std::string& callback, VLContentView& source)>;
  static constexpr int kDispatchProtocolVersion = 5;
  // The most a content unit's template page may hold.
  static constexpr uint64_t kMaxTemplateBytes = 2 * 1024 * 1024;

  static std::shared_ptr<VLContentView> initWithContent(std::shared_ptr<VLContent> content);
  ~VLContentView() override;

  // The pool.
  static const std::set<std::shared_ptr<VLContentView>>& allContentViews();
  static std::shared_ptr<VLContentView> dequeueContentViewInstance();
  static void enqueueContentViewInstance(const std::shared_ptr<VLContentView>& view);
  static void clearContentViews();

  void show(bool animated);
  void dismiss(bool animated);
  void dismissFromButton();
  void dismissWithError(const host::ErrorPtr& error);
  // Installs a handler for a command key ("vl://reward"); a null target removes the key.
  void redirectRequest(const std::string& key, const void* target, Handler handler);
  bool hasRedirect(const std::string& key) const { return redirects_.count(key) > 0; }
  // Calls the page's VelmoraAPICallback; true when the page answered "OK".
  bool sendCallback(const std::optional<std::string>& callback, const host::Value& response,
                    const host::Value& error);
  void prepareForReuse();
  void resetRedirects();

  const std::shared_ptr<VLContent>& content() const { return content_; }
  void setContent(std::shared_ptr<VLContent> content) { content_ = std::move(content); }
  VLContentViewDelegate* delegate() const { return delegate_; }
  void setDelegate(VLContentViewDelegate* delegate) { delegate_ = delegate; }
  host::ui::View* targetView() const { return targetView_; }
  void setTargetView(host::ui::View* view) { targetView_ = view; }
  int orientation() const { return orientation_; }
  const std::shared_ptr<host::ui::WebView>& webView() const { return webView_; }
  const std::shared_ptr<host::ui::ActivityIndicator>& activityView() const { return activityView_; }

  // The rotation for a status bar orientation (shared with the content request).
  static host::ui::Transform transformForOrientation(int orientation);
  void sizeToFitOrientation(bool transform);

  // WebViewDelegate.
  bool shouldStartLoad(host::ui::WebView& view, const host::net::HttpRequest& request,
                       host::ui::NavigationType type) override;
  void didFinishLoad(host::ui::WebView& view) override;
  void didFailLoad(host::ui::WebView& view, const host::ErrorPtr& error) override;
  // VLURLLoaderDelegate.
  void loaderFinished(VLURLLoader& loader) override;
  void loaderFailed(VLURLLoader& loader) override;

 private:
  VLContentView();
  void closeView(bool animated);
  void viewDidShow();
  void viewDidDismiss();
  void bounceIn();
  void bounceOut();
  void orientationChanged();
  void startObserving();
  void stopObserving();
  bool onContentOrigin() const;
  void loadContext(const std::string& callback);
  void launch(const host::Value& context, const std::string& callback);
  void dismissCommand(const host::Value& context);

  struct Redirect {
    const void* target;
    Handler handler;
  };

  std::shared_ptr<VLContent> content_;
  int orientation_ = 1;
  VLContentViewDelegate* delegate_ = nullptr;
  std::shared_ptr<host::ui::WebView> webView_;
  bool willAnimate_ = false;
  std::map<std::string, Redirect> redirects_;
  std::shared_ptr<host::ui::ActivityIndicator> activityView_;
  host::ui::View* targetView_ = nullptr;
  uint64_t generation_ = 0;  // bumped by every show and close; stale completions do nothing
  host::NotificationCenter::ObserverToken callbackToken_ = 0;
  host::NotificationCenter::ObserverToken orientationToken_ = 0;
};
