// Fingers through the real program: an input script puts two fingers down at once, and each acts
// only for itself. Each case runs the program with the fingers and once more with the acting
// finger alone (or with the other finger alone), from the same first start (headless, on virtual
// time, the default bundle, a fixed seed), and compares what the runs show:
// - in a round, the survival battery, the pause key and the zen round's stop key act while another
//   finger drags across the birds, as each does tapped alone;
// - a menu item acts while another finger taps the sky;
// - a finger slid off a menu item loses the item's light, and slid back onto the very point where
//   it went down and lifted there, the item acts;
// - every change of screen retires the fingers that are down: the end screen's keys appearing
//   when its count-up ends (a finger resting where the menu key appears acts on nothing), and each
//   of the system's panels opening over the game (the game service's leaderboard and achievement
//   views, the nearby-peer picker): a finger resting on the page's back key when another finger
//   opens the panel acts on nothing under it, and once the panel is closed the player is where
//   they were.
// The screenshots are kept in the test's build folder (screenshots/fingers/) for a look.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/core/PropertyList.h"
#include "host/core/Value.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"
#include "vuz/platform/GameServicePanel.h"
#include "vuz/platform/NearbyPickerPanel.h"

namespace {

namespace fs = std::filesystem;

using e2e::Picture;
using e2e::ReadPicture;
using e2e::SpawnProgram;

// The small screen (480 x 320), whose touches come in its own points.
constexpr int kWidth = 480;
constexpr int kHeight = 320;

// Input script lines of one finger.
std::string Down(int ms, int finger, int x, int y) {
  return std::to_string(ms) + " down " + std::to_string(finger) + " " + std::to_string(x) + " " +
         std::to_string(y) + "\n";
}
std::string Move(int ms, int finger, int x, int y) {
  return std::to_string(ms) + " move " + std::to_string(finger) + " " + std::to_string(x) + " " +
         std::to_string(y) + "\n";
}
std::string Up(int ms, int finger, int x, int y) {
  return std::to_string(ms) + " up " + std::to_string(finger) + " " + std::to_string(x) + " " +
         std::to_string(y) + "\n";
}
// A tap of finger 0 (down, and up 50 ms later).
std::string Tap(int ms, int x, int y) {
  return Down(ms, 0, x, y) + Up(ms + 50, 0, x, y);
}
// A tap of finger 0 held 150 ms: across a step of another finger's drag (DragAcrossTheBirds).
std::string LongerTap(int ms, int x, int y) {
  return Down(ms, 0, x, y) + Up(ms + 150, 0, x, y);
}

// An input script: lines kept in the order of their moments (lines of one moment in the order
// they were added), so that two fingers' lines can be written apart.
class Script {
 public:
  Script& operator<<(const std::string& lines) {
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines_.emplace_back(std::atof(line.c_str()), line);
    }
    return *this;
  }
  std::string str() const {
    std::vector<std::pair<double, std::string>> sorted = lines_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [ms, line] : sorted) out += line + "\n";
    return out;
  }

 private:
  std::vector<std::pair<double, std::string>> lines_;
};

// A first start: the loading screen and the intro, each left by a tap; the home page from 5 s on.
std::string FirstStart() {
  return e2e::StartToTheHomePage();
}
// From the home page: "Play", "No" to the tutorial question, "One player": the page of the modes
// from 10 s on; then the mode at `y` (survival 90, blitz 127, zen 165): its round from 11.5 s on.
std::string ToARound(int modeY) {
  return FirstStart() + Tap(5500, 290, 127) + Tap(7000, 40, 300) + Tap(8500, 290, 90) +
         Tap(10000, 290, modeY);
}
std::string ToASurvivalRound() {
  return ToARound(90);
}
std::string ToABlitzRound() {
  return ToARound(127);
}
// Zen asks for the rows first ("3 rows"): the zen round from 13 s on.
std::string ToAZenRound() {
  return ToARound(165) + Tap(11500, 290, 90);
}
// Finger 1 drags across the first row of birds from its left end to its right, a step each 100 ms
// for 1.5 s from `ms` on, and is lifted there. The birds it crosses are of changing kinds: it
// zaps none, so the round's energy is as it would be without it.
std::string DragAcrossTheBirds(int ms) {
  std::string out = Down(ms, 1, 40, 95);
  for (int i = 1; i <= 15; ++i) out += Move(ms + i * 100, 1, 40 + i * 25, 95);
  return out + Up(ms + 1600, 1, 415, 95);
}

