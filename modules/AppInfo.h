// AppInfo: the price lookup of the application in its store, started once at the end of
// launch with the bundle identifier. The lookup itself is a replaceable Backend; the default one
// has no lookup service and decides nothing. Stands on host::Log.
#pragma once

#include <memory>
#include <string>

class AppInfo {
 public:
  class Backend {
   public:
    virtual ~Backend() = default;
    virtual void RequestPrice(const std::string& bundleId);
  };

  static AppInfo* GetInstance();
  static void ResetInstanceForTesting();
  void SetBackend(std::shared_ptr<Backend> backend);

  // Hands the bundle identifier to the lookup; a null identifier is ignored.
  void LaunchAppPriceRequest(char const* bundleId);

  AppInfo(const AppInfo&) = delete;
  AppInfo& operator=(const AppInfo&) = delete;

 private:
  AppInfo();
  std::shared_ptr<Backend> m_pBackend;
};
