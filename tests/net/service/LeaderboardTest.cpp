/*
 * Runs the leaderboard client through whole exchanges: a test starts a board, hands a made-up
 * answer to Reply, then compares the next prepared request and the global slot arrays with fixed
 * values. A header reply gives the record length, the total and the record file, and byte ranges
 * of that file then fill three slots of up to 50 rows. Each step builds on the state left by the
 * one before, so steps within a test cannot be reordered.
 */
#include <gtest/gtest.h>

#include <array>

#include "tests/net/service/ServiceFixture.h"

namespace servicetest {
namespace {

class LeaderboardTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    m_HasServerURL = true;
    TovanNet::Praxa::SetGlobalURL("svc.invalid/s/", true);
  }

  // Records are declared 200 bytes long, so row n begins at byte n * 200 and a full page of 50
  // rows takes 10000 bytes. The expected ranges in the tests follow from this.
  static std::string Header(int total, const char* url = "https://cdn.invalid/b/13.xml") {
    return std::string("<appserver><current_cdn>") + url +
           "</current_cdn><current_record_length>200</current_record_length><current_total_records>" +
           std::to_string(total) +
           "</current_total_records><last_cdn>https://cdn.invalid/b/13.old</last_cdn>"
           "<last_record_length>200</last_record_length></appserver>";
  }
  // count rows named r<first>...; a record file page.
  static std::string Page(int first, int count) {
    // The name carries the absolute row number, so a later lookup shows whether a row came from
    // the right page.
    std::string page;
    for (int i = 0; i < count; ++i) {
      page += "<score>" + std::to_string(10000 - first - i) + "</score><user_name>r" +
              std::to_string(first + i) + "</user_name><avatar_id>" + std::to_string(i == 0 ? 99 : 1) +
              "</avatar_id><gamedata>g</gamedata>";
    }
    return page;
  }
  std::string Range() { return ServiceTest::Header(m_Praxa_http_messenger, "Range"); }
  // In the steps below, -1 marks an unused slot, 0 a wanted one, 1 one being fetched and 2 one
  // whose answer has been read.
  void Slots(std::array<int, 3> start, std::array<int, 3> loaded) {
    EXPECT_EQ(LB_Start[0], start[0]);
    EXPECT_EQ(LB_Start[1], start[1]);
    EXPECT_EQ(LB_Start[2], start[2]);
    EXPECT_EQ(LB_Loaded[0], loaded[0]);
    EXPECT_EQ(LB_Loaded[1], loaded[1]);
    EXPECT_EQ(LB_Loaded[2], loaded[2]);
  }
};

TEST_F(LeaderboardTest, HundredAndTwentyRecordsStepByStep) {
  PraxaGetLeaderboard(0);
  EXPECT_EQ(Url(m_Praxa_http_messenger), "https://svc.invalid/s/getLeaderboardNoAuth/");
  EXPECT_EQ(Body(m_Praxa_http_messenger), "game_id=40&profile_id=13");  // logged out: no user id
  EXPECT_EQ(m_curr_mode, 9);
  EXPECT_EQ(Praxa_GetStatus(), 0);
  Slots({-1, -1, -1}, {1, -1, -1});

  Reply(m_Praxa_http_messenger, 200, Header(120));
  EXPECT_EQ(Praxa_GetLeadderboardLength(), 120u);
  EXPECT_EQ(m_curr_mode, 10);
  EXPECT_EQ(Url(m_Praxa_http_messenger), "https://cdn.invalid/b/13.xml");
  EXPECT_EQ(m_Praxa_http_messenger->preparedRequest()->method, "GET");
  EXPECT_EQ(Range(), "bytes=0-9999");
  EXPECT_EQ(Praxa_GetStatus(), 3);

  // Drawing row 0 while the first page loads marks slot 1 wanted from row 49 and starts nothing.
  Praxa_LB_SetLoading(0);
  Slots({-1, 49, -1}, {1, 0, -1});
  EXPECT_EQ(Range(), "bytes=0-9999");

  Reply(m_Praxa_http_messenger, 206, Page(0, 50));
  EXPECT_EQ(LB_parsed_response[0].rows.size(), 50u);
  EXPECT_EQ(LB_parsed_response[0].rows[0].avatarId, 0);  // 99 is no avatar
  // The wanted slot 1 loads next (from row 49, as it was wished).
  Slots({0, 49, -1}, {2, 1, -1});
  // Row 49 starts at byte 49 * 200 = 9800, and 50 rows end at 9800 + 10000 - 1 = 19799.
  EXPECT_EQ(Range(), "bytes=9800-19799");
  Reply(m_Praxa_http_messenger, 206, Page(49, 50));
  Slots({0, 49, -1}, {2, 2, -1});

  // Row 10: slot 1 must start at 50, previous row -50 is below 0.
  Praxa_LB_SetLoading(10);
  // The changed start row makes the filled slot stale, so it falls back from 2 to 1 and is fetched
  // again at once, since no other page is on its way.
  Slots({0, 50, -1}, {2, 1, -1});
  EXPECT_EQ(Range(), "bytes=10000-19999");
  Reply(m_Praxa_http_messenger, 206, Page(50, 50));
  Slots({0, 50, -1}, {2, 2, -1});
  ASSERT_NE(Praxa_GetLeaderboardRow(60), nullptr);
  EXPECT_EQ(Praxa_GetLeaderboardRow(60)->userName, "r60");
  EXPECT_EQ(Praxa_GetLeaderboardRow(60)->rank, 60);
  EXPECT_EQ(Praxa_GetLeaderboardRow(100), nullptr);

  // Row 60: slot 2 wants rows 100-119 (20 rows); slot 0 stays at 0.
  Praxa_LB_SetLoading(60);
  Slots({0, 50, 100}, {2, 2, 1});
  // Only 120 - 100 = 20 rows remain, so the range is cut to 4000 bytes from byte 20000 and stops
  // at the end of the board.
  EXPECT_EQ(recordCount, 20u);
  EXPECT_EQ(Range(), "bytes=20000-23999");
  Reply(m_Praxa_http_messenger, 206, Page(100, 20));
  Slots({0, 50, 100}, {2, 2, 2});
  EXPECT_EQ(Praxa_GetStatus(), 11);  // the last page: nothing more to load
  EXPECT_TRUE(Praxa_isLeaderboardData());
  Praxa_clearLeaderboardData();
  EXPECT_FALSE(Praxa_isLeaderboardData());
  EXPECT_EQ(leaderboardLoading, 0);
  // Clearing drops the data flag and the loading flag, yet the slots keep their rows and can still
  // be read.
  EXPECT_EQ(Praxa_GetLeaderboardRow(119)->userName, "r119");
  EXPECT_EQ(Praxa_GetLeaderboardRow(119)->rank, 119);

  // The header is kept: a new selection reads the first page at once.
  PraxaGetLeaderboard(0);
  EXPECT_EQ(m_curr_mode, 10);
  EXPECT_EQ(Range(), "bytes=0-9999");
}

