// The lobby on screen, drawn through Mesa off-screen with the game's own lobby view: the choice
// boxes with the chosen ones lit, and the waiting box of the networking page. Writes
// "lobby_choices.png" and "lobby_waiting.png" into the test's build folder for a look.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/gameplay/ExampleGame.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/shell/ExampleApp.h"
#include "host/gl/GlContext.h"
#include "host/gl/Screenshot.h"
#include "tests/support/GameFixture.h"
#include "tests/vuz/networkenet/SessionTestSupport.h"
#include "vuz/networkenet/Network.h"

namespace {

class LobbyPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    context_ = host::gl::GlContext::CreateHeadless({.width = 480, .height = 320}, &error);
    ASSERT_TRUE(context_) << error;
    host_ = std::make_unique<testsupport::GameHost>(false);
    VUZ::NetworkEnet::SessionEnvironment env;
    env.settings = sessiontest::LoopbackSettings(sessiontest::FreeUdpPort(), sessiontest::FreeUdpPort(),
                                                 sessiontest::TestGroup());
    VUZ::NetworkEnet::Network::SetEnvironment(env);
    host_->Start();
    frames_ = std::make_unique<testsupport::FrameDriver>(*host_);
    frames_->Frame();
  }
  void TearDown() override {
    VUZ::NetworkEnet::Network::Release();
    VUZ::NetworkEnet::Network::SetEnvironment({});
    host_.reset();
    context_.reset();
  }
  void Save(const std::string& name) {
    std::string error;
    EXPECT_TRUE(host::gl::SaveScreenshot(std::string(SKYVEXER_SCREENSHOT_DIR) + "/" + name, 480, 320, &error)) << error;
  }
  static std::array<uint8_t, 4> At(int x, int y) { return host::gl::ReadPixel(x, 319 - y); }
  std::unique_ptr<host::gl::GlContext> context_;
  std::unique_ptr<testsupport::GameHost> host_;
  std::unique_ptr<testsupport::FrameDriver> frames_;
};

TEST_F(LobbyPixels, ChoicesAndTheWaitingBox) {
  host_->game()->isMultiplayer = true;
  Multiplayer* lobby = Multiplayer::Instance();
  host_->app()->ChangeState(lobby);
  frames_->Frames(2);
  ASSERT_EQ(host_->app()->getState(), lobby);
  Save("lobby_choices.png");
  // The battle box (chosen by default) is lit; the race box is not.
  const auto& battle = lobby->buttons[5];
  const auto& race = lobby->buttons[6];
  const auto lit = At(battle.left + 4, battle.top + 4);
  const auto dim = At(race.left + 4, race.top + 4);
  EXPECT_GT(lit[0], dim[0] + 60);
  // Hosting on the local network: the waiting box.
  lobby->page = 3;
  VUZ::NetworkEnet::Network::Initialize(0, nullptr);
  ASSERT_TRUE(VUZ::NetworkEnet::Network::HostGame(VUZ::NetworkEnet::CT_WIFI, nullptr, "room",
                                                  Multiplayer::mpBuildGameData(4, 3)));
  frames_->Frames(2);
  ASSERT_EQ(VUZ::NetworkEnet::Network::GetNetworkState(), VUZ::NetworkEnet::WiFiHosting);
  Save("lobby_waiting.png");
  const auto box = At(240, 160);
  EXPECT_LT(box[0], 0x60);
  EXPECT_GT(box[2], box[0]);
}

}  // namespace
