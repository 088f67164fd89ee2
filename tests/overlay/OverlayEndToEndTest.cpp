// The overlay end to end, headless, against the loopback web service: the overlay opens over a
// desktop, a guest is sent from the friends tab to the login page, types an e-mail address and
// a password, waits for the answer, comes back to the friends tab with the profile header
// showing the screen name, and logs out. Every step writes a PNG of the screen as host/ui's canvas
// draws it (overlay-e2e-*.png in the test's build folder) and as the engine's 2D context paints
// it through Mesa (overlay-gl-*.png, the portrait screen fitted into a class 4 landscape screen),
// and checks the view tree and the pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>

#include "host/core/RunLoop.h"
#include "host/gl/GlContext.h"
#include "host/gl/Screenshot.h"
#include "host/net/HttpClient.h"
#include "host/net/Reachability.h"
#include "host/ui/HeadlessAlertPresenter.h"
#include "host/ui/TextField.h"
#include "net/ChatPayloads.h"
#include "net/Encode.h"
#include "net/TCPHeader.h"
#include "net/TCPManager.h"
#include "net/TovanMessenger.h"
#include "tests/overlay/OverlayFixture.h"
#include "tests/peers/ChatServerPeer.h"
#include "tests/peers/WebServicePeer.h"
#include "tests/vuz/legacy/GraphicsTestSupport.h"
#include "tools/bundle/CharacterList.h"
#include "tools/mkbundle/BitmapFonts.h"
#include "tools/mkbundle/Canvas.h"
#include "tools/mkbundle/OverlayArt.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/platform/ViewPainter.h"

namespace overlaytest {
namespace {

class OverlayEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>());
    previousReachability_ =
        host::net::ReachabilityProvider::SetCurrent(std::make_shared<host::net::FakeReachability>());
    ASSERT_FALSE(mkbundle::WriteOverlayContent((dir_ / "bundle").string()));
    // The character list the overlay's bitmap fonts share with the game's (the game's stage
    // writes it into the program's bundle).
    ASSERT_FALSE(bundle::WriteBundleFile((dir_ / "bundle" / "fontdesc").string(),
                                         bundle::EncodeCharacterList(mkbundle::CharacterListText())));
    previousPaths_ = host::Paths::SetCurrent(
        std::make_shared<host::Paths>((dir_ / "data").string(), (dir_ / "bundle").string()));
    web_ = std::make_unique<testpeers::WebServicePeer>();
    chat_ = std::make_unique<testpeers::ChatServerPeer>(
        [this](uint64_t session, const std::string& user) { return web_->ValidateChat(session, user); });
    web_->SetChatServer("127.0.0.1", chat_->port());
    web_->SetChatRoom(3);
    ASSERT_TRUE(host::net::HttpClient::SetExtraCAFile(web_->caFile()));
    previousSettings_ = host::Settings::SetCurrent(std::make_shared<host::Settings>());
    host::Settings::Current().Set(praxa_settings::kDiscoveryUrl, web_->DiscoveryUrl());
    host::Settings::Current().Set(NetworkManager::kChatPortSetting, std::to_string(chat_->port()));
    host::ui::AlertPresenter::SetCurrent(alerts_);
    host::ui::UiDriver::Reset();
    Praxa_ResetForTests();
    NetworkManager::ResetInstance();
    AchievementManager::ResetForTests();
    vadivOVO.ResetForTests();
    Praxa_SetPlayerProfile(&vadivOVO);
    const std::string ace = aceId_ = web_->AddAccount("SkyAce", "ace@example.invalid", "acepw");
    bobId_ = web_->AddAccount("bob", "bob@example.invalid", "bobpw");
    // The account's achievement record: number 2 unlocked at 500, number 9 at 900.
    std::string record;
    for (int i = 0; i < 25; ++i) record += std::to_string(i == 2 ? 500 : (i == 9 ? 900 : 0)) + ",";
    web_->SetPreference(ace, 2, record);
    vadivOVO.clearAchievements();  // the local list a previous session left
    web_->SeedBoard(13, 120);

