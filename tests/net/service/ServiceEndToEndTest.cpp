// The service client end to end against the loopback web service and chat server: discovery and
// login, preferences and a score, a 120-record board, friends and a block, the chat room with a
// second member, a dropped chat connection, logout; discovery refused in clear or steered to a
// server in clear, and a flooding chat server at logout.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/core/Log.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/net/HttpClient.h"
#include "host/net/Reachability.h"
#include "net/Encode.h"
#include "net/NetworkManager.h"
#include "net/service/PraxaClient.h"
#include "tests/net/service/ServiceFixture.h"
#include "tests/peers/ChatServerPeer.h"
#include "tests/peers/HostileTcpPeer.h"
#include "tests/peers/WebServicePeer.h"

namespace servicetest {
namespace {

using namespace TovanNet;
using testpeers::ChatServerPeer;
using testpeers::PeerReply;
using testpeers::WebServicePeer;

// Runs the real client against a web peer and a chat peer on loopback. The client keeps its state
// in globals and singletons, so each test resets it at both ends and puts back the providers it
// replaced.
class ServiceEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>());
    previousReachability_ =
        host::net::ReachabilityProvider::SetCurrent(std::make_shared<host::net::FakeReachability>());
    web_ = std::make_unique<WebServicePeer>();
    // The chat peer asks the web peer whether a session is valid, so the web peer must exist first
    // and outlive it.
    chat_ = std::make_unique<ChatServerPeer>(
        [this](uint64_t session, const std::string& user) { return web_->ValidateChat(session, user); });
    web_->SetChatServer("127.0.0.1", chat_->port());
    // The web peer's certificate comes from its own authority, so without this file the client
    // would refuse its https connections.
    ASSERT_TRUE(host::net::HttpClient::SetExtraCAFile(web_->caFile()));
    previousSettings_ = host::Settings::SetCurrent(std::make_shared<host::Settings>());
    host::Settings::Current().Set(praxa_settings::kDiscoveryUrl, web_->DiscoveryUrl());
    host::Settings::Current().Set(NetworkManager::kChatPortSetting, std::to_string(chat_->port()));
    Praxa_ResetForTests();
    NetworkManager::ResetInstance();
    // The client gets a pointer to a fixture member, and TearDown withdraws it before that member
    // is destroyed.
    Praxa_SetPlayerProfile(&profile_);
    annId_ = web_->AddAccount("ann", "ann@example.invalid", "annpw");
    bobId_ = web_->AddAccount("bob", "bob@example.invalid", "bobpw");
  }
  // Undoes the set-up roughly backwards: client state goes while the peers still run, the chat
  // peer goes before the web peer its callback uses, and the main loop goes last.
  void TearDown() override {
    Praxa_SetPlayerProfile(nullptr);
    Praxa_ResetForTests();
    NetworkManager::ResetInstance();
    chat_.reset();
    web_.reset();
    host::net::HttpClient::SetExtraCAFile("");
    host::Settings::SetCurrent(previousSettings_);
    host::net::ReachabilityProvider::SetCurrent(previousReachability_);
    host::RunLoop::SetMain(nullptr);
  }

  // Runs the loop, ticking the chat manager 30 times a second as the chat page does.
  bool Await(const std::function<bool()>& pred, int room = -1, double limitMs = 15000) {
    // Runs the loop until the predicate holds or the limit passes. A negative room means no ticks,
    // and a predicate that is always false simply runs the loop for limitMs, which the tests use
    // to show that nothing further happens.
    host::RunLoop& loop = host::RunLoop::Main();
    host::RunLoop::TimerId timer = 0;
    if (room >= 0)
      timer = loop.AddRepeatingTimer(
          33, [room] { NetworkManager::GetInstance()->HandleUpdate(1.0f / 30, room); });
    bool ok = loop.RunUntil(pred, limitMs);
    // Without the cancel, ticks from earlier waits would carry on into later ones and add up.
    if (timer != 0) loop.CancelTimer(timer);
    return ok;
  }
  bool AwaitStatus(int status) {
    return Await([status] { return Praxa_GetStatus() == status; });
  }

  // The assertion in here returns from this helper only; the calling test carries on after a
  // failed login.
  void LogInAnn() {
    m_LoginEmail = "ann@example.invalid";
    m_LoginPassword = "annpw";
    PraxaLogin();
    ASSERT_TRUE(AwaitStatus(4)) << Praxa_GetStatus();
    // Cleared so that a later wait on a status cannot be met by the 4 left from this login.
    Praxa_ClearStatus();
  }

  // Bob's own client: plain form posts to the service.
  std::string BobPost(const std::string& command, const std::string& form) {
    // Goes straight through the HTTP client and leaves the service client's globals alone, so Bob
    // can act while Ann is logged in. The form must arrive already URL-encoded.
    host::net::HttpRequest request(web_->http().Url("/s/" + command + "/"), "POST");
    request.SetBody(form);
    request.headers.Set("Content-Type", "application/x-www-form-urlencoded");
    auto result = host::net::HttpClient::SendSynchronous(request);
    EXPECT_TRUE(result.ok());
    return result.BodyText();
  }
  // Parses the reply with the client's own response type. The session and user ids it returns are
  // what Bob's later posts and chat frames carry.
  Praxa::LoginResponse BobLogin() {
    std::string body =
        BobPost("login", "email=bob%40example.invalid&user_password=bobpw&game_id=40&secret_key=" +
                             Encode::formEncode("5b1e08d4-2kpw-7716-hmrx-904aqe218c3v"));
    Praxa::LoginResponse reply;
    EXPECT_TRUE(reply.ParseFromResponseXML(body.data(), body.size()));
    EXPECT_EQ(reply.errorId, 0);
    return reply;
  }

  std::shared_ptr<host::net::ReachabilityProvider> previousReachability_;
  std::shared_ptr<host::Settings> previousSettings_;
  std::unique_ptr<WebServicePeer> web_;
  std::unique_ptr<ChatServerPeer> chat_;
  RecordingProfile profile_;
  std::string annId_, bobId_;
};

