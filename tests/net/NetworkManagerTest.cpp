/*
 * Drives the NetworkManager singleton against a ChatServerPeer on the local machine. The manager
 * advances through HandleUpdate, which Tick calls from a repeating timer: it registers, joins the
 * room, takes in received lines and reconnects after a loss. Member is a second user built
 * straight on TCPManager and TovanMessenger, so lines can travel both ways. Accepted lines end up
 * in ListStore, while the peer keeps a log of events that the tests count to learn how far the
 * server has got. The singleton, its line store, the reachability provider and the run loop are
 * global, so the fixture sets and restores them around each test.
 */
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>

#include "host/core/Log.h"
#include "host/core/RunLoop.h"
#include "host/net/Reachability.h"
#include "net/NetworkManager.h"
#include "net/Serialization.h"
#include "tests/peers/ChatServerPeer.h"

namespace TovanNet {
namespace {

using testpeers::ChatServerPeer;

// The service client's side of the chat lines, as a test sees it.
class ListStore : public ChatLineStore {
 public:
  // Blocking goes by the sender name in the line, not by the user ID.
  bool isBlocked(const std::string& name) override { return blocked.count(name) > 0; }
  // Keeps name and text as one string, so a test can compare whole lines in order.
  void append(const ChatMessage& line) override { lines.push_back(line.senderName + ": " + line.text); }
  void clear() override { lines.clear(); }
  std::set<std::string> blocked;
  std::vector<std::string> lines;
};

// The text may have at most 36 characters: the copy does not check the size of the target. The
// rest stays zero.
std::string Id(const std::string& text) {
  std::string id(36, '\0');
  std::copy(text.begin(), text.end(), id.begin());
  return id;
}

// A second member of the room, driven through the library's transport directly.
class Member {
 public:
  // id_ is declared before messenger_ and is therefore ready when its bytes are passed on here as
  // the sender ID.
  Member(const std::string& userId, uint64_t session) : id_(Id(userId)) {
    messenger_.setSessionProperties(session, reinterpret_cast<const uint8_t*>(id_.data()), 40, 1);
  }
  bool Connect(int port) { return connection_.startConnect("127.0.0.1", static_cast<uint16_t>(port)); }
  TCPManager& connection() { return connection_; }
  // A register frame has no payload; the user's own ID serves as sender and recipient.
  bool Register() {
    return messenger_.sendMessage(&connection_, nullptr, 0, ROUTING_REGISTER, 0,
                                  reinterpret_cast<const uint8_t*>(id_.data()));
  }
  // The payload is the single join byte. Which room is meant follows from the recipient field
  // alone.
  bool Join(int room) {
    uint8_t join = CHAT_JOIN;
    std::string to = RoomRecipientId(room);
    return messenger_.sendMessage(&connection_, &join, 1, ROUTING_ROOM, 0,
                                  reinterpret_cast<const uint8_t*>(to.data()));
  }
  // The sender name written here does not matter: the server replaces it with the name it holds
  // for the session, so the line arrives as "bob: ...".
  bool Say(int room, const std::string& text) {
    SendChatMessage line("ignored-by-server", text);
    std::vector<uint8_t> bytes(line.getSize());
    size_t length = 0;
    line.serialize(bytes.data(), length);
    std::string to = RoomRecipientId(room);
    return messenger_.sendMessage(&connection_, bytes.data(), static_cast<uint32_t>(length), ROUTING_ROOM, 0,
                                  reinterpret_cast<const uint8_t*>(to.data()));
  }
  // Lines received so far as "name: text" (the frame's recipient must be this member).
  std::vector<std::string> Heard() {
    // Moves all received bytes into the messenger. A frame that is still incomplete waits there
    // for the next call, which is why this can be polled.
    size_t n = connection_.getDataSize();
    if (n > 0) {
      std::vector<uint8_t> bytes(n);
      // Asks for exactly the buffered amount, because getData refuses a larger request and then
      // hands out nothing.
      connection_.getData(bytes.data(), n);
      messenger_.appendData(bytes.data(), n);
    }
    NetworkMessage message;
    while (messenger_.getNextMessage(message)) {
      SendChatMessage line;
      if (message.header().getRecipientID() == id_ && line.deserialize(message.data(), message.length()))
        heard_.push_back(line.senderName() + ": " + line.text());
    }
    // The whole history, not just the new lines, so tests wait on its size.
    return heard_;
  }

