// The frame loop never waits on the opponent: the game runs its own frames (update and paint of
// the application) in a two-player match against a raw peer that misbehaves, and no frame may
// take longer than kMaxFrameGap. A nearby joiner that stops reading while the host keeps
// sending, and a local-network opponent that vanishes without a word. A watchdog ends the
// peer's side after a few seconds, so a stalled loop shows as a long frame, never as a hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "game/gameplay/ExampleGame.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/shell/ExampleApp.h"
#include "host/core/Log.h"
#include "tests/support/GameFixture.h"
#include "tests/support/TempDir.h"
#include "tests/vuz/networkenet/SessionTestSupport.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/networkenet/Network.h"

namespace NE = VUZ::NetworkEnet;
using NE::Network;
using Actions = VUZ::Managers::InputActions;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kMaxFrameGap = std::chrono::milliseconds(600);
constexpr auto kWatchdog = std::chrono::seconds(4);

// Runs `rescue` once after kWatchdog unless stopped first.
class Watchdog {
 public:
  explicit Watchdog(std::function<void()> rescue)
      : thread_([this, rescue = std::move(rescue)] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!wake_.wait_for(lock, kWatchdog, [this] { return stop_; })) {
            fired = true;
            rescue();
          }
        }) {}
  ~Watchdog() { Stop(); }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  std::atomic<bool> fired{false};

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

struct MatchFixture : ::testing::Test {
  testsupport::GameHost host;
  testsupport::FrameDriver frames{host};
  testsupport::TempDir rendezvous;
  sessiontest::Loopback net;
  Clock::duration longest{};

  void SetUp() override {
    host.Start();
    frames.Frames(2);
    NE::SessionEnvironment env;
    env.settings = net.settings;
    env.reachability = net.reachability;
    env.nearbyFolder = rendezvous.str();
    env.nearbyName = "host";
    Network::SetEnvironment(env);
  }
  void TearDown() override {
    Network::Release();
    Network::SetEnvironment({});
  }

  // Opens the lobby and hosts a three-row battle over the transport.
  void HostOver(int transport) {
    host.game()->isMultiplayer = true;
    Multiplayer* lobby = Multiplayer::Instance();
    host.app()->ChangeState(lobby);
    lobby->LayOut(480, 320);
    for (int button : {5, 2, 6 + transport, 1}) {
      const auto& r = lobby->buttons[button];
      const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
      VUZ::GUI::Types::InputInfo down(Actions::IA_PRESSED, x, y, nullptr, nullptr);
      lobby->OnInput(down);
      VUZ::GUI::Types::InputInfo up(Actions::IA_RELEASED, x, y, nullptr, nullptr);
      lobby->OnInput(up);
    }
  }
  // One frame of the application, timed on the real clock.
  void Frame(const std::function<void()>& during = {}) {
    const auto start = Clock::now();
    if (during) during();
    frames.Frame();
    longest = std::max(longest, Clock::now() - start);
  }
  bool InMatch() { return host.app()->getState() == host.game(); }
};

// A raw nearby joiner named so that it links to the host (its name sorts first): it sends its
// name and the joiner's handshake, and from then on reads nothing.
class SilentNearbyJoiner {
 public:
  explicit SilentNearbyJoiner(std::string folder) : folder_(std::move(folder)) {}
  ~SilentNearbyJoiner() { Close(); }
  // True once linked and the handshake is sent.
  bool Poll() {
    if (fd_ >= 0) return true;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder_ + "/host.peer";
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return false;
    }
    const uint8_t handshake[12] = {0x81, 0x19, 0x01, 0x23, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    send(fd, "alpha", 5, MSG_NOSIGNAL);
    send(fd, handshake, sizeof handshake, MSG_NOSIGNAL);
    fd_ = fd;
    return true;
  }
  // Also from the watchdog's thread: the host's blocked sends, if any, end.
  void Close() {
    const int fd = fd_.exchange(-1);
    if (fd >= 0) close(fd);
  }

 private:
  std::string folder_;
  std::atomic<int> fd_{-1};
};

TEST_F(MatchFixture, ANearbyJoinerThatNeverReadsLeavesNoLongFrame) {
  SilentNearbyJoiner joiner(rendezvous.str());
  HostOver(NE::CT_BLUETOOTH);
  for (int i = 0; i < 2000 && !InMatch(); ++i) Frame([&] { joiner.Poll(); });
  ASSERT_TRUE(InMatch()) << Network::GetNetworkState();
  host::CaptureLog log;
  Watchdog watchdog([&] { joiner.Close(); });
  // The host plays on and sends far more than the joiner's socket takes: the score of each
  // frame, twenty times over.
  for (int i = 0; i < 300; ++i) {
    Frame([&] {
      for (int k = 0; k < 20; ++k) host.game()->sendNetMsg(5, host.game()->score);
    });
  }
  watchdog.Stop();
  EXPECT_FALSE(watchdog.fired) << "the frame loop waited on the joiner";
  EXPECT_LT(longest, kMaxFrameGap);
  // The joiner was given up: the session has left the match and said why.
  EXPECT_NE(Network::GetNetworkState(), NE::Connected);
  EXPECT_TRUE(log.Contains("the peer reads nothing", "nearby")) << log.text();
}

TEST_F(MatchFixture, ALocalNetworkOpponentThatVanishesLeavesNoLongFrame) {
  ASSERT_TRUE(NE::Enet::Acquire());
  ENetHost* raw = NE::Enet::CreateHost(nullptr, 1);
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = net.settings.gamePort;
  HostOver(NE::CT_WIFI);
  enet_host_connect(raw, &address, 1, 1);
  ENetEvent event;
  auto serviceRaw = [&] {
    while (raw != nullptr && enet_host_service(raw, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }
  };
  for (int i = 0; i < 2000 && !InMatch(); ++i) Frame(serviceRaw);
  ASSERT_TRUE(InMatch()) << Network::GetNetworkState() << " " << Network::GetErrorMessage();
  // Gone without a word: no disconnect, no answer to anything from now on.
  NE::Enet::DestroyHost(raw);
  raw = nullptr;
  NE::Enet::Release();
  // The game notices the silence and closes its session; frames follow the real frame rate.
  auto last = Clock::now();
  for (int i = 0; i < 400 && Network::GetInstance() != nullptr && Network::GetNetworkState() == NE::Connected;
       ++i) {
    std::this_thread::sleep_until(last + std::chrono::milliseconds(testsupport::FrameDriver::kFrameMs));
    last = Clock::now();
    Frame();
  }
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_LT(longest, kMaxFrameGap);
  EXPECT_NE(Network::GetNetworkState(), NE::Connected);
  EXPECT_EQ(host.game()->linkState, 3);
}

}  // namespace
