// Board and background painting and the head-up display: the animation getters, which cards are
// drawn and where each frame paints them, the poles' sign, the soft-key beam, the HUD's timer and
// blink rules, the race ghost, and the end-of-match steps the bars drive (a tie above the race
// target still ends).
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/multiplayer/Network.h"
#include "game/shell/EndStats.h"
#include "host/core/Device.h"
#include "tests/game/gameplay/GameTestSupport.h"
#include "tests/support/RoundArt.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/math/Rand.h"
#include "vuz/types/Stream.h"

namespace gametest {
namespace {

using Card = ExampleGame::TCard;

// (The getters' table is checked with the board model's tests.)
TEST(Blending, TheAlphaByteIsReplacedByTheLowByteOfTheAlpha) {
  EXPECT_EQ(getBlended(static_cast<int>(0xFF123456), 0x180), static_cast<int>(0x80123456));
  EXPECT_EQ(getBlended(0x00ABCDEF, 255), static_cast<int>(0xFFABCDEF));
  EXPECT_EQ(getBlended(static_cast<int>(0xFFFFFFFF), 0), 0x00FFFFFF);
}

class Painting : public GameTest {};

TEST_F(Painting, ACardIsDrawnOnlyWhileItsLeftEdgeLiesStrictlyInsideTheScreen) {
  StartRound(ExampleGame::MODE_ZEN);
  NeutralBoard();
  ExampleGame* g = game();
  Card& c = g->board[0][0];
  const float w = c.width;
  const struct {
    float left;
    bool drawn;
  } cases[] = {{-w, false}, {-w + 0.5f, true}, {0.0f, true}, {479.5f, true}, {480.0f, false}};
  for (const auto& k : cases) {
    c.rect.left = k.left;
    EXPECT_EQ(g->cardVisible(0, 0), k.drawn) << k.left;
  }
}

TEST_F(Painting, ALongSignIsShortenedOnceToTwelveCharactersAndDots) {
  StartRound(ExampleGame::MODE_ZEN);
  ExampleGame* g = game();
  g->poleText = new VUZ::Types::String("ABCDEFGHIJKLMNOPQRST");
  g->poleTextPos = -100000.0f;
  frames_.Frame();
  EXPECT_STREQ(g->poleText->toCharArray(), "ABCDEFGHIJKL...");
  EXPECT_GT(g->poleTextPos, -10000.0f) << "placed at its first drawing";
  EXPECT_GE(POLLW, 560);
  frames_.Frame();
  EXPECT_STREQ(g->poleText->toCharArray(), "ABCDEFGHIJKL...") << "not shortened again";
  // It travels with the poles and goes once past POLLW; the cleanup restores the distance.
  g->poleTextPos = static_cast<float>(POLLW) - 0.5f;
  frames_.Frame();
  EXPECT_EQ(g->poleText, nullptr);
  g->Cleanup();
  EXPECT_EQ(POLLW, 560);
}

TEST_F(Painting, SoftLightTakesTheFlagsInOrderLeftRightCentre) {
  ExampleGame* g = game();
  const int W = g->screenWidth();
  const int H = g->screenHeight();
  auto point = [&](int i) { return g->touchPaths[0][i]; };
  g->touchSlot[0].count = 0;
  g->setSoftLight(100, 200, true, true, false);
  ASSERT_EQ(g->touchSlot[0].count, 3);
  EXPECT_EQ(point(0), VUZ::Math::Vector2(W - 60, H - 50)) << "the right-hand path wins";
  EXPECT_EQ(point(1), VUZ::Math::Vector2(100, 200));
  EXPECT_EQ(point(2), VUZ::Math::Vector2(W, H));
  g->setSoftLight(150, 210, false, true, false);
  EXPECT_EQ(point(0), VUZ::Math::Vector2(W - 60, H - 50));
  EXPECT_EQ(point(1), VUZ::Math::Vector2(150, 210)) << "the same key moves the finger only";
  g->setSoftLight(20, 300, false, false, true);
  EXPECT_EQ(point(0), VUZ::Math::Vector2((W - 60) / 2, H - 50));
  EXPECT_EQ(point(2), VUZ::Math::Vector2((W + 60) / 2, H));
  g->setSoftLight(1, 2, false, false, false);
  EXPECT_EQ(point(1), VUZ::Math::Vector2(20, 300)) << "no key: the path stays";
}

TEST_F(Painting, TheHudBlinksAtItsExactMilliseconds) {
  ExampleGame* g = game();
  StartRound(ExampleGame::MODE_BLITZ);
  struct Case {
    float clock;
    bool shown;
  };
  // Timer: four times a second in the last 7 s (125 ms on, 125 off).
  for (const Case& c : {Case{55.0f, true}, Case{55.0625f, true}, Case{55.125f, false}, Case{55.1875f, false},
                        Case{55.25f, true}, Case{52.125f, true}}) {
    g->elapsed = c.clock;
    EXPECT_EQ(g->timerShown(), c.shown) << c.clock;
  }
  g->elapsed = 55.125f;
  for (auto& s : g->slides) s.frozen = true;
  EXPECT_TRUE(g->timerShown()) << "not while frozen";
  for (auto& s : g->slides) s.frozen = false;

  // Energy: 20 blinks, 20.01 does not.
  g->elapsed = 10.125f;
  g->energy = 20.0f;
  EXPECT_FALSE(g->energyBarShown());
  g->energy = 20.01f;
  EXPECT_TRUE(g->energyBarShown());
  g->energy = 20.0f;
  g->elapsed = 10.0f;
  EXPECT_TRUE(g->energyBarShown());

  // Usable battery: 200 ms hidden, 200 shown.
  g->batteries = 3;
  g->batteryUsable = true;
  for (const Case& c : {Case{10.0f, false}, Case{10.1875f, false}, Case{10.2f, true}, Case{10.25f, true},
                        Case{10.5f, false}}) {
    g->elapsed = c.clock;
    EXPECT_EQ(g->batteryShown(), c.shown) << c.clock;
  }
  g->batteries = 0;
  g->elapsed = 10.0f;
  EXPECT_TRUE(g->batteryShown()) << "no battery left: never blinks";
  g->batteries = 3;
  g->batteryUsable = false;
  EXPECT_TRUE(g->batteryShown());
}

TEST_F(Painting, TheBlitzTimerReadsOneMinuteInTheIntroAndStopsAtZero) {
  ExampleGame* g = game();
  MainMenuState::StartRound(ExampleGame::MODE_BLITZ, 3, 3);
  frames_.Frame();
  ASSERT_EQ(g->gamePhase, ExampleGame::PHASE_INTRO);
  g->elapsed = 0.7f;
  EXPECT_STREQ(ExampleGame::clockText(g->timerValue()).toCharArray(), "1:00");
  g->gamePhase = ExampleGame::PHASE_PLAY;
  const struct {
    float clock;
    const char* text;
  } cases[] = {{0.5f, "0:59"}, {53.0f, "0:07"}, {59.9f, "0:00"}, {61.0f, "0:00"}};
  for (const auto& c : cases) {
    g->elapsed = c.clock;
    EXPECT_STREQ(ExampleGame::clockText(g->timerValue()).toCharArray(), c.text) << c.clock;
  }
  ExampleGame::GAME_MODE = ExampleGame::MODE_ZEN;
  g->elapsed = 125.0f;
  EXPECT_STREQ(ExampleGame::clockText(g->timerValue()).toCharArray(), "2:05");
  g->gamePhase = ExampleGame::PHASE_INTRO;
  EXPECT_STREQ(ExampleGame::clockText(g->timerValue()).toCharArray(), "0:00");
  g->gamePhase = ExampleGame::PHASE_PLAY;
}

// Where each frame paints its birds. The board paints a card it shows at its rectangle's top-left
// corner, and a row lays its cards end to end in their order, at the row's height: so a card
// painted anywhere else is one no row put there. The first such card of the frame just painted
// ("" when there is none).
std::string MisplacedCard(const ExampleGame* g) {
  // `next` follows `card` in its row: it starts where the card's whole pixels end.
  auto follows = [](const Card& card, const Card& next) {
    return std::fabs(next.rect.left - (card.rect.left + std::trunc(card.rect.right - card.rect.left))) <=
           1.0f;
  };
  for (int r = 0; r < ExampleGame::NUM_OF_SLIDERS; ++r) {
    const int n = g->slides[r].cardCount;
    const float top = g->boardTop + r * (g->cardHeight + g->rowGap);
    for (int c = 0; c < n && c < ExampleGame::ROW_CARDS; ++c) {
      if (!g->cardVisible(r, c)) continue;
      const Card& card = g->board[r][c];
      const Card& before = g->board[r][(c + n - 1) % n];
      const Card& after = g->board[r][(c + 1) % n];
      const bool level = std::fabs(card.rect.top - top) < 0.01f &&
                         std::fabs(card.rect.bottom - card.rect.top - g->cardHeight) < 0.01f;
      if (level && (follows(before, card) || follows(card, after))) continue;
      std::ostringstream out;
      out << "row " << r << " card " << c << " (kind " << card.kind << ") painted at (" << card.rect.left
          << ", " << card.rect.top << "); the row stands at y " << top
          << ", the cards before and after it at x " << before.rect.left << " and " << after.rect.left;
      return out.str();
    }
  }
  return "";
}

// The cards a frame deals after it laid the rows out (one recycled off the right as its row
// scrolls, one dealt where a zapped bird went, the cards of a new row) are placed before the frame
// paints them. Every frame of a blitz round, and of a stretch of zen, played by the driver (its
// chains zap birds), seed 7, on a small, a tall and a wide screen.
struct PlacesRow {
  const char* name;
  const char* deviceClass;
  int mode;
  int frames;  // at most; blitz ends by itself (a frozen board holds its clock)
};
void PrintTo(const PlacesRow& row, std::ostream* os) {
  *os << row.name;
}

class CardPlaces : public GameTest, public ::testing::WithParamInterface<PlacesRow> {
 protected:
  void SetUp() override {
    host_.Set(host::Device::kClassKey, GetParam().deviceClass);
    GameTest::SetUp();
  }
};

TEST_P(CardPlaces, EveryFramePaintsEachBirdWhereItsRowPutsIt) {
  const PlacesRow& row = GetParam();
  VUZ::Math::Rand::GENERIC.Seed(7);
  MainMenuState::StartRound(row.mode, 3, 4);
  testsupport::BoardDriver driver(host_, frames_);
  int frame = 0;
  for (; frame < row.frames && app()->getState() == game(); ++frame) {
    driver.Step();
    if (app()->getState() != game()) break;
    ASSERT_EQ(MisplacedCard(game()), "")
        << "frame " << frame + 1 << ", " << game()->elapsed << " s into the round";
  }
  // The stretch held what deals cards in the middle of a frame: zaps, and in blitz both new rows.
  EXPECT_GT(driver.chainsPlanned, 20);
  if (row.mode == ExampleGame::MODE_BLITZ) {
    EXPECT_EQ(app()->getState(), EndStats::Instance())
        << "the round ran to its end: " << game()->elapsed << " s";
    EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, 5);
  } else {
    EXPECT_EQ(frame, row.frames);
  }
}

INSTANTIATE_TEST_SUITE_P(Rounds, CardPlaces,
                         ::testing::Values(PlacesRow{"BlitzClass0", "0", ExampleGame::MODE_BLITZ, 9000},
                                           PlacesRow{"BlitzClass2", "2", ExampleGame::MODE_BLITZ, 9000},
                                           PlacesRow{"BlitzClass7", "7", ExampleGame::MODE_BLITZ, 9000},
                                           PlacesRow{"ZenClass0", "0", ExampleGame::MODE_ZEN, 4000},
                                           PlacesRow{"ZenClass2", "2", ExampleGame::MODE_ZEN, 4000},
                                           PlacesRow{"ZenClass7", "7", ExampleGame::MODE_ZEN, 4000}),
                         [](const ::testing::TestParamInfo<PlacesRow>& info) {
                           return std::string(info.param.name);
                         });

// The bars measured on the default bundle's interface bank.
class Bars : public GameTest {
 protected:
  void SetUp() override {
    testsupport::InstallDefaultBundle(host_.bundle());
    GameTest::SetUp();
    art_ = std::make_unique<testsupport::RoundArt>(game());
    FacadeSession::SetForTesting(&peer_);
  }
  void TearDown() override {
    game()->isMultiplayer = false;
    FacadeSession::SetForTesting(nullptr);
    host_.Stop();
    art_.reset();
  }
  // The peer's last message is always fresh, so a quiet peer is never taken for a lost one.
  void FreshPeer() { game()->lastReadTime = VUZ::NetworkEnet::GetTimeMs2(); }
  void StartMatch(int mode) {
    StartRound(ExampleGame::MODE_ZEN);
    NeutralBoard();
    ExampleGame::GAME_MODE = mode;
    game()->isMultiplayer = true;
    game()->roundStarted = true;
    game()->opponentScore = 0;
    FreshPeer();
  }
  float RaceFull() const {
    const int w10 = game()->hudBank->GetFrameWidth(10);
    return w10 * (game()->resultZoom * 0.0962963f + 0.87f > 0.955f
                      ? 0.955f
                      : game()->resultZoom * 0.0962963f + 0.87f) -
           game()->hudBank->GetFrameWidth(1);
  }
  std::unique_ptr<testsupport::RoundArt> art_;
  QuietPeer peer_;
};

TEST_F(Bars, ATwoPlayerRaceTiedAboveTheTargetStillEnds) {
  StartMatch(ExampleGame::MODE_RACE);
  game()->score = 16000;
  game()->opponentScore = 16000;
  frames_.Frame();
  ASSERT_GE(game()->matchState, 1);
  EXPECT_LE(game()->ownBarTarget, RaceFull() + 0.01f) << "the target is clamped to the full bar";
  EXPECT_TRUE(frames_.RunUntil(
      [&] {
        FreshPeer();
        return game()->matchState == 2;
      },
      120));
  EXPECT_EQ(game()->endTime, 0.0f);
  EXPECT_TRUE(frames_.RunUntil(
      [&] {
        FreshPeer();
        return game()->matchState == 3;
      },
      600));
  EXPECT_GT(game()->endTime, 0.0f) << "the end time is taken";
  EXPECT_NEAR(game()->resultZoom, 1.35f, 0.5f);
}

TEST_F(Bars, MatchStatesRunFromTheWinnersMarkerReachingTheEnd) {
  StartMatch(ExampleGame::MODE_BATTLE);
  game()->score = 3000;
  game()->opponentScore = 100;
  frames_.Frame();
  ASSERT_EQ(game()->matchState, 1) << "with the bar's art the marker still has its way to run";
  EXPECT_TRUE(frames_.RunUntil(
      [&] {
        FreshPeer();
        return game()->matchState == 2;
      },
      200));
  EXPECT_TRUE(frames_.RunUntil(
      [&] {
        FreshPeer();
        return game()->matchState == 3;
      },
      600));
  const float end = game()->endTime;
  EXPECT_GT(end, 0.0f);
  EXPECT_GT(game()->scoreLightX, game()->screenWidth() / 2.0f) << "the leader's marker is on the right";
}

// In a match's end sequence the rows are no longer laid out, while a bird zapped just before the
// end still goes: the bird dealt in its stead stays off screen, not where the zapped one was.
TEST_F(Bars, TheEndOfAMatchPaintsNoNewBirdWhereAZappedOneWent) {
  StartMatch(ExampleGame::MODE_BATTLE);
  ExampleGame* g = game();
  ASSERT_TRUE(g->cardVisible(0, 2));
  g->disableCard(0, 2, 0);
  g->score = 3000;
  g->opponentScore = 100;
  frames_.Frame();
  ASSERT_EQ(g->matchState, 1);
  auto zapped = [g] {
    int n = 0;
    for (int c = 0; c < g->slides[0].cardCount; ++c) n += g->board[0][c].alive ? 0 : 1;
    return n;
  };
  for (int f = 0; f < 120 && zapped() > 0; ++f) {
    FreshPeer();
    frames_.Frame();
    ASSERT_EQ(MisplacedCard(g), "") << "frame " << f + 1 << " of the end, match state " << g->matchState;
  }
  EXPECT_EQ(zapped(), 0) << "the zapped bird never went";
  EXPECT_GE(g->matchState, 1);
}

TEST_F(Bars, TheRaceGhostShowsTheLastScoreBeforeTheClock) {
  StartRound(ExampleGame::MODE_RACE);
  NeutralBoard();
  ExampleGame* g = game();
  g->raceGhost.clear();
  g->raceGhost.Add({5.0f, 300});
  g->raceGhost.Add({9.0f, 900});
  g->elapsed = 2.0f;
  frames_.Frame();
  EXPECT_EQ(g->ghostScore, 0) << "no sample before the clock: the marker stays at 0";
  EXPECT_EQ(g->ghostBarTarget, 0.0f);
  g->elapsed = 6.0f;
  frames_.Frame();
  EXPECT_EQ(g->ghostScore, 300);
  g->elapsed = 9.5f;
  frames_.Frame();
  EXPECT_EQ(g->ghostScore, 900);
  const int ghostFull = g->hudBank->GetFrameWidth(10) - 3 * g->hudBank->GetFrameWidth(5) / 2;
  EXPECT_FLOAT_EQ(g->ghostBarTarget, ghostFull * 900.0f / 15000.0f);
}

// The triangle indices one card's layers send to GL, drawn on their own.
class CardLayers : public Bars {
 protected:
  int64_t IndicesOf(int row, int index) {
    VUZ::Legacy::Graphics* g = app()->GetGraphics();
    host_.recorder().ClearCalls();
    g->BeginFrame();
    g->BeginBatch(true);
    game()->PaintCard(g, row, index);
    g->EndBatch();
    g->EndFrame();
    int64_t n = 0;
    for (const auto* call : host_.recorder().Find("glDrawElements")) n += call->Int(1);
    return n;
  }
};

TEST_F(CardLayers, AJokerShowsItsTapFaceOnlyWhileAFreezeColourIsActive) {
  StartRound(ExampleGame::MODE_ZEN);
  NeutralBoard();
  ExampleGame* g = game();
  SetRow(0, {0, 4, 1, 8}, 2);
  ASSERT_EQ(g->board[0][1].kind, 4);
  // The same card with its tap-face player taken away: what it draws without that layer.
  auto withoutTapFace = [&](int index) {
    ExampleGame::TCard& c = g->board[0][index];
    VUZ::Legacy::Object2D* tap = c.sprites[2];
    c.sprites[2] = nullptr;
    const int64_t n = IndicesOf(0, index);
    c.sprites[2] = tap;
    return n;
  };
  const struct {
    int freezeColour;
    int index;  // 1 the joker, 3 a joker maker of sub-colour 2
    bool tapFace;
  } cases[] = {{-1, 1, false}, {0, 1, true}, {3, 1, true}, {-1, 3, false}, {0, 3, false}, {2, 3, true}};
  for (const auto& k : cases) {
    g->freezeColour = k.freezeColour;
    const int64_t drawn = IndicesOf(0, k.index);
    const int64_t bare = withoutTapFace(k.index);
    EXPECT_EQ(drawn > bare, k.tapFace) << "card " << k.index << ", freeze colour " << k.freezeColour;
  }
  g->freezeColour = -1;
}

TEST_F(CardLayers, ABonusCardShowsOnePipMoreThanTheStarLevel) {
  StartRound(ExampleGame::MODE_ZEN);
  NeutralBoard();
  ExampleGame* g = game();
  SetRow(0, {1, 2});
  g->bonusColour = 7;  // none
  g->starProgress = 0;
  const int64_t plain = IndicesOf(0, 0);
  g->bonusColour = 1;
  int64_t drawn[3];
  for (int s = 0; s < 3; ++s) {
    g->starProgress = s;
    drawn[s] = IndicesOf(0, 0);
  }
  const int64_t pip = drawn[0] - plain;
  EXPECT_GT(pip, 0) << "star level 0: one pip";
  EXPECT_EQ(drawn[1] - plain, 2 * pip);
  EXPECT_EQ(drawn[2] - plain, 3 * pip);
  EXPECT_EQ(IndicesOf(0, 1), plain) << "another colour has none";
  g->starProgress = 0;
}

TEST_F(CardLayers, InSurvivalBelowTwentyEnergyEveryWireGlows) {
  StartRound(ExampleGame::MODE_SURVIVAL);
  NeutralBoard();
  ExampleGame* g = game();
  ASSERT_FALSE(g->isFrozen());
  // Additive draws of a frame: with no special bird, beam or sparkle on screen, the frost glows.
  auto additiveDraws = [&](float energy) {
    g->energy = energy;
    prevSForce = energy;
    host_.recorder().ClearCalls();
    frames_.Frame();
    int n = 0;
    bool additive = false;
    for (const auto& call : host_.recorder().calls()) {
      if (call.name == "glBlendFunc") additive = call.Int(1) == 1;  // GL_ONE
      if (call.name == "glDrawElements" && additive) ++n;
    }
    return n;
  };
  EXPECT_EQ(additiveDraws(50.0f), 0);
  EXPECT_EQ(additiveDraws(19.0f), ExampleGame::NUM_OF_SLIDERS) << "one glow on each wire";
}

TEST_F(Bars, TheCurrentMultiplierSitsOverItsLabelInYellowAndSwellsAfterAChain) {
  StartRound(ExampleGame::MODE_ZEN);
  NeutralBoard();
  ExampleGame* g = game();
  // The horizontal extent of the vertices a frame draws in the multiplier's yellow.
  auto yellowSpan = [&](float sinceChain, float& left, float& right) {
    g->sinceLastChain = sinceChain;
    host_.recorder().ClearCalls();
    frames_.Frame();
    left = 1e9f;
    right = -1e9f;
    for (const auto* call : host_.recorder().Find("glDrawElements")) {
      const auto* colours = call->Array(GL_COLOR_ARRAY);
      const auto* points = call->Array(GL_VERTEX_ARRAY);
      if (colours == nullptr || points == nullptr) continue;
      for (int i = 0; i < colours->count && i < points->count; ++i) {
        if (colours->Value(i, 0) != 0xFE || colours->Value(i, 1) != 0xE8 || colours->Value(i, 2) != 0x05)
          continue;
        left = std::min(left, static_cast<float>(points->Value(i, 0)));
        right = std::max(right, static_cast<float>(points->Value(i, 0)));
      }
    }
  };
  g->multiplier = 3;
  float left = 0, right = 0;
  yellowSpan(2.0f, left, right);
  ASSERT_LT(left, right) << "the multiplier is drawn in its yellow";
  EXPECT_NEAR((left + right) / 2.0f, 412.0f, 3.0f) << "over the x3 label";
  const float plain = right - left;
  yellowSpan(0.5f, left, right);
  EXPECT_NEAR((right - left) / plain, 1.75f, 0.1f) << "half a second after the chain";
  EXPECT_NEAR((left + right) / 2.0f, 412.0f, 3.0f);
  g->multiplier = 1;
  yellowSpan(0.5f, left, right);
  EXPECT_NEAR((left + right) / 2.0f, 374.0f, 3.0f) << "x1 over its label, and a multiplier of 1 never swells";
  EXPECT_NEAR((right - left) / plain, 1.0f, 0.25f);
}

// The textures bound during one frame of a round, by texture pack index, consecutive repeats
// folded (-1 for a texture the pack does not hold, such as none).
std::vector<int> TexturesInOrder(testsupport::GameHost& host, ExampleApp* app) {
  std::map<unsigned, int> indexOf;
  for (int i = 0; i < 64; ++i) {
    const VUZ::Legacy::Image* image = app->GetTextureManager()->GetImage(i);
    if (image != nullptr) indexOf[image->GetTextureID()] = i;
  }
  std::vector<int> order;
  for (const auto* call : host.recorder().Find("glBindTexture")) {
    const auto it = indexOf.find(static_cast<unsigned>(call->Int(1)));
    const int index = it == indexOf.end() ? -1 : it->second;
    if (index >= 0 && (order.empty() || order.back() != index)) order.push_back(index);
  }
  return order;
}

int FirstOf(const std::vector<int>& v, int x) {
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == x) return static_cast<int>(i);
  return -1;
}

