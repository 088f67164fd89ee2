// OverlayHost: see OverlayHost.h.
#include "app/OverlayHost.h"

#include "host/ui/Button.h"
#include "host/ui/Screen.h"
#include "host/ui/ScrollView.h"
#include "host/ui/TextField.h"
#include "host/ui/TextInput.h"
#include "host/ui/View.h"
#include "net/service/PraxaClient.h"
#include "overlay/OverlayLabel.h"
#include "overlay/VadivOVO.h"
#include "overlay/ZUZButton.h"
#include "overlay/ZUZViewController.h"
#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Graphics.h"

namespace app {

using host::ui::Point;
using host::ui::Rect;
using host::ui::Transform;
using host::ui::View;

namespace {

// The point in the view's own coordinates.
Point LocalPoint(const View& view, Point inWindow) {
  const Transform toWindow = view.transformToWindow();
  return toWindow.invertible() ? toWindow.inverted().apply(inWindow) : inWindow;
}

// Text and pictures take no touches of their own (captions and icons lie over the buttons they
// name): labels, wait indicators, and image views that hold nothing and are not buttons.
bool Inert(const View& view) {
  if (dynamic_cast<const host::ui::Label*>(&view) || dynamic_cast<const OverlayLabel*>(&view) ||
      dynamic_cast<const host::ui::ActivityIndicator*>(&view))
    return true;
  return dynamic_cast<const host::ui::ImageView*>(&view) && !dynamic_cast<const ZUZButton*>(&view) &&
         view.subviews().empty();
}

// The deepest view under the point (in view's coordinates) that takes touches: View::hitTest,
// but passing over inert views and, as on the phone, never into a view outside its bounds.
View* HitTest(View& view, Point p) {
  // As on the phone, a view's subviews take touches only inside the view itself.
  if (view.hidden() || view.alpha() <= 0.01 || !view.userInteractionEnabled() || !view.bounds().contains(p))
    return nullptr;
  const auto& children = view.subviews();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    const Transform t = (*it)->transformToSuperview();
    if (!t.invertible()) continue;
    if (View* hit = HitTest(**it, t.inverted().apply(p))) return hit;
  }
  return Inert(view) ? nullptr : &view;
}

// The tab strip's view, when the view lies on it.
bool OnTabStrip(const View* view) {
  return ButtonWindow != nullptr && ButtonWindow->view() && view->isDescendantOf(ButtonWindow->view().get());
}

}  // namespace

OverlayHost::OverlayHost() : window_(std::make_shared<host::ui::Window>(Rect(0, 0, kWidth, kHeight))) {
  window_->setBackgroundColor(host::ui::Color::Clear());
  Praxa_SetPlayerProfile(&vadivOVO);
  controller_ = new ZUZViewController();
  zuzViewController = controller_;
  window_->addSubview(controller_->view());
  controller_->viewDidLoad();
}

OverlayHost::~OverlayHost() {
  entry_.reset();
  painter_.reset();
  touches_.clear();
  // terminateApp went before, when the application terminated; this is the release.
  if (zuzViewController == controller_) zuzViewController = nullptr;
  delete controller_;
  controller_ = nullptr;
  Praxa_SetPlayerProfile(nullptr);
}

void OverlayHost::terminateApp() {
  if (controller_) controller_->terminateApp();
}

void OverlayHost::Paint(VUZ::Legacy::Graphics& graphics) {
  if (painter_ == nullptr || painterGraphics_ != &graphics) {
    painter_ = std::make_unique<ViewPainter>(&graphics);
    painterGraphics_ = &graphics;
  }
  const Transform toScreen = painter_->FitTransform(kWidth, kHeight);
  fromScreen_ = toScreen.invertible() ? toScreen.inverted() : Transform::Identity();
  painted_ = true;
  SyncTextEntry();
  painter_->Paint(*window_, toScreen);
}

void OverlayHost::SyncTextEntry() {
  host::ui::TextField* field = host::ui::TextField::FirstResponder();
  if (field != nullptr && !field->isDescendantOf(window_.get())) field = nullptr;
  if (field != nullptr && field == entryField_.lock().get()) {
    // Return closed the entry while the field kept the keyboard: open it again.
    if (!entry_->IsFirstResponder()) entry_->BecomeFirstResponder();
    return;
  }
  entry_.reset();
  entryField_.reset();
  if (field == nullptr) return;
  entryField_ = std::static_pointer_cast<host::ui::TextField>(field->shared_from_this());
  entry_ = std::make_unique<host::ui::TextInput>(host::ui::TextInput::Frame{}, 0, 16);
  entryText_ = field->text();
  entry_->SetText(entryText_);
  entry_->onChange = [this] {
    std::shared_ptr<host::ui::TextField> target = entryField_.lock();
    if (!target) return;
    const std::string typed = entry_->Text();
    if (typed.size() > entryText_.size() && typed.compare(0, entryText_.size(), entryText_) == 0) {
      target->insertText(typed.substr(entryText_.size()));
    } else if (typed.size() < entryText_.size()) {
      target->deleteBackward();
    }
    // The field's delegate may refuse an edit: the entry follows the field.
    entryText_ = target->text();
    if (entry_->Text() != entryText_) entry_->SetText(entryText_);
  };
  entry_->onReturn = [this] {
    if (std::shared_ptr<host::ui::TextField> target = entryField_.lock()) target->pressReturn();
  };
  entry_->BecomeFirstResponder();
}

