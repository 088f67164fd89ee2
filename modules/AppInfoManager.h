// AppInfoManager: the store lookup behind AppInfo. One HTTPS GET of
// "https://<host>/lookup?bundleId=<id>" on the host (and port) of the setting
// "appinfo.lookup_host" (empty: no lookup, the same as a failure), redirects followed only
// within that origin, then the price of the first result of the JSON reply, read with cJSON,
// reported to AppInfo::GotResponseFromMarket; every failure reports -1. Only a 2xx answer of at
// most 64 KiB whose price is a JSON number counts. Stands on host/net's HttpClient (main run
// loop) and cJSON.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/core/Value.h"
#include "host/net/HttpClient.h"
#include "modules/AppInfo.h"

class AppInfoManager : public AppInfo::Backend {
 public:
  static constexpr const char* kLookupHostSetting = "appinfo.lookup_host";
  // The most the price lookup's reply may hold (one JSON object of a few results); the transfer
  // stops at the first byte past it.
  static constexpr size_t kMaxReplyBytes = 64 * 1024;
  static constexpr double kTimeoutSeconds = 30.0;

  AppInfoManager();
  ~AppInfoManager() override;

  void RequestPrice(const std::string& bundleId) override { getAppInfo(bundleId.c_str()); }
  void getAppInfo(const char* bundleId);
  void doITunesSearch(const std::string& term);
  // True while a lookup runs.
  bool busy() const { return task_ != nullptr; }

  // The price in a lookup reply, or -1: the JSON from the first "{" on, with no "errorMessage"
  // member, whose "results" array's first element has a numeric "price" (members matched
  // without regard to case).
  static float PriceFromReply(const std::string& reply);
  // The lookup URL for a term; empty when no host is set.
  static std::string LookupUrl(const std::string& term);

 private:
  void Finish(float price);

  std::unique_ptr<host::net::HttpClient> client_;
  std::shared_ptr<host::net::HttpTask> task_;
};
