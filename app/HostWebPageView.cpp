/*
 * Puts one host web view behind the engine's page view: frame and page can be set before Show
 * attaches it to the front window, and Remove, which the destructor also runs, detaches it.
 */
#include "app/HostWebPageView.h"

#include "host/net/HttpRequest.h"
#include "host/ui/Screen.h"

namespace app {

HostWebPageView::HostWebPageView() : view_(std::make_shared<host::ui::WebView>()) {}

HostWebPageView::~HostWebPageView() { Remove(); }

void HostWebPageView::SetFrame(const VUZ::Types::DRect& frame) {
  // Edges become origin and size: left 10 and right 310 give width 300.
  view_->setFrame(host::ui::Rect(frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top));
}

void HostWebPageView::LoadUrl(const std::string& url) { view_->LoadRequest(host::net::HttpRequest(url)); }

void HostWebPageView::Show(float angle) {
  // front() below needs a window, so one is made when there is none.
  if (host::ui::Window::Windows().empty()) {
    auto window = std::make_shared<host::ui::Window>(host::ui::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
  }
  view_->setTransform(host::ui::Transform::Rotation(angle));
  host::ui::Window::Windows().front()->addSubview(view_);
}

void HostWebPageView::Remove() {
  view_->StopLoading();
  view_->removeFromSuperview();
}

}  // namespace app