// The frame that shows the script's moment `ms`.
int FrameAt(int ms) {
  return ms / e2e::kScriptFrameMs;
}

// Pixels that differ between two pictures of one size (-1 for pictures of different sizes).
int Differing(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.empty()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4)
    n += std::equal(a.rgba.begin() + i, a.rgba.begin() + i + 3, b.rgba.begin() + i) ? 0 : 1;
  return n;
}

// The sum of the colour channels over a rectangle, per pixel, or -1 when the picture is smaller.
double BrightnessWithin(const Picture& p, int x0, int y0, int x1, int y1) {
  if (p.width < x1 || p.height < y1) return -1;
  return e2e::Brightness(p, x0, y0, x1, y1);
}
// The sky at the top of the screen: the veil of the pause menu and of the end screen darkens it.
double Sky(const Picture& p) {
  return BrightnessWithin(p, 100, 0, 380, 20);
}

// The game service's world for the views: other players with scores on the board the Scores
// page's Leaderboards item opens, and titles of three of the game's achievements.
host::Value ServiceWorld() {
  constexpr const char* kTotalBirds = "com.korvane.skyvex.total_birds_score.leaderboard";
  host::ValueArray scores;
  for (const auto& [player, value] :
       std::vector<std::pair<std::string, int64_t>>{{"G:Kestrel", 12000}, {"G:Wren", 9000}}) {
    scores.emplace_back(host::ValueDictionary{{"player", host::Value(player)},
                                              {"category", host::Value(kTotalBirds)},
                                              {"value", host::Value(value)},
                                              {"date", host::Value(1.0e9)}});
  }
  host::ValueArray achievements;
  for (const auto& [id, title] : std::vector<std::pair<std::string, std::string>>{
           {"com.korvane.skyvex.natural_selection", "Natural Selection"},
           {"com.korvane.skyvex.the_one", "The One"}}) {
    achievements.emplace_back(host::ValueDictionary{{"identifier", host::Value(id)},
                                                    {"title", host::Value(title)},
                                                    {"points", host::Value(int64_t{10})}});
  }
  return host::Value(host::ValueDictionary{
      {"players", host::Value(host::ValueDictionary{{"G:Kestrel", host::Value("Kestrel")},
                                                    {"G:Wren", host::Value("Wren")}})},
      {"scores", host::Value(std::move(scores))},
      {"achievements", host::Value(std::move(achievements))}});
}

class FingersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shots = dir.path() / "shots";
    kept = fs::path(SKYVEXER_E2E_SHOTS) / "fingers";
    fs::create_directories(shots);
    fs::create_directories(kept);
    e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
    // The game service's world, which each run's own service folder holds a copy of.
    EXPECT_EQ(host::PropertyList::WriteToFile((dir.path() / "world.plist").string(), ServiceWorld(),
                                              host::PropertyListFormat::Xml),
              nullptr);
  }

  struct Run {
    std::string name;    // the run's folder and its screenshots' prefix
    std::string script;  // the input script
    int endMs = 0;
    std::vector<std::pair<int, std::string>> shots;  // the script's moment and the screenshot's name
  };

  // Starts every run at once (they share nothing), waits for all, and expects each to end with
  // status 0.
  void RunAll(const std::vector<Run>& runs) {
    std::vector<pid_t> pids;
    for (const Run& run : runs) {
      const fs::path folder = dir.path() / run.name;
      fs::create_directories(folder);
      std::ofstream(folder / "script.txt") << run.script;
      // The run's own game service and its own folder where nearby players would meet: runs side
      // by side never find each other.
      fs::create_directories(folder / "gameservice");
      fs::copy_file(dir.path() / "world.plist", folder / "gameservice" / "world.plist",
                    fs::copy_options::overwrite_existing);
      std::ofstream(folder / "settings.cfg")
          << "services.game.folder = " << (folder / "gameservice").string()
          << "\nnearby.rendezvous = " << (folder / "nearby").string() << "\n";
      e2e::ProgramRun program(testsupport::DefaultBundle(), folder / "data");
      program.settings = folder / "settings.cfg";
      program.script = folder / "script.txt";
      program.frames = FrameAt(run.endMs);
      for (const auto& [ms, name] : run.shots) program.shots.emplace_back(FrameAt(ms), Shot(name));
      program.leakSuppressions = dir.path() / "lsan.supp";
      pids.push_back(SpawnProgram(program, folder / "log.txt"));
      ASSERT_GT(pids.back(), 0) << run.name;
    }
    for (size_t i = 0; i < runs.size(); ++i) {
      int status = 0;
      e2e::WaitForEnd(pids[i], &status, dir.path() / runs[i].name / "log.txt");
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << runs[i].name << "\n" << Log(runs[i]);
    }
  }
  // The pictures are read from the test's own folder, and kept in the build folder for a look.
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(shots, ignored))
      fs::copy_file(entry.path(), kept / entry.path().filename(), fs::copy_options::overwrite_existing,
                    ignored);
  }
  fs::path Shot(const std::string& name) const { return shots / (name + ".png"); }
  Picture Read(const std::string& name) const {
    Picture p;
    EXPECT_TRUE(ReadPicture(Shot(name), p)) << name;
    return p;
  }
  std::string Log(const Run& run) const { return e2e::ReadFile(dir.path() / run.name / "log.txt"); }
  // A note naming two screenshots to look at.
  std::string See(const std::string& a, const std::string& b) const {
    return "see " + (kept / (a + ".png")).string() + " and " + (kept / (b + ".png")).string();
  }

  testsupport::TempDir dir;
  fs::path shots;
  fs::path kept;
};

// --- In a round -----------------------------------------------------------------------------------

// Survival with the energy low (the battery key blinks from about 0:20 of the round's clock): the
// battery tapped while another finger drags across the birds gives "Battery power!" and takes one
// battery, as the tap alone does: at 0:34 both runs show the same round, picture for picture,
// where the drag alone has let the round end at 0:28.
TEST_F(FingersTest, TheBatteryActsWhileAnotherFingerDrags) {
  constexpr int kDrag = 34500, kTap = 35000;
  constexpr int kLater = 46000;
  const std::string battery = LongerTap(kTap, 30, 300);
  const Run both{"battery-during-drag",
                 (Script() << ToASurvivalRound() << DragAcrossTheBirds(kDrag) << battery).str(),
                 kLater + 100,
                 {{kTap + 800, "battery-during-drag"}, {kLater, "battery-during-drag-later"}}};
  const Run alone{"battery-alone",
                  (Script() << ToASurvivalRound() << battery).str(),
                  kLater + 100,
                  {{kTap + 800, "battery-alone"}, {kLater, "battery-alone-later"}}};
  const Run drag{"drag-alone",
                 (Script() << ToASurvivalRound() << DragAcrossTheBirds(kDrag)).str(),
                 kLater + 100,
                 {{kLater, "drag-alone-later"}}};
  RunAll({both, alone, drag});
  const Picture bothLater = Read("battery-during-drag-later");
  const Picture aloneLater = Read("battery-alone-later");
  const Picture dragLater = Read("drag-alone-later");
  EXPECT_LT(Sky(dragLater), Sky(aloneLater) * 0.8)
      << "without the battery the round ended: " << See("drag-alone-later", "battery-alone-later");
  EXPECT_EQ(Differing(bothLater, aloneLater), 0)
      << "the battery tapped during the drag: " << See("battery-during-drag-later", "battery-alone-later");
}

