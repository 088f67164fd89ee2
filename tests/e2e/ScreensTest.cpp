// The program's screens, pixel for pixel: the loading screen, the main menu, a round, the end of
// the round and the shop, each written by the program itself (headless, on virtual time, with a
// fixed seed and the default bundle built by mkbundle) and compared with the reference pictures
// kept in tests/data/screens. The run is played at the small screen (480 x 320) and at the
// doubled one (960 x 640), so a change to how the frame is drawn shows at once if it moves a
// single pixel at either size. The program draws only the frames it writes.
//
// A change that is meant to change the screens makes new references: run the test with
// SKYVEXER_UPDATE_SCREENS=1 in the environment, look at the pictures and commit them. On a
// mismatch the program's picture and a map of the differing pixels (white on black) are left in
// the test's build folder.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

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

}  // namespace
