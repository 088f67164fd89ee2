// The agent's toolbox: version numbers and backup exclusion, the failure handler, identifiers,
// the persistent UID and the string helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>

#include "analytics/OstrelAutoIncrement.h"
#include "analytics/OstrelHeartBeater.h"
#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/Pasteboard.h"
#include "host/services/AdvertisingIdentifier.h"
#include "host/ui/Screen.h"
#include "host/ui/View.h"
#include "tests/analytics/AnalyticsFixture.h"

namespace {

using analyticstest::AnalyticsFixture;

// Checks the OstrelUtil helpers, the per-kind counters and the heartbeat by replacing what they
// depend on: the system version, the MAC lookup, settings, pasteboard contents, the screen, the
// windows and the main run loop. Each test sets its inputs through these hooks and then compares
// results with values worked out by hand or built from the same helpers. Windows, counters and the
// run loop are shared by the process, so the tests that use them also put them back at their end.
class OstrelUtilTest : public AnalyticsFixture {};

TEST_F(OstrelUtilTest, SystemVersionNumbersAndBackupExclusionBranches) {
  // The number is major * 10000 + minor * 100 + patch, so "5.1.1" gives 50000 + 100 + 1 = 50101. A
  // missing third part counts as zero, which makes "6.1" and "6.1.0" equal.
  struct Case {
    const char* text;
    int32_t number;
  } cases[] = {{"6.1", 60100},   {"5.0", 50000}, {"5.0.1", 50001},
               {"5.1.1", 50101}, {"6.0", 60000}, {"6.1.0", 60100}};
  for (const auto& c : cases) EXPECT_EQ(OstrelUtil::SystemVersionFromText(c.text), c.number) << c.text;

  std::string file = (dir_ / "marked").string();
  ASSERT_EQ(host::WriteFileAtomically(file, host::Bytes{1}), nullptr);
  OstrelUtil::SetSystemVersionForTesting("5.0");
  EXPECT_EQ(OstrelUtil::getSystemVersionAsAnInteger(), 50000);
  EXPECT_FALSE(OstrelUtil::addSkipBackupAttributeToItemAtURL(file)) << "up to 50000 nothing is done";
  // 50001 lies above 50000 and below 50100, the range in which the attribute is really written.
  OstrelUtil::SetSystemVersionForTesting("5.0.1");
  // The extended attribute: the result says whether the file system took it.
  uint8_t value = 0;
  // Not every file system accepts user attributes, so the result is compared with what getxattr
  // finds instead of being expected to be true. The stored value is one byte, hence the size of 1.
  bool marked = OstrelUtil::addSkipBackupAttributeToItemAtURL(file);
  bool present = getxattr(file.c_str(), "user.com.apple.MobileBackup", &value, 1) == 1;
  EXPECT_EQ(marked, present);
  if (present) {
    EXPECT_EQ(value, 1);
  }
  OstrelUtil::SetSystemVersionForTesting("6.1");
  EXPECT_TRUE(OstrelUtil::addSkipBackupAttributeToItemAtURL(file));
  // A path that does not exist still gives true here, so on these versions the result says nothing
  // about the file itself.
  EXPECT_TRUE(OstrelUtil::addSkipBackupAttributeToItemAtURL((dir_ / "missing").string()))
      << "from 50100 the exclusion holds without acting";
}

TEST_F(OstrelUtilTest, UnameVersionIsReadWhenNotReplaced) {
  // The number depends on the machine running the test, so only a lower bound is checked; 20000
  // stands for 2.0.
  EXPECT_GE(OstrelUtil::getSystemVersionAsAnInteger(), 20000);
  EXPECT_FALSE(OstrelUtil::systemVersion().empty());
}

TEST_F(OstrelUtilTest, FileDirectoryIsPrivateAndSwitchesWithTheVersion) {
  OstrelUtil::SetSystemVersionForTesting("6.0");
  std::string dir = OstrelUtil::filePathDirectory();
  EXPECT_EQ(dir, host::Paths::Current().applicationSupport() + "/OstrelFiles");
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: full access for the owner, none
  // for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  OstrelUtil::SetSystemVersionForTesting("5.0.1");
  EXPECT_EQ(OstrelUtil::filePathDirectory(), host::Paths::Current().caches());
}

TEST_F(OstrelUtilTest, HandleExceptionWritesOnlyWithBothSwitches) {
  // Bit 0 of the mask is the debug switch and bit 1 the error switch, so 0 to 3 covers every
  // combination and only 3 has both on. The log capture is created anew in each pass, which keeps
  // one pass's text out of the next.
  for (int mask = 0; mask < 4; ++mask) {
    host::CaptureLog log;
    OstrelUtil::setDebugLogEnabled(mask & 1);
    OstrelUtil::setShowErrorInLogEnabled(mask & 2);
    OstrelUtil::handleException(OstrelFailure{"Bad", "why", {}});
    EXPECT_EQ(log.text().find("Caught Exception") != std::string::npos, mask == 3) << mask;
    if (mask == 3) {
      EXPECT_NE(log.text().find("Ostrel: Name:Bad Reason:why"), std::string::npos);
      EXPECT_NE(log.text().find("Ostrel: -----------------------------------------"), std::string::npos);
    }
  }
  // Guard must also absorb a standard exception, not just an OstrelFailure.
  EXPECT_NO_THROW(OstrelUtil::Guard([] { throw std::runtime_error("inside"); }));
}

TEST_F(OstrelUtilTest, HardwareIdentifiersNeedAnExistingInterface) {
  // The default interface name does not exist here.
  EXPECT_FALSE(OstrelUtil::getMACUID());
  EXPECT_FALSE(OstrelUtil::getMACBasedUID());
  EXPECT_EQ(OstrelUtil::ostrelGetMacAddress("no/such"), "");

  std::string asked;
  // The replacement notes the name it was asked for and answers only for "eth7", so a result
  // proves that the interface name was taken from the setting.
  OstrelUtil::SetMacLookupForTesting([&](const std::string& name) {
    asked = name;
    return name == "eth7" ? std::string("02:AB:CD:EF:00:11") : std::string();
  });
  host::Settings::Current().Set(OstrelUtil::kInterfaceSetting, "eth7");
  auto mac = OstrelUtil::getMACUID();
  auto based = OstrelUtil::getMACBasedUID();
  EXPECT_EQ(asked, "eth7");
  ASSERT_TRUE(mac && based);
  // The hash covers the 17 characters of the address text, colons included, not the six bytes they
  // stand for.
  EXPECT_EQ(*mac, OstrelUtil::hashData(host::Bytes{'0', '2', ':', 'A', 'B', ':', 'C', 'D', ':', 'E', 'F', ':',
                                                   '0', '0', ':', '1', '1'}));
  // The second identifier hashes a fixed prefix, the address and the device platform joined
  // without separators.
  std::string text = "IPHONE02:AB:CD:EF:00:11" + OstrelUtil::devicePlatform();
  EXPECT_EQ(*based, OstrelUtil::hashData(host::Bytes(text.begin(), text.end())));
  EXPECT_EQ(mac->size(), 20u);
}

TEST_F(OstrelUtilTest, AdvertisingIdentifierOnlyWhenItsSettingEnablesIt) {
  EXPECT_FALSE(OstrelUtil::getIdentifierForAdvertiser());
  host::Settings::Current().Set(host::services::AdvertisingIdentifier::kEnabledSetting, "1");
  auto id = OstrelUtil::getIdentifierForAdvertiser();
  ASSERT_TRUE(id);
  // 36 characters is a UUID in text form: 32 hex digits and four hyphens.
  EXPECT_EQ(id->size(), 36u);
  // The vendor identifier stays absent even with the advertising setting on.
  EXPECT_FALSE(OstrelUtil::getIdentifierForVendor());
}

TEST_F(OstrelUtilTest, PersistentUidStatuses) {
  auto board = host::Pasteboard::Named("com.ostrel.pasteboard", true);
  auto put = [&](const std::string& text) {
    board->setData(host::Bytes(text.begin(), text.end()), "com.ostrel.UID");
  };
  // The status tells how the UID came about: 1 for a new one with nothing stored, 2 for a stored
  // one that passed its check, 3 for a checksum mismatch, 4 for a stored text of the wrong length.
  int status = 0;
  std::string first = OstrelUtil::getCFUUIDBasedUIDAndStatus(&status);
  EXPECT_EQ(status, 1);
  // "ID" followed by a 36-character UUID gives 38.
  EXPECT_EQ(first.size(), 38u);
  EXPECT_EQ(first.substr(0, 2), "ID");
  EXPECT_EQ(OstrelUtil::getCFUUIDBasedUIDAndStatus(&status), first);
  EXPECT_EQ(status, 2) << "the checksum is always eight digits, so the stored value stays valid";

  std::string stored = OstrelUtil::getCFUUIDBasedUIDWithChecksum(first);
  ASSERT_EQ(stored.size(), 46u);
  // The stored text is the 38-character UID plus eight checksum digits, so index 45 is the last
  // digit. The swap always yields a different digit, even when it was already '0'.
  stored[45] = stored[45] == '0' ? '1' : '0';
  put(stored);
  std::string third = OstrelUtil::getCFUUIDBasedUIDAndStatus(&status);
  EXPECT_EQ(status, 3);
  EXPECT_NE(third, first);
  put("short");
  OstrelUtil::getCFUUIDBasedUIDAndStatus(&status);
  EXPECT_EQ(status, 4);
}

TEST_F(OstrelUtilTest, UidChecksumIsTheLongDivision) {
  EXPECT_EQ(OstrelUtil::generateCFUUIDBasedUIDChecksum("abc"), 0u) << "fewer than 32 bits";
  // Four bytes: one step; 0xFFFFFFFF - 0xB2733599.
  EXPECT_EQ(OstrelUtil::generateCFUUIDBasedUIDChecksum("\xFF\xFF\xFF\xFF"), 0xFFFFFFFFu - 0xB2733599u);
  // Below the divisor: T is negative and its low 32 bits are the result.
  EXPECT_EQ(OstrelUtil::generateCFUUIDBasedUIDChecksum("AAAA"),
            static_cast<uint32_t>(0x41414141LL - 0xB2733599LL));
  // The checksum is appended as eight uppercase hex digits, so skipping the four input characters
  // leaves just the digits: 0x41414141 - 0xB2733599 wraps to 0x8ECE0BA8.
  EXPECT_EQ(OstrelUtil::getCFUUIDBasedUIDWithChecksum("AAAA").substr(4), std::string("8ECE0BA8"));
}

TEST_F(OstrelUtilTest, StringAndDataHelpers) {
  EXPECT_EQ(OstrelUtil::encodeToPercentEscapeString("a b/c?d=e&f+é"), "a%20b%2Fc%3Fd%3De%26f%2B%C3%A9");
  // The last '%' has no two hex digits after it, so it is kept as it is.
  EXPECT_EQ(OstrelUtil::decodeFromPercentEscapeString("a%20b%2Fc%C3%A9%"), "a b/cé%");
  std::string header, pairs;
  auto map = OstrelUtil::createParamKeysDictFromUrlParams("a?x=1&y=2", &header, &pairs);
  ASSERT_TRUE(map);
  EXPECT_EQ(header, "a");
  EXPECT_EQ(pairs, "x=1&y=2");
  EXPECT_EQ((*map)["x"], "1");
  EXPECT_EQ((*map)["y"], "2");
  // Without a '?' there is no map, yet the header is still filled with the whole text.
  EXPECT_FALSE(OstrelUtil::createParamKeysDictFromUrlParams("plain", &header, &pairs));
  EXPECT_EQ(header, "plain");

  host::Bytes hay{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  auto r = OstrelUtil::ostrelRangeOfData({7, 8, 9}, hay);
  EXPECT_EQ(r.location, 7u);
  EXPECT_EQ(r.length, 3u);
  // A length of 0 means not found. The byte 9 occurs in the data, but not twice in a row; an empty
  // pattern also counts as not found.
  EXPECT_EQ(OstrelUtil::ostrelRangeOfData({9, 9}, hay).length, 0u);
  EXPECT_EQ(OstrelUtil::ostrelRangeOfData({}, hay).length, 0u);
  // The second argument limits how many bytes are written out, so 0xFF is left off.
  EXPECT_EQ(OstrelUtil::hashDataToHexString({0xAB, 0x01, 0xFF}, 2), "ab01");
  // Both '/' and '.' are escaped, so the result can hold neither a separator nor a ".." step.
  EXPECT_EQ(OstrelUtil::SafeFileComponent("a/../b c_d-9"), "a%2F%2E%2E%2Fb%20c_d-9");
  EXPECT_EQ(*OstrelUtil::convertStrToNum("12.5"), 12.5);
  // The whole text has to be a number; a numeric start such as "12" is not enough.
  EXPECT_FALSE(OstrelUtil::convertStrToNum("12x"));
  std::set<std::string> set;
  EXPECT_TRUE(OstrelUtil::addToSet(set, "a"));
  EXPECT_FALSE(OstrelUtil::addToSet(set, "a"));
}

TEST_F(OstrelUtilTest, OrientationAndScreenBounds) {
  EXPECT_EQ(*OstrelUtil::getOrientationStrFromInterfaceOrientation(3), "landscapeRight");
  EXPECT_FALSE(OstrelUtil::getOrientationStrFromInterfaceOrientation(5));
  // In landscape the 320 by 480 sides change places, and the 480 side comes back as a width of
  // 480.1.
  OstrelUtil::SetScreen({true, 320, 480, 4, 0});
  EXPECT_EQ(OstrelUtil::getCanvasOrientation(), "landscapeLeft");
  EXPECT_EQ(OstrelUtil::currentInterfaceOrientation(), 4) << "device orientation 0 falls back";
  auto bounds = OstrelUtil::screenBounds();
  EXPECT_DOUBLE_EQ(bounds.width, 480.1);
  EXPECT_DOUBLE_EQ(bounds.height, 320);
  // Orientation names are compared without regard to case.
  EXPECT_TRUE(OstrelUtil::canvasInLandscape(std::optional<std::string>("LANDSCAPERIGHT")));
  EXPECT_FALSE(OstrelUtil::canvasInLandscape(std::optional<std::string>("portrait")));
  // With both sides zero and orientation 1, the extra 0.1 shows up in the height instead.
  OstrelUtil::SetScreen({false, 0, 0, 1, 1});
  EXPECT_DOUBLE_EQ(OstrelUtil::screenBounds().height, 0.1);
}

// The view helpers over the host's view tree: a view counts as visible only in the key window,
// not hidden itself, with its centre on the window.
TEST_F(OstrelUtilTest, ViewVisibilityFollowsTheKeyWindow) {
  using host::ui::Rect;
  using host::ui::View;
  using host::ui::Window;
  // The window list outlives a test, so it is emptied first; otherwise the check below for no key
  // window could meet an old one.
  Window::RemoveAllWindowsForTesting();
  auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
  auto other = std::make_shared<Window>(Rect(0, 0, 320, 480));
  auto panel = std::make_shared<View>(Rect(200, 0, 120, 480));  // a parent shifted right
  window->addSubview(panel);
  auto inOther = std::make_shared<View>(Rect(10, 10, 50, 50));
  other->addSubview(inOther);
  auto loose = std::make_shared<View>(Rect(10, 10, 50, 50));
  EXPECT_FALSE(OstrelUtil::viewIsVisible(loose.get())) << "no key window yet";
  other->makeKeyAndVisible();
  // Making this window key takes that role away from the other one, which the later check on
  // inOther relies on.
  window->makeKeyAndVisible();

  // Centres decide the outcome on a window 320 wide. At x 280 with width 60 the centre is 310,
  // inside; at x 300 it is 330, outside. At y -80 with height 100 it is -30, above the top. In the
  // panel, which starts at x 200, the centres are 200 + 50 = 250 and 200 + 90 + 50 = 340; without
  // the parent's offset the latter would wrongly count as 140.
  struct Case {
    const char* name;
    std::shared_ptr<View> parent;  // null: the view is added nowhere
    Rect frame;
    bool hidden;
    bool visible;
  } cases[] = {
      {"on the window", window, Rect(10, 10, 100, 100), false, true},
      {"hidden", window, Rect(10, 10, 100, 100), true, false},
      {"half off the edge, centre on it", window, Rect(280, 10, 60, 60), false, true},
      {"centre past the edge", window, Rect(300, 10, 60, 60), false, false},
      {"centre above the top", window, Rect(10, -80, 60, 100), false, false},
      {"in a shifted parent, centre on the window", panel, Rect(0, 0, 100, 100), false, true},
      {"in a shifted parent, centre past the edge", panel, Rect(90, 0, 100, 100), false, false},
      {"in no window", nullptr, Rect(10, 10, 50, 50), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = std::make_shared<View>(c.frame);
    view->setHidden(c.hidden);
    if (c.parent) c.parent->addSubview(view);
    EXPECT_EQ(OstrelUtil::viewIsVisible(view.get()), c.visible);
    // Taking each view out again leaves the panel as the window's only subview, which the removal
    // check further down expects.
    view->removeFromSuperview();
  }
  EXPECT_FALSE(OstrelUtil::viewIsVisible(inOther.get())) << "its window is not the key window";
  EXPECT_FALSE(OstrelUtil::viewIsVisible(nullptr));
  // The view itself has not changed; only its window became key.
  other->makeKeyAndVisible();
  EXPECT_TRUE(OstrelUtil::viewIsVisible(inOther.get()));

  // An alert window made key.
  EXPECT_FALSE(OstrelUtil::isKeyWindowAlertView());
  auto alert = std::make_shared<Window>(Rect(0, 0, 320, 480));
  alert->setAlertWindow(true);
  alert->makeKeyAndVisible();
  EXPECT_TRUE(OstrelUtil::isKeyWindowAlertView());
  window->makeKeyAndVisible();
  EXPECT_FALSE(OstrelUtil::isKeyWindowAlertView());

  // Removal: from its superview when it has one; otherwise nothing happens.
  auto child = std::make_shared<View>(Rect(0, 0, 10, 10));
  window->addSubview(child);
  OstrelUtil::removeViewFromSuperview(child.get());
  EXPECT_EQ(child->superview(), nullptr);
  EXPECT_TRUE(window->subviews().size() == 1u && window->subviews()[0] == panel);
  OstrelUtil::removeViewFromSuperview(child.get());
  OstrelUtil::removeViewFromSuperview(nullptr);
  Window::RemoveAllWindowsForTesting();
  EXPECT_FALSE(OstrelUtil::isKeyWindowAlertView());
}

TEST_F(OstrelUtilTest, CountersNumberPerKindAndRestart) {
  auto& counters = OstrelAutoIncrement::instance();
  // The counters are one shared instance, so counts left by earlier code are cleared before the
  // first number is expected to be 1.
  counters.resetAll();
  EXPECT_EQ(counters.nextCountFor(2), 1);
  EXPECT_EQ(counters.nextCountFor(2), 2);
  // Kind 1 starts at 1 although kind 2 has already reached 2.
  EXPECT_EQ(counters.nextCountFor(1), 1);
  counters.resetAll();
  EXPECT_EQ(counters.nextCountFor(2), 1);
  counters.resetAll();
}

TEST_F(OstrelUtilTest, HeartbeatTicksOncePerPeriodOnTheMainLoop) {
  // Time on a manual clock moves only through Advance, so the test never waits and the tick count
  // is exact.
  auto loop = std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>());
  host::RunLoop::SetMain(loop);
  int ticks = 0;
  auto token = host::NotificationCenter::Default().AddObserver(OstrelHeartBeater::kNotification, nullptr,
                                                               [&](const host::Notification&) { ++ticks; });
  auto* beater = OstrelHeartBeater::createAndStartInstance(1.0);
  // While a beater exists, a second call returns it and ignores the new period, which stays at
  // 1.0.
  EXPECT_EQ(OstrelHeartBeater::createAndStartInstance(5.0), beater);
  EXPECT_EQ(beater->period(), 1.0);
  // At one tick per second, 3500 ms covers the ticks at 1000, 2000 and 3000; the remaining 500 ms
  // is not a full period.
  loop->Advance(3500);
  EXPECT_EQ(ticks, 3);
  // The observer holds a reference to the local tick counter, so it has to go before the test
  // returns.
  host::NotificationCenter::Default().RemoveObserver(token);
  OstrelHeartBeater::ResetForTesting();
  host::RunLoop::SetMain(nullptr);
}

}  // namespace