// The pause key tapped while another finger drags across the birds pauses the round: the pause
// menu's veil over it, as after the tap alone.
TEST_F(FingersTest, ThePauseKeyActsWhileAnotherFingerDrags) {
  constexpr int kDrag = 15500, kTap = 16000;
  constexpr int kShown = 17500;
  const std::string pause = LongerTap(kTap, 465, 15);
  const Run both{"pause-during-drag",
                 (Script() << ToABlitzRound() << DragAcrossTheBirds(kDrag) << pause).str(),
                 kShown + 100,
                 {{kTap - 100, "pause-during-drag-before"}, {kShown, "pause-during-drag"}}};
  const Run alone{
      "pause-alone", (Script() << ToABlitzRound() << pause).str(), kShown + 100, {{kShown, "pause-alone"}}};
  RunAll({both, alone});
  const Picture before = Read("pause-during-drag-before");
  const Picture paused = Read("pause-during-drag");
  const Picture pausedAlone = Read("pause-alone");
  EXPECT_LT(Sky(paused), Sky(before) * 0.8) << "no pause menu: " << See("pause-during-drag", "pause-alone");
  EXPECT_LT(Sky(pausedAlone), Sky(before) * 0.8) << "the tap alone paused";
}

// Zen's stop key tapped while another finger drags across the birds opens the question whether
// to end the round, as the tap alone does: the question's board and keys, picture for picture.
TEST_F(FingersTest, TheZenStopKeyActsWhileAnotherFingerDrags) {
  constexpr int kDrag = 15500, kTap = 16000;
  constexpr int kShown = 17500;
  const std::string stop = LongerTap(kTap, 30, 305);
  const Run both{"stop-during-drag",
                 (Script() << ToAZenRound() << DragAcrossTheBirds(kDrag) << stop).str(),
                 kShown + 100,
                 {{kTap - 100, "stop-during-drag-before"}, {kShown, "stop-during-drag"}}};
  const Run alone{
      "stop-alone", (Script() << ToAZenRound() << stop).str(), kShown + 100, {{kShown, "stop-alone"}}};
  RunAll({both, alone});
  const Picture before = Read("stop-during-drag-before");
  const Picture question = Read("stop-during-drag");
  const Picture questionAlone = Read("stop-alone");
  EXPECT_GT(Differing(before, questionAlone), 10000) << "the tap alone opened the question";
  EXPECT_EQ(Differing(question, questionAlone), 0) << See("stop-during-drag", "stop-alone");
}

// --- On the menus -----------------------------------------------------------------------------------

// "Play" held by one finger while another taps the sky: lifted, "Play" opens the players page,
// as a tap alone does.
TEST_F(FingersTest, AMenuItemActsWhileAnotherFingerTapsTheSky) {
  constexpr int kDown = 6000;
  constexpr int kShown = 8000;
  const Run both{"play-and-sky",
                 (Script() << FirstStart() << Down(kDown, 0, 290, 127) << Down(kDown + 150, 1, 240, 20)
                           << Move(kDown + 200, 1, 250, 25) << Up(kDown + 250, 1, 250, 25)
                           << Up(kDown + 400, 0, 290, 127))
                     .str(),
                 kShown + 100,
                 {{kShown, "play-and-sky"}}};
  const Run alone{
      "play-alone",
      (Script() << FirstStart() << Down(kDown, 0, 290, 127) << Up(kDown + 400, 0, 290, 127)).str(),
      kShown + 100,
      {{kDown - 100, "home"}, {kShown, "play-alone"}}};
  RunAll({both, alone});
  const Picture home = Read("home");
  const Picture players = Read("play-alone");
  EXPECT_GT(Differing(home, players), 10000) << "the tap alone opened the players page";
  EXPECT_EQ(Differing(Read("play-and-sky"), players), 0) << See("play-and-sky", "play-alone");
}

