// FBDialog against the peer's dialog site: result-URL reading, page URLs, the navigation rules
// (answers, link clicks, foreign hosts, ignored load errors), layout, orientation and keyboard.
#include <gtest/gtest.h>

#include <cmath>

#include "DialogTestSupport.h"
#include "host/gl/Screenshot.h"
#include "host/ui/HeadlessAlertPresenter.h"
#include "host/ui/TextField.h"
#include "ios-sdk/src/FBFrictionlessRequestSettings.h"
#include "tools/mkbundle/SocialResources.h"

using namespace fbsdk;
using host::ui::NavigationType;

namespace {

// Writes each callback down as a short string, in the order the dialog makes the calls, so a test
// can compare the whole sequence and would also see a call too many.
struct RecordingDelegate : FBDialogDelegate {
  std::vector<std::string> events;
  // The error of the latest failure; stays null when the dialog ended in another way.
  host::ErrorPtr error;
  // The answer given when the dialog asks whether a clicked link may go to the system's browser.
  // Tests change it in the middle of a run.
  bool allowExternal = true;
  void dialogCompleteWithUrl(FBDialog&, const std::string& url) override {
    events.push_back("completeUrl " + url);
  }
  void dialogDidNotCompleteWithUrl(FBDialog&, const std::string& url) override {
    events.push_back("notCompleteUrl " + url);
  }
  void dialogDidComplete(FBDialog&) override { events.push_back("complete"); }
  void dialogDidNotComplete(FBDialog&) override { events.push_back("notComplete"); }
  void dialogDidFailWithError(FBDialog&, const host::ErrorPtr& e) override {
    events.push_back("fail");
    error = e;
  }
  bool dialogShouldOpenURLInExternalBrowser(FBDialog&, const std::string&) override { return allowExternal; }
};

// Shown gives a dialog with its page already loaded, which the tests then answer, tap, turn or
// dismiss. The base class supplies the peer that serves the pages, the window the dialogs appear
// in, and the opener that records URLs handed to the system.
class FBDialogTest : public socialtest::DialogTestBase {
 protected:
  void SetUp() override {
    DialogTestBase::SetUp();
    // The client's resource bundle, as the program ships it: the close button has its image.
    ASSERT_EQ(mkbundle::WriteSocialResources(env.dir().str() + "/bundle"), nullptr);
  }
  // A feed dialog shown with its page loaded from the peer.
  std::shared_ptr<FBDialog> Shown(FBDialogDelegate* delegate, bool invisible = false) {
    auto dialog = FBDialog::initWithURL(FBSettings::dialogBaseURL() + "feed", FBParameters{{"name", "Sky"}},
                                        invisible, nullptr, delegate);
    dialog->show();
    // Waits for the page, so callers may use it at once. It is an EXPECT because an ASSERT cannot
    // be used in a function that returns a value.
    EXPECT_NE(LoadedDialogPage(), nullptr);
    return dialog;
  }
};

}  // namespace

TEST(FBDialogUrlTest, GetStringFromUrlReadsOnlyWholeParameters) {
  const struct {
    const char* url;
    const char* needle;
    // An empty string and nullopt differ: the first is a parameter that is there without a value,
    // the second one that is missing or cannot be decoded.
    std::optional<std::string> value;
  } cases[] = {
      {"fbconnect://success#access_token=ABC&expires_in=0", "access_token=", "ABC"},
      {"fbconnect://success?expires_in=0&access_token=A%20B", "access_token=", "A B"},
      {"access_token=first&x=1", "access_token=", "first"},
      {"fbconnect://success#xaccess_token=ABC", "access_token=", std::nullopt},
      {"fbconnect://success#access_token=", "access_token=", ""},
      {"fbconnect://success", "access_token=", std::nullopt},
      {"fbconnect://cancel?error_msg=caf%C3%A9+ok", "error_msg=", "caf\xC3\xA9+ok"},
      {"fbconnect://cancel?error_msg=%C3", "error_msg=", std::nullopt},     // not UTF-8
      {"fbconnect://cancel?error_msg=%zz", "error_msg=", std::nullopt},     // not an escape
      {"fbconnect://cancel?error_msg=%E2%82", "error_msg=", std::nullopt},  // cut sequence
  };
  // A needle counts at the very start or right after "?", "#" or "&", so "xaccess_token=ABC" gives
  // nothing. Escapes are decoded and must form whole UTF-8: %C3%A9 is accepted, while %C3 alone is
  // refused. A "+" stays a plus and does not become a space.
  for (const auto& c : cases) EXPECT_EQ(FBDialog::getStringFromUrl(c.url, c.needle), c.value) << c.url;
}

