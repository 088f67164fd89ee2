/*
 * Answers what the device is from the settings first and from the running system second. Facts
 * gathers the whole record, using the host name when no name is set and the letters of
 * MachineIdentifier's result when no model is set. The system name and version come from uname
 * alone. Text settings are trimmed before they are tested, so a value of blanks counts as unset.
 */
#include "host/core/Device.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>

namespace host {

namespace {

// Evaluated when this file's statics are initialised; the && chain registers in this order and
// would stop at the first call that returned false.
const bool kDefaults = Settings::DefineDefault(Device::kMachineKey, Device::kDefaultMachine) &&
                       Settings::DefineDefault(Device::kClassKey, "") &&
                       Settings::DefineValueCheck(
                           Device::kClassKey, [](std::string_view v) { return Device::ClassProblem(v); }) &&
                       Settings::DefineDefault(Device::kModelKey, "") &&
                       Settings::DefineDefault(Device::kNameKey, "");

std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string HostName() {
  // Zeroed, with its last byte kept out of the call, so the text ends in a null even if a long
  // name is cut without one.
  char buffer[256] = {};
  if (gethostname(buffer, sizeof(buffer) - 1) != 0) return {};
  return buffer;
}

}  // namespace

DeviceFacts Device::Facts(const Settings& settings) {
  (void)kDefaults;
  DeviceFacts facts;
  facts.name = Trimmed(settings.Get(kNameKey));
  if (facts.name.empty()) facts.name = HostName();
  facts.model = Trimmed(settings.Get(kModelKey));
  if (facts.model.empty()) facts.model = ModelFromMachine(MachineIdentifier(settings));
  struct utsname system {};
  if (uname(&system) == 0) {
    facts.systemName = system.sysname;
    facts.systemVersion = system.release;
  }
  return facts;
}

std::string Device::MachineIdentifier(const Settings& settings) {
  std::string machine = Trimmed(settings.Get(kMachineKey, kDefaultMachine));
  // A setting that holds only blanks also yields the default machine, so the result is never
  // empty.
  return machine.empty() ? std::string(kDefaultMachine) : machine;
}

std::string Device::DeviceClass(const Settings& settings) {
  return Trimmed(settings.Get(kClassKey));
}

std::string Device::ClassProblem(std::string_view value, bool emptyMeansNone) {
  const std::string text = Trimmed(std::string(value));
  if (text.empty() && emptyMeansNone) return {};
  // The one-character test holds only while both bounds are single digits: " 7 " passes once
  // trimmed, "10" and "07" do not.
  if (text.size() == 1 && text[0] >= '0' + kFirstClass && text[0] <= '0' + kLastClass) return {};
  return "not a device class from " + std::to_string(kFirstClass) + " to " + std::to_string(kLastClass);
}

std::string Device::ModelFromMachine(const std::string& machine) {
  // For "iPhone3,1" the scan stops at n = 6, giving "iPhone"; a text that starts with no letter
  // gives an empty model.
  size_t n = 0;
  while (n < machine.size() && std::isalpha(static_cast<unsigned char>(machine[n]))) ++n;
  return machine.substr(0, n);
}

}  // namespace host