// A finger goes down on "Play", slides off it onto the sky, and back onto the very point where it
// went down. Off the item, nothing of the item is lit (its pressed plate and the wire laid on it
// are gone: the screen is the home page untouched); back on it, the item is lit again; lifted
// there, it opens the players page as a tap there does.
TEST_F(FingersTest, AFingerSlidOffAnItemAndBackOntoItsDownPointActs) {
  constexpr int kDown = 6000;
  constexpr int kOff = kDown + 300;
  constexpr int kBack = kDown + 700;
  constexpr int kUp = kDown + 1000;
  constexpr int kShown = 8500;
  const Run slid{"slid-back",
                 (Script() << FirstStart() << Down(kDown, 0, 290, 127) << Move(kOff, 0, 100, 40)
                           << Move(kBack, 0, 290, 127) << Up(kUp, 0, 290, 127))
                     .str(),
                 kShown + 100,
                 {{kDown + 150, "slid-back-on"},
                  {kOff + 150, "slid-back-off"},
                  {kBack + 150, "slid-back-again"},
                  {kShown, "slid-back"}}};
  const Run plain{
      "untouched",
      FirstStart(),
      kShown + 100,
      {{kDown + 150, "untouched-on"}, {kOff + 150, "untouched-off"}, {kBack + 150, "untouched-again"}}};
  const Run tapped{"play-tapped",
                   (Script() << FirstStart() << Down(kBack, 0, 290, 127) << Up(kUp, 0, 290, 127)).str(),
                   kShown + 100,
                   {{kShown, "play-tapped"}}};
  RunAll({slid, plain, tapped});
  EXPECT_GT(Differing(Read("slid-back-on"), Read("untouched-on")), 500) << "the item lit under the finger";
  EXPECT_EQ(Differing(Read("slid-back-off"), Read("untouched-off")), 0)
      << "a light stayed with the finger off the item: " << See("slid-back-off", "untouched-off");
  EXPECT_GT(Differing(Read("slid-back-again"), Read("untouched-again")), 500)
      << "back on its down point, the item is lit again: " << See("slid-back-again", "untouched-again");
  EXPECT_EQ(Differing(Read("slid-back"), Read("play-tapped")), 0)
      << "lifted on its down point, the item opened the players page: " << See("slid-back", "play-tapped");
}

// --- Changes of screen retire the fingers -------------------------------------------------------------

// From a zen round, the stop key and the question's end key: the end screen counts up from about
// 17 s; its keys appear at 3.6 s of it. A finger rests where the menu key appears from before
// that; after the keys have appeared it moves a little and is lifted: it acts on nothing, and the
// end screen stays as it is without the finger.
TEST_F(FingersTest, TheEndScreensKeysAppearingRetireAFingerRestingThere) {
  constexpr int kStop = 15000, kEnd = 16000;
  constexpr int kRest = 17500, kMove = 22500, kLift = 23000;
  constexpr int kShown = 24500;
  const std::string toEnd = ToAZenRound() + Tap(kStop, 30, 305) + Tap(kEnd, 450, 300);
  const Run held{
      "end-keys-held",
      (Script() << toEnd << Down(kRest, 1, 465, 300) << Move(kMove, 1, 465, 303) << Up(kLift, 1, 465, 303))
          .str(),
      kShown + 100,
      {{kRest + 300, "end-keys-counting"}, {kMove - 100, "end-keys-shown"}, {kShown, "end-keys-held"}}};
  const Run plain{"end-keys-plain", toEnd, kShown + 100, {{kShown, "end-keys-plain"}}};
  RunAll({held, plain});
  const Picture counting = Read("end-keys-counting");
  const Picture shown = Read("end-keys-shown");
  EXPECT_GT(Differing(counting, shown), 500)
      << "the keys appeared: " << See("end-keys-counting", "end-keys-shown");
  EXPECT_EQ(Differing(Read("end-keys-held"), Read("end-keys-plain")), 0)
      << "the finger resting on the menu key's place acted: " << See("end-keys-held", "end-keys-plain");
}

