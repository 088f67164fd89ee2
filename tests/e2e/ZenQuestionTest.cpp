// The zen round's question whether to end it shows alone, through the real program (headless, on
// virtual time, the default bundle, a fixed seed, the small screen): opened by the stop key while
// the round's "Go!" is still on show, its panel shows, picture for picture, what it shows when it
// is opened after the "Go!" has gone. The pictures are kept in the test's build folder
// (screenshots/zen-question/) for a look.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "tests/e2e/KeptRuns.h"
#include "tests/e2e/ProgramRun.h"

namespace {

namespace fs = std::filesystem;

using e2e::Picture;
using e2e::ScriptedRun;
using e2e::Tap;

constexpr const e2e::DeviceClass& kSmall = e2e::kDeviceClasses[0];  // 480 x 320

// From the home page: "Play", "No", "One player", "Zen", "3 rows": the zen round from 13 s on;
// its "Go!" grows in the middle of the screen from 13.5 s to 15.5 s.
std::string ToAZenRound() {
  return e2e::StartToTheHomePage() + Tap(5500, 290, 127) + Tap(7000, 40, 300) + Tap(8500, 290, 90) +
         Tap(10000, 290, 165) + Tap(11500, 290, 90);
}
// The stop key (bottom left) opens the question.
std::string TapStop(int ms) {
  return Tap(ms, 30, 305);
}

// The inside of the question's panel (centred on the screen, 330 x 220 points), in points.
struct PanelInside {
  int left = 100, top = 70, right = 380, bottom = 250;
};

// Pixels that differ between two pictures of the small screen inside the panel.
int DifferingInside(const Picture& a, const Picture& b) {
  if (a.width != kSmall.shotWidth || b.width != a.width || a.height != b.height) return -1;
  const PanelInside box;
  int n = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) {
      const auto pa = a.At(x, y), pb = b.At(x, y);
      n += pa[0] != pb[0] || pa[1] != pb[1] || pa[2] != pb[2];
    }
  return n;
}

class ZenQuestion : public testing::Test, protected e2e::KeptRuns {
 protected:
  ZenQuestion() : KeptRuns(fs::path(SKYVEXER_E2E_SHOTS) / "zen-question") {}
  using KeptRuns::Run;  // not the test's own
  using KeptRuns::See;
};

// The stop key tapped while "Go!" is on show: the question's panel shows nothing of it, from the
// moment the question opens to the moment the "Go!" would have ended.
TEST_F(ZenQuestion, OpenedDuringGoItShowsAlone) {
  constexpr int kStopDuringGo = 13600, kStopAfterGo = 16000;
  const std::vector<int> during = {13800, 14300, 14900, 15300};
  std::vector<std::string> names;
  for (const int ms : during) names.push_back("question-" + std::to_string(ms));
  std::vector<e2e::Shot> shots = {{kStopDuringGo - 100, "go"}};
  for (size_t i = 0; i < during.size(); ++i) shots.push_back({during[i], names[i].c_str()});
  auto later = std::async(std::launch::async, [&] {
    return Run("after-go", ToAZenRound() + TapStop(kStopAfterGo), kStopAfterGo + 700,
               {{kStopAfterGo + 500, "question"}});
  });
  const ScriptedRun duringGo =
      Run("during-go", ToAZenRound() + TapStop(kStopDuringGo), during.back() + 200, shots);
  const ScriptedRun afterGo = later.get();
  ASSERT_EQ(duringGo.status, 0) << duringGo.log;
  ASSERT_EQ(afterGo.status, 0) << afterGo.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(duringGo, kSmall, shots.size())) << duringGo.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(afterGo, kSmall, 1)) << afterGo.log;
  const Picture& question = afterGo.pictures[0];
  // Before the tap the "Go!" stands in the middle, where the panel comes.
  EXPECT_GT(DifferingInside(duringGo.pictures[0], question), 1000)
      << "no round under way: see " << See("during-go-go") << " and " << See("after-go-question");
  for (size_t i = 0; i < during.size(); ++i) {
    EXPECT_EQ(DifferingInside(duringGo.pictures[i + 1], question), 0)
        << "at " << during[i] << " ms: see " << See("during-go-" + names[i]) << " and "
        << See("after-go-question");
  }
}

}  // namespace
