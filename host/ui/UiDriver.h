// UiDriver: how tests work the headless view tree: find views by text, accessibility label or
// type across the application's windows, tap buttons (directly or at a point, through hit
// testing), give every loaded web page a script and make pages navigate, take snapshots, and
// put the screen, windows, animation log and page hook back between tests. Stands on View,
// Screen, Button and WebView.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ui/Button.h"
#include "host/ui/Screen.h"
#include "host/ui/WebView.h"

namespace host::ui {

class UiDriver {
 public:
  // Every view of every window (depth first, windows in order) that matches.
  static std::vector<View*> FindAll(const std::function<bool(const View&)>& match);
  template <typename T>
  static std::vector<T*> FindAllOfType() {
    std::vector<T*> out;
    for (View* v : FindAll([](const View& v) { return dynamic_cast<const T*>(&v) != nullptr; }))
      out.push_back(static_cast<T*>(v));
    return out;
  }
  static View* FindByText(std::string_view text);
  static View* FindByAccessibilityLabel(std::string_view label);

  // Taps a visible, enabled button; false otherwise.
  static bool Tap(View* view);
  // Taps whatever button lies under a point of the first window.
  static bool TapAt(Point point);

  // Installs the script every page gets when it finishes loading (null: none).
  static void SetPageScript(WebView::PageScript script);
  // The page of `view` follows a link to url.
  static void Navigate(WebView& view, const std::string& url);

  // The first window drawn at the screen's scale (empty without a window).
  static Canvas Snapshot();
  // Fresh screen, no windows, empty animation log, no page hook.
  static void Reset();
};

}  // namespace host::ui