// Each system panel opens over the game while one finger rests on the page's back key and
// another opens the panel; the resting finger moves a little and is lifted under the panel. Under
// the panel the page stays as it is without the resting finger (outside the panel, picture for
// picture); once the panel is closed (Done, Cancel) the player is where they were, picture for
// picture as without the resting finger: on the Scores page under the game service's leaderboard
// and achievement views, on the lobby's settings page under the nearby-peer picker (whose page of
// a session under way, which hosting opens, retires the fingers too).
struct SystemPanel {
  const char* name;
  std::string start;     // up to the page the panel opens over
  int openAt;            // the moment another finger's tap opens the panel
  int openX, openY;      // where that tap lands
  int closeX, closeY;    // the panel's key that closes it
  host::ui::Rect panel;  // where the panel lies
};
const std::vector<SystemPanel>& SystemPanels() {
  static const std::vector<SystemPanel> cases = [] {
    const GameServicePanel::Layout views = GameServicePanel::LayoutFor(kWidth, kHeight);
    const NearbyPickerPanel::Layout picker = NearbyPickerPanel::LayoutFor(kWidth, kHeight);
    const int doneX = static_cast<int>(views.done.center().x),
              doneY = static_cast<int>(views.done.center().y);
    const int cancelX = static_cast<int>((picker.cancel.minX() + picker.cancel.maxX()) / 2);
    const int cancelY = static_cast<int>((picker.cancel.minY() + picker.cancel.maxY()) / 2);
    // From the home page: Scores at 5.5 s; from the home page: "Play", "No", "Two players", the
    // nearby transport: the lobby's settings page from 11.5 s on.
    const std::string toScores = FirstStart() + Tap(5500, 290, 202);
    const std::string toLobby = FirstStart() + Tap(5500, 290, 127) + Tap(7000, 40, 300) +
                                Tap(8500, 290, 127) + Tap(10000, kWidth / 2 - 145, kHeight * 47 / 100);
    return std::vector<SystemPanel>{
        {"leaderboard", toScores, 7500, 290, 90, doneX, doneY, views.panel},
        {"achievements", toScores, 7500, 290, 127, doneX, doneY, views.panel},
        {"picker", toLobby, 12000, kWidth / 3 + 180, kHeight - 40, cancelX, cancelY, picker.panel},
    };
  }();
  return cases;
}
class FingersUnderAPanel : public FingersTest, public ::testing::WithParamInterface<SystemPanel> {};

TEST_P(FingersUnderAPanel, EachSystemPanelOpeningRetiresTheGamesFingers) {
  const SystemPanel& c = GetParam();
  const int rest = c.openAt - 300, move = c.openAt + 500, lift = c.openAt + 1000;
  const int close = c.openAt + 2000, shown = c.openAt + 3500;
  const std::string name = c.name;
  const std::string panel = Tap(c.openAt, c.openX, c.openY) + Tap(close, c.closeX, c.closeY);
  const Run held{name + "-held",
                 (Script() << c.start << panel << Down(rest, 1, 30, 300) << Move(move, 1, 30, 303)
                           << Up(lift, 1, 30, 303))
                     .str(),
                 shown + 100,
                 {{rest - 200, name + "-page"}, {lift + 300, name + "-panel-held"}, {shown, name + "-held"}}};
  const Run plain{name + "-plain",
                  c.start + panel,
                  shown + 100,
                  {{lift + 300, name + "-panel-plain"}, {shown, name + "-plain"}}};
  RunAll({held, plain});
  const Picture page = Read(name + "-page");
  const Picture panelHeld = Read(name + "-panel-held");
  EXPECT_GT(Differing(page, panelHeld), 10000)
      << "the panel opened: " << See(name + "-page", name + "-panel-held");
  EXPECT_EQ(e2e::DifferOutside(panelHeld, Read(name + "-panel-plain"), c.panel, 1.0), 0u)
      << "the finger resting on the back key acted, or its key stayed lit, under the panel: "
      << See(name + "-panel-held", name + "-panel-plain");
  EXPECT_EQ(Differing(Read(name + "-held"), Read(name + "-plain")), 0)
      << "after the panel closed: " << See(name + "-held", name + "-plain");
}

INSTANTIATE_TEST_SUITE_P(Panels, FingersUnderAPanel, ::testing::ValuesIn(SystemPanels()),
                         [](const ::testing::TestParamInfo<SystemPanel>& info) {
                           return e2e::TestName(info.param.name);
                         });

}  // namespace