int LastOf(const std::vector<int>& v, int x) {
  for (size_t i = v.size(); i-- > 0;)
    if (v[i] == x) return static_cast<int>(i);
  return -1;
}

TEST_F(Bars, AFrameDrawsTheBackgroundThenTheBirdsThenTheHud) {
  StartRound(ExampleGame::MODE_SURVIVAL);
  NeutralBoard();
  host_.recorder().ClearCalls();
  frames_.Frame();
  const std::vector<int> order = TexturesInOrder(host_, app());
  const int bg = 8, cards = 48, hud = 34;
  ASSERT_GE(FirstOf(order, bg), 0);
  ASSERT_GE(FirstOf(order, cards), 0);
  ASSERT_GE(FirstOf(order, hud), 0);
  EXPECT_LT(FirstOf(order, bg), FirstOf(order, cards)) << "scenery and wires below the birds";
  EXPECT_GT(FirstOf(order, hud), LastOf(order, cards)) << "the HUD over the birds";
  EXPECT_EQ(order.back(), hud) << "the pause button comes last";

  // During the intro the board fades in under the HUD too.
  MainMenuState::StartRound(ExampleGame::MODE_BLITZ, 3, 3);
  frames_.Frame();
  ASSERT_EQ(game()->gamePhase, ExampleGame::PHASE_INTRO);
  host_.recorder().ClearCalls();
  frames_.Frame();
  const std::vector<int> intro = TexturesInOrder(host_, app());
  EXPECT_LT(FirstOf(intro, bg), FirstOf(intro, cards));
  EXPECT_EQ(intro.back(), hud);
}