 private:
  std::string id_;
  TCPManager connection_;
  TovanMessenger messenger_;
  std::vector<std::string> heard_;
};

class NetworkManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loop comes first because the peer and the manager work through it. The fake reachability
    // is in place before the manager is created, so the manager starts from a known state.
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>());
    reachability_ = std::make_shared<host::net::FakeReachability>();
    previousReachability_ = host::net::ReachabilityProvider::SetCurrent(reachability_);
    // Decides who may register: session and user must both match, and the result is the name shown
    // to others. Any other pair is refused.
    chat_ = std::make_unique<ChatServerPeer>(
        [](uint64_t session, const std::string& user) -> std::optional<std::string> {
          if (session == 0xab && user == "user-1") return std::string("ann");
          if (session == 0xcd && user == "user-2") return std::string("bob");
          return std::nullopt;
        });
    // The manager is a singleton, so one left from an earlier test would bring its connection and
    // state along.
    NetworkManager::ResetInstance();
    NetworkManager::SetLineStore(&store_);
    manager_ = NetworkManager::GetInstance();
    manager_->SetSocketServerAddress("127.0.0.1", static_cast<uint16_t>(chat_->port()));
    // The session is given as hexadecimal text: "00ab" is the 0xab that the peer expects for
    // user-1.
    manager_->SetSessionProperties("00ab", "user-1", 40, 1);
  }
  void TearDown() override {
    // The manager goes first, while the peer, the store and the loop still exist. The store is
    // detached next, since it is a member of the fixture and dies with it.
    NetworkManager::ResetInstance();
    NetworkManager::SetLineStore(nullptr);
    chat_.reset();
    host::net::ReachabilityProvider::SetCurrent(previousReachability_);
    host::RunLoop::SetMain(nullptr);
  }
  // Ticks the manager every 10 ms (as the chat page does, faster) until pred holds.
  bool Tick(const std::function<bool()>& pred, int room = 3, double limitMs = 10000) {
    host::RunLoop& loop = host::RunLoop::Main();
    auto timer = loop.AddRepeatingTimer(10, [this, room] { manager_->HandleUpdate(1.0f / 30, room); });
    bool ok = loop.RunUntil(pred, limitMs);
    // The timer's callback refers to this fixture, so it must not go on firing after Tick has
    // returned.
    loop.CancelTimer(timer);
    return ok;
  }
  // The condition never holds, so this ticks for the full time. It is used to show that something
  // does not happen.
  void TickFor(double ms) {
    Tick([] { return false; }, 3, ms);
  }
  // AttemptConnect just starts the attempt; registering and joining happen during the ticks.
  // Success is read from the peer's log, so the server has really handled the join. A negative
  // room is passed on unchanged but expected as room 8.
  bool Connected(int room = 3) {
    if (!manager_->AttemptConnect()) return false;
    int joined = room < 0 ? 8 : room;
    return Tick([&] { return chat_->CountEvents("join " + std::to_string(joined) + " user-1") > 0; }, room);
  }
  std::unique_ptr<Member> SecondMember(int room = 3) {
    auto bob = std::make_unique<Member>("user-2", 0xcd);
    EXPECT_TRUE(bob->Connect(chat_->port()));
    // State 3 means connected. Nothing may be sent before that, since sending without a connection
    // fails.
    EXPECT_TRUE(host::RunLoop::Main().RunUntil([&] { return bob->connection().getState() == 3; }, 5000));
    EXPECT_TRUE(bob->Register());
    EXPECT_TRUE(bob->Join(room));
    // Ticks instead of just running the loop, so the manager stays active while the second member
    // joins.
    EXPECT_TRUE(Tick([&] { return chat_->CountEvents("join " + std::to_string(room) + " user-2") > 0; }));
    return bob;
  }

  std::shared_ptr<host::net::FakeReachability> reachability_;
  // Handed back in TearDown, so later tests see the provider that was there before.
  std::shared_ptr<host::net::ReachabilityProvider> previousReachability_;
  std::unique_ptr<ChatServerPeer> chat_;
  ListStore store_;
  // Borrowed from the singleton and never deleted here; ResetInstance ends its life.
  NetworkManager* manager_ = nullptr;
};

TEST_F(NetworkManagerTest, RegistersAndJoinsRoomEightForANegativeRoom) {
  // The port the class names by default. The fixture overrides it with the port the peer is
  // listening on.
  EXPECT_EQ(NetworkManager::ChatPort(), 9999);
  ASSERT_TRUE(Connected(-1));
  EXPECT_TRUE(chat_->WaitForEvent("register user-1", 1000));
  EXPECT_EQ(chat_->Members(8), std::vector<std::string>{"user-1"});
}

