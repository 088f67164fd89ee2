// Fuzz target for the store lookup's reply: any bytes give a price or -1, never a crash; the
// decision then takes whatever came out.
#include <memory>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "modules/AppInfoManager.h"

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  for (const char* text : {R"({"resultCount":1,"results":[{"price":0.99,"name":"x"}]})",
                           R"(junk{"errorMessage":"no"})", R"({"results":[{"price":"0"}]})",
                           R"({"results":[[1,2],{"price":1e308}]})"}) {
    seeds.emplace_back(text, text + std::char_traits<char>::length(text));
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const float price = AppInfoManager::PriceFromReply(std::string(reinterpret_cast<const char*>(data), size));
  auto settings = std::make_shared<AppInfo::SettingsHook>();
  AppInfo::GetInstance()->SetSettingsHook(settings);
  AppInfo::GetInstance()->GotResponseFromMarket(price);
  const int32_t type = settings->GetAppType();
  if (type < AppInfo::kAppTypeUnknown || type > AppInfo::kAppTypePaid) std::abort();
  if (!(price >= 0.0f) && type != AppInfo::kAppTypeUnknown) std::abort();
  return 0;
}