TEST(FBDialogUrlTest, PageUrlsAndFrictionlessRecipients) {
  // Without parameters there is no trailing "?".
  EXPECT_EQ(FBDialog::generateURL("https://h/dialog/feed", FBParameters{}), "https://h/dialog/feed");
  // The parameters keep the order they were given in, "b" before "a", and the space and "&" inside
  // a value are escaped so that they cannot split it.
  EXPECT_EQ(FBDialog::generateURL("https://h/dialog/feed", FBParameters{{"b", "x y&z"}, {"a", "1"}}),
            "https://h/dialog/feed?b=x%20y%26z&a=1");
  // The value decodes to ["10",11]. The list may mix strings and numbers, and the number 11 comes
  // out as the string "11".
  EXPECT_EQ(FBDialog::frictionlessRecipientsFromURL(
                "fbconnect://success?request=1&frictionless_recipients=%5B%2210%22%2C11%5D"),
            (std::vector<std::string>{"10", "11"}));
  // This decodes to {}, which is an object and not a list, so it is treated like a missing
  // parameter and not like an empty list.
  EXPECT_EQ(FBDialog::frictionlessRecipientsFromURL("fbconnect://success?frictionless_recipients=%7B%7D"),
            std::nullopt);
  EXPECT_EQ(FBDialog::frictionlessRecipientsFromURL("fbconnect://success?request=1"), std::nullopt);
}

TEST(FBDialogUrlTest, LoginAnswerExpirations) {
  const double now = FBUtility::now();
  // Zero means that the token does not expire, not that it has expired already.
  EXPECT_EQ(FBLoginDialog::expirationFromURL("fbconnect://success#access_token=T&expires_in=0"),
            kFBDistantFuture);
  // Counted from the moment of the call, slightly later than the "now" taken above, hence the 5
  // seconds of tolerance.
  EXPECT_NEAR(FBLoginDialog::expirationFromURL("fbconnect://success#access_token=T&expires_in=60"), now + 60,
              5);
  // A missing expires_in gives NaN, which keeps it apart from both other answers. NaN is unequal
  // even to itself, so callers have to test for it with isnan.
  EXPECT_TRUE(std::isnan(FBLoginDialog::expirationFromURL("fbconnect://success#access_token=T")));
}

