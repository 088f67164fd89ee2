// The lobby on screen, drawn through Mesa off-screen with the default bundle's art and the game's
// own lobby view: the settings page with its choices (the highlight follows the chosen mode,
// rows and transport), a held join button, the information page's veil, and the networking
// page's dialog panel while connecting, hosting, browsing and after an error, whose message shows
// whole on every screen size. Writes "lobby_*.png" into the test's build folder for a look.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>

#include "game/gameplay/ExampleGame.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Loading.h"
#include "host/core/Device.h"
#include "host/gl/GlContext.h"
#include "host/gl/Screenshot.h"
#include "host/ui/TextInput.h"
#include "tests/support/GameFixture.h"
#include "tests/support/RoundArt.h"
#include "tests/vuz/networkenet/SessionTestSupport.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/gui/SysInputBox.h"
#include "vuz/networkenet/Network.h"

namespace {

namespace NE = VUZ::NetworkEnet;
using NE::Network;
using Actions = VUZ::Managers::InputActions;
using Pixel = std::array<uint8_t, 4>;

int Distance(const Pixel& a, const Pixel& b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

int Brightness(const Pixel& p) {
  return p[0] + p[1] + p[2];
}

class LobbyPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    context_ = host::gl::GlContext::CreateHeadless({.width = 480, .height = 320}, &error);
    ASSERT_TRUE(context_) << error;
    host_ = std::make_unique<testsupport::GameHost>(false);
    testsupport::InstallDefaultBundle(host_->bundle());
    Network::SetEnvironment(net_.Environment());
    host_->Start();
    frames_ = std::make_unique<testsupport::FrameDriver>(*host_);
    // The loading screen loads the texts, fonts and banks the lobby draws with.
    ASSERT_TRUE(frames_->RunUntil([] { return Loading::Instance()->done; }, 200));
    host_->game()->isMultiplayer = true;
    lobby_ = Multiplayer::Instance();
    host_->app()->ChangeState(lobby_);
    Frames(2);
    ASSERT_EQ(host_->app()->getState(), lobby_);
  }
  void TearDown() override {
    Network::Release();
    Network::SetEnvironment({});
    host_.reset();
    context_.reset();
    Multiplayer::ResetForTesting();
  }
  // Frames move the session's clock with the game's.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      net_.clock->AdvanceMs(testsupport::FrameDriver::kFrameMs);
      frames_->Frame();
    }
  }
  void Save(const std::string& name) {
    std::string error;
    EXPECT_TRUE(host::gl::SaveScreenshot(std::string(SKYVEXER_SCREENSHOT_DIR) + "/" + name, 480, 320, &error))
        << error;
  }
  static Pixel At(int x, int y) { return host::gl::ReadPixel(x, 319 - y); }
  // The summed difference over a grid of points inside r between now and `before`.
  template <typename Grid>
  static int Change(const VUZ::Types::DRect& r, const Grid& before) {
    int sum = 0;
    for (size_t i = 0; i < before.size(); ++i) sum += Distance(At(GridX(r, i), GridY(r, i)), before[i]);
    return sum;
  }
  static int GridX(const VUZ::Types::DRect& r, size_t i) {
    return r.left + 2 + static_cast<int>(i % 8) * (r.right - r.left - 4) / 7;
  }
  static int GridY(const VUZ::Types::DRect& r, size_t i) {
    return r.top + 2 + static_cast<int>(i / 8) * (r.bottom - r.top - 4) / 3;
  }
  static std::array<Pixel, 32> Grid(const VUZ::Types::DRect& r) {
    std::array<Pixel, 32> g;
    for (size_t i = 0; i < g.size(); ++i) g[i] = At(GridX(r, i), GridY(r, i));
    return g;
  }
  void Tap(int button) {
    const auto& r = lobby_->buttons[button];
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    VUZ::GUI::Types::InputInfo down(Actions::IA_PRESSED, x, y, nullptr, nullptr);
    lobby_->OnInput(down);
    VUZ::GUI::Types::InputInfo up(Actions::IA_RELEASED, x, y, nullptr, nullptr);
    lobby_->OnInput(up);
  }
  // The panel's area of the networking page (half the width, 0.4 of the height, centred).
  static VUZ::Types::DRect Panel() { return VUZ::Types::DRect(120, 96, 360, 224); }

  sessiontest::Loopback net_;
  std::unique_ptr<host::gl::GlContext> context_;
  std::unique_ptr<testsupport::GameHost> host_;
  std::unique_ptr<testsupport::FrameDriver> frames_;
  Multiplayer* lobby_ = nullptr;
};

