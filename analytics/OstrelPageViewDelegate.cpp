// OstrelPageViewDelegate: the counting proxy.
#include "analytics/OstrelPageViewDelegate.h"

#include <mutex>

#include "analytics/OstrelImpl.h"
#include "analytics/OstrelUtil.h"

namespace {
// Owns the proxies, since controllers are handed only plain pointers to them. The list grows with
// each wrapped controller and is emptied only by ResetForTesting.
std::vector<std::unique_ptr<OstrelPageViewDelegate>>& Proxies() {
  static auto* proxies = new std::vector<std::unique_ptr<OstrelPageViewDelegate>>();
  return *proxies;
}

// Formats the controllers for the log: two entries, the second null, give "(first, (null))", and
// an empty list gives "()".
std::string List(const OstrelTabBarControllerDelegate::Controllers& controllers) {
  std::string out = "(";
  for (size_t i = 0; i < controllers.size(); ++i) {
    if (i > 0) out += ", ";
    out += controllers[i] != nullptr ? controllers[i]->description() : "(null)";
  }
  return out + ")";
}

// The increment is queued on the core's serial queue, so the page count may not have changed yet
// when this returns.
void Count() {
  OstrelImpl::instance().maybeIncrementPageView();
}
}  // namespace

// Puts a counting proxy in place of the controller's delegate and keeps the old one to forward to.
// Call it once per controller: a second call would wrap the first proxy, and one shown page would
// run Count twice. A null target, or one of another kind, is left alone.
void OstrelPageViewDelegate::createDelegateOnTarget(OstrelPageController* target) {
  if (auto* navigation = dynamic_cast<OstrelNavigationController*>(target)) {
    // The old delegate must be read before setDelegate replaces it, or the proxy would forward to
    // itself. It may be null; the callbacks check for that.
    auto proxy = std::make_unique<OstrelPageViewDelegate>(navigation->delegate(), nullptr);
    navigation->setDelegate(proxy.get());
    // Moving the unique_ptr leaves the proxy at the same address, so the pointer given to the
    // controller stays valid, also when the vector reallocates.
    Proxies().push_back(std::move(proxy));
  } else if (auto* tabBar = dynamic_cast<OstrelTabBarController*>(target)) {
    auto proxy = std::make_unique<OstrelPageViewDelegate>(nullptr, tabBar->delegate());
    tabBar->setDelegate(proxy.get());
    Proxies().push_back(std::move(proxy));
  }
}

size_t OstrelPageViewDelegate::ProxyCount() {
  return Proxies().size();
}

// Frees the proxies without restoring the old delegates, so controllers wrapped earlier must not
// make delegate calls afterwards.
void OstrelPageViewDelegate::ResetForTesting() {
  Proxies().clear();
}

// createDelegateOnTarget passes at most one non-null delegate. Both are borrowed, so the wrapped
// delegate must outlive its use through the proxy.
OstrelPageViewDelegate::OstrelPageViewDelegate(OstrelNavigationControllerDelegate* navigation,
                                               OstrelTabBarControllerDelegate* tabBar)
    : navigation_(navigation), tabBar_(tabBar) {
  OstrelUtil::DebugLog("OstrelPageViewDelegate: delegate[%s] created",
                       navigation != nullptr || tabBar != nullptr ? "delegate" : "(null)");
}

void OstrelPageViewDelegate::navigationControllerDidShowViewController(OstrelNavigationController& navigation,
                                                                       OstrelViewController& controller,
                                                                       bool animated) {
  OstrelUtil::Guard([&] {
    // The wrapped delegate hears of the page before it is counted. Counting doesn't depend on
    // there being one, but an exception from it would skip Count.
    if (navigation_ != nullptr)
      navigation_->navigationControllerDidShowViewController(navigation, controller, animated);
    OstrelUtil::DebugLog("OstrelPageViewDelegate: Navigation View [%s], incremented pageViewCount",
                         navigation.description().c_str());
    Count();
  });
}