// Each round shows a new dialog and submits its page. The callback with the URL comes before the
// plain one, and a cancel that carries an error code is reported as a failure alone, without a
// "notComplete" after it.
TEST_F(FBDialogTest, AnswersOfThePage) {
  const struct {
    const char* outcome;
    const char* extra;
    std::vector<std::string> events;
    // 0 stands for no error expected and skips the checks on the error.
    int64_t errorCode;
  } cases[] = {
      {"success", "", {"completeUrl fbconnect://success?post_id=4242_777", "complete"}, 0},
      {"cancel", "", {"notCompleteUrl fbconnect://cancel", "notComplete"}, 0},
      {"cancel", "error_code=190&error_msg=Bad%20token", {"fail"}, 190},
  };
  for (const auto& c : cases) {
    RecordingDelegate delegate;
    auto dialog = Shown(&delegate);
    EXPECT_TRUE(dialog->isShown());
    // The dialog sits in its background view, and that view sits in the window, so taking the
    // background out of the window removes both from the screen.
    EXPECT_EQ(dialog->superview(), dialog->modalBackgroundView().get());
    EXPECT_EQ(dialog->modalBackgroundView()->superview(), window.get());
    Submit(LoadedDialogPage(), "feed", c.outcome, c.extra);
    EXPECT_EQ(delegate.events, c.events) << c.outcome << c.extra;
    if (c.errorCode) {
      ASSERT_TRUE(delegate.error);
      EXPECT_EQ(delegate.error->domain(), kFBDialogErrorDomain);
      EXPECT_EQ(delegate.error->code(), c.errorCode);
      // The page sent "Bad%20token", so the message is decoded before it is put into the error.
      EXPECT_EQ(delegate.error->userInfo().get("error_msg").stringValue(), "Bad token");
    }
    EXPECT_FALSE(dialog->isShown());
    EXPECT_EQ(dialog->modalBackgroundView()->superview(), nullptr);
  }
  // Every page the dialogs loaded was the feed page with the caller's parameters.
  ASSERT_EQ(peer.DialogVisits().size(), 3u);
  EXPECT_EQ(peer.DialogVisits()[0].param("name"), "Sky");
}

// Asks the dialog directly about each navigation, without loading anything. The rules depend on
// both the address and the kind of navigation, so the same URL can give different answers.
TEST_F(FBDialogTest, NavigationRules) {
  RecordingDelegate delegate;
  auto dialog = Shown(&delegate);
  host::ui::WebView& page = *dialog->webView();
  // Another page on the dialog host itself, to show that a form may lead there while a clicked
  // link may not.
  const std::string onHost = peer.baseUrl() + "/dialog/feed/other";
  const struct {
    std::string url;
    NavigationType type;
    // Whether the dialog itself may load the URL. No case has both this and "opened" true, since a
    // page goes to one place or to neither.
    bool loads;
    // Whether the URL is handed to the system. Clicked links are, even those on the dialog host,
    // but not an ftp link, and not a link to the dialog's own loading URL, which loads in place.
    bool opened;
  } cases[] = {
      {onHost, NavigationType::FormSubmitted, true, false},
      {onHost, NavigationType::Other, true, false},
      {"http://127.0.0.1:" + std::to_string(peer.port()) + "/dialog/feed", NavigationType::Other, false,
       false},
      {"https://elsewhere.example/page", NavigationType::Other, false, false},
      {"https://elsewhere.example/page", NavigationType::FormSubmitted, false, false},
      {"https://elsewhere.example/terms", NavigationType::LinkClicked, false, true},
      {onHost, NavigationType::LinkClicked, false, true},
      {"ftp://elsewhere.example/file", NavigationType::LinkClicked, false, false},
      {dialog->loadingURL(), NavigationType::LinkClicked, true, false},
  };
  for (const auto& c : cases) {
    // The opener keeps its list through the loop, so each case is measured by how much the list
    // grows.
    const size_t before = opener->opened().size();
    EXPECT_EQ(dialog->shouldStartLoad(page, host::net::HttpRequest(c.url), c.type), c.loads) << c.url;
    EXPECT_EQ(opener->opened().size(), before + (c.opened ? 1 : 0)) << c.url;
  }
  // The delegate may keep a link in the dialog.
  delegate.allowExternal = false;
  EXPECT_FALSE(dialog->shouldStartLoad(page, host::net::HttpRequest("https://elsewhere.example/x"),
                                       NavigationType::LinkClicked));
  // Load errors: a cancelled load and an interrupted frame are ignored, others end the dialog.
  dialog->didFailLoad(page, std::make_shared<host::Error>("NSURLErrorDomain", -999));
  dialog->didFailLoad(page, std::make_shared<host::Error>("WebKitErrorDomain", 102));
  EXPECT_TRUE(delegate.events.empty());
  EXPECT_TRUE(dialog->isShown());
  // An error from outside the two ignored pairs ends the dialog, and the code 7 reaches the
  // delegate unchanged.
  dialog->didFailLoad(page, std::make_shared<host::Error>("host.net", 7));
  EXPECT_EQ(delegate.events, std::vector<std::string>{"fail"});
  EXPECT_EQ(delegate.error->code(), 7);
  EXPECT_TRUE(delegate.events.size() == 1);
  // Once dismissed, late answers are not taken.
  EXPECT_FALSE(
      dialog->shouldStartLoad(page, host::net::HttpRequest("fbconnect://success"), NavigationType::Other));
  // Still the one failure from before: a success that arrives after dismissal must not give the
  // delegate a second outcome.
  EXPECT_EQ(delegate.events.size(), 1u);
}

