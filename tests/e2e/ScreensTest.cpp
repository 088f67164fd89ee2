// The program's screens, pixel for pixel: the loading screen, the main menu, a round, the end of
// the round and the shop, each written by the program itself (headless, on virtual time, with a
// fixed seed and the default bundle built by mkbundle) and compared with the reference pictures
// kept in tests/data/screens. The run is played at the small screen (480 x 320) and at the
// doubled one (960 x 640), so a change to how the frame is drawn shows at once if it moves a
// single pixel at either size. The program draws only the frames it writes. The title screen is
// compared so on every screen size the program imitates, and must fill each one's width.
//
// A change that is meant to change the screens makes new references: run the test with
// SKYVEXER_UPDATE_SCREENS=1 in the environment, look at the pictures and commit them. On a
// mismatch the program's picture and a map of the differing pixels (white on black) are left in
// the test's build folder.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

using e2e::Picture;
using e2e::ReadFile;
using e2e::ReadPicture;
using e2e::RunProgram;

bool WritePicture(const fs::path& path, const Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, picture.rgba.data(), 0, nullptr) != 0;
}

// A first run: loading and a tap; the intro and a tap; the main menu; its shop key, and back;
// "Play", "No" to the tutorial question, "One player" and "Blitz"; the round of 60 s without a
// touch; taps that skip the end panel's count-up. Times in ms of the script's (virtual) clock, so
// frame N is always at N / 30 s.
constexpr const char* kScript =
    "1500 down 0 60 160\n1550 up 0 60 160\n"
    "3500 down 0 60 160\n3550 up 0 60 160\n"
    "5200 down 0 440 296\n5250 up 0 440 296\n"
    "8000 down 0 30 296\n8050 up 0 30 296\n"
    "9500 down 0 290 127\n9550 up 0 290 127\n"
    "11000 down 0 40 300\n11050 up 0 40 300\n"
    "12500 down 0 290 90\n12550 up 0 290 90\n"
    "14000 down 0 290 127\n14050 up 0 290 127\n"
    "84000 down 0 100 160\n84050 up 0 100 160\n"
    "86000 down 0 100 160\n86050 up 0 100 160\n"
    "88000 down 0 100 160\n88050 up 0 100 160\n";
constexpr int kFrames = 2680;

struct Screen {
  int frame;
  const char* name;
};
constexpr Screen kScreens[] = {{10, "loading"}, {150, "menu"}, {230, "shop"}, {820, "round"}, {2670, "end"}};

// One screen size: the device class the program imitates (empty: its default, the doubled
// screen) and the size of its frame.
struct Size {
  const char* device;
  int width;
  int height;
  const char* suffix;
};

class ScreensTest : public ::testing::TestWithParam<Size> {
 protected:
  testsupport::TempDir dir;
};

