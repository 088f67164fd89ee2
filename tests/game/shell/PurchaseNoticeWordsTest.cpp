// What the purchase notices say, read from the screen on every device class (0 to 9): the notice a
// paid purchase brings, drawn through Mesa off-screen with the default bundle after the store
// delivered the purchase, holds the expected words (drawn with the same font on the same board) and
// not others, with a count of a few digits and with the largest count there is; so do the notices
// of a purchase that charged nothing, of one that cannot start, of the ads removed, of a purchase the
// save has no room to name (found full as the purchase arrives, or filled by another program before
// its save), of a pack and a purchase past the most the count holds, and of copies of the save that
// met. Every notice text fits its panel
// whole, its counts at their widest. Writes "notice_<class>_*.png" into the test's build folder for a
// look.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/gameplay/CopiesNotice.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/Rms.h"
#include "game/gameplay/SaveCodec.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Loading.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/ShellCommon.h"
#include "host/core/AtomicFileForTesting.h"
#include "host/core/Device.h"
#include "host/core/RunLoop.h"
#include "host/gl/GlContext.h"
#include "host/gl/Screenshot.h"
#include "host/services/Store.h"
#include "tests/support/GameFixture.h"
#include "tests/support/RoundArt.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Rarazuv.h"

namespace {

// A device class and the pixels of its screen.
struct DeviceClass {
  const char* id;
  int width;
  int height;
};
void PrintTo(const DeviceClass& c, std::ostream* os) {
  *os << "class " << c.id;
}

class PurchaseNoticeWords : public ::testing::TestWithParam<DeviceClass> {
 protected:
  void SetUp() override {
    std::string error;
    context_ = host::gl::GlContext::CreateHeadless({.width = pixelsWide_, .height = pixelsHigh_}, &error);
    ASSERT_TRUE(context_) << error;
    host_ = std::make_unique<testsupport::GameHost>(false);
    host_->Set(host::Device::kClassKey, GetParam().id);
    testsupport::InstallDefaultBundle(host_->bundle());
    host::services::Store::DefaultShared()->AddProduct(
        {ExampleApp::DefaultOfferProductId(), "Batteries", "50 batteries", 0.99, "en_US", true});
    host::services::Store::DefaultShared()->AddProduct(
        {ExampleApp::NoAdsProductId(), "No ads", "Removes the ads", 1.99, "en_US", false});
    host_->Start();
    frames_ = std::make_unique<testsupport::FrameDriver>(*host_);
    ASSERT_TRUE(frames_->RunUntil([&] { return Loading::Instance()->done; }, 60));
  }
  void TearDown() override {
    frames_.reset();
    host_.reset();
    context_.reset();
  }
  ExampleApp* app() { return host_->app(); }
  const int pixelsWide_ = GetParam().width;
  const int pixelsHigh_ = GetParam().height;
  // The screen's pixels after `paint` drew a frame (over black).
  template <typename Paint>
  std::vector<uint8_t> Drawn(Paint paint, const std::string& png) {
    VUZ::Legacy::Graphics* g = app()->GetGraphics();
    g->BeginFrame();
    g->FillRect(0, 0, pixelsWide_, pixelsHigh_, static_cast<int>(0xFF000000u));
    paint(g);
    g->EndFrame();
    std::vector<uint8_t> pixels = host::gl::ReadPixels(0, 0, pixelsWide_, pixelsHigh_).pixels;
    std::string error;
    EXPECT_TRUE(host::gl::SaveScreenshot(std::string(SKYVEXER_SCREENSHOT_DIR) + "/" + png, pixelsWide_,
                                         pixelsHigh_, &error))
        << error;
    return pixels;
  }
  size_t Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
      n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
  }

  std::unique_ptr<host::gl::GlContext> context_;
  std::unique_ptr<testsupport::GameHost> host_;
  std::unique_ptr<testsupport::FrameDriver> frames_;
};

