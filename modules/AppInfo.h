// AppInfo: the store price lookup that decides once whether this copy of the game is the free
// or the paid product. Started at the end of launch with the bundle identifier; while the app
// type is unknown it asks the lookup (by default AppInfoManager, an HTTPS lookup on the host of
// the setting "appinfo.lookup_host"), and GotResponseFromMarket turns the price into the app
// type, saved through the game's settings hook. Stands on host::Log; the game installs the hook.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class AppInfo {
 public:
  // App types: 0 not known yet, 1 free, 2 paid.
  static constexpr int32_t kAppTypeUnknown = 0;
  static constexpr int32_t kAppTypeFree = 1;
  static constexpr int32_t kAppTypePaid = 2;

  // The lookup; the default is AppInfoManager.
  class Backend {
   public:
    virtual ~Backend() = default;
    virtual void RequestPrice(const std::string& bundleId);
  };

  // What the decision reads and writes of the game's saved settings. The game installs its own
  // at start-up; the default keeps the type in memory (unknown, not a first run) and saves
  // nothing.
  class SettingsHook {
   public:
    virtual ~SettingsHook() = default;
    virtual int32_t GetAppType() const { return appType_; }
    virtual void SetAppType(int32_t type) { appType_ = type; }
    virtual bool IsFirstRun() const { return false; }
    virtual void SaveSettings() {}

   private:
    int32_t appType_ = kAppTypeUnknown;
  };

  static AppInfo* GetInstance();
  static void ResetInstanceForTesting();
  void SetBackend(std::shared_ptr<Backend> backend);
  void SetSettingsHook(std::shared_ptr<SettingsHook> hook);
  SettingsHook& settings() { return *m_pSettings; }

  // Hands the bundle identifier to the lookup unless the app type is already known; a null
  // identifier is ignored.
  void LaunchAppPriceRequest(char const* bundleId);
  // The lookup's answer: the price, or -1 when the lookup failed. Decides the app type once.
  void GotResponseFromMarket(float price);

  AppInfo(const AppInfo&) = delete;
  AppInfo& operator=(const AppInfo&) = delete;

 private:
  AppInfo();
  std::shared_ptr<Backend> m_pBackend;
  std::shared_ptr<SettingsHook> m_pSettings;
};
