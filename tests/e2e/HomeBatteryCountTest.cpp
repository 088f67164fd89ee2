// The home page's battery count beside the battery on its shop key, as the program draws it on
// every device class it imitates (0 to 9): a player whose save (written by the game's own writer)
// holds 4321 batteries, or the most the save accepts (shown capped), sees the count on the key's
// plate, every digit clear of the key's battery and written no smaller than a readable floor. The digits are
// found in the program's screenshot by their white ink; the key and its battery are where the
// background bank's art puts them, drawn by the key's bottom right corner at the screen's. The
// battery page the key opens writes the count by the same rule over its big battery (below). The
// pictures are kept in the test's build folder (screenshots/batterycount-*.png, batterypage-*.png)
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

// Every device class, by its screen in points (the classes without a screen of their own share
// one of those with); the picture's pixels per point follow from its width.
const DeviceClass kEveryClass[] = {{"0", 480, 320, 480, 320, 0, 1.0f},
                                   {"1", 480, 320, 960, 640, 0, 1.0f},
                                   {"2", 512, 384, 1024, 768, 32, 2.0f},
                                   e2e::kDeviceClasses[0],
                                   {"4", 480, 320, 960, 640, 0, 1.0f},
                                   e2e::kDeviceClasses[1],
                                   e2e::kDeviceClasses[2],
                                   e2e::kDeviceClasses[3],
                                   e2e::kDeviceClasses[4],
                                   {"9", 480, 320, 480, 320, 0, 1.0f}};

using e2e::Box;

// Where the shop key's plate is drawn on the screen: the key's frame, the plate's rim a point and a
// half inside its left edge.
int PlateLeft(const DeviceClass& c) {
  constexpr int kRim = 2;
  return c.width - mkbundle::kShopKeyWidth + kRim;
}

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
// bottom right quarter's lowest 44 points, where the count stands: nothing else there comes near
// white. Its edges, blended into the outline, count down to a light grey, so that small digits on
// a screen of 1 pixel a point show their whole height.
Box CountInk(const e2e::Picture& p, const DeviceClass& c) {
  Box ink;
  const double pixelsPerPoint = static_cast<double>(p.width) / c.width;
  for (int y = static_cast<int>((c.height - 44) * pixelsPerPoint); y < p.height; ++y) {
    for (int x = p.width / 2; x < p.width; ++x) {
      const auto px = p.At(x, y);
      if (px[0] >= 200 && px[1] >= 200 && px[2] >= 200)
        ink.Add(static_cast<int>(x / pixelsPerPoint), static_cast<int>(y / pixelsPerPoint));
    }
  }
  return ink;
}

class HomeBatteryCount : public ::testing::TestWithParam<std::tuple<DeviceClass, Count>> {
 protected:
  testsupport::TempDir dir;
};

TEST_P(HomeBatteryCount, StandsOnTheShopKeysPlateClearOfItsBattery) {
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
  // The digits' white ink ends, with their dark outline, before the battery's outline begins, and
  // begins, with it, inside the plate's rim.
  constexpr int kDigitOutline = 2;
  EXPECT_LT(ink.maxX + kDigitOutline, battery.minX)
      << "the count's ink runs to x " << ink.maxX << ", the battery begins at x " << battery.minX << ": see "
      << shot;
  EXPECT_GE(ink.minX - kDigitOutline, PlateLeft(c))
      << "the count's ink begins at x " << ink.minX << ", the plate at x " << PlateLeft(c) << ": see "
      << shot;
  // Written no smaller than a readable floor (the small font's digits stand 11 points high; half
  // that is the floor), and whole: at least four digits' ink at that floor.
  constexpr int kReadableHeight = 5;
  EXPECT_GE(ink.maxY - ink.minY + 1, kReadableHeight) << "the count is shrunk too far: see " << shot;
  EXPECT_GE(ink.maxX - ink.minX + 1, 20) << "the count is cut: see " << shot;
  // Level with the battery beside it.
  EXPECT_NEAR(ink.minY + ink.maxY, battery.minY + battery.maxY, 4) << "see " << shot;
}

INSTANTIATE_TEST_SUITE_P(Devices, HomeBatteryCount,
                         ::testing::Combine(::testing::ValuesIn(kEveryClass), ::testing::ValuesIn(kCounts)),
                         [](const ::testing::TestParamInfo<std::tuple<DeviceClass, Count>>& info) {
                           return std::string("Class") + std::get<0>(info.param).id + "_" +
                                  std::get<1>(info.param).name;
                         });

// The battery page (the shop key's screen) writes the count over its big battery by the home
// plate's rule: inside the battery's body on every class, readable, and a count past what the
// plate shows reads there as on the home page: 99999 and the most the save holds are the same
// words ("9999+"), drawn alike. Its pictures are screenshots/batterypage-*.png.
class BatteryPageCount : public ::testing::TestWithParam<DeviceClass> {
 protected:
  // The battery page of a player with that many batteries, 2 s after the home page's shop key.
  e2e::ScriptedRun Run(const std::string& prefix, int32_t batteries) {
    const DeviceClass& c = GetParam();
    savefile::Settings save;
    save.batteries = batteries;
    e2e::WriteFile(dir / (prefix + "data") / "Documents" / "save59.rms", savefile::EncodeSettings(save));
    const std::string script =
        e2e::StartToTheHomePage() + e2e::Tap(kShopMs, static_cast<int>((c.width - 30) * c.touchScale),
                                             static_cast<int>((c.height - 20) * c.touchScale));
    return e2e::RunScript(c, testsupport::DefaultBundle(), dir.path(), script, "", kShotMs + 300,
                          {{kShotMs, "page"}}, fs::path(SKYVEXER_E2E_SHOTS), prefix);
  }

