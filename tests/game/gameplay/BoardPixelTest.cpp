// The round on screen, drawn through Mesa off-screen with the default bundle loaded by the
// program's own loading screen (art, fonts, texts): the sky, scenery, wires and birds, the
// head-up display, a zap beam along a drag (an additive ribbon) while the board driver plays,
// the clipping of the survival energy bar and the tutorial's information panel over the
// head-up display. Writes "round_intro.png", "round_beam.png", "round_end.png" and
// "tutorial_panel.png" into the test's build folder for a look.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/gameplay/EggObj.h"
#include "game/gameplay/GameApp.h"
#include "game/gameplay/Tutorial.h"
#include "game/shell/Loading.h"
#include "host/gl/GlContext.h"
#include "host/gl/Screenshot.h"
#include "tests/game/gameplay/GameTestSupport.h"
#include "tests/support/RoundArt.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Rarazuv.h"

namespace gametest {
namespace {

class BoardPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    context_ = host::gl::GlContext::CreateHeadless({.width = 480, .height = 320}, &error);
    ASSERT_TRUE(context_) << error;
    host_ = std::make_unique<testsupport::GameHost>(false);
    testsupport::InstallDefaultBundle(host_->bundle());
    host_->Start();
    frames_ = std::make_unique<testsupport::FrameDriver>(*host_);
    // The loading screen loads everything a round shows, one step a frame.
    ASSERT_TRUE(frames_->RunUntil([] { return Loading::Instance()->done; }, 100));
  }
  void TearDown() override {
    host_.reset();
    context_.reset();
  }
  static std::array<uint8_t, 4> At(int x, int y) { return host::gl::ReadPixel(x, 319 - y); }
  static int Brightness(int x, int y) {
    const auto p = At(x, y);
    return p[0] + p[1] + p[2];
  }
  void Save(const std::string& name) {
    std::string error;
    const std::string path = std::string(SKYVEXER_SCREENSHOT_DIR) + "/" + name;
    EXPECT_TRUE(host::gl::SaveScreenshot(path, 480, 320, &error)) << error;
  }
  void Input(int action, int x, int y) {
    host_->app()->doPerformInput(static_cast<IA::InputAction>(action), &finger_, x, y, 1, -1.0f, nullptr);
  }
  // Keeps the board still (so two frames can be compared pixel by pixel).
  void Still() {
    ExampleGame* g = host_->game();
    for (auto& s : g->slides) s.speed = 0.0f;
    g->eggCountdown = 1000.0f;
  }

  std::unique_ptr<host::gl::GlContext> context_;
  std::unique_ptr<testsupport::GameHost> host_;
  std::unique_ptr<testsupport::FrameDriver> frames_;
  char finger_ = 0;
};

