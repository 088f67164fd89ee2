// FBTestSession: sessions that log in without any screen as test users of a test application:
// a private user made for the session and deleted when it closes, or a shared user found among
// the application's test users (or made) and kept. The test application's id and secret come
// from the environment ("IOS_SDK_TEST_APP_ID", "IOS_SDK_TEST_APP_SECRET", optionally
// "IOS_SDK_MACHINE_UNIQUE_USER_KEY"); the secret and the application token are only sent to the
// Graph, never logged or stored. Stands on FBSession, FBRequestConnection and the login flow's
// reauthorization check.
#pragma once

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
  // Forgets the shared users found so far (tests only).
  static void resetForTesting();
};

}  // namespace fbsdk