    // The desktop the overlay opens over.
    window_ = std::make_shared<host::ui::Window>(host::ui::Rect(0, 0, 320, 480));
    window_->setBackgroundColor({0.35, 0.6, 0.3, 1});
    auto desk = std::make_shared<host::ui::Label>(host::ui::Rect(20, 200, 280, 40));
    desk->setText("Desktop");
    desk->setFontSize(24);
    window_->addSubview(desk);
    window_->makeKeyAndVisible();
    controller_ = new ZUZViewController();
    controller_->startsTicker = false;  // the test ticks the page machine itself
    zuzViewController = controller_;
    window_->addSubview(controller_->view());
    controller_->viewDidLoad();

    // The engine's 2D context on a class 4 screen: 480 x 320 points on 960 x 640 pixels.
    host::Settings::Current().Set(host::Device::kClassKey, "4");
    VUZ::Common::HardwareDevice::ResetForTesting();
    std::string error;
    gl_ = host::gl::GlContext::CreateHeadless({.width = 960, .height = 640}, &error);
    ASSERT_TRUE(gl_) << error;
    graphics_ = std::make_unique<VUZ::Legacy::Graphics>(480, 320);
    painter_ = std::make_unique<ViewPainter>(graphics_.get());
  }
  void TearDown() override {
    painter_.reset();
    graphics_.reset();
    gl_.reset();
    VUZ::Legacy::Font::Release();
    VUZ::Common::HardwareDevice::ResetForTesting();
    ReleaseZUZViewController(zuzViewController);
    window_.reset();
    host::ui::UiDriver::Reset();
    Praxa_SetPlayerProfile(nullptr);
    Praxa_ResetForTests();
    NetworkManager::ResetInstance();
    AchievementManager::ResetForTests();
    vadivOVO.ResetForTests();
    transitionMenuScrollState = transitionStyle = activeMenuScrollState = 0;
    chat_.reset();
    web_.reset();
    host::ui::AlertPresenter::SetCurrent(nullptr);
    host::net::HttpClient::SetExtraCAFile("");
    host::Settings::SetCurrent(previousSettings_);
    host::Paths::SetCurrent(previousPaths_);
    host::net::ReachabilityProvider::SetCurrent(previousReachability_);
    host::RunLoop::SetMain(nullptr);
  }

  // Ticks the page machine 30 times a second on the real loop until pred holds, or gives up after
  // limitMs: far above what a step takes on a loaded machine, so only a step that never comes
  // reaches it.
  bool TickUntil(const std::function<bool()>& pred, double limitMs = 120000) {
    host::RunLoop& loop = host::RunLoop::Main();
    auto timer = loop.AddRepeatingTimer(1000.0 / 30, [this] { controller_->menuUpdater(); });
    const bool ok = loop.RunUntil(pred, limitMs);
    loop.CancelTimer(timer);
    return ok;
  }
  // Bob's own client: plain form posts to the service.
  std::string BobPost(const std::string& command, const std::string& form) {
    host::net::HttpRequest request(web_->http().Url("/s/" + command + "/"), "POST");
    request.SetBody(form);
    request.headers.Set("Content-Type", "application/x-www-form-urlencoded");
    auto reply = host::net::HttpClient::SendSynchronous(request);
    EXPECT_TRUE(reply.ok());
    return reply.BodyText();
  }
  TovanNet::Praxa::LoginResponse BobLogin() {
    const std::string body =
        BobPost("login", "email=bob%40example.invalid&user_password=bobpw&game_id=40&secret_key=" +
                             TovanNet::Encode::formEncode("5b1e08d4-2kpw-7716-hmrx-904aqe218c3v"));
    TovanNet::Praxa::LoginResponse reply;
    EXPECT_TRUE(reply.ParseFromResponseXML(body.data(), body.size()));
    return reply;
  }
  bool Shown(ZUZMenu* page) {
    return controller_->getCurrent() == page && controller_->menuSubState == 3 && activeMenuScrollState == 0;
  }

  // Writes the screen as a PNG and returns its pixels.
  std::vector<uint8_t> Shot(const std::string& name) {
    host::ui::Canvas canvas = host::ui::UiDriver::Snapshot();
    mkbundle::Pixels pixels;
    pixels.width = canvas.pixelWidth();
    pixels.height = canvas.pixelHeight();
    pixels.rgba = canvas.straightRgba();
    const std::string path = std::string(SKYVEXER_SCREENSHOT_DIR) + "/overlay-e2e-" + name + ".png";
    EXPECT_FALSE(mkbundle::WritePng(path, pixels));
    shots_.insert(pixels.rgba);
    lastCanvas_ = pixels;
    GlShot(name, canvas);
    return pixels.rgba;
  }
  // Paints the screen through the engine, writes it as a PNG and compares it with the canvas: the
  // same picture, give or take filtering and text rasterising.
  void GlShot(const std::string& name, const host::ui::Canvas& canvas) {
    VUZ::Types::Color black = VUZ::Types::Color::BLACK;
    graphics_->InitGraphics(black);
    graphics_->BeginFrame();
    const host::ui::Transform fit = painter_->FitTransform(320, 480);
    painter_->Paint(*window_, fit);
    graphics_->EndFrame();
    const host::gl::RgbaImage image = host::gl::ReadPixels(0, 0, 960, 640);
    std::string error;
    EXPECT_TRUE(host::gl::WritePng(std::string(SKYVEXER_SCREENSHOT_DIR) + "/overlay-gl-" + name + ".png",
                                   image, &error))
        << error;
    glShots_.insert(image.pixels);
    lastGl_ = image;
    // Each point of the portrait screen against the engine's pixel at its centre.
    const double scale = host::ui::Screen::Main().scale();
    double difference = 0;
    int samples = 0;
    for (int y = 0; y < 480; y += 2) {
      for (int x = 0; x < 320; x += 2) {
        const host::ui::Point p = fit.apply({x + 0.5, y + 0.5});
        uint8_t want[4];
        canvas.at(static_cast<int>(x * scale), static_cast<int>(y * scale), want);
        const auto got = image.At(static_cast<int>(p.x * 2), static_cast<int>(p.y * 2));
        for (int k = 0; k < 3; ++k)
          difference += std::abs(static_cast<int>(got[k]) - static_cast<int>(want[k]));
        samples += 3;
      }
    }
    // Text is rasterised differently (FreeType at the canvas scale against bitmap glyphs scaled
    // up); everything else lands on the same pixels.
    EXPECT_LT(difference / samples, 20.0) << name;
  }
  // The colour at a point of the window (in points) in the last shot: as host/ui's canvas drew it,
  // or as the engine painted it.
  std::array<uint8_t, 4> ShotAt(host::ui::Point p, bool gl) const {
    if (gl) {
      const host::ui::Point q = painter_->FitTransform(320, 480).apply(p);
      return lastGl_.At(std::clamp(static_cast<int>(q.x * 2), 0, lastGl_.width - 1),
                        std::clamp(static_cast<int>(q.y * 2), 0, lastGl_.height - 1));
    }
    const double scale = host::ui::Screen::Main().scale();
    const int x = std::clamp(static_cast<int>(p.x * scale), 0, lastCanvas_.width - 1);
    const int y = std::clamp(static_cast<int>(p.y * scale), 0, lastCanvas_.height - 1);
    std::array<uint8_t, 4> out{};
    std::copy_n(lastCanvas_.rgba.begin() + (static_cast<size_t>(y) * lastCanvas_.width + x) * 4, 4,
                out.begin());
    return out;
  }
  static bool White(const std::array<uint8_t, 4>& p, int least = 235) {
    return p[0] >= least && p[1] >= least && p[2] >= least;
  }
  // The home header's achievement line lies inside its word bubble in both pictures: the bubble's
  // white body shows two points above and below the line's letters and left of the first one.
  void ExpectTheBubbleHoldsItsLine() {
    const host::ui::Transform toWindow = menuMain->bubbleClipView->transformToWindow();
    const host::ui::Size size = menuMain->bubbleClipView->bounds().size;
    for (bool gl : {false, true}) {
      SCOPED_TRACE(gl ? "engine" : "canvas");
      auto at = [&](double x, double y) { return ShotAt(toWindow.apply({x, y}), gl); };
      // The letters: their green, away from the white body and the dark backdrop.
      auto letter = [](const std::array<uint8_t, 4>& p) { return p[1] > p[0] + 60 && p[1] > p[2] + 60; };
      double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
      for (double y = 0; y < size.height; y += 0.25)
        for (double x = 0; x < size.width; x += 0.25)
          if (letter(at(x, y))) {
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
          }
      ASSERT_LT(left, right) << "no achievement line";
      int dark = 0;
      for (double x = left; x <= right; x += 0.5) {
        dark += White(at(x, top - 2), 170) ? 0 : 1;
        dark += White(at(x, bottom + 2), 170) ? 0 : 1;
      }
      EXPECT_EQ(dark, 0) << "the line crosses the bubble's edge (letters from " << top << " to " << bottom
                         << ")";
      EXPECT_TRUE(White(at(left - 2, (top + bottom) / 2), 170)) << "the line starts outside the bubble";
    }
  }
  // The button's pixels differ from the backdrop's only inside its frame: compares the screen
  // with the button hidden and shown.
  void ExpectPixelsInsideFrame(host::ui::View* view) {
    host::ui::Canvas with = host::ui::UiDriver::Snapshot();
    view->setHidden(true);
    host::ui::Canvas without = host::ui::UiDriver::Snapshot();
    view->setHidden(false);
    const double scale = host::ui::Screen::Main().scale();
    const host::ui::Transform toWindow = view->transformToWindow();
    const host::ui::Point a = toWindow.apply({0, 0});
    const host::ui::Point b = toWindow.apply({view->bounds().width(), view->bounds().height()});
    int changed = 0, outside = 0;
    for (int y = 0; y < with.pixelHeight(); ++y)
      for (int x = 0; x < with.pixelWidth(); ++x) {
        uint8_t p[4], q[4];
        with.at(x, y, p);
        without.at(x, y, q);
        if (std::equal(p, p + 4, q)) continue;
        ++changed;
        const double px = (x + 0.5) / scale, py = (y + 0.5) / scale;
        if (px < std::min(a.x, b.x) - 1 || px > std::max(a.x, b.x) + 1 || py < std::min(a.y, b.y) - 1 ||
            py > std::max(a.y, b.y) + 1)
          ++outside;
      }
    EXPECT_GT(changed, 50);
    EXPECT_EQ(outside, 0);
  }

  testsupport::TempDir dir_;
  std::shared_ptr<host::net::ReachabilityProvider> previousReachability_;
  std::shared_ptr<host::Paths> previousPaths_;
  std::shared_ptr<host::Settings> previousSettings_;
  std::unique_ptr<testpeers::WebServicePeer> web_;
  std::unique_ptr<testpeers::ChatServerPeer> chat_;
  std::shared_ptr<host::ui::HeadlessAlertPresenter> alerts_ =
      std::make_shared<host::ui::HeadlessAlertPresenter>();
  std::string bobId_, aceId_;
  std::shared_ptr<host::ui::Window> window_;
  ZUZViewController* controller_ = nullptr;
  std::set<std::vector<uint8_t>> shots_;
  std::set<std::vector<uint8_t>> glShots_;
  std::unique_ptr<host::gl::GlContext> gl_;
  std::unique_ptr<VUZ::Legacy::Graphics> graphics_;
  std::unique_ptr<ViewPainter> painter_;
  mkbundle::Pixels lastCanvas_;
  host::gl::RgbaImage lastGl_;
};

