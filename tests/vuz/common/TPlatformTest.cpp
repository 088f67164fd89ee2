/*
 * Checks that TPlatform keeps the application and view it is given, turns requested addresses into
 * escaped URLs for the open handler, and reads the date from the main run loop's wall clock. The
 * handler and the browser starter are statics of PlatformIphone. Installing one returns the one
 * before it, which the tests put back when they end. The date tests also fix the time zone, since
 * the result is a local date.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "host/core/Clock.h"
#include "host/core/Log.h"
#include "host/core/RunLoop.h"
#include "vuz/common/TPlatform.h"

namespace VUZ::Platform {
namespace {

// Records what the platform asks the application to open.
class TPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda holds this fixture's address, so it must not stay installed after the fixture is
    // gone; TearDown replaces it with the previous handler.
    previous_ = PlatformIphone::SetOpenUrlHandler([this](void* application, const std::string& url) {
      opened_.push_back({application, url});
      return true;
    });
  }
  void TearDown() override { PlatformIphone::SetOpenUrlHandler(previous_); }

  struct Opened {
    void* application;
    std::string url;
  };
  std::vector<Opened> opened_;
  PlatformIphone::OpenUrlHandler previous_;
};

TEST_F(TPlatformTest, KeepsTheDesktopApplicationAndView) {
  // Plain ints serve as opaque pointers: only their addresses are compared.
  int desktop = 0, application = 0, view = 0;
  TPlatform platform(&desktop);
  EXPECT_EQ(TPlatform::s_pDesktop, &desktop);
  EXPECT_NE(platform.m_pPlatformIphone, nullptr);
  EXPECT_FALSE(platform.IsBusy());
  EXPECT_EQ(platform.GetUiApp(), nullptr);
  platform.SetUIApp(&application, &view);
  EXPECT_EQ(platform.GetUiApp(), &application);
  EXPECT_EQ(platform.GetView(), &view);
}

TEST_F(TPlatformTest, RequestOpensTheEscapedUrlWithTheApplication) {
  int application = 0;
  TPlatform platform(nullptr);
  platform.SetUIApp(&application, nullptr);
  EXPECT_EQ(platform.SetPlatformRequest("itms-apps://store.example.test/app?id=123&type=Purple", false), 0);
  // The second argument makes no difference here: both requests reach the handler at once, in
  // order.
  EXPECT_EQ(platform.SetPlatformRequest("http://example.test/a b", true), 0);
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[0].application, &application);
  EXPECT_EQ(opened_[0].url, "itms-apps://store.example.test/app?id=123&type=Purple");
  EXPECT_EQ(opened_[1].url, "http://example.test/a%20b");
}

TEST_F(TPlatformTest, EmptyOrUnusableRequestOpensNothing) {
  TPlatform platform(nullptr);
  host::CaptureLog log;
  for (const char* url : {static_cast<const char*>(nullptr), "", "caf\xC3\xA9%zz", "\xFF\xFE"}) {
    // The result is 0 whether or not something was opened, so a caller cannot detect a refused
    // request from it.
    EXPECT_EQ(platform.SetPlatformRequest(url, false), 0);
  }
  EXPECT_TRUE(opened_.empty());
  // Null and "" are passed over silently. The two warnings belong to the escape that cannot be
  // decoded and to the bytes that are not UTF-8.
  EXPECT_EQ(log.Count(host::LogLevel::kWarning), 2u);
}

TEST_F(TPlatformTest, WithoutABrowserTheRequestIsOnlyLogged) {
  // Removes the recording handler for this test only; TearDown still restores the one from before
  // SetUp.
  PlatformIphone::SetOpenUrlHandler(nullptr);
  TPlatform platform(nullptr);
  host::CaptureLog log;
  EXPECT_EQ(platform.SetPlatformRequest("http://example.test/", false), 0);
  EXPECT_TRUE(log.Contains("http://example.test/"));
}

TEST(PlatformIphoneTest, EscapesWhatCannotStandInAUrl) {
  struct Case {
    const char* text;
    bool ok;
    const char* url;
  };
  // The two paths treat "%" differently. In pure ASCII, "%20" becomes "%2520". Once a non-ASCII
  // character is present, "%20" is decoded to a space and escaped again as "%20", and "%41" ends
  // as a plain A. "%E9" decodes to a lone byte that is not UTF-8, and "%00" is refused although
  // its digits are valid.
  const Case cases[] = {
      {"http://a.example.test/p?q=1&r=two#frag", true, "http://a.example.test/p?q=1&r=two#frag"},
      {"mailto:me@example.test", true, "mailto:me@example.test"},
      {"http://x.test/a b\"<>{}|\\^`[]", true, "http://x.test/a%20b%22%3C%3E%7B%7D%7C%5C%5E%60%5B%5D"},
      {"http://x.test/tab\there", true, "http://x.test/tab%09here"},
      // ASCII text is escaped as it stands, '%' included.
      {"http://x.test/a%20b", true, "http://x.test/a%2520b"},
      // Other text has its escapes decoded first and is then escaped as UTF-8.
      {"http://x.test/caf\xC3\xA9%20%41", true, "http://x.test/caf%C3%A9%20A"},
      {"\xE2\x82\xAC", true, "%E2%82%AC"},
      // Escapes that cannot be decoded, and text that is not UTF-8, make no URL.
      {"caf\xC3\xA9%4", false, ""},
      {"caf\xC3\xA9%g1", false, ""},
      {"caf\xC3\xA9%E9", false, ""},
      {"caf\xC3\xA9%00", false, ""},
      {"caf\xC3", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts with old text to show that a failed call empties the output instead of leaving it
    // alone.
    std::string out = "stale";
    EXPECT_EQ(PlatformIphone::EscapeUrl(c.text, out), c.ok);
    EXPECT_EQ(out, c.url);
  }
}

// Only its address matters: the starter below records it and never calls it.
void NoteEnd() {}

// The browser entry hands the request to the installed starter, which the program fills with
// the engine's in-game browser; without one nothing opens.
TEST(PlatformIphoneTest, TheBrowserEntryGoesToTheInstalledStarter) {
  struct Call {
    std::string url;
    void* view;
    PlatformIphone::EndMethod end;
  };
  std::vector<Call> calls;
  int browser = 0;
  int view = 0;
  // The lambda refers to locals of this test, so the previous starter must be back before they go
  // out of scope.
  const PlatformIphone::WebBrowserStarter previous = PlatformIphone::SetWebBrowserStarter(
      [&](const char* url, void* mainView, PlatformIphone::EndMethod end) {
        calls.push_back({url, mainView, end});
        return static_cast<void*>(&browser);
      });
  PlatformIphone platform;
  EXPECT_EQ(platform.startUIWebViewBrowser("http://example.test/a b", &view, &NoteEnd), &browser);
  EXPECT_EQ(platform.startUIWebViewBrowser("", &view, &NoteEnd), nullptr);
  EXPECT_EQ(platform.startUIWebViewBrowser(nullptr, &view, &NoteEnd), nullptr);
  ASSERT_EQ(calls.size(), 1u) << "an empty url does nothing";
  // The starter gets the address as given, with its space, unlike the open handler, which receives
  // escaped text.
  EXPECT_EQ(calls[0].url, "http://example.test/a b");
  EXPECT_EQ(calls[0].view, &view);
  EXPECT_EQ(calls[0].end, &NoteEnd);

  PlatformIphone::SetWebBrowserStarter(nullptr);
  host::CaptureLog log;
  EXPECT_EQ(platform.startUIWebViewBrowser("http://example.test", &view, &NoteEnd), nullptr);
  EXPECT_TRUE(log.Contains("no in-game browser"));
  PlatformIphone::SetWebBrowserStarter(previous);
}

// Fixes the wall clock of the main run loop and the time zone.
class TPlatformDateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is copied into a string because setenv may invalidate the pointer that getenv
    // returned. hadTz_ separates a variable that was unset from one set to empty text, so TearDown
    // can restore either state.
    const char* tz = getenv("TZ");
    hadTz_ = tz != nullptr;
    if (hadTz_) oldTz_ = tz;
    setenv("TZ", "UTC", 1);
    // Makes the C library read TZ again; TearDown does the same after restoring it.
    tzset();
  }
  void TearDown() override {
    host::RunLoop::SetMain(nullptr);
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // Installs a new main loop for each instant. The clock's second argument is the wall time in
  // seconds; its first is the millisecond reading.
  void SetWallClock(double secondsSince1970) {
    host::RunLoop::SetMain(
        std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>(0.0, secondsSince1970)));
  }

  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(TPlatformDateTest, TodayIsTheLocalCalendarDate) {
  struct Case {
    double seconds;
    int year, month, day;
  };
  // The first instant is 22:13:20 UTC, so a zone two hours ahead would already give the 15th; this
  // is why SetUp fixes the zone.
  const Case cases[] = {
      {1700000000.0, 2023, 11, 14},
      // In the first and last days of a year the week-based year differs; the calendar year counts.
      {1735560000.0, 2024, 12, 30},  // 2024-12-30 12:00, week 1 of 2025
      {1609502400.0, 2021, 1, 1},    // 2021-01-01 12:00, week 53 of 2020
      {1709208000.0, 2024, 2, 29},
  };
  // One platform serves all the cases, so the date must be read from the current main loop on each
  // call and not kept.
  TPlatform platform(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    SetWallClock(c.seconds);
    EXPECT_EQ(platform.GetDateYear(), c.year);
    EXPECT_EQ(platform.GetDateMonth(), c.month);
    EXPECT_EQ(platform.GetDateDay(), c.day);
  }
}

}  // namespace
}  // namespace VUZ::Platform
