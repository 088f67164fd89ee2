// Fingers held while something else happens, through the real program (headless, on virtual time,
// the default bundle, a fixed seed, the small screen):
// - a finger the system takes away acts on nothing: held on a key when the application pauses
//   (the script's "pause", as P and the window losing focus) or when its touch is cancelled, it is
//   lifted afterwards, and the run shows what the same run without the finger shows, picture for
//   picture; the exit question's check key never ends the game;
//   the text pages and the home page's sign, held so, go on as untouched (the pages scroll, the
//   sign swings);
// - a chain whose finger is taken away (cancelled, or by a pause) ends as a lift there ends it, and
//   so does a text page's drag;
// - the round's pause key acts for the finger that holds it when another finger goes down on the
//   birds before it is lifted.
// Each row is one ctest entry; its two runs (with the finger and without) go side by side. The
// screenshots are kept in the test's build folder (screenshots/held-fingers/, a folder for each
// suite) for a look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/KeptRuns.h"
#include "tests/e2e/ProgramRun.h"

namespace {

namespace fs = std::filesystem;

using e2e::Picture;
using e2e::ScriptedRun;
using e2e::Tap;

constexpr const e2e::DeviceClass& kSmall = e2e::kDeviceClasses[0];  // 480 x 320

std::string Line(int ms, const std::string& what) {
  return std::to_string(ms) + " " + what + "\n";
}
std::string At(int x, int y) {
  return " " + std::to_string(x) + " " + std::to_string(y);
}

// Script lines put in the order of their moments (lines of one moment in the order given).
std::string InTimeOrder(const std::string& lines) {
  std::vector<std::pair<double, std::string>> sorted;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) sorted.emplace_back(std::atof(line.c_str()), line);
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [ms, line] : sorted) out += line + "\n";
  return out;
}

// Pixels that differ between two pictures of one size (-1 for pictures of different sizes).
int Differing(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.empty()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4)
    n += std::equal(a.rgba.begin() + i, a.rgba.begin() + i + 3, b.rgba.begin() + i) ? 0 : 1;
  return n;
}

// The mean of the colour channels over the sky at the top of the screen: the pause menu's veil
// darkens it.
double Sky(const Picture& p) {
  if (p.width < 380 || p.height < 20) return -1;
  double sum = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 100; x < 380; ++x) {
      const auto c = p.At(x, y);
      sum += c[0] + c[1] + c[2];
    }
  return sum / (280 * 20);
}

// The pictures of a test's runs are kept in a folder of the test's own (its suite's name), so that
// rows of two suites that share a name, which ctest may run side by side, never write one file.
fs::path KeptFolder() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string suite = test != nullptr ? test->test_suite_name() : "other";
  std::replace(suite.begin(), suite.end(), '/', '-');
  return fs::path(SKYVEXER_E2E_SHOTS) / "held-fingers" / suite;
}

class HeldFingersRun : public e2e::KeptRuns {
 public:
  HeldFingersRun() : KeptRuns(KeptFolder()) {}
};

// --- A finger the system takes away ------------------------------------------------------------------

struct TakenAway {
  const char* name;
  std::string start;       // the script up to the screen the finger goes down on
  std::string finger;      // the finger's lines
  std::string system;      // what the system does meanwhile, in both runs
  std::vector<int> shots;  // the moments the two runs are compared
  friend void PrintTo(const TakenAway& c, std::ostream* os) { *os << c.name; }
};

// The home page from 5 s on; "back" opens the exit question, its check key at (440, 300).
std::string ToTheExitQuestion() {
  return e2e::StartToTheHomePage() + e2e::Back(7000);
}

// The text pages, each with its back key at the bottom left: "Help", "How to play" (from 7 s on;
// it scrolls by itself from 8.5 s on); "Scores", "My progress", "Statistics" or "Achievements"
// (from 8.5 s on; they scroll from 10 s on).
std::string ToHowToPlay() {
  return e2e::StartToTheHomePage() + Tap(5500, 290, 240) + Tap(7000, 290, 127);
}
std::string ToMyProgress(int page) {
  return e2e::StartToTheHomePage() + Tap(5500, 290, 201) + Tap(7000, 290, 164) + Tap(8500, 290, page);
}
std::string ToStatistics() {
  return ToMyProgress(127);
}
std::string ToAchievements() {
  return ToMyProgress(90);
}
const std::string kOnTheBackKey = At(30, 305);
const std::string kOnThePage = At(240, 160);
// The home page's sign (the free application's remove-ads sign) at rest from 9 s on.
const std::string kOnTheSign = At(435, 160);

class AFingerTakenAway : public testing::TestWithParam<TakenAway> {};

