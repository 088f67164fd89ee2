/*
 * Forwards C-string event calls to whichever analytics agent is installed at that moment, writing
 * a log line first. A null event name ends the call before anything is logged or sent.
 */
#include "vuz/platform/AppAnalyticsBridge.h"

#include <string>

#include "host/core/Log.h"
#include "host/core/Value.h"
#include "vuz/platform/AppAnalytics.h"

namespace {

constexpr const char* kLogTag = "Ostrel";

// Needs a non-null text; an empty one passes. The cast matters where char is signed: byte 0xC3
// would otherwise compare as negative and pass.
bool IsAscii(char const* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) > 0x7F) return false;
  }
  return true;
}

}  // namespace

void OS_logEvent(char const* name) {
  if (name == nullptr) return;
  host::Log::Infof(kLogTag, "Ostrel > Logging event: %s", name);
  AppAnalytics::Current().LogEvent(std::string(name));
}

// Note the argument order: value comes before key.
void OS_logEvent(char const* name, char const* value, char const* key, bool timed) {
  if (name == nullptr) return;
  host::Log::Infof(
      kLogTag,
      "Ostrel > Logging event with parameters.\nEvent: %s;\nParameter:%s;\nKey:%s;\nTimed :%s;\n----", name,
      value != nullptr ? value : "(null)", key != nullptr ? key : "(null)", timed ? "Yes" : "No");
  // The parameters are ASCII texts; an entry whose key or value is missing or not ASCII cannot
  // be made, and the event goes without it.
  host::ValueDictionary parameters;
  // The null tests must stay ahead of IsAscii, which dereferences its argument at once.
  if (key != nullptr && value != nullptr && IsAscii(key) && IsAscii(value)) {
    parameters.set(key, host::Value(value));
  } else {
    host::Log::Warningf(kLogTag, "event %s: parameter dropped (missing or not ASCII)", name);
  }
  // Sent even when the entry was dropped, then with an empty dictionary.
  AppAnalytics::Current().LogEvent(std::string(name), parameters, timed);
}

void OS_logEventTimed(char const* name) {
  if (name == nullptr) return;
  host::Log::Infof(kLogTag, "Ostrel > Logging timed event:%s", name);
  AppAnalytics::Current().LogTimedEvent(std::string(name));
}

void OS_endEventTimed(char const* name) {
  if (name == nullptr) return;
  host::Log::Infof(kLogTag, "Ostrel > Ending timed event:%s", name);
  AppAnalytics::Current().EndTimedEvent(std::string(name), host::ValueDictionary());
}