OverlayHost::Stand OverlayHost::CurrentStand() const {
  ZUZMenu* page = controller_->getCurrent();
  return {page, controller_->menuState, page != nullptr ? page->getNextMenu() : nullptr,
          controller_->menuState == 1 && controller_->menuSubState >= 4};
}

void OverlayHost::Retire(Finger& finger) {
  if (std::shared_ptr<View> view = finger.view.lock()) {
    if (auto* button = dynamic_cast<ZUZButton*>(view.get())) {
      button->touchesCancelled();
    } else if (auto* control = dynamic_cast<host::ui::Button*>(view.get())) {
      control->setHighlighted(false);
    }
  }
  finger.view.reset();
  finger.scroll.reset();
}

bool OverlayHost::HandleTouch(const host::gl::Touch& touch) {
  if (!painted_ || controller_ == nullptr) return false;
  const int stateBefore = controller_->menuState;
  const bool took = Dispatch(touch);
  // The panel opened over the game: what a finger holds on the game acts on nothing under it.
  if (controller_ != nullptr && stateBefore == 0 && controller_->menuState != 0) {
    if (VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance()) desktop->RetireTouches();
  }
  return took;
}

bool OverlayHost::Dispatch(const host::gl::Touch& touch) {
  const Point p = fromScreen_.apply({touch.x, touch.y});
  if (touch.phase == host::gl::TouchPhase::kBegan) {
    View* hit = HitTest(*window_, p);
    // The window and the controller's own view are see-through: touches there belong to the game.
    if (hit == nullptr || hit == window_.get() || hit == controller_->view().get()) return false;
    Finger& finger = touches_[touch.id];
    finger.view = hit->shared_from_this();
    finger.last = p;
    finger.stand = CurrentStand();
    if (auto* button = dynamic_cast<ZUZButton*>(hit)) {
      button->touchesBegan(LocalPoint(*button, p));
    } else if (auto* control = dynamic_cast<host::ui::Button*>(hit)) {
      control->setHighlighted(true);
    } else if (OnTabStrip(hit)) {
      ButtonWindow->touchesBegan(LocalPoint(*ButtonWindow->view(), p));
    } else if (auto* field = dynamic_cast<host::ui::TextField*>(hit)) {
      field->becomeFirstResponder();
    } else {
      // A touch no control takes reaches the controller (the page's screenTouched) and drags the
      // scroll view under it.
      controller_->touchesBegan();
      for (View* v = hit; v != nullptr; v = v->superview()) {
        if (auto* scroll = dynamic_cast<host::ui::ScrollView*>(v)) {
          finger.scroll = std::static_pointer_cast<host::ui::ScrollView>(scroll->shared_from_this());
          break;
        }
      }
    }
    SyncTextEntry();
    return true;
  }
  auto it = touches_.find(touch.id);
  if (it == touches_.end()) return false;
  // A finger that went down on another page, or before the panel opened or began to close.
  if (!(it->second.stand == CurrentStand())) Retire(it->second);
  std::shared_ptr<View> view = it->second.view.lock();
  if (std::shared_ptr<host::ui::ScrollView> scroll = it->second.scroll.lock()) {
    const Point offset = scroll->contentOffset();
    scroll->setContentOffset({offset.x - (p.x - it->second.last.x), offset.y - (p.y - it->second.last.y)});
  }
  it->second.last = p;
  const bool ending =
      touch.phase == host::gl::TouchPhase::kEnded || touch.phase == host::gl::TouchPhase::kCancelled;
  if (ending) touches_.erase(it);
  if (!view) return true;
  const bool cancelled = touch.phase == host::gl::TouchPhase::kCancelled;
  if (auto* button = dynamic_cast<ZUZButton*>(view.get())) {
    if (cancelled) {
      button->touchesCancelled();
    } else if (ending) {
      button->touchesEnded(LocalPoint(*button, p));
    } else {
      button->touchesMoved(LocalPoint(*button, p));
    }
  } else if (auto* control = dynamic_cast<host::ui::Button*>(view.get())) {
    const bool inside = view->bounds().contains(LocalPoint(*view, p));
    control->setHighlighted(!ending && inside);
    if (ending && !cancelled && inside && control->isVisible()) control->sendTouchUpInside();
  } else if (OnTabStrip(view.get())) {
    const Point local = LocalPoint(*ButtonWindow->view(), p);
    if (cancelled) {
      ButtonWindow->touchesCancelled();
    } else if (ending) {
      ButtonWindow->touchesEnded(local);
    } else {
      ButtonWindow->touchesMoved(local);
    }
  }
  return true;
}

void MakeSocialOverlay() {
  // The overlay's pages are process-wide: the old controller goes before a new one makes them.
  HostOverlay::Install(nullptr);
  HostOverlay::Install(std::make_unique<OverlayHost>());
}

}  // namespace app
