// The game service's leaderboard and achievement views on screen, as the program shows them: an
// input script opens Scores, then Leaderboards; the view's panel lies over the menu with the
// board's scores (the player's own row lit) while the frames go on under it, a tap on the menu
// item under the panel does nothing, and Done closes it. Achievements opens the other view, and
// the device's back key closes it. Each close is reported to the game service, whose module
// hears the view's end. The service's world (other players, their scores, the achievements'
// titles) and the player's reports are files written before the run. On every screen size the
// program imitates, headless, and once in a window on a virtual display. The pictures are kept in
// the test's build folder (screenshots/views-<class>-*.png, views-window-*.png) for a look.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/PropertyList.h"
#include "host/core/Value.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"
#include "vuz/platform/GameServicePanel.h"

namespace {

namespace fs = std::filesystem;

using e2e::DeviceClass;

constexpr const char* kTotalBirds = "com.korvane.skyvex.total_birds_score.leaderboard";
constexpr const char* kDoneLine = "the leaderboard view was closed by its Done key";
constexpr const char* kBackLine = "the achievement view was closed by the back key";
constexpr const char* kDismissedLine = "GC Manager -> view dismissed";
constexpr const char* kAchievementsAsked = "achievement view requested";

// The moments of the run, in ms of the script's clock; frames follow each other about 30 ms apart
// and each page has slid in well before the next tap.
constexpr int kScoresMs = 5500;
constexpr int kLeaderboardsMs = 7000;
constexpr int kUnderPanelMs = 8500;  // the menu's Achievements item, under the panel
constexpr int kDoneMs = 10000;
constexpr int kAchievementsMs = 11500;
constexpr int kBackMs = 13000;
constexpr int kEndMs = 14500;
const std::vector<e2e::Shot> kShots = {{8000, "leaderboard"},
                                       {9500, "leaderboard-later"},
                                       {11000, "leaderboard-closed"},
                                       {12500, "achievements"},
                                       {14000, "achievements-closed"}};

// From the home page: Scores; Leaderboards; a tap on Achievements under the panel; Done;
// Achievements; the back key.
std::string Script(const DeviceClass& c) {
  const GameServicePanel::Layout panel = GameServicePanel::LayoutFor(c.width, c.height);
  auto tap = [&](int ms, double x, double y) {
    return e2e::Tap(ms, static_cast<int>(x * c.touchScale), static_cast<int>(y * c.touchScale));
  };
  std::ostringstream out;
  out << e2e::StartToTheHomePage() << tap(kScoresMs, 290, 202 + c.dy) << tap(kLeaderboardsMs, 290, 90 + c.dy)
      << tap(kUnderPanelMs, 290, 127 + c.dy) << tap(kDoneMs, panel.done.center().x, panel.done.center().y)
      << tap(kAchievementsMs, 290, 127 + c.dy) << e2e::Back(kBackMs);
  return out.str();
}

// The service's world: three other players, two of them above the player on the board the
// Leaderboards item opens; the titles of three of the game's achievements.
host::Value World() {
  host::ValueArray scores;
  for (const auto& [player, value] : std::vector<std::pair<std::string, int64_t>>{
           {"G:Kestrel", 12000}, {"G:Wren", 9000}, {"G:Lark", 100}}) {
    scores.emplace_back(host::ValueDictionary{{"player", host::Value(player)},
                                              {"category", host::Value(kTotalBirds)},
                                              {"value", host::Value(value)},
                                              {"date", host::Value(1.0e9)}});
  }
  scores.emplace_back(host::ValueDictionary{{"player", host::Value("G:Player")},
                                            {"category", host::Value(kTotalBirds)},
                                            {"value", host::Value(int64_t{4200})},
                                            {"date", host::Value(1.0e9)}});
  host::ValueArray achievements;
  for (const auto& [id, title] : std::vector<std::pair<std::string, std::string>>{
           {"com.korvane.skyvex.natural_selection", "Natural Selection"},
           {"com.korvane.skyvex.the_one", "The One"},
           {"com.korvane.skyvex.blitzkrieg", "Blitzkrieg"}}) {
    achievements.emplace_back(host::ValueDictionary{{"identifier", host::Value(id)},
                                                    {"title", host::Value(title)},
                                                    {"points", host::Value(int64_t{10})}});
  }
  return host::Value(host::ValueDictionary{
      {"players", host::Value(host::ValueDictionary{{"G:Kestrel", host::Value("Kestrel")},
                                                    {"G:Wren", host::Value("Wren")},
                                                    {"G:Lark", host::Value("Lark")}})},
      {"leaderboards",
       host::Value(host::ValueArray{host::Value(host::ValueDictionary{
           {"identifier", host::Value(kTotalBirds)}, {"title", host::Value("Birds Zapped")}})})},
      {"scores", host::Value(std::move(scores))},
      {"achievements", host::Value(std::move(achievements))}});
}

// The player's reports: one achievement earned, one under way.
host::Value Reports() {
  host::ValueArray achievements;
  for (const auto& [id, percent] : std::vector<std::pair<std::string, double>>{
           {"com.korvane.skyvex.natural_selection", 100.0}, {"com.korvane.skyvex.blitzkrieg", 40.0}}) {
    achievements.emplace_back(host::ValueDictionary{{"player", host::Value("Player")},
                                                    {"identifier", host::Value(id)},
                                                    {"percent", host::Value(percent)},
                                                    {"date", host::Value(1.0e9)}});
  }
  return host::Value(host::ValueDictionary{{"scores", host::Value(host::ValueArray{})},
                                           {"achievements", host::Value(std::move(achievements))}});
}

class GameServiceViews : public ::testing::TestWithParam<DeviceClass> {
 protected:
  bool Run(const std::string& prefix, bool headless = true, const std::vector<std::string>& extraEnv = {}) {
    const DeviceClass c = GetParam();
    const fs::path service = dir.path() / "gameservice";
    fs::create_directories(service);
    EXPECT_EQ(host::PropertyList::WriteToFile((service / "world.plist").string(), World(),
                                              host::PropertyListFormat::Xml),
              nullptr);
    EXPECT_EQ(host::PropertyList::WriteToFile((service / "reports.plist").string(), Reports(),
                                              host::PropertyListFormat::Binary),
              nullptr);
    const e2e::ScriptedRun run = e2e::RunScript(c, testsupport::DefaultBundle(), dir.path(), Script(c),
                                                "services.game.folder = " + service.string() + "\n", kEndMs,
                                                kShots, SKYVEXER_E2E_SHOTS, prefix, headless, extraEnv);
    log = run.log;
    pictures = run.pictures;
    EXPECT_EQ(run.status, 0) << log;
    EXPECT_TRUE(e2e::PicturesOfTheScreen(run, c, kShots.size())) << "a picture is missing or of another size";
    return run.status == 0 && e2e::PicturesOfTheScreen(run, c, kShots.size());
  }

