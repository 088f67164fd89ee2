/*
 * Looks up the app's price over HTTPS and hands the result to AppInfo. A bundle identifier becomes
 * a URL on the configured host, the reply is fetched asynchronously, and the first result's price
 * is read from its JSON. Failures take the same way out as prices: Finish gets -1, which AppInfo
 * ignores, so the app type stays undecided. One task is held at a time, and a new lookup cancels
 * the one before it.
 */
#include "modules/AppInfoManager.h"

#include <cjson/cJSON.h>

#include "host/core/Log.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/net/UrlEncoding.h"
#include "host/net/UrlRule.h"

namespace {

constexpr const char* kTag = "modules";

// Initialized for its side effect of registering the setting's default.
const bool kDefaults = host::Settings::DefineDefault(AppInfoManager::kLookupHostSetting, "");

}  // namespace

AppInfoManager::AppInfoManager() {
  (void)kDefaults;
}

AppInfoManager::~AppInfoManager() {
  // The completion handler captures this object by plain pointer, so a running task must not
  // outlast it.
  if (task_) task_->Cancel();
}

// An empty result means no host is set, and doITunesSearch then fails the lookup without touching
// the network.
std::string AppInfoManager::LookupUrl(const std::string& term) {
  const std::string host = host::Settings::Current().Get(kLookupHostSetting);
  if (host.empty()) return {};
  return "https://" + host + "/lookup?bundleId=" + host::net::PercentEncode(term);
}

void AppInfoManager::getAppInfo(const char* bundleId) {
  doITunesSearch(bundleId != nullptr ? bundleId : "");
}

void AppInfoManager::doITunesSearch(const std::string& term) {
  const std::string url = LookupUrl(term);
  if (url.empty()) {
    host::Log::Infof(kTag, "AppInfo: no lookup host is set; the app type stays unknown");
    Finish(-1.0f);
    return;
  }
  if (task_) task_->Cancel();
  if (!client_) client_ = std::make_unique<host::net::HttpClient>(host::RunLoop::Main());
  host::net::HttpRequest request(url);
  request.timeoutSeconds = kTimeoutSeconds;
  request.maxBodyBytes = kMaxReplyBytes;
  // Every hop stays on the lookup host's own origin: a redirect elsewhere (plain http, another
  // port) ends the lookup as failed, and the type stays unknown.
  request.urlRule = host::net::UrlRule::SameOrigin(url);
  task_ = client_->Start(
      std::move(request),
      [this](const host::ErrorPtr& error, const host::net::HttpResponse& response, const host::Bytes& body) {
        // The finished task is dropped first, so a later lookup does not cancel it.
        task_.reset();
        if (error) {
          host::Log::Infof(kTag, "AppInfo: lookup failed: %s", error->localizedDescription().c_str());
          Finish(-1.0f);
          return;
        }
        // Only 200 to 299 counts as success.
        if (response.status < 200 || response.status >= 300 || body.size() > kMaxReplyBytes) {
          host::Log::Infof(kTag, "AppInfo: lookup answered %d with %zu bytes", response.status, body.size());
          Finish(-1.0f);
          return;
        }
        Finish(PriceFromReply(std::string(body.begin(), body.end())));
      });
}

// Reading starts at the first brace, so text before it is skipped. {"results":[{"price":0.99}]}
// gives 0.99; no results, a missing price or an "errorMessage" gives -1. The cJSON type checks
// return false for null, which lets the lookups chain without tests between them.
float AppInfoManager::PriceFromReply(const std::string& reply) {
  const size_t brace = reply.find('{');
  if (brace == std::string::npos) return -1.0f;
  cJSON* root = cJSON_ParseWithLength(reply.c_str() + brace, reply.size() - brace);
  if (root == nullptr) return -1.0f;
  float price = -1.0f;
  if (cJSON_IsObject(root) && cJSON_GetObjectItem(root, "errorMessage") == nullptr) {
    const cJSON* results = cJSON_GetObjectItem(root, "results");
    const cJSON* first = cJSON_IsArray(results) ? cJSON_GetArrayItem(results, 0) : nullptr;
    const cJSON* value = cJSON_IsObject(first) ? cJSON_GetObjectItem(first, "price") : nullptr;
    // Only a number is a price: a text such as "0" must not make a paid copy free.
    if (cJSON_IsNumber(value)) price = static_cast<float>(cJSON_GetNumberValue(value));
  }
  cJSON_Delete(root);
  return price;
}

void AppInfoManager::Finish(float price) {
  AppInfo::GetInstance()->GotResponseFromMarket(price);
}
