/*
 * Drives the lobby with taps and timed frames against a match server peer on the loopback, and
 * checks what it asks of the game through a recording host. The fixture puts the fake host and the
 * network environment in place before the lobby is created, and each test then taps button centres
 * and steps frames until the session or the lobby reaches the state it waits for. Clock, session
 * and lobby time move together in the fixture's frame step, so waits of many seconds pass without
 * real delay. The lobby instance, its host and the network environment are shared by the whole
 * process and are put back after each test.
 */
#include <gtest/gtest.h>

#include "game/multiplayer/Multiplayer.h"
#include "host/core/Device.h"
#include "host/core/Settings.h"
#include "tests/peers/MatchServerPeer.h"
#include "tests/vuz/networkenet/SessionTestSupport.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/networkenet/Network.h"

using VUZ::NetworkEnet::Network;
namespace NE = VUZ::NetworkEnet;
using Actions = VUZ::Managers::InputActions;

namespace {

// Keeps the last value or a count of each call for the tests to read. The -1 starting values tell
// "never called" from a real 0, as with joiner, where 0 means hosting and 1 joining.
class FakeLobbyHost final : public LobbyHost {
 public:
  std::string Text(int id) override { return "text" + std::to_string(id); }
  void SetJoiner(int j) override { joiner = j; }
  void SetConnectionType(int t) override { type = t; }
  void SetGameMode(int m) override { mode = m; }
  int GameMode() override { return mode; }
  void SetRowsAndColours(int r, int c) override {
    rows = r;
    colours = c;
  }
  void SetRestartFlags() override { restart = true; }
  void ResetGame() override { ++resets; }
  void SetIntroPhase() override { intro = true; }
  void SetBot(int level, float factor) override {
    botLevel = level;
    botFactor = factor;
  }
  void OpenGameplay() override { ++gameplay; }
  void OpenMainMenu(int page) override { menuPage = page; }
  // A fixed negative time keeps built game names the same on each run.
  int TimeMillisec() override { return -123456; }
  void PlayMenuMusic() override { ++music; }
  void PlayMenuSound() override { ++menuSound; }
  void StopMusic() override { ++stops; }
  int music = 0, menuSound = 0, stops = 0;
  int joiner = -1, type = 0, mode = 0, rows = 0, colours = 0, resets = 0, gameplay = 0, menuPage = -1,
      botLevel = 0;
  float botFactor = 0;
  bool restart = false, intro = false;
};

struct LobbyFixture : ::testing::Test {
  FakeLobbyHost host;
  testpeers::MatchServerPeer server;
  sessiontest::Loopback net;
  Multiplayer* lobby = nullptr;
  // Read while the fixture is constructed, before SetUp installs the fake, so TearDown can give
  // the game its own host back.
  LobbyHost* gameHost = Multiplayer::Host();
  void SetUp() override {
    Multiplayer::ResetForTesting();
    // The port has to be in the settings before the environment is made from them, or the lobby's
    // online session would not reach this server.
    net.settings.gamePort = server.port();
    Network::SetEnvironment(net.Environment());
    Multiplayer::SetHost(&host);
    lobby = Multiplayer::Instance();
    lobby->Init();
    lobby->LayOut(480, 320);
  }
  void TearDown() override {
    Network::Release();
    lobby->Cleanup();
    Multiplayer::ResetForTesting();
    Multiplayer::SetHost(gameHost);
    Network::SetEnvironment({});
  }
  // The point is worked out before the press, so the release lands on the same spot even though
  // the lobby is laid out again in between, as a drawn frame would do.
  void Tap(int button) {
    const auto& r = lobby->buttons[button];
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    VUZ::GUI::Types::InputInfo down(Actions::IA_PRESSED, x, y, nullptr, nullptr);
    lobby->OnInput(down);
    lobby->LayOut(480, 320);
    VUZ::GUI::Types::InputInfo up(Actions::IA_RELEASED, x, y, nullptr, nullptr);
    lobby->OnInput(up);
  }
  // Time is added after the update, so the lobby sees the elapsed value as it stood before this
  // frame. A test can therefore set elapsed and have the next frame act on exactly that value.
  void Frame(float seconds = 0.016f) {
    net.clock->AdvanceMs(seconds * 1000);
    Network::Update();
    lobby->Update(nullptr, seconds);
    lobby->elapsed += seconds;
  }
};

// Null and empty names both give a built name, which starts with the time without its minus sign:
// -77 becomes "77". A private name passes through unchanged.
TEST(LobbyNames, GameNamesAndWords) {
  EXPECT_EQ(Multiplayer::mpBuildGameName(nullptr, 2, 4, 123456), "123456 SERVER RACE MODE/4 ROWS");
  EXPECT_EQ(Multiplayer::mpBuildGameName("", 4, 3, -77), "77 SERVER BATTLE MODE/3 ROWS");
  EXPECT_EQ(Multiplayer::mpBuildGameName("[PRIVATE]AB12", 4, 3, 1), "[PRIVATE]AB12");
  // Mode and rows share one word: battle (4) with 5 rows packs to 11, which decodes to the same
  // pair and also yields 4 colours.
  EXPECT_EQ(Multiplayer::mpBuildGameData(2, 3), 6u);
  EXPECT_EQ(Multiplayer::mpBuildGameData(4, 5), 11u);
  const auto setup = Multiplayer::DecodeGameData(11);
  EXPECT_EQ(setup.mode, 4);
  EXPECT_EQ(setup.rows, 5);
  EXPECT_EQ(setup.colours, 4);
  Multiplayer::ResetForTesting();
  EXPECT_FALSE(Multiplayer::IsBotGame());
}

TEST_F(LobbyFixture, ChoicesSetModeRowsAndTransport) {
  // The fake starts with mode and type at 0, so the 4 and 3 were set by the lobby as it opened.
  EXPECT_EQ(host.mode, 4);
  EXPECT_EQ(host.type, 3);
  Tap(6);
  EXPECT_EQ(host.mode, 2);
  Tap(4);
  EXPECT_EQ(lobby->rows, 5);
  Tap(8);
  EXPECT_EQ(host.type, 2);
  Tap(10);
  EXPECT_EQ(lobby->page, 2);
}

TEST_F(LobbyFixture, OnlineCodeMakesAPrivateNameThatTheHostAnnounces) {
  server.MarkPrivate("[PRIVATE]ZZ9");
  lobby->SetCodeText("ZZ9");
  Tap(3);  // 4 rows
  Tap(1);  // host
  EXPECT_EQ(lobby->privateName, "[PRIVATE]ZZ9");
  EXPECT_EQ(lobby->page, 3);
  EXPECT_EQ(host.joiner, 0);
  EXPECT_EQ(host.rows, 4);
  ASSERT_TRUE(sessiontest::PumpUntil([&] { Frame(); }, [&] { return server.GamesRegistered() == 1; }));
  EXPECT_EQ(Network::GetNetworkState(), NE::OnlineHosting);
  // A private host is never moved into a bot game.
  Frame(45.0f);
  EXPECT_FALSE(lobby->botGame);
}

TEST_F(LobbyFixture, LocalTransportsMakeNoPrivateName) {
  lobby->SetCodeText("AB");
  Tap(8);
  Tap(1);
  EXPECT_TRUE(lobby->privateName.empty());
}

TEST_F(LobbyFixture, JoinerTakesTheLastPublicGameAndBothStartTheSameBoard) {
  // Two public games and a private one on the server.
  std::vector<std::unique_ptr<NE::NetworkImpl>> hosts;
  for (const char* name : {"first", "second", "[PRIVATE]x"}) {
    hosts.push_back(net.Make());
    // Mode 2 and 5 rows differ from the battle mode the lobby opens with, so finding them in the
    // host later shows they came from the joined game.
    hosts.back()->HostGame(NE::CT_ONLINE, "127.0.0.1", name, Multiplayer::mpBuildGameData(2, 5));
  }
  ASSERT_TRUE(sessiontest::PumpUntil(
      [&] {
        for (auto& h : hosts) h->Update();
      },
      [&] { return server.GamesRegistered() == 3; }));
  Tap(0);  // join online
  EXPECT_EQ(host.joiner, 1);
  ASSERT_TRUE(sessiontest::PumpUntil(
      [&] {
        // The hosts are stepped along with the lobby because the chosen one has to answer the
        // join.
        Frame();
        for (auto& h : hosts) h->Update();
      },
      [&] { return host.gameplay == 1; }))
      << Network::GetErrorMessage();
  EXPECT_EQ(hosts[1]->GetNetworkState(), NE::Connected);
  EXPECT_EQ(hosts[0]->GetNetworkState(), NE::OnlineHosting);
  EXPECT_EQ(host.mode, 2);
  EXPECT_EQ(host.rows, 5);
  EXPECT_TRUE(host.intro);
  EXPECT_TRUE(host.restart);
}

TEST_F(LobbyFixture, OnlineHostWithoutOpponentPlaysTheBotAfter40Seconds) {
  Tap(1);
  ASSERT_TRUE(sessiontest::PumpUntil([&] { Frame(); },
                                     [] { return Network::GetNetworkState() == NE::OnlineHosting; }));
  // Values just either side of 40 seconds pin the limit without stepping through the wait.
  lobby->elapsed = 39.9f;
  Frame();
  EXPECT_FALSE(lobby->botGame);
  lobby->elapsed = 40.1f;
  Frame();
  EXPECT_TRUE(Multiplayer::IsBotGame());
  EXPECT_EQ(host.botLevel, 1);
  EXPECT_EQ(host.botFactor, 1.0f);
  EXPECT_EQ(host.gameplay, 1);
  EXPECT_EQ(Network::GetInstance(), nullptr);
}

TEST_F(LobbyFixture, QuickPlayWithNobodyEndsInABotGameAfterThreeWaits) {
  Multiplayer::SetQuickPlay();
  EXPECT_EQ(lobby->page, 3);
  int frames = 0;
  // The frame cap makes a lobby that never reaches substate 8 fail the test instead of hanging it.
  while (lobby->quickPlaySubstate != 8 && frames < 2000) {
    Frame(0.1f);
    ++frames;
  }
  EXPECT_EQ(lobby->quickPlaySubstate, 8);
  EXPECT_TRUE(Multiplayer::IsBotGame());
  EXPECT_EQ(host.gameplay, 1);
  // At 0.1 s a frame, 21 frames are about 2.1 s for each wait, so three waits take at least 63
  // frames; fewer than 73 leaves a little room for the steps between them.
  EXPECT_GE(frames, 3 * 21);
  EXPECT_LT(frames, 3 * 21 + 10);
}

TEST_F(LobbyFixture, BackFromNetworkingReleasesTheSession) {
  Tap(1);
  EXPECT_NE(Network::GetInstance(), nullptr);
  // The back key acts on its release after a press on it.
  VUZ::GUI::Types::InputInfo down(Actions::IA_PRESSED, lobby->backRect.left + 5, lobby->backRect.top + 5,
                                  nullptr, nullptr);
  VUZ::GUI::Types::InputInfo up(Actions::IA_RELEASED, lobby->backRect.left + 5, lobby->backRect.top + 5,
                                nullptr, nullptr);
  lobby->OnInput(down);
  lobby->OnInput(up);
  EXPECT_EQ(Network::GetInstance(), nullptr);
  EXPECT_EQ(lobby->page, 0);
  // The same press and release now act on page 0, where back leaves the lobby for the main menu.
  lobby->OnInput(down);
  lobby->OnInput(up);
  EXPECT_EQ(host.menuPage, 8);
}

TEST_F(LobbyFixture, ResumePlaysTheMusicOrOnTheSmallerDevicesTheMenuSound) {
  struct Case {
    const char* deviceClass;
    int music;
    int sound;
  };
  for (const Case& c : {Case{"3", 1, 0}, Case{"6", 1, 0}, Case{"7", 0, 1}, Case{"8", 0, 1}}) {
    auto settings = std::make_shared<host::Settings>();
    settings->Set(host::Device::kClassKey, c.deviceClass);
    auto previous = host::Settings::SetCurrent(settings);
    // The device properties are collected again after the settings change, so that the lobby sees
    // this case's class; the reset at the end of the loop keeps it from reaching later tests.
    VUZ::Common::HardwareDevice::ResetForTesting();
    VUZ::Common::HardwareDevice::CollectProperties();
    host.music = host.menuSound = host.stops = 0;
    lobby->Pause();
    EXPECT_EQ(host.stops, 1);
    lobby->Resume();
    EXPECT_EQ(host.music, c.music) << "class " << c.deviceClass;
    EXPECT_EQ(host.menuSound, c.sound) << "class " << c.deviceClass;
    host::Settings::SetCurrent(previous);
    VUZ::Common::HardwareDevice::ResetForTesting();
  }
}

}  // namespace