TEST_F(NetworkManagerTest, ConnectedTransportChecks) {
  ASSERT_TRUE(Connected());
  TCPManager& connection = manager_->connection();
  uint8_t byte = 0;
  EXPECT_TRUE(connection.sendData(&byte, 0));  // nothing to send, still fine
  EXPECT_EQ(connection.pendingOutput(), 0u);
  chat_->SendRaw("user-1", "abc");
  // Runs the loop without ticking the manager, so that HandleUpdate does not take the three bytes
  // away first.
  ASSERT_TRUE(host::RunLoop::Main().RunUntil([&] { return connection.getDataSize() == 3; }, 5000));
  uint8_t out[8];
  EXPECT_FALSE(connection.getData(out, 4));  // more than is buffered: untouched
  EXPECT_EQ(connection.getDataSize(), 3u);
  // A smaller read takes bytes from the front and keeps the rest: two of three leave one.
  ASSERT_TRUE(connection.getData(out, 2));
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(connection.getDataSize(), 1u);
}

TEST_F(NetworkManagerTest, UnknownSessionIsRefused) {
  // No user belongs to session 0xff, so the TCP connection opens but the register frame is turned
  // down, and the user never becomes a member.
  manager_->SetSessionProperties("00ff", "user-1", 40, 1);
  ASSERT_TRUE(manager_->AttemptConnect());
  ASSERT_TRUE(Tick([&] { return chat_->CountEvents("refuse user-1") > 0; }));
  EXPECT_TRUE(chat_->Members(3).empty());
}

TEST_F(NetworkManagerTest, LinesBothWaysWithSplitAndCoalescedWrites) {
  ASSERT_TRUE(Connected());
  auto bob = SecondMember();
  // The frame now reaches the manager in several small writes, so it has to be reassembled over
  // more than one read.
  chat_->SetSplitWrites(7);
  ASSERT_TRUE(bob->Say(3, "one"));
  ASSERT_TRUE(Tick([&] { return store_.lines.size() == 1; }));
  // Reading the flag clears it: true once after a line has arrived, then false until the next one.
  EXPECT_TRUE(manager_->recievedMessage());
  EXPECT_FALSE(manager_->recievedMessage());
  chat_->SetSplitWrites(0);
  chat_->SetCoalesce(2);
  // Both lines are sent before the next tick, so the peer can put them into a single write. The
  // manager must cut them apart and keep their order.
  ASSERT_TRUE(bob->Say(3, "two"));
  ASSERT_TRUE(bob->Say(3, "three"));
  ASSERT_TRUE(Tick([&] { return store_.lines.size() == 3; }));
  EXPECT_EQ(store_.lines, (std::vector<std::string>{"bob: one", "bob: two", "bob: three"}));
  chat_->SetCoalesce(0);

  SendChatMessage line("ann", "hello bob");
  std::vector<uint8_t> bytes(line.getSize());
  size_t length = 0;
  line.serialize(bytes.data(), length);
  std::string room = RoomRecipientId(3);
  ASSERT_TRUE(manager_->SendData(bytes.data(), static_cast<uint32_t>(length), ROUTING_ROOM, 0,
                                 reinterpret_cast<const uint8_t*>(room.data()), DELIVERY_RELIABLE));
  EXPECT_FALSE(
      manager_->SendData(bytes.data(), 1, ROUTING_ROOM, 0, nullptr, 1));  // other methods send nothing
  ASSERT_TRUE(Tick([&] { return bob->Heard().size() == 1; }));
  EXPECT_EQ(bob->Heard()[0], "ann: hello bob");
}

