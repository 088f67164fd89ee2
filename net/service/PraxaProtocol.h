// The web service's wire side: a request builder per command, which prepares an HTTPMessenger
// with URL, header fields and a form body (values percent-encoded), and a reply record per
// command whose ParseFromResponseXML walks the XML reply ("appserver" root) with XmlReader and
// judges it by a countdown of the elements it must meet. The service client glue sends the
// requests and calls the parsers. Stands on HTTPMessenger, XmlReader and Encode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "net/HTTPMessenger.h"

namespace TovanNet {
namespace Praxa {

// The relation letter sent and read by the relation commands.
enum Relation : char {
  RELATION_NONE_FILTER = 0,  // no filter (get-relations only)
  RELATION_FRIEND = 'F',
  RELATION_BLOCKED = 'B',
  RELATION_IGNORED = 'I',
  RELATION_NONE = 'N',
};

// Base URL of every command but discovery and the record file: "https://" or "http://" + host.
void SetGlobalURL(const std::string& host, bool secure);
const std::string& GlobalURL();
void ResetGlobalURL();  // tests only

// The discovery endpoint's path (the host is a setting of the service client).
inline constexpr const char* kFindServerPath = "/web_http_app/server/findAvailableServer/";

// ---- request builders ----
void CreateFindServerRequest(HTTPMessenger* m, const std::string& url, uint32_t gameId);
void CreateLoginRequest(HTTPMessenger* m, const std::string& email, const std::string& password,
                        uint32_t gameId, const std::string& secretKey, const std::string& platformId,
                        uint8_t protocolVersion, bool forceKick);
void CreateLogoutRequest(HTTPMessenger* m, const std::string& session, uint32_t gameId);
void CreateRegisterUserRequest(HTTPMessenger* m, uint32_t gameId, const std::string& userName,
                               const std::string& password, const std::string& email,
                               const std::string& firstName, const std::string& lastName);
void CreateForgotPasswordRequest(HTTPMessenger* m, uint32_t gameId, const std::string& email,
                                 const std::string& userName, const std::string& language);
void CreateModifyAccountRequest(HTTPMessenger* m, const std::string& session, uint32_t gameId,
                                const std::string& password, const std::string& email,
                                const std::string& firstName, const std::string& lastName);
void CreatePostScoreRequest(HTTPMessenger* m, const std::string& session, uint32_t gameId, uint32_t profileId,
                            uint32_t value, const std::string& metadata);
void CreateUpdatePreferencesRequest(HTTPMessenger* m, const std::string& session, uint32_t gameId,
                                    const std::map<unsigned, std::string>& preferences, bool global);
void CreateJoinGroupByTopicRequest(HTTPMessenger* m, const std::string& session, uint32_t gameId,
                                   uint32_t topicId);
void CreateGetLeaderboardRequestNoAuth(HTTPMessenger* m, uint32_t gameId, uint32_t profileId,
                                       const std::string& userId);
void CreateAddRelationRequest(HTTPMessenger* m, const std::string& session, uint32_t gameId,
                              const std::string& targetUserId, Relation relation);
void CreateAddRelationByUsernameRequest(HTTPMessenger* m, const std::string& session, uint32_t gameId,
                                        const std::string& targetUserName, Relation relation);
void CreateGetRelationsRequest(HTTPMessenger* m, const std::string& session, uint32_t gameId,
                               Relation relation);
// GET of the record file with Range "bytes=a-b", a = first × length, b = a + count × length − 1,
// computed in 64 bits. False (nothing prepared) when the range overflows or is empty.
bool CreateGetLeaderboardCDNRequest(HTTPMessenger* m, const std::string& url, uint32_t recordLength,
                                    uint32_t firstRecord, uint32_t recordCount);
// The Range header value, or "" when the range is empty or does not fit.
std::string LeaderboardRange(uint64_t recordLength, uint64_t firstRecord, uint64_t recordCount);

// ---- reply records ----
struct FindServerResponse {
  std::string httpHost, httpsHost, socketHost;
  int socketPort = 0;
  std::string iPhoneVersion, iPadVersion;
  int errorId = 0;
  std::string errorMessage;
  bool ParseFromResponseXML(const char* bytes, size_t length);
};

struct LoginResponse {
  int resultId = 0;
  std::string sessionId, userId, userEmail, userName, firstName, lastName;
  std::string pidCdn, leaderboardCdn, avatarCdn;
  std::map<unsigned, std::string> profile;
  int errorId = 0;
  std::string errorMessage;
  bool ParseFromResponseXML(const char* bytes, size_t length);
};

// Register user, forgot password, modify account and lobby replies share one shape.
struct ResultResponse {
  int resultId = 0;
  int errorId = 0;
  std::string errorMessage;
  bool ParseFromResponseXML(const char* bytes, size_t length);
};
using RegisterUserResponse = ResultResponse;
using ForgotPasswordResponse = ResultResponse;
using ModifyAccountResponse = ResultResponse;
using LobbyResponse = ResultResponse;

// Update preferences and add relation replies share one shape.
struct SuccessResponse {
  int errorId = 0;
  std::string errorMessage;
  bool ParseFromResponseXML(const char* bytes, size_t length);
};
using UpdatePreferencesResponse = SuccessResponse;
using AddRelationResponse = SuccessResponse;

struct JoinGroupByTopicResponse {
  int errorId = 0;
  std::string errorMessage;
  int serverId = 0;
  std::string address;
  int groupId = 0;
  bool ParseFromResponseXML(const char* bytes, size_t length);
};

struct cdn_leaderboard_info {
  std::string cdnUrl;
  int rank = -1;
  int recordLength = 0;
  int totalRecords = 0;
};

struct GetLeaderboardResponse {
  cdn_leaderboard_info current, last;
  int errorId = 0;
  std::string errorMessage;
  bool ParseFromResponseXML(const char* bytes, size_t length);
};

struct cdn_leaderboard_entry {
  int rank = 0;
  int avatarId = 0;
  int wins = 0;
  int losses = 0;
  std::string score, userName, userId, metadata, gameData;
};

struct CDNLeaderboard {
  std::deque<cdn_leaderboard_entry> rows;
  // Reads the rows of a byte range of the record file; ranks count on from firstRank. Always true.
  bool ParseFromResponseXML(const char* bytes, size_t length, int firstRank);
};

struct RelationEntry {
  int gameId = 0;
  std::string userId, targetUserId, targetUserName;
  int targetOnlineStatus = 0;
  int gameModeNumber = 0;
  int gameModeSubNumber = 0;
  bool gameModeFlag = false;
  std::string gameModeText;
  char ownRelation = 0;
  char otherRelation = 0;
  int category = -1;  // 0 friend, 1 pending, 2 request, 3 blocked, -1 none
  bool blocked = false;
};

struct GetRelationsResponse {
  GetRelationsResponse() = default;
  GetRelationsResponse(const GetRelationsResponse&) = delete;  // the lists point into `all`
  GetRelationsResponse& operator=(const GetRelationsResponse&) = delete;

  int errorId = 0;
  std::string errorMessage;
  std::vector<RelationEntry> all;
  std::vector<RelationEntry*> friends, blocked, pending, requests;
  std::map<std::string, int> blockedNames;
  bool ParseFromResponseXML(const char* bytes, size_t length);
  void Clear();
};

// Leading decimal digits of text (an optional minus first); 0 when there are none.
int ParseLeadingInt(const char* text);

}  // namespace Praxa
}  // namespace TovanNet
