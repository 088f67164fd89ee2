#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>

#include "host/core/Log.h"
#include "tests/vuz/networkenet/SessionTestSupport.h"
#include "vuz/networkenet/Network.h"

namespace VUZ::NetworkEnet {
namespace {

using sessiontest::Loopback;
using sessiontest::PumpUntil;

// A game type accepted by the tests below, since 4 lies within the 3 to 5 rows a session allows.
// The row count sits above the lowest bit: the refusal lines further down show 7 rows as 0x0e and
// 9 rows as 0x12 when the flag is false.
const uint32_t kRace4 = MakeGameType(false, 4);

// Release comes first so that an instance left by another test cannot answer these calls. The
// return values tell "no session" apart from "nothing there": the game count is -1 rather than 0,
// and the list and private name are null, while the error message is an empty string. The last
// Release checks that releasing with no instance is accepted too.
TEST(NetworkFacade, EveryCallIsSafeWithoutASession) {
  Network::Release();
  unsigned char buffer[8] = {};
  Network::Update();
  EXPECT_FALSE(Network::IsConnected());
  EXPECT_FALSE(Network::SendData(buffer, 8));
  EXPECT_EQ(Network::ReadData(buffer, 8), 0);
  EXPECT_EQ(Network::CloseConnection(), 0);
  EXPECT_FALSE(Network::HostGame(CT_WIFI, "", "n", kRace4));
  EXPECT_FALSE(Network::JoinGame(CT_WIFI, ""));
  EXPECT_EQ(Network::GetConnectionType(), 0);
  EXPECT_EQ(Network::GetNetworkState(), Idle);
  EXPECT_EQ(Network::GetGamesList(), nullptr);
  EXPECT_EQ(Network::GetNumGamesList(), -1);
  EXPECT_EQ(Network::GetPrivateGameName(), nullptr);
  EXPECT_EQ(Network::GetErrorMessage(), "");
  Network::Release();
}

TEST(NetworkFacade, SecondInitializeKeepsTheFirstSessionAndItsTexts) {
  Loopback net;
  Network::SetEnvironment(net.Environment());
  std::vector<std::string> own(MSG_COUNT, "own");
  // These pointers lead into the strings of own, which lives until the end of the test and so
  // outlasts the session that was given them. There is one text for each message number below
  // MSG_COUNT.
  std::vector<char*> texts;
  for (auto& t : own) texts.push_back(t.data());
  Network::Initialize(0, texts.data());
  NetworkImpl* first = Network::GetInstance();
  // With an instance present, this call must change nothing: the pointer stays the same, and the
  // thread count checked below stays at 1 instead of growing to 2.
  Network::Initialize(0, nullptr);
  EXPECT_EQ(Network::GetInstance(), first);
  // A join on a closed port fails softly with the caller's text.
  ASSERT_TRUE(Network::JoinGame(CT_WIFI, nullptr));
  Network::SetServerName("priv");
  EXPECT_STREQ(Network::GetPrivateGameName(), "priv");
  // Hosting drops the private name set for joining, so the getter goes back to null.
  Network::HostGame(CT_WIFI, nullptr, "host", kRace4);
  EXPECT_EQ(Network::GetPrivateGameName(), nullptr);
  EXPECT_EQ(first->ConnectivityThreads(), 1);
  Network::Release();
  // Repeated release and initialize must not pile up connectivity threads: after the third start
  // the new instance again reports exactly one.
  Network::Initialize(0, nullptr);
  Network::Release();
  Network::Initialize(0, nullptr);
  EXPECT_EQ(Network::GetInstance()->ConnectivityThreads(), 1);
  Network::Release();
  // The environment belongs to the facade, not to an instance, so Release does not reset it. Left
  // in place, it would carry this test's fixture into later tests after net is gone.
  Network::SetEnvironment({});
}

TEST(NetworkFacade, GetIpTextAndAddressZero) {
  Loopback net;
  Network::SetEnvironment(net.Environment());
  // Addresses are held in network byte order: on a little-endian machine 0x0100007F lies in memory
  // as 7F 00 00 01, which reads 127.0.0.1. Address 0 gives the same text.
  EXPECT_EQ(Network::GetIp(0x0100007F), "127.0.0.1");
  EXPECT_EQ(Network::GetIp(0), "127.0.0.1");
  net.reachability->SetStatus("127.0.0.1", host::net::ReachabilityStatus::kCellular);
  EXPECT_EQ(Network::RemoteHostStatus(0), 2);
  Network::SetEnvironment({});
}

// ENet copies the bytes here because the no-allocate flag is not set, so the local vector may go
// away on return. The caller owns the packet until a ring accepts it.
ENetPacket* Packet(size_t size, uint8_t fill) {
  std::vector<uint8_t> bytes(size, fill);
  return enet_packet_create(bytes.data(), size, ENET_PACKET_FLAG_RELIABLE);
}

TEST(PacketRing, HoldsNinetyNineAndMakesRoomAfterATake) {
  Loopback net;
  auto s = net.Make();
  for (int i = 0; i < 99; ++i) ASSERT_TRUE(s->StorePacket(Packet(8, static_cast<uint8_t>(i))));
  // A refused packet still belongs to the caller: the ring neither keeps nor destroys it, which is
  // why the same pointer can be stored again further down once there is room.
  ENetPacket* extra = Packet(8, 0xEE);
  EXPECT_FALSE(s->StorePacket(extra));
  // Packets leave in the order they came, so the first one out carries fill 0. Taking it hands
  // over ownership, hence the destroy that follows.
  ENetPacket* first = s->RemovePacket();
  EXPECT_EQ(first->data[0], 0);
  enet_packet_destroy(first);
  EXPECT_TRUE(s->StorePacket(extra));
  EXPECT_EQ(s->PacketsWaiting(), 99);
  s->ClearPacketsQueue();
  EXPECT_TRUE(s->NoPacketAvailable());
}

TEST(WiFiList, AnnouncementsReplaceByAddressAndExpireMovingTheLast) {
  Loopback net;
  auto s = net.Make();
  // Feeds an encoded announcement straight into the session, with no socket. The sender's address
  // identifies a listed game; id is the game's own number and must be 1 to be listed.
  auto announce = [&](const std::string& name, uint32_t from, uint32_t type = kRace4, uint16_t id = 1) {
    Announcement a{id, type, name};
    const auto bytes = EncodeAnnouncement(a);
    s->ProcessAnnouncement(bytes.data(), bytes.size(), from);
  };
  announce("a", 10);
  // Same address 10, so the entry is rewritten in place and the count stays 1.
  announce("a2", 10);
  EXPECT_EQ(s->GetNumGamesList(), 1);
  EXPECT_EQ(s->GetGamesList()[0].name, "a2");
  announce("other game id", 11, kRace4, 2);
  announce("bad word", 12, MakeGameType(false, 7));
  EXPECT_EQ(s->GetNumGamesList(), 1);
  // Spaces the ages apart: "a2" was heard at 0 ms, "b" and "c" at 600 ms. At 1100 ms "a2" is 1100
  // ms old and goes, while the others are only 500 ms old and stay.
  net.clock->AdvanceMs(600);
  announce("b", 20);
  announce("c", 30, MakeGameType(true, 5));
  s->SetGameListSel(2);
  net.clock->AdvanceMs(500);  // "a2" is 1100 ms old
  s->ExpireWiFiGames();
  ASSERT_EQ(s->GetNumGamesList(), 2);
  // Removal fills the gap with the last entry instead of shifting the rest: "c" moves from index 2
  // to index 0 and "b" keeps index 1. An index held across an expiry pass can therefore point at
  // another game, unless it is corrected as the selection is.
  EXPECT_EQ(s->GetGamesList()[0].name, "c");
  EXPECT_EQ(s->GetGamesList()[0].id, 30u);
  EXPECT_EQ(s->GetGamesList()[0].gameType, MakeGameType(true, 5));
  EXPECT_EQ(s->GetSelectedGame(), 0);  // the selection followed the moved entry
  EXPECT_EQ(s->GetGamesList()[1].name, "b");
}

TEST(WiFiList, TwentyListedGamesIgnoreEvenAListedHost) {
  Loopback net;
  auto s = net.Make();
  for (uint32_t i = 0; i < 20; ++i) {
    const auto bytes = EncodeAnnouncement({1, kRace4, "g" + std::to_string(i)});
    s->ProcessAnnouncement(bytes.data(), bytes.size(), 100 + i);
  }
  net.clock->AdvanceMs(900);
  // Comes from address 100, which is already listed as "g0". With 20 games listed it is dropped
  // before the address is matched, so neither the name nor the age of that entry is renewed.
  const auto again = EncodeAnnouncement({1, kRace4, "again"});
  s->ProcessAnnouncement(again.data(), again.size(), 100);
  EXPECT_EQ(s->GetGamesList()[0].name, "g0");
  net.clock->AdvanceMs(200);
  // A pass skips the entries it moves; they go on the following passes.
  s->ExpireWiFiGames();
  // Each removal puts the last entry into the current slot and the pass then steps on, so 20
  // expired entries lose slots 0 to 9 and ten remain. Later passes leave 5, 2, 1 and 0, so the
  // five passes below are one more than needed.
  EXPECT_EQ(s->GetNumGamesList(), 10);
  for (int pass = 0; pass < 5; ++pass) s->ExpireWiFiGames();
  EXPECT_EQ(s->GetNumGamesList(), 0);
  s->ProcessAnnouncement(again.data(), again.size(), 100);
  EXPECT_EQ(s->GetNumGamesList(), 1);
}

// The counts a run of refusal lines accounts for: each line is one refusal, plus the "N more
// since the last" it carries.
uint64_t RefusalsCounted(const std::vector<host::CaptureLog::Line>& lines) {
  uint64_t total = 0;
  for (const auto& line : lines) {
    total += 1;
    // Searches from the end because the refusal text itself may contain "; ". The check that
    // follows makes sure that a count really comes after it; only then is the number read.
    const size_t at = line.message.rfind("; ");
    if (at != std::string::npos && line.message.find(" more since the last", at) != std::string::npos) {
      // Skips the two characters of "; " and lets stoull stop at the first non-digit. A line
      // ending in "; 999 more since the last" thus adds 1 + 999 = 1000.
      total += std::stoull(line.message.substr(at + 2));
    }
  }
  return total;
}

// What a peer can send again and again and the session refuses: each kind leaves a line per
// interval, and once the burst ends (the next frame after the interval) the count the last
// interval held back is written too, so every refusal is accounted for.
TEST(SessionRefusals, EachKindLeavesALinePerIntervalAndEveryRefusalIsCounted) {
  const uint32_t from = htonl(0x0A000001);  // 10.0.0.1
  auto announce = [from](NetworkImpl& s, std::vector<uint8_t> bytes) {
    s.ProcessAnnouncement(bytes.data(), bytes.size(), from);
  };
  auto online = [](NetworkImpl& s, const std::vector<uint8_t>& bytes) {
    // The packet is handed over to the session; nothing in this test destroys it afterwards.
    s.ProcessOnlineMessage(enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
  };
  // Game lists are acted on while browsing online, so the list cases put the session into that
  // state directly, without a match server.
  auto browseOnline = [](NetworkImpl& s) { s.SetStateForTesting(Browsing, CT_ONLINE); };
  auto games = [](int count, uint32_t type) {
    std::vector<ListedGame> list;
    for (int i = 0; i < count; ++i) list.push_back({static_cast<uint16_t>(i), type, "g" + std::to_string(i)});
    return list;
  };
  // A list whose count byte says 25, with 25 entries.
  std::vector<uint8_t> list25 = EncodeGameList(games(20, kRace4));
  // The count is byte 6 and the entries begin at byte 7. Appending a second list from its byte 7
  // onward therefore continues the entries, and the raised count agrees with what is there: 20 +
  // 5.
  list25[6] = 25;
  const auto more = EncodeGameList(games(5, kRace4));
  list25.insert(list25.end(), more.begin() + 7, more.end());
  std::vector<uint8_t> longList = EncodeGameList(games(1, kRace4));
  // The single real game is followed by zero bytes up to 100 past the limit, so the length alone
  // causes the refusal.
  longList.resize(kMaxGameListBytes + 100);
  std::vector<uint8_t> shortList = EncodeGameList(games(2, kRace4));
  // Claims five games while holding two, so reading has to stop at the end of the bytes rather
  // than trust the count.
  shortList[6] = 5;
  std::vector<uint8_t> noNul = EncodeAnnouncement({1, kRace4, "room"});
  // Overwrites the NUL that ends the name. The length stays 12 bytes, so it is the unended name
  // that makes it unreadable.
  noNul.back() = 'x';
  std::vector<uint8_t> long1000 = EncodeAnnouncement({1, kRace4, "room"});
  // The padding comes after the name's NUL, so the first 256 bytes still form a valid announcement
  // of "room" and the cut is the only thing to report.
  long1000.resize(1000, 0xAB);

  struct Case {
    // The exact text of the first line logged. setUp may be empty and runs before the log is
    // captured; refuse must cause exactly one refusal per call, or the totals no longer match.
    std::string firstLine;
    std::function<void(NetworkImpl&)> setUp;
    std::function<void(NetworkImpl&)> refuse;
  };
  const std::vector<Case> cases = {
      {"an announcement from 10.0.0.1 of game id 2 (not 1) was ignored",
       {},
       [&](NetworkImpl& s) {
         announce(s, EncodeAnnouncement({2, kRace4, "room"}));
       }},
      {"an announcement from 10.0.0.1 with game type 0x0000000e (not 3 to 5 rows) was ignored",
       {},
       [&](NetworkImpl& s) {
         announce(s, EncodeAnnouncement({1, MakeGameType(false, 7), "room"}));
       }},
      {"an announcement of 12 bytes from 10.0.0.1 does not read (too short, or no name ending in it) and was "
       "ignored",
       {},
       [&](NetworkImpl& s) { announce(s, noNul); }},
      {"an announcement of 1000 bytes from 10.0.0.1 (at most 256) was read as its first 256",
       {},
       [&](NetworkImpl& s) { announce(s, long1000); }},
      {"an announcement from 10.0.0.1 was not listed: 20 games are listed",
       [](NetworkImpl& s) {
         for (uint32_t i = 0; i < 20; ++i) {
           const auto bytes = EncodeAnnouncement({1, kRace4, "g" + std::to_string(i)});
           s.ProcessAnnouncement(bytes.data(), bytes.size(), 100 + i);
         }
       },
       [&](NetworkImpl& s) {
         announce(s, EncodeAnnouncement({1, kRace4, "room"}));
       }},
      {"the receive ring holds 99 packets: a packet of 8 bytes was dropped",
       [](NetworkImpl& s) {
         for (int i = 0; i < 99; ++i) s.StorePacket(Packet(8, 1));
       },
       [](NetworkImpl& s) {
         const uint8_t record[8] = {5, 0, 0, 0, 1, 0, 0, 0};
         // Goes directly to the ring, which setUp has filled with 99 packets, so every record is
         // turned away.
         s.ReadBluetoothData(record, sizeof record);
       }},
      {"a nearby record of 8 bytes before the handshake was dropped",
       {},
       [](NetworkImpl& s) {
         const uint8_t record[8] = {5, 0, 0, 0, 1, 0, 0, 0};
         s.Nearby()->Receive(record, sizeof record);
       }},
      {"a nearby record of 300 bytes was cut to its first 256",
       [](NetworkImpl& s) {
         const uint8_t handshake[12] = {0x81, 0x19, 0x01, 0x23, 0, 0, 0, 0, 9, 0, 0, 0};
         // Once this handshake has been taken, records are passed on to the ring instead of being
         // dropped as early ones.
         s.Nearby()->Receive(handshake, sizeof handshake);
       },
       [](NetworkImpl& s) {
         const std::vector<uint8_t> record(300, 1);
         s.Nearby()->Receive(record.data(), record.size());
         // The cut packet is taken out on every call. Left there, the ring would be full after 99
         // calls and the later ones would be refused for that reason instead.
         ENetPacket* cut = s.RemovePacket();
         ASSERT_NE(cut, nullptr);
         EXPECT_EQ(cut->dataLength, kMaxDatagram);
         enet_packet_destroy(cut);
       }},
      {"a game list of 25 games was cut at 20", browseOnline, [&](NetworkImpl& s) { online(s, list25); }},
      {"a game list of " + std::to_string(longList.size()) + " bytes was read up to its first " +
           std::to_string(kMaxGameListBytes),
       browseOnline, [&](NetworkImpl& s) { online(s, longList); }},
      {"a game list of 5 games ended after 2", browseOnline, [&](NetworkImpl& s) { online(s, shortList); }},
      {"listed game 7 with game type 0x00000012 (not 3 to 5 rows) was left out", browseOnline,
       [&](NetworkImpl& s) {
         online(s, EncodeGameList({{7, MakeGameType(false, 9), "bad"}}));
       }},
  };
  // Two seconds of refusals, one a millisecond: the interval of the last line holds back the
  // last nine.
  constexpr int kRefusals = 2010;
  // With an interval of 1000 ms, lines appear at 0, 1000 and 2000 ms and account for 1, 1000 and
  // 1000 refusals. The nine from 2001 to 2009 ms are held back until the closing Update writes
  // them, giving four lines and 2010 in total.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    Loopback net;
    auto s = net.Make();
    if (c.setUp) c.setUp(*s);
    // Capturing starts after setUp, so lines[0] comes from the first refusal and not from the
    // preparation.
    host::CaptureLog log;
    for (int i = 0; i < kRefusals; ++i) {
      c.refuse(*s);
      net.clock->AdvanceMs(1);
    }
    // Moves past the interval of the last line without another refusal; Update is then what writes
    // the count still held back.
    net.clock->AdvanceMs(host::RateLimitedLog::kIntervalMs);
    s->Update();
    const auto lines = log.lines();
    // Reports the failure and goes on to the next case, since lines[0] below needs at least one
    // line.
    if (lines.empty()) {
      ADD_FAILURE() << "no line";
      continue;
    }
    EXPECT_EQ(lines[0].message, c.firstLine);
    for (const auto& line : lines) {
      EXPECT_EQ(line.tag, "network");
      EXPECT_EQ(line.level, host::LogLevel::kWarning);
    }
    EXPECT_LE(lines.size(), static_cast<size_t>(kRefusals / host::RateLimitedLog::kIntervalMs + 2))
        << log.text();
    EXPECT_EQ(RefusalsCounted(lines), static_cast<uint64_t>(kRefusals)) << log.text();
  }
}

// Hosts on one session, joins on another, both over loopback.
struct WiFiPair {
  // Declared first because both sessions are made from it; members are destroyed in reverse order,
  // so the sessions go before the fixture they use.
  Loopback net;
  std::unique_ptr<NetworkImpl> host = net.Make();
  std::unique_ptr<NetworkImpl> joiner = net.Make();

