// WebBrowser: the in-game web browser: a full-screen page view with a navigation bar whose "Back"
// button closes it (0.4 s later) and calls the function the caller gave. The engine owns the small
// WebPageView interface; the program fills in the factory with the host's web view (headless, a
// stand-in that records what it was asked). StartUIWebViewBrowser is the platform entry the
// platform facade forwards to. Stands on PlatformIphone's URL escaping and the main run loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/core/RunLoop.h"
#include "vuz/types/Rect.h"

namespace VUZ::GUI {

// A native page view over the game, as the browser needs it.
class WebPageView {
 public:
  virtual ~WebPageView() = default;
  virtual void SetFrame(const VUZ::Types::DRect& frame) = 0;
  virtual void SetScalesPageToFit(bool on) = 0;
  // Autoresizing bits as the platform gives them (2 flexible width, 16 flexible height, 32
  // flexible bottom margin).
  virtual void SetAutoresizingMask(int mask) = 0;
  virtual void LoadUrl(const std::string& url) = 0;
  // Puts the view over the game's view, turned by `angle` radians, or takes it away.
  virtual void Show(float angle) = 0;
  virtual void Remove() = 0;
};

// Makes page views (installed by the program; null: the browser cannot open).
using WebPageViewFactory = std::function<WebPageView*()>;
void SetWebPageViewFactory(WebPageViewFactory factory);
WebPageView* CreateWebPageView();

// The bar at the top of the browser: a title and up to two buttons, each calling its target.
class UIWebNavigationBarView {
 public:
  static constexpr int kBarHeight = 44;

  // A bar over `frame` (its height forced to 44) with the title; resizes with the width.
  UIWebNavigationBarView* initWithTitle(const std::string& title, const VUZ::Types::DRect& frame);
  // A 320-wide bar at y with the title; flexible width and bottom margin.
  UIWebNavigationBarView* initBasicWithTitle(const std::string& title, int y);
  // x 0, the current y, the screen's width, height 44.
  void objectsFramePerOrientation();
  void setNavBarLeftBtnWithTitle(const std::string& title);
  void setNavBarRightBtnWithTitle(const std::string& title);
  void addLeftButtonTarget(std::function<void()> action) { m_LeftAction = std::move(action); }
  void addRightButtonTarget(std::function<void()> action) { m_RightAction = std::move(action); }
  // A tap on a button (what the host's bar reports): runs its target; false without a button.
  bool TapLeft();
  bool TapRight();

  VUZ::Types::DRect m_Frame;
  VUZ::Types::DRect m_BarFrame;  // the bar inside the view: one pixel wider on each side
  std::string m_Title;
  bool m_bHasLeft = false;
  bool m_bHasRight = false;
  std::string m_LeftTitle;
  std::string m_RightTitle;
  int m_nAutoresizingMask = 0;

 private:
  std::function<void()> m_LeftAction;
  std::function<void()> m_RightAction;
};

// The browser view: the page view below the bar.
class UIWebController {
 public:
  using EndMethod = void (*)();
  static constexpr double kCloseDelayMs = 400.0;

  // Covers `frame` (the screen's application frame moved to the origin).
  explicit UIWebController(const VUZ::Types::DRect& frame);
  ~UIWebController();
  UIWebController(const UIWebController&) = delete;
  UIWebController& operator=(const UIWebController&) = delete;

  // Lays out the bar with a "Back" button and the page view below it, loads the URL and shows
  // both over the game turned upright. False when no page view could be made.
  bool launchUIWebViewBrowser(const std::string& url);
  // "Back": (re)schedules giveBackNotification 0.4 s later; a pending one is cancelled first.
  void backtoGameAction();
  // Takes the browser away, frees the page view and calls the end method (once).
  void giveBackNotification();

  bool IsShowing() const { return m_bShowing; }
  WebPageView* GetWebView() const { return m_pWebView; }
  UIWebNavigationBarView* GetNavBar() const { return m_navBar; }

  WebPageView* m_pWebView = nullptr;           // owned
  UIWebNavigationBarView* m_navBar = nullptr;  // owned
  int CurrentOrientation = 0;
  EndMethod m_EndMethod = nullptr;
  VUZ::Types::DRect m_Bounds;
  // Made by StartUIWebViewBrowser: deleted by itself once closed through "Back".
  bool m_bOwnsItself = false;

 private:
  host::RunLoop::TimerId m_nPending = 0;
  bool m_bShowing = false;
};

// Opens `url` (escaped like the platform's requests) in a new browser over the game; `end` runs
// when it closes. An empty or unusable url does nothing. Returns the browser (owned by itself:
// it deletes itself after closing), or null.
UIWebController* StartUIWebViewBrowser(const char* url, void* mainView, UIWebController::EndMethod end);

}  // namespace VUZ::GUI
