// SocialClientBackend: the social client behind FBDelegate, the social module's client path. It
// makes the delegate's calls with the client's session (the active one), its requests ("me" and
// the friends who have the game) and its web dialogs (feed and app requests). Part of the
// composition root, which installs it at start-up. Stands on FBSession, FBRequestConnection,
// FBWebDialogs and the module's backend interface.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "modules/FBDelegate.h"

class SocialClientBackend : public FBDelegate::Backend {
 public:
  bool HandleOpenURL(const std::string& url) override;
  void HandleDidBecomeActive() override;
  void SetDefaultAppId(const std::string& appId) override;
  std::optional<int> ActiveSessionState() override;
  void NewActiveSession() override;
  void OpenActiveSession(std::function<void(int state)> handler) override;
  void CloseActiveSessionAndClearToken() override;
  void StartForMe(std::function<void(const std::string* error, const User* user)> handler) override;
  void GetFriendsUsing(std::function<void(std::optional<std::vector<Friend>> friends)> handler) override;
  void PresentFeedDialog(const FBDelegate::Params& params, FBDelegate::DialogHandler handler) override;
  void PresentRequestsDialog(const std::string& message, const FBDelegate::Params& params,
                             FBDelegate::DialogHandler handler) override;
};
