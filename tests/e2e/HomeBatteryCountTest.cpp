// The home page's battery count beside the battery on its shop key, as the program draws it on
// every screen size it imitates: a player whose save (written by the game's own writer) holds
// 4321 batteries, or the most the save accepts, sees every digit clear of the key's battery. The
// digits are found in the program's screenshot by their white ink; the battery is where the
// background bank's art puts it on the key, drawn by the key's bottom right corner at the
// screen's. The pictures are kept in the test's build folder (screenshots/batterycount-*.png)
// for a look.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/SaveCodec.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"
#include "tools/mkbundle/KeyArt.h"

namespace {

namespace fs = std::filesystem;

using e2e::DeviceClass;

struct Count {
  const char* name;
  int32_t batteries;
};
void PrintTo(const Count& count, std::ostream* os) {
  *os << count.batteries << " batteries";
}
// A player who bought the 400 pack a few times, and the largest count the save holds.
const Count kCounts[] = {{"4321", 4321}, {"most", ExampleGame::MAX_BATTERIES}};

using e2e::Box;

// Where the shop key's battery is drawn on the screen: its art's box on the key, outline included,
// the key's bottom right corner at the screen's.
Box DrawnBattery(const DeviceClass& c) {
  const mkbundle::KeyIconBox& icon = mkbundle::kShopKeyBattery;
  constexpr int kOutline = 1;  // half the battery's outline
  constexpr int kKeyHeight = 48;
  const int left = c.width - mkbundle::kShopKeyWidth, top = c.height - kKeyHeight;
  return {left + icon.x - kOutline, top + icon.y - kOutline, left + icon.x + icon.w + kOutline,
          top + icon.y + icon.h + kOutline};
}

// The count's white ink (the small font's glyphs are white, outlined and shadowed in dark) on the
// bottom right quarter's lowest 44 points, where the count stands: nothing else there is white.
Box CountInk(const e2e::Picture& p, const DeviceClass& c) {
  Box ink;
  const double pixelsPerPoint = static_cast<double>(p.width) / c.width;
  for (int y = static_cast<int>((c.height - 44) * pixelsPerPoint); y < p.height; ++y) {
    for (int x = p.width / 2; x < p.width; ++x) {
      const auto px = p.At(x, y);
      if (px[0] >= 235 && px[1] >= 235 && px[2] >= 235)
        ink.Add(static_cast<int>(x / pixelsPerPoint), static_cast<int>(y / pixelsPerPoint));
    }
  }
  return ink;
}

class HomeBatteryCount : public ::testing::TestWithParam<std::tuple<DeviceClass, Count>> {
 protected:
  testsupport::TempDir dir;
};

TEST_P(HomeBatteryCount, EveryDigitStandsClearOfTheShopKeysBattery) {
  const auto& [c, count] = GetParam();
  const std::string prefix = std::string("batterycount-") + c.id + "-" + count.name + "-";
  savefile::Settings save;
  save.batteries = count.batteries;
  const fs::path documents = dir / (prefix + "data") / "Documents";
  fs::create_directories(documents);
  const host::Bytes bytes = savefile::EncodeSettings(save);
  std::ofstream(documents / "save59.rms", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The loading screen and the intro left by taps; the home page at rest from 5 s on.
  const e2e::ScriptedRun run =
      e2e::RunScript(c, testsupport::DefaultBundle(), dir.path(), e2e::StartToTheHomePage(), "", 6300,
                     {{6000, "home"}}, fs::path(SKYVEXER_E2E_SHOTS), prefix);
  ASSERT_EQ(run.status, 0) << run.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(run, c, 1)) << run.log;
  const std::string shot = (fs::path(SKYVEXER_E2E_SHOTS) / (prefix + "home.png")).string();

  const Box battery = DrawnBattery(c);
  const Box ink = CountInk(run.pictures[0], c);
  ASSERT_FALSE(ink.Empty()) << "no count on the home page: see " << shot;
  // Every digit is there, at the font's size: about 11 points a digit.
  const int digits = static_cast<int>(std::to_string(count.batteries).size());
  EXPECT_GE(ink.maxX - ink.minX + 1, digits * 8) << "the count is cut or shrunk: see " << shot;
  // The digits' white ink ends, with their dark outline, before the battery's outline begins.
  constexpr int kDigitOutline = 2;
  EXPECT_LT(ink.maxX + kDigitOutline, battery.minX)
      << "the count's ink runs to x " << ink.maxX << ", the battery begins at x " << battery.minX << ": see "
      << shot;
  // The count stays on the bottom line beside the key.
  EXPECT_GT(ink.minX, c.width / 2) << "see " << shot;
  EXPECT_GE(ink.minY, battery.minY - 8) << "see " << shot;
}

INSTANTIATE_TEST_SUITE_P(Devices, HomeBatteryCount,
                         ::testing::Combine(::testing::ValuesIn(e2e::kDeviceClasses),
                                            ::testing::ValuesIn(kCounts)),
                         [](const ::testing::TestParamInfo<std::tuple<DeviceClass, Count>>& info) {
                           return std::string("Class") + std::get<0>(info.param).id + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
