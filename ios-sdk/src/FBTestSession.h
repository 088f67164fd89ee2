// FBTestSession: sessions that log in without any screen as test users of a test application:
// a private user made for the session and deleted when it closes, or a shared user found among
// the application's test users (or made) and kept. The test application's id and secret come
// from the environment ("IOS_SDK_TEST_APP_ID", "IOS_SDK_TEST_APP_SECRET", optionally
// "IOS_SDK_MACHINE_UNIQUE_USER_KEY"); the secret and the application token are only sent to the
// Graph, never logged or stored. Stands on FBSession, FBRequestConnection and the login flow's
// reauthorization check.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ios-sdk/src/FBSession.h"

namespace fbsdk {

enum FBTestSessionMode : int32_t {
  FBTestSessionModePrivate = 0,
  FBTestSessionModeShared = 1,
};

class FBTestSession {
 public:
  static FBSessionPtr sessionWithPrivateUserWithPermissions(const std::vector<std::string>& permissions);
  static FBSessionPtr sessionWithSharedUserWithPermissions(const std::vector<std::string>& permissions,
                                                           const std::string& uniqueUserTag = {});
  static FBSessionPtr sessionForUnitTestingWithPermissions(const std::vector<std::string>& permissions,
                                                           FBTestSessionMode mode,
                                                           const std::string& sessionUniqueUserTag);
  static FBSessionPtr initWithAppID(const std::string& appID, const std::string& appSecret,
                                    const std::string& machineUniqueUserTag,
                                    const std::string& sessionUniqueUserTag, FBTestSessionMode mode,
                                    const std::vector<std::string>& permissions,
                                    FBSessionTokenCachingStrategyPtr cache);
  // Deletes a test user (nothing without both values); true when the Graph said so.
  static bool deleteUnitTestUser(const std::string& userID, const std::string& appAccessToken);
  // The name part that tells shared users apart: "Perm" and the letters of a number.
  static std::string sharedIdentifier(const std::string& permissions, const std::string& machineTag,
                                      const std::string& sessionTag);
  // The test user a session logged in as ("" when none or not a test session).
  static std::string testUserID(const FBSessionPtr& session);
  // A test user as the Graph's replies give it.
  struct TestUserReply {
    std::string id;
    std::string accessToken;
  };
  // The user a reply to "make a test user" describes: an object with the strings "id" and
  // "access_token". Nothing for any other reply.
  static std::optional<TestUserReply> parseCreatedTestUser(const host::Value& answer);
  // Adds the users of a reply to the query of the application's test users ("data": the result
  // sets of ids with tokens, then of uids with names) to users (id -> {"id", "access_token",
  // "name"}). False, adding nothing, for a reply of any other shape.
  static bool mergeTestUsersReply(const host::Value& answer,
                                  std::map<std::string, host::ValueDictionary>& users);
  // Forgets the shared users found so far (tests only).
  static void resetForTesting();
};

}  // namespace fbsdk