TEST_F(BoardPixels, ABlitzRoundShowsItsBoardHudAndABeamAlongTheDrag) {
  MainMenuState::StartRound(ExampleGame::MODE_BLITZ, 3, 3);
  ExampleGame* g = host_->game();
  frames_->Frames(20);
  ASSERT_EQ(g->gamePhase, ExampleGame::PHASE_INTRO);
  Save("round_intro.png");
  // The sky shows between the scenery at the top; birds cover the board's middle.
  const auto sky = At(240, 3);
  EXPECT_GT(sky[2], sky[0]) << "a blue sky";

  ASSERT_TRUE(frames_->RunUntil([&] { return g->gamePhase == ExampleGame::PHASE_PLAY; }, 300));
  // The board driver plays a few chains, and is caught in the middle of its next drag.
  testsupport::BoardDriver driver(*host_, *frames_);
  driver.tapSpecials = false;
  ASSERT_TRUE(driver.PlayUntil([&] { return driver.chainsPlanned >= 4; }, 900));
  ASSERT_TRUE(driver.PlayUntil([&] { return g->touchSlot[0].count >= 3; }, 300));
  Save("round_beam.png");
  EXPECT_GT(g->score, 0);
  ASSERT_TRUE(driver.PlayUntil([&] { return g->touchSlot[0].count == 0; }, 300));
  frames_->Frames(30);
  Still();
  // A drag that zaps nothing: across a row of birds that match no neighbour.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < ExampleGame::ROW_CARDS; ++c) {
      g->board[r][c] = ExampleGame::m_cardProp[(c + r) % 3];
      g->board[r][c].width = g->cardWidth;
    }
  }
  g->updateCards(0.0f);
  frames_->Frame();
  const float rowY = g->board[1][0].rect.GetCenterY();
  const int probeX = 200;
  const int probeY = static_cast<int>(g->board[0][0].rect.bottom) + 1;
  const int before = Brightness(probeX, probeY);
  Input(IA::IA_PRESSED, 60, static_cast<int>(rowY));
  for (int x = 80; x <= 360; x += 40) {
    Input(IA::IA_MOVED, x, static_cast<int>(rowY) - 30 + (x / 40 % 2) * 20);
    frames_->Frame();
  }
  ASSERT_GT(g->touchSlot[0].count, 2);
  // The beam adds light along the drag.
  EXPECT_GT(Brightness(probeX, static_cast<int>(rowY) - 20), before - 5);
  EXPECT_GT(Brightness(probeX, static_cast<int>(rowY) - 20), 200) << "the additive beam is bright";
  Input(IA::IA_RELEASED, 360, static_cast<int>(rowY));
  frames_->Frame();

  // The last second of the round, at a moment the blinking timer shows "0:00"; the pop-ups of
  // the start are gone, the board still shows.
  g->effHandler->killEffects();
  g->elapsed = 59.55f;
  frames_->Frames(3);
  ASSERT_TRUE(g->timerShown());
  ASSERT_EQ(host_->app()->getState(), g);
  Save("round_end.png");
  EXPECT_STREQ(ExampleGame::clockText(g->timerValue()).toCharArray(), "0:00");
}

// A plain egg tapped in flight breaks open once: its shell cracks into two halves that stay apart
// while the egg falls on, showing the star it held. Writes "egg_1_flying.png" to
// "egg_6_falling.png" for a look.
TEST_F(BoardPixels, ATappedEggBreaksOpenOnceAndFallsOnBroken) {
  MainMenuState::StartRound(ExampleGame::MODE_ZEN, 3, 4);
  ExampleGame* g = host_->game();
  ASSERT_TRUE(frames_->RunUntil([&] { return g->gamePhase == ExampleGame::PHASE_PLAY; }, 300));
  Still();
  frames_->Frames(90);  // the start's banner is gone
  delete g->egg;
  g->egg = new EggObj(150, 110, VUZ::Math::Vector2(25, -60), EggObj::KIND_PLAIN);
  frames_->Frames(15);
  Save("egg_1_flying.png");
  ASSERT_NE(g->egg, nullptr);
  const int x = static_cast<int>(g->egg->pos.x);
  const int y = static_cast<int>(g->egg->pos.y);
  Input(IA::IA_PRESSED, x, y);
  Input(IA::IA_RELEASED, x, y);
  ASSERT_EQ(g->egg->eggState, 1);
  // Frames after the tap: cracking, wide open, then past the break's end (about 28 frames) and
  // past twice that, where a shell that played its break again would show whole.
  int done = 0;
  for (auto [after, name] : {std::pair{2, "egg_2_cracking.png"}, std::pair{10, "egg_3_opening.png"},
                             std::pair{22, "egg_4_broken.png"}, std::pair{31, "egg_5_still_broken.png"},
                             std::pair{59, "egg_6_falling.png"}}) {
    frames_->Frames(after - done);
    done = after;
    ASSERT_NE(g->egg, nullptr) << name;
    Save(name);
    if (after < 22) continue;
    // Once broken, the middle of the egg shows the gold star it held: a whole (pale) shell
    // over it would mean the shell formed again.
    const auto middle = At(static_cast<int>(g->egg->pos.x), static_cast<int>(g->egg->pos.y));
    EXPECT_TRUE(middle[0] > 180 && middle[2] < 120) << name << ": the egg's middle is " << int{middle[0]}
                                                    << "," << int{middle[1]} << "," << int{middle[2]};
  }
}

