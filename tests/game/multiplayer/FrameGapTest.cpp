// The frame loop never waits on the opponent: the game runs its own frames (update and paint of
// the application) in a two-player match against a raw peer that misbehaves, a nearby joiner that
// stops reading while the host keeps sending and a local-network opponent that vanishes without a
// word, while a watch (tests/support/SocketWaitWatch.h) catches the frame loop's thread asleep
// in any socket call. The waiting is what counts, not how long a frame took: a frame that a busy
// machine stretches is no wait, and a wait is caught however fast the machine. The watch's
// rescue ends the wait (it ends the peer's side, or shuts the socket waited on down), so a loop
// that waits fails the test instead of hanging it, and a wait caught while the match is made is
// told before what it did to the match.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "game/gameplay/ExampleGame.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/shell/ExampleApp.h"
#include "host/core/Log.h"
#include "tests/support/GameFixture.h"
#include "tests/support/SocketWaitWatch.h"
#include "tests/support/TempDir.h"
#include "tests/vuz/networkenet/SessionTestSupport.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/networkenet/Network.h"

namespace NE = VUZ::NetworkEnet;
using NE::Network;
using Actions = VUZ::Managers::InputActions;

namespace {

struct MatchFixture : ::testing::Test {
  testsupport::GameHost host;
  testsupport::FrameDriver frames{host};
  testsupport::TempDir rendezvous;
  sessiontest::Loopback net;

  void SetUp() override {
    if (const std::string why = testsupport::SocketWaitWatch::CannotSeeHere(); !why.empty())
      GTEST_SKIP() << why;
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
  // One frame of the application, after `during`.
  void Frame(const std::function<void()>& during = {}) {
    if (during) during();
    frames.Frame();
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
  // Also from the watch's rescue: the host's blocked sends, if any, end.
  void Close() {
    const int fd = fd_.exchange(-1);
    if (fd >= 0) close(fd);
  }

 private:
  std::string folder_;
  std::atomic<int> fd_{-1};
};

TEST_F(MatchFixture, ANearbyJoinerThatNeverReadsIsNeverWaitedOn) {
  SilentNearbyJoiner joiner(rendezvous.str());
  testsupport::SocketWaitWatch watch([&](int) { joiner.Close(); });
  HostOver(NE::CT_BLUETOOTH);
  for (int i = 0; i < 2000 && !InMatch(); ++i) Frame([&] { joiner.Poll(); });
  ASSERT_FALSE(watch.Caught()) << "the frame loop waited on the joiner while the match was made: "
                               << watch.What();
  ASSERT_TRUE(InMatch()) << Network::GetNetworkState();
  host::CaptureLog log;
  // The host plays on and sends far more than the joiner's socket takes: the score of each
  // frame, twenty times over.
  for (int i = 0; i < 300; ++i) {
    Frame([&] {
      for (int k = 0; k < 20; ++k) host.game()->sendNetMsg(5, host.game()->score);
    });
  }
  watch.Stop();
  EXPECT_FALSE(watch.Caught()) << "the frame loop waited on the joiner: " << watch.What();
  // The joiner was given up: the session has left the match and said why.
  EXPECT_NE(Network::GetNetworkState(), NE::Connected);
  EXPECT_TRUE(log.Contains("the peer reads nothing", "nearby")) << log.text();
}

TEST_F(MatchFixture, ALocalNetworkOpponentThatVanishesIsNeverWaitedOn) {
  ASSERT_TRUE(NE::Enet::Acquire());
  ENetHost* raw = NE::Enet::CreateHost(nullptr, 1);
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = net.settings.gamePort;
  // A wait caught is ended by shutting the socket it waits on down.
  testsupport::SocketWaitWatch watch(testsupport::SocketWaitWatch::ShutDown);
  HostOver(NE::CT_WIFI);
  enet_host_connect(raw, &address, 1, 1);
  ENetEvent event;
  auto serviceRaw = [&] {
    while (raw != nullptr && enet_host_service(raw, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }
  };
  for (int i = 0; i < 2000 && !InMatch(); ++i) Frame(serviceRaw);
  ASSERT_FALSE(watch.Caught()) << "the frame loop waited on the opponent while the match was made: "
                               << watch.What();
  ASSERT_TRUE(InMatch()) << Network::GetNetworkState() << " " << Network::GetErrorMessage();
  // Gone without a word: no disconnect, no answer to anything from now on.
  NE::Enet::DestroyHost(raw);
  raw = nullptr;
  NE::Enet::Release();
  // The game notices the silence and closes its session, without a wait for an answer that
  // cannot come; frames follow the real frame rate, so that the silence lasts in real time too.
  auto last = std::chrono::steady_clock::now();
  for (int i = 0; i < 400 && Network::GetInstance() != nullptr && Network::GetNetworkState() == NE::Connected;
       ++i) {
    std::this_thread::sleep_until(last + std::chrono::milliseconds(testsupport::FrameDriver::kFrameMs));
    last = std::chrono::steady_clock::now();
    Frame();
  }
  for (int i = 0; i < 10; ++i) Frame();
  watch.Stop();
  EXPECT_FALSE(watch.Caught()) << "the frame loop waited on the vanished opponent: " << watch.What();
  EXPECT_NE(Network::GetNetworkState(), NE::Connected);
  EXPECT_EQ(host.game()->linkState, 3);
}

}  // namespace