TEST_F(Bars, TheAchievementBannerWaitsForTheSmallFont) {
  // The loading screen sets the fonts at one of its steps: let it finish first.
  for (int i = 0; i < 30; ++i) frames_.Frame();
  app()->GetTextureManager()->LoadTextureIfNotAlready(31);
  VUZ::Legacy::Rarazuv banners("gc_achievements.bin", Stream::FT_BUNDLE);
  banners.SetImage(31);
  Achievements* a = game()->achievements;
  VUZ::Legacy::Rarazuv* loaded = a->bannerBank;  // the loading screen's, given back at the end
  a->bannerBank = &banners;
  // Whether a frame draws from the banner's picture (texture 31); the screen's own drawing varies
  // from frame to frame with its blinking, so it is the picture that tells.
  auto bannerDrawn = [&] {
    host_.recorder().ClearCalls();
    frames_.Frame();
    return FirstOf(TexturesInOrder(host_, app()), 31) >= 0;
  };
  a->bannerIndex = 3;
  a->bannerTime = 1.0f;
  EXPECT_TRUE(bannerDrawn());
  a->bannerIndex = -1;
  EXPECT_FALSE(bannerDrawn());
  a->bannerIndex = 3;
  a->bannerTime = 1.0f;
  VUZ::Legacy::Font* small = app()->smallFont;
  app()->smallFont = nullptr;
  EXPECT_FALSE(bannerDrawn()) << "no banner without the small font";
  app()->smallFont = small;
  a->bannerBank = loaded;
}

}  // namespace
}  // namespace gametest
