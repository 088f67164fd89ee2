// The shop, the purchase overlay and the second theme on screen, drawn through Mesa off-screen
// with the default bundle's art and theme 1 fetched from the loopback configuration server, and
// a level battle's end against a nearby peer. Writes "menu_home.png", "shop.png",
// "purchase_overlay.png", "skin_splash.png", "round_theme1.png", "end_alone.png", "end_match.png",
// "battle_draw_*.png", "text_*.png", "lobby.png", "menu_players_after_lobby.png", "pause.png",
// "tuning.png", "download_failed*.png" and "readable_*.png" into the test's build folder for a look.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/ExampleGame.h"
#include "game/multiplayer/MatchLink.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/shell/BuyState.h"
#include "game/shell/ChangeSkin.h"
#include "game/shell/Downloading.h"
#include "game/shell/EndStats.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Loading.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/PauseMenu.h"
#include "game/shell/ShellCommon.h"
#include "game/shell/TextControl.h"
#include "game/shell/TuningScreens.h"
#include "game/shell/WebLoadSettings.h"
#include "game/shell/WebStream.h"
#include "host/core/RunLoop.h"
#include "host/gl/GlContext.h"
#include "host/gl/Screenshot.h"
#include "host/net/HttpClient.h"
#include "host/services/Store.h"
#include "tests/game/multiplayer/MatchRound.h"
#include "tests/game/shell/BotBattleEnd.h"
#include "tests/peers/ConfigServerPeer.h"
#include "tests/support/GameFixture.h"
#include "tests/support/RoundArt.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"
#include "tools/mkbundle/Bundle.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/networkenet/Network.h"
#include "vuz/networkenet/NetworkImpl.h"

namespace {

using VUZ::Managers::InputActions;
namespace NE = VUZ::NetworkEnet;

class ShellPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    context_ = host::gl::GlContext::CreateHeadless({.width = 480, .height = 320}, &error);
    ASSERT_TRUE(context_) << error;
    host::net::HttpClient::SetExtraCAFile(peer_.caFile());
    WebStream::ResetSharedConnectionForTesting();
    host_ = std::make_unique<testsupport::GameHost>(false);
    host_->Set(WebLoadSettings::kHostSetting, peer_.host());
    testsupport::InstallDefaultBundle(host_->bundle());
    host::services::Store::DefaultShared()->AddProduct(
        {ExampleApp::DefaultOfferProductId(), "Batteries", "50 batteries", 0.99, "en_US", true});
    host_->Start();
    frames_ = std::make_unique<testsupport::FrameDriver>(*host_);
    ASSERT_TRUE(frames_->RunUntil([&] { return Loading::Instance()->done; }, 60));
    host_->app()->firstRun = false;
    frames_->Frames(2);
    MainMenuState::introPage = 0;
    Tap(240, 160);
    ASSERT_EQ(host_->app()->getState(), MainMenuState::Instance());
    frames_->Frames(30);
  }
  void TearDown() override {
    host_.reset();
    WebStream::ResetSharedConnectionForTesting();
    host::net::HttpClient::SetExtraCAFile("");
    context_.reset();
  }
  static std::array<uint8_t, 4> At(int x, int y) { return host::gl::ReadPixel(x, 319 - y); }
  void Save(const std::string& name) {
    std::string error;
    EXPECT_TRUE(host::gl::SaveScreenshot(std::string(SKYVEXER_SCREENSHOT_DIR) + "/" + name, 480, 320, &error))
        << error;
  }
  void Tap(int x, int y) {
    host_->app()->doPerformInput(InputActions::IA_PRESSED, &finger_, x, y, 1, -1.0f, nullptr);
    host_->app()->doPerformInput(InputActions::IA_RELEASED, &finger_, x, y, 1, -1.0f, nullptr);
  }
  // Frames with the network served between them until pred holds. The transfers run on the
  // peer's threads and the poller on real time, so the wait is for the event, with a deadline
  // far beyond what a loaded machine needs, never a count of frames.
  template <typename Pred>
  bool Pump(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frames_->Frame();
      host::RunLoop::Main().RunUntil([] { return false; }, 4);
    }
    return true;
  }

  testpeers::ConfigServerPeer peer_;
  std::unique_ptr<host::gl::GlContext> context_;
  std::unique_ptr<testsupport::GameHost> host_;
  std::unique_ptr<testsupport::FrameDriver> frames_;
  char finger_ = 0;
};