TEST_F(ServiceEndToEndTest, DiscoveryLoginAndLogout) {
  LogInAnn();
  EXPECT_TRUE(Praxa_IsLoggedIn());
  EXPECT_EQ(m_UUID, annId_);
  EXPECT_TRUE(web_->HasSession(annId_));
  EXPECT_EQ(NetworkManager::GetInstance()->serverPort(), chat_->port());
  auto requests = web_->http().Requests();
  // One discovery and one login, in that order, and nothing else.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, WebServicePeer::kDiscoveryPath);
  EXPECT_EQ(requests[1].path, "/s/login/");

  PraxaLogout();
  EXPECT_FALSE(Praxa_IsLoggedIn());
  // The client counts as logged out at once, but the server's session ends only when the logout
  // request arrives, so that part is awaited.
  ASSERT_TRUE(Await([&] { return !web_->HasSession(annId_); }));
}

TEST_F(ServiceEndToEndTest, WrongPasswordAndScriptedFailures) {
  m_LoginEmail = "ann@example.invalid";
  m_LoginPassword = "wrong";
  PraxaLogin();
  // Refused credentials end in 6, apart from the 5 of a failed exchange.
  ASSERT_TRUE(AwaitStatus(6));
  EXPECT_FALSE(Praxa_IsLoggedIn());
  struct Case {
    const char* name;
    PeerReply reply;
  };
  const Case cases[] = {
      {"status 503", PeerReply::Text(503, "busy")},
      {"malformed XML", PeerReply::Text(200, "<appserver><result id='0'/><session_id>x")},
      {"truncated head", PeerReply::Raw("HTTP/1.1 200 OK\r\nContent-Ty")},
      {"truncated body", PeerReply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n<appserver>")},
      {"dropped", PeerReply::Drop()},
  };
  // The password is right from here on, so each failure below comes from the scripted reply alone.
  m_LoginPassword = "annpw";
  for (const Case& c : cases) {
    web_->Script("login", c.reply);
    Praxa_ClearStatus();
    PraxaLogin();
    // Waits for the request mode to return to idle and not for a status, because the final status
    // differs between the cases.
    EXPECT_TRUE(Await([] { return m_curr_mode == 0; })) << c.name;
    EXPECT_FALSE(Praxa_IsLoggedIn()) << c.name;
    // A failed exchange either sets status 5 or, with no body to read, leaves status 3.
    EXPECT_TRUE(Praxa_GetStatus() == 5 || Praxa_GetStatus() == 3) << c.name << " " << Praxa_GetStatus();
  }
  web_->Script("login", PeerReply::Text(200, "<appserver><result id='0'/></appserver>").WithDelay(300));
  size_t logins = web_->http().RequestCount("/s/login/");
  PraxaLogin();
  // The cancel must hit a request that is already on the wire, so the test first waits until the
  // peer has counted it.
  ASSERT_TRUE(Await([&] { return web_->http().RequestCount("/s/login/") == logins + 1; }));
  PraxaCancelCurrentRequest();
  // The reply is held back 300 ms; running for 500 ms gives it time to show up if the cancel had
  // not worked.
  Await([] { return false; }, -1, 500);
  EXPECT_EQ(Praxa_GetStatus(), 3);  // the cancelled reply never arrives
  LogInAnn();
}

TEST_F(ServiceEndToEndTest, PreferencesUpdateWithAScorePost) {
  web_->SetPreference(annId_, 2, "old");
  web_->SetPreference(annId_, 5, "4");
  web_->SetPreference(annId_, 13, "0");
  LogInAnn();
  // Login applies the stored preferences to the profile: number 5 becomes the face and number 2
  // the serialized text. Number 13 leads to no recorded call.
  EXPECT_EQ(profile_.calls, (std::vector<std::string>{"setFace 4", "deserialize old"}));
  profile_.face = 11;
  profile_.highScore = 4321;
  profile_.serialized = "1,1;2,0";
  Praxa_AttemptUpdatePreferences();
  ASSERT_TRUE(AwaitStatus(18));
  // The score is a separate post, to board 13 under Ann's id, so it is awaited on its own after
  // the preferences report success.
  ASSERT_TRUE(Await([&] { return web_->Score(13, annId_) == 4321; }));
  // The update writes the profile's current values back under the same numbers: text in 2, face in
  // 5, high score in 13.
  EXPECT_EQ(web_->Preferences(annId_),
            (std::map<unsigned, std::string>{{2, "1,1;2,0"}, {5, "11"}, {13, "4321"}}));
  ASSERT_TRUE(Await([] { return Praxa_getAddMode() == 0; }));
}

TEST_F(ServiceEndToEndTest, HundredAndTwentyRecordBoard) {
  // The board is read without logging in. At 50 rows a page, 120 records make pages of 50, 50 and
  // 20.
  web_->SeedBoard(13, 120);
  PraxaGetLeaderboard(0);
  ASSERT_TRUE(Await([] { return LB_Loaded[0] == 2; }));
  EXPECT_EQ(Praxa_GetLeadderboardLength(), 120u);
  // Showing a row fetches the page after its own: row 10 is on page 0 and loads page 1, row 60 is
  // on page 1 and loads page 2.
  Praxa_LB_SetLoading(10);
  ASSERT_TRUE(Await([] { return LB_Loaded[1] == 2; }));
  Praxa_LB_SetLoading(60);
  ASSERT_TRUE(Await([] { return LB_Loaded[2] == 2; }));
  EXPECT_EQ(LB_parsed_response[0].rows.size(), 50u);
  EXPECT_EQ(LB_parsed_response[1].rows.size(), 50u);
  EXPECT_EQ(LB_parsed_response[2].rows.size(), 20u);
  // These are the first and last rows of each page, where an indexing slip would show. The
  // expected score falls by 7 a row, so row 119 has 1000000 - 833 = 999167.
  for (unsigned row : {0u, 49u, 50u, 99u, 100u, 119u}) {
    const auto* entry = Praxa_GetLeaderboardRow(row);
    ASSERT_NE(entry, nullptr) << row;
    char name[32];
    std::snprintf(name, sizeof(name), "player%05u", row);
    EXPECT_EQ(entry->userName, name);
    EXPECT_EQ(entry->rank, static_cast<int>(row));
    EXPECT_EQ(entry->score, std::to_string(1000000 - row * 7));
  }
  std::vector<std::string> ranges;
  for (const auto& r : web_->http().Requests()) {
    if (r.path == "/records/13.xml") ranges.push_back(r.Header("Range"));
  }
  // A record takes 256 bytes, so a page of 50 spans 12800. The last range stops at the end of the
  // board, 120 * 256 - 1 = 30719, and does not ask for a full page.
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-12799", "bytes=12800-25599", "bytes=25600-30719"}));
  // A bad range is refused by the server: the page stays unloaded.
  web_->Script("records/13.xml", PeerReply::Text(416, ""));
  PraxaGetLeaderboard(0);
  Await([] { return false; }, -1, 300);
  // Page 0 was at 2 from the first load, so this also shows that asking again resets it.
  EXPECT_NE(LB_Loaded[0], 2);
}

TEST_F(ServiceEndToEndTest, FriendsBlockAndChat) {
  LogInAnn();
  // Ann asks bob to be her friend; bob accepts from his own client.
  Praxa_AddFriendByName("bob");
  ASSERT_TRUE(Await([] { return !m_AddRelationRequestInProgress; }));
  EXPECT_FALSE(Praxa_getFriendErrorMode());
  EXPECT_EQ(web_->Relation(annId_, bobId_), 'F');
  PraxaFriendUpdate();
  ASSERT_TRUE(Await([] { return !m_GetRelationsRequestInProgress; }));
  EXPECT_EQ(Praxa_GetNumP(), 1);
  // Only Ann's side of the relation is set, so bob is a sent request, and with no friends yet he
  // is row 0.
  EXPECT_EQ(Praxa_GetFriendStatus(0), 3);
  Praxa::LoginResponse bob = BobLogin();
  // Accepting is the same request made from the other side; once both sides hold F the pair counts
  // as friends.
  BobPost("addRelation",
          "session=" + bob.sessionId + "&game_id=40&target_user_id=" + annId_ + "&relation_status=F");
  PraxaFriendUpdate();
  ASSERT_TRUE(Await([] { return !m_GetRelationsRequestInProgress; }));
  ASSERT_EQ(Praxa_GetNumF(), 1);
  EXPECT_EQ(Praxa_GetFriend(0), "bob");
  EXPECT_EQ(Praxa_GetFriendStatus(0), 1);  // bob is online

  // An unknown name fails.
  Praxa_AddFriendByName("nobody");
  ASSERT_TRUE(Await([] { return !m_AddRelationRequestInProgress; }));
  EXPECT_TRUE(Praxa_getFriendErrorMode());

  // Room lookup, connect, register and join.
  web_->SetChatRoom(3);
  Praxa_AttemptFindRoomByTopic();
  ASSERT_TRUE(Await([] { return roomReady; }));
  ASSERT_TRUE(checkRoomReady());
  NetworkManager* manager = NetworkManager::GetInstance();
  // The address has to be set before AttemptConnect.
  manager->SetSocketServerAddress(Praxa_getChatServerAddress(), NetworkManager::ChatPort());
  ASSERT_TRUE(manager->AttemptConnect());
  int room = Praxa_getChatRoom();
  // Passing the room turns on the manager's ticks, which carry the connection through to the join.
  ASSERT_TRUE(Await([&] { return chat_->CountEvents("join 3 " + annId_) == 1; }, room));
  EXPECT_EQ(chat_->CountEvents("register " + annId_), 1u);

  // Bob joins through the library's transport and the two exchange lines.
  uint64_t bobSession = 0;
  // The reply gives the session as hex text, while the frames take it as a 64-bit number.
  ASSERT_TRUE(Encode::hexStringToLong(bob.sessionId.c_str(), bobSession));
  // User ids travel as a fixed 36 bytes; a shorter one is padded with zeros, and a longer one
  // would overrun this copy.
  std::string bobIdBytes(36, '\0');
  std::copy(bob.userId.begin(), bob.userId.end(), bobIdBytes.begin());
  // Bob gets his own connection and framer because NetworkManager is a single instance and belongs
  // to Ann here.
  TCPManager bobConnection;
  TovanMessenger bobFrames;
  bobFrames.setSessionProperties(bobSession, reinterpret_cast<const uint8_t*>(bobIdBytes.data()), 40, 1);
  ASSERT_TRUE(bobConnection.startConnect("127.0.0.1", static_cast<uint16_t>(chat_->port())));
  // State 3 is connected, and nothing is sent before it.
  ASSERT_TRUE(Await([&] { return bobConnection.getState() == 3; }, room));
  std::string roomId = RoomRecipientId(3);
  // This points into roomId, which has to stay alive and unchanged for as long as the pointer is
  // used.
  auto roomBytes = reinterpret_cast<const uint8_t*>(roomId.data());
  // A register frame has no payload and is addressed to the user's own id; the join below is a
  // single byte addressed to the room.
  ASSERT_TRUE(bobFrames.sendMessage(&bobConnection, nullptr, 0, ROUTING_REGISTER, 0,
                                    reinterpret_cast<const uint8_t*>(bobIdBytes.data())));
  uint8_t join = CHAT_JOIN;
  ASSERT_TRUE(bobFrames.sendMessage(&bobConnection, &join, 1, ROUTING_ROOM, 0, roomBytes));
  ASSERT_TRUE(Await([&] { return chat_->CountEvents("join 3 " + bob.userId) == 1; }, room));
  // getSize gives the buffer to allocate, and serialize reports the length actually used, which is
  // what gets sent. A failed assertion in here leaves only the lambda.
  auto bobSays = [&](const std::string& text) {
    SendChatMessage line("bob", text);
    std::vector<uint8_t> bytes(line.getSize());
    size_t length = 0;
    line.serialize(bytes.data(), length);
    ASSERT_TRUE(bobFrames.sendMessage(&bobConnection, bytes.data(), static_cast<uint32_t>(length),
                                      ROUTING_ROOM, 0, roomBytes));
  };
  bobSays("hi ann");
  ASSERT_TRUE(Await([] { return GetNumMessages() == 1; }, room));
  EXPECT_EQ(GetMessage(0).senderName, "bob");
  EXPECT_EQ(GetMessage(0).text, "hi ann");
  EXPECT_GT(GetMessage(0).height, 0u);
  EXPECT_TRUE(manager->recievedMessage());

  SendChatMessage annLine(m_ScreenName, "hello bob");
  std::vector<uint8_t> bytes(annLine.getSize());
  size_t length = 0;
  annLine.serialize(bytes.data(), length);
  ASSERT_TRUE(manager->SendData(bytes.data(), static_cast<uint32_t>(length), ROUTING_ROOM, 0, roomBytes,
                                DELIVERY_RELIABLE));
  SendChatMessage heard;
  ASSERT_TRUE(Await(
      [&] {
        // Nothing ticks Bob's connection, so the predicate drains it on each pass. TCP may split
        // or join frames, so the bytes go into the framer first and only complete messages come
        // out.
        size_t n = bobConnection.getDataSize();
        if (n > 0) {
          std::vector<uint8_t> in(n);
          bobConnection.getData(in.data(), n);
          bobFrames.appendData(in.data(), n);
        }
        NetworkMessage message;
        while (bobFrames.getNextMessage(message)) {
          // Ann addressed the room, but the copy Bob receives carries his own id as recipient.
          EXPECT_EQ(message.header().getRecipientID(), bobIdBytes);
          heard.deserialize(message.data(), message.length());
        }
        return heard.text() == "hello bob";
      },
      room));
  EXPECT_EQ(heard.senderName(), "ann");

  // Ann blocks bob: his lines no longer reach her list.
  Praxa_AddBlockByName("bob");
  ASSERT_TRUE(Await([] { return !m_AddRelationRequestInProgress; }));
  // The block is made on the server, and the refreshed list is what brings it to the client's name
  // check.
  PraxaFriendUpdate();
  ASSERT_TRUE(Await([] { return !m_GetRelationsRequestInProgress; }));
  ASSERT_TRUE(Praxa_CheckBlockedName("bob"));
  bobSays("can you hear me");
  // Waiting until the server has logged the line shows that it was really sent; the 300 ms of
  // ticks afterwards give it time to reach Ann if it were not filtered.
  ASSERT_TRUE(chat_->WaitForEvent("line 3 " + bob.userId + " can you hear me", 5000));
  Await([] { return false; }, room, 300);
  EXPECT_EQ(GetNumMessages(), 1);

  // The chat connection drops: the manager reconnects, registers and joins again.
  chat_->CloseClient(annId_);
  // A second join and a second register, with no call from the test, show that the ticks alone
  // restore the connection.
  ASSERT_TRUE(Await([&] { return chat_->CountEvents("join 3 " + annId_) == 2; }, room));
  EXPECT_EQ(chat_->CountEvents("register " + annId_), 2u);

  manager->LeaveCurrentRoom(room);
  // The lines are cleared at once, but the leave frame still needs ticks to go out, so the next
  // wait passes the room.
  EXPECT_EQ(GetNumMessages(), 0);
  ASSERT_TRUE(Await([&] { return chat_->CountEvents("leave 3 " + annId_) == 1; }, room));
  PraxaLogout();
  ASSERT_TRUE(Await([&] { return !web_->HasSession(annId_); }));
  bobConnection.disconnect();
}

TEST_F(ServiceEndToEndTest, AnUntrustedServerIsRefused) {
  WebServicePeer untrusted;  // its own authority, not trusted by the client
  host::Settings::Current().Set(praxa_settings::kDiscoveryUrl, untrusted.DiscoveryUrl());
  PraxaLogin();
  ASSERT_TRUE(Await([] { return Praxa_GetStatus() == 5; }));
  EXPECT_FALSE(m_HasServerURL);
  // The certificate is rejected during the TLS handshake, before any HTTP request is written.
  EXPECT_EQ(untrusted.http().RequestCount(), 0u);
}

// Discovery runs over https only, unless the settings call the service's host local, and the
// servers its reply names pass the same rule before the login (e-mail, password, key) reaches
// them; a redirect to plain http and an oversized reply end it too.
TEST_F(ServiceEndToEndTest, DiscoveryOnlyOverHttpsAndOnlyToServersThatPassTheSameRule) {
  testpeers::HttpPeer plain;  // a server in clear on another port
  const std::string plainDiscovery = plain.Url(WebServicePeer::kDiscoveryPath);
  // In clear it names the https service as its server, or the plain one.
  plain.Route("POST", WebServicePeer::kDiscoveryPath,
              PeerReply::Text(200, "<appserver><server type='https' host='127.0.0.1:" +
                                       std::to_string(web_->http().port()) + "/s/'/></appserver>"));
  // The plain server would answer a login too, so one sent there by mistake would show in its
  // request count.
  plain.Route("POST", "/s/login/", PeerReply::Text(200, "<appserver><result id='0'/></appserver>"));
  const std::string namesPlain =
      "<appserver><server type='http' host='127.0.0.1:" + std::to_string(plain.port()) + "/s/'/></appserver>";
  // Each case sets the discovery address, whether the host counts as local, and an optional
  // scripted reply.
  struct Case {
    const char* name;
    std::string discoveryUrl;
    bool local;
    std::function<void()> script;
    int status;            // what the login ends with
    size_t plainRequests;  // what reached the server in clear
  };
  // Only the second case gets through: the host is marked local, so discovery runs in clear as the
  // single plain request, and the login then goes to the https server it names, ending in 4.
  const Case cases[] = {
      {"discovery in clear", plainDiscovery, false, [] {}, 5, 0},
      {"discovery in clear to a local host", plainDiscovery, true, [] {}, 4, 1},
      {"a reply naming a server in clear", web_->DiscoveryUrl(), false,
       [&] { web_->Script("findAvailableServer", PeerReply::Text(200, namesPlain)); }, 5, 0},
      {"a redirect to plain http", web_->DiscoveryUrl(), false,
       [&] { web_->Script("findAvailableServer", PeerReply::Redirect(plainDiscovery, 307)); }, 5, 0},
      {"a reply larger than a service reply may be", web_->DiscoveryUrl(), false,
       [&] {
         // The padding alone is one byte over the limit.
         web_->Script(
             "findAvailableServer",
             PeerReply::Text(200, "<appserver>" + std::string(HTTPMessenger::kMaxBodyBytes + 1, ' ')));
       },
       5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the server found by the previous case, which would otherwise carry over into this
    // one.
    Praxa_ResetForTests();
    host::Settings::Current().Set(praxa_settings::kDiscoveryUrl, c.discoveryUrl);
    host::Settings::Current().Set(praxa_settings::kHostIsLocal, c.local ? "1" : "0");
    c.script();
    // The peer's count runs on across cases, so each case compares the difference.
    const size_t plainBefore = plain.RequestCount();
    host::CaptureLog log;
    m_LoginEmail = "ann@example.invalid";
    m_LoginPassword = "annpw";
    PraxaLogin();
    ASSERT_TRUE(Await([] { return Praxa_GetStatus() == 4 || Praxa_GetStatus() == 5; })) << Praxa_GetStatus();
    EXPECT_EQ(Praxa_GetStatus(), c.status);
    Await([] { return false; }, -1, 100);  // nothing more goes out afterwards
    EXPECT_EQ(plain.RequestCount() - plainBefore, c.plainRequests);
    // Looks through all plain requests so far, earlier cases included, for the password.
    for (const auto& request : plain.Requests()) EXPECT_EQ(request.body.find("annpw"), std::string::npos);
    EXPECT_FALSE(log.Contains("annpw"));
    if (c.status == 4) {
      // rfind with position 0 matches only at the start, so this tests the prefix: the login
      // server is https even though discovery was in clear.
      EXPECT_EQ(TovanNet::Praxa::GlobalURL().rfind("https://", 0), 0u);
    } else {
      EXPECT_FALSE(m_HasServerURL);
    }
  }
}

// The login form (e-mail, password, application key) goes to the service's own origin only: a
// 307 to plain http or to another port on the same host is refused before the form leaves, and
// the login fails as any failed exchange does.
TEST_F(ServiceEndToEndTest, ALoginRedirectedAwayFromTheServiceOriginSendsTheFormNowhere) {
  testpeers::HttpPeer plain;  // plain http on another port
  // Shares the web peer's authority, so its certificate would be accepted; a refusal here can only
  // come from the different port.
  testpeers::HttpPeer otherPort(testpeers::HttpPeer::Options{.tls = true, .sameAuthorityAs = &web_->http()});
  // A complete, valid login reply: had the client followed the redirect, it would have ended
  // logged in with status 4.
  const std::string accepted = "<appserver><result id='0'/><session_id>00ab</session_id><user_id>" + annId_ +
                               "</user_id><user_name>ann</user_name></appserver>";
  for (testpeers::HttpPeer* p : {&plain, &otherPort})
    p->Route("POST", "/s/login/", PeerReply::Text(200, accepted));
  struct Case {
    const char* name;
    std::string location;
    testpeers::HttpPeer* other;
  };
  const Case cases[] = {
      {"plain http on another port", plain.Url("/s/login/"), &plain},
      {"https on another port", otherPort.Url("/s/login/"), &otherPort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A 307 keeps the method and body, so following it would post the whole form again at the new
    // address.
    web_->Script("login", PeerReply::Redirect(c.location, 307));
    const size_t logins = web_->http().RequestCount("/s/login/");
    // Without this the wait below would be met at once by the 5 left from the previous case.
    Praxa_ClearStatus();
    m_LoginEmail = "ann@example.invalid";
    m_LoginPassword = "annpw";
    PraxaLogin();
    ASSERT_TRUE(Await([] { return Praxa_GetStatus() == 4 || Praxa_GetStatus() == 5; })) << Praxa_GetStatus();
    EXPECT_EQ(Praxa_GetStatus(), 5);
    EXPECT_FALSE(Praxa_IsLoggedIn());
    // One request reached the service, so the refused redirect is not retried either.
    EXPECT_EQ(web_->http().RequestCount("/s/login/"), logins + 1);
    EXPECT_EQ(c.other->RequestCount(), 0u);
  }
  // The service itself still takes the login.
  LogInAnn();
  EXPECT_TRUE(Praxa_IsLoggedIn());
}

// Logging out closes the chat connection: a server flooding it is hung up on, nothing more is
// buffered and nothing redials.
TEST_F(ServiceEndToEndTest, LogoutClosesTheChatConnection) {
  LogInAnn();
  testpeers::HostileTcpPeer::Options options;
  SendChatMessage line("flood", std::string(200, 'f'));
  std::string payload(line.getSize(), '\0');
  size_t length = 0;
  line.serialize(reinterpret_cast<uint8_t*>(payload.data()), length);
  // The frame is built by hand as a zeroed header with a few fields set. The payload size goes
  // into a single byte, so the payload must stay below 256 bytes; the 200-character text leaves
  // room for the name and the message's own fields.
  std::string frame(TCPHeader::kSize, '\0');
  frame[3] = static_cast<char>(payload.size());
  frame[4] = static_cast<char>(ROUTING_ROOM);
  // The recipient id starts at byte 50 of the header and names Ann.
  std::copy(annId_.begin(), annId_.end(), frame.begin() + 50);
  // The chunk is one whole frame, so repeating it yields a valid stream of chat lines.
  options.chunk = frame + payload;
  options.pauseMs = 2;
  testpeers::HostileTcpPeer flood(options);
  NetworkManager* manager = NetworkManager::GetInstance();
  manager->SetSocketServerAddress("127.0.0.1", static_cast<uint16_t>(flood.port()));
  ASSERT_TRUE(manager->AttemptConnect());
  // Twenty lines received prove that the flood is really being read before the logout.
  ASSERT_TRUE(Await([] { return GetNumMessages() >= 20; }, 3));

  PraxaLogout();
  // The state is already 0 when PraxaLogout returns, with no tick in between.
  EXPECT_EQ(manager->connection().getState(), 0u);
  ASSERT_TRUE(flood.WaitForClosedByClient(1, 10000));
  // The page's ticks go on for longer than the first redial delay: nothing dials, nothing is held.
  Await([] { return false; }, 3, NetworkManager::kRedialFirstDelayMs * 2);
  // One accepted connection in total means that the ticks did not redial.
  EXPECT_EQ(flood.Accepted(), 1u);
  EXPECT_EQ(manager->connection().getState(), 0u);
  // Both holding places must be empty: raw bytes in the connection and unparsed bytes in the
  // framer.
  EXPECT_EQ(manager->connection().getDataSize(), 0u);
  EXPECT_EQ(manager->messenger().bufferedBytes(), 0u);
  ASSERT_TRUE(Await([&] { return !web_->HasSession(annId_); }));
}

}  // namespace
}  // namespace servicetest