TEST_F(OverlayEndToEndTest, GuestLogsInFromTheFriendsTabAndLogsOut) {
  // Closed: only the overlay button over the desktop.
  Shot("0-closed");
  ExpectPixelsInsideFrame(controller_->ZUZButton_Main.get());

  // Opening through the button's own notice.
  controller_->ZUZButton_Main->touchesBegan({24, 24});
  EXPECT_TRUE(controller_->ZUZButton_Main->showingPressed());
  controller_->ZUZButton_Main->touchesEnded({24, 24});
  EXPECT_EQ(controller_->menuState, 1);
  ASSERT_TRUE(TickUntil([this] { return Shown(menuLogin); }));
  EXPECT_EQ(loggedMenu, static_cast<ZUZMenu*>(menuFriend));
  EXPECT_TRUE(host::ui::UiDriver::FindByText("Guest Pilot"));
  EXPECT_TRUE(host::ui::UiDriver::FindByText("Create New Account"));
  Shot("1-login");
  ExpectPixelsInsideFrame(menuLogin->loginButton.get());

  // The create-account page and back: its five fields lie over the window frame, white above
  // their placeholders in both pictures.
  controller_->pressCreate();
  ASSERT_TRUE(TickUntil([this] { return Shown(menuCreate); }));
  EXPECT_TRUE(host::ui::UiDriver::FindByText("Create New Account"));
  Shot("1b-create");
  for (FieldPtr* fields :
       {emailTextField, passwordTextField, screenNameTextField, firstNameTextField, lastNameTextField}) {
    const FieldPtr& field = fields[menuCreate->slot];
    ASSERT_TRUE(field);
    const host::ui::Transform toWindow = field->transformToWindow();
    for (bool gl : {false, true})
      for (double fx : {0.25, 0.5, 0.75}) {
        // Row 3 of the field: below its border, above the placeholder's tallest letters.
        const auto p = ShotAt(toWindow.apply({field->bounds().width() * fx, 3.5}), gl);
        EXPECT_TRUE(White(p)) << field->placeholder() << (gl ? " (engine)" : " (canvas)") << " at " << fx
                              << ": " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
      }
  }
  controller_->pressCANCEL();
  ASSERT_TRUE(TickUntil([this] { return Shown(menuLogin); }));

  // Typing the e-mail address and the password; return on the password field sends.
  const int s = menuLogin->slot;
  emailTextField[s]->becomeFirstResponder();
  EXPECT_TRUE(keyboardVisible);
  emailTextField[s]->insertText("ace@example.invalid");
  emailTextField[s]->pressReturn();
  ASSERT_TRUE(passwordTextField[s]->isFirstResponder());
  passwordTextField[s]->insertText("acepw");
  Shot("2-typed");
  passwordTextField[s]->pressReturn();
  EXPECT_FALSE(keyboardVisible);
  ASSERT_TRUE(TickUntil([] { return menuLoginWait->resultLabel != nullptr; }));
  EXPECT_EQ(menuLoginWait->resultLabel->text(), "You are logged in!");
  EXPECT_TRUE(Praxa_IsLoggedIn());
  Shot("3-wait");

  // Two seconds later the friends tab again, the header showing the screen name; bob's friend
  // request waits there and is accepted from the pop-up.
  {
    TovanNet::Praxa::LoginResponse bob = BobLogin();
    BobPost("addRelation",
            "session=" + bob.sessionId + "&game_id=40&target_user_id=" + aceId_ + "&relation_status=F");
  }
  ASSERT_TRUE(TickUntil([this] { return Shown(menuFriend); }, 6000));
  ASSERT_TRUE(TickUntil([] { return menuFriend->popupState == 2; }));
  EXPECT_TRUE(host::ui::UiDriver::FindByText("bob wants to be your friend"));
  Shot("4-request");
  menuFriend->popupAcceptButton->touchesBegan({10, 10});
  menuFriend->popupAcceptButton->touchesEnded({10, 10});
  EXPECT_EQ(menuFriend->popupState, 3);
  ASSERT_TRUE(
      TickUntil([&] { return web_->Relation(aceId_, bobId_) == 'F' && menuFriend->popupState == 0; }));
  ASSERT_TRUE(TickUntil([] {
    auto cell = friendWindow ? std::dynamic_pointer_cast<friendCell>(friendWindow->tableView()->cellForRow(0))
                             : nullptr;
    return cell && cell->stringLabel->text() == "bob" && cell->statsLabel->text() == "Online";
  }));
  EXPECT_TRUE(host::ui::UiDriver::FindByText("SkyAce"));
  EXPECT_FALSE(host::ui::UiDriver::FindByText("Guest Pilot"));
  EXPECT_EQ(std::string(vadivOVO.record().GetLoginName()), "ace@example.invalid");
  Shot("4-friends");
  ExpectTheBubbleHoldsItsLine();

  // A tap left of the centred tab: the records tab comes to the centre.
  ButtonWindow->touchesBegan({100, 30});
  ButtonWindow->touchesEnded({100, 30});
  ASSERT_TRUE(TickUntil([this] { return Shown(menuAchievement); }));
  EXPECT_TRUE(host::ui::UiDriver::FindByText("Achievements"));
  EXPECT_TRUE(host::ui::UiDriver::FindByText("Night Owl"));  // unlocked last, listed first
  EXPECT_EQ(menuAchievement->cells[0].nameLabel->text(), "Night Owl");
  EXPECT_EQ(menuAchievement->cells[1].nameLabel->text(), "Loop the Loop");
  EXPECT_EQ(menuAchievement->cells[2].nameLabel->text(), "First Flight");
  Shot("4b-records");

  // The leaderboard tab: a 120-row board, scrolled to its end.
  ASSERT_TRUE(host::ui::UiDriver::Tap(menuAchievement->leaderboardTab.get()));
  ASSERT_TRUE(TickUntil([this] { return Shown(menuLeaderboard) && tableWindow; }));
  auto table = tableWindow->tableView();
  auto rowText = [table](int row) {
    auto cell = std::dynamic_pointer_cast<CustomCell>(table->cellForRow(row));
    return cell ? cell->nameLabel->text() : std::string();
  };
  ASSERT_TRUE(TickUntil([&] { return rowText(0) == "player00000"; }));
  EXPECT_EQ(table->contentSize().height, 120 * 30);
  Shot("4c-leaderboard");
  // Scrolling down a screen at a time; each stretch of 50 records arrives as the rows near it.
  for (double y = 0; y < 120 * 30; y += 240) {
    table->setContentOffset({0, y});
    const int row = static_cast<int>(table->contentOffset().y / 30);
    char name[32];
    std::snprintf(name, sizeof name, "player%05d", row);
    ASSERT_TRUE(TickUntil([&] { return rowText(row) == name; })) << row;
  }
  table->setContentOffset({0, 120 * 30});
  ASSERT_TRUE(TickUntil([&] { return rowText(119) == "player00119"; }));
  EXPECT_TRUE(host::ui::UiDriver::FindByText("120"));
  Shot("4d-leaderboard-end");

  // The chat tab: the room is looked up, the page connects to the room's host on the chat port
  // and joins; a second member's line shows in blue, the player's own reply in white.
  chatDisclaimerPending = true;
  controller_->SwitchTo(menuChat);
  ASSERT_TRUE(TickUntil([this] { return Shown(menuChat); }));
  ASSERT_EQ(alerts_->shown().size(), 1u);
  ASSERT_TRUE(TickUntil([&] { return chat_->CountEvents("join 3 " + aceId_) == 1; }));
  EXPECT_EQ(zuz_ui.GetHeader(menuChat->slot)->text(), "Chat #3");
  {
    // Bob's own client: a login and a framed connection to the room.
    TovanNet::Praxa::LoginResponse bob = BobLogin();
    uint64_t bobSession = 0;
    ASSERT_TRUE(TovanNet::Encode::hexStringToLong(bob.sessionId.c_str(), bobSession));
    std::string bobIdBytes(36, '\0');
    std::copy(bob.userId.begin(), bob.userId.end(), bobIdBytes.begin());
    TovanNet::TCPManager bobConnection;
    TovanNet::TovanMessenger bobFrames;
    bobFrames.setSessionProperties(bobSession, reinterpret_cast<const uint8_t*>(bobIdBytes.data()), 40, 1);
    ASSERT_TRUE(bobConnection.startConnect("127.0.0.1", static_cast<uint16_t>(chat_->port())));
    ASSERT_TRUE(TickUntil([&] { return bobConnection.getState() == 3; }));
    const std::string roomId = TovanNet::RoomRecipientId(3);
    auto roomBytes = reinterpret_cast<const uint8_t*>(roomId.data());
    ASSERT_TRUE(bobFrames.sendMessage(&bobConnection, nullptr, 0, TovanNet::ROUTING_REGISTER, 0,
                                      reinterpret_cast<const uint8_t*>(bobIdBytes.data())));
    uint8_t join = TovanNet::CHAT_JOIN;
    ASSERT_TRUE(bobFrames.sendMessage(&bobConnection, &join, 1, TovanNet::ROUTING_ROOM, 0, roomBytes));
    ASSERT_TRUE(TickUntil([&] { return chat_->CountEvents("join 3 " + bob.userId) == 1; }));
    TovanNet::SendChatMessage line("bob", "Nice loop, ace!");
    std::vector<uint8_t> bytes(line.getSize());
    size_t length = 0;
    line.serialize(bytes.data(), length);
    ASSERT_TRUE(bobFrames.sendMessage(&bobConnection, bytes.data(), static_cast<uint32_t>(length),
                                      TovanNet::ROUTING_ROOM, 0, roomBytes));
    ASSERT_TRUE(TickUntil([] { return chatWindow && chatWindow->tableView()->cellForRow(0) != nullptr; }));
    EXPECT_TRUE(host::ui::UiDriver::FindByText("bob: Nice loop, ace!"));
    // The player answers through the entry bar.
    menuChat->StartMessage();
    emailTextField[menuChat->slot]->insertText("Thanks bob!");
    Shot("4e-chat-typing");
    emailTextField[menuChat->slot]->pressReturn();
    ASSERT_TRUE(TickUntil([] { return host::ui::UiDriver::FindByText("SkyAce: Thanks bob!") != nullptr; }));
    ASSERT_TRUE(TickUntil([&] { return chat_->CountEvents("line 3 " + aceId_ + " Thanks bob!") == 1; }));
    Shot("4f-chat");
  }
  controller_->SwitchTo(menuFriend);
  ASSERT_TRUE(TickUntil([this] { return Shown(menuFriend); }));
  controller_->SwitchTo(menuFriend);
  ASSERT_TRUE(TickUntil([this] { return Shown(menuFriend); }));

  // The help tab shows the bundle's help page.
  controller_->SwitchTo(menuHelp);
  ASSERT_TRUE(TickUntil(
      [this] { return Shown(menuHelp) && menuHelp->webtest1 && menuHelp->webtest1->loads() == 1; }));
  EXPECT_EQ(menuHelp->webtest1->document().title, "Skyvexer! Online Help");
  EXPECT_FALSE(host::ui::UiDriver::FindByText("Find a Friend"));  // the friends page left nothing behind
  Shot("4g-help");
  controller_->SwitchTo(menuFriend);
  ASSERT_TRUE(TickUntil([this] { return Shown(menuFriend); }));

  // Logging out: the next tick of the friends tab sends the guest to the login page.
  controller_->pressLOGOUT();
  ASSERT_TRUE(TickUntil([this] { return Shown(menuLogin) && !Praxa_IsLoggedIn(); }));
  ASSERT_TRUE(TickUntil([] { return menuMain->nameLabel && menuMain->nameLabel->text() == "Guest Pilot"; }));
  Shot("5-logged-out");

  // Leaving the chat page left the room.
  EXPECT_GE(chat_->CountEvents("leave 3 " + aceId_), 1u);

  // Closing.
  controller_->doZUZ();
  ASSERT_TRUE(TickUntil([this] { return controller_->menuState == 0 && !controller_->getView(); }, 3000));
  Shot("6-closed-again");
  EXPECT_EQ(shots_.size(), 15u);  // every step drew a different screen
  EXPECT_EQ(glShots_.size(), 15u);
}

}  // namespace
}  // namespace overlaytest
