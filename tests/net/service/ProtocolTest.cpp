/*
 * Pins both directions of the service protocol: the exact requests that the Create functions
 * prepare in an HTTPMessenger, and what the response classes accept and extract from XML text. The
 * request tests read the prepared request back, and the reply tests pass literal text with its
 * length to ParseFromResponseXML. Its return value tells whether enough of a reply arrived, not
 * whether the server agreed, so a complete error reply also returns true.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/service/PraxaProtocol.h"

namespace TovanNet::Praxa {
namespace {

// Turns the body bytes into text, so that a mismatch prints as a readable form string. It
// dereferences preparedRequest() without a check, so a caller must first know that a request was
// built.
std::string Body(const HTTPMessenger& m) {
  const auto& b = m.preparedRequest()->body;
  return std::string(b.begin(), b.end());
}

class ProtocolTest : public ::testing::Test {
 protected:
  // The global URL is shared state: it has to be set before a service request is built, since it
  // goes in front of the method name, and TearDown resets it so that it does not leak into the
  // next test.
  void SetUp() override { SetGlobalURL("svc.invalid/s/", true); }
  void TearDown() override { ResetGlobalURL(); }
  HTTPMessenger m;
};

TEST_F(ProtocolTest, GoldenRequestBodies) {
  struct Case {
    const char* name;
    std::function<void(HTTPMessenger*)> build;
    const char* url;
    const char* body;
  };
  // The bodies are compared as whole strings, so the order of the fields is pinned too. Empty
  // optional values differ by request: register and modify leave out empty names, and the board
  // header leaves out an empty user_id, while forgotPassword still sends user_name= and language=
  // and postScore sends metadata=.
  const Case cases[] = {
      {"login",
       [](HTTPMessenger* m) { CreateLoginRequest(m, "ann@x.invalid", "pw", 40, "key-1", "01", 0, true); },
       "https://svc.invalid/s/login/",
       "email=ann%40x.invalid&user_password=pw&game_id=40&secret_key=key-1&platform_id=01&protocol_version=0&"
       "force_kick=true"},
      {"register with four fields",
       [](HTTPMessenger* m) { CreateRegisterUserRequest(m, 40, "ann", "pw", "a@x", "", ""); },
       "https://svc.invalid/s/registerUser/", "game_id=40&user_name=ann&user_password=pw&email=a%40x"},
      {"register with names",
       [](HTTPMessenger* m) { CreateRegisterUserRequest(m, 40, "ann", "pw", "a@x", "Ann", "Lee"); },
       "https://svc.invalid/s/registerUser/",
       "game_id=40&user_name=ann&user_password=pw&email=a%40x&first_name=Ann&last_name=Lee"},
      {"preferences in id order",
       [](HTTPMessenger* m) {
         // The ids are given out of order and come out sorted as numbers: 2 precedes 13, although
         // as text "13" would sort before "2".
         CreateUpdatePreferencesRequest(m, "s1", 40, {{13, "500"}, {2, "r"}}, false);
       },
       "https://svc.invalid/s/updatePreferences/", "session=s1&game_id=40&profile_id_2=r&profile_id_13=500"},
      {"global preferences", [](HTTPMessenger* m) { CreateUpdatePreferencesRequest(m, "s1", 40, {}, true); },
       "https://svc.invalid/s/updateGlobalPreferences/", "session=s1&game_id=40"},
      {"logout", [](HTTPMessenger* m) { CreateLogoutRequest(m, "s1", 40); }, "https://svc.invalid/s/logout/",
       "session=s1&game_id=40"},
      {"forgot password", [](HTTPMessenger* m) { CreateForgotPasswordRequest(m, 40, "a@x", "", ""); },
       "https://svc.invalid/s/forgotPassword/", "game_id=40&email=a%40x&user_name=&language="},
      {"modify with only the password",
       [](HTTPMessenger* m) { CreateModifyAccountRequest(m, "s1", 40, "new", "", "", ""); },
       "https://svc.invalid/s/modifyAccount/", "session=s1&game_id=40&user_password=new"},
      {"post score", [](HTTPMessenger* m) { CreatePostScoreRequest(m, "s1", 40, 13, 500, ""); },
       "https://svc.invalid/s/postScore/", "session=s1&game_id=40&profile_id=13&value=500&metadata="},
      {"room lookup", [](HTTPMessenger* m) { CreateJoinGroupByTopicRequest(m, "s1", 40, 1); },
       "https://svc.invalid/s/joinGroupByTopic/", "session=s1&game_id=40&topic_id=1"},
      {"board header logged out", [](HTTPMessenger* m) { CreateGetLeaderboardRequestNoAuth(m, 40, 13, ""); },
       "https://svc.invalid/s/getLeaderboardNoAuth/", "game_id=40&profile_id=13"},
      {"board header logged in", [](HTTPMessenger* m) { CreateGetLeaderboardRequestNoAuth(m, 40, 13, "s1"); },
       "https://svc.invalid/s/getLeaderboardNoAuth/", "game_id=40&profile_id=13&user_id=s1"},
      {"add relation",
       [](HTTPMessenger* m) { CreateAddRelationRequest(m, "s1", 40, "u2", RELATION_IGNORED); },
       "https://svc.invalid/s/addRelation/", "session=s1&game_id=40&target_user_id=u2&relation_status=I"},
      {"add relation by name",
       [](HTTPMessenger* m) { CreateAddRelationByUsernameRequest(m, "s1", 40, "bob", RELATION_BLOCKED); },
       "https://svc.invalid/s/addRelationByUsername/",
       "session=s1&game_id=40&target_user_name=bob&relation_status=B"},
      {"relations unfiltered",
       [](HTTPMessenger* m) { CreateGetRelationsRequest(m, "s1", 40, RELATION_NONE_FILTER); },
       "https://svc.invalid/s/getRelations/", "session=s1&game_id=40"},
      {"relations of friends",
       [](HTTPMessenger* m) { CreateGetRelationsRequest(m, "s1", 40, RELATION_FRIEND); },
       "https://svc.invalid/s/getRelations/", "session=s1&game_id=40&relation_status=F"},
      {"discovery",
       [](HTTPMessenger* m) {
         CreateFindServerRequest(m, "https://d.invalid/web_http_app/server/findAvailableServer/", 40);
       },
       "https://d.invalid/web_http_app/server/findAvailableServer/", "game_id=40"},
      // Values cannot add fields: "&" and "=" are escaped.
      {"escaped values",
       [](HTTPMessenger* m) { CreateLoginRequest(m, "a&game_id=1", "p=w d", 40, "k", "01", 0, false); },
       "https://svc.invalid/s/login/",
       "email=a%26game_id%3D1&user_password=p%3Dw%20d&game_id=40&secret_key=k&platform_id=01&protocol_"
       "version=0&"
       "force_kick=false"},
  };
  for (const Case& c : cases) {
    c.build(&m);
    // The fatal check is needed because the lines after it dereference the request. The messenger
    // is shared by the cases, so each build has to replace the request of the case before.
    ASSERT_NE(m.preparedRequest(), nullptr) << c.name;
    EXPECT_EQ(m.preparedRequest()->method, "POST") << c.name;
    EXPECT_EQ(m.preparedRequest()->url, c.url) << c.name;
    EXPECT_EQ(Body(m), c.body) << c.name;
    EXPECT_EQ(m.preparedRequest()->headers.GetOr("Content-Type"), "application/x-www-form-urlencoded")
        << c.name;
    EXPECT_EQ(m.preparedRequest()->headers.GetOr("Content-Length"),
              std::to_string(std::string(c.body).size()))
        << c.name;
  }
}

TEST_F(ProtocolTest, RecordFileRangeRequest) {
  // Ten rows from row 10, at 200 bytes each, run from 10 * 200 = 2000 to 20 * 200 - 1 = 3999,
  // because both ends of an HTTP byte range are inclusive. The Host header is expected without the
  // port 8443.
  ASSERT_TRUE(CreateGetLeaderboardCDNRequest(&m, "https://cdn.invalid:8443/b/13.xml", 200, 10, 10));
  EXPECT_EQ(m.preparedRequest()->method, "GET");
  EXPECT_EQ(m.preparedRequest()->headers.GetOr("Range"), "bytes=2000-3999");
  EXPECT_EQ(m.preparedRequest()->headers.GetOr("Host"), "cdn.invalid");
  EXPECT_TRUE(m.preparedRequest()->body.empty());

  struct Case {
    uint64_t length, first, count;
    const char* range;
  };
  // An empty string means that no range can be formed. In the third row the first byte is (2^32 -
  // 1) squared, and one record of 2^32 - 1 bytes still ends below 2^64, but 50 such records would
  // pass it. In the last row 2 * (2^63 - 1) + 2 is exactly 2^64, so the end just behind the last
  // byte no longer fits 64 bits. A record length of 0 is refused as well.
  const Case cases[] = {
      {200, 0, 50, "bytes=0-9999"},
      {1, 0, 1, "bytes=0-0"},
      {0xffffffffull, 0xffffffffull, 1, "bytes=18446744065119617025-18446744069414584319"},
      {0xffffffffull, 0xffffffffull, 50, ""},  // the last byte would pass 64 bits
      {200, 0, 0, ""},                         // an empty range is never asked for
      {0, 5, 5, ""},
      {1ull << 40, 1ull << 30, 1, ""},    // overflows 64 bits: refused
      {2, 0x7fffffffffffffffull, 1, ""},  // last byte would not fit
  };
  for (const Case& c : cases) EXPECT_EQ(LeaderboardRange(c.length, c.first, c.count), c.range);
  EXPECT_FALSE(CreateGetLeaderboardCDNRequest(&m, "https://cdn.invalid/b", 200, 0, 0));
}

// The parsers count down from the number of elements a reply needs, and the reply is complete once
// the count is at zero or below. Login needs five: result, session_id, user_id, user_name and the
// closing root tag. An error counts for several elements at once, so an error with the root end
// gives 5 - 4 - 1 = 0, while without the root end 1 is left and the reply is incomplete.
TEST(ReplyTest, CountdownsOfTheReplies) {
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> parse;
    std::string xml;
    bool ok;
  };
  auto login = [](const std::string& x) { return LoginResponse().ParseFromResponseXML(x.data(), x.size()); };
  auto find = [](const std::string& x) {
    return FindServerResponse().ParseFromResponseXML(x.data(), x.size());
  };
  auto result = [](const std::string& x) {
    return ResultResponse().ParseFromResponseXML(x.data(), x.size());
  };
  auto success = [](const std::string& x) {
    return SuccessResponse().ParseFromResponseXML(x.data(), x.size());
  };
  auto room = [](const std::string& x) {
    return JoinGroupByTopicResponse().ParseFromResponseXML(x.data(), x.size());
  };
  auto board = [](const std::string& x) {
    return GetLeaderboardResponse().ParseFromResponseXML(x.data(), x.size());
  };
  auto relations = [](const std::string& x) {
    GetRelationsResponse r;
    return r.ParseFromResponseXML(x.data(), x.size());
  };
  const std::string fullLogin =
      "<appserver><result "
      "id='0'/><session_id>s</session_id><user_id>u</user_id><user_name>n</user_name></appserver>";
  const std::string fullBoard =
      "<appserver><current_cdn>https://c</current_cdn><current_record_length>200</current_record_length>"
      "<last_cdn>https://l</last_cdn><last_record_length>200</last_record_length></appserver>";
  // Discovery needs a single element, so either the root end or one https server entry completes
  // it, even if the text then breaks off, whereas an ftp entry counts for nothing. An error takes
  // 3 from 1 and ends at -2, which is why completeness cannot be tested as exactly zero. Success
  // and relations replies do need their root end.
  const Case cases[] = {
      {"login complete", login, fullLogin, true},
      {"login without the root end", login, fullLogin.substr(0, fullLogin.size() - 12), false},
      {"login without user_name", login,
       "<appserver><result id='0'/><session_id>s</session_id><user_id>u</user_id></appserver>", false},
      {"login error only", login, "<appserver><error id='3201' message='no'/></appserver>", true},  // 5-4-1
      {"login error without the root end", login, "<appserver><error id='3201' message='no'/>", false},
      {"discovery root end only", find, "<appserver></appserver>", true},
      {"discovery servers without root end", find, "<appserver><server type='https' host='h'/>", true},
      {"discovery other server type", find, "<appserver><server type='ftp' host='h'/>", false},
      {"discovery error", find, "<appserver><error id='12' message='x'/>", true},  // 1-3
      {"discovery empty", find, "", false},
      {"result", result, "<appserver><result id='1'/></appserver>", true},
      {"result missing", result, "<appserver></appserver>", false},
      {"result error", result, "<appserver><error id='3505' message='in use'/></appserver>", true},
      {"success", success, "<appserver><success/></appserver>", true},
      {"success truncated", success, "<appserver><success/>", false},
      {"room", room, "<appserver><result/><group_info server_id='1' address='a' group_id='3'/></appserver>",
       true},
      {"room without group", room, "<appserver><result/></appserver>", false},
      {"room error", room, "<appserver><error id='9' message='m'/></appserver>", true},
      {"board", board, fullBoard, true},
      {"board without last_cdn", board,
       "<appserver><current_cdn>https://c</current_cdn><current_record_length>200</current_record_length>"
       "<last_record_length>200</last_record_length></appserver>",
       false},
      {"board error", board, "<appserver><error id='1' message='m'/></appserver>", true},
      {"relations", relations, "<appserver></appserver>", true},
      {"relations truncated", relations, "<appserver><relation relation_status='F,F'/>", false},
      {"not xml at all", login, "Internal Server Error", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.parse(c.xml), c.ok) << c.name;
}

TEST(ReplyTest, FieldsOfLoginAndDiscovery) {
  std::string xml =
      "<?xml version='1.0'?><appserver><result id='0'/><session_id>0a1b</session_id><user_id>u-1</user_id>"
      "<user_email>ann@x</user_email><user_name>ann</user_name><user_firstname>Ann</user_firstname>"
      "<user_lastname>Lee</user_lastname><pid_cdn>https://p</pid_cdn><leaderboard_cdn>https://l</"
      "leaderboard_cdn>"
      "<avatar_cdn>https://a</avatar_cdn><profile id='5' name='face' value='7'/>"
      "<profile id='5' name='face' value='9'/><profile id='2' name='ach' value='r'/></appserver>";
  LoginResponse login;
  // The map is filled beforehand to show that parsing clears it: the comparison below allows only
  // ids 2 and 5, so a leftover 99 would fail.
  login.profile[99] = "stale";
  ASSERT_TRUE(login.ParseFromResponseXML(xml.data(), xml.size()));
  EXPECT_EQ(login.sessionId, "0a1b");
  EXPECT_EQ(login.userId, "u-1");
  EXPECT_EQ(login.userEmail, "ann@x");
  EXPECT_EQ(login.firstName, "Ann");
  EXPECT_EQ(login.lastName, "Lee");
  EXPECT_EQ(login.pidCdn, "https://p");
  EXPECT_EQ(login.leaderboardCdn, "https://l");
  EXPECT_EQ(login.avatarCdn, "https://a");
  EXPECT_EQ(login.profile, (std::map<unsigned, std::string>{{2, "r"}, {5, "7"}}));  // the first value stays

  // The plain and the https host are kept apart by the type attribute. The last version entry is
  // spelled iphone in lower case and must not replace 1.1, which came from the entry named IPhone.
  std::string found =
      "<appserver><server type='http' host='plain'/><server type='https' host='secure'/>"
      "<server type='socket' host='10.0.0.5' port='9999'/><version platform='IPhone' number='1.1'/>"
      "<version platform='IPad' number='2.2'/><version platform='iphone' number='x'/></appserver>";
  FindServerResponse server;
  ASSERT_TRUE(server.ParseFromResponseXML(found.data(), found.size()));
  EXPECT_EQ(server.httpHost, "plain");
  EXPECT_EQ(server.httpsHost, "secure");
  EXPECT_EQ(server.socketHost, "10.0.0.5");
  EXPECT_EQ(server.socketPort, 9999);
  EXPECT_EQ(server.iPhoneVersion, "1.1");
  EXPECT_EQ(server.iPadVersion, "2.2");

  std::string board =
      "<appserver><current_cdn>https://c/13</current_cdn><current_record_length>200</current_record_length>"
      "<current_rank>4</current_rank><current_total_records>120</current_total_records>"
      "<last_cdn>https://c/13.old</last_cdn><last_record_length>180</last_record_length>"
      "<last_total_records>x</last_total_records></appserver>";
  GetLeaderboardResponse header;
  ASSERT_TRUE(header.ParseFromResponseXML(board.data(), board.size()));
  EXPECT_EQ(header.current.cdnUrl, "https://c/13");
  EXPECT_EQ(header.current.recordLength, 200);
  EXPECT_EQ(header.current.rank, 4);
  EXPECT_EQ(header.current.totalRecords, 120);
  // A missing rank reads as -1 and so differs from rank 0, while a total that is present but
  // unreadable becomes 0.
  EXPECT_EQ(header.last.rank, -1);
  EXPECT_EQ(header.last.totalRecords, 0);  // not a number
}

TEST(ReplyTest, RelationLetters) {
  struct Case {
    const char* status;
    int category;  // -1: kept in no list; -2: dropped
    bool blocked;
    int online;  // online status after classification
  };
  // Both letters and their order matter. F,N gives category 1 and N,F gives 2, while a leading B
  // gives 3 whatever follows. A B in second place marks the entry as blocked too but puts it in no
  // list, as F,B shows. The input online status is 1 in each case and is expected to drop to 0
  // only for B,B and B,I.
  const Case cases[] = {
      {"F,F", 0, false, 1},  {"B,F", 3, true, 1},  {"B,N", 3, true, 1},    {"B,B", 3, true, 0},
      {"B,I", 3, true, 0},   {"F,N", 1, false, 1}, {"N,F", 2, false, 1},   {"F,B", -1, true, 1},
      {"I,F", -1, false, 1}, {"FF", -2, false, 1}, {"F,F,", -2, false, 1}, {"", -2, false, 1},
  };
  for (const Case& c : cases) {
    std::string xml = std::string(
                          "<appserver><relation game_id='40' user_id='me' target_user_id='u2' "
                          "target_user_name='bob' target_user_online_status='1' relation_status='") +
                      c.status + "' game_mode='00120031' game_mode_text='t'/></appserver>";
    GetRelationsResponse r;
    ASSERT_TRUE(r.ParseFromResponseXML(xml.data(), xml.size())) << c.status;
    if (c.category == -2) {
      // A malformed status drops the relation without failing the reply, so the parse above still
      // succeeds. The later checks need r.all[0], hence the early continue.
      EXPECT_TRUE(r.all.empty()) << c.status;
      continue;
    }
    ASSERT_EQ(r.all.size(), 1u) << c.status;
    const RelationEntry& e = r.all[0];
    size_t listed = r.friends.size() + r.blocked.size() + r.pending.size() + r.requests.size();
    EXPECT_EQ(listed, c.category >= 0 ? 1u : 0u) << c.status;
    if (c.category >= 0) {
      EXPECT_EQ(e.category, c.category) << c.status;
    }
    EXPECT_EQ(e.blocked, c.blocked) << c.status;
    EXPECT_EQ(r.blockedNames.count("bob"), c.blocked ? 1u : 0u) << c.status;
    EXPECT_EQ(e.targetOnlineStatus, c.online) << c.status;
    // The text 00120031 is read as 0012, 003 and 1, which gives 12, 3 and a set flag.
    EXPECT_EQ(e.gameModeNumber, 12);
    EXPECT_EQ(e.gameModeSubNumber, 3);
    EXPECT_TRUE(e.gameModeFlag);
    EXPECT_EQ(e.targetUserId, "u2");
  }
}

TEST(ReplyTest, RecordRowsCarryFieldsOver) {
  // The page is a run of elements without a root. A gamedata element ends a row, even when it is
  // empty, and the fields are kept for the next row: the third row sends just a score and
  // gamedata, so it still shows bob, 5 wins and avatar 4.
  std::string page =
      "<score>900</score><wins>5</wins><losses>2</losses><avatar_id>4</avatar_id><user_name>ann</user_name>"
      "<user_id>u1</user_id><metadata>m1</metadata><gamedata>g1</gamedata>"
      "<score>800</score><user_name>bob</user_name><user_id>u2</user_id><metadata/><gamedata/>"
      "<score>700</score><gamedata>g3</gamedata>"
      "<score>600</score>";  // never ended: no row
  CDNLeaderboard board;
  // The last argument is the number of the first row, from which the ranks count up: 50, 51, 52.
  ASSERT_TRUE(board.ParseFromResponseXML(page.data(), page.size(), 50));
  ASSERT_EQ(board.rows.size(), 3u);
  struct Row {
    int rank;
    const char* score;
    const char* name;
    int wins, losses, avatar;
    const char* metadata;
    const char* gamedata;
  };
  const Row rows[] = {
      {50, "900", "ann", 5, 2, 4, "m1", "g1"},
      {51, "800", "bob", 5, 2, 4, "m1", "g1"},  // empty metadata and gamedata keep the earlier values
      {52, "700", "bob", 5, 2, 4, "m1", "g3"},
  };
  for (size_t i = 0; i < 3; ++i) {
    const auto& r = board.rows[i];
    EXPECT_EQ(r.rank, rows[i].rank);
    EXPECT_EQ(r.score, rows[i].score);
    EXPECT_EQ(r.userName, rows[i].name);
    EXPECT_EQ(r.wins, rows[i].wins);
    EXPECT_EQ(r.losses, rows[i].losses);
    EXPECT_EQ(r.avatarId, rows[i].avatar);
    EXPECT_EQ(r.metadata, rows[i].metadata);
    EXPECT_EQ(r.gameData, rows[i].gamedata);
  }
  CDNLeaderboard empty;
  // A page without any text counts as parsed with no rows, unlike an empty discovery reply, which
  // fails.
  EXPECT_TRUE(empty.ParseFromResponseXML("", 0, 0));
  EXPECT_TRUE(empty.rows.empty());
}

// Reading stops at the first character that is not a digit, with a leading minus allowed. Text
// without digits, empty text and a null pointer give 0, so a caller cannot tell them from a real
// 0. Too large a number is held at the int maximum instead of wrapping round.
TEST(ReplyTest, NumbersAreLeadingDigits) {
  EXPECT_EQ(ParseLeadingInt("42abc"), 42);
  EXPECT_EQ(ParseLeadingInt("abc"), 0);
  EXPECT_EQ(ParseLeadingInt("-7"), -7);
  EXPECT_EQ(ParseLeadingInt(""), 0);
  EXPECT_EQ(ParseLeadingInt(nullptr), 0);
  EXPECT_EQ(ParseLeadingInt("99999999999999999999"), 2147483647);  // saturates
}

}  // namespace
}  // namespace TovanNet::Praxa
