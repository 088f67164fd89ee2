// NearbyPickerPanel: see NearbyPickerPanel.h.
#include "vuz/platform/NearbyPickerPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "host/core/Log.h"
#include "host/core/RunLoop.h"
#include "host/services/NearbyPeers.h"
#include "host/ui/Button.h"
#include "host/ui/View.h"

using host::ui::Color;
using host::ui::Rect;

namespace {

// Lays out and builds the picker's views and passes its one key on to the picker. LayoutFor alone
// decides positions: Build draws from it and KeyRect answers from it, so the key seen and the
// key's rectangle agree. No picker is stored; each call asks NearbyPicker::OnScreen() afresh.
constexpr const char* kLogTag = "nearby";
constexpr double kPanelWidth = 300, kPanelHeight = 130, kMargin = 20;
constexpr double kKeyWidth = 130, kKeyHeight = 38;
constexpr double kDot = 8, kDotGap = 10;
constexpr double kTitleSize = 16;

}  // namespace

NearbyPickerPanel::NearbyPickerPanel() = default;
NearbyPickerPanel::~NearbyPickerPanel() = default;

NearbyPickerPanel::Layout NearbyPickerPanel::LayoutFor(double width, double height) {
  Layout l;
  l.panel = CentredPanel(width, height, kPanelWidth, kPanelHeight, kMargin, kMargin);
  const double x = l.panel.minX(), y = l.panel.minY(), w = l.panel.width(), h = l.panel.height();
  l.title = TitleLine(l.panel, 28);
  // The row is 3 * 8 + 2 * 10 = 44 points wide, so in a panel 300 wide it starts 128 from the left
  // edge.
  l.dots = Rect(x + (w - (3 * kDot + 2 * kDotGap)) / 2, y + 50, 3 * kDot + 2 * kDotGap, kDot);
  // Placed from the bottom edge: in a panel 130 high the key spans 78 to 116, clear of the dots at
  // 50 to 58.
  l.cancel = Rect(x + (w - kKeyWidth) / 2, y + h - 14 - kKeyHeight, kKeyWidth, kKeyHeight);
  return l;
}

bool NearbyPickerPanel::Showing() {
  return host::services::NearbyPicker::OnScreen() != nullptr;
}

void NearbyPickerPanel::Build(double width, double height) {
  const Layout l = LayoutFor(width, height);
  auto root = MakeVeiledPanel(width, height, l.panel, l.title, kTitle, kTitleSize);
  for (int i = 0; i < 3; ++i) {
    // The members share the dots with the view tree so that WillPaint can recolour them without a
    // rebuild; each Build replaces them.
    dots_[i] = std::make_shared<host::ui::View>(
        Rect(l.dots.minX() + i * (kDot + kDotGap), l.dots.minY(), kDot, kDot));
    root->addSubview(dots_[i]);
  }
  auto cancel = MakeKey(l.cancel, kCancel);
  root->addSubview(cancel);
  SetRoot(std::move(root), std::move(cancel));
}

// Build must have run first, since the dots are used without a null check.
void NearbyPickerPanel::WillPaint() {
  // The dots light in turn on the run loop's clock: the panel shows that the frames go on.
  const auto lit = static_cast<int64_t>(host::RunLoop::Main().clock().NowMs() / kDotStepMs) % 3;
  // At 650 ms, 650 / 300 truncates to 2, so the third dot is lit; at 900 ms the first is again.
  for (int i = 0; i < 3; ++i) dots_[i]->setBackgroundColor(i == lit ? Color::White() : Color::White(0.3));
}

void NearbyPickerPanel::KeyTapped() {
  // With no picker on screen any more, the tap does nothing.
  if (host::services::NearbyPicker* picker = host::services::NearbyPicker::OnScreen()) {
    host::Log::Infof(kLogTag, "the nearby-peer picker's Cancel was tapped");
    picker->Cancel();
  }
}

void NearbyPickerPanel::BackKeyPressed() {
  if (host::services::NearbyPicker* picker = host::services::NearbyPicker::OnScreen()) {
    host::Log::Infof(kLogTag, "the back key cancelled the nearby-peer picker");
    picker->Cancel();
  }
}
