// FBController: the social-network bridge over the system's share sheet. A post fills a share
// sheet for the social network with the story's name as text, its link and its picture, and the
// user's "done" or "cancel" reaches FBLibrary::dialogCompleted(true, null) or
// FBLibrary::didNotLogin(true). FBWrapper takes it when the system has the share sheet. Stands
// on host::ui::ShareSheets and SheetImage.
//
// The user's names come from the system's account of the social network: getUserInfo asks the
// system account store for access (the application id and the permissions "email",
// "user_location", "user_birthday") and, granted, sends "/me" as an HTTPS GET to the Graph base
// URL (setting "social.graphBaseUrl", shared with the social client; a value that is not an
// https URL gives way to the built-in base, as it does for the client) with the account's token
// as a bearer credential. The reply's "first_name" and "last_name" go to the user defaults
// under "FBFirstName" and "FBLastName", on the main loop. Stands on
// host::services::SystemAccountStore, host/net and cJSON as well.
#pragma once

#include <optional>
#include <string>

#include "host/core/Value.h"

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

  static constexpr const char* kGraphBaseUrlSetting = "social.graphBaseUrl";
  static constexpr const char* kFirstNameKey = "FBFirstName";
  static constexpr const char* kLastNameKey = "FBLastName";

  // Asks for the account and reads "/me"; nothing without the share sheet. A refused access
  // or a failed reply leaves the stored names as they are (logged only).
  void getUserInfo();
  // getUserInfo when no first name is stored yet.
  void Login();
  void logout() {}
  // The stored name; when missing, asks for it and answers "" until it arrives.
  std::string getFirstName();
  std::string getLastName();
  // The system's accounts changed: forget the stored names.
  void receivedAccountStoreChangedNotification();

  struct MeReply {
    std::string name;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
  };
  // The "/me" reply's fields; nothing when the body is not a JSON object.
  static std::optional<MeReply> ParseMeReply(const host::Bytes& body);

  const std::string& appId() const { return m_sAppID; }

 private:
  std::string m_sAppID;
};
