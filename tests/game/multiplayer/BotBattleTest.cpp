// A battle against the computer opponent, reached as a player reaches it: the lobby hosts an
// online battle on the loopback match server, no opponent comes within 40 s, the bot's battle
// opens, a tap starts it, and the player pauses it and resumes it with the pause menu's keys.
// The game's clocks are the test's manual clock, set to a date of the wall clock: the bot's
// waits and steps are measured on the link's one clock whatever the date, so it starts 2 s after
// the tap and 1.2 s after the resume, and scores on every date (the dates where that clock's low
// 32 bits read as a negative number, and those where they cross their sign change or their wrap
// during the battle). The player scores nothing: the bot alone moves its score.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "game/gameplay/ExampleGame.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Loading.h"
#include "game/shell/PauseMenu.h"
#include "tests/peers/MatchServerPeer.h"
#include "tests/support/GameFixture.h"
#include "tests/vuz/networkenet/SessionTestSupport.h"
#include "vuz/networkenet/Network.h"

namespace {

namespace NE = VUZ::NetworkEnet;
using NE::Network;
using VUZ::Managers::InputActions;

constexpr int64_t kLowBits = int64_t{1} << 32;
constexpr int64_t kSignBit = int64_t{1} << 31;

// A wall-clock date the battle is played on, and the moment of the clock's milliseconds that
// must fall within the battle (0: none).
struct BattleDate {
  const char* name;
  double wallSeconds;
  int64_t crossedMs;
};
void PrintTo(const BattleDate& date, std::ostream* os) {
  *os << date.name;
}

// 2026-12-29 04:12 UTC, when the milliseconds' low 32 bits read as a negative number; 2026-12-04
// 07:41 UTC, when they read as a positive one; and two starts 50 s before those bits change their
// sign and wrap to 0, so that the battle (from about 43 s on) crosses them.
constexpr int64_t kSignChangeMs = 418 * kLowBits + kSignBit;
constexpr int64_t kWrapMs = 419 * kLowBits;
const BattleDate kDates[] = {
    {"NegativeHalf", 1798517520.0, 0},
    {"PositiveHalf", 1796370060.0, 0},
    {"AcrossTheSignChange", static_cast<double>(kSignChangeMs - 50000) / 1000.0, kSignChangeMs},
    {"AcrossTheWrap", static_cast<double>(kWrapMs - 50000) / 1000.0, kWrapMs},
};

class BotBattle : public ::testing::TestWithParam<BattleDate> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    NE::SessionEnvironment env = net_.Environment();
    env.settings.gamePort = server_.port();
    Network::SetEnvironment(env);
    host_.Start();
    ASSERT_TRUE(frames_.RunUntil([] { return Loading::Instance()->done; }, 200));
  }
  void TearDown() override {
    Network::Release();
    Network::SetEnvironment({});
  }
  ExampleApp* app() { return host_.app(); }
  ExampleGame* game() { return host_.game(); }
  int64_t WallMs() { return static_cast<int64_t>(host_.clock().WallSeconds() * 1000.0); }
  void Tap(int x, int y) {
    app()->doPerformInput(InputActions::IA_PRESSED, &finger_, x, y, 1, -1.0f, nullptr);
    app()->doPerformInput(InputActions::IA_RELEASED, &finger_, x, y, 1, -1.0f, nullptr);
  }
  template <typename Rect>
  void TapOn(const Rect& r) {
    Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // Frames for ms of the game's clock.
  void Play(int ms) { frames_.Frames(ms / testsupport::FrameDriver::kFrameMs); }
  // The bot's score over frames for ms: the score when it first moved (-1: it never did) and how
  // far into them that was.
  struct FirstMove {
    int atMs = -1;
    int score = 0;
  };
  FirstMove PlayUntilTheBotMoves(int ms) {
    const int before = game()->opponentScore;
    for (int t = 0; t < ms; t += testsupport::FrameDriver::kFrameMs) {
      frames_.Frame();
      if (game()->opponentScore != before)
        return {t + testsupport::FrameDriver::kFrameMs, game()->opponentScore};
    }
    return {};
  }

  testpeers::MatchServerPeer server_;
  sessiontest::Loopback net_;
  testsupport::GameHost host_{true, GetParam().wallSeconds};
  testsupport::FrameDriver frames_{host_};
  char finger_ = 0;
};