TEST_F(FBDialogTest, AnswersFromOffTheDialogHostAreIgnored) {
  // The dialog host is elsewhere: the peer's page is refused, and an answer counts for nothing.
  host::Settings::Current().Set(kFBDialogBaseURLSetting, "https://dialogs.example/dialog/");
  RecordingDelegate delegate;
  auto dialog =
      FBDialog::initWithURL(peer.baseUrl() + "/dialog/feed", FBParameters{}, false, nullptr, &delegate);
  dialog->show();
  // The condition is never true, so this just lets the event loop run for its full limit, time
  // enough for a request to reach the peer if one were made.
  socialtest::RunUntil([] { return false; }, 200);
  EXPECT_TRUE(peer.DialogVisits().empty());
  // This success URL would end a dialog showing a page from the dialog host. Here the page was
  // refused, so the answer is neither loaded nor reported, and the dialog stays until it is closed
  // by hand.
  EXPECT_FALSE(dialog->shouldStartLoad(*dialog->webView(), host::net::HttpRequest("fbconnect://success?x=1"),
                                       NavigationType::Other));
  EXPECT_TRUE(delegate.events.empty());
  EXPECT_TRUE(dialog->isShown());
  dialog->cancel();  // the close button
  EXPECT_EQ(delegate.events, std::vector<std::string>{"notComplete"});
}

TEST_F(FBDialogTest, CloseButtonCancelsWithoutAUrl) {
  RecordingDelegate delegate;
  auto dialog = Shown(&delegate);
  ASSERT_TRUE(host::ui::UiDriver::Tap(dialog->closeButton().get()));
  EXPECT_EQ(delegate.events, std::vector<std::string>{"notComplete"});
  // The count falls to 0 although the local pointer still holds the dialog, so it is not a count
  // of existing objects. The wait is needed because the dismissal takes a while to finish.
  EXPECT_TRUE(socialtest::RunUntil([] { return FBDialog::liveDialogCount() == 0; }));
}

