// FBViewController: the base of the client's full-screen screens (the friend and place pickers
// and the user settings screen). It owns a Cancel and a Done button, shows them with the title
// on a toolbar of its own when presented (or Done on the navigation bar when pushed), gives
// subclasses a canvas view below the bar, and reports presses to its delegate and, once per
// presentation, to a completion handler. Stands on host/ui's view controllers and bars.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/ui/BarItems.h"
#include "host/ui/ViewController.h"

namespace fbsdk {

class FBViewController;

// Usage events the screens log when a button dismissed them.
inline constexpr const char* FBInsightsEventNameFriendPickerUsage = "fb_friend_picker_usage";
inline constexpr const char* FBInsightsEventNamePlacePickerUsage = "fb_place_picker_usage";
inline constexpr const char* FBInsightsEventParameterDialogOutcome = "fb_dialog_outcome";

class FBViewControllerDelegate {
 public:
  virtual ~FBViewControllerDelegate() = default;
  virtual void facebookViewControllerCancelWasPressed(FBViewController& sender) { (void)sender; }
  virtual void facebookViewControllerDoneWasPressed(FBViewController& sender) { (void)sender; }
};

// (sender, true when Done was pressed, false for Cancel)
using FBModalCompletionHandler = std::function<void(FBViewController& sender, bool donePressed)>;

class FBViewController : public host::ui::ViewController {
 public:
  FBViewController();
  ~FBViewController() override;

  void presentModallyFromViewController(host::ui::ViewController& viewController, bool animated,
                                        FBModalCompletionHandler handler);

  const host::ui::BarButtonItemPtr& cancelButton() const { return cancelButton_; }
  void setCancelButton(host::ui::BarButtonItemPtr button);
  const host::ui::BarButtonItemPtr& doneButton() const { return doneButton_; }
  void setDoneButton(host::ui::BarButtonItemPtr button);
  FBViewControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(FBViewControllerDelegate* delegate) { delegate_ = delegate; }
  const std::shared_ptr<host::ui::Toolbar>& toolbar() const { return toolbar_; }
  const std::shared_ptr<host::ui::View>& canvasView() const { return canvasView_; }
  const host::ui::BarButtonItemPtr& titleLabel() const { return titleLabel_; }
  const FBModalCompletionHandler& handler() const { return handler_; }
  bool autoDismiss() const { return autoDismiss_; }
  bool dismissAnimated() const { return dismissAnimated_; }

  void setTitle(const std::string& title) override;
  host::ui::ViewController* compatiblePresentingViewController() const;

  // The buttons' actions (public so that a caller's own button can be pointed at them).
  void cancelButtonPressed();
  void doneButtonPressed();

  bool shouldAutorotateToInterfaceOrientation(int orientation) const override {
    (void)orientation;
    return true;
  }

 protected:
  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;
  // The usage event of a subclass; the base logs nothing.
  virtual void logInsights(bool cancelled) { (void)cancelled; }
  void updateBar();

 private:
  void updateBarForPresentedMode();
  void WireButtons();
  void ButtonPressed(bool done);

  host::ui::BarButtonItemPtr cancelButton_;
  host::ui::BarButtonItemPtr doneButton_;
  FBViewControllerDelegate* delegate_ = nullptr;
  std::shared_ptr<host::ui::Toolbar> toolbar_;
  std::shared_ptr<host::ui::View> canvasView_;
  host::ui::BarButtonItemPtr titleLabel_;
  FBModalCompletionHandler handler_;
  bool autoDismiss_ = false;
  bool dismissAnimated_ = false;
};

}  // namespace fbsdk
