// WebView: navigation offers, page loads through HttpClient, scripts through the page script.
#include "host/ui/WebView.h"

#include <algorithm>

#include "host/core/RunLoop.h"
#include "host/services/UrlOpener.h"
#include "host/ui/Alert.h"
#include "host/ui/TextMetrics.h"

namespace host::ui {

namespace {
// Runs one page load at a time for a view: each navigation is first offered to the delegate, then
// fetched by an HttpClient task whose callbacks collect the body and publish the finished page.
// LoadRequest cancels the previous task before it starts the next, and DidFinish or DidFail ends a
// load. loadingUrl_ and body_ belong to the load in progress and reach mainDocumentUrl_ and
// pageText_ only in DidFinish, so the previous page stays readable until then. The two variables
// here are shared by all web views of the process.
std::function<void(WebView&)> gPageLoadedHook;
bool gPresentAsAlerts = false;

std::string HostOf(const std::string& url) {
  const size_t sep = url.find("://");
  if (sep == std::string::npos) return url;
  std::string rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  return rest;
}
}  // namespace

WebView::WebView(Rect frame) : View(frame) {
  setBackgroundColor(Color::White());
}

WebView::~WebView() {
  // The task holds this view as a plain pointer, so a running one is cancelled before the view
  // goes.
  if (task_) task_->Cancel();
}

void WebView::SetPageLoadedHook(std::function<void(WebView&)> hook) {
  gPageLoadedHook = std::move(hook);
}

void WebView::SetPresentPagesAsAlerts(bool present) {
  gPresentAsAlerts = present;
}

void WebView::LoadRequest(host::net::HttpRequest request, NavigationType type) {
  // Keeps the view alive to the end of the call, as a delegate callback may release its last
  // owner. The view must already be held by a shared_ptr.
  auto keep = shared_from_this();
  // Asked before anything is stopped: a refusal leaves a load in progress and the current page
  // untouched.
  if (delegate_ && !delegate_->shouldStartLoad(*this, request, type)) return;
  StopLoading();
  loadingUrl_ = request.url;
  body_.clear();
  const std::string scheme = host::services::UrlOpener::SchemeOf(request.url);
  if (scheme != "http" && scheme != "https") {
    // Only web pages load; anything else fails like an unsupported URL.
    auto error = host::Error::Make("host.webview", 101, "unsupported URL: " + request.url);
    // Posted, so the delegate hears of the failure after LoadRequest has returned; the weak
    // pointer drops the report if the view is gone by then.
    host::RunLoop::Main().Post([weak = std::weak_ptr<View>(keep), error] {
      if (auto self = std::static_pointer_cast<WebView>(weak.lock()); self && self->delegate_)
        self->delegate_->didFailLoad(*self, error);
    });
    return;
  }
  // Lowers the limit and never raises it: a request naming 1 MiB keeps it, one naming 10 MiB gets
  // 4 MiB.
  request.maxBodyBytes = std::min<uint64_t>(request.maxBodyBytes, kMaxPageBytes);
  if (!client_) client_ = std::make_unique<host::net::HttpClient>(host::RunLoop::Main());
  if (delegate_) delegate_->didStartLoad(*this);
  task_ = client_->Start(std::move(request), this);
}

void WebView::StopLoading() {
  if (task_) task_->Cancel();
  task_.reset();
}

std::string WebView::EvaluateScript(const std::string& script) {
  if (!pageScript_) return std::string();
  auto keep = shared_from_this();
  return pageScript_(*this, script);
}

void WebView::NavigateFromPage(const std::string& url) {
  LoadRequest(host::net::HttpRequest(url), NavigationType::LinkClicked);
}

void WebView::SubmitFromPage(const std::string& url) {
  LoadRequest(host::net::HttpRequest(url), NavigationType::FormSubmitted);
}

bool WebView::WillRedirect(host::net::HttpTask& task, host::net::HttpRequest& next,
                           const host::net::HttpResponse&) {
  auto keep = shared_from_this();
  if (delegate_ && !delegate_->shouldStartLoad(*this, next, NavigationType::Other)) {
    // Refused: the load stops without a report, as a cancelled navigation does.
    task.Cancel();
    task_.reset();
    return false;
  }
  // Follows each allowed hop, so that the finished page is filed under the last URL.
  loadingUrl_ = next.url;
  return true;
}

void WebView::DidReceiveResponse(host::net::HttpTask& task, const host::net::HttpResponse& response) {
  if (response.IsRedirect()) {
    const std::string location = response.headers.GetOr("Location");
    const std::string scheme = host::services::UrlOpener::SchemeOf(location);
    if (!scheme.empty() && scheme != "http" && scheme != "https") {
      // A redirect to another scheme (an application's answer URL) is offered as a navigation
      // and never fetched.
      auto keep = shared_from_this();
      // Ended before the offer: nothing more is fetched whatever the delegate answers, and a load
      // it starts from inside the callback keeps its own task_.
      task.Cancel();
      task_.reset();
      host::net::HttpRequest next(location);
      // A refusal ends the load with no report. An allowed URL still cannot be loaded here, so it
      // is reported as a failure.
      if (delegate_ && !delegate_->shouldStartLoad(*this, next, NavigationType::Other)) return;
      auto error = host::Error::Make("host.webview", 101, "unsupported URL scheme: " + scheme);
      host::RunLoop::Main().Post([weak = std::weak_ptr<View>(keep), error] {
        if (auto self = std::static_pointer_cast<WebView>(weak.lock()); self && self->delegate_)
          self->delegate_->didFailLoad(*self, error);
      });
      return;
    }
  }
  // Each response starts an empty body, so bytes of an earlier one do not mix into the page.
  body_.clear();
  if (!response.url.empty()) loadingUrl_ = response.url;
}

void WebView::DidReceiveData(host::net::HttpTask&, const uint8_t* data, size_t size) {
  body_.append(reinterpret_cast<const char*>(data), size);
}

void WebView::DidFinish(host::net::HttpTask& task) {
  auto keep = shared_from_this();
  // A cancelled load publishes nothing, and task_ is left alone because it may already belong to a
  // newer load.
  if (task.isCancelled()) return;
  task_.reset();
  mainDocumentUrl_ = loadingUrl_;
  pageText_ = std::move(body_);
  body_.clear();
  // The hook runs before the delegate, so a page script it installs can already answer scripts
  // evaluated in didFinishLoad.
  if (gPageLoadedHook) gPageLoadedHook(*this);
  if (gPresentAsAlerts) presentAsAlert();
  if (delegate_) delegate_->didFinishLoad(*this);
}

void WebView::DidFail(host::net::HttpTask& task, const host::ErrorPtr& error) {
  auto keep = shared_from_this();
  task_.reset();
  if (task.isCancelled()) return;
  if (delegate_) delegate_->didFailLoad(*this, error);
}

void WebView::presentAsAlert() {
  Alert alert;
  alert.title = HostOf(mainDocumentUrl_);
  alert.message = "This page is shown by " + alert.title + ".";
  alert.cancelButton = "Close";
  alert.otherButtons = {"Open in browser"};
  std::weak_ptr<View> weak = shared_from_this();
  const std::string url = mainDocumentUrl_;
  ShowAlert(alert, [weak, url](int index) {
    auto self = std::static_pointer_cast<WebView>(weak.lock());
    // Index 1 is "Open in browser", any other closes. The URL was copied, so it opens even when
    // the view is gone; the owner's actions need the view.
    if (index == 1) {
      host::services::UrlOpener::Current()->Open(url);
      if (self && self->openAction_) self->openAction_();
    } else if (self && self->closeAction_) {
      self->closeAction_();
    }
  });
}

void WebView::drawContent(Painter& canvas, const Transform& toCanvas, double alpha) const {
  // No engine draws the page: its host stands for it.
  const std::string host = HostOf(mainDocumentUrl_.empty() ? loadingUrl_ : mainDocumentUrl_);
  if (!host.empty()) canvas.drawText(host, Point{8, 8}, Font{12, false}, Color::Gray(), toCanvas, alpha);
}

}  // namespace host::ui
