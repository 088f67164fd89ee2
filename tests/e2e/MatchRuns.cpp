// End-to-end two-player runs: the test starts two player programs (and the match server peer for
// the online run), they meet in the lobby, play a battle on the real clock (the joiner idles),
// rematch, and the joiner quits; both scores of the first round must cross-match. One run per
// transport, one more over a lossy local link, and, as root, the local-network run across two
// network namespaces on a veth pair (loop off, adapter named).
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "tests/peers/MatchServerPeer.h"
#include "tests/support/TempDir.h"
#include "tests/vuz/networkenet/SessionTestSupport.h"

namespace {

struct Result {
  int exitCode = -1;
  int own = -1;
  int opponent = -1;
  std::string output;
};

FILE* Start(const std::string& command) {
  return popen((command + " 2>&1").c_str(), "r");
}

Result Finish(FILE* f) {
  Result r;
  std::array<char, 512> line{};
  while (fgets(line.data(), line.size(), f) != nullptr) r.output += line.data();
  r.exitCode = pclose(f);
  const size_t at = r.output.find("round score=");
  int own = 0;
  int opponent = 0;
  if (at != std::string::npos &&
      std::sscanf(r.output.c_str() + at, "round score=%d opponent=%d", &own, &opponent) == 2) {
    r.own = own;
    r.opponent = opponent;
  }
  return r;
}

void PlayPair(const std::string& hostPrefix, const std::string& joinPrefix, const std::string& common,
              const std::string& hostExtra = "", const std::string& joinExtra = "") {
  const std::string player = SKYVEXER_MATCH_PLAYER;
  FILE* host = Start(hostPrefix + player + " --role host " + common + hostExtra);
  FILE* join = Start(joinPrefix + player + " --role join --idle " + common + joinExtra);
  ASSERT_NE(host, nullptr);
  ASSERT_NE(join, nullptr);
  const Result j = Finish(join);
  const Result h = Finish(host);
  EXPECT_EQ(h.exitCode, 0) << h.output;
  EXPECT_EQ(j.exitCode, 0) << j.output;
  ASSERT_GE(h.own, 0) << h.output;
  EXPECT_EQ(h.own, j.opponent) << h.output << j.output;
  EXPECT_EQ(j.own, h.opponent) << h.output << j.output;
  // The idle joiner scored nothing; the host ended the battle by its lead.
  EXPECT_EQ(j.own, 0);
  EXPECT_GT(h.own, 2500);
}

// How long a player plays at most before it gives up: a match takes about a minute on an idle
// machine and runs on the real clock frame by frame, so a loaded machine stretches it; the limit
// stays well inside ctest's own on the test (300 s), so a stuck match still ends with the players'
// output.
const std::string kPlayerSeconds = "--seconds 240 ";

std::string LocalNetworkOptions() {
  const uint16_t game = sessiontest::FreeUdpPort();
  const uint16_t announce = sessiontest::FreeUdpPort();
  return "--transport wifi --adapter 127.0.0.1 --loop 1 " + kPlayerSeconds + "--game-port " +
         std::to_string(game) + " --announce-port " + std::to_string(announce) + " --group " +
         sessiontest::TestGroup() + " ";
}

TEST(MatchRuns, LocalNetwork) {
  PlayPair("", "", LocalNetworkOptions());
}

TEST(MatchRuns, LocalNetworkWithLoss) {
  PlayPair("", "", LocalNetworkOptions() + "--loss 0.1 ");
}

TEST(MatchRuns, MatchServer) {
  testpeers::MatchServerPeer::Options options;
  options.lifetimeSeconds = 600;  // outlives the players
  testpeers::MatchServerPeer server(options);
  ASSERT_TRUE(server.ok());
  PlayPair("", "",
           "--transport online --server 127.0.0.1 " + kPlayerSeconds + "--game-port " +
               std::to_string(server.port()) + " ");
  EXPECT_EQ(server.PairsMade(), 1);
}

TEST(MatchRuns, NearbyPeers) {
  testsupport::TempDir dir;
  PlayPair("", "", "--transport nearby " + kPlayerSeconds + "--rendezvous " + dir.str() + " ");
}

// Two hosts: two network namespaces joined by a veth pair, each side's adapter named.
TEST(MatchRuns, LocalNetworkAcrossNamespaces) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces";
  const std::string tag = std::to_string(getpid() % 100000);
  const std::string a = "mpa" + tag, b = "mpb" + tag, va = "va" + tag, vb = "vb" + tag;
  const std::string setup =
      "ip netns add " + a + " && ip netns add " + b + " && ip link add " + va + " type veth peer name " + vb +
      " && ip link set " + va + " netns " + a + " && ip link set " + vb + " netns " + b + " && ip -n " + a +
      " addr add 10.77.0.1/24 dev " + va + " && ip -n " + b + " addr add 10.77.0.2/24 dev " + vb + " && ip -n " + a +
      " link set " + va + " up && ip -n " + b + " link set " + vb + " up && ip -n " + a + " link set lo up && ip -n " +
      b + " link set lo up && ip -n " + a + " route add 224.0.0.0/4 dev " + va + " && ip -n " + b +
      " route add 224.0.0.0/4 dev " + vb;
  const std::string teardown = "ip netns del " + a + " 2>/dev/null; ip netns del " + b + " 2>/dev/null";
  if (std::system((setup + " >/dev/null 2>&1").c_str()) != 0) {
    std::system(teardown.c_str());
    GTEST_SKIP() << "network namespaces cannot be made here";
  }
  const std::string common = "--transport wifi --loop 0 " + kPlayerSeconds +
                             "--game-port 12000 --announce-port 4096 --group 239.255.7.7 ";
  PlayPair("ip netns exec " + a + " ", "ip netns exec " + b + " ", common, "--adapter " + va + " ",
           "--adapter " + vb + " ");
  std::system(teardown.c_str());
}

}  // namespace
