// FBWrapper: the social-network module's driver. Init keeps the application's identity, builds
// the one action link and picks the bridge: FBController when the system has the share sheet
// (the setting host::ui::ShareSheets::kShareSheetSetting), FBDelegate (the social client)
// otherwise. Post hands the story to that bridge. Created once by FBLibrary. Stands on
// FBController, FBDelegate and host::ui::ShareSheets.
#pragma once

#include <string>

#include "modules/FBBridge.h"

class FBWrapper {
 public:
  FBWrapper();
  void Init(char const* appID, char const* appName, char const* actionLinkStr, char const* actionLinkName);
  // The bridge's answer; false before Init.
  bool Post(char const* name, char const* link, char const* picture, char const* description);
  // True when the system has the share sheet (computed at construction).
  bool OSSuported() const { return m_bOSSupported; }
  void setActionLink(char const* link, char const* name);

  const std::string& appId() const { return m_appId; }
  const std::string& appName() const { return m_appName; }
  const FBActionLinks& actionLinks() const { return m_actionLinks; }
  FBBridge* bridge() const { return m_pBridge; }

 private:
  std::string m_appId;
  std::string m_appName;
  FBActionLinks m_actionLinks;
  FBBridge* m_pBridge = nullptr;
  bool m_bOSSupported = false;
};