TEST_F(LobbyPixels, TheHighlightFollowsTheChoices) {
  // Battle, 3 rows and online are chosen when the lobby opens.
  Save("lobby_settings.png");
  const int cells[] = {5, 6, 2, 4, 9, 8};
  std::array<std::array<Pixel, 32>, 6> before;
  for (int i = 0; i < 6; ++i) before[i] = Grid(lobby_->buttons[cells[i]]);
  // Text and plates are drawn: the race plate is not the sky behind it.
  const auto& race = lobby_->buttons[6];
  EXPECT_GT(
      Distance(At((race.left + race.right) / 2, (race.top + race.bottom) / 2), At(race.right + 40, race.top)),
      60);

  Tap(6);  // race
  Tap(4);  // 5 rows
  Tap(8);  // local network
  Frames(2);
  Save("lobby_choices.png");
  // Each highlight left the old choice and came to the new one.
  for (int i = 0; i < 6; ++i)
    EXPECT_GT(Change(lobby_->buttons[cells[i]], before[i]), 600) << "cell " << cells[i];
}

TEST_F(LobbyPixels, AHeldJoinButtonIsLitAndTheInformationPageIsVeiled) {
  const auto& join = lobby_->buttons[0];
  const auto idle = Grid(join);
  const auto sky = At(240, 4);
  VUZ::GUI::Types::InputInfo down(Actions::IA_PRESSED, (join.left + join.right) / 2,
                                  (join.top + join.bottom) / 2, nullptr, nullptr);
  lobby_->OnInput(down);
  EXPECT_TRUE(lobby_->joinHeld);
  Frames(1);
  Save("lobby_join_held.png");
  EXPECT_GT(Change(join, idle), 600);
  // The guide path of the finger light runs across the button.
  const auto& path = host_->game()->touchPaths[0];
  ASSERT_GE(path.Length(), 3);
  EXPECT_EQ(path[0].x, 480 / 3 - 30);
  EXPECT_EQ(path[2].x, 480 / 3 + 90);
  VUZ::GUI::Types::InputInfo away(Actions::IA_RELEASED, 470, 10, nullptr, nullptr);
  lobby_->OnInput(away);

  Tap(10);  // the code field's information key
  ASSERT_EQ(lobby_->page, 2);
  Frames(1);
  Save("lobby_info.png");
  EXPECT_EQ(lobby_->NameBox(), nullptr) << "the code field shows on the settings page only";
  EXPECT_LT(Brightness(At(240, 4)), Brightness(sky) * 3 / 4) << "the veil darkens the page";
}

