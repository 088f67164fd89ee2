// The chat connection against servers that misbehave: one that floods it while nothing takes the
// bytes, one that accepts and closes every connection at once (redials, on a manual clock), and
// lines longer than the page can show.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/core/Clock.h"
#include "host/core/Log.h"
#include "host/core/RunLoop.h"
#include "host/net/Reachability.h"
#include "net/ChatPayloads.h"
#include "net/NetworkManager.h"
#include "net/Serialization.h"
#include "tests/peers/HostileTcpPeer.h"

namespace TovanNet {
namespace {

using testpeers::HostileTcpPeer;

class LineStore : public ChatLineStore {
 public:
  bool isBlocked(const std::string&) override { return false; }
  void append(const ChatMessage& line) override { lines.push_back(line); }
  void clear() override { lines.clear(); }
  std::vector<ChatMessage> lines;
};

// A chat line frame for user-1: the 92-byte header, then the payload.
std::string LineFrame(const std::string& name, const std::string& text) {
  SendChatMessage line(name, text);
  std::string payload(line.getSize(), '\0');
  size_t length = 0;
  line.serialize(reinterpret_cast<uint8_t*>(payload.data()), length);
  std::string frame(TCPHeader::kSize, '\0');
  Serialization::serialize_uint32(static_cast<uint32_t>(payload.size()),
                                  reinterpret_cast<uint8_t*>(frame.data()));
  frame[4] = static_cast<char>(ROUTING_ROOM);
  const std::string me = "user-1";
  std::copy(me.begin(), me.end(), frame.begin() + 50);
  return frame + payload;
}

class ChatConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<host::ManualClock>(5000.0);
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(clock_));
    previousReachability_ =
        host::net::ReachabilityProvider::SetCurrent(std::make_shared<host::net::FakeReachability>());
    NetworkManager::ResetInstance();
    NetworkManager::SetLineStore(&store_);
    manager_ = NetworkManager::GetInstance();
    manager_->SetSessionProperties("00ab", "user-1", 40, 1);
  }
  void TearDown() override {
    NetworkManager::ResetInstance();
    NetworkManager::SetLineStore(nullptr);
    host::net::ReachabilityProvider::SetCurrent(previousReachability_);
    host::RunLoop::SetMain(nullptr);
  }

  // Runs the loop's ready work, without moving the manual clock, until pred holds or realMs of
  // real time have passed (the peer's thread needs real time to answer).
  static bool Pump(const std::function<bool()>& pred, int realMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!host::RunLoop::Main().RunOnce(0)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  uint32_t ConnectionState() const { return manager_->connection().getState(); }

  std::shared_ptr<host::ManualClock> clock_;
  std::shared_ptr<host::net::ReachabilityProvider> previousReachability_;
  LineStore store_;
  NetworkManager* manager_ = nullptr;
};

TEST_F(ChatConnectionTest, AFloodNobodyTakesIsCutOffAtTheReceiveBound) {
  HostileTcpPeer::Options options;
  options.chunk = LineFrame("flood", std::string(200, 'f'));
  HostileTcpPeer peer(options);
  manager_->SetSocketServerAddress("127.0.0.1", static_cast<uint16_t>(peer.port()));
  host::CaptureLog log;
  ASSERT_TRUE(manager_->AttemptConnect());
  // No page tick takes the bytes: the connection holds at most its bound, then hangs up.
  size_t most = 0;
  bool withinBound = true;
  ASSERT_TRUE(Pump([&] {
    most = std::max(most, manager_->connection().getDataSize());
    withinBound = withinBound && most <= TCPManager::kMaxInputBytes;
    return !withinBound || (ConnectionState() == TCPManager::kDisconnected && peer.Accepted() == 1);
  }));
  EXPECT_TRUE(withinBound) << most;
  EXPECT_GT(most, TCPManager::kMaxInputBytes / 2);
  // The peer counts a chunk once its send returns, which can be after the client has read it.
  EXPECT_TRUE(peer.WaitForBytesWritten(TCPManager::kMaxInputBytes + 1, 10000)) << peer.BytesWritten();
  EXPECT_TRUE(log.Contains("disconnecting")) << log.text();
  EXPECT_TRUE(peer.WaitForClosedByClient(1, 10000));
  EXPECT_EQ(manager_->connection().getDataSize(), 0u);
}