TEST_F(NetworkManagerTest, BlockedSendersAndForeignRecipientsAreDropped) {
  ASSERT_TRUE(Connected());
  auto bob = SecondMember();
  store_.blocked.insert("bob");
  ASSERT_TRUE(bob->Say(3, "you cannot hear me"));
  // Proves that the server has handled the line. Without this the empty store below could simply
  // mean that the line was still on its way.
  ASSERT_TRUE(chat_->WaitForEvent("line 3 user-2 you cannot hear me", 5000));
  TickFor(200);
  EXPECT_TRUE(store_.lines.empty());
  EXPECT_FALSE(manager_->recievedMessage());

  // A well-formed chat line whose frame names another recipient is dropped for that reason alone.
  store_.blocked.clear();
  std::string good(92, '\0');
  SendChatMessage carol("carol", "not for you");
  std::string line(carol.getSize(), '\0');
  size_t lineLength = 0;
  carol.serialize(reinterpret_cast<uint8_t*>(line.data()), lineLength);
  // The payload is 1 + 4 + 5 + 4 + 11 = 25 bytes, so the lowest byte of the big-endian length is
  // enough. That works for payloads below 256 bytes.
  good[3] = static_cast<char>(line.size());
  good[4] = 1;
  const std::string someoneElse = Id("someone-else");
  // The recipient field starts at offset 50 of the header.
  std::copy(someoneElse.begin(), someoneElse.end(), good.begin() + 50);
  host::CaptureLog log;
  chat_->SendRaw("user-1", good + line);
  // Also stops when a line is stored, so a wrongly accepted frame shows up at once instead of
  // after the full time limit.
  ASSERT_TRUE(
      Tick([&] { return log.Contains("recipient ID doesn't match our user ID!") || !store_.lines.empty(); }));
  EXPECT_TRUE(store_.lines.empty());
  EXPECT_TRUE(log.Contains("recipient ID doesn't match our user ID!"));
  EXPECT_FALSE(manager_->recievedMessage());
  // The same frame addressed to this user is taken: only the recipient differed.
  const std::string me = Id("user-1");
  std::copy(me.begin(), me.end(), good.begin() + 50);
  chat_->SendRaw("user-1", good + line);
  ASSERT_TRUE(Tick([&] { return store_.lines.size() == 1; }));
  EXPECT_EQ(store_.lines[0], "carol: not for you");
  store_.lines.clear();
  store_.blocked.insert("bob");

  // A frame for someone else is dropped; a malformed line too.
  std::string frame(92, '\0');
  // Type 0 and a name length of 9 with one letter behind it: the frame is complete, but the chat
  // line inside cannot be read.
  std::string payload = std::string("\0\0\0\0\x09x", 6);  // name length 9 runs past the payload
  frame[3] = static_cast<char>(payload.size());
  frame[4] = 1;
  std::string other = Id("someone-else");
  std::copy(other.begin(), other.end(), frame.begin() + 50);
  chat_->SendRaw("user-1", frame + payload);
  std::string mine = Id("user-1");
  std::copy(mine.begin(), mine.end(), frame.begin() + 50);
  // The same bytes again, now addressed to this user, so the recipient check passes and the chat
  // line itself has to be refused.
  chat_->SendRaw("user-1", frame + payload);
  TickFor(200);
  EXPECT_TRUE(store_.lines.empty());
  // A bad line costs only that line: the frame boundaries are still intact, so the connection
  // stays up.
  EXPECT_EQ(manager_->state(), 3);
}

TEST_F(NetworkManagerTest, BogusLengthDisconnectsAndReconnectsOnce) {
  ASSERT_TRUE(Connected());
  // Announces 10485760 bytes, far more than the messenger accepts. Frame boundaries are lost from
  // then on, so the manager has to drop the connection and start again with a new register and
  // join.
  chat_->SendBogusLength("user-1", 10u << 20);
  ASSERT_TRUE(Tick([&] { return chat_->CountEvents("register user-1") == 2; }));
  ASSERT_TRUE(Tick([&] { return chat_->CountEvents("join 3 user-1") == 2; }));
  EXPECT_EQ(manager_->state(), 3);
}

TEST_F(NetworkManagerTest, ClosedClientReconnectsAndRegistersAgain) {
  ASSERT_TRUE(Connected());
  chat_->CloseClient("user-1");
  // The first join came from Connected, so a count of 2 means one reconnect. The new connection is
  // unknown to the server until it registers, which is why the register count must be 2 as well.
  ASSERT_TRUE(Tick([&] { return chat_->CountEvents("join 3 user-1") == 2; }));
  EXPECT_EQ(chat_->CountEvents("register user-1"), 2u);
  manager_->LeaveCurrentRoom(3);
  ASSERT_TRUE(Tick([&] { return chat_->CountEvents("leave 3 user-1") == 1; }));
}

