// UiDriver: finding, tapping, page scripts and snapshots for tests.
#include "host/ui/UiDriver.h"

namespace host::ui {

namespace {
// Finds views by walking each window's tree, parent before children, and acts on them as a user
// would. The text and label searches return the first match in that order, windows in list order,
// or null. Taps by view and by point end in the same checks in Tap, while page scripts go through
// a global WebView hook that lasts until it is replaced or Reset clears it.
void Walk(View& view, const std::function<bool(const View&)>& match, std::vector<View*>& out) {
  if (match(view)) out.push_back(&view);
  const auto children = view.subviews();
  for (const auto& child : children) Walk(*child, match, out);
}
}  // namespace

std::vector<View*> UiDriver::FindAll(const std::function<bool(const View&)>& match) {
  std::vector<View*> out;
  for (const auto& window : Window::Windows()) Walk(*window, match, out);
  return out;
}

View* UiDriver::FindByText(std::string_view text) {
  auto found = FindAll([&](const View& v) { return v.text() == text; });
  return found.empty() ? nullptr : found.front();
}

View* UiDriver::FindByAccessibilityLabel(std::string_view label) {
  auto found = FindAll([&](const View& v) { return v.accessibilityLabel() == label; });
  return found.empty() ? nullptr : found.front();
}

bool UiDriver::Tap(View* view) {
  auto* button = dynamic_cast<Button*>(view);
  // A null view or one that is not a button also ends here, since the cast gives null.
  if (!button || !button->isVisible() || !button->userInteractionEnabled()) return false;
  return button->sendTouchUpInside();
}

bool UiDriver::TapAt(Point point) {
  if (Window::Windows().empty()) return false;
  View* hit = Window::Windows().front()->hitTest(point);
  // Climbs from the hit view to the nearest enclosing button, so a tap on a button's label counts.
  // If Tap refuses that button, outer ones are not tried.
  for (View* v = hit; v; v = v->superview()) {
    if (auto* button = dynamic_cast<Button*>(v)) return Tap(button);
  }
  return false;
}

void UiDriver::SetPageScript(WebView::PageScript script) {
  if (!script) {
    WebView::SetPageLoadedHook(nullptr);
    return;
  }
  WebView::SetPageLoadedHook([script](WebView& view) { view.setPageScript(script); });
}

void UiDriver::Navigate(WebView& view, const std::string& url) {
  view.NavigateFromPage(url);
}

Canvas UiDriver::Snapshot() {
  if (Window::Windows().empty()) return Canvas();
  return Window::Windows().front()->snapshot();
}

void UiDriver::Reset() {
  Window::RemoveAllWindowsForTesting();
  Screen::ResetForTesting();
  View::ClearAnimationLog();
  WebView::SetPageLoadedHook(nullptr);
  WebView::SetPresentPagesAsAlerts(false);
}

}  // namespace host::ui
