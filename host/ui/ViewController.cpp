// ViewController and NavigationController.
#include "host/ui/ViewController.h"

#include <algorithm>
#include <map>

#include "host/core/RunLoop.h"

namespace host::ui {

namespace {
// Loads controllers' views on demand, moves those views in and out of the view tree, and calls the
// appearance hooks around each move. Presented controllers and navigation stacks are owned through
// shared pointers, while the links back to presenter and parent are raw and are cleared when
// either side goes. Presenting and dismissing finish later on the main run loop; pushing and
// popping finish before they return. Roots shown in windows stay in a static list until a test
// clears it.
std::vector<std::shared_ptr<ViewController>>& Roots() {
  static std::vector<std::shared_ptr<ViewController>> roots;
  return roots;
}
// Runs fn after the transition: on the clock for an animated one, on the next turn otherwise.
void AfterTransition(const std::string& name, bool animated, std::function<void()> fn) {
  if (animated) {
    // No changes are passed: the call only logs the transition and times its end.
    View::Animate(name, ViewController::kTransitionSeconds, AnimationCurve::EaseInOut, nullptr,
                  [fn = std::move(fn)](bool) { fn(); });
  } else {
    host::RunLoop::Main().Post(std::move(fn));
  }
}
}  // namespace

ViewController::~ViewController() {
  // The presented controller may be held elsewhere and outlive this one.
  if (presented_) presented_->presenting_ = nullptr;
}

const std::shared_ptr<View>& ViewController::view() {
  if (!view_) {
    loadView();
    // An overridden loadView may set no view; an empty one then stands in, so callers always get a
    // view.
    if (!view_) view_ = std::make_shared<View>();
    // Runs once view_ is set, so calling view() from the hook does not load again.
    viewDidLoad();
  }
  return view_;
}

void ViewController::loadView() {
  const Rect frame = Screen::Main().applicationFrame();
  view_ = std::make_shared<View>(Rect(0, 0, frame.width(), frame.height()));
  view_->setBackgroundColor(Color::White());
}

void ViewController::unloadView() {
  // A view still in a tree is kept. After a drop, the next view() call loads a fresh one.
  if (!view_ || view_->superview()) return;
  view_.reset();
  viewDidUnload();
}

void ViewController::setTitle(const std::string& title) {
  title_ = title;
  navigationItem_.setTitle(title);
  if (NavigationController* nav = navigationController()) nav->updateNavigationBar();
}

// The search starts at the parent, so a navigation controller does not find itself.
NavigationController* ViewController::navigationController() const {
  for (ViewController* p = parent_; p; p = p->parent_)
    if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
  return nullptr;
}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           std::function<void()> completion) {
  // One presentation at a time: while one is up, another request is ignored and its completion is
  // not called.
  if (!controller || controller.get() == this || presented_) return;
  presented_ = controller;
  controller->presenting_ = this;
  // Over the window that holds this controller's view, or over the view's topmost ancestor.
  View* host = view().get();
  while (host->superview()) host = host->superview();
  const std::shared_ptr<View>& shown = controller->view();
  shown->setFrame(host->bounds());
  controller->viewWillAppear(animated);
  host->addSubview(shown);
  // The pending callback does not keep the controller alive; if it is gone, viewDidAppear is
  // skipped but the completion still runs.
  std::weak_ptr<ViewController> weak = controller;
  AfterTransition("presentViewController", animated, [weak, animated, completion = std::move(completion)] {
    if (auto c = weak.lock()) c->viewDidAppear(animated);
    if (completion) completion();
  });
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
  if (!presented_) {
    // The presenter has this controller in presented_, so the forwarded call takes the path below.
    // With no presenter either, nothing happens and the completion is dropped.
    if (presenting_) presenting_->dismissViewController(animated, std::move(completion));
    return;
  }
  // Emptying the slot now lets a new presentation start before this transition ends. The
  // callback's copy of the pointer keeps the dismissed controller alive until its view is removed.
  std::shared_ptr<ViewController> gone = std::move(presented_);
  presented_.reset();
  gone->presenting_ = nullptr;
  gone->viewWillDisappear(animated);
  AfterTransition("dismissViewController", animated, [gone, animated, completion = std::move(completion)] {
    if (gone->view_) gone->view_->removeFromSuperview();
    gone->viewDidDisappear(animated);
    if (completion) completion();
  });
}