TEST_P(ScreensTest, EveryScreenMatchesItsReferencePixelForPixel) {
  const Size size = GetParam();
  const fs::path shots = dir.path() / "shots";
  const fs::path kept = fs::path(SKYVEXER_SCREENS_OUT) / size.suffix;
  fs::create_directories(shots);
  std::ofstream(dir.path() / "play.txt") << kScript;
  e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
  e2e::ProgramRun run(testsupport::DefaultBundle(), dir.path() / "data");
  run.device = size.device;
  run.script = dir.path() / "play.txt";
  run.frames = kFrames;
  for (const Screen& screen : kScreens)
    run.shots.emplace_back(screen.frame, shots / (std::string(screen.name) + ".png"));
  run.leakSuppressions = dir.path() / "lsan.supp";
  run.rasterThreads = 2;
  const int rc = RunProgram(run, dir.path() / "log.txt");
  ASSERT_EQ(rc, 0) << ReadFile(dir.path() / "log.txt");

  const bool update = std::getenv("SKYVEXER_UPDATE_SCREENS") != nullptr;
  for (const Screen& screen : kScreens) {
    const std::string name = std::string(screen.name) + "-" + size.suffix + ".png";
    const fs::path reference = fs::path(SKYVEXER_SCREENS_REFERENCE) / name;
    Picture actual;
    ASSERT_TRUE(ReadPicture(shots / (std::string(screen.name) + ".png"), actual)) << screen.name;
    ASSERT_EQ(actual.width, size.width) << screen.name;
    ASSERT_EQ(actual.height, size.height) << screen.name;
    if (update) {
      fs::create_directories(reference.parent_path());
      EXPECT_TRUE(WritePicture(reference, actual)) << reference;
      continue;
    }
    Picture expected;
    ASSERT_TRUE(ReadPicture(reference, expected)) << "no reference " << reference;
    ASSERT_EQ(expected.width, actual.width) << name;
    ASSERT_EQ(expected.height, actual.height) << name;
    Picture diff{actual.width, actual.height, std::vector<uint8_t>(actual.rgba.size(), 0)};
    int differing = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < actual.height; ++y) {
      for (int x = 0; x < actual.width; ++x) {
        const size_t i = (static_cast<size_t>(y) * actual.width + x) * 4;
        const bool same =
            std::equal(actual.rgba.begin() + i, actual.rgba.begin() + i + 4, expected.rgba.begin() + i);
        diff.rgba[i] = diff.rgba[i + 1] = diff.rgba[i + 2] = same ? 0 : 255;
        diff.rgba[i + 3] = 255;
        if (!same && differing++ == 0) firstX = x, firstY = y;
      }
    }
    EXPECT_EQ(differing, 0) << name << ": " << differing << " pixels differ, the first at " << firstX << ","
                            << firstY << "; see " << (kept / screen.name).string()
                            << ".png and its -diff.png";
    if (differing > 0) {
      fs::create_directories(kept);
      WritePicture(kept / (std::string(screen.name) + ".png"), actual);
      WritePicture(kept / (std::string(screen.name) + "-diff.png"), diff);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreensTest,
                         ::testing::Values(Size{"3", 480, 320, "480x320"}, Size{"", 960, 640, "960x640"}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                           return std::string(info.param.suffix);
                         });

// The tall screen of 512 x 384 points belongs to two device classes (2 and 6): the same play on
// both draws every screen alike, pixel for pixel, from the menus over the round to the end panel
// (what the layout moves into the screen's extra height follows the screen, not the class
// number). The taps are the run above's, on the menus' places of the tall screen, in its window's
// points (two pixels a point). The pictures are kept in the test's build folder
// (screenshots/tall-<class>-*.png) for a look.
TEST(TallScreen, DrawsEveryScreenAlikeOnBothOfItsClasses) {
  const e2e::DeviceClass& tall = e2e::kDeviceClasses[2];
  ASSERT_STREQ(tall.id, "6");
  auto tap = [&](int ms, int x, int y) {
    return e2e::Tap(ms, static_cast<int>(x * tall.touchScale), static_cast<int>(y * tall.touchScale));
  };
  const int W = tall.width, H = tall.height, dy = tall.dy;
  const std::string script = tap(1500, 60, 160) + tap(3500, 60, 160) + tap(5200, W - 40, H - 24) +
                             tap(8000, 30, H - 24) + tap(9500, 290, 127 + dy) + tap(11000, 40, H - 20) +
                             tap(12500, 290, 90 + dy) + tap(14000, 290, 127 + dy) + tap(84000, 100, 160) +
                             tap(86000, 100, 160) + tap(88000, 100, 160);
  std::vector<e2e::Shot> shots;
  for (const Screen& screen : kScreens) shots.push_back({screen.frame * e2e::kScriptFrameMs, screen.name});
  testsupport::TempDir dir;
  std::vector<std::vector<Picture>> pictures;
  for (const char* id : {"2", "6"}) {
    e2e::DeviceClass c = tall;
    c.id = id;
    const e2e::ScriptedRun run =
        e2e::RunScript(c, testsupport::DefaultBundle(), dir.path(), script, "", kFrames * e2e::kScriptFrameMs,
                       shots, fs::path(SKYVEXER_E2E_SHOTS), std::string("tall-") + id + "-");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(e2e::PicturesOfTheScreen(run, c, shots.size())) << "class " << id << ": a picture is missing";
    pictures.push_back(run.pictures);
  }
  for (size_t i = 0; i < shots.size(); ++i) {
    const Picture& a = pictures[0][i];
    const Picture& b = pictures[1][i];
    // Each screen is another: the taps reached the pages.
    if (i > 0) {
      size_t moved = 0;
      for (size_t p = 0; p < b.rgba.size(); p += 4) moved += b.rgba[p] != pictures[1][i - 1].rgba[p];
      EXPECT_GT(moved, b.rgba.size() / 4 / 20) << shots[i].name << " looks like " << shots[i - 1].name;
    }
    int differing = 0, firstX = -1, firstY = -1, lastY = -1;
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        if (a.At(x, y) == b.At(x, y)) continue;
        if (differing++ == 0) firstX = x, firstY = y;
        lastY = y;
      }
    }
    EXPECT_EQ(differing, 0) << shots[i].name << ": " << differing
                            << " pixels differ between classes 2 and 6, the first at " << firstX << ","
                            << firstY << ", rows " << firstY << " to " << lastY << "; see screenshots/tall-2-"
                            << shots[i].name << ".png and tall-6-" << shots[i].name << ".png";
  }
}