TEST_F(NetworkManagerTest, RefusedConnectReturnsToDisconnected) {
  manager_->SetSocketServerAddress("127.0.0.1", 1);
  ASSERT_TRUE(manager_->AttemptConnect());
  // State 1 is an attempt under way. The call succeeds even though the server will refuse, and the
  // refusal is seen once the loop has run.
  EXPECT_EQ(manager_->connection().getState(), 1u);
  ASSERT_TRUE(host::RunLoop::Main().RunUntil([&] { return manager_->connection().getState() == 0; }, 5000));
  // Sending while not connected fails and buffers nothing.
  uint8_t byte = CHAT_JOIN;
  EXPECT_FALSE(manager_->SendData(&byte, 1, ROUTING_ROOM, 0, nullptr, DELIVERY_RELIABLE));
}

TEST_F(NetworkManagerTest, AFailedConnectAttemptIsNotRetriedOnEveryTick) {
  manager_->SetSocketServerAddress("127.0.0.1", 1);  // refused
  ASSERT_TRUE(manager_->AttemptConnect());
  manager_->HandleUpdate(0, 3);  // the page's tick sees the attempt under way
  EXPECT_EQ(manager_->state(), 1);
  // The connection falls back to 0 by itself, without a tick. The manager keeps its own state,
  // which follows at the next HandleUpdate.
  ASSERT_TRUE(host::RunLoop::Main().RunUntil([&] { return manager_->connection().getState() == 0; }, 5000));
  // The next tick sees the refusal: it starts no new attempt (a refused server would otherwise be
  // dialled again on every other tick).
  manager_->HandleUpdate(0, 3);
  EXPECT_EQ(manager_->state(), 0);
  EXPECT_EQ(manager_->connection().getState(), 0u);
  // The chat page can still try again, and a connection that opens is kept up as before.
  manager_->SetSocketServerAddress("127.0.0.1", static_cast<uint16_t>(chat_->port()));
  ASSERT_TRUE(Connected());
  // After a connection that did open, a loss is repaired by the ticks, unlike a first attempt that
  // failed.
  chat_->CloseClient("user-1");
  ASSERT_TRUE(Tick([&] { return chat_->CountEvents("join 3 user-1") == 2; }));
}

TEST_F(NetworkManagerTest, EachConnectStartsWithoutAPartialFrame) {
  std::string half(50, '\0');  // the first 50 bytes of some header
  // Leaves an unfinished header in the messenger, as a connection lost in the middle of a frame
  // would.
  manager_->messenger().appendData(reinterpret_cast<const uint8_t*>(half.data()), half.size());
  ASSERT_EQ(manager_->messenger().bufferedBytes(), 50u);
  ASSERT_TRUE(Connected());
  // If the 50 bytes were still there, the first new header would be joined to them and read at the
  // wrong offsets.
  EXPECT_EQ(manager_->messenger().bufferedBytes(), 0u);
  auto bob = SecondMember();
  ASSERT_TRUE(bob->Say(3, "whole"));
  ASSERT_TRUE(Tick([&] { return store_.lines.size() == 1; }));
  EXPECT_EQ(store_.lines[0], "bob: whole");
}

TEST_F(NetworkManagerTest, ReachabilityFlagsFollowTheProvider) {
  EXPECT_EQ(NetworkManager::m_reachability_flags, static_cast<uint32_t>(REACHABILITY_REACHABLE));
  reachability_->SetDefault(host::net::ReachabilityStatus::kNotReachable);
  // The flags are checked after this notification, which tells the manager that the provider's
  // status has changed.
  reachability_->NotifyChanged();
  EXPECT_EQ(NetworkManager::m_reachability_flags, 0u);
  reachability_->SetDefault(host::net::ReachabilityStatus::kCellular);
  reachability_->NotifyChanged();
  // Cellular sets two bits: the network is reachable, and it is reachable through the mobile
  // connection.
  EXPECT_EQ(NetworkManager::m_reachability_flags,
            static_cast<uint32_t>(REACHABILITY_REACHABLE | REACHABILITY_CELLULAR));
}

// A transport that never connected refuses to read, to send and to connect to a null host. Sending
// zero bytes fails here too, although it succeeds on an open connection. Disconnecting is allowed
// and leaves the state at 0.
TEST(TCPManagerTest, GetDataAndSendChecks) {
  TCPManager manager;
  uint8_t out[4];
  EXPECT_FALSE(manager.getData(out, 1));
  EXPECT_FALSE(manager.sendData(out, 1));  // not connected
  EXPECT_FALSE(manager.sendData(nullptr, 0));
  EXPECT_FALSE(manager.startConnect(nullptr, 1));
  EXPECT_TRUE(manager.disconnect());
  EXPECT_EQ(manager.getState(), 0u);
}

}  // namespace
}  // namespace TovanNet
