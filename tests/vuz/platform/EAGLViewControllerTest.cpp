#include <gtest/gtest.h>

#include "host/core/PropertyList.h"
#include "tests/vuz/platform/RuntimeFixture.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/platform/EAGLViewController.h"

namespace {

TEST(EAGLViewControllerTest, RotationFollowsTheInformationFilesList) {
  runtimetest::RuntimeEnvironment env;
  host::ValueDictionary info;
  info.set("UISupportedInterfaceOrientations",
           host::Value(host::ValueArray{host::Value("UIInterfaceOrientationLandscapeRight"),
                                        host::Value("UIInterfaceOrientationLandscapeLeft")}));
  ASSERT_EQ(host::PropertyList::WriteToFile(env.bundle() + "/Info.plist", host::Value(info),
                                            host::PropertyListFormat::Xml),
            nullptr);

  auto controller = EAGLViewController::init();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(EAGLViewController::sharedEAGLViewController(), controller.get());
  EXPECT_EQ(EAGLViewController::init(), nullptr);  // one instance only
  EXPECT_EQ(controller->supportedInterfaceOrientations(), 24);

  const struct {
    int orientation;
    bool yes;
  } cases[] = {{1, false}, {2, false}, {3, true}, {4, true}, {7, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(controller->shouldAutorotateToInterfaceOrientation(c.orientation), c.yes) << c.orientation;
  }
  EXPECT_EQ(controller->statusBarOrientation(), 4);

  controller->forceOrientation(1);
  EXPECT_FALSE(controller->shouldAutorotateToInterfaceOrientation(3));
  EXPECT_EQ(controller->statusBarOrientation(), 1);
  controller->stopForcingOrientaion();
  EXPECT_EQ(controller->statusBarOrientation(), 4);

  controller->willRotateToInterfaceOrientation(4, 0.3);
  EXPECT_EQ(VUZ::Common::HardwareDevice::GetOrientation(), 1);
  controller->willRotateToInterfaceOrientation(1, 0.3);
  EXPECT_EQ(VUZ::Common::HardwareDevice::GetOrientation(), 1);
  controller->willRotateToInterfaceOrientation(3, 0.3);
  EXPECT_EQ(VUZ::Common::HardwareDevice::GetOrientation(), 2);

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

}  // namespace
