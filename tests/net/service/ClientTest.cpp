/*
 * Drives the account client through its requests with canned replies and checks the URLs, form
 * bodies, status numbers and stored session that result. An operation started while no server is
 * known first sends a discovery request, and the operation follows from that request's reply.
 * Tests that set m_HasServerURL skip this step. The client's state lives in shared variables, so
 * the loops that need a fresh start call Praxa_ResetForTests() before the next row. Replies are
 * fed in by hand, which lets a test choose the order in which overlapping requests finish.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "host/core/Log.h"
#include "tests/net/service/ServiceFixture.h"

namespace servicetest {
namespace {

using TovanNet::HTTPMessenger;

// Names a plain, a secure and a chat server. The plain one comes first, so the secure one must be
// chosen by type and not by position.
const char kDiscoveryBoth[] =
    "<appserver><server type='http' host='plain.invalid/s/'/><server type='https' host='svc.invalid/s/'/>"
    "<server type='socket' host='10.0.0.9' port='9999'/></appserver>";

// Adds nothing to ServiceTest; it gives these tests a suite name of their own.
class ClientTest : public ServiceTest {};

TEST_F(ClientTest, LoginDiscoversTheServerFirst) {
  m_LoginEmail = "ann@example.invalid";
  m_LoginPassword = "pw";
  PraxaLogin();
  EXPECT_EQ(Url(m_Praxa_http_messenger), "https://127.0.0.1:1/web_http_app/server/findAvailableServer/");
  EXPECT_EQ(Body(m_Praxa_http_messenger), "game_id=40");
  // Status 3 is set when a request starts. Mode 1 marks the discovery, and request 2 remembers
  // that a login has to follow it.
  EXPECT_EQ(Praxa_GetStatus(), 3);
  EXPECT_EQ(m_curr_mode, 1);
  EXPECT_EQ(m_curr_request, 2);

  // This one reply does two things: it stores the servers and sends the login, with no second call
  // to PraxaLogin().
  Reply(m_Praxa_http_messenger, 200, kDiscoveryBoth);
  EXPECT_TRUE(m_HasServerURL);
  // The base URL is the scheme followed by the host attribute as written, so that attribute
  // carries the path and its final slash as well.
  EXPECT_EQ(TovanNet::Praxa::GlobalURL(), "https://svc.invalid/s/");
  EXPECT_EQ(NetworkManager::GetInstance()->serverHost(), "10.0.0.9");
  EXPECT_EQ(NetworkManager::GetInstance()->serverPort(), 9999);
  EXPECT_EQ(Url(m_Praxa_http_messenger), "https://svc.invalid/s/login/");
  EXPECT_EQ(Body(m_Praxa_http_messenger),
            "email=ann%40example.invalid&user_password=pw&game_id=40&secret_key=5b1e08d4-2kpw-7716-hmrx-"
            "904aqe218c3v&"
            "platform_id=01&protocol_version=0&force_kick=true");
  // The mode now names the login itself, and the remembered request is cleared because it has been
  // carried out.
  EXPECT_EQ(m_curr_mode, 2);
  EXPECT_EQ(m_curr_request, 0);

  host::CaptureLog log;
  Reply(m_Praxa_http_messenger, 200,
        "<appserver><result "
        "id='0'/><session_id>00ab</session_id><user_id>user-1</user_id><user_name>ann</user_name>"
        "<user_email>ann@example.invalid</user_email><profile id='5' name='face' value='7'/>"
        "<profile id='2' name='ach' value='1,1;2,0'/><profile id='13' name='hs' value='900'/></appserver>");
  EXPECT_EQ(Praxa_GetStatus(), 4);
  EXPECT_TRUE(Praxa_IsLoggedIn());
  EXPECT_EQ(m_SessionID, "00ab");
  EXPECT_EQ(m_UUID, "user-1");
  EXPECT_EQ(m_ScreenName, "ann");
  EXPECT_EQ(m_curr_mode, 0);
  // Profile entry 5 becomes the face number and entry 2 is passed on as raw text. Entry 13 causes
  // no call on the profile.
  EXPECT_EQ(profile_.calls, (std::vector<std::string>{"setFace 7", "deserialize 1,1;2,0"}));
  // The session string is read as a hexadecimal number for the chat connection: "00ab" becomes
  // 0xab, or 171. The string itself keeps its leading zeros for the web requests.
  EXPECT_EQ(NetworkManager::GetInstance()->messenger().sessionId(), 0xabu);
  EXPECT_STREQ(reinterpret_cast<const char*>(NetworkManager::GetInstance()->messenger().getSenderID()),
               "user-1");
  // The console never shows the session id, the password or the key.
  EXPECT_TRUE(log.Contains("sucessfully logged in!"));
  EXPECT_FALSE(log.Contains("00ab"));
  EXPECT_FALSE(log.Contains("5b1e08d4"));
}

TEST_F(ClientTest, TheApplicationKeyIsASecretSetting) {
  EXPECT_TRUE(host::Settings::IsSecret(praxa_settings::kApplicationKey));
  host::Settings::Current().Set(praxa_settings::kApplicationKey, "other-key");
  // With a server marked as known, the login goes out at once, so the body checked below is the
  // login's and not a discovery's.
  m_HasServerURL = true;
  PraxaLogin();
  EXPECT_NE(Body(m_Praxa_http_messenger).find("secret_key=other-key"), std::string::npos);
  // The key must reach the request, but the printable description of the settings must not contain
  // its value.
  EXPECT_EQ(host::Settings::Current().Describe().find("other-key"), std::string::npos);
}

TEST_F(ClientTest, DiscoveryOutcomes) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool serverKnown;
    int finalStatus;
    const char* socketHost;
  };
  // A final status of 3 means the login is already under way, 5 that it failed for want of a
  // server. The chat host is taken even when no web server is accepted, but an HTTP 500 discards
  // the whole body, chat host included, although that body is complete.
  const Case cases[] = {
      {"https only", 200, "<appserver><server type='https' host='h/'/></appserver>", true, 3, ""},
      {"http only counts as none", 200,
       "<appserver><server type='http' host='h/'/><server type='socket' host='10.1.1.1' "
       "port='7'/></appserver>",
       false, 5, "10.1.1.1"},
      {"no host", 200, "<appserver><server type='socket' host='10.2.2.2' port='9999'/></appserver>", false, 5,
       "10.2.2.2"},
      {"error id", 200, "<appserver><error id='12' message='down'/></appserver>", false, 5, ""},
      {"HTTP 500", 500, kDiscoveryBoth, false, 5, ""},
      {"malformed", 200, "<appserver><server type='https' host='h/'/>", true, 3, ""},  // countdown reached
      {"garbage", 200, "Service Unavailable", false, 5, ""},
  };
  for (const Case& c : cases) {
    // Both resets are needed: a known server would skip the discovery, and the chat host is kept
    // by the NetworkManager, where one row's value would show up in the next.
    Praxa_ResetForTests();
    NetworkManager::ResetInstance();
    PraxaLogin();
    Reply(m_Praxa_http_messenger, c.status, c.body);
    EXPECT_EQ(m_HasServerURL, c.serverKnown) << c.name;
    EXPECT_EQ(Praxa_GetStatus(), c.finalStatus) << c.name;
    EXPECT_EQ(NetworkManager::GetInstance()->serverHost(), c.socketHost) << c.name;
    if (!c.serverKnown) {
      // The login carries the password, so it must not be sent anywhere after a failed discovery.
      EXPECT_EQ(Url(m_Praxa_http_messenger).find("login/"), std::string::npos) << c.name;
      EXPECT_FALSE(m_HasServerURL) << c.name;
    }
  }
}

// The servers a discovery reply names are taken only when their URL passes the rule of the
// discovery URL: https (plain http only for a host the settings call local), a host and an
// optional port, nothing that moves the request elsewhere (user info, blanks, backslashes).
TEST_F(ClientTest, DiscoveryTakesOnlyServersThatPassTheDiscoveryRule) {
  struct Case {
    const char* name;
    const char* https;
    const char* http;
    bool local;
    const char* baseUrl;  // "" when no server is taken
  };
  // The port 99999 is refused because ports end at 65535. A refused https entry does not end the
  // search: a plain one is still taken when the host is local. When both are acceptable, https
  // wins.
  const Case cases[] = {
      {"https host and path", "svc.invalid/s/", "", false, "https://svc.invalid/s/"},
      {"https host with a port", "svc.invalid:8443/s/", "", false, "https://svc.invalid:8443/s/"},
      {"user info steering elsewhere", "svc.invalid@evil.invalid/s/", "", false, ""},
      {"a blank in the host", "svc.invalid /s/", "", false, ""},
      {"a backslash", "evil.invalid\\@svc.invalid/s/", "", false, ""},
      {"a port out of range", "svc.invalid:99999/s/", "", false, ""},
      {"no host", "/s/", "", false, ""},
      {"a query instead of a path", "svc.invalid?x=/s/", "", false, ""},
      {"plain http, host not local", "", "plain.invalid/s/", false, ""},
      {"plain http, host local", "", "plain.invalid/s/", true, "http://plain.invalid/s/"},
      {"a refused https host, a local plain one", "a@b/s/", "plain.invalid/s/", true,
       "http://plain.invalid/s/"},
      {"https wins over local plain http", "svc.invalid/s/", "plain.invalid/s/", true,
       "https://svc.invalid/s/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Praxa_ResetForTests();
    // Written for both values, so that a "1" from an earlier row cannot carry over.
    host::Settings::Current().Set(praxa_settings::kHostIsLocal, c.local ? "1" : "0");
    std::string body = "<appserver>";
    // The plain server is written first, so the row where https wins shows a real preference and
    // not the order of the reply.
    if (*c.http) body += std::string("<server type='http' host='") + c.http + "'/>";
    if (*c.https) body += std::string("<server type='https' host='") + c.https + "'/>";
    body += "</appserver>";
    PraxaLogin();
    Reply(m_Praxa_http_messenger, 200, body);
    // An empty expected URL doubles as the mark that the server must be refused.
    const bool taken = *c.baseUrl != '\0';
    EXPECT_EQ(m_HasServerURL, taken);
    EXPECT_EQ(TovanNet::Praxa::GlobalURL(), c.baseUrl);
    if (taken) {
      EXPECT_EQ(Url(m_Praxa_http_messenger), std::string(c.baseUrl) + "login/");
    } else {
      EXPECT_EQ(Praxa_GetStatus(), 5);
      // The last body prepared must still be free of the password when no server was accepted.
      EXPECT_EQ(Body(m_Praxa_http_messenger).find("user_password"), std::string::npos);
    }
  }

  // The chat server's host: a name or an address, nothing else.
  const std::pair<const char*, const char*> sockets[] = {
      {"10.0.0.9", "10.0.0.9"}, {"chat.svc.invalid", "chat.svc.invalid"},
      {"evil host", ""},        {"a@b", ""},
      {"chat.invalid/x", ""},   {"chat.invalid:99", ""}};
  // The web server in these replies is valid, so the discovery itself succeeds and the chat host
  // alone is judged. A port inside the host is refused, since it has its own attribute.
  for (const auto& [host, taken] : sockets) {
    SCOPED_TRACE(host);
    Praxa_ResetForTests();
    NetworkManager::ResetInstance();
    PraxaLogin();
    Reply(m_Praxa_http_messenger, 200,
          std::string("<appserver><server type='https' host='svc.invalid/s/'/><server type='socket' host='") +
              host + "' port='9999'/></appserver>");
    EXPECT_EQ(NetworkManager::GetInstance()->serverHost(), taken);
  }
}

// A discovery URL in clear is refused before anything is sent, unless the host is local.
TEST_F(ClientTest, DiscoveryUrlInClearOnlyForALocalHost) {
  host::CaptureLog log;
  host::Settings::Current().Set(praxa_settings::kDiscoveryUrl,
                                "http://127.0.0.1:1/web_http_app/server/findAvailableServer/");
  PraxaLogin();
  EXPECT_EQ(Praxa_GetStatus(), 5);
  // The refusal happens before the messenger is used: it is not busy and has no URL, yet the login
  // already counts as failed.
  EXPECT_FALSE(m_Praxa_http_messenger->isBusy());
  EXPECT_EQ(Url(m_Praxa_http_messenger), "");
  EXPECT_TRUE(log.Contains("discovery URL refused"));
  // Three separate reasons for refusal: a scheme other than http or https, user info before the
  // host, and a text that is no URL.
  for (const char* url : {"ftp://127.0.0.1/x/", "https://user@127.0.0.1/x/", "not a url"}) {
    SCOPED_TRACE(url);
    Praxa_ResetForTests();
    host::Settings::Current().Set(praxa_settings::kDiscoveryUrl, url);
    PraxaLogin();
    EXPECT_EQ(Praxa_GetStatus(), 5);
    EXPECT_EQ(Url(m_Praxa_http_messenger), "");
  }

  Praxa_ResetForTests();
  host::Settings::Current().Set(praxa_settings::kDiscoveryUrl,
                                "http://127.0.0.1:1/web_http_app/server/findAvailableServer/");
  // The same plain URL that was refused above is accepted once the host is marked as local.
  host::Settings::Current().Set(praxa_settings::kHostIsLocal, "1");
  PraxaLogin();
  EXPECT_EQ(Praxa_GetStatus(), 3);
  EXPECT_EQ(Url(m_Praxa_http_messenger), "http://127.0.0.1:1/web_http_app/server/findAvailableServer/");
}

TEST_F(ClientTest, StatusTableOfTheAccountReplies) {
  struct Case {
    const char* name;
    // The operation is a plain function pointer, which lets one loop start all three kinds of
    // request and also compare which one it started.
    void (*start)();
    int status;
    std::string body;
    int finalStatus;
    int errorCode;  // -1: unchanged
  };
  // Success and failure are neighbouring numbers: 12 and 13 for create, 14 and 15 for recover, 16
  // and 17 for modify. Create and modify use different server ids but share the local error codes,
  // so 3503 and 3603 both give 4 for a name in use. An id without a code of its own gives 0.
  const Case cases[] = {
      {"create ok", PraxaCreate, 200, "<appserver><result id='0'/></appserver>", 12, 0},
      {"create email in use", PraxaCreate, 200, "<appserver><error id='3505' message='x'/></appserver>", 13,
       5},
      {"create password", PraxaCreate, 200, "<appserver><error id='3509' message='x'/></appserver>", 13, 1},
      {"create email invalid", PraxaCreate, 200, "<appserver><error id='3506' message='x'/></appserver>", 13,
       2},
      {"create name invalid", PraxaCreate, 200, "<appserver><error id='3504' message='x'/></appserver>", 13,
       3},
      {"create name in use", PraxaCreate, 200, "<appserver><error id='3503' message='x'/></appserver>", 13,
       4},
      {"create other", PraxaCreate, 200, "<appserver><error id='1' message='x'/></appserver>", 13, 0},
      {"create HTTP 500", PraxaCreate, 500, "", 13, -1},
      {"create malformed", PraxaCreate, 200, "<appserver>", 13, -1},
      {"recover ok", PraxaRecoverPassword, 200, "<appserver><result id='0'/></appserver>", 14, -1},
      {"recover error", PraxaRecoverPassword, 200, "<appserver><error id='7' message='x'/></appserver>", 15,
       -1},
      {"recover HTTP 404", PraxaRecoverPassword, 404, "", 15, -1},
      {"modify ok", PraxaModifyAccount, 200, "<appserver><result id='0'/></appserver>", 16, 0},
      {"modify other", PraxaModifyAccount, 200, "<appserver><error id='3607' message='x'/></appserver>", 17,
       0},
      {"modify password", PraxaModifyAccount, 200, "<appserver><error id='3610' message='x'/></appserver>",
       17, 1},
      {"modify email", PraxaModifyAccount, 200, "<appserver><error id='3606' message='x'/></appserver>", 17,
       2},
      {"modify name", PraxaModifyAccount, 200, "<appserver><error id='3604' message='x'/></appserver>", 17,
       3},
      {"modify name in use", PraxaModifyAccount, 200, "<appserver><error id='3603' message='x'/></appserver>",
       17, 4},
      {"modify email in use", PraxaModifyAccount, 200,
       "<appserver><error id='3605' message='x'/></appserver>", 17, 5},
      {"modify malformed", PraxaModifyAccount, 200, "<oops/>", 17, -1},
  };
  // With the server preset, the operations go out directly and the first reply belongs to them.
  m_HasServerURL = true;
  TovanNet::Praxa::SetGlobalURL("svc.invalid/s/", true);
  for (const Case& c : cases) {
    // 77 is a marker none of the replies produces. It shows which operations clear the old error
    // at the start: create and modify do, password recovery leaves it.
    m_Praxa_errorCode = 77;
    c.start();
    EXPECT_EQ(Praxa_GetStatus(), 3) << c.name;
    // A create or modify request starts with a clean account error.
    bool clears = c.start == PraxaCreate || c.start == PraxaModifyAccount;
    EXPECT_EQ(Praxa_getError(), clears ? 0 : 77) << c.name;
    Reply(m_Praxa_http_messenger, c.status, c.body);
    EXPECT_EQ(Praxa_GetStatus(), c.finalStatus) << c.name;
    if (c.errorCode >= 0) {
      EXPECT_EQ(Praxa_getError(), c.errorCode) << c.name;
    }
    // Puts the status back to 0, so the next row cannot pass on a status left over from this one.
    Praxa_ClearStatus();
    EXPECT_EQ(Praxa_GetStatus(), 0);
  }
}

TEST_F(ClientTest, LoginRefusals) {
  struct Case {
    int status;
    std::string body;
    int finalStatus;
  };
  // Error id 3202 alone gives status 6; the other refusals give 5. The HTTP 500 row has a
  // complete, successful body, which must be ignored, and the last row is cut off before its root
  // element ends.
  const Case cases[] = {
      {200, "<appserver><error id='3202' message='bad password'/></appserver>", 6},
      {200, "<appserver><error id='3201' message='unknown'/></appserver>", 5},
      {500,
       "<appserver><result id='0'/><session_id>s</session_id><user_id>u</user_id><user_name>n</user_name>"
       "</appserver>",
       5},
      {200, "<appserver><result id='0'/>", 5},
  };
  for (const Case& c : cases) {
    m_HasServerURL = true;
    PraxaLogin();
    Reply(m_Praxa_http_messenger, c.status, c.body);
    EXPECT_EQ(Praxa_GetStatus(), c.finalStatus);
    EXPECT_FALSE(Praxa_IsLoggedIn());
    // A refused login must leave the mode and the remembered request at 0 and store no session, so
    // that another attempt can start from here.
    EXPECT_EQ(m_curr_mode, 0);
    EXPECT_EQ(m_curr_request, 0);
    EXPECT_TRUE(m_SessionID.empty());
  }
}

TEST_F(ClientTest, LoginProfileValues) {
  struct Case {
    std::string profile;
    std::vector<std::string> calls;
    std::string entry2;
  };
  // The face number must lie in 0 to 27. Text, 28 and -1 all turn into 0, while 27 is still taken.
  // Without entry 5 the face is not set at all, but the deserializer runs in every row, with an
  // empty text when entry 2 is missing.
  const Case cases[] = {
      {"<profile id='5' name='f' value='7'/><profile id='2' name='a' value='r1'/>",
       {"setFace 7", "deserialize r1"},
       "r1"},
      {"", {"deserialize "}, ""},  // entry 2 created empty
      {"<profile id='5' name='f' value='abc'/>", {"setFace 0", "deserialize "}, ""},
      {"<profile id='5' name='f' value='28'/>", {"setFace 0", "deserialize "}, ""},  // outside 0-27
      {"<profile id='5' name='f' value='-1'/>", {"setFace 0", "deserialize "}, ""},
      {"<profile id='5' name='f' value='27'/>", {"setFace 27", "deserialize "}, ""},
  };
  for (const Case& c : cases) {
    Praxa_ResetForTests();
    Praxa_Init();
    // Cleared after Praxa_Init(), so the list compared below holds the calls made by the login and
    // nothing earlier.
    profile_.calls.clear();
    m_HasServerURL = true;
    PraxaLogin();
    Reply(
        m_Praxa_http_messenger, 200,
        "<appserver><result id='0'/><session_id>1</session_id><user_id>u</user_id><user_name>n</user_name>" +
            c.profile + "</appserver>");
    EXPECT_EQ(profile_.calls, c.calls) << c.profile;
    // The count is checked first because operator[] in the next line would create a missing entry
    // and so hide the failure.
    ASSERT_EQ(m_ProfileInfo.count(2), 1u);
    EXPECT_EQ(m_ProfileInfo[2], c.entry2);
  }
}

TEST_F(ClientTest, LogoutAndCreateClearAchievements) {
  LogIn();
  // Each slot holds its own index, so a value read later tells which slot it came from.
  for (int i = 0; i < PlayerProfile::kAchievementInts; ++i) profile_.list[i] = i;
  PraxaLogout();
  // The client counts as logged out as soon as the request is sent, without waiting for the
  // server's answer.
  EXPECT_FALSE(Praxa_IsLoggedIn());
  EXPECT_EQ(m_curr_mode, 3);
  EXPECT_EQ(Url(m_Praxa_http_messenger), "https://svc.invalid/s/logout/");
  EXPECT_EQ(Body(m_Praxa_http_messenger), "session=00ab&game_id=40");
  EXPECT_EQ(profile_.calls, (std::vector<std::string>{"clearAchievements", "getList"}));
  // The list holds pairs: achievement 1 has its number in slot 2*1 = 2 and its owned value in slot
  // 2*1 + 1 = 3.
  EXPECT_EQ(Praxa_getAchievNum(1), 2);
  EXPECT_EQ(Praxa_getAchievOwn(1), 3);
  EXPECT_EQ(m_SessionID, "00ab");                 // session strings outlive a logout
  Reply(m_Praxa_http_messenger, 200, "ignored");  // the logout reply is not read
  EXPECT_EQ(Praxa_GetStatus(), 3);
}

TEST_F(ClientTest, LogoutWithNoServerWaitsForDiscovery) {
  // Sets the logged-in state directly. A login would also have made a server known, and this test
  // needs the case without one.
  m_Praxa_state = 2;
  PraxaLogout();
  EXPECT_EQ(m_curr_mode, 1);
  // Request 3 is the remembered logout. Until the discovery is answered the client still counts as
  // logged in, because the logout itself has not begun.
  EXPECT_EQ(m_curr_request, 3);
  EXPECT_TRUE(Praxa_IsLoggedIn());
  Reply(m_Praxa_http_messenger, 200, kDiscoveryBoth);
  EXPECT_FALSE(Praxa_IsLoggedIn());
  EXPECT_EQ(Url(m_Praxa_http_messenger), "https://svc.invalid/s/logout/");
}

TEST_F(ClientTest, LoginSaveIsBounded) {
  char email[64], password[64];
  // Filled with a nonzero byte so that a missing terminator would show.
  std::memset(email, 'x', sizeof(email));
  m_LoginEmail = "a@b.c";
  m_LoginPassword = "pw";
  EXPECT_TRUE(Praxa_LoginSave(email, password));
  // Compares six bytes, five characters and the terminator.
  EXPECT_EQ(std::memcmp(email, "a@b.c\0", 6), 0);
  EXPECT_STREQ(password, "pw");
  // 63 characters and the terminator fill the 64-byte buffer exactly, so this is the longest
  // address that is saved whole.
  m_LoginEmail = std::string(63, 'e');
  EXPECT_TRUE(Praxa_LoginSave(email, password));
  EXPECT_EQ(std::strlen(email), 63u);
  m_LoginEmail = std::string(64, 'e');  // too long: cut and still terminated
  EXPECT_FALSE(Praxa_LoginSave(email, password));
  EXPECT_EQ(std::strlen(email), 63u);
  m_LoginPassword = std::string(500, 'p');
  // The short address fits, so the false result can come only from the password.
  m_LoginEmail = "a";
  EXPECT_FALSE(Praxa_LoginSave(email, password));
  EXPECT_EQ(std::strlen(password), 63u);
}

TEST_F(ClientTest, PreferencesUpdate) {
  Praxa_AttemptUpdatePreferences();  // logged out: nothing
  EXPECT_EQ(Praxa_GetStatus(), 0);
  // No request was ever prepared, which is stricter than checking that none is in flight.
  EXPECT_EQ(m_Praxa_http_messenger->preparedRequest(), nullptr);

  LogIn(
      "<profile id='2' name='a' value='old'/><profile id='5' name='f' value='1'/>"
      "<profile id='13' name='hs' value='10'/><profile id='21' name='x' value='keep'/>");
  // These values differ from those in the login reply, so the body shows which source was used.
  profile_.face = 9;
  profile_.highScore = 0;
  profile_.serialized = "new";
  Praxa_AttemptUpdatePreferences();
  // Entries 2, 5 and 13 are replaced by the current profile values. Entry 21 goes back as it was
  // received, so data this client does not manage is not lost on an update.
  EXPECT_EQ(Body(m_Praxa_http_messenger),
            "session=00ab&game_id=40&profile_id_2=new&profile_id_5=9&profile_id_13=0&profile_id_21=keep");
  EXPECT_EQ(m_Praxa_http_messenger_score->preparedRequest(), nullptr);  // high score 0: no post
  EXPECT_EQ(m_curr_mode, 17);
  Reply(m_Praxa_http_messenger, 200, "<appserver><success/></appserver>");
  EXPECT_EQ(Praxa_GetStatus(), 18);

  // A nonzero high score adds a second request on the score messenger, which runs beside the
  // preferences update and has its own mode.
  profile_.highScore = 500;
  Praxa_AttemptUpdatePreferences();
  EXPECT_EQ(Url(m_Praxa_http_messenger_score), "https://svc.invalid/s/postScore/");
  EXPECT_EQ(Body(m_Praxa_http_messenger_score), "session=00ab&game_id=40&profile_id=13&value=500&metadata=");
  EXPECT_EQ(Praxa_getAddMode(), 18);
  Reply(m_Praxa_http_messenger, 200, "<appserver><error id='4' message='no'/></appserver>");
  EXPECT_EQ(Praxa_GetStatus(), 19);
  // The body is no valid reply, yet the score mode is cleared; otherwise it would stay at 18 after
  // a bad answer.
  Reply(m_Praxa_http_messenger_score, 200, "whatever", true);
  EXPECT_EQ(Praxa_getAddMode(), 0);  // back to 0 after the score reply
}

TEST_F(ClientTest, RepliesAreDispatchedOnTheModeTheyStartedWith) {
  LogIn();
  // A relation list is under way on its own messenger when a room lookup starts.
  PraxaFriendUpdate();
  // The current mode is one shared variable: starting the room lookup changes it from 15 to 14
  // while the relation list is still unanswered. A reply must therefore be matched to the mode its
  // own request began with.
  EXPECT_EQ(m_curr_mode, 15);
  Praxa_AttemptFindRoomByTopic();
  EXPECT_EQ(m_curr_mode, 14);
  // The relation list's reply arrives now: it is read as a relation list, not a room.
  Reply(
      m_Praxa_http_messenger_relationship, 200,
      "<appserver><relation target_user_id='u2' target_user_name='bob' relation_status='F,F'/></appserver>");
  EXPECT_EQ(Praxa_GetNumF(), 1);
  // The relation reply must not be taken for a room.
  EXPECT_FALSE(checkRoomReady());
  Reply(m_Praxa_http_messenger, 200,
        "<appserver><result/><group_info server_id='1' address='127.0.0.1' group_id='3'/></appserver>");
  EXPECT_TRUE(checkRoomReady());
  // A ready room is reported once; asking clears the flag, so the caller has to act on the first
  // true.
  EXPECT_FALSE(checkRoomReady());
  EXPECT_EQ(Praxa_getChatRoom(), 3);
  EXPECT_EQ(Praxa_getChatServerAddress(), "127.0.0.1");
  EXPECT_EQ(Praxa_GetStatus(), 3);  // a found room leaves the status alone
}

TEST_F(ClientTest, GeneralRequestsQueueBehindTheOneInFlight) {
  LogIn();
  PraxaModifyAccount();
  // Both operations use the general messenger, so the second has to wait. The URL checked below is
  // still that of the first.
  Praxa_AttemptFindRoomByTopic();  // waits
  EXPECT_EQ(Praxa_QueuedRequests(), 1u);
  EXPECT_EQ(Url(m_Praxa_http_messenger), "https://svc.invalid/s/modifyAccount/");
  Reply(m_Praxa_http_messenger, 200, "<appserver><result id='0'/></appserver>");
  EXPECT_EQ(Praxa_GetStatus(), 16);
  // The waiting request is started while the first reply is being handled, so the queue is already
  // empty and the new URL is set when Reply() returns.
  EXPECT_EQ(Praxa_QueuedRequests(), 0u);
  EXPECT_EQ(Url(m_Praxa_http_messenger), "https://svc.invalid/s/joinGroupByTopic/");
  Reply(m_Praxa_http_messenger, 200, "<appserver><error id='2' message='none'/></appserver>");
  EXPECT_EQ(Praxa_GetStatus(), 19);

  PraxaModifyAccount();
  Praxa_AttemptFindRoomByTopic();
  // A cancel drops the waiting request as well as the one in flight. If the messenger still
  // counted as busy afterwards, the next lookup would be queued instead of sent.
  PraxaCancelCurrentRequest();
  EXPECT_EQ(Praxa_QueuedRequests(), 0u);
  Praxa_AttemptFindRoomByTopic();  // runs at once after a cancel
  EXPECT_EQ(Url(m_Praxa_http_messenger), "https://svc.invalid/s/joinGroupByTopic/");
}

TEST_F(ClientTest, EachDiscoveryRunsTheOperationItWasStartedFor) {
  m_LoginEmail = "ann@example.invalid";
  m_LoginPassword = "pw";
  PraxaLogin();            // discovery for the login goes out
  PraxaGetLeaderboard(0);  // a second discovery, for the board, waits behind it
  // The shared variable now names the board (9) and no longer the login (2). The first discovery
  // must therefore carry its own operation, or its reply would start the board and the login would
  // be lost.
  EXPECT_EQ(m_curr_request, 9);
  EXPECT_EQ(Praxa_QueuedRequests(), 1u);
  Reply(m_Praxa_http_messenger, 200, kDiscoveryBoth);
  EXPECT_EQ(Url(m_Praxa_http_messenger), "https://svc.invalid/s/login/");  // the login is not lost
  Reply(m_Praxa_http_messenger, 200,
        "<appserver><result id='0'/><session_id>00ab</session_id><user_id>user-1</user_id>"
        "<user_name>ann</user_name></appserver>");
  EXPECT_EQ(Praxa_GetStatus(), 4);
  // The queued discovery is still sent, although the first one has already made a server known;
  // the board request follows from its reply.
  EXPECT_EQ(Url(m_Praxa_http_messenger), "https://127.0.0.1:1/web_http_app/server/findAvailableServer/");
  Reply(m_Praxa_http_messenger, 200, kDiscoveryBoth);
  EXPECT_EQ(Url(m_Praxa_http_messenger), "https://svc.invalid/s/getLeaderboardNoAuth/");
  EXPECT_EQ(Body(m_Praxa_http_messenger), "game_id=40&profile_id=13&user_id=00ab");
  EXPECT_EQ(Praxa_GetStatus(), 4);  // the board header leaves the status alone
}

TEST_F(ClientTest, CallbacksWithNoHandler) {
  // Mode 3 is the logout, whose reply has no handler. Such a reply must pass without touching the
  // status, and so must one on the score messenger when no score was posted.
  m_curr_mode = 3;
  Reply(m_Praxa_http_messenger, 200, "x");
  EXPECT_EQ(Praxa_GetStatus(), 0);
  Reply(m_Praxa_http_messenger_score, 200, "x", true);
  EXPECT_EQ(Praxa_getAddMode(), 0);
}

}  // namespace
}  // namespace servicetest