TEST_P(PurchaseNoticeWords, TheNoticesSayWhatArrivedAndWhatWasNotCharged) {
  const std::string name = std::string("notice_") + GetParam().id + "_";
  ExampleGame* game = host_->game();
  game->batteries = 500;
  app()->StartBillingTransaction(50);
  host::RunLoop::Main().RunUntilIdle();
  ASSERT_EQ(app()->billingState, 1);
  ASSERT_EQ(game->batteries, 550);
  ASSERT_TRUE(app()->BillingNoticeShows());

  struct Case {
    const char* what;
    std::string png;
    std::function<void()> make;  // brings the notice
    std::string words;           // what it says
    std::string otherWords;      // what it must not say
  };
  const std::vector<Case> cases = {
      {"what arrived", name + "credited.png", [] {},
       "Thank you! 50 batteries are yours.\nYou now have 550 batteries.",
       "Thank you! 550 batteries are yours.\nYou now have 50 batteries."},
      {"nothing charged", name + "nothing_charged.png",
       [this] {
         app()->ResetDataBilling();
         app()->billingState = 0;
         host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::Write, [](const std::string& path) {
           return path.find(host::services::Store::kStateFileName) != std::string::npos;
         });
         app()->StartBillingTransaction(50);
         host::RunLoop::Main().RunUntilIdle();
         host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::None);
       },
       "The purchase could not be completed. Nothing was charged. Please try again later.",
       "The purchase could not be completed. Please try again later."},
      {"payments off", name + "payments_off.png",
       [this] {
         host::services::Store::Default().SetCanMakePayments(false);
         app()->ResetDataBilling();
         app()->billingState = 0;
         app()->StartBillingTransaction(50);
         host::services::Store::Default().SetCanMakePayments(true);
       },
       "Purchases are turned off on this device. Nothing was charged.",
       "Purchase in progress...\nPlease wait."},
      {"the ads removed", name + "ads_removed.png",
       [this] {
         app()->ResetDataBilling();
         app()->billingState = 0;
         app()->StartBuyIapNoAdds();
         host::RunLoop::Main().RunUntilIdle();
       },
       "Thank you! The ads are removed.", "Thank you! 50 batteries are yours.\nYou now have 550 batteries."},
      // A save that names as many purchases as it can: a purchase that arrives is never credited,
      // and a new one does not start.
      {"no room for a purchase", name + "no_room.png",
       [this, game] {
         game->creditedPurchases.resize(savefile::kMaxCreditedPurchases);
         app()->ResetDataBilling();
         app()->billingState = 0;
         host::services::Store::Default().AddPayment(ExampleApp::DefaultOfferProductId());
         host::RunLoop::Main().RunUntilIdle();
       },
       "Your saved game cannot hold more purchases, so this one can never be added. The store keeps it as "
       "not delivered.",
       "Your purchase could not be saved now. It is kept for you and arrives the next time you start the "
       "game."},
      {"no room to buy", name + "no_room_to_buy.png",
       [this] {
         app()->ResetDataBilling();
         app()->billingState = 0;
         app()->StartBillingTransaction(50);
       },
       "Your saved game cannot hold more purchases, so no more batteries can be bought. Nothing was charged.",
       "Purchases are turned off on this device. Nothing was charged."},
      // The largest count the save holds, after a purchase: ten digits.
      {"the largest count", name + "largest_count.png",
       [this, game] {
         game->creditedPurchases.clear();
         game->batteries = ExampleGame::MAX_BATTERIES - 50;
         app()->ResetDataBilling();
         app()->billingState = 0;
         app()->StartBillingTransaction(50);
         host::RunLoop::Main().RunUntilIdle();
       },
       "Thank you! 50 batteries are yours.\nYou now have 2147483647 batteries.",
       "Thank you! 50 batteries are yours.\nYou now have 2147483597 batteries."},
      // At the most the count holds, a pack does not start; one that arrives all the same is not
      // added, and stays with the store for a start at which it fits.
      {"a pack past the most", name + "count_full_to_buy.png",
       [this] {
         app()->ResetDataBilling();
         app()->billingState = 0;
         app()->StartBillingTransaction(50);
       },
       "This pack would take your batteries past the most the game can hold, so it cannot be bought. Nothing "
       "was charged.",
       "Your saved game cannot hold more purchases, so no more batteries can be bought. Nothing was "
       "charged."},
      {"a purchase past the most", name + "count_full.png",
       [this] {
         app()->ResetDataBilling();
         app()->billingState = 0;
         host::services::Store::Default().AddPayment(ExampleApp::DefaultOfferProductId());
         host::RunLoop::Main().RunUntilIdle();
       },
       "This purchase would take your batteries past the most the game holds. The store keeps it until it "
       "fits.",
       "Your purchase could not be saved now. It is kept for you and arrives the next time you start the "
       "game."},
      // Another program filled the save's last room since this run read it: the save that would credit
      // the purchase is held, and the notice says that no start adds it, not that the next one does.
      {"held for room", name + "held_for_room.png",
       [this, game] {
         game->creditedPurchases.clear();
         game->batteries = 500;
         ASSERT_TRUE(Rms::SaveSettings(Rms::SETTINGS_SLOT));
         savefile::Settings other;
         other.batteries = 500;
         other.credited.resize(savefile::kMaxCreditedPurchases);
         for (size_t i = 0; i < other.credited.size(); ++i) {
           ExampleGame::PurchaseKey& key = other.credited[i].key;
           key.fill(0xEE);
           for (size_t b = 0; b < sizeof(i); ++b)
             key[key.size() - 1 - b] = static_cast<uint8_t>(i >> (8 * b));
         }
         const host::Bytes file = savefile::EncodeSettings(other);
         ASSERT_FALSE(file.empty());
         const std::string path = host_->documents() + "/save59.rms";
         std::ofstream(path + ".other", std::ios::binary)
             .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
         std::filesystem::rename(path + ".other", path);
         app()->ResetDataBilling();
         app()->billingState = 0;
         host::services::Store::Default().AddPayment(ExampleApp::DefaultOfferProductId());
         host::RunLoop::Main().RunUntilIdle();
         EXPECT_TRUE(Rms::LastSaveHeldForRoom()) << "the save was not held: the case shows nothing";
       },
       "Your saved game cannot hold more purchases, so this one can never be added. The store keeps it as "
       "not "
       "delivered.",
       "Your purchase could not be saved now. It is kept for you and arrives the next time you start the "
       "game."},
      // A pack no offer of this start sells (the configuration dropped it): paid for, so it is told, and
      // stays with the store for a start that sells it.
      {"a purchase no offer prices", name + "unpriced.png",
       [this] {
         const std::string pack = ExampleApp::BundleIdentifier() + ".250batteries";
         host::services::Store::Default().AddProduct(
             {pack, "Batteries", "250 batteries", 2.99, "en_US", true});
         app()->ResetDataBilling();
         app()->billingState = 0;
         host::services::Store::Default().AddPayment(pack);
         host::RunLoop::Main().RunUntilIdle();
       },
       "This purchase is not sold by the game now. The store keeps it, and its batteries arrive at a start "
       "that sells it.",
       "This purchase would take your batteries past the most the game holds. The store keeps it until it "
       "fits."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    ASSERT_TRUE(app()->BillingNoticeShows());
    const auto shown = Drawn([this](VUZ::Legacy::Graphics* g) { app()->PaintBillingError(g); }, c.png);
    const auto expected =
        Drawn([&](VUZ::Legacy::Graphics* g) { app()->paintNotice(g, c.words); }, "expected_" + c.png);
    const auto other =
        Drawn([&](VUZ::Legacy::Graphics* g) { app()->paintNotice(g, c.otherWords); }, "other_" + c.png);
    EXPECT_GT(Differing(expected, other), 100u) << "the two texts look alike: the check reads nothing";
    EXPECT_EQ(Differing(shown, expected), 0u) << "the notice does not say \"" << c.words << "\"";
  }
}

