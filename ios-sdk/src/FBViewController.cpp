// FBViewController: bars, canvas and button presses.
#include "ios-sdk/src/FBViewController.h"

#include "host/ui/View.h"

namespace fbsdk {

using host::ui::BarButtonItem;

// Keeps a Cancel and a Done button in step with how the screen is shown, and turns their presses
// into delegate calls and dismissal. A change of button or title runs updateBar, which picks the
// controller's own toolbar when there is a presenter, or else the navigation bar. Both button
// actions end in ButtonPressed, which dismisses only while autoDismiss_ is set and a presenter
// exists. The controller must be owned by a shared_ptr before it is presented or a button is
// pressed, since both paths call shared_from_this.
FBViewController::FBViewController() {
  cancelButton_ = BarButtonItem::System(BarButtonItem::SystemItem::Cancel);
  doneButton_ = BarButtonItem::System(BarButtonItem::SystemItem::Done);
  WireButtons();
}

FBViewController::~FBViewController() {
  // A caller may keep a button; it must not reach a controller that is gone.
  if (cancelButton_) cancelButton_->setAction(nullptr);
  if (doneButton_) doneButton_->setAction(nullptr);
}

// Captures a raw pointer because the controller owns its buttons and each button holds its action,
// so a captured shared_ptr would form a cycle. The constructor also calls this, when
// shared_from_this cannot work yet. Running it again just sets both actions anew.
void FBViewController::WireButtons() {
  // Buttons point at the controller without owning it; the destructor and a replacement
  // take the actions back.
  FBViewController* self = this;
  if (cancelButton_) cancelButton_->setAction([self] { self->cancelButtonPressed(); });
  if (doneButton_) doneButton_->setAction([self] { self->doneButtonPressed(); });
}

void FBViewController::presentModallyFromViewController(host::ui::ViewController& viewController,
                                                        bool animated, FBModalCompletionHandler handler) {
  handler_ = std::move(handler);
  dismissAnimated_ = animated;
  viewController.presentViewController(std::static_pointer_cast<host::ui::ViewController>(shared_from_this()),
                                       animated);
  // Set after the present call because viewDidLoad clears the flag: if presenting loads the view
  // for the first time, a value set earlier would be lost and the buttons would no longer dismiss.
  autoDismiss_ = true;
}

// Null is allowed and takes the button off the bar. A new button loses any action the caller gave
// it, because WireButtons points it at this controller; the old one is detached first since the
// caller may still hold it.
void FBViewController::setCancelButton(host::ui::BarButtonItemPtr button) {
  if (button == cancelButton_) return;
  if (cancelButton_) cancelButton_->setAction(nullptr);
  cancelButton_ = std::move(button);
  WireButtons();
  updateBar();
}

void FBViewController::setDoneButton(host::ui::BarButtonItemPtr button) {
  if (button == doneButton_) return;
  if (doneButton_) doneButton_->setAction(nullptr);
  doneButton_ = std::move(button);
  WireButtons();
  updateBar();
}

void FBViewController::setTitle(const std::string& title) {
  host::ui::ViewController::setTitle(title);
  updateBar();
}

host::ui::ViewController* FBViewController::compatiblePresentingViewController() const {
  return presentingViewController();
}

void FBViewController::viewDidLoad() {
  host::ui::ViewController::viewDidLoad();
  const std::shared_ptr<host::ui::View>& root = view();
  root->setAutoresizesSubviews(true);
  canvasView_ = std::make_shared<host::ui::View>(root->bounds());
  canvasView_->setAutoresizingMask(host::ui::kFlexibleWidth | host::ui::kFlexibleHeight);
  root->addSubview(canvasView_);
  // Behind its siblings, so subviews already added to the root stay visible above the canvas.
  root->sendSubviewToBack(canvasView_.get());
  autoDismiss_ = false;
  WireButtons();
  updateBar();
}

void FBViewController::viewDidDisappear(bool animated) {
  host::ui::ViewController::viewDidDisappear(animated);
  // A handler serves one presentation; dropping it here also releases whatever it captured.
  handler_ = nullptr;
}

void FBViewController::updateBar() {
  if (compatiblePresentingViewController()) {
    updateBarForPresentedMode();
  } else if (host::ui::NavigationController* nav = navigationController()) {
    // A pushed screen shows Done alone; cancelButton_ is not placed on the navigation bar.
    navigationItem().setRightBarButtonItem(doneButton_);
    nav->updateNavigationBar();
  }
}

void FBViewController::updateBarForPresentedMode() {
  // Setters may run before the view exists. Nothing is lost by returning, as viewDidLoad calls
  // updateBar once the canvas is there.
  if (!isViewLoaded()) return;
  const std::shared_ptr<host::ui::View>& root = view();
  // With no button the whole bar goes, title included, and the canvas takes back the full bounds.
  if (!doneButton_ && !cancelButton_) {
    if (toolbar_) {
      toolbar_->removeFromSuperview();
      toolbar_.reset();
    }
    if (canvasView_) canvasView_->setFrame(root->bounds());
    return;
  }
  if (!toolbar_) {
    toolbar_ = std::make_shared<host::ui::Toolbar>();
    toolbar_->setBarStyle(host::ui::BarStyle::Default);
    toolbar_->setAutoresizingMask(host::ui::kFlexibleWidth);
    root->addSubview(toolbar_);
  }
  const bool hasTitle = !title().empty();
  auto flex = [] { return BarButtonItem::System(BarButtonItem::SystemItem::FlexibleSpace); };
  if (hasTitle) {
    if (!titleLabel_) {
      auto label = std::make_shared<host::ui::Label>();
      label->setBold(true);
      label->setFontSize(20);
      label->setBackgroundColor(host::ui::Color::Clear());
      label->setTextColor(host::ui::Color{1.0, 1.0, 1.0, 1.0});
      label->setTextAlignment(host::ui::TextAlignment::Center);
      label->setShadowColor(host::ui::Color::Black(0.5));
      titleLabel_ = BarButtonItem::WithCustomView(label);
    }
    // The cast holds because titleLabel_ is created only above, always around a Label. The label
    // is reused, so each pass must set its text and size again.
    auto* label = static_cast<host::ui::Label*>(titleLabel_->customView().get());
    label->setText(title());
    label->sizeToFit();
  }
  std::vector<host::ui::BarButtonItemPtr> items;
  if (cancelButton_ && !doneButton_) {
    items.push_back(cancelButton_);
    // The extra space on the side without a button offsets the button's width. If flexible spaces
    // share the free width equally, a 320 wide bar with a 60 wide Cancel and an 80 wide title
    // leaves 180, or 60 each: the title runs from 120 to 200, centred on 160.
    if (hasTitle) items.insert(items.end(), {flex(), titleLabel_, flex(), flex()});
  } else if (!cancelButton_ && doneButton_) {
    if (hasTitle) {
      items = {flex(), flex(), titleLabel_, flex(), doneButton_};
    } else {
      items = {flex(), doneButton_};
    }
  } else {
    // Both buttons exist here, since the case with neither returned earlier.
    items.push_back(cancelButton_);
    items.push_back(flex());
    if (hasTitle) items.insert(items.end(), {titleLabel_, flex()});
    items.push_back(doneButton_);
  }
  const host::ui::Size fitted = toolbar_->sizeThatFits(root->bounds().size);
  toolbar_->setFrame(host::ui::Rect(0, 0, root->bounds().width(), fitted.height));
  if (canvasView_) {
    const host::ui::Rect b = root->bounds();
    // The canvas starts where the bar ends: bounds of 320 by 480 at the origin and a fitted height
    // of 44 give a canvas at y 44 that is 436 high.
    canvasView_->setFrame(
        host::ui::Rect(b.minX(), b.minY() + fitted.height, b.width(), b.height() - fitted.height));
  }
  toolbar_->setItems(std::move(items));
}

void FBViewController::cancelButtonPressed() {
  ButtonPressed(false);
}

void FBViewController::doneButtonPressed() {
  ButtonPressed(true);
}

void FBViewController::ButtonPressed(bool done) {
  // The handler or the delegate may drop the last outside reference.
  std::shared_ptr<host::ui::ViewController> keep = shared_from_this();
  if (delegate_) {
    if (done) {
      delegate_->facebookViewControllerDoneWasPressed(*this);
    } else {
      delegate_->facebookViewControllerCancelWasPressed(*this);
    }
  }
  // Read after the delegate has run, because the delegate may already have dismissed the screen.
  host::ui::ViewController* presenter = compatiblePresentingViewController();
  if (!autoDismiss_ || !presenter) return;
  presenter->dismissViewController(dismissAnimated_);
  logInsights(!done);
  if (FBModalCompletionHandler handler = handler_) handler(*this, done);
}

}  // namespace fbsdk
