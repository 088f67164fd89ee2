// What the periphery widgets paint: the slider's four backgrounds through the Desktop's theme hook
// and its thumb's limit, the combo box's current entry, and the edit box's text shortened to fit,
// 8 pixels in. Runs on the GL recorder with the test font that records its glyphs.
#include <gtest/gtest.h>

#include <vector>

#include "tests/vuz/gui/DesktopScope.h"
#include "vuz/gui/ComboBoxControl.h"
#include "vuz/gui/EditBox.h"
#include "vuz/gui/SliderBarControl.h"

namespace VUZ::GUI {
namespace {

using VUZ::Types::Color;
using VUZ::Types::DRect;

// A Desktop whose theme hook records the backgrounds asked for.
class ThemeDesktop : public Desktop {
 public:
  struct Call {
    int x, y, w, h;
    Color first;
  };
  void Theme_DrawControlBackground(VUZ::Legacy::Graphics*, int x, int y, int w, int h, Color first, Color,
                                   bool, bool, bool, bool) override {
    calls.push_back({x, y, w, h, first});
  }
  std::vector<Call> calls;
};

class WidgetPaintTest : public testing::Test {
 protected:
  ThemeDesktop& app() { return desktop_.app(); }
  widgetfixtures::FontScope fonts_;
  widgetfixtures::DesktopScope<ThemeDesktop> desktop_;
};

TEST_F(WidgetPaintTest, SliderTrackAndThumbThroughTheThemeHook) {
  auto* slider = new SliderBarControl();
  slider->SetParent(&app());
  slider->m_Rect = DRect(0, 0, 100, 40);
  slider->SetBkgColor(Color(10, 20, 30, 255));
  slider->SetTxtColor(Color(200, 100, 50, 255));
  slider->m_fValue = 0.5f;
  app().calls.clear();
  app().PerformPaint();
  ASSERT_EQ(app().calls.size(), 4u);
  // Track 12 high (0.3 of 40): its shadow, the track, the thumb's shadow, the thumb at 45.
  EXPECT_EQ(app().calls[0].y, (40 - 12) / 2 - 1);
  EXPECT_EQ(app().calls[0].h, 15);
  EXPECT_EQ(app().calls[0].first.a, 220);
  EXPECT_EQ(app().calls[1].x, 1);
  EXPECT_EQ(app().calls[1].w, 98);
  EXPECT_EQ(app().calls[1].first.GetARGB(), Color(10, 20, 30, 255).GetARGB());
  EXPECT_EQ(app().calls[2].x, 45);
  EXPECT_EQ(app().calls[2].w, 40);
  EXPECT_EQ(app().calls[3].x, 46);
  EXPECT_EQ(app().calls[3].h, 37);
  EXPECT_EQ(app().calls[3].first.GetARGB(), Color(200, 100, 50, 255).GetARGB());
  // At the far end the thumb stops at width - height.
  slider->m_fValue = 1.0f;
  EXPECT_EQ(slider->ThumbX(), 60);
}

TEST_F(WidgetPaintTest, SliderValueFromTouchesAlongIt) {
  SliderBarControl slider;
  slider.m_Rect = DRect(0, 0, 100, 40);
  struct Case {
    int x, y;
    float value;
  } cases[] = {{150, 20, 1.0f}, {-20, 20, 0.0f}, {25, 20, 0.25f}, {25, 41, 0.25f}, {75, 40, 0.75f}};
  for (const Case& c : cases) {
    Types::InputInfo info(VUZ::Managers::InputActions::IA_MOVED, c.x, c.y, nullptr, nullptr);
    slider.OnInput(info);
    EXPECT_FLOAT_EQ(slider.m_fValue, c.value) << c.x << "," << c.y;
  }
}

TEST_F(WidgetPaintTest, ComboDrawsTheCurrentEntryOnly) {
  auto* combo = new ComboBoxControl();
  combo->SetParent(&app());
  combo->m_Rect = DRect(20, 30, 100, 20);
  combo->SetFont(&fonts_.font);
  combo->AddItem("one");
  combo->AddItem("two");
  combo->m_nCurrent = 1;
  fonts_.font.letters.clear();
  app().PerformPaint();
  ASSERT_EQ(fonts_.font.letters.size(), 3u);
  EXPECT_EQ(fonts_.font.letters[0].glyph, widgetfixtures::GlyphOf('t'));
  combo->m_nCurrent = 5;  // past the entries: nothing
  fonts_.font.letters.clear();
  app().PerformPaint();
  EXPECT_TRUE(fonts_.font.letters.empty());
}

TEST_F(WidgetPaintTest, EditBoxShortensItsTextToFitEightPixelsIn) {
  auto* edit = new EditBox();
  edit->SetParent(&app());
  edit->m_Rect = DRect(0, 0, 60, 30);
  edit->SetFont(&fonts_.font);
  edit->SetCaption("abcdefghijklmnop");
  fonts_.font.letters.clear();
  app().calls.clear();
  app().PerformPaint();
  ASSERT_FALSE(app().calls.empty());
  EXPECT_EQ(app().calls[0].w, 60);
  ASSERT_FALSE(fonts_.font.letters.empty());
  EXPECT_LT(fonts_.font.letters.size(), 16u);  // shortened
  EXPECT_EQ(fonts_.font.FirstX(), 8);
  // Every glyph stays within width - 16 of the start.
  const auto& last = fonts_.font.letters.back();
  EXPECT_LE(last.x + widgetfixtures::kAdvance, 8 + 60 - 16);
}

}  // namespace
}  // namespace VUZ::GUI