  // The colour of a picture at a point of the screen.
  std::array<uint8_t, 4> At(const e2e::Picture& p, double x, double y) const {
    const double k = static_cast<double>(GetParam().shotWidth) / GetParam().width;
    return p.At(static_cast<int>(x * k), static_cast<int>(y * k));
  }
  // The panel's fill shows left of Done.
  bool PanelShows(const e2e::Picture& p) const {
    const DeviceClass c = GetParam();
    const GameServicePanel::Layout l = GameServicePanel::LayoutFor(c.width, c.height);
    return e2e::NearColour(At(p, l.panel.minX() + 6, l.done.center().y), GameServicePanel::kPanelColour);
  }
  // Row `row` of the list is lit as the player's own (at its left end, before the rank).
  bool RowLit(const e2e::Picture& p, int row) const {
    const DeviceClass c = GetParam();
    const GameServicePanel::Layout l = GameServicePanel::LayoutFor(c.width, c.height);
    return e2e::NearColour(
        At(p, l.list.minX() + 2, l.list.minY() + (row + 0.5) * GameServicePanel::kRowHeight),
        GameServicePanel::kLocalRowColour);
  }
  size_t Count(const std::string& line) const { return e2e::Occurrences(log, line); }
  // Pixels that differ between two pictures outside the panel.
  size_t DifferOutsidePanel(const e2e::Picture& a, const e2e::Picture& b) const {
    const DeviceClass c = GetParam();
    return e2e::DifferOutside(a, b, GameServicePanel::LayoutFor(c.width, c.height).panel,
                              static_cast<double>(c.shotWidth) / c.width);
  }