// The code field's caret: a white bar in the field while it has focus, after the text typed into
// it, blinking every 530 ms on the game's clock. Return takes the focus away (no caret); a tap on
// the field through the game's input gives it back, the caret lit at once.
TEST_F(LobbyPixels, ATappedCodeFieldShowsItsCaretAfterItsText) {
  ASSERT_NE(lobby_->NameBox(), nullptr);
  const VUZ::Types::DRect field = lobby_->codeRect;
  auto whiteIn = [](const VUZ::Types::DRect& r) {
    int white = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) white += Brightness(At(x, y)) >= 3 * 235;
    return white;
  };
  // The field's middle column, where the caret of an empty field stands.
  const VUZ::Types::DRect middle((field.left + field.right) / 2 - 3, field.top + 4, 6, field.GetHeight() - 8);
  host::ui::TextInput* input = lobby_->NameBox()->GetView()->tField();
  ASSERT_TRUE(input->PressReturn());  // the player's Return: the keyboard and the focus go
  Frames(2);
  Save("lobby_code_unfocused.png");
  EXPECT_TRUE((lobby_->CaretRect(480, 320).GetWidth() <= 0));
  EXPECT_EQ(whiteIn(middle), 0) << "a caret in a field without focus; see lobby_code_unfocused.png";

  char finger = 0;
  const int cx = (field.left + field.right) / 2, cy = (field.top + field.bottom) / 2;
  host_->app()->doPerformInput(Actions::IA_PRESSED, &finger, cx, cy, 1, -1.0f, nullptr);
  host_->app()->doPerformInput(Actions::IA_RELEASED, &finger, cx, cy, 1, -1.0f, nullptr);
  ASSERT_TRUE(input->IsFirstResponder()) << "the tap gave the field no focus";
  Frames(1);
  Save("lobby_code_caret.png");
  const VUZ::Types::DRect caret = lobby_->CaretRect(480, 320);
  ASSERT_GT(caret.GetWidth(), 0);
  EXPECT_TRUE(middle.Contains(caret.left, caret.top)) << "the empty field's caret stands in its middle";
  EXPECT_GE(whiteIn(caret), caret.GetWidth() * caret.GetHeight() * 3 / 4)
      << "no caret drawn; see lobby_code_caret.png";

  ASSERT_EQ(input->Type("AB12"), 4);
  Frames(1);
  Save("lobby_code_typed.png");
  const VUZ::Types::DRect after = lobby_->CaretRect(480, 320);
  ASSERT_GT(after.GetWidth(), 0) << "typing lights the caret";
  EXPECT_GT(after.left, caret.right + 10) << "the caret follows the text";
  EXPECT_LT(after.right, field.right);
  EXPECT_GE(whiteIn(after), after.GetWidth() * after.GetHeight() * 3 / 4) << "see lobby_code_typed.png";

  // The dark half of its blink.
  Frames(static_cast<int>(VUZ::GUI::SysInputBox::kCaretBlinkMs) / testsupport::FrameDriver::kFrameMs + 1);
  EXPECT_TRUE((lobby_->CaretRect(480, 320).GetWidth() <= 0));
  Save("lobby_code_blink_dark.png");
  EXPECT_LT(whiteIn(after), after.GetWidth() * after.GetHeight() / 4) << "see lobby_code_blink_dark.png";
}

TEST_F(LobbyPixels, TheNetworkingPageShowsThePanelForEachState) {
  // Networking with no session state worth a box: the background alone.
  lobby_->page = 3;
  Network::Release();
  Frames(1);
  const auto empty = Grid(Panel());

  // Hosting on the local network: waiting for an opponent.
  Network::Initialize(0, nullptr);
  ASSERT_TRUE(Network::HostGame(NE::CT_WIFI, nullptr, "room", Multiplayer::mpBuildGameData(4, 3)));
  Frames(2);
  ASSERT_EQ(Network::GetNetworkState(), NE::WiFiHosting);
  Save("lobby_waiting.png");
  const auto waiting = Grid(Panel());
  EXPECT_GT(Change(Panel(), empty), 2000);

  // Looking for games on the local network.
  Network::Release();
  Network::Initialize(0, nullptr);
  ASSERT_TRUE(Network::JoinGame(NE::CT_WIFI, nullptr));
  Frames(2);
  ASSERT_EQ(Network::GetNetworkState(), NE::Browsing);
  Save("lobby_browsing.png");
  EXPECT_GT(Change(Panel(), waiting), 100) << "another text on the same panel";

  // Connecting to a match server nobody runs, then its error with the title.
  Network::Release();
  Network::Initialize(0, nullptr);
  Network::JoinGame(NE::CT_ONLINE, "127.0.0.1");
  Frames(2);
  ASSERT_EQ(Network::GetNetworkState(), NE::ServerConnecting);
  Save("lobby_connecting.png");
  EXPECT_FALSE(host_->game()->matchEventClosed);
  net_.clock->AdvanceMs(2500);
  Frames(2);
  ASSERT_EQ(Network::GetNetworkState(), NE::Error);
  Save("lobby_error.png");
  EXPECT_GT(Change(Panel(), empty), 2000);
  EXPECT_TRUE(host_->game()->matchEventClosed) << "the match's analytics event ends with the error box";
}

