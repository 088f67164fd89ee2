// The nearby-peer picker on screen, as the program shows it: an input script opens the lobby,
// chooses the nearby transport and hosts a game; with nobody near, the picker's panel ("Looking
// for nearby players..." and Cancel) lies over the lobby while the frames go on under it, takes
// the touches that land outside it (the lobby's back key does nothing under it), and its Cancel
// takes the lobby back to its settings page, where joining shows the picker again. On every
// screen size the program imitates, headless, and once in a window on a virtual display. The
// pictures are kept in the test's build folder (screenshots/nearby-<class>-*.png) for a look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"
#include "vuz/platform/NearbyPickerPanel.h"

namespace {

using e2e::DeviceClass;

constexpr const char* kTappedLine = "the nearby-peer picker's Cancel was tapped";
constexpr const char* kBackKeyLine = "the back key cancelled the nearby-peer picker";
constexpr const char* kCancelledLine = "the nearby-peer picker was cancelled";

// The moments of the run, in ms of the script's clock; frames follow each other about 30 ms
// apart. Each page has slid in well before the next tap.
constexpr int kHostMs = 11000;    // the lobby's host key, with the nearby transport chosen
constexpr int kBackMs = 13000;    // the lobby's back key, under the panel
constexpr int kCancelMs = 14500;  // the panel's Cancel
constexpr int kJoinMs = 16000;    // the lobby's join key
constexpr int kEndMs = 17500;
const std::vector<e2e::Shot> kShots = {
    {12000, "picking"}, {14000, "picking-later"}, {15500, "cancelled"}, {17000, "joining"}};

// A first run: loading and the intro tapped past; "Play", "No" to the tutorial question, "Two
// players"; the lobby's nearby transport, host; the lobby's back key; Cancel (or the device's back
// key, at the moment the Cancel tap ends); join.
std::string Script(const DeviceClass& c, bool cancelByBackKey = false) {
  const float s = std::min(c.width / 480.0f, c.height / 320.0f);
  const NearbyPickerPanel::Layout panel = NearbyPickerPanel::LayoutFor(c.width, c.height);
  std::ostringstream out;
  auto tap = [&](int ms, double x, double y) {
    const int vx = static_cast<int>(x * c.touchScale), vy = static_cast<int>(y * c.touchScale);
    out << ms << " down 0 " << vx << ' ' << vy << '\n' << ms + 50 << " up 0 " << vx << ' ' << vy << '\n';
  };
  tap(1500, 60, 160);
  tap(3500, 60, 160);
  tap(5500, 290, 127 + c.dy);                                                // play
  tap(7000, 40, c.height - 20);                                              // no tutorial
  tap(8500, 290, 127 + c.dy);                                                // two players
  tap(10000, c.width / 2 - static_cast<int>(145 * s), c.height * 47 / 100);  // nearby
  tap(kHostMs, c.width / 3 + 180, c.height - 40);
  tap(kBackMs, 30, c.height - 20);
  if (cancelByBackKey) {
    out << kCancelMs + 50 << " back\n";
  } else {
    tap(kCancelMs, (panel.cancel.minX() + panel.cancel.maxX()) / 2,
        (panel.cancel.minY() + panel.cancel.maxY()) / 2);
  }
  tap(kJoinMs, c.width / 3 + 30, c.height - 40);
  return out.str();
}

class NearbyPicker : public ::testing::TestWithParam<DeviceClass> {
 protected:
  // Runs the script; true when the program ended well. The screenshots go to the kept folder.
  bool Run(const std::vector<std::string>& extraEnv, const std::string& prefix, bool headless,
           bool cancelByBackKey = false) {
    const DeviceClass c = GetParam();
    const e2e::ScriptedRun run =
        e2e::RunScript(c, testsupport::DefaultBundle(), dir.path(), Script(c, cancelByBackKey),
                       "nearby.rendezvous = " + (dir.path() / "nearby").string() + "\n", kEndMs, kShots,
                       SKYVEXER_E2E_SHOTS, prefix, headless, extraEnv);
    log = run.log;
    pictures = run.pictures;
    EXPECT_EQ(run.status, 0) << log;
    EXPECT_TRUE(e2e::PicturesOfTheScreen(run, c, kShots.size())) << "a picture is missing or of another size";
    return run.status == 0 && e2e::PicturesOfTheScreen(run, c, kShots.size());
  }

