// WebBrowser: the browser view, its bar and the platform entry.
#include "vuz/gui/WebBrowser.h"

#include "vuz/common/HardwareDevice.h"
#include "vuz/common/PlatformIphone.h"

namespace VUZ::GUI {

using VUZ::Types::DRect;

namespace {

// Opens a web page over the game and takes it down again when the player goes back.
// StartUIWebViewBrowser checks and escapes the url, then launches a controller the size of the
// screen. The launch takes its page view from the installed factory, so SetWebPageViewFactory has
// to run before it. A tap on Back runs the bar's left action, which arms a timer on the main run
// loop; when that fires, the page view goes and the end method is called.
WebPageViewFactory& Factory() {
  // Made on first use and never deleted, so it is ready for calls from other static initialisers
  // and stays valid while the program exits.
  static WebPageViewFactory* factory = new WebPageViewFactory();
  return *factory;
}

constexpr float kUpright = 1.5707964f;

}  // namespace

void SetWebPageViewFactory(WebPageViewFactory factory) {
  Factory() = std::move(factory);
}

WebPageView* CreateWebPageView() {
  return Factory() ? Factory()() : nullptr;
}

UIWebNavigationBarView* UIWebNavigationBarView::initWithTitle(const std::string& title, const DRect& frame) {
  m_Frame = frame;
  // Only the top of `frame` survives this call: x, width and height are replaced from the screen,
  // so m_BarFrame has to be computed after it. A 480-wide screen gives a bar from x -1 with width
  // 482.
  objectsFramePerOrientation();
  m_BarFrame = DRect(-1, 0, m_Frame.GetWidth() + 2, kBarHeight);
  m_Title = title;
  m_nAutoresizingMask = 2;
  return this;
}

UIWebNavigationBarView* UIWebNavigationBarView::initBasicWithTitle(const std::string& title, int y) {
  m_Frame = DRect(0, y, 320, kBarHeight);
  m_BarFrame = DRect(-1, 0, 322, kBarHeight);
  m_Title = title;
  // 34 = 2 + 32: flexible width and flexible bottom margin.
  m_nAutoresizingMask = 34;
  return this;
}

void UIWebNavigationBarView::objectsFramePerOrientation() {
  const int y = m_Frame.top;
  m_Frame = DRect(0, y, VUZ::Common::HardwareDevice::GetScreenWidth(), kBarHeight);
}

void UIWebNavigationBarView::setNavBarLeftBtnWithTitle(const std::string& title) {
  m_bHasLeft = true;
  m_LeftTitle = title;
}

void UIWebNavigationBarView::setNavBarRightBtnWithTitle(const std::string& title) {
  m_bHasRight = true;
  m_RightTitle = title;
}

bool UIWebNavigationBarView::TapLeft() {
  if (!m_bHasLeft) return false;
  // A button without a target still counts as tapped: nothing runs, but the result is true.
  if (m_LeftAction) m_LeftAction();
  return true;
}

bool UIWebNavigationBarView::TapRight() {
  if (!m_bHasRight) return false;
  if (m_RightAction) m_RightAction();
  return true;
}

UIWebController::UIWebController(const DRect& frame) : m_Bounds(0, 0, frame.GetWidth(), frame.GetHeight()) {}

UIWebController::~UIWebController() {
  // The pending timer's callback holds `this`, so it must not outlive the controller. The end
  // method is not called from here.
  if (m_nPending != 0) host::RunLoop::Main().CancelTimer(m_nPending);
  if (m_pWebView != nullptr) m_pWebView->Remove();
  delete m_pWebView;
  delete m_navBar;
}

bool UIWebController::launchUIWebViewBrowser(const std::string& url) {
  m_pWebView = CreateWebPageView();
  if (m_pWebView == nullptr) return false;
  const int w = m_Bounds.GetWidth();
  const int h = m_Bounds.GetHeight();
  m_navBar = new UIWebNavigationBarView();
  m_navBar->initWithTitle("", DRect(0, 0, w, UIWebNavigationBarView::kBarHeight));
  m_navBar->setNavBarLeftBtnWithTitle("Back");
  m_navBar->addLeftButtonTarget([this] { backtoGameAction(); });
  // The page starts below the bar and gives up its height: bounds of 480 x 320 leave it 480 x 276
  // at y 44.
  m_pWebView->SetFrame(
      DRect(0, UIWebNavigationBarView::kBarHeight, w, h - UIWebNavigationBarView::kBarHeight));
  m_pWebView->SetScalesPageToFit(true);
  // 18 = 2 + 16: flexible width and flexible height.
  m_pWebView->SetAutoresizingMask(18);
  m_pWebView->LoadUrl(url);
  // Stands upright over the landscape game.
  m_pWebView->Show(kUpright);
  m_bShowing = true;
  return true;
}

void UIWebController::backtoGameAction() {
  if (!m_bShowing) return;
  // Another tap restarts the wait: taps at 0 and 300 ms close the browser at 700 ms.
  if (m_nPending != 0) host::RunLoop::Main().CancelTimer(m_nPending);
  m_nPending = host::RunLoop::Main().AddTimer(kCloseDelayMs, [this] {
    // Cleared first, so that the destructor reached through `delete this` does not cancel the
    // timer that is running.
    m_nPending = 0;
    giveBackNotification();
    // Has to stay the last statement, as no member may be touched after it. The end method has
    // already run by now and must not delete a browser that owns itself.
    if (m_bOwnsItself) delete this;
  });
}

void UIWebController::giveBackNotification() {
  if (!m_bShowing) return;
  // Cleared before anything else, so a second call, even one made from the end method, returns at
  // once.
  m_bShowing = false;
  if (m_pWebView != nullptr) m_pWebView->Remove();
  delete m_pWebView;
  m_pWebView = nullptr;
  if (m_EndMethod != nullptr) m_EndMethod();
}

UIWebController* StartUIWebViewBrowser(const char* url, void*, UIWebController::EndMethod end) {
  if (url == nullptr || url[0] == '\0') return nullptr;
  std::string escaped;
  if (!VUZ::Platform::PlatformIphone::EscapeUrl(url, escaped)) return nullptr;
  const int w = VUZ::Common::HardwareDevice::GetScreenWidth();
  const int h = VUZ::Common::HardwareDevice::GetScreenHeight();
  auto* browser = new UIWebController(DRect(0, 0, w, h));
  browser->m_EndMethod = end;
  browser->m_bOwnsItself = true;
  if (!browser->launchUIWebViewBrowser(escaped)) {
    // A failed launch never showed the browser, so no Back will delete it and `end` is not called.
    delete browser;
    return nullptr;
  }
  return browser;
}

}  // namespace VUZ::GUI