bool ViewController::RotateTo(int orientation) {
  if (!shouldAutorotateToInterfaceOrientation(orientation)) return false;
  willRotateToInterfaceOrientation(orientation, Screen::Main().statusBarOrientationAnimationDuration());
  Screen::Main().setStatusBarOrientation(orientation);
  return true;
}

void ViewController::ShowInWindow(const std::shared_ptr<Window>& window,
                                  const std::shared_ptr<ViewController>& root) {
  if (!window || !root) return;
  const std::shared_ptr<View>& v = root->view();
  v->setFrame(window->bounds());
  root->viewWillAppear(false);
  window->addSubview(v);
  root->viewDidAppear(false);
  // The window owns only the view, so this list is what keeps the controller alive.
  Roots().push_back(root);
}

void ViewController::RemoveAllRootsForTesting() {
  // Taking the list out first leaves it empty while views are removed, and the local copy keeps
  // the controllers alive until then.
  auto roots = std::move(Roots());
  Roots().clear();
  for (auto& root : roots)
    if (root->view_) root->view_->removeFromSuperview();
}

std::shared_ptr<NavigationController> NavigationController::WithRoot(std::shared_ptr<ViewController> root) {
  auto nav = std::make_shared<NavigationController>();
  // The navigation view is not loaded yet, so this only fills the stack; loadView shows the root
  // later.
  nav->pushViewController(std::move(root), false);
  return nav;
}

NavigationController::~NavigationController() {
  // Controllers held elsewhere can outlive the stack and must not keep a pointer to it.
  for (auto& c : stack_) c->parent_ = nullptr;
}

void NavigationController::loadView() {
  ViewController::loadView();
  bar_ = std::make_shared<NavigationBar>(Rect(0, 0, view_->bounds().width(), Toolbar::kHeight));
  bar_->setAutoresizingMask(kFlexibleWidth);
  view_->addSubview(bar_);
  // Comes last because ShowTop needs both view_ and bar_. After an unload it also puts the current
  // top controller back.
  ShowTop();
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
  if (!controller) return;
  // Only the view leaves the tree; the covered controller stays on the stack and is shown again by
  // a pop.
  if (ViewController* top = topViewController(); top && top->view_) top->view_->removeFromSuperview();
  controller->parent_ = this;
  stack_.push_back(std::move(controller));
  // Adds a log entry only; the new view is in place without waiting for it.
  if (animated) View::Animate("pushViewController", kTransitionSeconds, AnimationCurve::EaseInOut, nullptr);
  if (view_) ShowTop();
}

void NavigationController::popViewController(bool animated) {
  // The root controller is never popped.
  if (stack_.size() < 2) return;
  std::shared_ptr<ViewController> gone = stack_.back();
  stack_.pop_back();
  gone->viewWillDisappear(animated);
  if (gone->view_) gone->view_->removeFromSuperview();
  gone->viewDidDisappear(animated);
  // Cleared after the hooks, so they can still reach the navigation controller.
  gone->parent_ = nullptr;
  if (view_) ShowTop();
}

void NavigationController::updateNavigationBar() {
  if (bar_) bar_->showItem(stack_.empty() ? nullptr : &stack_.back()->navigationItem());
}

void NavigationController::ShowTop() {
  updateNavigationBar();
  if (stack_.empty() || !view_) return;
  ViewController* top = stack_.back().get();
  const std::shared_ptr<View>& v = top->view();
  const Rect b = view_->bounds();
  // The top view fills the space below the bar, and its mask makes it follow later size changes of
  // the navigation view.
  v->setFrame(Rect(0, Toolbar::kHeight, b.width(), b.height() - Toolbar::kHeight));
  v->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  top->viewWillAppear(false);
  view_->addSubview(v);
  top->viewDidAppear(false);
  // Loading the view or its appearance hooks may have changed the navigation item since the first
  // update.
  updateNavigationBar();
}

}  // namespace host::ui
