// OstrelReachability and OstrelNetworkUtil: the analytics agent's view of the network. A
// reachability target (a host, an address, the default route or the link-local network) turns
// the host's reachability into the platform's flags and a three-valued status; the network
// util watches one target from startSession on, keeps the status code the session report
// carries, tells the report sender when it changes, and holds the agent's endpoints (settings
// without built-in values). Stands on host::net::ReachabilityProvider, host::Settings and
// host::NotificationCenter.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/core/NotificationCenter.h"
#include "host/net/Reachability.h"

class OstrelReachability {
 public:
  static constexpr const char* kChangedNotification = "OstrelReachabilityChangedNotification";
  // Flags of a reachability target (the platform's bit values).
  enum Flags : uint32_t {
    kTransientConnection = 0x1,
    kReachable = 0x2,
    kConnectionRequired = 0x4,
    kConnectionOnTraffic = 0x8,
    kInterventionRequired = 0x10,
    kConnectionOnDemand = 0x20,
    kIsLocalAddress = 0x10000,
    kIsDirect = 0x20000,
    kIsWWAN = 0x40000,
  };
  // Status codes: 0 not reachable, 1 Wi-Fi (any local network), 2 cellular.
  static constexpr int kNotReachable = 0, kReachableViaWiFi = 1, kReachableViaWWAN = 2;

  static std::unique_ptr<OstrelReachability> ostrelReachabilityWithHostName(const std::string& host);
  // A dotted IPv4 address; nothing for anything else.
  static std::unique_ptr<OstrelReachability> ostrelReachabilityWithAddress(const std::string& ipv4);
  static std::unique_ptr<OstrelReachability> ostrelReachabilityForInternetConnection();
  static std::unique_ptr<OstrelReachability> ostrelReachabilityForLocalWiFi();
  static std::string ostrelMakeAddressKey(uint32_t networkOrderAddress);

  ~OstrelReachability();

  bool ostrelStartNotifier();
  void ostrelStopNotifier();
  int ostrelCurrentReachabilityStatus() const;
  int ostrelNetworkStatusForFlags(uint32_t flags) const;
  bool isOstrelReachable() const { return ostrelCurrentReachabilityStatus() != kNotReachable; }
  bool isOstrelReachableViaWiFi() const { return ostrelCurrentReachabilityStatus() == kReachableViaWiFi; }
  bool isOstrelReachableViaWWAN() const { return ostrelCurrentReachabilityStatus() == kReachableViaWWAN; }
  bool isOstrelConnectionRequired() const;
  bool isOstrelConnectionOnDemand() const;
  bool isOstrelUserInterventionRequired() const;
  // The flags of the target now: reachable and direct when the host reaches it (this host has
  // no cellular link), 0 when not.
  uint32_t ostrelReachabilityFlags() const;
  bool isOstrelReachabilityEqual(const OstrelReachability& other) const { return key_ == other.key_; }
  std::string key() const;

 private:
  OstrelReachability(std::string key, std::string host) : key_(std::move(key)), host_(std::move(host)) {}
  mutable std::mutex mu_;
  std::string key_;
  std::string host_;  // what the provider is asked about ("" for the default route)
  std::shared_ptr<host::net::ReachabilityProvider> provider_;
  host::net::ReachabilityProvider::ObserverId observer_ = 0;
};

class OstrelNetworkUtil {
 public:
  static constexpr const char* kOstrelNetworkStatusChangedNotification =
      "OstrelNetworkStatusChangedNotification";
  // Settings of the endpoints and the watched host; none has a built-in value.
  static constexpr const char* kSecureReportUrlSetting = "analytics.report_url_secure";
  static constexpr const char* kPlainReportUrlSetting = "analytics.report_url_plain";
  static constexpr const char* kAdServerUrlSetting = "analytics.ad_server_url";
  static constexpr const char* kAdLogServerUrlSetting = "analytics.ad_log_server_url";
  static constexpr const char* kAppCloudServerUrlSetting = "analytics.app_cloud_server_url";
  static constexpr const char* kWatchedHostSetting = "analytics.reachability_host";

  // The sender object of the status notification.
  static const void* NotificationObject();

  static void initNetworkReachability();
  static void updateNetworkStatus(const host::Notification& notification);
  static bool isNetworkReachable();
  static int networkStatus();
  static std::string serverURL();
  static void setServerURL(const std::string& url);
  static std::string adServerUrl();
  static void setAdServerUrl(const std::string& url);
  static std::string adLogServerUrl();
  static void setAdLogServerUrl(const std::string& url);
  static std::string appCloudServerUrl();
  static void setAppCloudServerUrl(const std::string& url);
  static void setSecureTransportEnabled(bool secure);

  // Stops the watch and forgets status and endpoints (tests only).
  static void ResetForTesting();
};
