// Device: the facts about the machine the program runs on that the engine's device properties
// report: its name (the host name), model, system name and version (uname), and the machine
// identifier and device class the program imitates, both chosen by settings so any screen
// geometry can be run here. Called by vuz/common's HardwareDevice; stands on Settings.
#pragma once

#include <string>
#include <string_view>

#include "host/core/Settings.h"

namespace host {

struct DeviceFacts {
  std::string name;           // the device's user-visible name
  std::string model;          // the kind of device
  std::string systemName;     // the operating system's name
  std::string systemVersion;  // the operating system's release
};

class Device {
 public:
  // Machine identifier of the imitated device, in the "<Kind><major>,<minor>" form.
  static constexpr const char* kMachineKey = "device.machine";
  static constexpr const char* kDefaultMachine = "iPhone3,1";
  // Device class chosen outright (one of kFirstClass .. kLastClass); empty: derived from the
  // machine. A settings line with another value is a bad line (ClassProblem).
  static constexpr const char* kClassKey = "device.class";
  static constexpr int kFirstClass = 0;
  static constexpr int kLastClass = 9;
  // Model text; empty: the leading letters of the machine identifier.
  static constexpr const char* kModelKey = "device.model";
  // Device name; empty: the host name of this machine.
  static constexpr const char* kNameKey = "device.name";

  // Facts of this machine, with the settings' overrides applied.
  static DeviceFacts Facts(const Settings& settings = Settings::Current());
  static std::string MachineIdentifier(const Settings& settings = Settings::Current());
  // The text of the device-class setting with surrounding blanks removed; empty when unset.
  static std::string DeviceClass(const Settings& settings = Settings::Current());
  // What is wrong with `value` as a device class ("" for a class, surrounding blanks aside, and
  // for an empty value when `emptyMeansNone`): the check of the setting and of --device.
  static std::string ClassProblem(std::string_view value, bool emptyMeansNone = true);
  // The leading letters of a machine identifier ("iPad2,1" gives "iPad").
  static std::string ModelFromMachine(const std::string& machine);
};

}  // namespace host
