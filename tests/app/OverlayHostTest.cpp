// The social overlay over the game's screen: MakeSocialOverlay gives an overlay controller in the
// engine's host layer, painted over the game's screen through the 2D context (Mesa, class 3),
// taking the touches that land on its views and leaving the rest to the game, replaced when made
// again, and sent terminateApp and released at the end.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/Composition.h"
#include "app/OverlayHost.h"
#include "host/core/Clock.h"
#include "host/core/Device.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/gl/GlContext.h"
#include "host/gl/Screenshot.h"
#include "host/ui/Screen.h"
#include "host/ui/ScrollView.h"
#include "host/ui/TextField.h"
#include "host/ui/TextInput.h"
#include "host/ui/UiDriver.h"
#include "net/service/PraxaClient.h"
#include "overlay/VadivOVO.h"
#include "overlay/ZUZButton.h"
#include "overlay/ZUZViewController.h"
#include "overlay/pages/loginMenu.h"
#include "overlay/pages/retrieveMenu.h"
#include "tests/support/TempDir.h"
#include "tools/bundle/CharacterList.h"
#include "tools/bundle/Encoded.h"
#include "tools/mkbundle/BitmapFonts.h"
#include "tools/mkbundle/OverlayArt.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/Desktop.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/platform/HostOverlay.h"

namespace {

using host::gl::TouchPhase;

class OverlayHostTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string bundle = dir_.str() + "/bundle";
    ASSERT_FALSE(mkbundle::WriteOverlayContent(bundle));
    ASSERT_FALSE(bundle::WriteBundleFile(bundle + "/fontdesc",
                                         bundle::EncodeCharacterList(mkbundle::CharacterListText())));
    previousPaths_ = host::Paths::SetCurrent(std::make_shared<host::Paths>(dir_.str() + "/data", bundle));
    previousSettings_ = host::Settings::SetCurrent(std::make_shared<host::Settings>());
    host::Settings::Current().Set(praxa_settings::kDiscoveryUrl,
                                  "https://127.0.0.1:1/web_http_app/server/findAvailableServer/");
    host::Settings::Current().Set(host::Device::kClassKey, "3");
    VUZ::Common::HardwareDevice::ResetForTesting();
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>()));
    std::string error;
    gl_ = host::gl::GlContext::CreateHeadless({.width = 480, .height = 320}, &error);
    ASSERT_TRUE(gl_) << error;
    graphics_ = std::make_unique<VUZ::Legacy::Graphics>(480, 320);
    app::InstallApplication();
  }
  void TearDown() override {
    app::UninstallApplication();
    graphics_.reset();
    gl_.reset();
    VUZ::Legacy::Font::Release();
    host::ui::UiDriver::Reset();
    host::RunLoop::SetMain(nullptr);
    VUZ::Common::HardwareDevice::ResetForTesting();
    host::Settings::SetCurrent(previousSettings_);
    host::Paths::SetCurrent(previousPaths_);
  }

  app::OverlayHost* Overlay() { return dynamic_cast<app::OverlayHost*>(HostOverlay::Current()); }
  void Paint() {
    VUZ::Types::Color black = VUZ::Types::Color::BLACK;
    graphics_->InitGraphics(black);
    graphics_->BeginFrame();
    HostOverlay::Current()->Paint(*graphics_);
    graphics_->EndFrame();
  }
  static bool Lit(int x, int y) {
    const auto p = host::gl::ReadPixel(x, 319 - y);
    return p[0] + p[1] + p[2] > 60;
  }
  static host::gl::Touch Finger(uint64_t id, TouchPhase phase, double x, double y) {
    host::gl::Touch t;
    t.id = id;
    t.phase = phase;
    t.x = x;
    t.y = y;
    return t;
  }

  testsupport::TempDir dir_;
  std::shared_ptr<host::Paths> previousPaths_;
  std::shared_ptr<host::Settings> previousSettings_;
  std::unique_ptr<host::gl::GlContext> gl_;
  std::unique_ptr<VUZ::Legacy::Graphics> graphics_;
};

