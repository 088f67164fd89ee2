// The main menu's rate-us or remove-ads button, its reward, the share badges and their posts,
// and the message boards, on the default bundle's art.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/ExampleGame.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Loading.h"
#include "game/shell/MainMenuState.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/ui/ShareSheet.h"
#include "modules/FBLibrary.h"
#include "modules/TWTLibrary.h"
#include "tests/support/GameFixture.h"
#include "tests/support/RoundArt.h"
#include "vuz/common/PlatformIphone.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Rarazuv.h"

namespace {

using KorvaneWorks::Modules::ExternalLibraries::FBLibrary;
using KorvaneWorks::Modules::ExternalLibraries::TWTLibrary;
using VUZ::Managers::InputActions;

// Application types 0 and 1 get the remove-ads button whatever the launch count or rating. Type 2
// gets the rate-us button at 3 launches but not at 2, and none once rated, even at 9 launches.
TEST(MenuButton, RateUsOrRemoveAdsByApplicationTypeAndLaunchCount) {
  struct Case {
    int appType, launches;
    bool rated;
    // The expected button: 0 for none, 1 for rate us, 2 for remove ads.
    int type;
  } cases[] = {
      {0, 0, false, 2}, {1, 5, true, 2}, {2, 0, false, 0}, {2, 2, false, 0},
      {2, 3, false, 1}, {2, 9, true, 0}, {1, 1, false, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MainMenuState::SubButtonTypeFor(c.appType, c.launches, c.rated), c.type)
        << c.appType << " " << c.launches << " " << c.rated;
}

// The count's x is the badge's x plus module 2's x and a padding, less module 1's x. With a width
// of 30, one digit is padded by 30 / 3 = 10, giving 440, and two digits by 30 / 10 = 3, giving
// 433.
TEST(MenuBadges, CountIsPaddedByAThirdBelowTenAndATenthFrom) {
  // Module 2 of width 30 at x 40, module 1 at x 10, badge at 400.
  EXPECT_EQ(MainMenuState::BadgeCountX(400, 10, 40, 30, 1), 400 + 40 + 10 - 10);
  EXPECT_EQ(MainMenuState::BadgeCountX(400, 10, 40, 30, 9), 400 + 40 + 10 - 10);
  EXPECT_EQ(MainMenuState::BadgeCountX(400, 10, 40, 30, 10), 400 + 40 + 3 - 10);
  EXPECT_EQ(MainMenuState::BadgeCountX(400, 10, 40, 30, 99), 400 + 40 + 3 - 10);
}

// Stands in for the tweet service: it keeps what would be sent and never reports a result, so the
// pending flag stays set until a test clears it.
struct RecordingTweets : TWTLibrary::Backend {
  void SendTweet(const char* text, const char* url, const char* image) override {
    // Null texts become empty strings, since a std::string must not be built from a null pointer;
    // for the picture only its absence is noted.
    tweets.push_back({text != nullptr ? text : "", url != nullptr ? url : "", image == nullptr});
  }
  struct Tweet {
    std::string text, url;
    bool noPicture;
  };
  std::vector<Tweet> tweets;
};

class MenuExtras : public ::testing::Test {
 protected:
  void SetUp() override {
    // The art has to be in the bundle before the host starts, because loading reads it from there.
    testsupport::InstallDefaultBundle(host_.bundle());
    host_.Start();
    ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 60));
    app()->firstRun = false;
    tweets_ = std::make_shared<RecordingTweets>();
    // The library and the fixture share the recorder, so the tests can read the tweets after the
    // library has taken them.
    TWTLibrary::GetInstance()->SetBackend(tweets_);
    // Links are recorded and reported as opened, so no browser starts. The handler captures this
    // fixture, which is why TearDown must put the previous one back.
    previousOpener_ = VUZ::Platform::PlatformIphone::SetOpenUrlHandler([this](void*, const std::string& url) {
      opened_.push_back(url);
      return true;
    });
  }
  void TearDown() override {
    VUZ::Platform::PlatformIphone::SetOpenUrlHandler(previousOpener_);
    // These libraries are singletons that outlive a test; without the resets the next test would
    // meet this one's backend and session.
    TWTLibrary::ResetInstanceForTesting();
    FBLibrary::ResetInstanceForTesting();
    host::ui::ShareSheets::SetDefault(nullptr);
  }
  ExampleApp* app() { return host_.app(); }
  ExampleGame* game() { return host_.game(); }
  MainMenuState* menu() { return MainMenuState::Instance(); }
  // The address of finger_ identifies the touch, so a press and its release are matched as one
  // finger.
  void Touch(InputActions::InputAction action, int x, int y) {
    app()->doPerformInput(action, &finger_, x, y, 1, -1.0f, nullptr);
  }
  void Tap(int x, int y) {
    Touch(InputActions::IA_PRESSED, x, y);
    Touch(InputActions::IA_RELEASED, x, y);
  }
  void ToMenu() {
    MainMenuState::introPage = 0;
    // After SetUp the application still stands in Loading, and a tap anywhere leads on to the
    // menu. When the menu is already open no tap is made, as it could hit a key.
    if (app()->getState() != menu()) Tap(10, 10);
    ASSERT_EQ(app()->getState(), menu());
  }
  // Replaces both lists of unshared achievements, tweets first and posts second. The order counts,
  // because the last entry is the one that gets posted.
  void Pending(std::initializer_list<unsigned char> tweets, std::initializer_list<unsigned char> posts) {
    Achievements* a = game()->achievements;
    a->twitterList->clear();
    a->facebookList->clear();
    for (unsigned char t : tweets) a->twitterList->Add(t);
    for (unsigned char p : posts) a->facebookList->Add(p);
  }

