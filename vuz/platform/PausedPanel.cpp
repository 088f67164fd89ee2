// PausedPanel: see PausedPanel.h.
#include "vuz/platform/PausedPanel.h"

#include "host/ui/View.h"

using host::ui::Rect;

namespace {

// Builds a fixed title and hint whose places both come from LayoutFor; nothing here changes
// between builds.
constexpr double kPanelWidth = 240, kPanelHeight = 96, kMargin = 20;

}  // namespace

PausedPanel::PausedPanel() = default;
PausedPanel::~PausedPanel() = default;

PausedPanel::Layout PausedPanel::LayoutFor(double width, double height) {
  Layout l;
  l.panel = CentredPanel(width, height, kPanelWidth, kPanelHeight, kMargin, kMargin);
  l.title = TitleLine(l.panel, 34);
  // Shares the title's left edge and width, so the two lines align; it ends at 78 of the panel's
  // 96 points.
  l.hint = Rect(l.title.minX(), l.panel.minY() + 54, l.title.width(), 24);
  return l;
}

void PausedPanel::Build(double width, double height) {
  const Layout l = LayoutFor(width, height);
  auto root = MakeVeiledPanel(width, height, l.panel, l.title, kTitle, kTitleSize);
  root->addSubview(MakeText(l.hint, kHint, kHintSize, false, true));
  // The null stands for the key, which this panel lacks.
  SetRoot(std::move(root), nullptr);
}