TEST_F(OverlayHostTest, TheOverlayMadeOverTheGameTakesTouchesOnItsButtonAndTheEndReleasesIt) {
  app::MakeSocialOverlay();
  app::OverlayHost* overlay = Overlay();
  ASSERT_NE(overlay, nullptr);
  ZUZViewController* controller = overlay->controller();
  EXPECT_EQ(zuzViewController, controller);
  // Before its first paint the overlay has no place on the screen and takes nothing.
  EXPECT_FALSE(overlay->HandleTouch(Finger(1, TouchPhase::kBegan, 331, 304)));

  // Closed: the button near the bottom right of the portrait screen, fitted into the middle of
  // the landscape one; the rest is the game's.
  Paint();
  EXPECT_TRUE(Lit(331, 304));
  EXPECT_FALSE(Lit(100, 100));
  EXPECT_FALSE(Lit(331, 250));

  // A finger on the game stays the game's, even when it moves over the button.
  EXPECT_FALSE(overlay->HandleTouch(Finger(2, TouchPhase::kBegan, 100, 100)));
  EXPECT_FALSE(overlay->HandleTouch(Finger(2, TouchPhase::kMoved, 331, 304)));
  EXPECT_FALSE(overlay->HandleTouch(Finger(2, TouchPhase::kEnded, 331, 304)));
  // A cancelled press on the button does not open it.
  EXPECT_TRUE(overlay->HandleTouch(Finger(3, TouchPhase::kBegan, 331, 304)));
  EXPECT_TRUE(controller->ZUZButton_Main->showingPressed());
  EXPECT_TRUE(overlay->HandleTouch(Finger(3, TouchPhase::kCancelled, 331, 304)));
  EXPECT_EQ(controller->menuState, 0);
  EXPECT_FALSE(controller->ZUZButton_Main->showingPressed());
  // A tap opens the panel, which then covers the middle of the screen and takes its touches.
  EXPECT_TRUE(overlay->HandleTouch(Finger(4, TouchPhase::kBegan, 331, 304)));
  EXPECT_TRUE(overlay->HandleTouch(Finger(4, TouchPhase::kEnded, 331, 304)));
  EXPECT_EQ(controller->menuState, 1);
  host::RunLoop::Main().Advance(400);
  Paint();
  EXPECT_TRUE(Lit(240, 160));
  EXPECT_FALSE(Lit(60, 160));
  EXPECT_TRUE(overlay->HandleTouch(Finger(5, TouchPhase::kBegan, 240, 160)));
  EXPECT_TRUE(overlay->HandleTouch(Finger(5, TouchPhase::kEnded, 240, 160)));
  EXPECT_FALSE(overlay->HandleTouch(Finger(6, TouchPhase::kBegan, 60, 160)));

  // Made again, the host gets a new overlay; the old one is gone first.
  app::MakeSocialOverlay();
  ASSERT_NE(Overlay(), nullptr);
  EXPECT_EQ(zuzViewController, Overlay()->controller());
  EXPECT_EQ(Overlay()->controller()->menuState, 0);

  // The end: terminateApp, the release, and the global pointer cleared.
  HostOverlay::TerminateAndRelease();
  EXPECT_EQ(HostOverlay::Current(), nullptr);
  EXPECT_EQ(zuzViewController, nullptr);
}