TEST_F(FBDialogTest, LayoutBounceAndFade) {
  // The log is shared by all views, so entries from earlier tests would upset the exact list of
  // names compared at the end.
  host::ui::View::ClearAnimationLog();
  RecordingDelegate delegate;
  auto dialog = Shown(&delegate);
  // Portrait phone: the application frame (320 x 460 below the status bar).
  EXPECT_EQ(dialog->bounds(), host::ui::Rect(0, 0, 320, 460));
  // Half of 320 across, and 20 for the status bar plus half of 460 down: 160 and 250.
  EXPECT_EQ(dialog->center(), (host::ui::Point{160, 250}));
  EXPECT_EQ(dialog->closeButton()->frame(), host::ui::Rect(2, 2, 29, 29));
  // Leaves a border of 11 points at the left, top and right (11 + 298 = 309 of 320) and 10 at the
  // bottom (11 + 439 = 450 of 460).
  EXPECT_EQ(dialog->webView()->frame(), host::ui::Rect(11, 11, 298, 439));
  EXPECT_FALSE(dialog->spinner()->isAnimating());  // the page has loaded
  // The dialog bounces in over three animations, and its transform is back at the identity only
  // when the last one has begun.
  socialtest::RunUntil([] {
    for (const auto& a : host::ui::View::AnimationLog())
      if (a.name == "FBDialog.bounce3") return true;
    return false;
  });
  EXPECT_TRUE(dialog->transform().isIdentity());
  // On screen: the translucent grey frame around the white page.
  const host::ui::Canvas shot = host::ui::UiDriver::Snapshot();
  host::gl::RgbaImage image{shot.pixelWidth(), shot.pixelHeight(), shot.straightRgba()};
  std::string error;
  ASSERT_TRUE(host::gl::WritePng(::testing::TempDir() + "social_dialog_portrait.png", image, &error))
      << error;
  // The point (5, 200) lies in the 11 point border, outside the page. Red and blue nearly equal
  // make it grey, and the limits on brightness and alpha allow for what shows through.
  const std::array<uint8_t, 4> frame = image.At(2 * 5, 2 * 200);
  EXPECT_NEAR(frame[0], frame[2], 2);
  EXPECT_LT(frame[0], 140);
  EXPECT_GT(frame[3], 150);
  const std::array<uint8_t, 4> page = image.At(2 * 160, 2 * 300);
  EXPECT_EQ(page[0], 255);
  EXPECT_EQ(page[2], 255);
  // The close button shows its image from the bundle: a white cross on a dark disc, centred in
  // the button at (2, 2, 29, 29) of the dialog, 20 points below the status bar.
  ASSERT_NE(dialog->closeButton()->image(host::ui::kControlStateNormal), nullptr);
  // The centre of the button is 2 + 14.5 = 16.5 points across, which is pixel 33, and 20 + 16.5 =
  // 36.5 points down, which is pixel 73. Eight pixels to the right the cross is left behind and
  // the dark disc shows.
  EXPECT_GT(image.At(33, 73)[0], 200);
  EXPECT_LT(image.At(33 + 8, 73)[0], 90);
  dialog->dismissWithSuccess(false, true);
  std::vector<std::string> names;
  for (const auto& a : host::ui::View::AnimationLog()) names.push_back(a.name);
  // Compares the whole log, so an extra or repeated animation fails the test too.
  EXPECT_EQ(names, (std::vector<std::string>{"FBDialog.bounce1", "FBDialog.bounce2", "FBDialog.bounce3",
                                             "FBDialog.fadeOut"}));
  EXPECT_EQ(host::ui::View::AnimationLog()[0].durationSeconds, 0.2);
  EXPECT_EQ(host::ui::View::AnimationLog()[3].durationSeconds, 0.3);
}

TEST_F(FBDialogTest, OrientationAndKeyboard) {
  std::vector<std::string> scripts;
  // Scripts meant for the page are recorded instead of run, which shows what the dialog tells its
  // page about the orientation. The empty string stands for the script's result.
  host::ui::UiDriver::SetPageScript([&](host::ui::WebView&, const std::string& script) {
    scripts.push_back(script);
    return std::string();
  });
  RecordingDelegate delegate;
  auto dialog = Shown(&delegate);
  ASSERT_FALSE(scripts.empty());
  EXPECT_EQ(scripts.back(), "document.body.removeAttribute('orientation');");
  host::ui::Screen::Main().setStatusBarOrientation(host::ui::kLandscapeRight);
  EXPECT_EQ(dialog->orientation(), host::ui::kLandscapeRight);
  EXPECT_EQ(scripts.back(), "document.body.setAttribute('orientation', 90);");
  EXPECT_EQ(dialog->transform(), FBDialog::transformForOrientation(host::ui::kLandscapeRight));
  // The sides are swapped: the full 480 of the screen's long side, and 320 less the 20 of the
  // status bar.
  EXPECT_EQ(dialog->bounds().size, (host::ui::Size{480, 300}));
  const host::ui::Canvas shot = host::ui::UiDriver::Snapshot();
  host::gl::RgbaImage image{shot.pixelWidth(), shot.pixelHeight(), shot.straightRgba()};
  std::string error;
  ASSERT_TRUE(host::gl::WritePng(::testing::TempDir() + "social_dialog_landscape.png", image, &error))
      << error;
  // Turned a quarter: the page's long side runs down the portrait screen.
  EXPECT_EQ(image.At(2 * 160, 2 * 440)[0], 255);
  EXPECT_LT(image.At(2 * 5, 2 * 240)[0], 140);
  // The keyboard grows the page by 10 on each side in landscape, and rotation waits for it.
  const host::ui::Rect page = dialog->webView()->frame();
  host::NotificationCenter::Default().Post(host::ui::TextField::kKeyboardWillShow);
  EXPECT_TRUE(dialog->showingKeyboard());
  // 10 points on the left and 10 on the right make 20.
  EXPECT_EQ(dialog->webView()->frame().width(), page.width() + 20);
  host::ui::Screen::Main().setStatusBarOrientation(host::ui::kPortrait);
  // The turn to portrait is not followed while the keyboard is up, so the dialog keeps its
  // landscape layout.
  EXPECT_EQ(dialog->orientation(), host::ui::kLandscapeRight);
  host::NotificationCenter::Default().Post(host::ui::TextField::kKeyboardWillHide);
  // Hiding the keyboard takes back exactly what showing it added. The frame is the landscape one
  // from before, so hiding does not by itself carry out the turn that was held back.
  EXPECT_EQ(dialog->webView()->frame(), page);
  dialog->cancel();
}