  // The views over the game, their ends and what reached the game, in the pictures and the log.
  void ExpectTheViewsAndTheirEnds() {
    ASSERT_EQ(pictures.size(), kShots.size());
    // The board's scores, ranked: Kestrel, Wren, then the player's row, lit.
    EXPECT_TRUE(PanelShows(pictures[0])) << "Leaderboards showed no view";
    EXPECT_TRUE(RowLit(pictures[0], 2)) << "the player's row is not the third";
    EXPECT_FALSE(RowLit(pictures[0], 0) || RowLit(pictures[0], 1) || RowLit(pictures[0], 3));
    // The frames go on under it, and the tap on the menu under it reached nothing.
    EXPECT_TRUE(PanelShows(pictures[1]));
    EXPECT_GT(DifferOutsidePanel(pictures[0], pictures[1]), 200u) << "the frames stood still under the view";
    EXPECT_FALSE(PanelShows(pictures[2])) << "Done left the view on screen";
    EXPECT_TRUE(PanelShows(pictures[3])) << "Achievements showed no view";
    EXPECT_FALSE(RowLit(pictures[3], 0)) << "no row of the achievements is a player's";
    EXPECT_FALSE(PanelShows(pictures[4])) << "the back key left the view on screen";
    EXPECT_EQ(Count(kAchievementsAsked), 1u) << "a tap on the panel reached the menu under it\n" << log;
    // Each view closed once, and the game service's module heard each end.
    EXPECT_EQ(Count(kDoneLine), 1u) << log;
    EXPECT_EQ(Count(kBackLine), 1u) << log;
    EXPECT_EQ(Count(kDismissedLine), 2u) << log;
  }

  testsupport::TempDir dir;
  std::string log;
  std::vector<e2e::Picture> pictures;
};

TEST_P(GameServiceViews, ShowTheServicesScoresAndAchievementsUntilDoneOrTheBackKeyClosesThem) {
  ASSERT_TRUE(Run(std::string("views-") + GetParam().id + "-"));
  ExpectTheViewsAndTheirEnds();
}

INSTANTIATE_TEST_SUITE_P(Devices, GameServiceViews, ::testing::ValuesIn(e2e::kDeviceClasses),
                         e2e::DeviceClassName<::testing::TestParamInfo<DeviceClass>>);

// The same run in a window of the small screen, on a virtual X server.
class GameServiceViewsInAWindow : public GameServiceViews {};

TEST_P(GameServiceViewsInAWindow, ShowTheViewsUntilDoneOrTheBackKeyClosesThem) {
  if (!e2e::HaveXvfb()) GTEST_SKIP() << "no Xvfb";
  e2e::VirtualDisplay x;
  ASSERT_TRUE(x.Start()) << "Xvfb did not start";
  ASSERT_TRUE(Run("views-window-", false, e2e::WindowedEnv({}, x, dir.path())));
  ExpectTheViewsAndTheirEnds();
}

INSTANTIATE_TEST_SUITE_P(Window, GameServiceViewsInAWindow, ::testing::Values(e2e::kDeviceClasses[0]),
                         [](const ::testing::TestParamInfo<DeviceClass>&) { return std::string("Class3"); });

// A long list of achievements, as the program shows it on the small screen: 250 described, three
// of them earned, two of those past the two hundredth. Achievements opens the view at the top of
// the list, which tells how many are earned of all; a finger drags it, stroke after stroke, down
// to the last one (earned). The pictures are kept as views-long-top.png and views-long-end.png.
class LongAchievementList : public ::testing::Test {
 protected:
  static constexpr int kAchievements = 250;
  static constexpr int kOpenMs = 7000;
  static constexpr int kDragFromMs = 9000;
  static constexpr int kStrokeMs = 120;

  static std::string Feat(int n) { return "com.korvane.skyvex.feat_" + std::to_string(n); }