// The title screen (the loading screen once it has loaded, waiting for a tap) on every screen the
// program imitates. The loading picture covers the whole screen to its last pixel column: no black
// band at either side, as every other screen fills the width (the screens of 568 and 533 points
// are wider than the picture, which is scaled up to cover them). And each screen matches its
// reference pixel for pixel, so that the screens the picture covers at its own size (480 and 512
// points wide) stay as they were, and the wide ones as they are now. The pictures are kept in the
// test's build folder (screenshots/title-<class>-title.png) for a look; SKYVEXER_UPDATE_SCREENS=1
// writes new references, as above.
class TitleScreen : public ::testing::TestWithParam<e2e::DeviceClass> {
 protected:
  testsupport::TempDir dir;
};

// Columns at one side of a picture that are black from top to bottom, counted from its edge.
int BlackBand(const Picture& p, bool left) {
  int band = 0;
  for (; band < p.width; ++band) {
    const int x = left ? band : p.width - 1 - band;
    for (int y = 0; y < p.height; ++y) {
      const auto px = p.At(x, y);
      if (std::max({px[0], px[1], px[2]}) > 8) return band;
    }
  }
  return band;
}

TEST_P(TitleScreen, FillsTheWidthOfEveryScreenAndMatchesItsReference) {
  const e2e::DeviceClass& c = GetParam();
  // The loading screen's steps are done by frame 15; frame 30 shows its prompt to tap.
  const std::vector<e2e::Shot> shots{{30 * e2e::kScriptFrameMs, "title"}};
  const e2e::ScriptedRun run =
      e2e::RunScript(c, testsupport::DefaultBundle(), dir.path(), "", "", 40 * e2e::kScriptFrameMs, shots,
                     fs::path(SKYVEXER_E2E_SHOTS), std::string("title-") + c.id + "-");
  ASSERT_EQ(run.status, 0) << run.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(run, c, shots.size())) << "class " << c.id << ": no picture";
  const Picture& actual = run.pictures[0];
  const std::string shot = std::string("screenshots/title-") + c.id + "-title.png";
  EXPECT_EQ(BlackBand(actual, true), 0)
      << "a black band of that many pixels at the left of " << actual.width << "; see " << shot;
  EXPECT_EQ(BlackBand(actual, false), 0)
      << "a black band of that many pixels at the right of " << actual.width << "; see " << shot;

  const std::string name =
      std::string("title-") + std::to_string(c.shotWidth) + "x" + std::to_string(c.shotHeight) + ".png";
  const fs::path reference = fs::path(SKYVEXER_SCREENS_REFERENCE) / name;
  if (std::getenv("SKYVEXER_UPDATE_SCREENS") != nullptr) {
    EXPECT_TRUE(WritePicture(reference, actual)) << reference;
    return;
  }
  Picture expected;
  ASSERT_TRUE(ReadPicture(reference, expected)) << "no reference " << reference;
  ASSERT_EQ(expected.width, actual.width) << name;
  ASSERT_EQ(expected.height, actual.height) << name;
  int differing = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      if (actual.At(x, y) == expected.At(x, y)) continue;
      if (differing++ == 0) firstX = x, firstY = y;
    }
  }
  EXPECT_EQ(differing, 0) << name << ": " << differing << " pixels differ, the first at " << firstX << ","
                          << firstY << "; see " << shot;
}