  // Both sessions share one clock and are updated in turn on the test's thread, so each step is 5
  // ms for both.
  void Step() {
    net.clock->AdvanceMs(5);
    host->Update();
    joiner->Update();
  }
  // Returns false at the first stage that fails. The joiner has to hear the host's announcement
  // before index 0 can be selected, and joining uses that selection, so the order matters. Success
  // needs both ends to reach Connected, as one may get there before the other.
  bool Connect() {
    if (!host->HostGame(CT_WIFI, nullptr, "room", kRace4)) return false;
    if (!joiner->JoinGame(CT_WIFI, nullptr)) return false;
    if (!PumpUntil([&] { Step(); }, [&] { return joiner->GetNumGamesList() == 1; })) return false;
    joiner->SetGameListSel(0);
    joiner->JoinWiFiGame();
    return PumpUntil([&] { Step(); },
                     [&] { return host->GetNetworkState() == Connected && joiner->GetNetworkState() == Connected; });
  }
};

TEST(WiFiSession, HostAndJoinerConnectAndExchangeMessages) {
  WiFiPair p;
  ASSERT_TRUE(p.Connect()) << p.joiner->GetErrorMessage() << p.host->GetErrorMessage();
  EXPECT_EQ(p.joiner->GetGameType(), kRace4);
  const unsigned char hello[8] = {5, 0, 0, 0, 42, 0, 0, 0};
  ASSERT_TRUE(p.host->SendData(hello, 8));
  ASSERT_TRUE(p.joiner->SendData(hello, 8));
  unsigned char got[256];
  int a = 0, b = 0;
  // Each side stops reading once it has its message; otherwise a later empty read would reset the
  // length to 0 before both had arrived. The buffer can be shared because the two messages are
  // identical.
  ASSERT_TRUE(PumpUntil([&] { p.Step(); if (!a) a = p.joiner->ReadData(got, 256); if (!b) b = p.host->ReadData(got, 256); },
                        [&] { return a == 8 && b == 8; }));
  EXPECT_EQ(got[4], 42);
  // A packet over the buffer is cut and its full length returned.
  std::vector<unsigned char> big(300, 7);
  ASSERT_TRUE(p.host->SendData(big.data(), 300));
  int n = 0;
  ASSERT_TRUE(PumpUntil([&] { p.Step(); n = n ? n : p.joiner->ReadData(got, 256); }, [&] { return n != 0; }));
  EXPECT_EQ(n, 300);
  // The joiner leaves; the host sees its opponent go.
  p.joiner->Disconnect();
  // The leaving side goes to Idle within the call, while the other side learns of it through its
  // own updates and ends in Error.
  EXPECT_EQ(p.joiner->GetNetworkState(), Idle);
  ASSERT_TRUE(PumpUntil([&] { p.Step(); }, [&] { return p.host->GetNetworkState() == Error; }));
  EXPECT_EQ(p.host->GetErrorMessage(), BuiltInMessage(MSG_OPPONENT_DISCONNECTED));
}

TEST(WiFiSession, HostDisconnectClosesTheJoinersLink) {
  WiFiPair p;
  ASSERT_TRUE(p.Connect());
  p.host->Disconnect();
  ASSERT_TRUE(PumpUntil([&] { p.Step(); }, [&] { return p.joiner->GetNetworkState() == Error; }));
  EXPECT_EQ(p.joiner->GetErrorMessage(), BuiltInMessage(MSG_OPPONENT_DISCONNECTED));
}

TEST(WiFiSession, DisconnectGivesAPeerThatNeverAnswersOneEventWait) {
  WiFiPair p;
  ASSERT_TRUE(p.Connect());
  // The host is not serviced while the joiner leaves, so nothing answers its disconnect. The
  // wait runs on the session's clock, which a manual clock reads as the time it took.
  const double before = p.net.clock->NowMs();
  p.joiner->Disconnect();
  const double waited = p.net.clock->NowMs() - before;
  EXPECT_EQ(p.joiner->GetNetworkState(), Idle);
  // The bounds separate one wait from two: a single half second falls between 500 and 750 ms, a
  // second one would bring it to 1000 ms.
  EXPECT_GE(waited, 500.0);
  EXPECT_LT(waited, 750.0) << "a peer that answers nothing is given up after one wait of half a second";
}

// A raw ENet client of the host's game port, connecting with a data word.
struct RawJoiner {
  ENetHost* host = nullptr;
  bool refused = false;
  // ENet must be acquired before a host is created. The connect call only starts the attempt; its
  // outcome arrives as an event, so nothing is known until Service runs.
  RawJoiner(uint16_t port, uint32_t word) {
    Enet::Acquire();
    host = Enet::CreateHost(nullptr, 1);
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    enet_host_connect(host, &address, 1, word);
  }
  // The reverse of the constructor: the host goes while ENet is still held.
  ~RawJoiner() {
    Enet::DestroyHost(host);
    Enet::Release();
  }
  // Handles all waiting events with a timeout of 0, so it never blocks the step. ENet also reports
  // an attempt that timed out as a disconnect, so refused means a real refusal only if it is set
  // before such a timeout. Received packets belong to the receiver and are destroyed here.
  void Service() {
    ENetEvent event;
    while (enet_host_service(host, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) refused = true;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }
  }
};

TEST(WiFiSession, RefusedJoinersAreToldAtOnceWithALogLine) {
  // A joiner of another game, and a second joiner of this one after the first has the slot.
  for (bool secondJoiner : {false, true}) {
    SCOPED_TRACE(secondJoiner ? "second joiner" : "other game");
    WiFiPair p;
    if (secondJoiner) {
      ASSERT_TRUE(p.Connect());
    } else {
      ASSERT_TRUE(p.host->HostGame(CT_WIFI, nullptr, "room", kRace4));
    }
    host::CaptureLog log;
    // The word is the game id the joiner claims. 77 is refused because the host's game is 1; with
    // 1 the id matches, and the refusal comes from the slot already being taken.
    RawJoiner stranger(p.net.settings.gamePort, secondJoiner ? 1 : 77);
    // Told well before any timeout of its own (ENet's is 5 s and more).
    ASSERT_TRUE(PumpUntil(
        [&] {
          p.Step();
          stranger.Service();
        },
        [&] { return stranger.refused; }, 3000));
    // A refusal must not disturb the host: it keeps hosting in the first case and stays connected
    // to its first joiner in the second.
    EXPECT_EQ(p.host->GetNetworkState(), secondJoiner ? Connected : WiFiHosting);
    if (secondJoiner) {
      EXPECT_EQ(p.joiner->GetNetworkState(), Connected);
    }
    EXPECT_TRUE(log.Contains("refused a joiner from 127.0.0.1", "network")) << log.text();
    EXPECT_EQ(log.Count(host::LogLevel::kWarning), 1u) << log.text();
  }
}

TEST(WiFiSession, JoiningWithoutAnAnswerFailsAfter2000Ms) {
  Loopback net;
  auto s = net.Make();
  const auto bytes = EncodeAnnouncement({1, kRace4, "ghost"});
  ASSERT_TRUE(s->JoinGame(CT_WIFI, nullptr));
  // Lists a game at the loopback address without any host behind it, so the join request goes out
  // and gets no reply.
  s->ProcessAnnouncement(bytes.data(), bytes.size(), htonl(INADDR_LOOPBACK));
  s->SetGameListSel(0);
  s->JoinWiFiGame();
  EXPECT_EQ(s->GetNetworkState(), WiFiJoining);
  // The limit is exclusive: at exactly 2000 ms the session is still joining, and one millisecond
  // more makes it fail.
  net.clock->AdvanceMs(2000);
  s->Update();
  EXPECT_EQ(s->GetNetworkState(), WiFiJoining);
  net.clock->AdvanceMs(1);
  s->Update();
  EXPECT_EQ(s->GetNetworkState(), Error);
  EXPECT_EQ(s->GetErrorMessage(), BuiltInMessage(MSG_WIFI_UNAVAILABLE));
}

TEST(WiFiSession, AnAnnouncementOverADatagramIsSeenWholeAndReadAsItsFirst256) {
  Loopback net;
  auto s = net.Make();
  ASSERT_TRUE(s->JoinGame(CT_WIFI, nullptr));
  host::CaptureLog log;
  std::vector<uint8_t> bytes = EncodeAnnouncement({1, kRace4, "long"});
  // The name's NUL lies well inside the first 256 bytes, so the cut removes only padding and
  // "long" is read in full. The log must still give 1000, the size that was sent.
  bytes.resize(1000, 0xAB);
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(net.settings.announcePort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const ssize_t sent =
      sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // Closed before the result is checked, because a failing ASSERT returns at once and would leave
  // the socket open.
  close(fd);
  ASSERT_EQ(sent, 1000);
  ASSERT_TRUE(PumpUntil([&] { s->Update(); }, [&] { return s->GetNumGamesList() == 1; }));
  EXPECT_EQ(s->GetGamesList()[0].name, "long");
  EXPECT_TRUE(log.Contains("an announcement of 1000 bytes from 127.0.0.1 (at most 256)", "network"))
      << log.text();
}

TEST(WiFiSession, NoAdapterMeansWiFiUnavailable) {
  Loopback net;
  // Set before Make, so the session starts out with an adapter that does not exist.
  net.settings.adapter = "nosuchif0";
  auto s = net.Make();
  EXPECT_FALSE(s->JoinGame(CT_WIFI, nullptr));
  EXPECT_EQ(s->GetErrorMessage(), BuiltInMessage(MSG_WIFI_UNAVAILABLE));
  s->Reset();
  // Joining fails within the call, but hosting reports success first and reaches Error on the next
  // Update, so a true result here does not yet mean that the game is being announced.
  ASSERT_TRUE(s->HostGame(CT_WIFI, nullptr, "x", kRace4));
  s->Update();
  EXPECT_EQ(s->GetNetworkState(), Error);
}

host::net::InterfaceAddress Interface(const char* name, const char* address, bool up, bool loopback = false) {
  host::net::InterfaceAddress i;
  i.name = name;
  i.family = AF_INET;
  i.address = address;
  // One flag sets both up and running, so the cases below never have an interface with only one of
  // the two.
  i.up = i.running = up;
  i.loopback = loopback;
  return i;
}

TEST(ConnectivityMonitor, TheLocalNetworkIsAnInterfaceThatIsUp) {
  using host::net::ReachabilityStatus;
  const auto lo = Interface("lo", "127.0.0.1", true, true);
  const auto wlan = Interface("wlan0", "192.168.1.20", true);
  const auto wlanDown = Interface("wlan0", "192.168.1.20", false);
  const auto modem = Interface("wwan0", "10.64.1.2", true);
  auto v6 = wlan;
  v6.family = AF_INET6;
  v6.address = "fe80::1";
  struct Case {
    std::vector<host::net::InterfaceAddress> interfaces;
    std::string adapter;
    ReachabilityStatus status;
  };
  const std::vector<Case> cases = {
      {{lo, wlan}, "", ReachabilityStatus::kLocalNetwork},
      {{lo}, "", ReachabilityStatus::kNotReachable},  // the loopback alone is no network
      {{lo, wlanDown}, "", ReachabilityStatus::kNotReachable},
      {{lo, v6}, "", ReachabilityStatus::kNotReachable},  // IPv4 is what the game speaks
      {{lo, modem}, "", ReachabilityStatus::kCellular},
      {{lo, modem, wlan}, "", ReachabilityStatus::kLocalNetwork},
      {{lo, wlan}, "127.0.0.1", ReachabilityStatus::kLocalNetwork},  // named, the loopback counts
      {{lo, wlan}, "lo", ReachabilityStatus::kLocalNetwork},
      {{lo, wlanDown}, "wlan0", ReachabilityStatus::kNotReachable},
      {{lo, wlan}, "eth1", ReachabilityStatus::kNotReachable},
      {{}, "", ReachabilityStatus::kNotReachable},
  };
  // With no adapter named, an interface counts if it is up, speaks IPv4 and is not the loopback,
  // and a local network wins over a modem whatever their order. A named adapter is matched by name
  // or by address and is the only one considered, so "eth1" is unreachable even though wlan0 is
  // up.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.interfaces.size() << " interfaces, adapter '" << c.adapter << "'");
    EXPECT_EQ(LocalNetworkStatus(c.interfaces, c.adapter), c.status);
  }
}

TEST(ConnectivityMonitor, AWiFiSessionFollowsItsInterfaceNotAWebHost) {
  Loopback net;
  net.settings.adapter = "";  // any interface of the machine's local network
  // The list is read on the connectivity thread and replaced on the test's thread. Both sides
  // lock, and the reader gets a copy, so it never sees a half-replaced list.
  std::mutex mutex;
  std::vector<host::net::InterfaceAddress> interfaces = {Interface("lo", "127.0.0.1", true, true),
                                                         Interface("eth0", "10.1.2.3", true)};
  auto env = net.Environment();
  env.interfaces = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return interfaces;
  };
  // Built directly rather than with Make, because it needs the environment whose interface list
  // was replaced above.
  NetworkImpl s(1, net.settings.gamePort, env);
  s.StartConnectivityThread();
  // No web host answers (a network without internet): a local game goes on.
  net.reachability->SetDefault(host::net::ReachabilityStatus::kNotReachable);
  s.SetStateForTesting(WiFiHosting, CT_WIFI);
  // The condition is never true, so this simply waits out its limit to give the connectivity
  // thread time to act. The result is ignored on purpose.
  PumpUntil([] {}, [] { return false; }, 200);
  EXPECT_EQ(s.GetNetworkState(), WiFiHosting);
  EXPECT_TRUE(net.reachability->Queries().empty());
  // Only a cellular link left: the local game ends.
  {
    std::lock_guard<std::mutex> lock(mutex);
    interfaces = {Interface("lo", "127.0.0.1", true, true), Interface("eth0", "10.1.2.3", false),
                  Interface("wwan0", "10.64.1.2", true)};
  }
  ASSERT_TRUE(PumpUntil([] {}, [&] { return s.GetNetworkState() == Error; }));
  EXPECT_EQ(s.GetErrorMessage(), BuiltInMessage(MSG_WIFI_UNAVAILABLE));
  // The thread ends by itself once the session has failed; no stop call is made here.
  ASSERT_TRUE(PumpUntil([] {}, [&] { return s.ConnectivityThreads() == 0; }));
}

TEST(ConnectivityMonitor, AnOnlineSessionFollowsItsMatchServer) {
  for (auto status :
       {host::net::ReachabilityStatus::kCellular, host::net::ReachabilityStatus::kNotReachable}) {
    Loopback net;
    // Nothing listens on this port, and neither the session clock nor Update is run, so the 2000
    // ms connection timeout cannot fire. An Error can then only come from the connectivity thread.
    net.settings.gamePort = sessiontest::FreeUdpPort();
    net.settings.reachabilityHost = "web.example.invalid";
    auto s = net.Make();
    net.reachability->SetDefault(host::net::ReachabilityStatus::kNotReachable);
    net.reachability->SetStatus("127.0.0.1", status);
    ASSERT_TRUE(s->JoinGame(CT_ONLINE, "127.0.0.1"));
    s->StartConnectivityThread();
    if (status == host::net::ReachabilityStatus::kCellular) {
      // The server is reached through the cellular network (the web host not at all): the
      // session goes on.
      PumpUntil([] {}, [] { return false; }, 200);
      EXPECT_EQ(s->GetNetworkState(), ServerConnecting);
    } else {
      ASSERT_TRUE(PumpUntil([] {}, [&] { return s->GetNetworkState() == Error; }));
      EXPECT_EQ(s->GetErrorMessage(), BuiltInMessage(MSG_SERVER_UNREACHABLE));
    }
    const auto asked = net.reachability->Queries();
    ASSERT_FALSE(asked.empty());
    // The first look-up must be for the match server's address, not for the web host configured
    // above.
    EXPECT_EQ(asked.front(), "127.0.0.1");
    s->StopConnectivityThread();
  }
}

TEST(ConnectivityMonitor, IdleSessionsAreNotChecked) {
  Loopback net;
  auto s = net.Make();
  s->StartConnectivityThread();
  // The connectivity thread runs in real time, so moving the fixture's clock would not give it a
  // chance to make a look-up; the test has to sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_TRUE(net.reachability->Queries().empty());
  s->StopConnectivityThread();
  EXPECT_EQ(s->ConnectivityThreads(), 0);
}

}  // namespace
}  // namespace VUZ::NetworkEnet
