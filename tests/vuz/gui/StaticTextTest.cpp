// Static text: a caption drawn left-aligned and vertically centred in the text colour, by string
// or by text id, with a font made by the bundle writers; nothing without a font.
#include <gtest/gtest.h>

#include "tests/vuz/gui/WidgetFixtures.h"
#include "vuz/gui/StaticText.h"

namespace VUZ::GUI {
namespace {

using Types::GraphicsInfo;
using VUZ::Types::Color;
using VUZ::Types::DRect;
using widgetfixtures::FontScope;
using widgetfixtures::GraphicsScope;

class StaticTextTest : public testing::Test {
 protected:
  StaticTextTest() {
    text.SetPosition(30, 40);
    text.SetSize(200, 24);
    text.m_pFont = &fonts.font;
    text.m_TxtColor = Color(10, 20, 30, 255);
  }
  void Paint() {
    DRect screen(0, 0, 480, 320);
    GraphicsInfo info(&gfx.graphics, 0, 0, screen);
    text.DoPaint(info);
  }

  GraphicsScope gfx;
  FontScope fonts{{"unused", "hello world"}};
  StaticText text;
};

TEST_F(StaticTextTest, LaysOutTheCaptionLeftAndVerticallyCentred) {
  text.SetCaption("abc");
  Paint();
  const auto& letters = fonts.font.letters;
  ASSERT_EQ(letters.size(), 3u);
  EXPECT_EQ(fonts.font.FirstX(), 0);
  EXPECT_EQ(fonts.font.FirstTop(), (24 - widgetfixtures::kFontHeight) / 2);
  EXPECT_EQ(letters[1].x, widgetfixtures::kAdvance + widgetfixtures::kLetterSpacing);
  EXPECT_EQ(letters[0].colour, Color(10, 20, 30, 255).GetARGB());
  EXPECT_FLOAT_EQ(letters[0].tx, 30);
  EXPECT_FLOAT_EQ(letters[0].ty, 40);
}

TEST_F(StaticTextTest, TextIdWinsOverTheString) {
  text.SetCaption("abc");
  text.m_nCaptionId = 1;
  Paint();
  // "hello world": eleven glyphs, the space one of them.
  ASSERT_EQ(fonts.font.letters.size(), 11u);
  EXPECT_EQ(fonts.font.letters[6].glyph, widgetfixtures::GlyphOf('w'));
  EXPECT_EQ(fonts.font.letters[6].x, fonts.font.GetStringWidth("hello ") + widgetfixtures::kLetterSpacing);
  EXPECT_EQ(fonts.font.letters[0].colour, Color(10, 20, 30, 255).GetARGB());
}

TEST_F(StaticTextTest, NothingWithoutFontOrCaption) {
  Paint();
  EXPECT_TRUE(fonts.font.letters.empty());
  text.SetCaption("abc");
  text.m_pFont = nullptr;
  Paint();
  EXPECT_TRUE(fonts.font.letters.empty());
}

}  // namespace
}  // namespace VUZ::GUI
