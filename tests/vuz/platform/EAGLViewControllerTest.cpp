/*
 * Drives the view controller by direct calls, with orientations given as UIKit's numbers: 1 and 2
 * portrait, 3 and 4 landscape. The allowed set comes from the bundle's Info.plist, a forced
 * orientation overrides it for a while, and a turn is passed on to the engine's HardwareDevice
 * and, by notification, to text fields.
 */
#include <gtest/gtest.h>

#include "host/core/NotificationCenter.h"
#include "host/core/PropertyList.h"
#include "host/ui/TextInput.h"
#include "tests/vuz/platform/RuntimeFixture.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/SysInputBox.h"
#include "vuz/platform/EAGLViewController.h"

namespace {

TEST(EAGLViewControllerTest, RotationFollowsTheInformationFilesList) {
  runtimetest::RuntimeEnvironment env;
  host::ValueDictionary info;
  info.set("UISupportedInterfaceOrientations",
           host::Value(host::ValueArray{host::Value("UIInterfaceOrientationLandscapeRight"),
                                        host::Value("UIInterfaceOrientationLandscapeLeft")}));
  // WriteToFile returns an error object, so null means the file was written.
  ASSERT_EQ(host::PropertyList::WriteToFile(env.bundle() + "/Info.plist", host::Value(info),
                                            host::PropertyListFormat::Xml),
            nullptr);

  auto controller = EAGLViewController::init();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(EAGLViewController::sharedEAGLViewController(), controller.get());
  EXPECT_EQ(EAGLViewController::init(), nullptr);  // one instance only
  // One bit per orientation: 1 << 3 for landscape right plus 1 << 4 for landscape left gives 8 +
  // 16 = 24.
  EXPECT_EQ(controller->supportedInterfaceOrientations(), 24);

  const struct {
    int orientation;
    bool yes;
  } cases[] = {{1, false}, {2, false}, {3, true}, {4, true}, {7, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(controller->shouldAutorotateToInterfaceOrientation(c.orientation), c.yes) << c.orientation;
  }
  EXPECT_EQ(controller->statusBarOrientation(), 4);

  // Forcing 1 works though the list lacks it, and it shuts out 3, which the list allows. Once
  // forcing stops, the status bar is back at 4.
  controller->forceOrientation(1);
  EXPECT_FALSE(controller->shouldAutorotateToInterfaceOrientation(3));
  EXPECT_EQ(controller->statusBarOrientation(), 1);
  controller->stopForcingOrientaion();
  EXPECT_EQ(controller->statusBarOrientation(), 4);

  // The engine numbers landscape its own way: 4 becomes 1 and 3 becomes 2. The portrait turn in
  // between leaves the reading at 1.
  controller->willRotateToInterfaceOrientation(4, 0.3);
  EXPECT_EQ(VUZ::Common::HardwareDevice::GetOrientation(), 1);
  controller->willRotateToInterfaceOrientation(1, 0.3);
  EXPECT_EQ(VUZ::Common::HardwareDevice::GetOrientation(), 1);
  controller->willRotateToInterfaceOrientation(3, 0.3);
  EXPECT_EQ(VUZ::Common::HardwareDevice::GetOrientation(), 2);

  // Destroying the controller clears the shared pointer. Without that, init would go on returning
  // null, since it refuses a second instance.
  controller.reset();
  EXPECT_EQ(EAGLViewController::sharedEAGLViewController(), nullptr);
}

TEST(EAGLViewControllerTest, WithoutAnInformationFileNoOrientationIsAllowed) {
  runtimetest::RuntimeEnvironment env;
  auto controller = EAGLViewController::init();
  ASSERT_NE(controller, nullptr);
  EXPECT_TRUE(controller->orientationArray().empty());
  EXPECT_FALSE(controller->shouldAutorotateToInterfaceOrientation(3));
}

// Each turn of the view tells the native fields over it, which attach to the view again.
TEST(EAGLViewControllerTest, ATurnReattachesTheSystemTextBox) {
  runtimetest::RuntimeEnvironment env;
  auto controller = EAGLViewController::init();
  ASSERT_NE(controller, nullptr);
  int turns = 0;
  const host::NotificationCenter::ObserverToken observer = host::NotificationCenter::Default().AddObserver(
      VUZ::GUI::InputView::kOrientationDidChange, nullptr, [&](const host::Notification&) { ++turns; });
  VUZ::GUI::InputView field(10, 20, 100, 30, 8, 12);
  // The baseline is read after construction, so attachments made while the field was built do not
  // count as turns.
  const int attached = field.tField()->Attachments();
  controller->willRotateToInterfaceOrientation(4, 0.3);
  controller->willRotateToInterfaceOrientation(3, 0.3);
  EXPECT_EQ(turns, 2);
  EXPECT_EQ(field.tField()->Attachments(), attached + 2);
  // The observer's callback holds a reference to the local counter, so it must be gone before the
  // test returns.
  host::NotificationCenter::Default().RemoveObserver(observer);
}
}  // namespace
