/*
 * Checks HardwareDevice: how a machine identifier or a class setting becomes a target number, what
 * screen geometry and art flags follow from that number, and how the property table is filled from
 * the bundle's information file and from the host. HardwareDevice keeps its answers in statics, so
 * the fixture resets them and installs fresh settings and paths around each test. Settings have to
 * be written before the first query, because the target and the graphics quality are computed once
 * and then kept. Tests that need a second answer reset the statics again inside their loops.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/core/Device.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/Settings.h"
#include "tests/support/HostilePlists.h"
#include "tests/support/TempDir.h"
#include "vuz/common/HardwareDevice.h"

namespace VUZ::Common {
namespace {

using HD = HardwareDevice;

// Fresh settings, a bundle folder of its own and every static of HardwareDevice at its start.
class HardwareDeviceTest : public ::testing::Test {
 protected:
  // SetCurrent hands back the object it replaces, and both are kept so that TearDown can put them
  // back. The reset comes last, when the new settings and paths are already current.
  void SetUp() override {
    previousSettings_ = host::Settings::SetCurrent(std::make_shared<host::Settings>());
    previousPaths_ = host::Paths::SetCurrent(
        std::make_shared<host::Paths>((temp_ / "data").string(), (temp_ / "bundle").string()));
    // Opening an output file does not create its folder, so this one must exist before a test
    // writes an information file into it.
    std::filesystem::create_directories(temp_ / "bundle");
    HD::ResetForTesting();
  }
  // The statics are cleared first, so nothing computed from this test's settings is left for the
  // next one. temp_ is a member and goes away only after this, when the current paths no longer
  // name its folder.
  void TearDown() override {
    HD::ResetForTesting();
    host::Paths::SetCurrent(previousPaths_);
    host::Settings::SetCurrent(previousSettings_);
  }

  // Takes effect only while the target is not yet computed, so call it after a reset and before
  // anything that asks for the target or the geometry.
  void UseClass(const char* deviceClass) {
    host::Settings::Current().Set(host::Device::kClassKey, deviceClass);
  }
  void UseMachine(const char* machine) { host::Settings::Current().Set(host::Device::kMachineKey, machine); }
  std::string InfoPath() const { return (temp_ / "bundle" / HD::kInfoFileName).string(); }
  // WriteToFile returns null on success. A failed ASSERT here leaves only this helper and not the
  // test that called it, and it is the reason the helper must return void.
  void WriteInfo(const host::Value& root) {
    ASSERT_EQ(host::PropertyList::WriteToFile(InfoPath(), root, host::PropertyListFormat::Xml), nullptr);
  }
  // Turns a null text into "", so an entry never filled compares equal to an empty one. The index
  // must lie inside the table, since GetProperty returns null for others and the result is
  // dereferenced.
  static std::string Property(HD::EProperty index) {
    const char* text = HD::GetProperty(index)->toCharArray();
    return text != nullptr ? text : "";
  }

  testsupport::TempDir temp_;
  std::shared_ptr<host::Settings> previousSettings_;
  std::shared_ptr<host::Paths> previousPaths_;
};

TEST_F(HardwareDeviceTest, MachineIdentifierChoosesTheClassFirstMatchWins) {
  struct Case {
    const char* machine;
    int target;
  };
  // Case does not matter: "IPHONE3,3" gives 4 like "iPhone3,1". "iPod5,1" is class 5 but "iPod5,2"
  // drops to 3, so there the number after the comma counts. Unknown and empty names end in 3 as
  // well.
  const Case cases[] = {
      {"iPhone1,1", 3},
      {"iPhone2,1", 3},
      {"iPhone3,1", 4},
      {"iPhone4,1", 4},
      {"iPod4,1", 4},
      {"iPad1,1", 6},
      {"iPad2,1", 6},
      {"iPhone5,2", 5},
      {"iPod5,1", 5},
      {"iPod5,2", 3},
      {"IPHONE3,3", 4},
      {"x86_64", 3},
      {"", 3},
      // "iphone3" is tested before "ipad", "ipad" before "iphone5".
      {"iPhone3-iPad", 4},
      {"iPad-iPhone5", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    EXPECT_EQ(HD::TargetOfMachine(c.machine), c.target);
  }
}

TEST_F(HardwareDeviceTest, TargetComesFromTheMachineSettingAndIsKept) {
  UseMachine("iPad2,1");
  // Must be in place before the first GetTarget, the call that computes the target and logs the
  // machine.
  host::CaptureLog log;
  EXPECT_EQ(HD::GetTarget(), 6);
  EXPECT_TRUE(log.Contains("iPad2,1"));
  EXPECT_STREQ(HD::GetMachineName().toCharArray(), "iPad2,1");

  UseMachine("iPhone5,2");
  EXPECT_EQ(HD::GetTarget(), 6);  // computed once for the life of the process
  // Still one line in total: the second call returned the kept 6 without computing or logging
  // again.
  EXPECT_EQ(log.lines().size(), 1u);
}

// With no machine set, the default one leads to class 4. High resolution here means a content
// scale of 2; HasHighResolution is false for that class in the geometry table below.
TEST_F(HardwareDeviceTest, DefaultMachineIsAHighResolutionPhone) {
  EXPECT_STREQ(HD::GetMachineName().toCharArray(), host::Device::kDefaultMachine);
  EXPECT_EQ(HD::GetTarget(), 4);
}

TEST_F(HardwareDeviceTest, ClassSettingOverridesTheMachine) {
  UseMachine("iPad2,1");
  // Blanks around the number are accepted. The machine alone would give 6, so an 8 can come only
  // from the class setting.
  UseClass(" 8 ");
  EXPECT_EQ(HD::GetTarget(), 8);
}

TEST_F(HardwareDeviceTest, UnusableClassSettingFallsBackToTheMachine) {
  // "12" and "-1" lie outside the classes 0 to 9 used below, "abc" is no number, and "5x" has text
  // after its digit.
  for (const char* bad : {"12", "-1", "abc", "5x"}) {
    SCOPED_TRACE(bad);
    // Drops the target kept from the previous round; without this only the first bad value would
    // be examined.
    HD::ResetForTesting();
    UseMachine("iPhone5,1");
    UseClass(bad);
    host::CaptureLog log;
    EXPECT_EQ(HD::GetTarget(), 5);
    // The target alone cannot tell whether "5x" was refused, because reading it as 5 gives the
    // same answer as the machine. The warning shows that the setting was rejected.
    EXPECT_EQ(log.Count(host::LogLevel::kWarning), 1u);
  }
}

// Every device class: logical screen, pixel size, content scale and what follows from them.
TEST_F(HardwareDeviceTest, GeometryOfEveryDeviceClass) {
  // w and h are logical points, pw and ph the pixel size, s the content scale. logicScale is view
  // pixels per point, and in each row it equals ph * s / h: 768 * 1 / 384 = 2 for class 2, 480 * 1
  // / 320 = 1.5 for class 7.
  struct Case {
    const char* deviceClass;
    int w, h, pw, ph;
    float s, logicScale;
    bool highResolution, support2x;
    const char* root;
  };
  // support2x is true exactly in the rows whose logicScale is 2, while highResolution is true only
  // for classes 2 and 6. A 1.5 screen such as class 7 therefore uses single-size art.
  const Case cases[] = {
      {"0", 480, 320, 480, 320, 1.0f, 1.0f, false, false, "res/"},
      {"1", 480, 320, 480, 320, 2.0f, 2.0f, false, true, "res/"},
      {"2", 512, 384, 1024, 768, 1.0f, 2.0f, true, true, "res/"},
      {"3", 480, 320, 480, 320, 1.0f, 1.0f, false, false, ""},
      {"4", 480, 320, 480, 320, 2.0f, 2.0f, false, true, ""},
      {"5", 568, 320, 568, 320, 2.0f, 2.0f, false, true, ""},
      {"6", 512, 384, 1024, 768, 1.0f, 2.0f, true, true, ""},
      {"7", 533, 320, 800, 480, 1.0f, 1.5f, false, false, ""},
      {"8", 512, 300, 1024, 600, 1.0f, 2.0f, false, true, ""},
      {"9", 480, 320, 480, 320, 1.0f, 1.0f, false, false, "res/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("class ") + c.deviceClass);
    // Without the reset each later row would still be answered with class 0, kept from the first.
    HD::ResetForTesting();
    UseClass(c.deviceClass);
    int w = 0, h = 0, pw = 0, ph = 0;
    float s = 0;
    HD::GetSize(w, h, pw, ph, s);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(pw, c.pw);
    EXPECT_EQ(ph, c.ph);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(HD::GetScreenWidth(), c.w);
    EXPECT_EQ(HD::GetScreenHeight(), c.h);
    EXPECT_EQ(HD::GetContentScaleFactor(), c.s);
    EXPECT_EQ(HD::GetLogicScreenScale(), c.logicScale);
    // The screen's points fill the view's pixels, every one of them.
    int vx = -1, vy = -1, vw = 0, vh = 0;
    // The origin starts at -1, so an output that GetViewport left unwritten could not pass for the
    // expected 0. For class 1 the view is 480 * 2 by 320 * 2, which is 960 by 640.
    HD::GetViewport(vx, vy, vw, vh);
    EXPECT_EQ((std::vector<int>{vx, vy, vw, vh}),
              (std::vector<int>{0, 0, static_cast<int>(c.pw * c.s), static_cast<int>(c.ph * c.s)}));
    EXPECT_EQ(HD::HasHighResolution(), c.highResolution);
    EXPECT_EQ(HD::Support2X(), c.support2x);
    // The root's text may be null when there is no prefix; EXPECT_STREQ treats null and "" as
    // different, so null is read as "" first.
    EXPECT_STREQ(HD::GetRoot().toCharArray() ? HD::GetRoot().toCharArray() : "", c.root);
  }
}

TEST_F(HardwareDeviceTest, ClassSevenFollowsTheStoredPhysicalSize) {
  struct Case {
    int physicalW, physicalH;
    int w, h, pw, ph;
    float logicScale;
    int viewport[4];
  };
  // The points follow from the height: 480 / 320 = 1.5, and 854 / 1.5 = 569.3 is cut to 569. In
  // the last row the scale comes from the width, 960 / 480 = 2. The 320 points then need 640
  // pixels on a screen 320 high, so the view is centred at (320 - 640) / 2 = -160.
  const Case cases[] = {
      // 533 points at 1.5 end at 799.75 pixels, 569 at 853.75: the view reaches the last column.
      {0, 0, 533, 320, 800, 480, 1.5f, {0, 0, 800, 480}},      // nothing stored
      {800, 480, 533, 320, 800, 480, 1.5f, {0, 0, 800, 480}},  // at most 800 wide
      {854, 480, 569, 320, 854, 480, 1.5f, {0, 0, 854, 480}},  // wider
      {480, 320, 480, 320, 480, 320, 1.0f, {0, 0, 480, 320}},  // a 320-high screen keeps its own size
      {960, 320, 480, 320, 960, 320, 2.0f, {0, -160, 960, 640}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.physicalW << "x" << c.physicalH);
    HD::ResetForTesting();
    UseClass("7");
    // The stored size is written straight into the statics, after the reset and before GetSize
    // first uses it.
    HD::m_nPhysicalWidth = c.physicalW;
    HD::m_nPhysicalHeight = c.physicalH;
    int w = 0, h = 0, pw = 0, ph = 0;
    float s = 0;
    HD::GetSize(w, h, pw, ph, s);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(pw, c.pw);
    EXPECT_EQ(ph, c.ph);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(HD::GetLogicScreenScale(), c.logicScale);
    int vx = -1, vy = -1, vw = 0, vh = 0;
    HD::GetViewport(vx, vy, vw, vh);
    EXPECT_EQ((std::vector<int>{vx, vy, vw, vh}),
              (std::vector<int>{c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]}));
  }
}

TEST_F(HardwareDeviceTest, Support2XFlagForcesDoubleArt) {
  UseClass("3");
  EXPECT_FALSE(HD::Support2X());
  // Support2X has already answered false once, so the change to true shows that the flag is read
  // on each call and not kept like the target.
  HD::m_Support2X = true;
  EXPECT_TRUE(HD::Support2X());
}

TEST_F(HardwareDeviceTest, HighQualityGraphicsByMachine) {
  struct Case {
    const char* machine;
    bool highQuality;
  };
  // This choice is separate from the target class: "iPod5,1" is class 5 above, yet it does not
  // count as high quality, while "iPod4,1" does. Case is ignored here too.
  const Case cases[] = {
      {"iPhone1,1", false}, {"iPhone1,2", false}, {"iPhone1,3", true}, {"iPhone3,1", true},
      {"iPod1,1", false},   {"iPod2,1", true},    {"iPod3,1", false},  {"iPod4,1", true},
      {"iPod5,1", false},   {"iPad1,1", true},    {"iPad3,4", true},   {"IPOD2,1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    EXPECT_EQ(HD::HighQualityOfMachine(c.machine), c.highQuality);
  }
  // The loop passes each machine as an argument and leaves the kept answer unset, so this setting
  // is the one the first HasHighQualityGraphics call sees.
  UseMachine("iPhone1,2");
  EXPECT_FALSE(HD::HasHighQualityGraphics());
  UseMachine("iPad2,1");
  EXPECT_FALSE(HD::HasHighQualityGraphics());  // computed once
}

TEST_F(HardwareDeviceTest, RotationIsOffAndLeavesMatricesAlone) {
  EXPECT_FALSE(HD::HasRotation());
  VUZ::Math::Matrix m;
  m.Translate(10.0f, 0.0f, 0.0f);
  const VUZ::Math::Matrix before = m;
  HD::ApplyVPRotMatrix(m);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.GetValues()[i], before.GetValues()[i]);
  // With rotation off the matrix is never filled, not even its last element. Multiplying by it
  // would wipe out m, so ApplyVPRotMatrix has to skip the product.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(HD::VP_ROT_MATRIX.GetValues()[i], 0.0f);
}

TEST_F(HardwareDeviceTest, RotationSwapsTheScreenAndTurnsTheViewport) {
  // Set before the geometry is first asked for. Class 6 is normally 512 by 384 points and 1024 by
  // 768 pixels; both pairs come back swapped.
  HD::m_bHasRotation = true;
  UseClass("6");
  int w = 0, h = 0, pw = 0, ph = 0;
  float s = 0;
  HD::GetSize(w, h, pw, ph, s);
  EXPECT_EQ(w, 384);
  EXPECT_EQ(h, 512);
  EXPECT_EQ(pw, 768);
  EXPECT_EQ(ph, 1024);

  // m x R applies the rotation first: (1, 0, 0) turns to (0, -1, 0), then moves by 10 in x.
  VUZ::Math::Matrix m;
  m.Translate(10.0f, 0.0f, 0.0f);
  HD::ApplyVPRotMatrix(m);
  const VUZ::Math::Vector3 p = m.TransformPoint(VUZ::Math::Vector3(1.0f, 0.0f, 0.0f));
  EXPECT_NEAR(p.x, 10.0f, 1e-5f);
  EXPECT_NEAR(p.y, -1.0f, 1e-5f);
  EXPECT_NEAR(p.z, 0.0f, 1e-5f);
  // A tolerance of 0 asks for exactly 1. The matrix is all zeros while rotation is off, so this
  // shows that it has been filled by now.
  EXPECT_NEAR(HD::VP_ROT_MATRIX.GetValues()[15], 1.0f, 0.0f);
}

TEST_F(HardwareDeviceTest, OrientationStartsLandscapeRight) {
  EXPECT_EQ(HD::GetOrientation(), 2);
  HD::SetOrientation(1);
  EXPECT_EQ(HD::GetOrientation(), 1);
  int a = 3, b = 7;
  HD::exchangeWidthAndHeight(a, b);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 3);
}

TEST_F(HardwareDeviceTest, CollectPropertiesReadsTheBundleAndTheDevice) {
  // CFBundleIdentifier is in the file, but none of the entries checked below takes its value.
  host::ValueDictionary info{
      {"CFBundleDisplayName", "Skyvexer!"},
      {"CFBundleVersion", "1.4.2"},
      {"FBApiKey", "apikey-0123456789"},
      {"FBSecretCode", "secret-9876543210"},
      {"OSTREL_ID", "OSTREL-KEY-42"},
      {"GAMEID", "77"},
      {"PUSHNOTIFICATIONSERVER", "push.example.test"},
      {"PUSHNOTIFICATIONMODE", "sandbox"},
      {"CFBundleIdentifier", "com.example.skyvexer"},
  };
  // The file, the device name and the machine must all be in place before CollectProperties, which
  // copies them into the table.
  WriteInfo(host::Value(info));
  host::Settings::Current().Set(host::Device::kNameKey, "Test Phone");
  UseMachine("iPad3,4");

  host::CaptureLog log;
  HD::CollectProperties();

  // The system name and version come from the machine running the test, so the expected values are
  // read from uname instead of being written down.
  struct utsname system {};
  ASSERT_EQ(uname(&system), 0);
  struct Case {
    HD::EProperty index;
    std::string value;
  };
  // The model is the machine identifier cut down to its family, so "iPad3,4" gives "iPad". The two
  // unused entries stay empty.
  const Case cases[] = {
      {HD::PROPERTY_APP_NAME, "Skyvexer!"},
      {HD::PROPERTY_UNUSED_1, ""},
      {HD::PROPERTY_UNUSED_2, ""},
      {HD::PROPERTY_APP_VERSION, "1.4.2"},
      {HD::PROPERTY_DEVICE_NAME, "Test Phone"},
      {HD::PROPERTY_FB_API_KEY, "apikey-0123456789"},
      {HD::PROPERTY_FB_SECRET_CODE, "secret-9876543210"},
      {HD::PROPERTY_DEVICE_MODEL, "iPad"},
      {HD::PROPERTY_SYSTEM_NAME, system.sysname},
      {HD::PROPERTY_SYSTEM_VERSION, system.release},
      {HD::PROPERTY_OSTREL_ID, "OSTREL-KEY-42"},
      {HD::PROPERTY_GAME_ID, "77"},
      {HD::PROPERTY_PUSH_SERVER, "push.example.test"},
      {HD::PROPERTY_PUSH_MODE, "sandbox"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.index));
    EXPECT_EQ(Property(c.index), c.value);
    // GetProperty returns the address of the table's own entry and not a copy, so a caller sees
    // later changes to it.
    EXPECT_EQ(HD::GetProperty(c.index), &HD::m_appProperties[c.index]);
  }
  EXPECT_STREQ(HD::GetOSVer().toCharArray(), system.release);
  EXPECT_STREQ(HD::GetKorvaneGameVersion().toCharArray(), "1.4.2");

  // Every stored value is logged except the two secrets, which show as the mask.
  EXPECT_TRUE(log.Contains("Skyvexer!"));
  EXPECT_TRUE(log.Contains("OSTREL-KEY-42"));
  EXPECT_FALSE(log.Contains("apikey-0123456789"));
  EXPECT_FALSE(log.Contains("secret-9876543210"));
  // Looks for the digits alone, so a log that showed only the tail of the key would fail too.
  EXPECT_FALSE(log.Contains("0123456789"));
  EXPECT_EQ(log.text().find(host::Settings::kMask) != std::string::npos, true);
  EXPECT_TRUE(HD::IsSecretProperty(HD::PROPERTY_FB_API_KEY));
  EXPECT_TRUE(HD::IsSecretProperty(HD::PROPERTY_FB_SECRET_CODE));
  EXPECT_FALSE(HD::IsSecretProperty(HD::PROPERTY_OSTREL_ID));
}

TEST_F(HardwareDeviceTest, DeviceNameDefaultsToTheHostName) {
  // The bundle has no information file here, and the device's own entries are filled all the same.
  HD::CollectProperties();
  EXPECT_EQ(Property(HD::PROPERTY_DEVICE_NAME), host::Device::Facts().name);
  EXPECT_EQ(Property(HD::PROPERTY_DEVICE_MODEL), "iPhone");  // from the default machine
}

// Whatever is wrong with the information file, its entries stay empty and the device's are
// still filled.
TEST_F(HardwareDeviceTest, UnusableInformationFileLeavesBundleEntriesEmpty) {
  struct Case {
    const char* name;
    std::string bytes;  // empty: no file
  };
  // The array case is a well-formed property list that is refused only because its root is not a
  // dictionary. The other cases here fail earlier, when the file is opened or parsed.
  std::vector<Case> cases = {
      {"missing", ""},
      {"garbage", "this is not a property list \x01\x02"},
      {"truncated binary", std::string("bplist00\xd1\x01\x02", 11)},
      {"array root",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>"},
  };
  // Nested far too deep, or expanding to far too many objects: refused before they are read.
  for (const testsupport::HostilePlist& hostile : testsupport::HostilePlists()) {
    // Copying by iterators keeps zero bytes, where building the string from a C pointer would stop
    // at the first one.
    cases.push_back({hostile.name, std::string(hostile.bytes.begin(), hostile.bytes.end())});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HD::ResetForTesting();
    // Clears the file of the previous round; remove does not complain when there is none.
    std::filesystem::remove(InfoPath());
    if (!c.bytes.empty()) std::ofstream(InfoPath(), std::ios::binary) << c.bytes;
    host::CaptureLog log;
    HD::CollectProperties();
    EXPECT_EQ(log.Count(host::LogLevel::kWarning), 1u);
    for (HD::EProperty index : {HD::PROPERTY_APP_NAME, HD::PROPERTY_APP_VERSION, HD::PROPERTY_FB_API_KEY,
                                HD::PROPERTY_FB_SECRET_CODE, HD::PROPERTY_OSTREL_ID, HD::PROPERTY_GAME_ID,
                                HD::PROPERTY_PUSH_SERVER, HD::PROPERTY_PUSH_MODE}) {
      // Compares with null directly, because the Property helper would turn a null text into ""
      // and hide the difference.
      EXPECT_EQ(HD::GetProperty(index)->toCharArray(), nullptr);
    }
    EXPECT_FALSE(Property(HD::PROPERTY_SYSTEM_NAME).empty());
    // An empty version formats as empty text, not as a null marker.
    EXPECT_EQ(HD::GetKorvaneGameVersion().Length(), 0);
  }
}

TEST_F(HardwareDeviceTest, EntriesThatAreNotAsciiTextAreIgnored) {
  host::ValueDictionary info{
      {"CFBundleDisplayName", "Sk\xC3\xBFvexer"},  // not ASCII
      {"CFBundleVersion", host::Value(int64_t{14})},
      {"GAMEID", host::Value(host::ValueArray{host::Value("1")})},
      {"OSTREL_ID", "kept"},
  };
  WriteInfo(host::Value(info));
  host::CaptureLog log;
  HD::CollectProperties();
  EXPECT_EQ(Property(HD::PROPERTY_APP_NAME), "");
  EXPECT_EQ(Property(HD::PROPERTY_APP_VERSION), "");
  EXPECT_EQ(Property(HD::PROPERTY_GAME_ID), "");
  EXPECT_EQ(Property(HD::PROPERTY_OSTREL_ID), "kept");
  // One warning each for the name, the number and the array. Keys that are absent from the file,
  // such as FBApiKey, add none.
  EXPECT_EQ(log.Count(host::LogLevel::kWarning), 3u);
}

TEST_F(HardwareDeviceTest, AddPropertyStoresOnlyWhatItCan) {
  // The last argument says whether text beyond ASCII is accepted: false refuses it, true allows
  // valid UTF-8.
  HD::AddProperty("first", HD::PROPERTY_GAME_ID, false);
  HD::AddProperty(nullptr, HD::PROPERTY_GAME_ID, false);
  EXPECT_EQ(Property(HD::PROPERTY_GAME_ID), "first");  // null leaves the entry

  HD::AddProperty("J\xC3\xBCrgen's phone", HD::PROPERTY_DEVICE_NAME, true);
  EXPECT_EQ(Property(HD::PROPERTY_DEVICE_NAME), "J\xC3\xBCrgen's phone");
  HD::AddProperty("J\xC3\xBCrgen", HD::PROPERTY_GAME_ID, false);  // ASCII asked for
  EXPECT_EQ(Property(HD::PROPERTY_GAME_ID), "first");
  // In order: a byte that never occurs in UTF-8, a sequence cut short, three overlong spellings of
  // "/", the surrogate U+D800, and U+110000, one past the last code point. Each must leave the
  // earlier name in place.
  for (const char* bad : {"\xFF", "a\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF",
                          "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    HD::AddProperty(bad, HD::PROPERTY_DEVICE_NAME, true);
    EXPECT_EQ(Property(HD::PROPERTY_DEVICE_NAME), "J\xC3\xBCrgen's phone");
  }
}

TEST_F(HardwareDeviceTest, IndexesOutsideTheTableAreRefused) {
  host::CaptureLog log;
  // The table has 14 entries, 0 to 13, so 14 is the first index past its end.
  for (int index : {-1, 14, 1000}) {
    SCOPED_TRACE(index);
    const auto property = static_cast<HD::EProperty>(index);
    EXPECT_EQ(HD::GetProperty(property), nullptr);
    HD::AddProperty("x", property, false);
  }
  // Three indexes, each refused once by GetProperty and once by AddProperty, make six errors.
  EXPECT_EQ(log.Count(host::LogLevel::kError), 6u);
}

}  // namespace
}  // namespace VUZ::Common