TEST_F(ChatConnectionTest, RedialsBackOffAgainstAServerThatAcceptsAndCloses) {
  HostileTcpPeer::Options options;
  options.mode = HostileTcpPeer::Mode::kAcceptAndClose;
  HostileTcpPeer peer(options);
  manager_->SetSocketServerAddress("127.0.0.1", static_cast<uint16_t>(peer.port()));

  // The chat page's ticks, 30 a second on the manual clock; every dial plays out in real time
  // (the server accepts and closes) before the next tick.
  std::vector<double> dials;
  auto tickFor = [&](double seconds) {
    const int ticks = static_cast<int>(seconds * 30);
    for (int i = 0; i < ticks; ++i) {
      clock_->AdvanceMs(1000.0 / 30);
      const bool idle = ConnectionState() == TCPManager::kDisconnected;
      manager_->HandleUpdate(1.0f / 30, 3);
      if (idle && ConnectionState() != TCPManager::kDisconnected) dials.push_back(clock_->NowMs());
      ASSERT_TRUE(Pump([&] { return ConnectionState() == TCPManager::kDisconnected; }));
    }
  };
  ASSERT_TRUE(manager_->AttemptConnect());
  dials.push_back(clock_->NowMs());
  ASSERT_TRUE(Pump([&] { return ConnectionState() == TCPManager::kDisconnected; }));
  tickFor(400);

  // Each wait doubles from the first delay up to the ceiling, never sooner than one tick late.
  std::vector<double> expected;
  for (double wait = NetworkManager::kRedialFirstDelayMs, total = 0; total < 400000;) {
    expected.push_back(wait);
    total += wait;
    wait = std::min(wait * 2, NetworkManager::kRedialMaxDelayMs);
  }
  ASSERT_GE(dials.size(), 8u);
  // Each gap is checked against its expected wait, so there may be no more gaps than waits.
  ASSERT_LE(dials.size(), expected.size() + 1) << "more redials than the back-off allows in the time";
  for (size_t i = 1; i < dials.size(); ++i) {
    const double gap = dials[i] - dials[i - 1];
    EXPECT_GE(gap, expected[i - 1] - 1e-6) << "redial " << i;
    EXPECT_LE(gap, expected[i - 1] + 2 * 1000.0 / 30) << "redial " << i;
  }
  // The server saw every dial and no other.
  EXPECT_TRUE(peer.WaitForAccepted(dials.size(), 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(peer.Accepted(), dials.size());

  // The page connecting again starts from the first delay.
  dials.clear();
  ASSERT_TRUE(manager_->AttemptConnect());
  dials.push_back(clock_->NowMs());
  ASSERT_TRUE(Pump([&] { return ConnectionState() == TCPManager::kDisconnected; }));
  tickFor(NetworkManager::kRedialFirstDelayMs / 1000.0 + 0.5);
  ASSERT_EQ(dials.size(), 2u);
  EXPECT_NEAR(dials[1] - dials[0], NetworkManager::kRedialFirstDelayMs, 2 * 1000.0 / 30);

  // Closed by its owner (page left, logout), the manager dials no more.
  manager_->Disconnect();
  const size_t accepted = peer.Accepted();
  dials.clear();
  tickFor(NetworkManager::kRedialMaxDelayMs / 1000.0 * 2);
  EXPECT_TRUE(dials.empty());
  EXPECT_EQ(peer.Accepted(), accepted);
}

TEST_F(ChatConnectionTest, LinesLongerThanThePageShowsAreClipped) {
  const std::string name(300, 'n');
  std::string text(60000, 'a');
  text.replace(ChatMessage::kMaxTextBytes - 1, 2, "\xc3\xa9");  // é across the clipping point
  const std::string frame = LineFrame(name, text);
  manager_->ProcessData(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), DELIVERY_RELIABLE);
  ASSERT_EQ(store_.lines.size(), 1u);
  EXPECT_EQ(store_.lines[0].senderName, name.substr(0, ChatMessage::kMaxNameBytes));
  // Cut before the character that does not fit whole.
  EXPECT_EQ(store_.lines[0].text, text.substr(0, ChatMessage::kMaxTextBytes - 1));
  EXPECT_GT(store_.lines[0].height, 0u);
}

}  // namespace
}  // namespace TovanNet
