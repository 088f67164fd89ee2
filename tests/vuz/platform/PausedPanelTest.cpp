#include <gtest/gtest.h>

#include <string>

#include "vuz/platform/PausedPanel.h"

namespace {

// The paused sign fits every screen the program imitates: the panel on the screen, its two lines
// on the panel, each whole (the system's fonts measure them; nothing is cut to "...").
class PausedPanelProbe : public PausedPanel {
 public:
  using SystemPanel::Fit;
};

TEST(PausedPanelLayout, TheSignFitsEveryScreen) {
  const struct { double w, h; } screens[] = {{480, 320}, {568, 320}, {512, 384}, {533, 320}, {512, 300}};
  for (const auto& s : screens) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    const PausedPanel::Layout l = PausedPanel::LayoutFor(s.w, s.h);
    EXPECT_GE(l.panel.minX(), 0);
    EXPECT_GE(l.panel.minY(), 0);
    EXPECT_LE(l.panel.maxX(), s.w);
    EXPECT_LE(l.panel.maxY(), s.h);
    for (const host::ui::Rect& part : {l.title, l.hint}) {
      EXPECT_GE(part.minX(), l.panel.minX());
      EXPECT_GE(part.minY(), l.panel.minY());
      EXPECT_LE(part.maxX(), l.panel.maxX());
      EXPECT_LE(part.maxY(), l.panel.maxY());
    }
    EXPECT_LE(l.title.maxY(), l.hint.minY()) << "the lines overlap";
    EXPECT_EQ(PausedPanelProbe::Fit(PausedPanel::kTitle, PausedPanel::kTitleSize, true, l.title.width()),
              PausedPanel::kTitle);
    EXPECT_EQ(PausedPanelProbe::Fit(PausedPanel::kHint, PausedPanel::kHintSize, false, l.hint.width()),
              PausedPanel::kHint);
  }
}

}  // namespace