  testsupport::GameHost host_;
  testsupport::FrameDriver frames_{host_};
  std::shared_ptr<RecordingTweets> tweets_;
  std::vector<std::string> opened_;
  VUZ::Platform::PlatformIphone::OpenUrlHandler previousOpener_;
  char finger_ = 0;
};

TEST_F(MenuExtras, RateUsSlidesInRewardsTenBatteriesOpensTheReviewPageThenPage14) {
  app()->appType = GameApp::APP_TYPE_PAID;
  app()->launchNumber = 3;
  app()->rateLinkLaunched = false;
  ToMenu();
  MainMenuState* m = menu();
  EXPECT_EQ(m->subButtonType, 1);
  // The button comes in from the right edge until its x is at most 480 - 90 = 390; only then does
  // a touch at x 450 hit it.
  ASSERT_TRUE(frames_.RunUntil([&] { return m->subButtonX <= 480 - 90; }, 400)) << "slides in";
  const int batteries = game()->batteries;
  Touch(InputActions::IA_PRESSED, 450, 160);
  EXPECT_EQ(game()->touchSlot[0].count, 3) << "the wire runs down the button";
  Touch(InputActions::IA_RELEASED, 450, 160);
  EXPECT_TRUE(m->subButtonPressed);
  EXPECT_TRUE(m->inputBlocked);
  // Every other tap is ignored while the sequence runs.
  Tap(290, 90);
  EXPECT_EQ(m->SubState(), 0) << "no page change";
  // Two waits are needed: the flag is also false before the reward begins, so waiting only for its
  // end would succeed at once and check the batteries too early.
  ASSERT_TRUE(frames_.RunUntil([&] { return m->rewardPlaying; }, 200));
  ASSERT_TRUE(frames_.RunUntil([&] { return !m->rewardPlaying; }, 100));
  EXPECT_EQ(game()->batteries, batteries + 10);
  EXPECT_TRUE(app()->rateLinkLaunched);
  EXPECT_EQ(m->subButtonType, 0);
  EXPECT_FALSE(m->inputBlocked);
  // Exactly one link: the ignored tap in between must not have opened a second.
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], "https://www.skyvexer.example/review");
  // Twelve frames leave two to spare over the ten the message waits.
  frames_.Frames(12);
  EXPECT_EQ(m->GotoPage(), 14) << "the reward message, ten frames later";
  EXPECT_FALSE(app()->rewardMessageShown);
  // Rated: no button any more.
  m->ResetSubMenuButtonType();
  // The type is worked out afresh here, and although the launch count is still 3, the rating now
  // recorded keeps it at 0.
  EXPECT_EQ(m->subButtonType, 0);
}

TEST_F(MenuExtras, RemoveAdsStartsThePurchase) {
  app()->appType = GameApp::APP_TYPE_FREE;
  ToMenu();
  MainMenuState* m = menu();
  EXPECT_EQ(m->subButtonType, 2);
  ASSERT_TRUE(frames_.RunUntil([&] { return m->subButtonX <= 480 - 90; }, 400));
  const int batteries = game()->batteries;
  Tap(450, 160);
  // The tap does not begin the purchase at once; the billing state is reached some frames later,
  // hence the wait.
  ASSERT_TRUE(frames_.RunUntil([&] { return app()->billingState == 2; }, 300));
  // Unlike rating, this button gives no batteries and opens no link.
  EXPECT_EQ(game()->batteries, batteries);
  EXPECT_TRUE(opened_.empty());
  frames_.Frames(2);  // the overlay paints
}

