// AppInfoSettings: the app type, the first-run flag and the settings save for the price lookup.
#include "game/shell/AppInfoSettings.h"

#include <memory>

#include "game/shell/ExampleApp.h"

int32_t AppInfoSettings::GetAppType() const {
  return app_->appType;
}

void AppInfoSettings::SetAppType(int32_t type) {
  app_->appType = type;
}

bool AppInfoSettings::IsFirstRun() const {
  return app_->firstRun;
}

void AppInfoSettings::SaveSettings() {
  app_->SaveSettings();
}

void AppInfoSettings::Install(ExampleApp* app) {
  AppInfo::GetInstance()->SetSettingsHook(std::make_shared<AppInfoSettings>(app));
}

void AppInfoSettings::Uninstall(ExampleApp* app) {
  auto* current = dynamic_cast<AppInfoSettings*>(&AppInfo::GetInstance()->settings());
  if (current != nullptr && current->app_ == app) AppInfo::GetInstance()->SetSettingsHook(nullptr);
}
