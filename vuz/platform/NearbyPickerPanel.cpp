// NearbyPickerPanel: see NearbyPickerPanel.h.
#include "vuz/platform/NearbyPickerPanel.h"

#include <algorithm>
#include <cmath>

#include "host/core/Log.h"
#include "host/core/RunLoop.h"
#include "host/services/NearbyPeers.h"
#include "host/ui/Button.h"
#include "host/ui/View.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/managers/InputManager.h"
#include "vuz/platform/ViewPainter.h"

using host::ui::Color;
using host::ui::Point;
using host::ui::Rect;

namespace {

constexpr const char* kLogTag = "nearby";
constexpr double kPanelWidth = 300, kPanelHeight = 130, kMargin = 20;
constexpr double kKeyWidth = 130, kKeyHeight = 38;
constexpr double kDot = 8, kDotGap = 10;
constexpr double kTitleSize = 16, kKeySize = 16;

}  // namespace

NearbyPickerPanel::NearbyPickerPanel() = default;
NearbyPickerPanel::~NearbyPickerPanel() = default;

NearbyPickerPanel::Layout NearbyPickerPanel::LayoutFor(double width, double height) {
  Layout l;
  const double w = std::min(kPanelWidth, width - 2 * kMargin);
  const double h = std::min(kPanelHeight, height - 2 * kMargin);
  l.panel = Rect(std::floor((width - w) / 2), std::floor((height - h) / 2), w, h);
  const double x = l.panel.minX(), y = l.panel.minY();
  l.title = Rect(x + 10, y + 14, w - 20, 28);
  l.dots = Rect(x + (w - (3 * kDot + 2 * kDotGap)) / 2, y + 50, 3 * kDot + 2 * kDotGap, kDot);
  l.cancel = Rect(x + (w - kKeyWidth) / 2, y + h - 14 - kKeyHeight, kKeyWidth, kKeyHeight);
  return l;
}

bool NearbyPickerPanel::Showing() {
  return host::services::NearbyPicker::OnScreen() != nullptr;
}

void NearbyPickerPanel::Build(double width, double height) {
  const Layout l = LayoutFor(width, height);
  root_ = std::make_shared<host::ui::View>(Rect(0, 0, width, height));
  root_->setBackgroundColor(kVeil);
  auto panel = std::make_shared<host::ui::View>(l.panel);
  panel->setBackgroundColor(kPanelColour);
  panel->setBorderWidth(2);
  panel->setBorderColor(Color{0.55, 0.62, 0.78, 1.0});
  root_->addSubview(panel);
  auto title = std::make_shared<host::ui::Label>(l.title);
  title->setText(kTitle);
  title->setFontSize(kTitleSize);
  title->setBold(true);
  title->setTextColor(Color::White());
  title->setTextAlignment(host::ui::TextAlignment::Center);
  title->setCentersVertically(true);
  root_->addSubview(title);
  for (int i = 0; i < 3; ++i) {
    dots_[i] = std::make_shared<host::ui::View>(
        Rect(l.dots.minX() + i * (kDot + kDotGap), l.dots.minY(), kDot, kDot));
    root_->addSubview(dots_[i]);
  }
  cancel_ = std::make_shared<host::ui::Button>(l.cancel);
  cancel_->setTitle(kCancel);
  cancel_->setTitleFont(kKeySize, true);
  cancel_->setTitleColor(Color::White());
  cancel_->setBorderWidth(1);
  cancel_->setBorderColor(Color{0.70, 0.76, 0.88, 1.0});
  root_->addSubview(cancel_);
  builtWidth_ = width;
  builtHeight_ = height;
}

bool NearbyPickerPanel::CancelPressed() const {
  return std::any_of(fingers_.begin(), fingers_.end(),
                     [](const auto& f) { return f.second.beganOnCancel && f.second.onCancel; });
}

void NearbyPickerPanel::Paint(VUZ::Legacy::Graphics& graphics) {
  if (!Showing()) return;
  const double width = VUZ::Common::HardwareDevice::GetScreenWidth();
  const double height = VUZ::Common::HardwareDevice::GetScreenHeight();
  if (width <= 0 || height <= 0) return;
  if (root_ == nullptr || width != builtWidth_ || height != builtHeight_) Build(width, height);
  if (painter_ == nullptr || painterGraphics_ != &graphics) {
    painter_ = std::make_unique<ViewPainter>(&graphics);
    painterGraphics_ = &graphics;
  }
  // The dots light in turn on the run loop's clock: the panel shows that the frames go on.
  const auto lit = static_cast<int64_t>(host::RunLoop::Main().clock().NowMs() / kDotStepMs) % 3;
  for (int i = 0; i < 3; ++i) dots_[i]->setBackgroundColor(i == lit ? Color::White() : Color::White(0.3));
  cancel_->setBackgroundColor(CancelPressed() ? kKeyPressedColour : kKeyColour);
  painter_->Paint(*root_, host::ui::Transform::Identity());
}

Point NearbyPickerPanel::ScreenPoint(const host::gl::Touch& touch) const {
  int x = 0, y = 0;
  VUZ::Managers::InputManager::ConvertInputCoords(x, y, static_cast<int>(touch.x), static_cast<int>(touch.y));
  return Point{static_cast<double>(x), static_cast<double>(y)};
}

bool NearbyPickerPanel::HandleTouch(const host::gl::Touch& touch) {
  const Layout l = LayoutFor(VUZ::Common::HardwareDevice::GetScreenWidth(),
                             VUZ::Common::HardwareDevice::GetScreenHeight());
  const bool onCancel = l.cancel.contains(ScreenPoint(touch));
  auto it = fingers_.find(touch.id);
  if (it == fingers_.end()) {
    // Only a touch that begins while the picker shows is the panel's; the others finish in the
    // game, where they began.
    if (touch.phase != host::gl::TouchPhase::kBegan || !Showing()) return false;
    fingers_[touch.id] = Finger{onCancel, onCancel};
    return true;
  }
  it->second.onCancel = onCancel;
  if (touch.phase == host::gl::TouchPhase::kEnded || touch.phase == host::gl::TouchPhase::kCancelled) {
    const bool tapped = touch.phase == host::gl::TouchPhase::kEnded && it->second.beganOnCancel && onCancel;
    fingers_.erase(it);
    host::services::NearbyPicker* picker = host::services::NearbyPicker::OnScreen();
    if (tapped && picker != nullptr) {
      host::Log::Infof(kLogTag, "the nearby-peer picker's Cancel was tapped");
      picker->Cancel();
    }
  }
  return true;
}

bool NearbyPickerPanel::HandleBackKey() {
  host::services::NearbyPicker* picker = host::services::NearbyPicker::OnScreen();
  if (!Showing() || picker == nullptr) return false;
  host::Log::Infof(kLogTag, "the back key cancelled the nearby-peer picker");
  picker->Cancel();
  return true;
}