TEST_F(BoardPixels, TheEnergyBarIsClippedAtItsLength) {
  MainMenuState::StartRound(ExampleGame::MODE_SURVIVAL, 3, 3);
  ExampleGame* g = host_->game();
  ASSERT_TRUE(frames_->RunUntil([&] { return g->gamePhase == ExampleGame::PHASE_PLAY; }, 300));
  Still();
  const int barWidth = g->hudBank->GetFrameWidth(16);
  const int y = 320 - 28 + g->hudBank->GetFrameHeight(25) / 2 - 4;
  g->energy = 100.0f;
  prevSForce = 100.0f;
  frames_->Frame();
  const int x = 97 + barWidth * 3 / 4;
  const auto full = At(x, y);
  g->energy = 50.0f;
  prevSForce = 50.0f;
  frames_->Frame();
  Save("round_energy_half.png");
  const auto half = At(x, y);
  EXPECT_NE(full, half) << "three quarters along, the fill shows at 100 and is cut off at 50";
  const auto inside = At(97 + barWidth / 4, y);
  g->energy = 100.0f;
  prevSForce = 100.0f;
  frames_->Frame();
  EXPECT_EQ(At(97 + barWidth / 4, y), inside) << "a quarter along, both show the fill";
}

// The tutorial's first information panel ("Colour freeze") holds the round with a veil: its
// title lies where the head-up display draws the score, and reads the same whatever the score
// under the veil (no digit of the score is drawn over it).
TEST_F(BoardPixels, TheTutorialPanelsTitleShowsNoScoreOverIt) {
  ExampleGame* g = host_->game();
  g->gamePhase = ExampleGame::PHASE_TUTORIAL;
  g->newGamePending = true;
  host_->app()->ChangeState(g);
  frames_->Frame();
  TutorialObj* tut = g->tutorial;
  ASSERT_NE(tut, nullptr);
  tut->triggered(0);
  ASSERT_TRUE(frames_->RunUntil([&] { return tut->infoShown; }, 400));
  ASSERT_EQ(tut->titleTextId, 409);
  g->effHandler->killEffects();  // the well-done message that rises over the panel
  frames_->Frames(2);
  // The title's line: the large font's height about the title's centre, under the panel's
  // transform (up by an eighth of the screen, 1.17 times as high), the screen's width.
  VUZ::Legacy::Font* large = GameApp::Instance()->largeFont;
  ASSERT_NE(large, nullptr);
  const int H = 320;
  const int m = g->hudBank->GetFrameWidth(89);
  const int h = g->hudBank->GetFrameHeight(29) - m;
  const float titleY = -H / 8.0f + 1.17f * static_cast<float>((H - h) / 2 - m / 4);
  const float lineH = 1.17f * static_cast<float>(large->GetFontHeight());
  const int top = std::max(0, static_cast<int>(titleY - lineH / 2));
  const int bottom = static_cast<int>(titleY + lineH / 2);
  auto line = [&](int titleId, int score) {
    tut->titleTextId = titleId;
    g->score = score;
    frames_->Frame();
    std::vector<std::array<uint8_t, 4>> pixels;
    for (int y = top; y <= bottom; ++y) {
      for (int x = 0; x < 480; ++x) pixels.push_back(At(x, y));
    }
    return pixels;
  };
  // The title's own pixels: those that change with its text.
  const auto plain = line(409, 0);
  ASSERT_EQ(line(409, 0), plain) << "the title's line changes between two frames by itself";
  const auto other = line(99999, 0);
  std::vector<size_t> ink;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] != other[i]) ink.push_back(i);
  }
  ASSERT_GT(ink.size(), 100u) << "no title drawn at " << top << " to " << bottom;
  const auto scored = line(409, 888888);
  Save("tutorial_panel.png");
  size_t covered = 0;
  int firstX = -1, firstY = -1;
  for (size_t i : ink) {
    if (plain[i] == scored[i]) continue;
    if (covered++ == 0) firstX = static_cast<int>(i % 480), firstY = top + static_cast<int>(i / 480);
  }
  EXPECT_EQ(covered, 0u) << covered << " of the title's " << ink.size()
                         << " pixels change with the score, the first at " << firstX << "," << firstY;
}

}  // namespace
}  // namespace gametest