TEST_F(MenuExtras, BadgesPostTheLastPendingAchievementWithTwitterRightmost) {
  ToMenu();
  MainMenuState* m = menu();
  ASSERT_TRUE(m->osAtLeast5);
  ASSERT_GT(m->firstBadgeRect.right - m->firstBadgeRect.left, 0) << "the menu-items bank is loaded";
  // With both lists filled, tweets take the first badge and posts the second; the frame that
  // follows lets the menu run with these lists before the badges are tapped.
  Pending({20, 21}, {22});
  frames_.Frame();
  const int fx = (m->firstBadgeRect.left + m->firstBadgeRect.right) / 2;
  const int sx = (m->secondBadgeRect.left + m->secondBadgeRect.right) / 2;
  const int y = (m->firstBadgeRect.top + m->firstBadgeRect.bottom) / 2;
  Tap(fx, y);
  ASSERT_EQ(tweets_->tweets.size(), 1u);
  // rfind from position 0 finds the text only at the very start, so this checks the prefix and
  // leaves the achievement's name free.
  EXPECT_EQ(tweets_->tweets[0].text.rfind("Skyvexer! - Achievement unlocked: ", 0), 0u);
  EXPECT_EQ(tweets_->tweets[0].url, "https://www.skyvexer.example/");
  EXPECT_TRUE(tweets_->tweets[0].noPicture);
  EXPECT_TRUE(game()->tweetPending);
  Tap(fx, y);
  EXPECT_EQ(tweets_->tweets.size(), 1u) << "nothing while a share is pending";

  // The Facebook badge stands second while tweets wait. (No picture: the test reaches no web.)
  host::Settings::Current().Set(MainMenuState::kIconUrlSetting, "");
  // The recorder never answers, so the flag is cleared by hand; otherwise the pending tweet could
  // hold back the next share.
  game()->tweetPending = false;
  FBLibrary* fb = FBLibrary::GetInstance();
  fb->Init();
  fb->InitApp("123456789012345", FBLibrary::kAppName, "https://www.skyvexer.example/",
              FBLibrary::kActionLinkName);
  fb->Start();
  // The answer is queued before the tap because the sheet is presented during it. The answer
  // arrives only when the run loop runs, which leaves a moment in which the post can be seen
  // pending.
  host::ui::ShareSheets::Default().QueueResult(host::ui::ShareResult::kDone);
  Tap(sx, y);
  EXPECT_TRUE(game()->postPending) << "pending until the sheet answers";
  host::RunLoop::Main().RunUntilIdle();
  // The game's completion handler clears the flag and drops the posted achievement.
  EXPECT_FALSE(game()->postPending);
  EXPECT_EQ(game()->achievements->facebookList->Length(), 0);
  ASSERT_EQ(host::ui::ShareSheets::Default().presented().size(), 1u);
  EXPECT_NE(host::ui::ShareSheets::Default().presented()[0].text.find("Achievement unlocked: "),
            std::string::npos);

  // Without tweets the Facebook badge takes the rightmost slot.
  game()->postPending = false;
  // The same spot that sent a tweet before now opens the share sheet: the tweet count stays at 1
  // while the sheets go from 1 to 2.
  Pending({}, {22});
  host::ui::ShareSheets::Default().QueueResult(host::ui::ShareResult::kDone);
  Tap(fx, y);
  host::RunLoop::Main().RunUntilIdle();
  EXPECT_EQ(tweets_->tweets.size(), 1u);
  EXPECT_EQ(host::ui::ShareSheets::Default().presented().size(), 2u);

  // Empty lists: nothing, and no flag.
  game()->postPending = false;
  Pending({}, {});
  // The posts are called directly, so the empty lists are met by the methods themselves and not
  // kept away by a missing badge.
  m->TWTPost();
  m->FBPost();
  EXPECT_FALSE(game()->tweetPending);
  EXPECT_FALSE(game()->postPending);
}

TEST_F(MenuExtras, BoardPagesPaintTheirBoardsAndKeys) {
  ToMenu();
  // The last page, 20, is still open after the loop, so the tap below starts from there.
  for (int page : {5, 14, 15, 18, 19, 20}) {
    menu()->goToPage(page, true);
    // A sub-state of 0 means the change of page has finished; the current page is checked only
    // then.
    ASSERT_TRUE(frames_.RunUntil([&] { return menu()->SubState() == 0; }, 200)) << page;
    EXPECT_EQ(menu()->CurrentPage(), page);
    frames_.Frame();
  }
  // Page 19's back key leads to the skins page.
  Tap(20, 300);
  ASSERT_TRUE(frames_.RunUntil([&] { return menu()->SubState() == 0; }, 200));
  EXPECT_EQ(menu()->CurrentPage(), 13);
}

}  // namespace
