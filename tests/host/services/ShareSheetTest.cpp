// Tests of the compose-sheet stand-in: availability by setting, and how a presented sheet ends
// (queued by a test, set by the settings, answered by the user), always after Present returns.
#include <gtest/gtest.h>

#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/services/ShareSheet.h"
#include "host/ui/HeadlessAlertPresenter.h"

namespace host::services {
namespace {

// Presents compose sheets and checks which source decides their result: a queued result, the
// answer setting or the alert. SetUp installs fresh Settings and a headless alert presenter as the
// current ones, and TearDown puts the earlier settings back. PresentOne ties it together by
// presenting a sheet, then running the main loop until the completion handler reports.
class ShareSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = Settings::SetCurrent(std::make_shared<Settings>());
    alerts_ = std::make_shared<ui::HeadlessAlertPresenter>();
    ui::AlertPresenter::SetCurrent(alerts_);
  }
  void TearDown() override {
    ui::AlertPresenter::SetCurrent(nullptr);
    Settings::SetCurrent(previous_);
  }
  // Presents one sheet and returns how it ended (-1: not yet).
  int PresentOne(ShareSheets& sheets) {
    // -1 marks "no result yet" and stays the return value if the loop gives up first; the tests
    // expect 1 for done and 0 for cancelled.
    int result = -1;
    auto sheet = std::make_shared<ComposeSheet>(SheetKind::kShareSheet, ShareService::kSocialNetwork);
    sheet->setInitialText("hi");
    sheet->setCompletionHandler([&](ShareResult r) { result = static_cast<int>(r); });
    sheets.Present(sheet);
    EXPECT_EQ(result, -1);  // never inside Present
    RunLoop::Main().RunUntil([&] { return result != -1; }, 2000);
    return result;
  }
  std::shared_ptr<ui::HeadlessAlertPresenter> alerts_;

 private:
  // Holds the settings that SetUp replaced, for TearDown to restore.
  std::shared_ptr<Settings> previous_;
};

TEST_F(ShareSheetTest, AvailabilityFollowsTheSettings) {
  ShareSheets sheets;
  EXPECT_TRUE(sheets.IsAvailable(SheetKind::kShareSheet, ShareService::kSocialNetwork));
  EXPECT_TRUE(sheets.IsAvailable(SheetKind::kTweetSheet, ShareService::kShortMessage));
  // Each service belongs to its own kind of sheet.
  EXPECT_FALSE(sheets.IsAvailable(SheetKind::kTweetSheet, ShareService::kSocialNetwork));
  Settings::Current().Set(ShareSheets::kSocialAccountSetting, "0");
  EXPECT_FALSE(sheets.IsAvailable(SheetKind::kShareSheet, ShareService::kSocialNetwork));
  // Switching the account off makes the service unavailable but leaves the sheet itself present;
  // the sheet's own setting removes that.
  EXPECT_TRUE(sheets.HasSheet(SheetKind::kShareSheet));
  Settings::Current().Set(ShareSheets::kShareSheetSetting, "off");
  EXPECT_FALSE(sheets.HasSheet(SheetKind::kShareSheet));
}

TEST_F(ShareSheetTest, ResultComesFromTheQueueTheSettingOrTheUser) {
  ShareSheets sheets;
  sheets.QueueResult(ShareResult::kDone);
  EXPECT_EQ(PresentOne(sheets), 1);
  EXPECT_EQ(PresentOne(sheets), 0);  // asked; a headless run cancels
  // Only the second sheet asked, as the queued result settled the first without an alert.
  ASSERT_EQ(alerts_->shown().size(), 1u);
  EXPECT_EQ(alerts_->shown()[0].buttonTitles(), (std::vector<std::string>{"Cancel", "Post"}));
  alerts_->QueueAnswer("Post");
  EXPECT_EQ(PresentOne(sheets), 1);
  Settings::Current().Set(ShareSheets::kAnswerSetting, "done");
  EXPECT_EQ(PresentOne(sheets), 1);
  Settings::Current().Set(ShareSheets::kAnswerSetting, "cancelled");
  EXPECT_EQ(PresentOne(sheets), 0);
  // Still two alerts: the unanswered one and the "Post" one. Sheets settled by the setting show
  // none.
  EXPECT_EQ(alerts_->shown().size(), 2u);
  ASSERT_EQ(sheets.presented().size(), 5u);
  // Index 2 is the third sheet, the one the user answered with "Post".
  EXPECT_EQ(sheets.presented()[2].result, ShareResult::kDone);
  EXPECT_EQ(sheets.presented()[2].text, "hi");
}

}  // namespace
}  // namespace host::services
