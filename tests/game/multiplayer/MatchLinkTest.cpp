/*
 * Drives a MatchLink with messages and a hand-moved clock and checks what it writes, sends and
 * shows. The first tests run it between an in-memory session and a recorder of screen calls: bytes
 * queued in the session are read by updateMultiplayer during play or by EndStats_Multiplayer on
 * the results, and their effects land in the Round the link is bound to by address. Time comes
 * from a function given to the link, so waits and silences are exact to the millisecond. The later
 * tests join two links through real sessions, connected first and bound second, and play one
 * scripted match over each kind of connection.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "game/multiplayer/MatchLink.h"
#include "host/core/Log.h"
#include "tests/game/multiplayer/MatchRound.h"
#include "tests/peers/MatchServerPeer.h"
#include "tests/support/TempDir.h"
#include "tests/vuz/networkenet/SessionTestSupport.h"
#include "vuz/math/Rand.h"
#include "vuz/networkenet/Network.h"

using VUZ::NetworkEnet::Network;
namespace NE = VUZ::NetworkEnet;

namespace {

// A session in memory: what is sent is recorded, what is queued is read.
class FakeSession final : public MatchSession {
 public:
  bool IsConnected() override { return connected; }
  // The bytes are recorded even when the session is down; only the return value tells the link
  // that the send failed.
  bool SendData(const unsigned char* data, int size) override {
    sent.emplace_back(data, data + size);
    return connected;
  }
  // Hands out one message a call, oldest first, and 0 when none waits. The return value is the
  // message's full size even when the buffer is smaller, so a 300-byte message reports 300 while
  // no more than size bytes are copied. size must not be negative, as the cast would turn it into
  // a huge count.
  int ReadData(unsigned char* buffer, int size) override {
    if (inbox.empty()) return 0;
    auto m = inbox.front();
    inbox.pop_front();
    std::memcpy(buffer, m.data(), std::min<size_t>(size, m.size()));
    return static_cast<int>(m.size());
  }
  void Update() override { ++updates; }
  // Dropping connected makes later frames see a lost session, and counting the calls lets a test
  // tell one close from two.
  void CloseAndRelease() override {
    connected = false;
    ++closed;
  }
  // Queues a message as a peer would send it: four bytes of id, then four of value. The scratch
  // buffer is larger, but only the 8 bytes written go into the inbox.
  void Queue(int id, int value) {
    unsigned char b[256] = {};
    int pos = 0;
    Network::AddMsgId(id, b, pos, 256);
    Network::AddInteger(value, b, pos, 256);
    inbox.emplace_back(b, b + 8);
  }
  // Ids of the messages sent.
  std::vector<int> SentIds() const {
    std::vector<int> ids;
    for (auto& m : sent) {
      int pos = 0;
      ids.push_back(Network::GetMsgId(m.data(), pos, 256));
    }
    return ids;
  }
  bool connected = true;
  int updates = 0;
  int closed = 0;
  std::vector<std::vector<unsigned char>> sent;
  std::deque<std::vector<unsigned char>> inbox;
};

// Keeps one word for each screen call in order, so a test can check both which screen was asked
// for and that no other was.
class RecordingScreens final : public MatchScreens {
 public:
  void OpenPause() override { calls.push_back("pause"); }
  void ResumeFromPause() override { calls.push_back("resume"); }
  void RestartFromPause() override { calls.push_back("restart"); }
  void Rematch() override { calls.push_back("rematch"); }
  void OpenMainMenu() override { calls.push_back("menu"); }
  void SetScreenTime(float s) override {
    calls.push_back("time");
    screenTime = s;
  }
  // A question, not an action: it adds nothing to calls, so the checks for an empty list still
  // hold when the link asks it.
  bool OpponentMarkerAhead() override { return ahead; }
  // Gives an empty string before the first call, so the waits of the scripted match can poll it
  // from their first frame; back() on an empty vector is undefined.
  std::string Last() const { return calls.empty() ? std::string() : calls.back(); }
  std::vector<std::string> calls;
  float screenTime = 0;
  bool ahead = false;
};

using matchtest::Round;

// The link keeps pointers to the members above it, and its two functions capture this. So link is
// declared last, which destroys it first, and a fixture must stay where it was built: a copy's
// link would still work on the original.
struct LinkFixture {
  Round r;
  FakeSession session;
  RecordingScreens screens;
  int64_t now = 100000;
  bool bot = false;
  MatchLink link{r.Fields(), &session, &screens, [this] { return now; }, [this] { return bot; }};
  // Both times start at the current reading. Left at 0, they would make the first frame see 100000
  // ms of silence, far past the 4000 ms limit, and a heartbeat long due.
  LinkFixture() { r.lastReadTime = r.lastSendTime = now; }
};

TEST(MatchLink, SendPacksEightBytesAndPushesASuspendAtOnce) {
  LinkFixture f;
  f.link.sendNetMsg(19, 1234);
  ASSERT_EQ(f.session.sent.size(), 1u);
  // The id travels as decimal digits, lowest first: 19 becomes 9, 1, 0, 0. The value is a
  // little-endian integer: 1234 is 0x04D2, so D2 04 00 00.
  const std::vector<unsigned char> expect = {9, 1, 0, 0, 0xD2, 0x04, 0, 0};
  EXPECT_EQ(f.session.sent[0], expect);
  EXPECT_EQ(f.session.updates, 0);
  // Id 7 pushes the session within the send itself, without waiting for a frame; the id 19 before
  // it left the update count at 0.
  f.link.sendNetMsg(7, 2);
  EXPECT_EQ(f.session.updates, 1);
}

// Feeds one message to a new link for each row, so no row sees what another left. The side is the
// host, as twoPlayerChoice stays false. Fields start at 0, so a row with a negative value expects
// the 0 that was there before.
TEST(MatchLink, EachIdInPlay) {
  struct Case {
    int id, value;
    std::function<void(LinkFixture&)> check;
  };
  const std::vector<Case> cases = {
      {3, 1, [](LinkFixture& f) { EXPECT_TRUE(f.r.readySent); }},
      {4, 1, [](LinkFixture& f) { EXPECT_TRUE(f.r.peerEndReceived); }},
      {5, 700, [](LinkFixture& f) { EXPECT_EQ(f.r.opponentScore, 700); EXPECT_EQ(f.r.lastReadTime, f.now); }},
      {5, -5, [](LinkFixture& f) { EXPECT_EQ(f.r.opponentScore, 0); }},
      {6, 1, [](LinkFixture& f) { EXPECT_TRUE(f.r.roundStarted); }},
      {7, 1, [](LinkFixture& f) { EXPECT_EQ(f.r.linkState, 1); EXPECT_EQ(f.link.peerPauseCode, 1); EXPECT_EQ(f.screens.calls.back(), "pause"); }},
      {7, 3, [](LinkFixture& f) { EXPECT_EQ(f.r.linkState, 3); EXPECT_TRUE(f.screens.calls.empty()); }},
      {7, 2, [](LinkFixture& f) { EXPECT_EQ(f.link.peerPauseCode, 3); EXPECT_EQ(f.r.linkState, 3); EXPECT_EQ(f.session.closed, 0); }},
      {8, 0, [](LinkFixture& f) { EXPECT_EQ(f.link.peerPauseCode, 0); EXPECT_EQ(f.screens.calls.back(), "resume"); }},
      {9, 0, [](LinkFixture& f) { EXPECT_EQ(f.screens.calls.back(), "restart"); }},
      {10, 42, [](LinkFixture& f) { EXPECT_EQ(f.r.matchClock, 0.0f); }},  // the host keeps its clock
      {11, 0, [](LinkFixture& f) { EXPECT_EQ(f.session.closed, 1); EXPECT_EQ(f.r.linkState, 3); EXPECT_EQ(f.link.peerPauseCode, 3); EXPECT_EQ(f.screens.calls.back(), "pause"); }},
      {12, 4, [](LinkFixture& f) { EXPECT_EQ(f.r.opponentBirds, 4); }},
      {12, -4, [](LinkFixture& f) { EXPECT_EQ(f.r.opponentBirds, 0); }},
      {18, 2147483647, [](LinkFixture& f) { EXPECT_EQ(f.r.score, 77); EXPECT_EQ(f.r.opponentSecond, 2147483647); }},
      {19, 900, [](LinkFixture& f) { EXPECT_EQ(f.r.opponentScore, 900); EXPECT_TRUE(f.link.peerScoreFinal); }},
      {13, 1, [](LinkFixture& f) { EXPECT_TRUE(f.screens.calls.empty()); EXPECT_EQ(f.r.opponentScore, 0); }},
      {-9999, 1, [](LinkFixture& f) { EXPECT_TRUE(f.screens.calls.empty()); }},
  };
  for (const Case& c : cases) {
    LinkFixture f;
    // A nonzero own score shows up any message that writes to the wrong field: id 18 with
    // 2147483647 must reach opponentSecond and leave the 77.
    f.r.score = 77;
    f.session.Queue(c.id, c.value);
    f.link.updateMultiplayer(0.016f);
    SCOPED_TRACE("id " + std::to_string(c.id) + " value " + std::to_string(c.value));
    c.check(f);
    EXPECT_EQ(f.r.score, 77);
  }
}

// The lowest value is written -2147483647 - 1 because 2147483648 does not fit an int, so negating
// it would not give an int constant.
TEST(MatchLink, JoinerTakesTheClockAndOnlinePauseTwoCloses) {
  // The joiner takes a clock of 0 or more; a negative one leaves its clock and screen alone.
  for (auto [value, taken] :
       std::vector<std::pair<int, bool>>{{42, true}, {0, true}, {-1, false}, {-2147483647 - 1, false}}) {
    SCOPED_TRACE(value);
    LinkFixture f;
    f.r.twoPlayerChoice = true;
    // Starting at 5 rather than 0 tells a clock of 0 that was taken from one that was ignored.
    f.r.matchClock = 5.0f;
    f.session.Queue(10, value);
    f.link.updateMultiplayer(0);
    EXPECT_EQ(f.r.matchClock, taken ? static_cast<float>(value) : 5.0f);
    EXPECT_EQ(f.screens.calls.size(), taken ? 1u : 0u);
    if (taken) {
      EXPECT_EQ(f.screens.screenTime, static_cast<float>(value));
    }
  }
  // The same message 7 with value 2 leaves a local link open with state and pause code 3; online
  // it closes the session and both stay 0.
  LinkFixture online;
  online.link.SetConnectionType(NE::CT_ONLINE);
  online.session.Queue(7, 2);
  online.link.updateMultiplayer(0);
  EXPECT_EQ(online.session.closed, 1);
  EXPECT_EQ(online.r.linkState, 0);
  EXPECT_EQ(online.link.peerPauseCode, 0);
}

// Each row gives bytes that one of the two receivers must refuse and the exact line it logs;
// onResults picks the receiver.
TEST(MatchLink, EachRefusedMessageLeavesOneLogLine) {
  struct Case {
    std::vector<unsigned char> bytes;
    bool onResults;
    const char* line;
  };
  // Builds a message of any length around a valid id and value. Cut to 5 bytes, it keeps the id
  // and the lowest value byte, so 7 still reads as 7 with the missing bytes taken as 0; stretched
  // to 300, it is padded with zeros.
  auto message = [](int id, int value, size_t size = 8) {
    std::vector<unsigned char> b(256, 0);
    int pos = 0;
    Network::AddMsgId(id, b.data(), pos, 256);
    Network::AddInteger(value, b.data(), pos, 256);
    b.resize(size);
    return b;
  };
  const std::vector<Case> cases = {
      {message(13, 1), false, "unknown id: in-match message 13 with value 1 not taken"},
      {message(9999, 0), true, "unknown id: in-match message 9999 with value 0 not taken"},
      {message(5, 7, 5), false, "an in-match message of 5 bytes (not 8), read as id 5 with value 7"},
      {message(12, 3, 40), true, "an in-match message of 40 bytes (not 8), read as id 12 with value 3"},
      {message(5, 7, 300), false, "an in-match message of 300 bytes (not 8), read as id 5 with value 7"},
      {message(12, 3, 300), true, "an in-match message of 300 bytes (not 8), read as id 12 with value 3"},
      {message(5, -5), false, "bad value: in-match message 5 with value -5 not taken"},
      {message(10, -1), false, "bad value: in-match message 10 with value -1 not taken"},
      {message(12, -4), false, "bad value: in-match message 12 with value -4 not taken"},
      {message(19, -9), false, "bad value: in-match message 19 with value -9 not taken"},
      {message(5, -1), true, "bad value: in-match message 5 with value -1 not taken"},
      {message(10, -61), true, "bad value: in-match message 10 with value -61 not taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LinkFixture f;
    // The clock rows need the joiner, the side that takes a clock from its peer.
    f.r.twoPlayerChoice = true;
    host::CaptureLog log;
    // The same refusal a hundred times in one second: one line.
    for (int i = 0; i < 100; ++i) {
      f.session.inbox.push_back(c.bytes);
      if (c.onResults) {
        f.link.EndStats_Multiplayer();
      } else {
        f.link.updateMultiplayer(0.016f);
      }
      // A hundred steps of 5 ms put the whole burst within 500 ms.
      f.now += 5;
    }
    ASSERT_EQ(log.lines().size(), 1u) << log.text();
    // The burst is over: the next frame after the interval writes what it held back.
    f.now += host::RateLimitedLog::kIntervalMs;
    // The inbox is empty by now, so the second line comes from the receiver running another frame,
    // not from a new refusal.
    if (c.onResults) {
      f.link.EndStats_Multiplayer();
    } else {
      f.link.updateMultiplayer(0.016f);
    }
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u) << log.text();
    EXPECT_EQ(lines[0].tag, "match");
    EXPECT_EQ(lines[0].message, c.line);
    EXPECT_EQ(lines[1].tag, "match");
    // The hundred refusals add up as 1 in the first line, 1 in the second and the 98 it counts.
    EXPECT_EQ(lines[1].message, std::string(c.line) + "; 98 more since the last");
  }
  // A well-formed message of either receiver leaves no line.
  LinkFixture f;
  host::CaptureLog log;
  f.session.Queue(5, 10);
  f.link.updateMultiplayer(0.016f);
  f.session.Queue(3, 1);
  f.link.EndStats_Multiplayer();
  EXPECT_TRUE(log.lines().empty()) << log.text();
}

// The results receiver gives some ids another meaning than play does: 10 sets the finish time
// instead of the match clock, 9 asks for a rematch instead of a restart, 3 no longer sets
// readySent, and 11 leads to the main menu instead of the pause screen.
TEST(MatchLink, EachIdOnResults) {
  LinkFixture f;
  for (auto [id, value] : std::vector<std::pair<int, int>>{{5, 300}, {10, 61}, {12, 3}, {3, 1}, {9, 0}}) f.session.Queue(id, value);
  // One call for each queued message, enough when a call takes a single one.
  for (int i = 0; i < 5; ++i) f.link.EndStats_Multiplayer();
  EXPECT_EQ(f.r.opponentScore, 300);
  EXPECT_EQ(f.r.raceFinishTime, 61.0f);
  EXPECT_EQ(f.r.opponentBirds, 3);
  EXPECT_FALSE(f.r.readySent);
  EXPECT_EQ(f.screens.calls, std::vector<std::string>{"rematch"});
  f.link.EndStats_Multiplayer();  // nothing waiting: nothing changes
  EXPECT_EQ(f.screens.calls.size(), 1u);
  f.session.Queue(11, 0);
  f.link.EndStats_Multiplayer();
  EXPECT_EQ(f.session.closed, 1);
  EXPECT_EQ(f.screens.calls.back(), "menu");
}

// The limit is strict: at 4000 ms without a message the local session is still open, at 4001 it is
// closed. An online session stays open through the same silence.
TEST(MatchLink, SilenceEndsALocalMatchButNotAnOnlineOne) {
  for (int type : {NE::CT_WIFI, NE::CT_ONLINE}) {
    LinkFixture f;
    f.link.SetConnectionType(type);
    f.now += 4000;
    f.link.updateMultiplayer(0);
    EXPECT_EQ(f.session.closed, 0);
    f.now += 1;
    f.link.updateMultiplayer(0);
    EXPECT_EQ(f.session.closed, type == NE::CT_WIFI ? 1 : 0) << type;
    EXPECT_EQ(f.r.lostThroughSilence, type == NE::CT_WIFI);
  }
}

// Strict as well: nothing is sent after exactly 1000 ms, and one score message goes out at 1001.
TEST(MatchLink, HeartbeatEverySecondWithTheOwnScore) {
  LinkFixture f;
  f.r.score = 321;
  f.now += 1000;
  f.link.updateMultiplayer(0);
  EXPECT_TRUE(f.session.sent.empty());
  f.now += 1;
  f.link.updateMultiplayer(0);
  ASSERT_EQ(f.session.SentIds(), std::vector<int>{5});
  // Skips the four bytes of the id to read the value behind them.
  int pos = 4;
  EXPECT_EQ(Network::GetInteger(f.session.sent[0].data(), pos, 256), 321);
  EXPECT_EQ(f.r.lastSendTime, f.now);
  // A clock that went back counts as due.
  f.now -= 50;
  // The last send now lies 50 ms ahead of the clock. If that did not count as due, a clock set
  // back an hour would stop the heartbeats for an hour.
  f.link.updateMultiplayer(0);
  EXPECT_EQ(f.session.sent.size(), 2u);
}

// The second frame finds the same dead session and must not open a second pause screen. Online,
// the loss closes the session and calls for a resume instead.
TEST(MatchLink, LostSessionOpensThePauseScreenOnce) {
  LinkFixture f;
  f.session.connected = false;
  f.link.updateMultiplayer(0);
  f.link.updateMultiplayer(0);
  EXPECT_EQ(f.screens.calls, std::vector<std::string>{"pause"});
  EXPECT_EQ(f.r.linkState, 3);
  EXPECT_TRUE(f.r.lostThroughSilence);
  LinkFixture online;
  online.link.SetConnectionType(NE::CT_ONLINE);
  online.session.connected = false;
  online.link.updateMultiplayer(0);
  EXPECT_EQ(online.screens.calls, std::vector<std::string>{"resume"});
  EXPECT_EQ(online.session.closed, 1);
}

TEST(MatchLink, BotMovesAtItsPaceAndGainsAtLeastThirteen) {
  LinkFixture f;
  f.bot = true;
  f.r.roundStarted = true;
  f.link.DelayBot(0);
  // With no start delay the bot still waits 750 ms at level 1, and exactly 750 is not yet enough.
  f.now += 750;
  f.link.updateMultiplayer(0);
  EXPECT_EQ(f.r.opponentScore, 0);
  int last = 0;
  for (int i = 0; i < 50; ++i) {
    // Longer than the longest wait between two steps, so every pass must bring a gain.
    f.now += 751;
    // Switches the marker on each pass, so the level is tested with the opponent both ahead and
    // behind and must stay within 1 to 3.
    f.screens.ahead = i % 2 == 0;
    f.link.updateMultiplayer(0);
    EXPECT_GE(f.r.opponentScore - last, 13);
    EXPECT_GE(f.link.botLevel, 1);
    EXPECT_LE(f.link.botLevel, 3);
    last = f.r.opponentScore;
  }
  // Over 37 seconds of bot play pass in the loop, many heartbeat intervals, yet no message leaves:
  // a bot match has no peer to tell.
  EXPECT_TRUE(f.session.sent.empty());
  EXPECT_TRUE(f.session.inbox.empty());
  // No moves while paused or after the end.
  f.r.linkState = 1;
  f.now += 5000;
  f.link.updateMultiplayer(0);
  EXPECT_EQ(f.r.opponentScore, last);
}

// The bot's waits are read on the link's clock alone, as 32-bit differences: they hold wherever
// the clock's low 32 bits stand, also when they change sign or wrap to 0 during the wait. A clock
// set back by more than the longest wait lets the bot step at once.
TEST(MatchLink, TheBotsWaitsHoldAcrossTheClocksWrap) {
  // kLow is one full turn of the low 32 bits, kSign half a turn. So 418 * kLow + kSign - 1000 puts
  // the sign change 1000 ms after the start, and 419 * kLow - 1000 does the same for the wrap to
  // 0.
  constexpr int64_t kLow = int64_t{1} << 32, kSign = int64_t{1} << 31;
  struct Case {
    const char* name;
    int64_t now;
    int delayMs;
  };
  const Case cases[] = {
      {"a small reading", 100000, MatchLink::kBotStartDelayMs},
      {"low bits negative (2026-12-29 04:12 UTC)", 1798517520000, MatchLink::kBotStartDelayMs},
      {"low bits positive (2026-12-04 07:41 UTC)", 1796370060000, MatchLink::kBotResumeDelayMs},
      {"the sign change during the wait", 418 * kLow + kSign - 1000, MatchLink::kBotStartDelayMs},
      {"the sign change right after the wait", 418 * kLow + kSign - 2760, MatchLink::kBotStartDelayMs},
      {"the wrap during the wait", 419 * kLow - 1000, MatchLink::kBotResumeDelayMs},
      {"the wrap right after the wait", 419 * kLow - 1960, MatchLink::kBotResumeDelayMs},
      {"a reading below 0", -5000, MatchLink::kBotStartDelayMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkFixture f;
    f.bot = true;
    f.r.roundStarted = true;
    f.now = c.now;
    f.link.DelayBot(c.delayMs);
    // Level 1 waits 750 ms more.
    int moved = -1;
    // Runs frames of 16 ms until the first gain. If none comes within the bound, moved stays -1
    // and the check below fails.
    for (int t = 16; t <= c.delayMs + 2000 && moved < 0; t += 16) {
      f.now = c.now + t;
      f.link.updateMultiplayer(0.016f);
      if (f.r.opponentScore > 0) moved = t;
    }
    // The move must come after the full wait and no later than one frame past it.
    EXPECT_GT(moved, c.delayMs + 750);
    EXPECT_LE(moved, c.delayMs + 750 + 16);
    // Then it steps every 250 to 750 ms.
    const int first = f.r.opponentScore;
    for (int i = 0; i < 4; ++i) {
      f.now += 751;
      f.link.updateMultiplayer(0.016f);
    }
    EXPECT_GE(f.r.opponentScore - first, 4 * 13);
  }
  // A wait longer than the longest is the longest; a clock set back an hour is no wait.
  LinkFixture f;
  f.bot = true;
  f.r.roundStarted = true;
  // 1 << 30 ms is over twelve days; the bot moves after the longest delay plus the 750 ms of level
  // 1, so the request was cut.
  f.link.DelayBot(1 << 30);
  f.now += MatchLink::kBotLongestDelayMs + 751;
  f.link.updateMultiplayer(0.016f);
  EXPECT_GT(f.r.opponentScore, 0) << "the wait was cut to the longest";
  const int before = f.r.opponentScore;
  f.now -= 3600 * 1000;
  f.link.updateMultiplayer(0.016f);
  EXPECT_GT(f.r.opponentScore, before) << "a clock set back kept the bot waiting";
}

// --- Two links over two real sessions ------------------------------------------------------------

struct Side {
  Round r;
  // Each member leans on those before it: the session uses impl, and the link uses the session,
  // the screens and the round. Destruction runs in reverse, so the link goes first. A Side must
  // not move once bound, as the link holds addresses inside it.
  std::unique_ptr<NE::NetworkImpl> impl;
  std::unique_ptr<ImplSession> session;
  RecordingScreens screens;
  std::unique_ptr<MatchLink> link;
  // Takes over a session that is already connected. The link's clock function shares ownership of
  // the clock, so the clock lives as long as the link does.
  void Bind(std::unique_ptr<NE::NetworkImpl> s, int type, std::shared_ptr<host::ManualClock> clock) {
    impl = std::move(s);
    session = std::make_unique<ImplSession>(impl.get());
    link = std::make_unique<MatchLink>(r.Fields(), session.get(), &screens,
                                       [clock] { return static_cast<int64_t>(clock->NowMs()); });
    link->SetConnectionType(type);
    // Connecting has already moved the clock, so silence and heartbeats are counted from here
    // rather than from 0.
    r.lastReadTime = r.lastSendTime = static_cast<int64_t>(clock->NowMs());
  }
};

// Plays a scripted match between two connected sessions and checks what each side learned.
void PlayScriptedMatch(Side& host, Side& joiner, const std::shared_ptr<host::ManualClock>& clock) {
  // Makes this side take the host's clock; without it the clock step below would never settle.
  joiner.r.twoPlayerChoice = true;
  // One frame for both sides: the sessions exchange packets first, then the links read what
  // arrived.
  auto frame = [&] {
    clock->AdvanceMs(1);
    host.impl->Update();
    joiner.impl->Update();
    host.link->updateMultiplayer(0.001f);
    joiner.link->updateMultiplayer(0.001f);
  };
  auto settle = [&](const std::function<bool()>& done) {
    // A failed ASSERT inside a lambda leaves only the lambda, so a step that times out is recorded
    // and the script goes on to the next.
    ASSERT_TRUE(sessiontest::PumpUntil(frame, done, 8000));
  };
  // Intro.
  host.link->sendNetMsg(3, 1);
  joiner.link->sendNetMsg(6, 1);
  settle([&] { return joiner.r.readySent && host.r.roundStarted; });
  // Scores.
  for (int i = 1; i <= 20; ++i) {
    // Twenty scores go out on each side with no frame between them; what counts is the last, 20 *
    // 100 = 2000 for the host and 20 * 70 = 1400 for the joiner.
    host.r.score = i * 100;
    host.link->sendNetMsg(5, host.r.score);
    joiner.r.score = i * 70;
    joiner.link->sendNetMsg(5, joiner.r.score);
  }
  joiner.link->sendNetMsg(12, 6);
  settle([&] { return joiner.r.opponentScore == 2000 && host.r.opponentScore == 1400 && host.r.opponentBirds == 6; });
  // Pause and resume.
  host.link->sendNetMsg(7, 1);
  settle([&] { return joiner.r.linkState == 1; });
  host.link->sendNetMsg(8, 0);
  settle([&] { return joiner.link->peerPauseCode == 0 && joiner.screens.Last() == "resume"; });
  // Clock.
  host.link->sendNetMsg(10, 37);
  settle([&] { return joiner.r.matchClock == 37.0f; });
  // End of match: 4, 19, 18 from both.
  for (Side* s : {&host, &joiner}) {
    s->link->sendNetMsg(4, 1);
    s->link->sendNetMsg(19, s->r.score);
    // Id 18 sends back the score this side holds for its opponent, so each player gets their own
    // score returned: the host receives 2000, the joiner 1400.
    s->link->sendNetMsg(18, s->r.opponentScore);
  }
  settle([&] { return host.r.peerEndReceived && joiner.r.peerEndReceived && host.link->peerScoreFinal && joiner.link->peerScoreFinal && host.r.opponentSecond == 2000 && joiner.r.opponentSecond == 1400; });
  EXPECT_EQ(host.r.score, 2000);
  EXPECT_EQ(joiner.r.score, 1400);
  EXPECT_EQ(host.r.opponentScore, joiner.r.score);
  EXPECT_EQ(joiner.r.opponentScore, host.r.score);
  // Results: rematch, then quit.
  auto results = [&] {
    // From here both sides read through the results receiver, where id 9 is a rematch and id 11
    // leads to the menu.
    clock->AdvanceMs(1);
    host.impl->Update();
    joiner.impl->Update();
    host.link->EndStats_Multiplayer();
    joiner.link->EndStats_Multiplayer();
  };
  host.link->sendNetMsg(9, 0);
  ASSERT_TRUE(sessiontest::PumpUntil(results, [&] { return joiner.screens.Last() == "rematch"; }, 8000));
  joiner.link->sendNetMsg(11, 0);
  // Closes straight after sending the quit, with no frame between; the quit must still reach the
  // host, which then releases its own session.
  joiner.session->CloseAndRelease();
  ASSERT_TRUE(sessiontest::PumpUntil(results, [&] { return host.screens.Last() == "menu"; }, 8000));
  EXPECT_TRUE(host.session->Released());
}

TEST(MatchOverSessions, WiFiMatch) {
  for (double loss : {0.0, 0.1}) {
    SCOPED_TRACE(loss);
    // Set before the sessions are made, as it is a default. The second pass repeats the match with
    // a drop rate of 0.1, and the script must end the same.
    NE::Enet::SetDefaultInboundDrop(loss, 5);
    sessiontest::Loopback net;
    auto h = net.Make();
    auto j = net.Make();
    auto step = [&] {
      net.clock->AdvanceMs(1);
      h->Update();
      j->Update();
    };
    ASSERT_TRUE(h->HostGame(NE::CT_WIFI, nullptr, "room", NE::MakeGameType(false, 4)));
    ASSERT_TRUE(j->JoinGame(NE::CT_WIFI, nullptr));
    // The joiner can select entry 0 only once the host's game has appeared in its list.
    ASSERT_TRUE(sessiontest::PumpUntil(step, [&] { return j->GetNumGamesList() == 1; }));
    j->SetGameListSel(0);
    j->JoinWiFiGame();
    ASSERT_TRUE(sessiontest::PumpUntil(step, [&] { return h->GetNetworkState() == NE::Connected && j->GetNetworkState() == NE::Connected; }));
    Side host, joiner;
    // The move leaves h empty. step holds h and j by reference, so it must not run after the two
    // Bind calls; the script uses frames of its own.
    host.Bind(std::move(h), NE::CT_WIFI, net.clock);
    joiner.Bind(std::move(j), NE::CT_WIFI, net.clock);
    PlayScriptedMatch(host, joiner, net.clock);
    // The default outlives this test, so it is put back to 0 for those that follow.
    NE::Enet::SetDefaultInboundDrop(0.0, 1);
  }
}

TEST(MatchOverSessions, OnlineMatch) {
  for (double loss : {0.0, 0.1}) {
    SCOPED_TRACE(loss);
    NE::Enet::SetDefaultInboundDrop(loss, 9);
    testpeers::MatchServerPeer server;
    sessiontest::Loopback net;
    // The port is known only once the server exists, and it must be in the settings before the
    // sessions are made from them.
    net.settings.gamePort = server.port();
    auto h = net.Make();
    auto j = net.Make();
    auto step = [&] {
      net.clock->AdvanceMs(1);
      h->Update();
      j->Update();
    };
    h->HostGame(NE::CT_ONLINE, "127.0.0.1", "room", NE::MakeGameType(true, 3));
    // The joiner asks for games only after the host has reached the hosting state, so there is one
    // to list.
    ASSERT_TRUE(sessiontest::PumpUntil(step, [&] { return h->GetNetworkState() == NE::OnlineHosting; }));
    j->JoinGame(NE::CT_ONLINE, "127.0.0.1");
    ASSERT_TRUE(sessiontest::PumpUntil(step, [&] { return j->GetNumGamesList() == 1; }));
    j->SetGameListSel(0);
    j->JoinOnlineGame();
    ASSERT_TRUE(sessiontest::PumpUntil(step, [&] { return h->GetNetworkState() == NE::Connected && j->GetNetworkState() == NE::Connected; }));
    Side host, joiner;
    host.Bind(std::move(h), NE::CT_ONLINE, net.clock);
    joiner.Bind(std::move(j), NE::CT_ONLINE, net.clock);
    PlayScriptedMatch(host, joiner, net.clock);
    NE::Enet::SetDefaultInboundDrop(0.0, 1);
  }
}

}  // namespace

namespace {

TEST(MatchOverSessions, NearbyMatch) {
  // Declared first and so destroyed last: the folder outlives the sessions that meet through it.
  testsupport::TempDir dir;
  sessiontest::Loopback net;
  auto env = net.Environment();
  env.nearbyFolder = dir.str();
  env.nearbyName = "host";
  auto h = std::make_unique<NE::NetworkImpl>(1, 12000, env);
  // One environment serves both sessions: the folder stays the same so they can find each other,
  // and the name changes in between so they can be told apart.
  env.nearbyName = "joiner";
  auto j = std::make_unique<NE::NetworkImpl>(1, 12000, env);
  auto step = [&] {
    net.clock->AdvanceMs(1);
    h->Update();
    j->Update();
  };
  ASSERT_TRUE(h->HostGame(NE::CT_BLUETOOTH, nullptr, "room", NE::MakeGameType(false, 5)));
  ASSERT_TRUE(j->JoinGame(NE::CT_BLUETOOTH, nullptr));
  // No list or selection here: hosting and joining are enough for the two to connect.
  ASSERT_TRUE(sessiontest::PumpUntil(step, [&] { return h->GetNetworkState() == NE::Connected && j->GetNetworkState() == NE::Connected; }));
  Side host, joiner;
  host.Bind(std::move(h), NE::CT_BLUETOOTH, net.clock);
  joiner.Bind(std::move(j), NE::CT_BLUETOOTH, net.clock);
  PlayScriptedMatch(host, joiner, net.clock);
}

}  // namespace