// The notice of copies of a save that met, waiting in Documents from an earlier start, shows over the
// menu saying what the meeting took of this device: the count before and after, why, and whether its
// copy is kept on it (the widest counts, of ten digits, in one row). Writes
// "notice_<class>_copies_*.png".
TEST_P(PurchaseNoticeWords, TheCopiesNoticeSaysWhatTheMeetingTook) {
  const std::string name = std::string("notice_") + GetParam().id + "_copies_";
  struct Case {
    const char* what;
    savefile::CopiesNotice notice;
    std::string words;
    std::string otherWords;
  };
  const std::vector<Case> cases = {
      {"the newer game's count",
       {savefile::kCountFollowsNewer, 500, 200},
       "Your game on another device is newer and now stands here: 200 batteries instead of 500.",
       "Your game on another device is newer and now stands here: 500 batteries instead of 200."},
      {"purchases past the room",
       {savefile::kShortOfRoom, 2147483647, 1999999999},
       "Your saved game cannot hold every purchase of two copies: 1999999999 batteries instead of "
       "2147483647. "
       "Yours is kept on this device.",
       "Your game on another device is newer and now stands here: 1999999999 batteries instead of "
       "2147483647."},
      {"no merge, the count down",
       {savefile::kNotMerged, 310, 160},
       "Two copies of your saved game could not be joined. The newer stands: 160 batteries instead of 310. "
       "Yours is kept on this device.",
       "Your saved game cannot hold every purchase of two copies: 160 batteries instead of 310. Yours is "
       "kept on "
       "this device."},
      {"another file's copy not merged",
       {savefile::kNotMerged, -1, -1},
       "Two copies of your saved game differed and could not be joined. The newer one now stands. The other "
       "copy is kept on this device.",
       "Your game on another device is newer and now stands here: 160 batteries instead of 310."},
      {"purchases left out, the count not down",
       {savefile::kShortOfRoom, 300, 500},
       "Your saved game cannot hold every purchase of two copies. Those left out are kept on this device, in "
       "a copy of it.",
       "Two copies of your saved game differed and could not be joined. The newer one now stands. The other "
       "copy is kept on this device."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string png = name + std::to_string(n++) + ".png";
    const host::Bytes file = savefile::EncodeCopiesNotice(c.notice);
    ASSERT_FALSE(file.empty());
    const std::string path = host_->documents() + "/" + savefile::kCopiesNoticeFile;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    copiesnotice::ForgetRun();  // a later start
    app()->ChangeState(MainMenuState::Instance());
    ASSERT_TRUE(app()->ProgressNoticeShown());
    const auto shown = Drawn([this](VUZ::Legacy::Graphics* g) { app()->PaintProgressNotice(g); }, png);
    const auto expected =
        Drawn([&](VUZ::Legacy::Graphics* g) { app()->paintNotice(g, c.words); }, "expected_" + png);
    const auto other =
        Drawn([&](VUZ::Legacy::Graphics* g) { app()->paintNotice(g, c.otherWords); }, "other_" + png);
    EXPECT_GT(Differing(expected, other), 100u) << "the two texts look alike: the check reads nothing";
    EXPECT_EQ(Differing(shown, expected), 0u) << "the notice does not say \"" << c.words << "\"";
    app()->OnBackKeyProgressNotice();
    app()->ChangeState(MainMenuState::Instance());
    EXPECT_FALSE(app()->ProgressNoticeShown()) << "told twice";
  }
}

// Every text a notice panel shows (the purchase's, the progress not kept, copies of a save that met,
// more games that cannot be shown) fits the panel whole on every class: its last line is drawn, not
// cut off at the panel's foot, with each count it names at its widest: ten digits (a count is an
// int32, at most 2147483647), each the font's widest. The notices with counts are kept as
// "notice_<class>_widest_<text>.png" for a look.
TEST_P(PurchaseNoticeWords, EveryNoticeTextFitsItsPanel) {
  ExampleGame* game = host_->game();
  VUZ::Legacy::Font* font = app()->smallFont;
  ASSERT_NE(font, nullptr);
  ASSERT_TRUE(game->hudBank != nullptr && game->hudBank->IsLoaded());
  // The panel's text box, as the notice draws it.
  const int w = static_cast<int>(game->hudBank->GetFrameWidth(29) * 0.75f);
  const int h = static_cast<int>(game->hudBank->GetFrameHeight(29) * 0.75f);
  VUZ::Legacy::Graphics* g = app()->GetGraphics();
  char widestDigit = '0';
  for (char digit = '1'; digit <= '9'; ++digit) {
    if (font->GetStringWidth(std::string(1, digit).c_str()) >
        font->GetStringWidth(std::string(1, widestDigit).c_str()))
      widestDigit = digit;
  }
  const std::string widestCount(std::to_string(ExampleGame::MAX_BATTERIES).size(), widestDigit);
  ASSERT_EQ(widestCount.size(), 10u);
  std::vector<int> ids;
  for (int id = 295; id <= 310; ++id) ids.push_back(id);
  for (int id : {314, 315, 319}) ids.push_back(id);
  for (int id : ids) {
    std::string text = shell::Text(id).toCharArray() != nullptr ? shell::Text(id).toCharArray() : "";
    ASSERT_FALSE(text.empty()) << "text " << id;
    bool counts = false;
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + widestCount.size())) {
      text.replace(at, 2, widestCount);
      counts = true;
    }
    g->BeginFrame();
    const bool whole = font->DrawTextInBox(g, text.c_str(), 5, 0, w - 20, h, 3, 0, -1);
    g->EndFrame();
    EXPECT_TRUE(whole) << "text " << id << " does not fit the notice panel (" << w - 20 << " x " << h
                       << "): \"" << text << "\"";
    if (counts) {
      Drawn([&](VUZ::Legacy::Graphics* graphics) { app()->paintNotice(graphics, text); },
            std::string("notice_") + GetParam().id + "_widest_" + std::to_string(id) + ".png");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, PurchaseNoticeWords,
                         ::testing::Values(DeviceClass{"0", 480, 320}, DeviceClass{"1", 960, 640},
                                           DeviceClass{"2", 1024, 768}, DeviceClass{"3", 480, 320},
                                           DeviceClass{"4", 960, 640}, DeviceClass{"5", 1136, 640},
                                           DeviceClass{"6", 1024, 768}, DeviceClass{"7", 800, 480},
                                           DeviceClass{"8", 1024, 600}, DeviceClass{"9", 480, 320}),
                         [](const auto& info) { return std::string("Class") + info.param.id; });

}  // namespace