TEST_F(OverlayHostTest, AFingerOnNoControlDragsTheScrollViewUnderIt) {
  app::MakeSocialOverlay();
  app::OverlayHost* overlay = Overlay();
  auto list = std::make_shared<host::ui::ScrollView>(host::ui::Rect(10, 10, 100, 100));
  list->setContentSize({100, 400});
  auto row = std::make_shared<host::ui::View>(host::ui::Rect(0, 0, 100, 400));
  list->content()->addSubview(row);
  overlay->window().addSubview(list);
  Paint();
  // Window points to the game's screen.
  const host::ui::Transform toScreen = overlay->fromScreen().inverted();
  const host::ui::Point from = toScreen.apply({60, 90});
  const host::ui::Point to = toScreen.apply({60, 30});
  ASSERT_TRUE(overlay->HandleTouch(Finger(1, TouchPhase::kBegan, from.x, from.y)));
  ASSERT_TRUE(overlay->HandleTouch(Finger(1, TouchPhase::kMoved, to.x, to.y)));
  EXPECT_NEAR(list->contentOffset().y, 60, 1e-6);
  ASSERT_TRUE(overlay->HandleTouch(Finger(1, TouchPhase::kEnded, from.x, from.y)));
  EXPECT_NEAR(list->contentOffset().y, 0, 1e-6);
  list->removeFromSuperview();
  HostOverlay::TerminateAndRelease();
}

// A finger taken away from the tab strip (a cancelled touch) is no tap: the strip does not scroll
// and shows its tabs as before the finger went down. The same finger lifted there scrolls it.
TEST_F(OverlayHostTest, AFingerTakenAwayFromTheTabStripScrollsNothing) {
  app::MakeSocialOverlay();
  app::OverlayHost* overlay = Overlay();
  // The strip of the player's pages, as the overlay's main page lays it out at its foot.
  ButtonWindow = new ButtonPanel();
  overlay->window().addSubview(ButtonWindow->view());
  tabBar.Reset();
  tabBar.createButtons(ButtonWindow->view(), nullptr);
  tabBar.highlightCurrentButton();
  Paint();
  // Right of the strip's middle: a tap there scrolls two tabs on.
  const host::ui::Point right =
      overlay->fromScreen().inverted().apply(ButtonWindow->view()->transformToWindow().apply({270, 30}));
  const auto pressed = [] {
    std::string out;
    for (const auto& b : tabBar.buttons) out += b && b->showingPressed() ? '1' : '0';
    return out;
  };
  const std::string before = pressed();
  ASSERT_TRUE(overlay->HandleTouch(Finger(1, TouchPhase::kBegan, right.x, right.y)));
  EXPECT_NE(pressed(), before) << "the tab under the finger shows pressed";
  ASSERT_TRUE(overlay->HandleTouch(Finger(1, TouchPhase::kCancelled, right.x, right.y)));
  EXPECT_EQ(tabBar.scrollCount, 0) << "the cancelled finger scrolled the strip";
  EXPECT_EQ(pressed(), before);
  ASSERT_TRUE(overlay->HandleTouch(Finger(2, TouchPhase::kBegan, right.x, right.y)));
  ASSERT_TRUE(overlay->HandleTouch(Finger(2, TouchPhase::kEnded, right.x, right.y)));
  EXPECT_EQ(tabBar.scrollCount, 2) << "the tap scrolls";
  ButtonWindow->view()->removeFromSuperview();
  delete ButtonWindow;
  ButtonWindow = nullptr;
  tabBar.Reset();
  HostOverlay::TerminateAndRelease();
}