  // The panel's fill shows on a picture at a point of the panel's rim area, left of Cancel.
  bool PanelShows(const e2e::Picture& p) const {
    const DeviceClass c = GetParam();
    const NearbyPickerPanel::Layout l = NearbyPickerPanel::LayoutFor(c.width, c.height);
    const double k = static_cast<double>(c.shotWidth) / c.width;
    return e2e::NearColour(p.At(static_cast<int>((l.panel.minX() + 10) * k),
                                static_cast<int>((l.cancel.minY() + l.cancel.maxY()) / 2 * k)),
                           NearbyPickerPanel::kPanelColour);
  }

  // Pixels that differ between two pictures, outside the panel.
  size_t DifferOutsidePanel(const e2e::Picture& a, const e2e::Picture& b) const {
    const DeviceClass c = GetParam();
    return e2e::DifferOutside(a, b, NearbyPickerPanel::LayoutFor(c.width, c.height).panel,
                              static_cast<double>(c.shotWidth) / c.width);
  }

  void ExpectThePickerAndItsCancel(const char* cancelLine = kTappedLine) {
    ASSERT_EQ(pictures.size(), kShots.size());
    EXPECT_TRUE(PanelShows(pictures[0])) << "hosting over the nearby transport shows the picker";
    EXPECT_TRUE(PanelShows(pictures[1])) << "the lobby's back key reached under the picker";
    EXPECT_GT(DifferOutsidePanel(pictures[0], pictures[1]), 200u)
        << "the frames stood still under the picker";
    EXPECT_FALSE(PanelShows(pictures[2])) << "Cancel left the picker on screen";
    EXPECT_TRUE(PanelShows(pictures[3])) << "after Cancel the lobby's join key did not show the picker";
    // One Cancel, taken by the session as the player's cancel of the picker.
    EXPECT_EQ(e2e::Occurrences(log, cancelLine), 1u) << log;
    EXPECT_EQ(e2e::Occurrences(log, kCancelledLine), 1u) << log;
  }

  testsupport::TempDir dir;
  std::string log;
  std::vector<e2e::Picture> pictures;
};

TEST_P(NearbyPicker, ShowsItsPanelOverTheGoingFramesAndItsCancelTakesTheLobbyBack) {
  ASSERT_TRUE(Run({}, std::string("nearby-") + GetParam().id + "-", true));
  ExpectThePickerAndItsCancel();
}

// The device's back key while the picker shows is its Cancel, and only that: the lobby under the
// panel does not hear it, and what follows is what follows a tap on Cancel, picture for picture.
// Its run with the tap keeps pictures of its own ("-tap-"): the test above, which ctest may run
// beside this one, writes the "nearby-<class>-" ones.
TEST_P(NearbyPicker, TheBackKeyIsItsCancel) {
  const std::string id = GetParam().id;
  ASSERT_TRUE(Run({}, "nearby-" + id + "-tap-", true));
  const std::vector<e2e::Picture> byTap = pictures;
  ASSERT_TRUE(Run({}, "nearby-" + id + "-back-", true, true));
  ExpectThePickerAndItsCancel(kBackKeyLine);
  EXPECT_EQ(log.find(kTappedLine), std::string::npos) << log;
  for (size_t i = 2; i < kShots.size(); ++i) {
    EXPECT_TRUE(byTap[i].rgba == pictures[i].rgba)
        << kShots[i].name << ": the back key did not do what a tap on Cancel does";
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, NearbyPicker, ::testing::ValuesIn(e2e::kDeviceClasses),
                         e2e::DeviceClassName<::testing::TestParamInfo<DeviceClass>>);

// The same run in a window of the small screen, on a virtual X server.
class NearbyPickerInAWindow : public NearbyPicker {};

TEST_P(NearbyPickerInAWindow, ShowsItsPanelAndItsCancelTakesTheLobbyBack) {
  if (!e2e::HaveXvfb()) GTEST_SKIP() << "no Xvfb";
  e2e::VirtualDisplay x;
  ASSERT_TRUE(x.Start()) << "Xvfb did not start";
  ASSERT_TRUE(Run(e2e::WindowedEnv({}, x, dir.path()), "nearby-window-", false));
  ExpectThePickerAndItsCancel();
}

INSTANTIATE_TEST_SUITE_P(Window, NearbyPickerInAWindow, ::testing::Values(e2e::kDeviceClasses[0]),
                         [](const ::testing::TestParamInfo<DeviceClass>&) { return std::string("Class3"); });

}  // namespace
