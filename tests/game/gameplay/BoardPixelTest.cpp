// The round on screen, drawn through Mesa off-screen: the sky, the wires and the birds' plates in
// their colours, a zapped chain dimmed and shrinking. Writes "round_board.png" and
// "round_board_zapped.png" into the test's build folder for a look.
#include <memory>
#include <string>

#include "host/gl/GlContext.h"
#include "host/gl/Screenshot.h"
#include "tests/game/gameplay/GameTestSupport.h"

namespace gametest {
namespace {

class BoardPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    context_ = host::gl::GlContext::CreateHeadless({.width = 480, .height = 320}, &error);
    ASSERT_TRUE(context_) << error;
    host_ = std::make_unique<testsupport::GameHost>(false);
    host_->Start();
    frames_ = std::make_unique<testsupport::FrameDriver>(*host_);
    frames_->Frame();
  }
  void TearDown() override {
    host_.reset();
    context_.reset();
  }
  static std::array<uint8_t, 4> At(int x, int y) { return host::gl::ReadPixel(x, 319 - y); }
  static void ExpectColour(int x, int y, int argb, const char* what) {
    const auto p = At(x, y);
    EXPECT_NEAR(p[0], (argb >> 16) & 0xFF, 3) << what;
    EXPECT_NEAR(p[1], (argb >> 8) & 0xFF, 3) << what;
    EXPECT_NEAR(p[2], argb & 0xFF, 3) << what;
  }
  void Save(const std::string& name) {
    std::string error;
    const std::string path = std::string(SKYVEXER_SCREENSHOT_DIR) + "/" + name;
    EXPECT_TRUE(host::gl::SaveScreenshot(path, 480, 320, &error)) << error;
  }

  std::unique_ptr<host::gl::GlContext> context_;
  std::unique_ptr<testsupport::GameHost> host_;
  std::unique_ptr<testsupport::FrameDriver> frames_;
};

TEST_F(BoardPixels, TheBoardShowsItsBirdsUnderTheSky) {
  MainMenuState::StartRound(ExampleGame::MODE_ZEN, 3, 4);
  ExampleGame* g = host_->game();
  ASSERT_TRUE(frames_->RunUntil([&] { return g->gamePhase == ExampleGame::PHASE_PLAY; }, 200));
  const int kinds[3][5] = {{0, 1, 2, 3, 0}, {2, 3, 0, 1, 2}, {1, 0, 3, 2, 1}};
  for (int r = 0; r < 3; ++r) {
    g->slides[r].speed = 0.0f;
    g->slides[r].scroll = 0.0f;
    for (int c = 0; c < 20; ++c) {
      g->board[r][c] = ExampleGame::m_cardProp[c < 5 ? kinds[r][c] : (c + r) % 4];
      g->board[r][c].width = g->cardWidth;
    }
  }
  g->updateCards(0.0f);
  frames_->Frame();
  Save("round_board.png");
  ExpectColour(240, 2, 0xFF3CABED, "the sky at the top");
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      const auto& rect = g->board[r][c].rect;
      ExpectColour(static_cast<int>(rect.GetCenterX()), static_cast<int>(rect.top) + 12, ccolors[kinds[r][c]],
                   "a bird");
    }
  }
  // A chain of three zapped: its birds stay, dimmed, then shrink away.
  for (int c = 0; c < 3; ++c) g->board[0][c] = ExampleGame::m_cardProp[1];
  g->updateCards(0.0f);
  for (int c : {0, 1, 2, 2}) {
    const auto& rect = g->board[0][c].rect;
    g->_addDrag(static_cast<int>(rect.GetCenterX()), static_cast<int>(rect.GetCenterY()),
                c == 2 && g->touchSlot[0].count == 3, 0);
  }
  ASSERT_EQ(g->score, 15);
  frames_->Frame();
  Save("round_board_zapped.png");
  const auto& zapped = g->board[0][1].rect;
  const auto p = At(static_cast<int>(zapped.GetCenterX()), static_cast<int>(zapped.top) + 12);
  EXPECT_LT(p[1], 0xF0) << "dimmed: half the plate's green over the sky";
  EXPECT_GT(p[2], 0x40) << "the sky shows through";
  ExpectColour(static_cast<int>(g->board[0][3].rect.GetCenterX()),
               static_cast<int>(g->board[0][3].rect.top) + 12, ccolors[3], "the bird after the chain");
}

}  // namespace
}  // namespace gametest