INSTANTIATE_TEST_SUITE_P(Devices, TitleScreen, ::testing::ValuesIn(e2e::kDeviceClasses),
                         e2e::DeviceClassName<::testing::TestParamInfo<e2e::DeviceClass>>);

// Every screen fills the picture to its last pixel column, on every class: the title, the intro and
// the home page each show in that column what they show in the one beside it, never the clear
// colour alone (533 points drawn 1.5 pixels each end at 799.75 of the 800 pixels, so the view's
// edges are rounded to whole pixels). A row counts as dark at the edge when the last column is
// under half as bright as its neighbour that has some light; the art itself gives a few such rows
// (the outline of a plate that ends at the edge), a column left dark gives nearly every row. The
// pictures are kept in the test's build folder (screenshots/edge-<class>-*.png) for a look.
class LastColumn : public ::testing::TestWithParam<e2e::DeviceClass> {
 protected:
  testsupport::TempDir dir;
};

// Rows whose last pixel is under half as bright as the one before it, that one not dark itself.
int RowsDarkAtTheRightEdge(const Picture& p) {
  int rows = 0;
  for (int y = 0; y < p.height; ++y) {
    const auto last = p.At(p.width - 1, y), before = p.At(p.width - 2, y);
    const int lit = before[0] + before[1] + before[2], edge = last[0] + last[1] + last[2];
    rows += lit > 3 * 24 && 2 * edge < lit;
  }
  return rows;
}

TEST_P(LastColumn, ShowsTheScreenOnEveryClass) {
  const e2e::DeviceClass& c = GetParam();
  auto tap = [&](int ms) {
    return e2e::Tap(ms, static_cast<int>(60 * c.touchScale), static_cast<int>(160 * c.touchScale));
  };
  // The loading screen's tap at 1.5 s opens the intro; its tap at 3.5 s the home page.
  const std::vector<e2e::Shot> shots{{30 * e2e::kScriptFrameMs, "title"}, {2400, "intro"}, {6000, "home"}};
  const e2e::ScriptedRun run =
      e2e::RunScript(c, testsupport::DefaultBundle(), dir.path(), tap(1500) + tap(3500), "", 6100, shots,
                     fs::path(SKYVEXER_E2E_SHOTS), std::string("edge-") + c.id + "-");
  ASSERT_EQ(run.status, 0) << run.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(run, c, shots.size())) << "class " << c.id << ": a picture is missing";
  for (size_t i = 0; i < shots.size(); ++i) {
    const Picture& p = run.pictures[i];
    EXPECT_LT(RowsDarkAtTheRightEdge(p), p.height / 20)
        << shots[i].name << ": rows of " << p.height << " dark in the last of " << p.width
        << " columns; see screenshots/edge-" << c.id << "-" << shots[i].name << ".png";
  }
  // The screens are three: the taps reached the intro and the home page.
  EXPECT_NE(run.pictures[0].rgba, run.pictures[1].rgba);
  EXPECT_NE(run.pictures[1].rgba, run.pictures[2].rgba);
}

INSTANTIATE_TEST_SUITE_P(Devices, LastColumn, ::testing::ValuesIn(e2e::kDeviceClasses),
                         e2e::DeviceClassName<::testing::TestParamInfo<e2e::DeviceClass>>);

}  // namespace