// The help text scrolls up behind the back key's row without showing under the key: nothing of it
// is drawn from the key's top edge down, while the lines above it show.
TEST_F(ShellPixels, TheHelpTextStopsAboveTheBackKey) {
  ExampleApp* app = host_->app();
  ExampleGame* game = host_->game();
  ASSERT_TRUE(game->bgBank != nullptr && game->bgBank->IsLoaded());
  const int keyTop = 320 - game->bgBank->GetFramePosY(10);
  const int keyRight = game->bgBank->GetFrameWidth(10) - game->bgBank->GetFramePosX(10);
  ASSERT_GT(keyTop, 200);
  ASSERT_LT(keyTop, 320);
  MainMenuState::introPage = 3;
  app->ChangeState(MainMenuState::Instance());
  MainMenuState::menuHandler(158, false, nullptr);
  ASSERT_EQ(app->getState(), TextControl::Instance());
  // White letters; the background lies under a dark veil, so nothing else is that light.
  auto light = [](const std::array<uint8_t, 4>& p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
  int under = 0;
  int above = 0;
  for (int step = 0; step < 12; ++step) {
    frames_->Frames(10);
    // Right of the key (whose arrow is white itself), from its top edge down; and the band above.
    for (int y = keyTop - 40; y < 320; ++y)
      for (int x = y >= keyTop ? keyRight : 0; x < 480; ++x)
        if (light(At(x, y))) ++(y >= keyTop ? under : above);
    if (step == 6) Save("text_159_scrolled.png");
  }
  EXPECT_EQ(under, 0) << "letters under the back key's row";
  EXPECT_GT(above, 0) << "no letters above it";
}

// The home page's more-games key carries the more-games picture, and the picture animates.
TEST_F(ShellPixels, TheHomePageShowsTheMoreGamesPictureOnItsKey) {
  ExampleGame* game = host_->game();
  ASSERT_NE(game->moreGamesSprite, nullptr);
  ASSERT_EQ(MainMenuState::Instance()->CurrentPage(), 0);
  ASSERT_EQ(MainMenuState::Instance()->SubState(), 0);
  frames_->Frames(2);
  Save("menu_home.png");
  // The picture's red tile is somewhere on the key (the key itself is a blue plate).
  int red = 0;
  for (int y = 272; y < 320; y += 2) {
    for (int x = 0; x < 150; x += 2) {
      const auto p = At(x, y);
      red += p[0] > 200 && p[1] < 110 && p[2] < 110 ? 1 : 0;
    }
  }
  EXPECT_GT(red, 0) << "the more-games picture is drawn over the key";
}

// The first frame's small-font texture came without a mipmap chain; loading gives the game's
// fonts theirs.
TEST_F(ShellPixels, TheGameFontsHaveTheirMipmapChainsAfterLoading) {
  VUZ::Legacy::TextureManager* textures = host_->app()->GetTextureManager();
  ASSERT_NE(textures, nullptr);
  for (int index : {27, 29}) {
    ASSERT_NE(textures->GetImage(index), nullptr) << index;
    EXPECT_GE(textures->GetImage(index)->GetMipmapSetting(), 2) << index;
  }
}

TEST_F(ShellPixels, ShopPageThenThePurchaseOverlay) {
  ExampleApp* app = host_->app();
  host_->game()->batteries = 37;
  Tap(470, 310);  // the shop key
  ASSERT_EQ(app->getState(), BuyState::Instance());
  frames_->Frames(5);
  Save("shop.png");
  // Dimmed: the sky behind the panel is darker than the menu's.
  const auto corner = At(5, 5);
  EXPECT_LT(corner[0] + corner[1] + corner[2], 3 * 160);

  Tap(420, 300);  // to the battery page
  ASSERT_EQ(app->getState(), MainMenuState::Instance());
  ASSERT_TRUE(frames_->RunUntil([&] { return MainMenuState::Instance()->SubState() == 0; }, 200));
  ASSERT_EQ(MainMenuState::Instance()->CurrentPage(), 17);
  MainMenuState::menuHandler(251, false, nullptr);
  ASSERT_EQ(app->billingState, 2);
  frames_->Frames(3);
  Save("purchase_overlay.png");
  // The overlay darkens the whole screen.
  const auto dark = At(240, 5);
  EXPECT_LT(dark[0] + dark[1] + dark[2], 3 * 90);
}

TEST_F(ShellPixels, TheSecondThemeDownloadedAndSwappedIn) {
  ExampleApp* app = host_->app();
  MainMenuState::StartRound(ExampleGame::MODE_BLITZ, 3, 3);
  frames_->Frames(40);
  Save("round_theme0.png");
  const auto before = At(240, 200);

  peer_.ServeTheme(testpeers::ConfigServerPeer::ReadThemeFolder(
      (testsupport::ThemeOneBundle() / mkbundle::kThemeServerFolder).string()));

  MainMenuState::introPage = 0;
  app->ChangeState(MainMenuState::Instance());
  app->skinToDownload = 1;
  app->ChangeState(Downloading::Instance());
  ASSERT_TRUE(Pump([&] { return app->getState() == ChangeSkin::Instance(); }));
  ASSERT_TRUE(frames_->RunUntil([&] { return skinDone; }, 20));
  frames_->Frames(2);
  Save("skin_splash.png");
  Tap(240, 160);
  ASSERT_EQ(app->getState(), MainMenuState::Instance());
  EXPECT_EQ(app->skin, 1);
  MainMenuState::StartRound(ExampleGame::MODE_BLITZ, 3, 3);
  frames_->Frames(40);
  Save("round_theme1.png");
  const auto after = At(240, 200);
  EXPECT_NE(before, after) << "the board looks different in the second theme";
}

// A theme whose files match their listed sizes and checksums but whose texture pack does not read
// is not switched to: the failure page shows, theme 0 stays, the pack's files go, and the next
// start shows the loading screen as it always looked (not the black screen of a missing pack).
TEST_F(ShellPixels, AnUnreadableThemeIsNotSwitchedToAndTheNextStartLooksAsBefore) {
  ExampleApp* app = host_->app();
  // The loading screen of this start, for comparison.
  auto countLit = [](const host::gl::RgbaImage& image) {
    int lit = 0;
    for (int y = 0; y < image.height; y += 4) {
      for (int x = 0; x < image.width; x += 4) {
        const auto p = image.At(x, y);
        lit += p[0] + p[1] + p[2] > 60 ? 1 : 0;
      }
    }
    return lit;
  };

  auto pack = testpeers::ConfigServerPeer::ReadThemeFolder(
      (testsupport::ThemeOneBundle() / mkbundle::kThemeServerFolder).string());
  for (auto& [name, bytes] : pack.files) {
    // The same length, other bytes: the list the server sends names this file's own CRC-32.
    if (name == "1_iphone_textures.bin") {
      for (size_t i = 1; i < bytes.size(); i += 3) bytes[i] = static_cast<char>(bytes[i] ^ 0x3C);
    }
  }
  peer_.ServeTheme(pack);
  MainMenuState::introPage = 0;
  app->ChangeState(MainMenuState::Instance());
  app->skinToDownload = 1;
  app->ChangeState(Downloading::Instance());
  ASSERT_TRUE(Pump([&] { return app->getState() == MainMenuState::Instance(); }));
  EXPECT_EQ(MainMenuState::Instance()->CurrentPage(), 19);
  EXPECT_EQ(app->skin, 0);
  for (const auto& [name, bytes] : pack.files)
    EXPECT_FALSE(std::filesystem::exists(host_->documents() + "/" + name)) << name;
  frames_->Frames(30);
  Save("theme_unreadable_failure_page.png");

  // The next start: the loading screen with its pictures.
  host_->Stop();
  host_->Start();
  frames_ = std::make_unique<testsupport::FrameDriver>(*host_);
  frames_->Frames(3);
  Save("theme_unreadable_next_start.png");
  const int lit = countLit(host::gl::ReadPixels(0, 0, 480, 320));
  EXPECT_GT(lit, 480 * 320 / 16 / 10) << "the loading screen shows its pictures";
  ASSERT_TRUE(frames_->RunUntil([&] { return Loading::Instance()->done; }, 60));
  EXPECT_EQ(host_->app()->skin, 0);
}

// A download that fails shows its failure page (the board with its message) from the menu's first
// frame on: the frame drawn when the menu takes over already shows the board as it stands once
// settled, not the home page sliding away.
TEST_F(ShellPixels, AFailedDownloadShowsItsFailurePageFromTheMenusFirstFrame) {
  ExampleApp* app = host_->app();
  peer_.Serve("/sv/fcrc.txt", testpeers::PeerReply::Text(404, "gone"));
  MainMenuState::introPage = 0;
  app->ChangeState(MainMenuState::Instance());
  frames_->Frames(30);
  const host::gl::RgbaImage home = host::gl::ReadPixels(0, 0, 480, 320);
  app->skinToDownload = 1;
  app->ChangeState(Downloading::Instance());
  // The frame that hands over to the menu paints the menu's first frame.
  ASSERT_TRUE(Pump([&] { return app->getState() == MainMenuState::Instance(); }));
  Save("download_failed_first_frame.png");
  const host::gl::RgbaImage first = host::gl::ReadPixels(0, 0, 480, 320);
  frames_->Frames(40);
  Save("download_failed.png");
  const host::gl::RgbaImage settled = host::gl::ReadPixels(0, 0, 480, 320);
  // Pixels of the page's middle (the board, or the home page's list) that differ.
  auto differing = [](const host::gl::RgbaImage& a, const host::gl::RgbaImage& b) {
    int n = 0;
    for (int y = 60; y < 260; y += 2) {
      for (int x = 120; x < 460; x += 2) {
        const auto p = a.At(x, y);
        const auto q = b.At(x, y);
        n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30 ? 1 : 0;
      }
    }
    return n;
  };
  EXPECT_GT(differing(home, settled), 2000) << "the failure page is not the home page";
  EXPECT_LT(differing(first, settled), differing(home, settled) / 10)
      << "the first frame shows the failure page";
}

// A won match ends with the chart of both sides' birds under the lines, once the result is chosen.
TEST_F(ShellPixels, AMatchEndsWithTheBirdsChart) {
  ExampleApp* app = host_->app();
  ExampleGame* game = host_->game();
  ExampleGame::GAME_MODE = ExampleGame::MODE_BATTLE;
  game->isMultiplayer = true;
  game->score = 900;
  game->opponentScore = 400;
  game->opponentBirds = 60;
  app->ChangeState(EndStats::Instance());
  EndStats* end = EndStats::Instance();
  frames_->Frames(3);
  const EndStats::ChartBars bars = end->Chart();
  ASSERT_GT(bars.top, 0);
  const int y = bars.base - 20;
  const auto ownBefore = At(bars.ownX, y);
  const auto oppBefore = At(bars.oppX, y);
  Tap(240, 160);  // to 3.6 s
  ASSERT_TRUE(frames_->RunUntil([&] { return end->resultChosen; }, 60));
  frames_->Frames(20);
  Save("end_match.png");
  EXPECT_NE(At(bars.ownX, y), ownBefore) << "the own bar";
  EXPECT_NE(At(bars.oppX, y), oppBefore) << "the opponent's bar";
  game->isMultiplayer = false;
}

// What the opponent's device shows of a match: nothing of it is drawn here.
class QuietScreens final : public MatchScreens {
 public:
  void OpenPause() override {}
  void ResumeFromPause() override {}
  void RestartFromPause() override {}
  void Rematch() override {}
  void OpenMainMenu() override {}
  void SetScreenTime(float) override {}
  bool OpponentMarkerAhead() override { return false; }
};

// A battle hosted from the lobby over the nearby transport, against a peer that joins on its own
// session and plays nothing, runs to the end of its five minutes level at 0 to 0: the zoom on the
// bar's result and the end screen's result line both read as a draw. Writes
// "battle_draw_zoom.png" and "battle_draw_end.png".
TEST_F(ShellPixels, ABattleThatEndsLevelReadsAsADrawInItsZoomAndOnTheEndScreen) {
  ExampleApp* app = host_->app();
  ExampleGame* game = host_->game();
  testsupport::TempDir rendezvous;
  NE::SessionEnvironment env;
  // Both sessions on the test's clock (not owned), so that no wait of theirs runs on the wall.
  env.clock = std::shared_ptr<host::Clock>(std::shared_ptr<void>(), &host_->clock());
  env.nearbyFolder = rendezvous.str();
  env.nearbyName = "host";
  NE::Network::SetEnvironment(env);
  // The lobby: battle, three rows, the nearby transport, host.
  MainMenuState::menuHandler(267, false, nullptr);
  Multiplayer* lobby = Multiplayer::Instance();
  ASSERT_EQ(app->getState(), lobby);
  frames_->Frames(2);
  for (int button : {5, 2, 7, 1}) {
    const VUZ::Types::DRect& r = lobby->buttons[button];
    Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  ASSERT_EQ(NE::Network::GetNetworkState(), NE::BluetoothPicking);
  // The opponent joins on a session of its own.
  env.nearbyName = "joiner";
  NE::NetworkImpl peer(1, 0, env);
  ASSERT_TRUE(peer.JoinGame(NE::CT_BLUETOOTH, nullptr));
  matchtest::Round them;
  them.twoPlayerChoice = true;
  ImplSession theirSession(&peer);
  QuietScreens theirScreens;
  MatchLink theirLink(them.Fields(), &theirSession, &theirScreens, [] { return NE::GetTimeMs2(); });
  theirLink.SetConnectionType(NE::CT_BLUETOOTH);
  them.lastReadTime = them.lastSendTime = NE::GetTimeMs2();
  bool theirEndSent = false;
  // A frame of both devices: the opponent reads what came, says it is alive, and answers the
  // end of the match with its own; this side starts the round with a tap once it is ready.
  auto frame = [&] {
    frames_->Frame();
    peer.Update();
    if (peer.GetNetworkState() == NE::Connected) theirLink.updateMultiplayer(0.016f);
    if (them.peerEndReceived && !theirEndSent) {
      theirLink.sendNetMsg(4, 1);
      theirLink.sendNetMsg(19, them.score);
      theirLink.sendNetMsg(18, them.opponentScore);
      theirEndSent = true;
    }
    if (app->getState() == game && game->gamePhase == ExampleGame::PHASE_INTRO && game->readySent &&
        !game->roundStarted)
      Tap(240, 160);
  };
  auto runUntil = [&](const std::function<bool()>& done, int limit) {
    for (int i = 0; i < limit && !done(); ++i) frame();
    return done();
  };
  ASSERT_TRUE(runUntil([&] { return app->getState() == game; }, 200)) << NE::Network::GetErrorMessage();
  ASSERT_EQ(ExampleGame::GAME_MODE, ExampleGame::MODE_BATTLE);
  ASSERT_TRUE(game->isMultiplayer);
  ASSERT_TRUE(runUntil([&] { return game->gamePhase == ExampleGame::PHASE_PLAY; }, 600));
  // Nobody touches the board; the last second of the five minutes.
  game->elapsed = 299.0f;
  ASSERT_TRUE(runUntil([&] { return game->matchState == 3; }, 1200)) << "the end zoom";
  EXPECT_EQ(game->score, 0);
  EXPECT_EQ(game->opponentScore, 0);
  frames_->Frames(1);
  Save("battle_draw_zoom.png");
  const ExampleGame::ResultText bar = game->battleResultText();
  EXPECT_EQ(bar.textId, 318) << "the bar's result of a level battle";
  EXPECT_STREQ(shell::Text(bar.textId).toCharArray(), "Draw!");
  ASSERT_TRUE(runUntil([&] { return app->getState() == EndStats::Instance(); }, 600)) << "the end screen";
  EXPECT_TRUE(theirEndSent);
  Tap(240, 160);  // past the count-up
  ASSERT_TRUE(runUntil([&] { return EndStats::Instance()->resultChosen; }, 120));
  frames_->Frames(30);
  Save("battle_draw_end.png");
  EXPECT_EQ(game->resultTextId(), 318) << "the end screen's result line";
  EXPECT_EQ(EndStats::Instance()->resultAnim, 6) << "the result animation of an even match";
  NE::Network::Release();
  NE::Network::SetEnvironment({});
  game->isMultiplayer = false;
}

// The home page's sign at rest stands wholly on the screen: each of its pictures (idle, touched,
// pressed) drawn alone on black where the menu draws it leaves the screen's last two columns
// black, where a sign cut at the edge would end.
TEST_F(ShellPixels, TheHomeSignEndsShortOfTheScreensEdge) {
  VUZ::Legacy::Rarazuv* cards = host_->game()->cardBank;
  ASSERT_TRUE(cards != nullptr && cards->IsLoaded());
  VUZ::Legacy::Graphics* g = host_->app()->GetGraphics();
  auto lit = [](const std::array<uint8_t, 4>& p) { return p[0] + p[1] + p[2] > 30; };
  for (int anim : {80, 81, 82, 83}) {
    for (int step = 0; step < cards->GetAnimStepCount(anim); ++step) {
      g->BeginFrame();
      g->FillRect(0, 0, 480, 320, static_cast<int>(0xFF000000u));
      cards->PaintFrame(g, cards->GetAnimStepFrame(anim, step), 480 - 90, 320 / 2 - 25, 0);
      g->EndFrame();
      int sign = 0;
      int edge = 0;
      for (int y = 40; y < 240; ++y) {
        for (int x = 380; x < 480; ++x) {
          if (!lit(At(x, y))) continue;
          ++sign;
          if (x >= 478) ++edge;
        }
      }
      EXPECT_GT(sign, 1000) << "animation " << anim << " step " << step << " shows its sign";
      EXPECT_EQ(edge, 0) << "animation " << anim << " step " << step << " reaches the screen's edge";
    }
  }
}

// The screens a player reads, written for a look: the home page with the remove-ads sign at rest,
// the lobby's information page, the end of a battle lost against the computer opponent with its
// birds chart, a battle's end zoom on a tie, and the language page.
TEST_F(ShellPixels, ReadableScreensForALook) {
  ExampleApp* app = host_->app();
  ExampleGame* game = host_->game();
  MainMenuState* menu = MainMenuState::Instance();
  ASSERT_TRUE(frames_->RunUntil([&] { return menu->subButtonX <= 480 - 90; }, 600));
  frames_->Frames(5);
  Save("readable_home_sign.png");

  MainMenuState::menuHandler(267, false, nullptr);
  Multiplayer* lobby = Multiplayer::Instance();
  ASSERT_EQ(app->getState(), lobby);
  frames_->Frames(5);
  const VUZ::Types::DRect info = lobby->buttons[10];
  Tap((info.left + info.right) / 2, (info.top + info.bottom) / 2);
  ASSERT_EQ(lobby->page, 2);
  frames_->Frames(5);
  Save("readable_lobby_info.png");
  lobby->page = 0;

  testsupport::EnterTheBotBattlesEnd(app, game);
  frames_->Frames(3);
  Tap(240, 160);  // to 3.6 s
  ASSERT_TRUE(frames_->RunUntil([&] { return EndStats::Instance()->resultChosen; }, 120));
  frames_->Frames(40);
  Save("readable_end_bot_lost.png");
  lobby->botGame = false;

  struct Quiet final : MatchSession {
    bool IsConnected() override { return true; }
    bool SendData(const unsigned char*, int) override { return true; }
    int ReadData(unsigned char*, int) override { return 0; }
    void Update() override {}
    void CloseAndRelease() override {}
  } peer;
  FacadeSession::SetForTesting(&peer);
  MainMenuState::StartRound(ExampleGame::MODE_ZEN, 3, 4);
  ASSERT_TRUE(frames_->RunUntil([&] { return game->gamePhase == ExampleGame::PHASE_PLAY; }, 300));
  ExampleGame::GAME_MODE = ExampleGame::MODE_BATTLE;
  game->isMultiplayer = true;
  game->roundStarted = true;
  game->score = game->opponentScore = 1200;
  game->elapsed = 300.5f;
  ASSERT_TRUE(frames_->RunUntil(
      [&] {
        game->lastReadTime = VUZ::NetworkEnet::GetTimeMs2();
        return game->matchState == 3;
      },
      1200));
  Save("readable_battle_draw_zoom.png");
  FacadeSession::SetForTesting(nullptr);
  game->isMultiplayer = false;

  MainMenuState::introPage = 1;
  app->ChangeState(menu);
  MainMenuState::menuHandler(156, false, nullptr);
  ASSERT_TRUE(frames_->RunUntil([&] { return menu->SubState() == 0; }, 200));
  ASSERT_EQ(menu->CurrentPage(), 6);
  frames_->Frames(3);
  Save("readable_language_page.png");
}

// The other screens of the shell, written for a look: the end of a round alone, the text pages,
// the lobby and the menu page its back key leads to, the pause menu and the tuning screen.
TEST_F(ShellPixels, ShellScreensForALook) {
  ExampleApp* app = host_->app();
  ExampleGame* game = host_->game();
  MainMenuState::StartRound(ExampleGame::MODE_BLITZ, 3, 3);
  frames_->Frames(200);
  app->ChangeState(PauseMenu::Instance());
  frames_->Frames(3);
  Save("pause.png");
  // The switches' plates hang in the middle, over the dimmed round.
  const auto veil = At(5, 5);
  EXPECT_LT(veil[0] + veil[1] + veil[2], 3 * 160);
  game->score = 1234;
  game->bestRecords[ExampleGame::MODE_BLITZ].bestScore = 1234;
  app->ChangeState(EndStats::Instance());
  ASSERT_TRUE(frames_->RunUntil([&] { return !EndStats::Instance()->poleMoved; }, 600));
  frames_->Frames(300);
  Save("end_alone.png");
  MainMenuState::introPage = 3;
  app->ChangeState(MainMenuState::Instance());
  for (int page : {159, 278, 279}) {
    MainMenuState::menuHandler(page == 159 ? 158 : page, false, nullptr);
    ASSERT_EQ(app->getState(), TextControl::Instance());
    frames_->Frames(100);
    Save("text_" + std::to_string(page) + ".png");
    Tap(20, 300);
    ASSERT_EQ(app->getState(), MainMenuState::Instance());
  }
  // The lobby's settings page, and its back key to the menu's page of one or two players.
  MainMenuState::menuHandler(267, false, nullptr);
  ASSERT_EQ(app->getState(), Multiplayer::Instance());
  frames_->Frames(10);
  Save("lobby.png");
  const VUZ::Types::DRect back = Multiplayer::Instance()->backRect;
  Tap(back.left + 10, back.top + 25);
  ASSERT_EQ(app->getState(), MainMenuState::Instance());
  frames_->Frames(10);
  Save("menu_players_after_lobby.png");
  EXPECT_EQ(MainMenuState::Instance()->CurrentPage(), 8);
  MainMenuState::menuHandler(195, false, nullptr);
  ASSERT_EQ(app->getState(), PauseState::Instance());
  frames_->Frames(3);
  Save("tuning.png");
  // Sixteen spinners in four rows of four: each has a value in white under its label.
  int white = 0;
  for (int x = 40; x < 70; ++x)
    white += At(x, 45)[0] > 220 && At(x, 45)[1] > 220 && At(x, 45)[2] > 220 ? 1 : 0;
  EXPECT_GT(white, 0) << "the first spinner's value";
}

}  // namespace
