// Fuzz target for the social client's replies about test users: any bytes, read as the Graph's
// JSON reply, go to the reader of a made test user and to the reader of the application's test
// users (merged into a list that already holds a user). A made user has the strings of the
// reply; a list is changed only by a reply of its shape, and then every entry is filed under its
// own, non-empty id.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ios-sdk/src/FBTKJSON.h"
#include "ios-sdk/src/FBTestSession.h"

using fbsdk::FBTestSession;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::map<std::string, host::ValueDictionary> Known() {
  return {{"7", host::ValueDictionary{{"id", host::Value("7")},
                                      {"access_token", host::Value("known-token")},
                                      {"name", host::Value("Shared Permabc Testuser")}}}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<host::Value> reply =
      fbsdk::FBTKJSON::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reply) return 0;

  if (const auto user = FBTestSession::parseCreatedTestUser(*reply)) {
    Check((*reply)["id"].isString() && (*reply)["id"].asString() == user->id);
    Check((*reply)["access_token"].isString() && (*reply)["access_token"].asString() == user->accessToken);
  }

  auto users = Known();
  const bool merged = FBTestSession::mergeTestUsersReply(*reply, users);
  if (!merged) {
    Check(users.size() == 1 && users.count("7") == 1);
  }
  for (const auto& [id, record] : users) {
    Check(!id.empty());
    Check(record.get("id").isString() && record.get("id").asString() == id);
    Check(record.get("access_token").isString());
  }
  // The same reply merged again changes nothing more.
  auto again = users;
  Check(FBTestSession::mergeTestUsersReply(*reply, again) == merged);
  Check(again.size() == users.size());
  return 0;
}

// Seeds: a made user, one whose id is a number, an error object; a list of two users with names,
// one with numeric ids and a row without an id, one with a single result set, and one naming a
// user that is not listed.
std::vector<std::vector<uint8_t>> FuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  for (
      const char* text : {
          R"({"id":"100004","access_token":"AAAtoken","login_url":"https://x.invalid/login"})",
          R"({"id":100004,"access_token":"AAAtoken"})",
          R"({"error":{"message":"(#2900) Too many test accounts","type":"OAuthException","code":2900}})",
          R"({"data":[{"name":"test_accounts","fql_result_set":[{"id":"11","access_token":"t11"},)"
          R"({"id":"12","access_token":"t12"}]},{"name":"users","fql_result_set":[{"uid":"11","name":"Shared )"
          R"(Perm1 Testuser"},{"uid":"12","name":"Other"}]}]})",
          R"({"data":[{"fql_result_set":[{"id":13,"access_token":14},{"access_token":"lost"}]},)"
          R"({"fql_result_set":[{"uid":13,"name":null}]}]})",
          R"({"data":[{"fql_result_set":[]}]})",
          R"({"data":[{"fql_result_set":[]},{"fql_result_set":[{"uid":"99","name":"Nobody"},{"uid":"7"}]}]})",
      }) {
    seeds.emplace_back(text, text + std::char_traits<char>::length(text));
  }
  return seeds;
}
