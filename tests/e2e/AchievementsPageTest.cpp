// The achievements page as the program draws it on every screen size it imitates: a description
// of three lines keeps a clear gap before the next achievement's title. The bundle is the default
// one with its texts written again by the bundle tool from the English table, the first
// achievement's description (while not earned) lengthened to three lines on every screen. An input
// script opens the page from the home page ("Scores", "My progress", "Achievements"); the picture
// is written before the page starts scrolling by itself. The titles are found by the white ink of
// their points at the right, the gap above a title as the rows without white ink in the column of
// the titles and descriptions. The pictures are kept in the test's build folder
// (screenshots/achievements-<class>-page.png) for a look.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"
#include "tools/mkbundle/AssetsFolder.h"
#include "tools/mkbundle/BitmapFonts.h"
#include "tools/mkbundle/Texts.h"

namespace {

namespace fs = std::filesystem;

using e2e::DeviceClass;

// The first achievement's description while not earned (text 49), three lines long on every
// screen, and the first line of its text in the English table.
constexpr const char* kLongDescription =
    "Score over 50,000 points in one survival round without letting a single row reach the pole.";
constexpr const char* kDescriptionId = "49\t";

// The default bundle with its texts written again from the English table with kLongDescription.
void WriteBundle(const fs::path& bundle, const fs::path& assets) {
  fs::copy(testsupport::DefaultBundle(), bundle, fs::copy_options::recursive);
  fs::create_directories(assets / "texts");
  fs::copy_file(fs::path(mkbundle::AssetsFolder()) / mkbundle::kLanguageList,
                assets / mkbundle::kLanguageList);
  std::ifstream in(fs::path(mkbundle::AssetsFolder()) / "texts" / "en.txt");
  std::ostringstream table;
  bool replaced = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(kDescriptionId, 0) == 0) {
      line = std::string(kDescriptionId) + kLongDescription;
      replaced = true;
    }
    table << line << '\n';
  }
  ASSERT_TRUE(replaced) << "the English table has no text 49";
  std::ofstream(assets / "texts" / "en.txt") << table.str();
  std::string error;
  ASSERT_TRUE(mkbundle::BuildTexts(assets.string(), mkbundle::CharacterListText(), bundle.string(), &error))
      << error;
}

// From the home page (5 s on): "Scores" (the game service's page), "My progress", "Achievements":
// the page opens at 8.55 s and waits 1.5 s before it scrolls.
std::string Script(const DeviceClass& c) {
  std::string script = e2e::StartToTheHomePage();
  auto tap = [&](int ms, int x, int y) {
    script += e2e::Tap(ms, static_cast<int>(x * c.touchScale), static_cast<int>(y * c.touchScale));
  };
  tap(5500, 290, 201 + c.dy);
  tap(7000, 290, 164 + c.dy);
  tap(8500, 290, 90 + c.dy);
  return script;
}
constexpr int kShotMs = 9500;

// Rows of the picture (in its pixels) with white ink between columns x0 and x1 (in points); the
// page's texts are white over a dark veil, under which nothing else comes near white.
std::vector<bool> InkRows(const e2e::Picture& p, const DeviceClass& c, int x0, int x1) {
  const double scale = static_cast<double>(p.width) / c.width;
  std::vector<bool> rows(static_cast<size_t>(p.height), false);
  for (int y = 0; y < p.height; ++y) {
    for (int x = static_cast<int>(x0 * scale); x < static_cast<int>(x1 * scale) && x < p.width; ++x) {
      const auto px = p.At(x, y);
      if (px[0] >= 170 && px[1] >= 170 && px[2] >= 170) {
        rows[static_cast<size_t>(y)] = true;
        break;
      }
    }
  }
  return rows;
}

// The first rows of the runs of ink rows from `from` on.
std::vector<int> RunTops(const std::vector<bool>& rows, int from, int to) {
  std::vector<int> tops;
  for (int y = from; y < to; ++y)
    if (rows[static_cast<size_t>(y)] && (y == from || !rows[static_cast<size_t>(y - 1)])) tops.push_back(y);
  return tops;
}

class AchievementsPage : public ::testing::TestWithParam<DeviceClass> {
 protected:
  testsupport::TempDir dir;
};

TEST_P(AchievementsPage, AThreeLineDescriptionKeepsAClearGapBeforeTheNextTitle) {
  const DeviceClass c = GetParam();
  const fs::path bundle = dir / "bundle";
  WriteBundle(bundle, dir / "assets");
  if (HasFatalFailure()) return;
  const std::string prefix = std::string("achievements-") + c.id + "-";
  const e2e::ScriptedRun run = e2e::RunScript(c, bundle, dir.path(), Script(c), "", kShotMs + 300,
                                              {{kShotMs, "page"}}, fs::path(SKYVEXER_E2E_SHOTS), prefix);
  ASSERT_EQ(run.status, 0) << run.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(run, c, 1)) << run.log;
  const std::string shot = (fs::path(SKYVEXER_E2E_SHOTS) / (prefix + "page.png")).string();
  const e2e::Picture& page = run.pictures[0];
  const double scale = static_cast<double>(page.width) / c.width;

  // The titles' rows: where their points stand, right of the descriptions (below the header and
  // the frame-rate display; the back key stands at the left).
  const int from = static_cast<int>(100 * scale);
  const int to = page.height;
  const std::vector<int> titles = RunTops(InkRows(page, c, c.width * 3 / 4, c.width), from, to);
  ASSERT_GE(titles.size(), 3u) << "not the achievements page: see " << shot;

  // Above a title: its own ink (which may reach a little above its points), then the gap, then the
  // description before it. `title` is the title's index in `titles`.
  const std::vector<bool> text = InkRows(page, c, c.width / 4 - 4, c.width * 3 / 4);
  auto gapAbove = [&](size_t title, int* descriptionBottom) {
    int y = titles[title];
    while (y > from && text[static_cast<size_t>(y - 1)]) --y;
    const int titleTop = y;
    while (y > from && !text[static_cast<size_t>(y - 1)]) --y;
    *descriptionBottom = y - 1;
    return (titleTop - y) / scale;
  };
  int threeLinesEnd = 0, twoLinesEnd = 0;
  const double afterThree = gapAbove(1, &threeLinesEnd);
  const double afterTwo = gapAbove(2, &twoLinesEnd);
  // The first description runs into a third line: further below its title than the second one's
  // two lines below theirs.
  ASSERT_GT(threeLinesEnd - titles[0], twoLinesEnd - titles[1] + 5 * scale)
      << "the first description is not longer than the second: see " << shot;
  // The gap before the next title is clear, about what two lines leave.
  EXPECT_GE(afterThree, 10.0) << "a gap of " << afterThree << " points after the three-line description, "
                              << afterTwo << " after the two-line one: see " << shot;
  EXPECT_GE(afterThree, afterTwo - 6.0)
      << "a gap of " << afterThree << " points after the three-line description, " << afterTwo
      << " after the two-line one: see " << shot;
}

INSTANTIATE_TEST_SUITE_P(Devices, AchievementsPage, ::testing::ValuesIn(e2e::kDeviceClasses),
                         e2e::DeviceClassName<::testing::TestParamInfo<DeviceClass>>);

}  // namespace
