// Page-view counting. OstrelPageController and its navigation and tab-bar kinds are the small
// controller and delegate interfaces the agent needs from an interface toolkit; an
// OstrelPageViewDelegate proxy takes a controller's delegate slot, passes each message on to
// the delegate it wrapped and, when a page was shown or selected, asks the agent core for a
// page-view increment. Stands on OstrelImpl and OstrelUtil.
#pragma once

#include <memory>
#include <string>
#include <vector>

class OstrelViewController {
 public:
  virtual ~OstrelViewController() = default;
  virtual std::string description() const { return "view controller"; }
};

class OstrelNavigationController;
class OstrelTabBarController;

// Delegate of a navigation controller; every message is optional (the defaults do nothing).
class OstrelNavigationControllerDelegate {
 public:
  virtual ~OstrelNavigationControllerDelegate() = default;
  virtual void navigationControllerDidShowViewController(OstrelNavigationController& navigation,
                                                         OstrelViewController& controller, bool animated) {
    (void)navigation, (void)controller, (void)animated;
  }
  virtual void navigationControllerWillShowViewController(OstrelNavigationController& navigation,
                                                          OstrelViewController& controller, bool animated) {
    (void)navigation, (void)controller, (void)animated;
  }
};

// Delegate of a tab bar controller; every message is optional (a selection is allowed by
// default).
class OstrelTabBarControllerDelegate {
 public:
  using Controllers = std::vector<OstrelViewController*>;
  virtual ~OstrelTabBarControllerDelegate() = default;
  virtual bool tabBarControllerShouldSelectViewController(OstrelTabBarController& tabBar,
                                                          OstrelViewController& controller) {
    (void)tabBar, (void)controller;
    return true;
  }
  virtual void tabBarControllerDidSelectViewController(OstrelTabBarController& tabBar,
                                                       OstrelViewController& controller) {
    (void)tabBar, (void)controller;
  }
  virtual void tabBarControllerWillBeginCustomizingViewControllers(OstrelTabBarController& tabBar,
                                                                   const Controllers& controllers) {
    (void)tabBar, (void)controllers;
  }
  virtual void tabBarControllerWillEndCustomizingViewControllers(OstrelTabBarController& tabBar,
                                                                 const Controllers& controllers,
                                                                 bool changed) {
    (void)tabBar, (void)controllers, (void)changed;
  }
  virtual void tabBarControllerDidEndCustomizingViewControllers(OstrelTabBarController& tabBar,
                                                                const Controllers& controllers,
                                                                bool changed) {
    (void)tabBar, (void)controllers, (void)changed;
  }
};

// Any controller the facade's logAllPageViews may be given.
class OstrelPageController : public OstrelViewController {};

class OstrelNavigationController : public OstrelPageController {
 public:
  OstrelNavigationControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(OstrelNavigationControllerDelegate* delegate) { delegate_ = delegate; }
  std::string description() const override { return "navigation controller"; }

 private:
  OstrelNavigationControllerDelegate* delegate_ = nullptr;
};

class OstrelTabBarController : public OstrelPageController {
 public:
  OstrelTabBarControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(OstrelTabBarControllerDelegate* delegate) { delegate_ = delegate; }
  std::string description() const override { return "tab bar controller"; }

 private:
  OstrelTabBarControllerDelegate* delegate_ = nullptr;
};

class OstrelPageViewDelegate : public OstrelNavigationControllerDelegate,
                               public OstrelTabBarControllerDelegate {
 public:
  // Installs a proxy on a navigation or tab bar controller; nothing for other controllers.
  // Proxies live for the rest of the process.
  static void createDelegateOnTarget(OstrelPageController* target);
  static size_t ProxyCount();
  static void ResetForTesting();

  OstrelPageViewDelegate(OstrelNavigationControllerDelegate* navigation,
                         OstrelTabBarControllerDelegate* tabBar);

  void navigationControllerDidShowViewController(OstrelNavigationController& navigation,
                                                 OstrelViewController& controller, bool animated) override;
  void navigationControllerWillShowViewController(OstrelNavigationController& navigation,
                                                  OstrelViewController& controller, bool animated) override;
  bool tabBarControllerShouldSelectViewController(OstrelTabBarController& tabBar,
                                                  OstrelViewController& controller) override;
  void tabBarControllerDidSelectViewController(OstrelTabBarController& tabBar,
                                               OstrelViewController& controller) override;
  void tabBarControllerWillBeginCustomizingViewControllers(OstrelTabBarController& tabBar,
                                                           const Controllers& controllers) override;
  void tabBarControllerWillEndCustomizingViewControllers(OstrelTabBarController& tabBar,
                                                         const Controllers& controllers,
                                                         bool changed) override;
  void tabBarControllerDidEndCustomizingViewControllers(OstrelTabBarController& tabBar,
                                                        const Controllers& controllers,
                                                        bool changed) override;

 private:
  OstrelNavigationControllerDelegate* navigation_;
  OstrelTabBarControllerDelegate* tabBar_;
};
