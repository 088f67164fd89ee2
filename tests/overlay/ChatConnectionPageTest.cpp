// The chat page's connection against a chat server that floods it: the page takes the lines while
// it is shown, and leaving the page hangs up, so nothing is buffered afterwards and nothing
// redials.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/ChatPayloads.h"
#include "net/Serialization.h"
#include "net/TCPHeader.h"
#include "tests/overlay/OverlayFixture.h"
#include "tests/peers/HostileTcpPeer.h"

namespace overlaytest {
namespace {

using testpeers::HostileTcpPeer;

// One chat line frame for user-1.
std::string LineFrame() {
  TovanNet::SendChatMessage line("flood", std::string(200, 'f'));
  std::string payload(line.getSize(), '\0');
  size_t length = 0;
  line.serialize(reinterpret_cast<uint8_t*>(payload.data()), length);
  std::string frame(TovanNet::TCPHeader::kSize, '\0');
  TovanNet::Serialization::serialize_uint32(static_cast<uint32_t>(payload.size()),
                                            reinterpret_cast<uint8_t*>(frame.data()));
  frame[4] = static_cast<char>(TovanNet::ROUTING_ROOM);
  const std::string me = "user-1";
  std::copy(me.begin(), me.end(), frame.begin() + 50);
  return frame + payload;
}

class ChatConnectionPageTest : public OverlayTest {
 protected:
  // Page ticks on the manual clock with a little real time between them, so that the server's
  // thread can write; until pred holds or realMs of real time have passed.
  bool TickUntil(const std::function<bool()>& pred, int realMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  TovanNet::TCPManager& Connection() { return NetworkManager::GetInstance()->connection(); }
};

TEST_F(ChatConnectionPageTest, LeavingThePageHangsUpOnAFloodingServer) {
  HostileTcpPeer::Options options;
  options.chunk = LineFrame();
  options.pauseMs = 2;
  HostileTcpPeer flood(options);
  host::Settings::Current().Set(NetworkManager::kChatPortSetting, std::to_string(flood.port()));
  NetworkManager::GetInstance()->SetSessionProperties("00ab", "user-1", 40, 1);
  chatDisclaimerPending = false;
  ASSERT_TRUE(OpenChatPage());
  room_group_id = 3;
  room_server_address = "127.0.0.1";
  roomReady = true;
  // Shown, the page takes the lines as they come.
  size_t most = 0;
  ASSERT_TRUE(TickUntil([&] {
    most = std::max(most, Connection().getDataSize());
    return GetNumMessages() >= 20;
  }));
  EXPECT_EQ(flood.Accepted(), 1u);
  EXPECT_LE(most, TovanNet::TCPManager::kMaxInputBytes);

  // Left, it hangs up: the server sees the close, and however long the flood would go on,
  // nothing more is read or held and nothing dials again.
  controller_->SwitchTo(menuHelp);
  ASSERT_TRUE(TickUntilShown(menuHelp));
  EXPECT_EQ(Connection().getState(), 0u);
  ASSERT_TRUE(flood.WaitForClosedByClient(1, 10000));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) {
    Tick(3);
    EXPECT_EQ(Connection().getDataSize(), 0u);
  }
  Settle(NetworkManager::kRedialMaxDelayMs * 2);
  EXPECT_EQ(Connection().getState(), 0u);
  EXPECT_EQ(NetworkManager::GetInstance()->messenger().bufferedBytes(), 0u);
  EXPECT_EQ(flood.Accepted(), 1u);
  EXPECT_EQ(GetNumMessages(), 0);  // leaving the room empties the list
}

}  // namespace
}  // namespace overlaytest