  // The big battery's body on the screen: drawn centred at (123, dy + 37), from 36 points left of
  // that to 29 right of it (its terminal beyond), 40 high with its outline, which is 2 wide.
  static Box Body(const DeviceClass& c) {
    constexpr int kX = 123, kY = 37, kOutline = 2;
    return {kX - 36 + kOutline, c.dy + kY - 18 + kOutline, kX + 29 - kOutline, c.dy + kY + 18 - kOutline};
  }

  // The count's white ink around the big battery (the page's other white words lie well below it).
  static Box Ink(const e2e::Picture& p, const DeviceClass& c) {
    Box ink;
    const double pixelsPerPoint = static_cast<double>(p.width) / c.width;
    const Box body = Body(c);
    for (int y = static_cast<int>((body.minY - 12) * pixelsPerPoint);
         y < static_cast<int>((body.maxY + 12) * pixelsPerPoint); ++y) {
      for (int x = 0; x < static_cast<int>((body.maxX + 60) * pixelsPerPoint); ++x) {
        const auto px = p.At(x, y);
        if (px[0] >= 200 && px[1] >= 200 && px[2] >= 200)
          ink.Add(static_cast<int>(x / pixelsPerPoint), static_cast<int>(y / pixelsPerPoint));
      }
    }
    return ink;
  }

  // The ink lies inside the battery's body, the digits' dark outline with it, at a readable size.
  void ExpectOnTheBattery(const Box& ink, const DeviceClass& c, const std::string& shot) {
    const Box body = Body(c);
    constexpr int kDigitOutline = 1;
    ASSERT_FALSE(ink.Empty()) << "no count on the battery page: see " << shot;
    EXPECT_GE(ink.minX - kDigitOutline, body.minX)
        << "the count's ink begins at x " << ink.minX << ", the battery's body at x " << body.minX << ": see "
        << shot;
    EXPECT_LE(ink.maxX + kDigitOutline, body.maxX)
        << "the count's ink runs to x " << ink.maxX << ", the battery's body ends at x " << body.maxX
        << ": see " << shot;
    EXPECT_GE(ink.minY, body.minY) << "see " << shot;
    EXPECT_LE(ink.maxY, body.maxY) << "see " << shot;
    constexpr int kReadableHeight = 5;
    EXPECT_GE(ink.maxY - ink.minY + 1, kReadableHeight) << "the count is shrunk too far: see " << shot;
  }

  static constexpr int kShopMs = 5500;
  static constexpr int kShotMs = 7500;
  testsupport::TempDir dir;
};

TEST_P(BatteryPageCount, StandsOnTheBigBatteryAndReadsAsTheHomePlateDoes) {
  const DeviceClass& c = GetParam();
  const std::string prefix = std::string("batterypage-") + c.id + "-";
  struct Seen {
    const char* name;
    int32_t batteries;
    Box ink;
  } seen[] = {{"4321", 4321, {}}, {"99999", 99999, {}}, {"most", ExampleGame::MAX_BATTERIES, {}}};
  for (Seen& s : seen) {
    const e2e::ScriptedRun run = Run(prefix + s.name + "-", s.batteries);
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(e2e::PicturesOfTheScreen(run, c, 1)) << run.log;
    const std::string shot = (fs::path(SKYVEXER_E2E_SHOTS) / (prefix + s.name + "-page.png")).string();
    s.ink = Ink(run.pictures[0], c);
    SCOPED_TRACE(s.name);
    ExpectOnTheBattery(s.ink, c, shot);
  }
  // Four digits at full size are wider than nothing; past 9999 the words are one, whatever the count.
  EXPECT_GE(seen[0].ink.maxX - seen[0].ink.minX + 1, 20) << "the count 4321 is cut";
  EXPECT_TRUE(seen[1].ink.minX == seen[2].ink.minX && seen[1].ink.maxX == seen[2].ink.maxX &&
              seen[1].ink.minY == seen[2].ink.minY && seen[1].ink.maxY == seen[2].ink.maxY)
      << "99999 and " << ExampleGame::MAX_BATTERIES << " read differently on the battery page (ink from x "
      << seen[1].ink.minX << " to " << seen[1].ink.maxX << " against " << seen[2].ink.minX << " to "
      << seen[2].ink.maxX << ")";
}

INSTANTIATE_TEST_SUITE_P(Devices, BatteryPageCount, ::testing::ValuesIn(kEveryClass),
                         e2e::DeviceClassName<::testing::TestParamInfo<DeviceClass>>);

}  // namespace