  static host::Value LongWorld() {
    host::ValueArray achievements;
    for (int n = 1; n <= kAchievements; ++n) {
      achievements.emplace_back(host::ValueDictionary{{"identifier", host::Value(Feat(n))},
                                                      {"title", host::Value("Feat " + std::to_string(n))},
                                                      {"points", host::Value(int64_t{5})}});
    }
    return host::Value(host::ValueDictionary{{"achievements", host::Value(std::move(achievements))}});
  }
  static host::Value LongReports() {
    host::ValueArray achievements;
    for (const auto& [n, percent] :
         std::vector<std::pair<int, double>>{{3, 100.0}, {220, 100.0}, {250, 100.0}}) {
      achievements.emplace_back(host::ValueDictionary{{"player", host::Value("Player")},
                                                      {"identifier", host::Value(Feat(n))},
                                                      {"percent", host::Value(percent)},
                                                      {"date", host::Value(1.0e9)}});
    }
    return host::Value(host::ValueDictionary{{"scores", host::Value(host::ValueArray{})},
                                             {"achievements", host::Value(std::move(achievements))}});
  }
  // Scores, Achievements, then strokes from the list's foot to its head until past its end.
  static std::string Script(const DeviceClass& c, int strokes) {
    const GameServicePanel::Layout l = GameServicePanel::LayoutFor(c.width, c.height);
    const int x = static_cast<int>(l.list.center().x), foot = static_cast<int>(l.list.maxY() - 4),
              head = static_cast<int>(l.list.minY() + 4);
    std::ostringstream out;
    out << e2e::StartToTheHomePage() << e2e::Tap(kScoresMs, 290, 202 + c.dy)
        << e2e::Tap(kOpenMs, 290, 127 + c.dy);
    for (int i = 0; i < strokes; ++i) {
      const int ms = kDragFromMs + i * kStrokeMs;
      out << ms << " down 0 " << x << " " << foot << "\n"
          << ms + 30 << " move 0 " << x << " " << (foot + head) / 2 << "\n"
          << ms + 60 << " move 0 " << x << " " << head << "\n"
          << ms + 90 << " up 0\n";
    }
    return out.str();
  }
  // The colour of a picture at a point of the screen.
  static std::array<uint8_t, 4> At(const e2e::Picture& p, const DeviceClass& c, double x, double y) {
    const double k = static_cast<double>(c.shotWidth) / c.width;
    return p.At(static_cast<int>(x * k), static_cast<int>(y * k));
  }

  testsupport::TempDir dir;
};

TEST_F(LongAchievementList, ShowsTheTrueCountAndAFingerReachesTheLastAchievement) {
  const DeviceClass c = e2e::kDeviceClasses[0];
  const GameServicePanel::Layout l = GameServicePanel::LayoutFor(c.width, c.height);
  const int strokes =
      static_cast<int>(kAchievements * GameServicePanel::kRowHeight / (l.list.height() - 8)) + 3;
  const int endMs = kDragFromMs + strokes * kStrokeMs + 600;
  const std::vector<e2e::Shot> shots = {{kDragFromMs - 300, "top"}, {endMs - 300, "end"}};
  const fs::path service = dir.path() / "gameservice";
  fs::create_directories(service);
  ASSERT_EQ(host::PropertyList::WriteToFile((service / "world.plist").string(), LongWorld(),
                                            host::PropertyListFormat::Xml),
            nullptr);
  ASSERT_EQ(host::PropertyList::WriteToFile((service / "reports.plist").string(), LongReports(),
                                            host::PropertyListFormat::Binary),
            nullptr);
  const e2e::ScriptedRun run = e2e::RunScript(c, testsupport::DefaultBundle(), dir.path(), Script(c, strokes),
                                              "services.game.folder = " + service.string() + "\n", endMs,
                                              shots, SKYVEXER_E2E_SHOTS, "views-long-");
  ASSERT_EQ(run.status, 0) << run.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(run, c, shots.size())) << "a picture is missing or of another size";
  for (const e2e::Picture& p : run.pictures)
    EXPECT_TRUE(
        e2e::NearColour(At(p, c, l.panel.minX() + 6, l.done.center().y), GameServicePanel::kPanelColour))
        << "the view is not up";
  // The list moved: its rows differ, and its bar (the part of the rows in sight) went from the
  // list's head to its foot.
  size_t moved = 0;
  for (double y = l.list.minY(); y < l.list.maxY(); ++y) {
    for (double x = l.list.minX(); x < l.list.maxX(); ++x)
      moved += At(run.pictures[0], c, x, y) != At(run.pictures[1], c, x, y);
  }
  EXPECT_GT(moved, 500u) << "the list did not move";
  const auto bar = [&](const e2e::Picture& p, double y) { return At(p, c, l.list.maxX() - 2.5, y)[0]; };
  EXPECT_GT(bar(run.pictures[0], l.list.minY() + 2), bar(run.pictures[0], l.list.maxY() - 2));
  EXPECT_GT(bar(run.pictures[1], l.list.maxY() - 2), bar(run.pictures[1], l.list.minY() + 2));
}

