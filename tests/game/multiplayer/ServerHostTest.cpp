// Where the lobby finds the online match server: the downloaded configuration's server record
// (setup.txt), with the setting "multiplayer.server_host" as the fallback. The game in test form
// reads a setup.txt kept in Documents (as an earlier start would have left it) and the lobby
// hosts on the match server peer it names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "game/gameplay/ExampleGame.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Loading.h"
#include "game/shell/WebLoadSettings.h"
#include "host/core/Settings.h"
#include "host/crypto/Aes.h"
#include "tests/peers/MatchServerPeer.h"
#include "tests/support/GameFixture.h"
#include "tests/vuz/networkenet/SessionTestSupport.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/networkenet/Network.h"

namespace {

namespace NE = VUZ::NetworkEnet;
using NE::Network;
using Actions = VUZ::Managers::InputActions;

TEST(LobbyServerHost, TheDownloadedHostWinsAndTheSettingIsTheFallback) {
  auto settings = std::make_shared<host::Settings>();
  auto previous = host::Settings::SetCurrent(settings);
  Multiplayer::SetServerHostSource(nullptr);
  EXPECT_EQ(Multiplayer::ServerHost(), "127.0.0.1") << "the setting's default";
  settings->Set(Multiplayer::kServerHostSetting, "match.fallback");
  EXPECT_EQ(Multiplayer::ServerHost(), "match.fallback");

  std::string downloaded = "match.downloaded";
  Multiplayer::SetServerHostSource([&] { return downloaded; });
  EXPECT_EQ(Multiplayer::ServerHost(), "match.downloaded");
  // A configuration that names no server leaves the setting's host.
  downloaded.clear();
  EXPECT_EQ(Multiplayer::ServerHost(), "match.fallback");
  // Nothing past a terminator belongs to the name.
  downloaded = std::string("short\0long", 10);
  EXPECT_EQ(Multiplayer::ServerHost(), "short");

  Multiplayer::SetServerHostSource(nullptr);
  EXPECT_EQ(Multiplayer::ServerHost(), "match.fallback");
  host::Settings::SetCurrent(previous);
}

class DownloadedServer : public ::testing::Test {
 protected:
  void TearDown() override {
    Network::Release();
    Network::SetEnvironment({});
    host_.reset();
    Multiplayer::ResetForTesting();
  }
  // Starts the game with setup.txt in Documents holding `records`, and runs the loading screen.
  void Start(const std::string& records) {
    host_ = std::make_unique<testsupport::GameHost>();
    host_->Set(Multiplayer::kServerHostSetting, "unreachable.invalid");
    std::filesystem::create_directories(host_->documents());
    uint8_t key[16], iv[16];
    ASSERT_TRUE(WebLoadSettings::SetupKeyAndIv(key, iv));
    const auto cipher = host::crypto::Aes128CbcEncrypt(host::Bytes(key, key + 16), host::Bytes(iv, iv + 16),
                                                       std::string_view(records));
    ASSERT_TRUE(cipher.ok());
    std::ofstream(std::filesystem::path(host_->documents()) / WebLoadSettings::kFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(cipher.data.data()),
               static_cast<std::streamsize>(cipher.data.size()));
    net_.settings.gamePort = server_.port();
    Network::SetEnvironment(net_.Environment());
    host_->Start();
    frames_ = std::make_unique<testsupport::FrameDriver>(*host_);
    ASSERT_TRUE(frames_->RunUntil([] { return Loading::Instance()->done; }, 200));
  }

  testpeers::MatchServerPeer server_;
  sessiontest::Loopback net_;
  std::unique_ptr<testsupport::GameHost> host_;
  std::unique_ptr<testsupport::FrameDriver> frames_;
};

TEST_F(DownloadedServer, TheLobbyHostsOnTheServerOfTheSetup) {
  Start("SERVER=127.0.0.1;\nTHEME_ID=0;\n");
  EXPECT_STREQ(host_->app()->settings->server, "127.0.0.1");
  EXPECT_EQ(Multiplayer::ServerHost(), "127.0.0.1");
  // Host an online game from the lobby: the peer named by the setup registers it.
  host_->game()->isMultiplayer = true;
  Multiplayer* lobby = Multiplayer::Instance();
  host_->app()->ChangeState(lobby);
  frames_->Frame();
  const auto& r = lobby->buttons[1];
  VUZ::GUI::Types::InputInfo down(Actions::IA_PRESSED, (r.left + r.right) / 2, (r.top + r.bottom) / 2,
                                  nullptr, nullptr);
  lobby->OnInput(down);
  VUZ::GUI::Types::InputInfo up(Actions::IA_RELEASED, (r.left + r.right) / 2, (r.top + r.bottom) / 2, nullptr,
                                nullptr);
  lobby->OnInput(up);
  ASSERT_EQ(lobby->page, 3);
  EXPECT_TRUE(sessiontest::PumpUntil(
      [&] {
        net_.clock->AdvanceMs(16);
        frames_->Frame();
      },
      [&] { return server_.GamesRegistered() == 1; }))
      << Network::GetErrorMessage();
}

TEST_F(DownloadedServer, WithoutAServerRecordTheSettingsHostIsUsed) {
  Start("THEME_ID=0;\nBATTERIES=p50, 50, 0;\n");
  EXPECT_STREQ(host_->app()->settings->server, "unreachable.invalid");
  EXPECT_EQ(Multiplayer::ServerHost(), "unreachable.invalid");
  // Once the application is gone the setting answers alone.
  host_->Stop();
  EXPECT_EQ(Multiplayer::ServerHost(), "unreachable.invalid");
}

}  // namespace