TEST_F(FBDialogTest, AnInvisibleDialogAppearsOnlyAfterItsPageLoaded) {
  RecordingDelegate delegate;
  auto dialog = FBDialog::initWithURL(FBSettings::dialogBaseURL() + "apprequests", FBParameters{}, true,
                                      nullptr, &delegate);
  dialog->show();
  // show has returned, but the dialog is in no view yet: an invisible dialog first loads its page
  // out of sight.
  EXPECT_EQ(dialog->superview(), nullptr);
  ASSERT_NE(LoadedDialogPage(), nullptr);
  EXPECT_TRUE(socialtest::RunUntil([&] { return dialog->superview() != nullptr; }));
  EXPECT_EQ(dialog->modalBackgroundView()->superview(), window.get());
  dialog->cancel();
}

// In this mode the page is put to the user as a system alert in place of a web view. Both buttons
// end the dialog as not completed, since the page itself gives no answer; the second also opens it
// in the browser.
TEST_F(FBDialogTest, InAWindowThePageIsAnAlertWhoseButtonsEndTheDialog) {
  auto alerts = std::make_shared<host::ui::HeadlessAlertPresenter>();
  host::ui::AlertPresenter::SetCurrent(alerts);
  host::ui::WebView::SetPresentPagesAsAlerts(true);
  for (const char* button : {"Close", "Open in browser"}) {
    // Queued before the dialog is shown, because the alert takes its answer from the queue when it
    // is presented.
    alerts->QueueAnswer(std::string(button));
    RecordingDelegate delegate;
    auto dialog = Shown(&delegate);
    ASSERT_TRUE(socialtest::RunUntil([&] { return !delegate.events.empty(); })) << button;
    EXPECT_EQ(delegate.events, std::vector<std::string>{"notComplete"}) << button;
    EXPECT_TRUE(socialtest::RunUntil([] { return FBDialog::liveDialogCount() == 0; }));
  }
  ASSERT_EQ(alerts->shown().size(), 2u);
  // The title names the host and port the page comes from, so the user can see whose page it is.
  EXPECT_EQ(alerts->shown()[0].title, "127.0.0.1:" + std::to_string(peer.port()));
  // Only "Open in browser" handed the page to the system, over https on the dialog host.
  ASSERT_EQ(opener->opened().size(), 1u);
  EXPECT_TRUE(FBDialog::isDialogHostURL(opener->opened()[0]));
  // The mode and the presenter are shared by the process, so both are put back for the tests that
  // follow.
  host::ui::WebView::SetPresentPagesAsAlerts(false);
  host::ui::AlertPresenter::SetCurrent(nullptr);
}
