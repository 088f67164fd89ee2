// Request builders of the web service: POST form bodies ("name=value" joined by "&", in the order
// each command lists them) and the ranged GET of the leaderboard record file.
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "net/Encode.h"
#include "net/service/PraxaProtocol.h"

namespace TovanNet {
namespace Praxa {

namespace {

// One address shared by the setter, the getter and every Command call. As a function-local static
// it is constructed on first use, so it does not depend on the order in which files are
// initialized.
std::string& BaseURL() {
  static std::string url;
  return url;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// Names and values are encoded one by one, while "&" and "=" are added raw, so a separator inside
// a value cannot split the field. Fields a=1 and b=2 become "a=1&b=2"; an empty value still sends
// "name=".
std::string Body(const Fields& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    // After the first field the body holds at least its "=", so an empty body reliably means that
    // no field has been written yet.
    if (!body.empty()) body.push_back('&');
    body += Encode::formEncode(name);
    body.push_back('=');
    body += Encode::formEncode(value);
  }
  return body;
}

// Common end of all the POST builders. A null messenger is ignored without a report; otherwise the
// old request and response are cleared first, so headers and body of an earlier call do not mix
// with this one.
void Prepare(HTTPMessenger* m, const std::string& url, const Fields& fields) {
  if (m == nullptr) return;
  m->clearRequest();
  m->clearResponse();
  std::string body = Body(fields);
  m->setRequestInfo(url.c_str(), HTTP_POST, HTTP_1_1);
  m->setRequestHeaderField("Content-Type", "application/x-www-form-urlencoded");
  char length[32];
  // The length is that of the encoded body in bytes, which is why the body is built before the
  // headers. 32 characters hold any 64-bit decimal number, which needs at most 20.
  std::snprintf(length, sizeof(length), "%lu", static_cast<unsigned long>(body.size()));
  m->setRequestHeaderField("Content-Length", length);
  m->setRequestBody(reinterpret_cast<const uint8_t*>(body.data()), body.size());
}

// Nothing is inserted between base and path, so the host given to SetGlobalURL has to end with its
// own slash. While the base is empty the result is the bare path.
std::string Command(const char* path) {
  return BaseURL() + path;
}

// Taking uint64_t lets the 8-bit and 32-bit arguments widen without loss, and a uint8_t prints as
// a number, not as a character.
std::string Num(uint64_t value) {
  return std::to_string(value);
}

}  // namespace

// Affects commands built from now on; requests already prepared keep the address they were given.
void SetGlobalURL(const std::string& host, bool secure) {
  BaseURL() = (secure ? "https://" : "http://") + host;
}
// Returns a reference to the shared string, so a caller who holds on to it sees later calls of
// SetGlobalURL and ResetGlobalURL.
const std::string& GlobalURL() {
  return BaseURL();
}
void ResetGlobalURL() {
  BaseURL().clear();
}

// Takes its full address from the caller and not from the base, so it works before SetGlobalURL
// has been called.
void CreateFindServerRequest(HTTPMessenger* m, const std::string& url, uint32_t gameId) {
  Prepare(m, url, {{"game_id", Num(gameId)}});
}

void CreateLoginRequest(HTTPMessenger* m, const std::string& email, const std::string& password,
                        uint32_t gameId, const std::string& secretKey, const std::string& platformId,
                        uint8_t protocolVersion, bool forceKick) {
  // Both flags and numbers travel as text; force_kick is the word "true" or "false", not 1 or 0.
  Prepare(m, Command("login/"),
          {{"email", email},
           {"user_password", password},
           {"game_id", Num(gameId)},
           {"secret_key", secretKey},
           {"platform_id", platformId},
           {"protocol_version", Num(protocolVersion)},
           {"force_kick", forceKick ? "true" : "false"}});
}

void CreateLogoutRequest(HTTPMessenger* m, const std::string& session, uint32_t gameId) {
  Prepare(m, Command("logout/"), {{"session", session}, {"game_id", Num(gameId)}});
}

void CreateRegisterUserRequest(HTTPMessenger* m, uint32_t gameId, const std::string& userName,
                               const std::string& password, const std::string& email,
                               const std::string& firstName, const std::string& lastName) {
  Fields fields = {
      {"game_id", Num(gameId)}, {"user_name", userName}, {"user_password", password}, {"email", email}};
  // The two names are optional: an empty one is left out of the body altogether, not sent as an
  // empty field.
  if (!firstName.empty()) fields.emplace_back("first_name", firstName);
  if (!lastName.empty()) fields.emplace_back("last_name", lastName);
  Prepare(m, Command("registerUser/"), fields);
}

void CreateForgotPasswordRequest(HTTPMessenger* m, uint32_t gameId, const std::string& email,
                                 const std::string& userName, const std::string& language) {
  Prepare(m, Command("forgotPassword/"),
          {{"game_id", Num(gameId)}, {"email", email}, {"user_name", userName}, {"language", language}});
}

void CreateModifyAccountRequest(HTTPMessenger* m, const std::string& session, uint32_t gameId,
                                const std::string& password, const std::string& email,
                                const std::string& firstName, const std::string& lastName) {
  // Only the non-empty arguments are sent, so this call cannot ask for a field to be set to empty
  // text. With all four empty the body holds just session and game_id.
  Fields fields = {{"session", session}, {"game_id", Num(gameId)}};
  if (!password.empty()) fields.emplace_back("user_password", password);
  if (!email.empty()) fields.emplace_back("email", email);
  if (!firstName.empty()) fields.emplace_back("first_name", firstName);
  if (!lastName.empty()) fields.emplace_back("last_name", lastName);
  Prepare(m, Command("modifyAccount/"), fields);
}

void CreatePostScoreRequest(HTTPMessenger* m, const std::string& session, uint32_t gameId, uint32_t profileId,
                            uint32_t value, const std::string& metadata) {
  Prepare(m, Command("postScore/"),
          {{"session", session},
           {"game_id", Num(gameId)},
           {"profile_id", Num(profileId)},
           {"value", Num(value)},
           {"metadata", metadata}});
}

void CreateUpdatePreferencesRequest(HTTPMessenger* m, const std::string& session, uint32_t gameId,
                                    const std::map<unsigned, std::string>& preferences, bool global) {
  Fields fields = {{"session", session}, {"game_id", Num(gameId)}};
  // Each preference becomes a field named after its id, such as "profile_id_7". The map yields the
  // ids in ascending order, so equal preferences give equal bodies.
  for (const auto& [id, value] : preferences) fields.emplace_back("profile_id_" + Num(id), value);
  // The fields are the same for both scopes; the path alone selects between them.
  Prepare(m, Command(global ? "updateGlobalPreferences/" : "updatePreferences/"), fields);
}

void CreateJoinGroupByTopicRequest(HTTPMessenger* m, const std::string& session, uint32_t gameId,
                                   uint32_t topicId) {
  Prepare(m, Command("joinGroupByTopic/"),
          {{"session", session}, {"game_id", Num(gameId)}, {"topic_id", Num(topicId)}});
}

void CreateGetLeaderboardRequestNoAuth(HTTPMessenger* m, uint32_t gameId, uint32_t profileId,
                                       const std::string& userId) {
  // No session field is sent here, and user_id is added only when the caller has one.
  Fields fields = {{"game_id", Num(gameId)}, {"profile_id", Num(profileId)}};
  if (!userId.empty()) fields.emplace_back("user_id", userId);
  Prepare(m, Command("getLeaderboardNoAuth/"), fields);
}

void CreateAddRelationRequest(HTTPMessenger* m, const std::string& session, uint32_t gameId,
                              const std::string& targetUserId, Relation relation) {
  // The relation goes out as the single character whose code is the enumerator's value.
  Prepare(m, Command("addRelation/"),
          {{"session", session},
           {"game_id", Num(gameId)},
           {"target_user_id", targetUserId},
           {"relation_status", std::string(1, static_cast<char>(relation))}});
}

void CreateAddRelationByUsernameRequest(HTTPMessenger* m, const std::string& session, uint32_t gameId,
                                        const std::string& targetUserName, Relation relation) {
  Prepare(m, Command("addRelationByUsername/"),
          {{"session", session},
           {"game_id", Num(gameId)},
           {"target_user_name", targetUserName},
           {"relation_status", std::string(1, static_cast<char>(relation))}});
}

void CreateGetRelationsRequest(HTTPMessenger* m, const std::string& session, uint32_t gameId,
                               Relation relation) {
  Fields fields = {{"session", session}, {"game_id", Num(gameId)}};
  // The filter value NONE means "do not filter" and is expressed by leaving the field out, not by
  // sending its character.
  if (relation != RELATION_NONE_FILTER)
    fields.emplace_back("relation_status", std::string(1, static_cast<char>(relation)));
  Prepare(m, Command("getRelations/"), fields);
}

// Turns a run of fixed-size records into a byte range; firstRecord counts from 0. With length 200,
// first 10 and count 5, the start is 2000, the span 1000 and the result "bytes=2000-2999". Returns
// an empty string when no valid range exists.
std::string LeaderboardRange(uint64_t recordLength, uint64_t firstRecord, uint64_t recordCount) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // An empty run has no last byte to name, and the zero length must be caught before the divisions
  // below.
  if (recordLength == 0 || recordCount == 0) return {};
  // Dividing the maximum tests each product before it is computed, as an unsigned product would
  // wrap silently.
  if (firstRecord > kMax / recordLength || recordCount > kMax / recordLength) return {};
  uint64_t first = firstRecord * recordLength;
  uint64_t span = recordCount * recordLength;
  // Two products that fit can still overflow when added.
  if (first > kMax - span) return {};
  // Both ends of an HTTP byte range are inclusive, hence the minus 1.
  uint64_t last = first + span - 1;
  char text[64];
  std::snprintf(text, sizeof(text), "bytes=%" PRIu64 "-%" PRIu64, first, last);
  return text;
}

// Unlike the POST builders this one reports failure. The messenger is cleared before the range is
// checked, so after a false result its earlier request is gone and it must not be sent.
bool CreateGetLeaderboardCDNRequest(HTTPMessenger* m, const std::string& url, uint32_t recordLength,
                                    uint32_t firstRecord, uint32_t recordCount) {
  if (m == nullptr) return false;
  m->clearRequest();
  m->clearResponse();
  std::string range = LeaderboardRange(recordLength, firstRecord, recordCount);
  if (range.empty()) return false;
  if (!m->setRequestInfo(url.c_str(), HTTP_GET, HTTP_1_1)) return false;
  std::string host;
  // The Host header is derived from the file's own address, since the record file need not live on
  // the server set by SetGlobalURL.
  Encode::URL::getHostNameFromURL(host, url.c_str());
  m->setRequestHeaderField("Host", host.c_str());
  return m->setRequestHeaderField("Range", range.c_str());
}

}  // namespace Praxa
}  // namespace TovanNet
