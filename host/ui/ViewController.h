// ViewController: owns one screen's view (loaded on first use), its title and navigation item,
// and the controllers it presents full screen or pushes on a NavigationController. Presenting
// adds the presented view over the presenting controller's window; dismissing takes it away
// once the dismissal's animation (0.3 s on the run loop's clock, or the next turn when not
// animated) has ended, and only then tells the controller its view disappeared. Used by the
// social-network client's screens. Stands on View, Screen, BarItems and RunLoop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/ui/BarItems.h"
#include "host/ui/Screen.h"
#include "host/ui/View.h"

namespace host::ui {

class NavigationController;

class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  static constexpr double kTransitionSeconds = 0.3;

  ViewController() = default;
  virtual ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // The view, loaded (loadView, then viewDidLoad) on first use.
  const std::shared_ptr<View>& view();
  bool isViewLoaded() const { return view_ != nullptr; }
  // Drops a loaded view that is not on screen and tells viewDidUnload.
  void unloadView();

  const std::string& title() const { return title_; }
  // Also the navigation item's title.
  virtual void setTitle(const std::string& title);
  NavigationItem& navigationItem() { return navigationItem_; }

  ViewController* parentViewController() const { return parent_; }
  // The navigation controller this controller (or an ancestor) sits in.
  NavigationController* navigationController() const;
  ViewController* presentingViewController() const { return presenting_; }
  const std::shared_ptr<ViewController>& presentedViewController() const { return presented_; }

  // Shows `controller` over this controller's window (full size); completion after the
  // transition.
  void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                             std::function<void()> completion = nullptr);
  // Dismisses what this controller presented, or, when it presented nothing, this controller
  // itself from its presenter.
  void dismissViewController(bool animated, std::function<void()> completion = nullptr);

  // Rotation: the orientations the screen follows (portrait only by default).
  virtual bool shouldAutorotateToInterfaceOrientation(int orientation) const {
    return orientation == kPortrait;
  }
  virtual void willRotateToInterfaceOrientation(int orientation, double durationSeconds) {
    (void)orientation, (void)durationSeconds;
  }
  // Asks the controller to follow a new device orientation: when it agrees,
  // willRotateToInterfaceOrientation runs (before the screen changes) and true is returned.
  bool RotateTo(int orientation);

  // Shows a controller as the whole content of a window (tests and the program's screens).
  static void ShowInWindow(const std::shared_ptr<Window>& window,
                           const std::shared_ptr<ViewController>& root);
  // Forgets every controller shown in a window (tests).
  static void RemoveAllRootsForTesting();

 protected:
  // Makes the view; by default a plain view of the screen's application frame size.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewDidUnload() {}
  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewDidAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }
  virtual void viewDidDisappear(bool animated) { (void)animated; }
  void setView(std::shared_ptr<View> view) { view_ = std::move(view); }

 private:
  friend class NavigationController;
  std::shared_ptr<View> view_;
  std::string title_;
  NavigationItem navigationItem_;
  ViewController* parent_ = nullptr;
  ViewController* presenting_ = nullptr;
  std::shared_ptr<ViewController> presented_;
};
using ViewControllerPtr = std::shared_ptr<ViewController>;

// A stack of controllers under a navigation bar that shows the top one's navigation item.
class NavigationController : public ViewController {
 public:
  static std::shared_ptr<NavigationController> WithRoot(std::shared_ptr<ViewController> root);
  void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
  void popViewController(bool animated);
  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
  ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
  const std::shared_ptr<NavigationBar>& navigationBar() const { return bar_; }
  // Shows the top controller's navigation item again (after it changed its items).
  void updateNavigationBar();
  ~NavigationController() override;

 protected:
  void loadView() override;

 private:
  void ShowTop();
  std::vector<std::shared_ptr<ViewController>> stack_;
  std::shared_ptr<NavigationBar> bar_;
};

}  // namespace host::ui
