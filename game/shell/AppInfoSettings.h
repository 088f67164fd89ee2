// AppInfoSettings: the price lookup's view of the application's settings. AppInfo reads and
// sets the app type, reads the first-run flag and saves the settings through it; the
// application object installs it when it is made. Stands on AppInfo and ExampleApp.
#pragma once

#include "modules/AppInfo.h"

class ExampleApp;

class AppInfoSettings : public AppInfo::SettingsHook {
 public:
  explicit AppInfoSettings(ExampleApp* app) : app_(app) {}
  int32_t GetAppType() const override;
  void SetAppType(int32_t type) override;
  bool IsFirstRun() const override;
  void SaveSettings() override;

  // Installs a hook over app as AppInfo's settings.
  static void Install(ExampleApp* app);
  // Puts AppInfo's own settings back when the installed hook is app's.
  static void Uninstall(ExampleApp* app);

 private:
  ExampleApp* app_;
};
