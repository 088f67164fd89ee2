// PausedPanel: see PausedPanel.h.
#include "vuz/platform/PausedPanel.h"

#include "host/ui/View.h"

using host::ui::Rect;

namespace {

constexpr double kPanelWidth = 240, kPanelHeight = 96, kMargin = 20;

}  // namespace

PausedPanel::PausedPanel() = default;
PausedPanel::~PausedPanel() = default;

PausedPanel::Layout PausedPanel::LayoutFor(double width, double height) {
  Layout l;
  l.panel = CentredPanel(width, height, kPanelWidth, kPanelHeight, kMargin, kMargin);
  const double x = l.panel.minX(), y = l.panel.minY(), w = l.panel.width();
  l.title = Rect(x + 10, y + 14, w - 20, 34);
  l.hint = Rect(x + 10, y + 54, w - 20, 24);
  return l;
}

void PausedPanel::Build(double width, double height) {
  const Layout l = LayoutFor(width, height);
  auto root = MakeVeil(width, height);
  root->addSubview(MakePanel(l.panel));
  auto title = MakeText(l.title, kTitle, kTitleSize, true);
  title->setTextAlignment(host::ui::TextAlignment::Center);
  root->addSubview(title);
  auto hint = MakeText(l.hint, kHint, kHintSize, false);
  hint->setTextAlignment(host::ui::TextAlignment::Center);
  root->addSubview(hint);
  SetRoot(std::move(root), nullptr);
}