TEST_F(LobbyPixels, QuickPlayShowsTheConnectingBox) {
  lobby_->page = 3;
  Network::Release();
  Frames(1);
  const auto empty = Grid(Panel());
  Multiplayer::SetQuickPlay();
  Frames(2);
  EXPECT_EQ(lobby_->page, 3);
  Save("lobby_quick_play.png");
  EXPECT_GT(Change(Panel(), empty), 2000);
}

// The lobby open on a device class's screen, drawn into an off-screen context of the class's
// pixels, with the default bundle and a loopback session environment; all taken down again.
class LobbyOnClass {
 public:
  ::testing::AssertionResult Open(const char* deviceClass, int pixelWidth, int pixelHeight) {
    std::string error;
    context_ = host::gl::GlContext::CreateHeadless({.width = pixelWidth, .height = pixelHeight}, &error);
    if (!context_) return ::testing::AssertionFailure() << error;
    Network::SetEnvironment(net.Environment());
    host = std::make_unique<testsupport::GameHost>(false);
    host->Set(host::Device::kClassKey, deviceClass);
    testsupport::InstallDefaultBundle(host->bundle());
    host->Start();
    frames = std::make_unique<testsupport::FrameDriver>(*host);
    if (!frames->RunUntil([] { return Loading::Instance()->done; }, 200))
      return ::testing::AssertionFailure() << "the loading screen did not end";
    host->game()->isMultiplayer = true;
    lobby = Multiplayer::Instance();
    host->app()->ChangeState(lobby);
    frames->Frames(2);
    return ::testing::AssertionSuccess();
  }
  ~LobbyOnClass() {
    frames.reset();
    host.reset();
    Network::Release();
    Network::SetEnvironment({});
    Multiplayer::ResetForTesting();
    context_.reset();
  }
  void Save(const std::string& name, int pixelWidth, int pixelHeight) {
    std::string error;
    EXPECT_TRUE(host::gl::SaveScreenshot(std::string(SKYVEXER_SCREENSHOT_DIR) + "/" + name, pixelWidth,
                                         pixelHeight, &error))
        << error;
  }

  sessiontest::Loopback net;
  std::unique_ptr<testsupport::GameHost> host;
  std::unique_ptr<testsupport::FrameDriver> frames;
  Multiplayer* lobby = nullptr;

 private:
  std::unique_ptr<host::gl::GlContext> context_;
};

// The tablet's larger screen (512 x 384 points on 1024 x 768 pixels): the same layout, scaled and
// centred, stays on the screen.
TEST(LobbyPixelsTablet, TheLayoutFitsTheLargerScreen) {
  LobbyOnClass on;
  ASSERT_TRUE(on.Open("6", 1024, 768));
  on.Save("lobby_tablet.png", 1024, 768);
  EXPECT_GT(on.lobby->layoutScale, 1.0f);
  for (int i = 0; i < Multiplayer::kButtons; ++i) {
    const auto& r = on.lobby->buttons[i];
    EXPECT_GE(r.left, 0) << i;
    EXPECT_LE(r.right, 512) << i;
    EXPECT_GE(r.top, 0) << i;
    EXPECT_LE(r.bottom, 384) << i;
    EXPECT_GT(r.right - r.left, 0) << i;
  }
}

// The connection error's box holds the whole message on every screen the program imitates (each
// class's points and the pixels it draws them on): the box grows to the message's measured lines,
// and its last line is drawn, inside the box and the screen.
struct ErrorScreen {
  const char* deviceClass;
  int width;  // points
  int height;
  int pixelWidth;
  int pixelHeight;
};

