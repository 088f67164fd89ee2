// WebView: the stand-in for the phone's web view. There is no browser engine: LoadRequest offers
// the navigation to the delegate, fetches the page through host::net (TLS verified), offers
// each redirect as a navigation (a redirect to another scheme, such as an application's answer
// URL, is offered and never fetched), then reports finish or failure and keeps the main
// document's URL and text. EvaluateScript is answered by the page script a test installs through the
// driver ("" without one); the driver also makes the page navigate (a link the page follows, or
// a form it submits). In the windowed program a finished page is presented as an alert naming
// its host with "Close" (the owner's close action) and "Open in browser" (the system URL
// opener, then the owner's open action).
// Stands on View, host::net::HttpClient, Alert and host::services::UrlOpener.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/core/Error.h"
#include "host/net/HttpClient.h"
#include "host/ui/View.h"

namespace host::ui {

class WebView;

enum class NavigationType : int {
  LinkClicked = 0,
  FormSubmitted = 1,
  BackForward = 2,
  Reload = 3,
  FormResubmitted = 4,
  Other = 5
};

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  virtual bool shouldStartLoad(WebView& view, const host::net::HttpRequest& request, NavigationType type) {
    (void)view, (void)request, (void)type;
    return true;
  }
  virtual void didStartLoad(WebView& view) { (void)view; }
  virtual void didFinishLoad(WebView& view) { (void)view; }
  virtual void didFailLoad(WebView& view, const host::ErrorPtr& error) { (void)view, (void)error; }
};

class WebView : public View, public host::net::HttpDelegate {
 public:
  // Answers a script evaluated in the page.
  using PageScript = std::function<std::string(WebView& view, const std::string& script)>;

  explicit WebView(Rect frame = {});
  ~WebView() override;

  WebViewDelegate* delegate() const { return delegate_; }
  void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }

  // The most a page may hold: the pages shown here (dialogs, offers, help) are a few kilobytes
  // of text; a request that names a smaller limit keeps it.
  static constexpr uint64_t kMaxPageBytes = 4 * 1024 * 1024;
  void LoadRequest(host::net::HttpRequest request, NavigationType type = NavigationType::Other);
  void StopLoading();
  bool isLoading() const { return task_ != nullptr; }
  // The main document's URL (after redirects) and body text, once loaded.
  const std::string& mainDocumentUrl() const { return mainDocumentUrl_; }
  const std::string& pageText() const { return pageText_; }
  std::string text() const override { return pageText_; }

  // The page's answer to a script ("" without a page script).
  std::string EvaluateScript(const std::string& script);
  void setPageScript(PageScript script) { pageScript_ = std::move(script); }
  // The page follows a link: offered to the delegate as a click, loaded when allowed.
  void NavigateFromPage(const std::string& url);
  // The page submits a form to url: offered to the delegate as a submission, loaded when allowed.
  void SubmitFromPage(const std::string& url);

  // Called for every web view that finished loading a page, so a test driver can give the page
  // its script (null removes the hook).
  static void SetPageLoadedHook(std::function<void(WebView&)> hook);
  // Windowed program: present finished pages as alerts (off by default).
  static void SetPresentPagesAsAlerts(bool present);
  // The owner's close action, run by the alert's "Close".
  void setCloseAction(std::function<void()> action) { closeAction_ = std::move(action); }
  // The owner's action after the alert's "Open in browser" handed the page to the system.
  void setOpenInBrowserAction(std::function<void()> action) { openAction_ = std::move(action); }

  // HttpDelegate.
  bool WillRedirect(host::net::HttpTask& task, host::net::HttpRequest& next,
                    const host::net::HttpResponse& redirect) override;
  void DidReceiveResponse(host::net::HttpTask& task, const host::net::HttpResponse& response) override;
  void DidReceiveData(host::net::HttpTask& task, const uint8_t* data, size_t size) override;
  void DidFinish(host::net::HttpTask& task) override;
  void DidFail(host::net::HttpTask& task, const host::ErrorPtr& error) override;

 protected:
  void drawContent(Painter& canvas, const Transform& toCanvas, double alpha) const override;

 private:
  void presentAsAlert();

  WebViewDelegate* delegate_ = nullptr;
  std::unique_ptr<host::net::HttpClient> client_;
  std::shared_ptr<host::net::HttpTask> task_;
  std::string loadingUrl_;
  std::string mainDocumentUrl_;
  std::string pageText_;
  std::string body_;
  PageScript pageScript_;
  std::function<void()> closeAction_;
  std::function<void()> openAction_;
};

}  // namespace host::ui