TEST_F(LeaderboardTest, HeaderWhileLoggedInCarriesTheSession) {
  LogIn();
  // Selection 1 asks for profile 14 where selection 0 asks for 13, and user_id carries the same
  // value that PostScore sends as session.
  PraxaGetLeaderboard(1);
  EXPECT_EQ(Body(m_Praxa_http_messenger), "game_id=40&profile_id=14&user_id=00ab");
}

TEST_F(LeaderboardTest, NoServerDiscoversAndRunsTheBoardAgain) {
  m_HasServerURL = false;
  PraxaGetLeaderboard(0);
  EXPECT_EQ(m_curr_request, 9);
  Reply(m_Praxa_http_messenger, 200, "<appserver><server type='https' host='svc.invalid/s/'/></appserver>");
  EXPECT_EQ(Url(m_Praxa_http_messenger), "https://svc.invalid/s/getLeaderboardNoAuth/");
}

TEST_F(LeaderboardTest, AnEmptyBoardSendsNoPageRequest) {
  PraxaGetLeaderboard(0);
  Reply(m_Praxa_http_messenger, 200, Header(0));
  EXPECT_EQ(Url(m_Praxa_http_messenger), "https://svc.invalid/s/getLeaderboardNoAuth/");  // no GET prepared
  // With zero rows there is no byte range to ask for, so slot 0 counts as read and the status goes
  // straight to 11.
  Slots({0, -1, -1}, {2, -1, -1});
  EXPECT_TRUE(LB_parsed_response[0].rows.empty());
  EXPECT_EQ(leaderboardLoading, 0);
  EXPECT_EQ(Praxa_GetStatus(), 11);
}

TEST_F(LeaderboardTest, HeaderFailuresChangeNothing) {
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"empty body", ""},
      {"malformed", "<appserver><current_cdn>https://x</current_cdn>"},
      {"error", "<appserver><error id='5' message='m'/></appserver>"},
      {"plain http record file", Header(10, "http://cdn.invalid/b/13.xml")},
  };
  for (const Case& c : cases) {
    // The cases share one fixture without a reset, which works because a failed header leaves no
    // board record behind for the next case.
    PraxaGetLeaderboard(0);
    Reply(m_Praxa_http_messenger, 200, c.body);
    EXPECT_TRUE(leaderboard_current.empty()) << c.name;
    EXPECT_EQ(leaderboardLoading, 1) << c.name;
    EXPECT_EQ(m_curr_mode, 9) << c.name;
  }
}

TEST_F(LeaderboardTest, TotalsAreCapped) {
  PraxaGetLeaderboard(0);
  Reply(m_Praxa_http_messenger, 200, Header(2000000000));
  EXPECT_EQ(Praxa_GetLeadderboardLength(), 1000000u);
}

TEST_F(LeaderboardTest, RowOfALargerBoard) {
  PraxaGetLeaderboard(0);
  Reply(m_Praxa_http_messenger, 200, Header(140));
  Reply(m_Praxa_http_messenger, 206, Page(0, 50));
  // Row 130 lies in slot 2, which holds no start row yet: its neighbours are judged from its
  // recorded start (-1), so slot 0 is wished from row 49 and loads it.
  Praxa_LB_SetLoading(130);
  Slots({49, -1, -1}, {1, -1, -1});
  EXPECT_EQ(Range(), "bytes=9800-19799");
}

TEST_F(LeaderboardTest, PostScore) {
  LogIn();
  PraxaPostScore(500);
  // Scores go through a messenger of their own, apart from the one for board requests. Empty
  // metadata is still sent as a field.
  EXPECT_EQ(Body(m_Praxa_http_messenger_score), "session=00ab&game_id=40&profile_id=13&value=500&metadata=");
  EXPECT_EQ(Praxa_getAddMode(), 18);
}

}  // namespace
}  // namespace servicetest