class LobbyErrorBox : public ::testing::TestWithParam<ErrorScreen> {};

TEST_P(LobbyErrorBox, HoldsTheWholeMessage) {
  const ErrorScreen screen = GetParam();
  LobbyOnClass on;
  ASSERT_TRUE(on.Open(screen.deviceClass, screen.pixelWidth, screen.pixelHeight));
  Multiplayer* lobby = on.lobby;
  // The join key on the online transport (the lobby's choice when it opens): joining a match
  // server nobody runs ends in the error, with the lobby's text for it.
  ASSERT_EQ(lobby->connectionType, NE::CT_ONLINE);
  const auto& join = lobby->buttons[0];
  VUZ::GUI::Types::InputInfo down(Actions::IA_PRESSED, join.GetCenterX(), (join.top + join.bottom) / 2,
                                  nullptr, nullptr);
  lobby->OnInput(down);
  VUZ::GUI::Types::InputInfo up(Actions::IA_RELEASED, join.GetCenterX(), (join.top + join.bottom) / 2,
                                nullptr, nullptr);
  lobby->OnInput(up);
  ASSERT_EQ(lobby->page, 3);
  for (int i = 0; i < 4; ++i) {
    on.net.clock->AdvanceMs(1000);
    on.frames->Frames(1);
  }
  ASSERT_EQ(Network::GetNetworkState(), NE::Error);
  const std::string name = std::string("lobby_error_class") + screen.deviceClass + ".png";
  on.Save(name, screen.pixelWidth, screen.pixelHeight);

  const std::string title = on.host->game()->text(280).toCharArray();
  const std::string message = Network::GetErrorMessage();
  EXPECT_EQ(message, on.host->game()->text(376).toCharArray())
      << "the lobby's text for an unreachable server";
  const Multiplayer::Box box = lobby->BoxFor(screen.width, screen.height, title, message);
  ASSERT_GE(box.lines, 2) << "the message wraps: " << message;
  ASSERT_GT(box.pitch, 0);
  // Where the body's lines fall, centred in the body's area as the font places them.
  const int first = box.body.top + std::max(0, (box.body.GetHeight() - box.lines * box.pitch) / 2);
  const int lastTop = first + (box.lines - 1) * box.pitch, lastBottom = lastTop + box.pitch;
  EXPECT_GE(box.panel.top, 0);
  EXPECT_LE(box.panel.bottom, screen.height);
  EXPECT_LE(lastBottom, box.body.bottom) << "the box ends above the message's last line";
  EXPECT_LE(lastBottom, box.panel.bottom);
  // The last line is drawn: white glyph pixels across its band.
  const double k = static_cast<double>(screen.pixelWidth) / screen.width;
  int white = 0;
  for (int y = static_cast<int>(lastTop * k); y < static_cast<int>(lastBottom * k); ++y) {
    for (int x = static_cast<int>(box.body.left * k); x < static_cast<int>(box.body.right * k); ++x) {
      const Pixel p = host::gl::ReadPixel(x, screen.pixelHeight - 1 - y);
      white += p[0] > 230 && p[1] > 230 && p[2] > 230;
    }
  }
  EXPECT_GT(white, 20) << "the message's last line is not drawn (" << name << ")";
}

INSTANTIATE_TEST_SUITE_P(Classes, LobbyErrorBox,
                         ::testing::Values(ErrorScreen{"3", 480, 320, 480, 320},
                                           ErrorScreen{"5", 568, 320, 1136, 640},
                                           ErrorScreen{"6", 512, 384, 1024, 768},
                                           ErrorScreen{"7", 533, 320, 800, 480},
                                           ErrorScreen{"8", 512, 300, 1024, 600}),
                         [](const ::testing::TestParamInfo<ErrorScreen>& info) {
                           return std::string("Class") + info.param.deviceClass;
                         });

}  // namespace
