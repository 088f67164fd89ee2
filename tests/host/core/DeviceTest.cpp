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

// A device class is one of 0 to 9 (blanks around it aside); a settings line naming anything else
// is a bad line, and the class it would have set stays unset.
TEST(DeviceTest, ADeviceClassIsOneOfZeroToNine) {
  struct Case {
    const char* value;
    bool isClass;
  };
  const Case cases[] = {{"0", true},   {"9", true},    {" 6 ", true},   {"\" 3 \"", true}, {"10", false},
                        {"42", false}, {"-1", false},  {"ipad", false}, {"3.0", false},    {"0x3", false},
                        {"3a", false}, {"\"\"", true}, {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Settings settings;
    const ErrorPtr error = settings.LoadText(std::string("device.class = ") + c.value + "\n", "test.cfg");
    if (c.isClass) {
      EXPECT_EQ(error, nullptr);
    } else {
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->localizedDescription(),
                "test.cfg:1: not a device class from 0 to 9 for key \"device.class\"");
      EXPECT_EQ(Device::DeviceClass(settings), "");
    }
  }
  // An empty value names no class in a file (the machine decides); where a class must be named,
  // it is no class.
  EXPECT_EQ(Device::ClassProblem(""), "");
  EXPECT_NE(Device::ClassProblem("", /*emptyMeansNone=*/false), "");
  EXPECT_EQ(Device::ClassProblem("7", /*emptyMeansNone=*/false), "");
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