TEST_P(AFingerTakenAway, ActsOnNothing) {
  const TakenAway& c = GetParam();
  HeldFingersRun runs;
  const std::string name = c.name;
  const int endMs = c.shots.back() + 200;
  std::vector<std::string> names;
  std::vector<e2e::Shot> shots;
  for (const int ms : c.shots) names.push_back("shown-" + std::to_string(ms));
  for (size_t i = 0; i < c.shots.size(); ++i) shots.push_back({c.shots[i], names[i].c_str()});
  auto held = std::async(std::launch::async, [&] {
    return runs.Run(name + "-held", InTimeOrder(c.start + c.finger + c.system), endMs, shots);
  });
  const ScriptedRun plain = runs.Run(name + "-plain", InTimeOrder(c.start + c.system), endMs, shots);
  const ScriptedRun withFinger = held.get();
  ASSERT_EQ(plain.status, 0) << plain.log;
  EXPECT_EQ(withFinger.status, 0) << withFinger.log;
  EXPECT_EQ(withFinger.log.find("the game asked to end"), std::string::npos)
      << "the key under the finger acted:\n"
      << withFinger.log;
  ASSERT_EQ(plain.pictures.size(), shots.size());
  ASSERT_EQ(withFinger.pictures.size(), shots.size()) << "the run ended early";
  for (size_t i = 0; i < shots.size(); ++i) {
    EXPECT_EQ(Differing(withFinger.pictures[i], plain.pictures[i]), 0)
        << "at " << c.shots[i] << " ms: see " << runs.See(name + "-held-" + names[i]) << " and "
        << runs.See(name + "-plain-" + names[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    HeldFingers, AFingerTakenAway,
    testing::Values(
        // Held on the exit question's check key through a pause, lifted there after it.
        TakenAway{"ExitCheckKeyThroughAPause",
                  ToTheExitQuestion(),
                  Line(8500, "down 0" + At(440, 300)) + Line(9400, "up 0" + At(440, 300)),
                  Line(8800, "pause") + Line(9100, "resume"),
                  {10500}},
        // Held there when the system cancels the touch.
        TakenAway{"ExitCheckKeyCancelled",
                  ToTheExitQuestion(),
                  Line(8500, "down 0" + At(440, 300)) + Line(8800, "cancel 0"),
                  "",
                  {10500}},
        // Held on "Options" through two pauses (P pressed twice), lifted there after them: the
        // home page stays, with nothing lit.
        TakenAway{"OptionsThroughTwoPauses",
                  e2e::StartToTheHomePage(),
                  Line(6000, "down 0" + At(290, 165)) + Line(7000, "up 0" + At(290, 165)),
                  Line(6200, "pause") + Line(6400, "resume") + Line(6600, "pause") + Line(6800, "resume"),
                  {8500}},
        // A text page held before it begins to scroll: once the finger is taken away, the page
        // scrolls by itself as it does untouched (frames 290, 333 and 400, and later).
        TakenAway{"HowToPlayPageCancelled",
                  ToHowToPlay(),
                  Line(7500, "down 0" + kOnThePage) + Line(7800, "cancel 0"),
                  "",
                  {8700, 9990, 12000}},
        TakenAway{"HowToPlayBackKeyThroughAPause",
                  ToHowToPlay(),
                  Line(7500, "down 0" + kOnTheBackKey) + Line(8100, "up 0" + kOnTheBackKey),
                  Line(7700, "pause") + Line(7900, "resume"),
                  {8700, 9990, 12000}},
        TakenAway{"StatisticsPageThroughAPause",
                  ToStatistics(),
                  Line(9000, "down 0" + kOnThePage) + Line(9600, "up 0" + kOnThePage),
                  Line(9200, "pause") + Line(9400, "resume"),
                  {10200, 11500, 13500}},
        TakenAway{"StatisticsBackKeyCancelled",
                  ToStatistics(),
                  Line(9000, "down 0" + kOnTheBackKey) + Line(9300, "cancel 0"),
                  "",
                  {10200, 11500, 13500}},
        TakenAway{"AchievementsPageCancelled",
                  ToAchievements(),
                  Line(9000, "down 0" + kOnThePage) + Line(9300, "cancel 0"),
                  "",
                  {10200, 11500, 13500}},
        TakenAway{"AchievementsBackKeyThroughAPause",
                  ToAchievements(),
                  Line(9000, "down 0" + kOnTheBackKey) + Line(9600, "up 0" + kOnTheBackKey),
                  Line(9200, "pause") + Line(9400, "resume"),
                  {10200, 11500, 13500}},
        // The home page's sign held: it shows lit, and once the finger is taken away it swings on
        // as it does untouched.
        TakenAway{"HomeSignCancelled",
                  e2e::StartToTheHomePage(),
                  Line(10000, "down 0" + kOnTheSign) + Line(10400, "cancel 0"),
                  "",
                  {10500, 11000, 12000}},
        TakenAway{"HomeSignThroughAPause",
                  e2e::StartToTheHomePage(),
                  Line(10000, "down 0" + kOnTheSign) + Line(10600, "up 0" + kOnTheSign),
                  Line(10200, "pause") + Line(10400, "resume"),
                  {10700, 11200, 12000}}),
    [](const testing::TestParamInfo<TakenAway>& info) { return info.param.name; });

// --- A text page's drag whose finger the system takes away -------------------------------------------

struct PageDragEnd {
  const char* name;
  std::string takenAway;  // what takes the dragging finger away at 9.3 s
  std::string lifted;     // the same with the finger lifted there instead
  friend void PrintTo(const PageDragEnd& c, std::ostream* os) { *os << c.name; }
};

class ATextPageDragTakenAway : public testing::TestWithParam<PageDragEnd> {};

// A finger drags How to play up while it scrolls; taken away, the drag ends as a lift there ends
// it: the page stays where the finger left it and scrolls on by itself, picture for picture as
// after the lift.
TEST_P(ATextPageDragTakenAway, EndsAsALiftThereEndsIt) {
  const PageDragEnd& c = GetParam();
  HeldFingersRun runs;
  const std::string name = c.name;
  constexpr int kSoon = 10000, kLater = 12000;
  const std::string drag = Line(9000, "down 0" + kOnThePage) + Line(9100, "move 0" + At(240, 140)) +
                           Line(9200, "move 0" + At(240, 130));
  auto lifted = std::async(std::launch::async, [&] {
    return runs.Run(name + "-lifted", InTimeOrder(ToHowToPlay() + drag + c.lifted), kLater + 200,
                    {{kSoon, "soon"}, {kLater, "later"}});
  });
  const ScriptedRun taken = runs.Run(name + "-taken", InTimeOrder(ToHowToPlay() + drag + c.takenAway),
                                     kLater + 200, {{kSoon, "soon"}, {kLater, "later"}});
  const ScriptedRun lift = lifted.get();
  ASSERT_EQ(taken.status, 0) << taken.log;
  ASSERT_EQ(lift.status, 0) << lift.log;
  ASSERT_EQ(taken.pictures.size(), 2u);
  ASSERT_EQ(lift.pictures.size(), 2u);
  EXPECT_GT(Differing(lift.pictures[0], lift.pictures[1]), 1000)
      << "the page stopped after the lift: see " << runs.See(name + "-lifted-soon") << " and "
      << runs.See(name + "-lifted-later");
  EXPECT_EQ(Differing(taken.pictures[0], lift.pictures[0]), 0)
      << "see " << runs.See(name + "-taken-soon") << " and " << runs.See(name + "-lifted-soon");
  EXPECT_EQ(Differing(taken.pictures[1], lift.pictures[1]), 0)
      << "see " << runs.See(name + "-taken-later") << " and " << runs.See(name + "-lifted-later");
}

INSTANTIATE_TEST_SUITE_P(HeldFingers, ATextPageDragTakenAway,
                         testing::Values(PageDragEnd{"Cancelled", Line(9300, "cancel 0"),
                                                     Line(9300, "up 0" + At(240, 130))},
                                         PageDragEnd{"Paused", Line(9300, "pause") + Line(9500, "resume"),
                                                     Line(9300, "up 0" + At(240, 130)) + Line(9300, "pause") +
                                                         Line(9500, "resume")}),
                         [](const testing::TestParamInfo<PageDragEnd>& info) { return info.param.name; });

// --- A chain whose finger the system takes away -----------------------------------------------------

// From the home page: "Play", "No", "One player", "Blitz": the round from 11.5 s on. Its pause
// key at the top right.
std::string ToABlitzRound() {
  return e2e::StartToTheHomePage() + Tap(5500, 290, 127) + Tap(7000, 40, 300) + Tap(8500, 290, 90) +
         Tap(10000, 290, 127);
}

// At 14 s the blitz round shows a green bird in each row, one above the other, left of the pole:
// a finger draws the chain of the three from the top row down.
std::string DrawAChainOfThree() {
  return Line(14000, "down 0" + At(130, 95)) + Line(14020, "move 0" + At(134, 97)) +
         Line(14040, "move 0" + At(150, 130)) + Line(14060, "move 0" + At(160, 160)) +
         Line(14090, "move 0" + At(150, 195)) + Line(14120, "move 0" + At(140, 225));
}

struct ChainEnd {
  const char* name;
  std::string takenAway;  // what takes the finger away at 14.2 s
  std::string lifted;     // the same with the finger lifted there instead
  std::string without;    // what happens meanwhile in a run without the finger
  friend void PrintTo(const ChainEnd& c, std::ostream* os) { *os << c.name; }
};

class AChainTakenAway : public testing::TestWithParam<ChainEnd> {};

// The chain ends as a lift there ends it: the round shows, picture for picture, what it shows
// after the lift, where the chain's birds were zapped (the round differs from a run without the
// finger).
TEST_P(AChainTakenAway, EndsAsALiftThereEndsIt) {
  const ChainEnd& c = GetParam();
  HeldFingersRun runs;
  const std::string name = c.name;
  constexpr int kLater = 16000;
  const std::string start = ToABlitzRound();
  auto lifted = std::async(std::launch::async, [&] {
    return runs.Run(name + "-lifted", InTimeOrder(start + DrawAChainOfThree() + c.lifted), kLater + 200,
                    {{kLater, "later"}});
  });
  auto without = std::async(std::launch::async, [&] {
    return runs.Run(name + "-without", InTimeOrder(start + c.without), kLater + 200, {{kLater, "later"}});
  });
  const ScriptedRun taken = runs.Run(name + "-taken", InTimeOrder(start + DrawAChainOfThree() + c.takenAway),
                                     kLater + 200, {{kLater, "later"}});
  const ScriptedRun lift = lifted.get();
  const ScriptedRun plain = without.get();
  ASSERT_EQ(taken.status, 0) << taken.log;
  ASSERT_EQ(lift.status, 0) << lift.log;
  ASSERT_EQ(plain.status, 0) << plain.log;
  ASSERT_EQ(taken.pictures.size(), 1u);
  ASSERT_EQ(lift.pictures.size(), 1u);
  ASSERT_EQ(plain.pictures.size(), 1u);
  EXPECT_GT(Differing(lift.pictures[0], plain.pictures[0]), 1000)
      << "the lift zapped the chain: see " << runs.See(name + "-lifted-later") << " and "
      << runs.See(name + "-without-later");
  EXPECT_EQ(Differing(taken.pictures[0], lift.pictures[0]), 0)
      << "see " << runs.See(name + "-taken-later") << " and " << runs.See(name + "-lifted-later");
}

INSTANTIATE_TEST_SUITE_P(
    HeldFingers, AChainTakenAway,
    testing::Values(
        // The system cancels the touch.
        ChainEnd{"Cancelled", Line(14200, "cancel 0"), Line(14200, "up 0" + At(140, 225)), ""},
        // The application pauses (as on P or the window losing focus), comes back, and the pause
        // menu's resume key (the back key) returns to the round.
        ChainEnd{"Paused", Line(14200, "pause") + Line(14500, "resume") + e2e::Back(15000),
                 Line(14200, "up 0" + At(140, 225)) + Line(14200, "pause") + Line(14500, "resume") +
                     e2e::Back(15000),
                 Line(14200, "pause") + Line(14500, "resume") + e2e::Back(15000)}),
    [](const testing::TestParamInfo<ChainEnd>& info) { return info.param.name; });

// --- The round's pause key held while another finger goes down ---------------------------------------

// One finger goes down on the pause key; while it holds it, another finger goes down on the birds
// and drags across them; the first is lifted on the key: the pause menu's veil lies over the round.
TEST(HeldFingersTest, ThePauseKeyActsWhenAnotherFingerGoesDownWhileItIsHeld) {
  constexpr int kDown = 16000, kShown = 17500;
  std::string script =
      ToABlitzRound() + Line(kDown, "down 0" + At(465, 15)) + Line(kDown + 50, "down 1" + At(40, 95));
  script += Line(kDown + 100, "move 1" + At(65, 95));
  script += Line(kDown + 150, "up 0" + At(465, 15));
  script += Line(kDown + 200, "move 1" + At(90, 95)) + Line(kDown + 300, "up 1" + At(90, 95));
  HeldFingersRun runs;
  const ScriptedRun run =
      runs.Run("pause-key-second-finger", script, kShown + 200, {{kDown - 100, "before"}, {kShown, "after"}});
  ASSERT_EQ(run.status, 0) << run.log;
  ASSERT_EQ(run.pictures.size(), 2u);
  EXPECT_LT(Sky(run.pictures[1]), Sky(run.pictures[0]) * 0.8)
      << "no pause menu: see " << runs.See("pause-key-second-finger-after");
}

}  // namespace