TEST_F(OverlayHostTest, TheHostsTextEntryTypesIntoTheFieldThatHasTheKeyboard) {
  app::MakeSocialOverlay();
  app::OverlayHost* overlay = Overlay();
  ZUZViewController* controller = overlay->controller();
  Paint();
  ASSERT_TRUE(overlay->HandleTouch(Finger(1, TouchPhase::kBegan, 331, 304)));
  ASSERT_TRUE(overlay->HandleTouch(Finger(1, TouchPhase::kEnded, 331, 304)));
  // A guest's panel comes to the login page.
  for (int i = 0; i < 90 && !(controller->getCurrent() == menuLogin && controller->menuSubState == 3 &&
                              activeMenuScrollState == 0);
       ++i) {
    controller->menuUpdater();
    host::RunLoop::Main().Advance(1000.0 / 30);
  }
  ASSERT_EQ(controller->getCurrent(), static_cast<ZUZMenu*>(menuLogin));
  Paint();
  EXPECT_EQ(overlay->textEntry(), nullptr);  // no field has the keyboard yet

  // A tap on the e-mail field gives it the keyboard and the host's entry.
  host::ui::TextField* email = emailTextField[menuLogin->slot].get();
  host::ui::TextField* password = passwordTextField[menuLogin->slot].get();
  ASSERT_NE(email, nullptr);
  const host::ui::Rect b = email->bounds();
  const host::ui::Point at = overlay->fromScreen().inverted().apply(
      email->transformToWindow().apply({b.width() / 2, b.height() / 2}));
  ASSERT_TRUE(overlay->HandleTouch(Finger(2, TouchPhase::kBegan, at.x, at.y)));
  ASSERT_TRUE(overlay->HandleTouch(Finger(2, TouchPhase::kEnded, at.x, at.y)));
  ASSERT_TRUE(email->isFirstResponder());
  ASSERT_NE(overlay->textEntry(), nullptr);
  ASSERT_EQ(host::ui::TextInput::Focused(), overlay->textEntry());

  // Typing, a deletion, and Return, which moves the keyboard to the password field.
  host::ui::TextInput::Focused()->Type("ace@example.invalidx");
  host::ui::TextInput::Focused()->DeleteBackward();
  EXPECT_EQ(email->text(), "ace@example.invalid");
  host::ui::TextInput::Focused()->PressReturn();
  ASSERT_TRUE(password->isFirstResponder());
  Paint();
  ASSERT_NE(host::ui::TextInput::Focused(), nullptr);
  host::ui::TextInput::Focused()->Type("acepw");
  EXPECT_EQ(password->text(), "acepw");
  EXPECT_EQ(email->text(), "ace@example.invalid");

  // A tap on the "Log In" button (under its caption and icon) logs in with what was typed: the
  // profile keeps the address.
  host::ui::View* login = menuLogin->loginButton.get();
  ASSERT_NE(login, nullptr);
  const host::ui::Rect lb = login->bounds();
  const host::ui::Point press = overlay->fromScreen().inverted().apply(
      login->transformToWindow().apply({lb.width() / 2, lb.height() / 2}));
  ASSERT_TRUE(overlay->HandleTouch(Finger(3, TouchPhase::kBegan, press.x, press.y)));
  ASSERT_TRUE(overlay->HandleTouch(Finger(3, TouchPhase::kEnded, press.x, press.y)));
  EXPECT_EQ(std::string(vadivOVO.record().GetLoginName()), "ace@example.invalid");

  // Closed, the overlay leaves the host's entry alone.
  HostOverlay::TerminateAndRelease();
  EXPECT_EQ(host::ui::TextInput::Focused(), nullptr);
}

