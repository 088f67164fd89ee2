#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "host/core/Device.h"

namespace host {
namespace {

TEST(DeviceTest, FactsComeFromThisMachine) {
  Settings settings;
  struct utsname system {};
  ASSERT_EQ(uname(&system), 0);
  char hostName[256] = {};
  ASSERT_EQ(gethostname(hostName, sizeof(hostName) - 1), 0);

  const DeviceFacts facts = Device::Facts(settings);
  EXPECT_EQ(facts.name, hostName);
  EXPECT_EQ(facts.systemName, system.sysname);
  EXPECT_EQ(facts.systemVersion, system.release);
  EXPECT_EQ(facts.model, "iPhone");  // from the default machine identifier
  EXPECT_EQ(Device::MachineIdentifier(settings), Device::kDefaultMachine);
  EXPECT_EQ(Device::DeviceClass(settings), "");
}

TEST(DeviceTest, SettingsChooseTheImitatedDevice) {
  Settings settings;
  ASSERT_EQ(settings.LoadText("device.machine = iPod5,1\n"
                              "device.class = \" 6 \"\n"
                              "device.name = \"Living room\"\n"),
            nullptr);
  const DeviceFacts facts = Device::Facts(settings);
  EXPECT_EQ(facts.name, "Living room");
  EXPECT_EQ(facts.model, "iPod");
  EXPECT_EQ(Device::MachineIdentifier(settings), "iPod5,1");
  EXPECT_EQ(Device::DeviceClass(settings), "6");

  settings.Set(Device::kModelKey, "Handset");
  EXPECT_EQ(Device::Facts(settings).model, "Handset");
  // A blank machine identifier is no identifier: the default stands.
  settings.Set(Device::kMachineKey, "  ");
  EXPECT_EQ(Device::MachineIdentifier(settings), Device::kDefaultMachine);
}

TEST(DeviceTest, ModelIsTheLeadingLettersOfTheMachine) {
  struct Case {
    const char* machine;
    const char* model;
  };
  const Case cases[] = {{"iPad2,1", "iPad"}, {"iPhone10,3", "iPhone"}, {"x86_64", "x"}, {"42", ""}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    EXPECT_EQ(Device::ModelFromMachine(c.machine), c.model);
  }
}

}  // namespace
}  // namespace host
