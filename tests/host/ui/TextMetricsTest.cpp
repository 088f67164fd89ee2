// Text metrics from the DejaVu fonts: widths grow with the text, bold is wider, kerning and
// bad UTF-8 are handled, drawing leaves ink where the text stands, a missing font is reported.
#include <gtest/gtest.h>

#include "host/core/Settings.h"
#include "host/ui/TextMetrics.h"

namespace host::ui {
namespace {

TEST(TextMetricsTest, MeasuresDejaVu) {
  auto one = TextMetrics::Measure("1", Font{17, true});
  auto two = TextMetrics::Measure("12", Font{17, true});
  auto regular = TextMetrics::Measure("12", Font{17, false});
  ASSERT_TRUE(one && two && regular);
  // DejaVu Sans Bold digits advance 0.696 em: 11.8 points at 17.
  EXPECT_NEAR(one->width, 11.83, 0.1);
  EXPECT_NEAR(two->width, 2 * one->width, 0.01);
  EXPECT_GT(two->width, regular->width);
  EXPECT_GT(two->height, 17);
  EXPECT_EQ(TextMetrics::Measure("", Font{17, true})->width, 0);
  auto kerned = TextMetrics::Measure("AV", Font{17, false});
  auto apart =
      TextMetrics::Measure("A", Font{17, false})->width + TextMetrics::Measure("V", Font{17, false})->width;
  EXPECT_LE(kerned->width, apart);
  EXPECT_TRUE(TextMetrics::Measure("\xff\xfe", Font{17, false}));
}

TEST(TextMetricsTest, DrawsInkAndReportsAMissingFont) {
  Canvas canvas(60, 30);
  ASSERT_TRUE(
      TextMetrics::Draw(canvas, "88", Point{2, 2}, Font{17, true}, Color::White(), Transform::Identity()));
  int ink = 0;
  for (size_t i = 3; i < canvas.pixels().size(); i += 4) ink += canvas.pixels()[i] > 128;
  EXPECT_GT(ink, 40);
  auto previous = Settings::SetCurrent(std::make_shared<Settings>());
  Settings::Current().Set(TextMetrics::kFontFolderSetting, "/nonexistent");
  EXPECT_FALSE(TextMetrics::Measure("1", Font{17, true}));
  Settings::SetCurrent(previous);
}

}  // namespace
}  // namespace host::ui
