#include "host/net/HttpsEndpoint.h"

#include "host/core/Log.h"
#include "host/core/Settings.h"

namespace host::net {

std::string HttpsEndpoint(const std::string& settingKey, const std::string& builtIn, const char* logTag) {
  std::string url = Settings::Current().Get(settingKey);
  if (url.rfind("https://", 0) == 0) return url;
  Log::Warningf(logTag, "setting %s is not an https URL; using %s", settingKey.c_str(), builtIn.c_str());
  return builtIn;
}

}  // namespace host::net