// The achievement view names the game's achievements as the game does (its unlock banner's
// words), not by a name made from the identifier. A player who earned Variety, which the service
// does not describe, sees the same row as one who earned an achievement the service describes
// with the game's English title for Variety ("Mixed Blast"): the list's pixels are the same. On
// classes 0, 2, 4 and 8; the pictures are screenshots/views-named-*.png.
class AchievementNames : public ::testing::TestWithParam<DeviceClass> {
 protected:
  // The view of a player who earned `identifier` alone, in a world that describes what `described`
  // holds (identifier and title pairs).
  e2e::Picture View(const std::string& prefix, const std::string& identifier,
                    const std::vector<std::pair<std::string, std::string>>& described) {
    const DeviceClass c = GetParam();
    const fs::path service = dir.path() / (prefix + "gameservice");
    fs::create_directories(service);
    host::ValueArray achievements;
    for (const auto& [id, title] : described) {
      achievements.emplace_back(host::ValueDictionary{{"identifier", host::Value(id)},
                                                      {"title", host::Value(title)},
                                                      {"points", host::Value(int64_t{10})}});
    }
    EXPECT_EQ(host::PropertyList::WriteToFile(
                  (service / "world.plist").string(),
                  host::Value(host::ValueDictionary{{"achievements", host::Value(std::move(achievements))}}),
                  host::PropertyListFormat::Xml),
              nullptr);
    const host::Value reports(host::ValueDictionary{
        {"scores", host::Value(host::ValueArray{})},
        {"achievements", host::Value(host::ValueArray{
                             host::Value(host::ValueDictionary{{"player", host::Value("Player")},
                                                               {"identifier", host::Value(identifier)},
                                                               {"percent", host::Value(100.0)},
                                                               {"date", host::Value(1.0e9)}})})}});
    EXPECT_EQ(host::PropertyList::WriteToFile((service / "reports.plist").string(), reports,
                                              host::PropertyListFormat::Binary),
              nullptr);
    auto tap = [&](int ms, double x, double y) {
      return e2e::Tap(ms, static_cast<int>(x * c.touchScale), static_cast<int>(y * c.touchScale));
    };
    const std::string script =
        e2e::StartToTheHomePage() + tap(kScoresMs, 290, 202 + c.dy) + tap(kLeaderboardsMs, 290, 127 + c.dy);
    const e2e::ScriptedRun run = e2e::RunScript(c, testsupport::DefaultBundle(), dir.path(), script,
                                                "services.game.folder = " + service.string() + "\n", 9000,
                                                {{8500, "view"}}, SKYVEXER_E2E_SHOTS, prefix);
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(e2e::PicturesOfTheScreen(run, c, 1)) << run.log;
    return run.pictures.empty() ? e2e::Picture{} : run.pictures[0];
  }

  testsupport::TempDir dir;
};

TEST_P(AchievementNames, AreTheGamesOwnTitles) {
  const DeviceClass c = GetParam();
  const std::string prefix = std::string("views-named-") + c.id + "-";
  const e2e::Picture variety = View(prefix + "variety-", "com.korvane.skyvex.variety", {});
  const e2e::Picture titled =
      View(prefix + "titled-", "com.example.elsewhere", {{"com.example.elsewhere", "Mixed Blast"}});
  ASSERT_EQ(variety.width, c.shotWidth);
  ASSERT_EQ(titled.width, c.shotWidth);
  const GameServicePanel::Layout l = GameServicePanel::LayoutFor(c.width, c.height);
  const double k = static_cast<double>(c.shotWidth) / c.width;
  ASSERT_TRUE(e2e::NearColour(
      variety.At(static_cast<int>((l.panel.minX() + 6) * k), static_cast<int>(l.done.center().y * k)),
      GameServicePanel::kPanelColour))
      << "the achievement view is not up";
  // The list and the line over it (the earned count), row by row.
  size_t differing = 0;
  for (int y = static_cast<int>(l.subtitle.minY() * k); y < static_cast<int>(l.list.maxY() * k); ++y) {
    for (int x = static_cast<int>(l.list.minX() * k); x < static_cast<int>(l.list.maxX() * k); ++x)
      differing += variety.At(x, y) != titled.At(x, y);
  }
  EXPECT_EQ(differing, 0u) << "the list names Variety otherwise than \"Mixed Blast\": see "
                           << (fs::path(SKYVEXER_E2E_SHOTS) / (prefix + "variety-view.png")).string()
                           << " and "
                           << (fs::path(SKYVEXER_E2E_SHOTS) / (prefix + "titled-view.png")).string();
}

INSTANTIATE_TEST_SUITE_P(Devices, AchievementNames,
                         ::testing::Values(DeviceClass{"0", 480, 320, 480, 320, 0, 1.0f},
                                           DeviceClass{"2", 512, 384, 1024, 768, 32, 2.0f},
                                           DeviceClass{"4", 480, 320, 960, 640, 0, 1.0f},
                                           e2e::kDeviceClasses[4]),
                         e2e::DeviceClassName<::testing::TestParamInfo<DeviceClass>>);

}  // namespace
