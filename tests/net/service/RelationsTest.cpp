/*
 * Feeds canned XML replies to the client's relation, chat-room and achievement functions and
 * checks the request bodies they build and the state they leave. A request is started by a client
 * call, its form body is inspected, and Reply then completes it by hand, so nothing advances until
 * a test supplies an answer. The in-progress flags, the view mode and the relation lists are
 * shared client state, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "tests/net/service/ServiceFixture.h"

namespace servicetest {
namespace {

class RelationsTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    LogIn();
  }
  // The status is a pair of letters, here the player's side first and the other user's second.
  // Values are pasted in unescaped, so an id or name must hold no quotes or markup.
  static std::string Row(const std::string& id, const std::string& name, const char* status, int online = 1) {
    return "<relation game_id='40' user_id='user-1' target_user_id='" + id + "' target_user_name='" + name +
           "' target_user_online_status='" + std::to_string(online) + "' relation_status='" + status +
           "' game_mode='' game_mode_text=''/>";
  }
  // F = 2 (one online), P = 1, R = 3, B = 2.
  void LoadRelations() {
    PraxaFriendUpdate();
    EXPECT_TRUE(m_GetRelationsRequestInProgress);
    EXPECT_EQ(Body(m_Praxa_http_messenger_relationship), "session=00ab&game_id=40");
    // Two F,F rows count as friends, F,N as a request sent and N,F as one received. A leading B
    // counts as blocked whatever follows, so both b1 and b2 land there.
    Reply(m_Praxa_http_messenger_relationship, 200,
          "<appserver>" + Row("f1", "fay", "F,F", 1) + Row("f2", "fox", "F,F", 0) + Row("p1", "pat", "F,N") +
              Row("r1", "ray", "N,F") + Row("r2", "rex", "N,F") + Row("r3", "roy", "N,F") +
              Row("b1", "Bob", "B,F") + Row("b2", "ben", "B,B") + "</appserver>");
    EXPECT_FALSE(m_GetRelationsRequestInProgress);
    EXPECT_EQ(m_curr_mode, 0);
  }
};

TEST_F(RelationsTest, RowsOfTheFriendsView) {
  LoadRelations();
  EXPECT_EQ(Praxa_GetNumF(), 2);
  EXPECT_EQ(Praxa_GetNumP(), 1);
  EXPECT_EQ(Praxa_GetNumR(), 3);
  EXPECT_EQ(Praxa_GetNumTotalFriends(), 6);
  struct Case {
    int row;
    int kind;
    const char* name;
  };
  // Rows run through friends, then sent requests, then received ones: 0-1, 2 and 3-5. Kind 1 is a
  // friend online and 2 one offline; row 6, the total 2+1+3, is the first with no entry.
  const Case view0[] = {{0, 1, "fay"}, {1, 2, "fox"},   {2, 3, "pat"},   {3, 4, "ray"},
                        {5, 4, "roy"}, {6, 0, "error"}, {-1, 0, "error"}};
  for (const Case& c : view0) {
    EXPECT_EQ(Praxa_GetFriendStatus(c.row), c.kind) << c.row;
    EXPECT_EQ(Praxa_GetFriend(c.row), c.name) << c.row;
  }
  EXPECT_EQ(Praxa_GetRequest(), "ray");

  // Accepting row 5 accepts received request 2 (roy); rows 6 and 1 do nothing.
  Praxa_AddPendingFriend(6);
  Praxa_AddPendingFriend(1);
  EXPECT_FALSE(m_AddRelationRequestInProgress);
  // Row 5 less 2 friends and 1 sent request leaves index 2, whose id is r3.
  Praxa_AddPendingFriend(5);
  EXPECT_TRUE(m_AddRelationRequestInProgress);
  EXPECT_EQ(Body(m_Praxa_http_messenger_addrelationship),
            "session=00ab&game_id=40&target_user_id=r3&relation_status=F");
  EXPECT_EQ(Praxa_getAddMode(), 16);
}

TEST_F(RelationsTest, BlockedView) {
  LoadRelations();
  Praxa_setFriendViewMode(1);
  EXPECT_EQ(Praxa_GetNumTotalFriends(), 0);  // the view change empties the lists
  // The list must be fetched again after the view change, and the total now counts the two blocked
  // users alone.
  LoadRelations();
  EXPECT_EQ(Praxa_getFriendViewMode(), 1);
  EXPECT_EQ(Praxa_GetNumTotalFriends(), 2);
  EXPECT_EQ(Praxa_GetFriendStatus(1), 5);
  EXPECT_EQ(Praxa_GetFriendStatus(2), 0);
  EXPECT_EQ(Praxa_GetFriend(0), "Bob");
  EXPECT_TRUE(Praxa_CheckBlockedName("Bob"));
  EXPECT_FALSE(Praxa_CheckBlockedName("bob"));  // case-sensitive
  EXPECT_FALSE(Praxa_CheckBlockedName("fay"));

  Praxa_IgnorFriend(7);  // no row: nothing is sent
  EXPECT_FALSE(m_AddRelationRequestInProgress);
  EXPECT_EQ(m_Praxa_http_messenger_addrelationship->preparedRequest(), nullptr);
  // In this view the row indexes the blocked list directly, so row 1 is ben, sent by id.
  Praxa_IgnorFriend(1);
  EXPECT_EQ(Body(m_Praxa_http_messenger_addrelationship),
            "session=00ab&game_id=40&target_user_id=b2&relation_status=I");
}

TEST_F(RelationsTest, OneRelationChangeAtATime) {
  LoadRelations();
  Praxa_AddFriendByName("zed");
  Praxa_AddBlockByName("yan");  // dropped
  // A change made by name sends target_user_name in place of target_user_id. The body still names
  // zed, so the second call was neither queued nor merged.
  EXPECT_EQ(Body(m_Praxa_http_messenger_addrelationship),
            "session=00ab&game_id=40&target_user_name=zed&relation_status=F");
  PraxaFriendUpdate();  // not while a change is under way
  EXPECT_FALSE(m_GetRelationsRequestInProgress);

  Reply(m_Praxa_http_messenger_addrelationship, 200,
        "<appserver><error id='9' message='no such user'/></appserver>", true);
  EXPECT_FALSE(m_AddRelationRequestInProgress);
  EXPECT_EQ(Praxa_getAddMode(), 0);
  // Reading the error flag clears it, hence true and then false.
  EXPECT_TRUE(Praxa_getFriendErrorMode());
  EXPECT_FALSE(Praxa_getFriendErrorMode());

  // The index here counts received requests and not view rows: 0 is r1, 2 is r3 and 3 is past the
  // end.
  Praxa_BlockPending(0);
  EXPECT_EQ(Body(m_Praxa_http_messenger_addrelationship),
            "session=00ab&game_id=40&target_user_id=r1&relation_status=B");
  Reply(m_Praxa_http_messenger_addrelationship, 200, "<appserver><success/></appserver>", true);
  EXPECT_FALSE(Praxa_getFriendErrorMode());
  Praxa_IgnorPending(2);
  EXPECT_EQ(Body(m_Praxa_http_messenger_addrelationship),
            "session=00ab&game_id=40&target_user_id=r3&relation_status=I");
  // A reply cut off in mid-tag raises the error flag just as an error element does.
  Reply(m_Praxa_http_messenger_addrelationship, 200, "<appserver><succ", true);
  EXPECT_TRUE(Praxa_getFriendErrorMode());
  Praxa_IgnorPending(3);  // past the requests: nothing
  EXPECT_FALSE(m_AddRelationRequestInProgress);
  Reply(m_Praxa_http_messenger_addrelationship, 500, "", true);  // HTTP failure keeps the flag as it was
  EXPECT_FALSE(Praxa_getFriendErrorMode());
}

TEST_F(RelationsTest, FailedListLeavesTheListsEmpty) {
  LoadRelations();
  // The lists are filled before the failing refresh, so the zeros below show that old rows are
  // dropped.
  PraxaFriendUpdate();
  Reply(m_Praxa_http_messenger_relationship, 500, "");
  EXPECT_EQ(Praxa_GetNumF(), 0);
  EXPECT_EQ(Praxa_GetRequest(), "");
  EXPECT_FALSE(m_GetRelationsRequestInProgress);
}

TEST_F(RelationsTest, AchievementList) {
  // The list is 25 flat pairs of number and owned flag; entry 1 sits at list[2] and list[3] and
  // holds 2 and 0.
  int list[50];
  for (int i = 0; i < 25; ++i) {
    list[2 * i] = i + 1;
    list[2 * i + 1] = i % 2 == 0 ? 1 : 0;
  }
  Praxa_SetAchievementList(list);
  EXPECT_EQ(Praxa_getAchievNum(1), 2);
  EXPECT_EQ(Praxa_getAchievOwn(1), 0);
  EXPECT_EQ(Praxa_getAchievOwn(0), 1);
  EXPECT_EQ(Praxa_getAchievNum(24), 25);
  EXPECT_EQ(Praxa_getAchievNum(25), 0);  // outside the list
  EXPECT_EQ(Praxa_getAchievNum(-1), 0);
}

TEST_F(RelationsTest, ChatLinesThroughTheStore) {
  LoadRelations();
  TovanNet::ChatLineStore* store = NetworkManager::LineStore();
  ASSERT_NE(store, nullptr);
  // The store consults the loaded relations, which is why the list is fetched first.
  EXPECT_TRUE(store->isBlocked("Bob"));
  TovanNet::ChatMessage line;
  line.senderName = "fay";
  line.text = "hi";
  store->append(line);
  EXPECT_EQ(GetNumMessages(), 1);
  EXPECT_EQ(GetMessage(0).text, "hi");
  EXPECT_EQ(GetMessage(5).text, "");  // past the end: an empty line
  setnewMessage();
  EXPECT_TRUE(getNewMessage());
  EXPECT_FALSE(getNewMessage());
  store->clear();
  EXPECT_EQ(GetNumMessages(), 0);
}

TEST_F(RelationsTest, RoomLookupFailures) {
  struct Case {
    int status;
    std::string body;
  };
  // An HTTP error, unclosed XML and a well-formed error element must all end in the same status.
  const Case cases[] = {
      {500, ""}, {200, "<appserver><result/>"}, {200, "<appserver><error id='3' message='m'/></appserver>"}};
  for (const Case& c : cases) {
    Praxa_AttemptFindRoomByTopic();
    EXPECT_EQ(Body(m_Praxa_http_messenger), "session=00ab&game_id=40&topic_id=1");
    Reply(m_Praxa_http_messenger, c.status, c.body);
    EXPECT_EQ(Praxa_GetStatus(), 19);
    EXPECT_FALSE(checkRoomReady());
  }
}

}  // namespace
}  // namespace servicetest