// Only forwards and logs. The page is counted in the did-show callback, so a single display isn't
// counted at both stages.
void OstrelPageViewDelegate::navigationControllerWillShowViewController(
    OstrelNavigationController& navigation, OstrelViewController& controller, bool animated) {
  OstrelUtil::Guard([&] {
    OstrelUtil::DebugLog(
        "OstrelPageViewDelegate: navigation controller [%s], view controller [%s], animated [%d]",
        navigation.description().c_str(), controller.description().c_str(), animated ? 1 : 0);
    if (navigation_ != nullptr)
      navigation_->navigationControllerWillShowViewController(navigation, controller, animated);
  });
}

bool OstrelPageViewDelegate::tabBarControllerShouldSelectViewController(OstrelTabBarController& tabBar,
                                                                        OstrelViewController& controller) {
  // With no wrapped delegate the selection is allowed. The same answer stands if the guarded body
  // ends before the delegate has replied.
  bool result = true;
  OstrelUtil::Guard([&] {
    OstrelUtil::DebugLog("OstrelPageViewDelegate: tabbar controller [%s] view controller [%s]",
                         tabBar.description().c_str(), controller.description().c_str());
    if (tabBar_ != nullptr) result = tabBar_->tabBarControllerShouldSelectViewController(tabBar, controller);
  });
  return result;
}

// Counts here and not in the should-select callback, where the delegate may still refuse the tab.
// Each call counts, with or without a wrapped delegate.
void OstrelPageViewDelegate::tabBarControllerDidSelectViewController(OstrelTabBarController& tabBar,
                                                                     OstrelViewController& controller) {
  OstrelUtil::Guard([&] {
    OstrelUtil::DebugLog(
        "OstrelPageViewDelegate:  tabBarController [%s], viewController [%s], incremented pageViewCount",
        tabBar.description().c_str(), controller.description().c_str());
    if (tabBar_ != nullptr) tabBar_->tabBarControllerDidSelectViewController(tabBar, controller);
    Count();
  });
}

// Customizing the tab bar shows no page, so this callback and the two after it forward and log but
// never count.
void OstrelPageViewDelegate::tabBarControllerWillBeginCustomizingViewControllers(
    OstrelTabBarController& tabBar, const Controllers& controllers) {
  OstrelUtil::Guard([&] {
    OstrelUtil::DebugLog("OstrelPageViewDelegate: tabBarController [%s], viewController [%s]",
                         tabBar.description().c_str(), List(controllers).c_str());
    if (tabBar_ != nullptr) tabBar_->tabBarControllerWillBeginCustomizingViewControllers(tabBar, controllers);
  });
}

void OstrelPageViewDelegate::tabBarControllerWillEndCustomizingViewControllers(OstrelTabBarController& tabBar,
                                                                               const Controllers& controllers,
                                                                               bool changed) {
  OstrelUtil::Guard([&] {
    OstrelUtil::DebugLog("OstrelPageViewDelegate: tabBarController [%s], viewController [%s], changed [%d]",
                         tabBar.description().c_str(), List(controllers).c_str(), changed ? 1 : 0);
    // The delegate gets the original list and flag; the text built by List serves the log alone.
    if (tabBar_ != nullptr)
      tabBar_->tabBarControllerWillEndCustomizingViewControllers(tabBar, controllers, changed);
  });
}

void OstrelPageViewDelegate::tabBarControllerDidEndCustomizingViewControllers(OstrelTabBarController& tabBar,
                                                                              const Controllers& controllers,
                                                                              bool changed) {
  OstrelUtil::Guard([&] {
    OstrelUtil::DebugLog("OstrelPageViewDelegate: tabBarController [%s], viewControllers [%s], changed [%d]",
                         tabBar.description().c_str(), List(controllers).c_str(), changed ? 1 : 0);
    // Without a wrapped delegate the end of customizing leaves nothing but the log line.
    if (tabBar_ != nullptr)
      tabBar_->tabBarControllerDidEndCustomizingViewControllers(tabBar, controllers, changed);
  });
}
