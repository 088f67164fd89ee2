// FBController: the social-network bridge over the system's share sheet. A post fills a share
// sheet for the social network with the story's name as text, its link and its picture, and the
// user's "done" or "cancel" reaches FBLibrary::dialogCompleted(true, null) or
// FBLibrary::didNotLogin(true). FBWrapper takes it when the system has the share sheet. Stands
// on host::ui::ShareSheets and SheetImage.
#pragma once

#include <string>

#include "modules/FBBridge.h"

class FBController : public FBBridge {
 public:
  static FBController* GetInstance();
  static void ResetInstanceForTesting();

  void initWithAppId(const std::string& appId) override { m_sAppID = appId; }
  // NO without the share sheet; otherwise presents it and answers YES. The description and the
  // action links are not used by the sheet.
  bool PostMessageWithName(char const* name, char const* link, char const* imageLink, char const* description,
                           const FBActionLinks& actionLinks) override;
  // The share sheet exists and the social network has an account set up.
  bool canPostStatus() const;
  bool isSessionValid() const { return canPostStatus(); }
  // The sheet has no invitations.
  void SendInviteWithMessage(char const* message, bool friendsUsing);

  const std::string& appId() const { return m_sAppID; }

 private:
  std::string m_sAppID;
};