// A finger held on a page's button while another finger's tap asks for another page acts on
// nothing when it is lifted: the button belongs to a page that is leaving. The page asked for is
// the one that comes.
TEST_F(OverlayHostTest, AFingerHeldWhileThePageSwitchesActsOnNothingWhenLifted) {
  app::MakeSocialOverlay();
  app::OverlayHost* overlay = Overlay();
  ZUZViewController* controller = overlay->controller();
  Paint();
  ASSERT_TRUE(overlay->HandleTouch(Finger(1, TouchPhase::kBegan, 331, 304)));
  ASSERT_TRUE(overlay->HandleTouch(Finger(1, TouchPhase::kEnded, 331, 304)));
  const auto settle = [&] {
    for (int i = 0; i < 90 && !(controller->menuSubState == 3 && activeMenuScrollState == 0); ++i) {
      controller->menuUpdater();
      host::RunLoop::Main().Advance(1000.0 / 30);
    }
  };
  for (int i = 0; i < 90 && controller->getCurrent() != menuLogin; ++i) {
    controller->menuUpdater();
    host::RunLoop::Main().Advance(1000.0 / 30);
  }
  settle();
  ASSERT_EQ(controller->getCurrent(), static_cast<ZUZMenu*>(menuLogin));
  Paint();
  const auto centre = [&](host::ui::View* view) {
    const host::ui::Rect b = view->bounds();
    return overlay->fromScreen().inverted().apply(
        view->transformToWindow().apply({b.width() / 2, b.height() / 2}));
  };
  ASSERT_NE(menuLogin->createButton, nullptr);
  const host::ui::Point create = centre(menuLogin->createButton.get());
  const host::ui::Point forgot = centre(menuLogin->forgotButton.get());
  ASSERT_TRUE(overlay->HandleTouch(Finger(2, TouchPhase::kBegan, create.x, create.y)));
  ASSERT_TRUE(overlay->HandleTouch(Finger(3, TouchPhase::kBegan, forgot.x, forgot.y)));
  ASSERT_TRUE(overlay->HandleTouch(Finger(3, TouchPhase::kEnded, forgot.x, forgot.y)));
  ASSERT_EQ(menuLogin->getNextMenu(), static_cast<ZUZMenu*>(menuRetrieve)) << "the tap asked for its page";
  EXPECT_TRUE(overlay->HandleTouch(Finger(2, TouchPhase::kMoved, create.x + 1, create.y)));
  EXPECT_TRUE(overlay->HandleTouch(Finger(2, TouchPhase::kEnded, create.x + 1, create.y)));
  EXPECT_EQ(menuLogin->getNextMenu(), static_cast<ZUZMenu*>(menuRetrieve)) << "the held button acted";
  for (int i = 0; i < 90 && controller->getCurrent() == menuLogin; ++i) {
    controller->menuUpdater();
    host::RunLoop::Main().Advance(1000.0 / 30);
  }
  settle();
  EXPECT_EQ(controller->getCurrent(), static_cast<ZUZMenu*>(menuRetrieve));
  HostOverlay::TerminateAndRelease();
}

// The panel opening over the game is a change of screen: a finger held on the game while another
// finger's tap opens the panel reaches the game no more, not even with its release (which would
// act on what the game shows under the panel).
TEST_F(OverlayHostTest, ThePanelOpeningRetiresTheGamesFingersThatAreDown) {
  using IA = VUZ::Managers::InputActions;
  class Game : public VUZ::GUI::Desktop {
   public:
    bool OnAppInput(VUZ::GUI::Types::InputInfo& info) override {
      if (info.action == IA::IA_RELEASED) ++releases;
      return false;
    }
    int releases = 0;
  };
  VUZ::GUI::Desktop::ResetForTesting();
  auto game = std::make_unique<Game>();
  app::MakeSocialOverlay();
  app::OverlayHost* overlay = Overlay();
  Paint();
  char held = 0, tapped = 0;
  // A tap on the game reaches it.
  game->doPerformInput(IA::IA_PRESSED, &tapped, 100, 100, 1, -1.0f, nullptr);
  game->doPerformInput(IA::IA_RELEASED, &tapped, 100, 100, 1, -1.0f, nullptr);
  ASSERT_EQ(game->releases, 1);
  game->doPerformInput(IA::IA_PRESSED, &held, 100, 100, 1, -1.0f, nullptr);
  ASSERT_TRUE(overlay->HandleTouch(Finger(4, TouchPhase::kBegan, 331, 304)));
  ASSERT_TRUE(overlay->HandleTouch(Finger(4, TouchPhase::kEnded, 331, 304)));
  ASSERT_EQ(overlay->controller()->menuState, 1) << "the panel opens";
  game->doPerformInput(IA::IA_RELEASED, &held, 100, 100, 1, -1.0f, nullptr);
  EXPECT_EQ(game->releases, 1) << "the release of the finger held on the game when the panel opened";
  HostOverlay::TerminateAndRelease();
  game.reset();
}

}  // namespace