TEST_P(BotBattle, TheBotStartsAfterItsWaitsAndScoresOnEveryDate) {
  const int64_t startMs = WallMs();
  // The lobby: battle, 3 rows, online, host.
  game()->isMultiplayer = true;
  Multiplayer* lobby = Multiplayer::Instance();
  app()->ChangeState(lobby);
  frames_.Frames(2);
  for (int button : {5, 2, 9}) TapOn(lobby->buttons[button]);
  ASSERT_EQ(lobby->connectionType, NE::CT_ONLINE);
  TapOn(lobby->buttons[1]);
  ASSERT_TRUE(sessiontest::PumpUntil([] { Network::Update(); },
                                     [] { return Network::GetNetworkState() == NE::OnlineHosting; }))
      << "the match server never took the hosted game: " << Network::GetErrorMessage();

  // Nobody joins: after 40 s the bot's battle opens, and its intro ends with the ready message.
  ASSERT_TRUE(frames_.RunUntil([&] { return Multiplayer::IsBotGame() && app()->getState() == game(); },
                               45000 / testsupport::FrameDriver::kFrameMs))
      << "no bot battle 45 s after hosting";
  ASSERT_TRUE(frames_.RunUntil([&] { return game()->readySent; }, 300)) << "the intro never ended";
  ASSERT_EQ(game()->opponentScore, 0);

  // The tap starts the battle; the bot waits 2 s, then steps every 250 to 750 ms.
  Tap(240, 160);
  ASSERT_TRUE(game()->roundStarted);
  const int64_t tapMs = WallMs();
  const FirstMove first = PlayUntilTheBotMoves(5000);
  ASSERT_GE(first.atMs, 0) << "the bot never moved in the 5 s after the start tap, at wall clock " << tapMs
                           << " ms (low 32 bits " << static_cast<int32_t>(static_cast<uint32_t>(tapMs))
                           << ")";
  EXPECT_GT(first.atMs, 2000) << "the bot moved before its 2 s wait after the start tap had passed";
  EXPECT_LE(first.atMs, 2000 + 750 + 2 * testsupport::FrameDriver::kFrameMs);
  EXPECT_GE(first.score, 13);

  // 8 s into the battle (the bot's lead ends it at 2,500, some 25 s in) the player pauses with the
  // round's pause key and resumes with the pause menu's; the bot waits 1.2 s after the resume.
  Play(8000 - first.atMs);
  const int beforePause = game()->opponentScore;
  EXPECT_GT(beforePause, first.score) << "the bot stopped after its first step";
  ASSERT_EQ(game()->matchState, 0) << "the battle ended within 8 s, the bot at " << beforePause;
  Tap(460, 20);
  ASSERT_EQ(app()->getState(), PauseMenu::Instance()) << "the pause key opened no pause menu";
  frames_.Frames(30);
  TapOn(PauseMenu::Instance()->resumeRect);
  frames_.Frame();
  ASSERT_EQ(app()->getState(), game()) << "the resume key did not resume";
  const FirstMove resumed = PlayUntilTheBotMoves(5000);
  ASSERT_GE(resumed.atMs, 0) << "the bot never moved in the 5 s after the resume, at wall clock " << WallMs()
                             << " ms";
  EXPECT_GT(resumed.atMs, 1200 - testsupport::FrameDriver::kFrameMs)
      << "the bot moved before its 1.2 s wait after the resume had passed";
  EXPECT_LE(resumed.atMs, 1200 + 750 + 2 * testsupport::FrameDriver::kFrameMs);

  // On to 46 s of battle, or its end: the bot keeps scoring.
  const int afterResume = game()->opponentScore;
  for (int t = 0; t < 36000 && app()->getState() == game() && game()->matchState == 0;
       t += testsupport::FrameDriver::kFrameMs)
    frames_.Frame();
  EXPECT_GT(game()->opponentScore, afterResume) << "the bot stopped scoring after the resume";
  EXPECT_EQ(game()->score, 0);
  if (GetParam().crossedMs != 0) {
    EXPECT_LT(tapMs, GetParam().crossedMs) << "the battle began after the moment it was to cross";
    EXPECT_GT(WallMs(), GetParam().crossedMs) << "the battle ended before the moment it was to cross";
  }
  EXPECT_LT(startMs, tapMs);
}

INSTANTIATE_TEST_SUITE_P(Dates, BotBattle, ::testing::ValuesIn(kDates),
                         [](const ::testing::TestParamInfo<BattleDate>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
