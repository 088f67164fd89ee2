/*
 * Runs a chat server on one thread that accepts connections, cuts their bytes into frames and
 * relays chat lines between room members. Serve polls without the lock, then holds mutex_ while it
 * runs queued commands, accepts, reads and passes complete frames to HandleFrame. Only that thread
 * touches client sockets until the destructor has joined it, so CloseClient and SendRaw queue a
 * command and wake the poll instead of acting at once. Outcomes are appended to events_, and
 * changed_ wakes tests blocked in WaitForEvent.
 */
#include "tests/peers/ChatServerPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace testpeers {

namespace {

// Header layout as used here: payload length at 0, routing at 4, session at 6, sender id at 14,
// recipient id at 50. Both ids are kId bytes, so the recipient ends at 86.
constexpr size_t kHeader = 92;
constexpr size_t kId = 36;
constexpr uint32_t kMaxPayload = 64 * 1024;

uint32_t Get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint64_t Get64(const uint8_t* p) {
  return (uint64_t(Get32(p)) << 32) | Get32(p + 4);
}
void Put32(std::string& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// An id that fills all 36 bytes has no terminator, so the scan also stops at kId.
std::string IdText(const uint8_t* id) {
  size_t n = 0;
  while (n < kId && id[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(id), n);
}

// Pads with zeros to 36 bytes and cuts longer text, so callers can copy exactly kId bytes into a
// header.
std::string IdBytes(const std::string& text) {
  std::string id(kId, '\0');
  std::memcpy(id.data(), text.data(), std::min(text.size(), kId));
  return id;
}

// A length-prefixed string read inside [p, end); false when it does not fit.
bool ReadString(const uint8_t*& p, const uint8_t* end, std::string& out) {
  if (end - p < 4) return false;
  uint32_t n = Get32(p);
  // Compares with the bytes left rather than adding n to p, so a huge n cannot overflow; the check
  // above keeps the subtraction from going below zero. p moves only on success.
  if (n > static_cast<size_t>(end - p) - 4) return false;
  out.assign(reinterpret_cast<const char*>(p + 4), n);
  p += 4 + n;
  return true;
}

}  // namespace

// One connection, owned by clients_ under its descriptor. userId and name stay empty until
// registration, and in keeps received bytes that do not yet make a whole frame.
struct ChatServerPeer::Client {
  int fd = -1;
  std::string in;
  std::string held;  // coalesced frames not yet written
  size_t heldFrames = 0;
  bool registered = false;
  std::string userId;
  std::string name;
  std::set<int> rooms;
};

ChatServerPeer::ChatServerPeer(Validator validator) : ChatServerPeer(std::move(validator), Options{}) {}

ChatServerPeer::ChatServerPeer(Validator validator, Options options)
    : validator_(std::move(validator)), options_(options) {
  signal(SIGPIPE, SIG_IGN);
  // Started in the body, after the members that Serve uses have been built.
  thread_ = std::thread([this] { Serve(); });
}

// The join has to come before the sockets are closed, as Serve may still be using them.
ChatServerPeer::~ChatServerPeer() {
  Stop();
  if (thread_.joinable()) thread_.join();
  for (auto& [fd, client] : clients_) close(fd);
  clients_.clear();
}

// Only asks for the end and does not wait for it; the destructor joins. Calling it twice does no
// harm.
void ChatServerPeer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  Wake();
}

void ChatServerPeer::Wake() {
  listener_.Wake();
}

void ChatServerPeer::SetSplitWrites(size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  splitBytes_ = bytes;
}

void ChatServerPeer::SetCoalesce(size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  coalesce_ = count;
}

void ChatServerPeer::CloseClient(const std::string& userId) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // userId is captured by value because the command runs later, on the server thread with mutex_
    // held. An id that is not registered by then is ignored.
    commands_.push_back([this, userId] {
      for (auto& [fd, client] : clients_) {
        if (client->registered && client->userId == userId) {
          CloseLocked(fd);
          // CloseLocked erased the entry the loop stands on, so the loop must not continue.
          return;
        }
      }
    });
  }
  Wake();
}

void ChatServerPeer::SendRaw(const std::string& userId, const std::string& bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back([this, userId, bytes] {
      for (auto& [fd, client] : clients_) {
        // Written directly, so these bytes go out ahead of frames still held for coalescing.
        if (client->registered && client->userId == userId) WriteAll(fd, bytes);
      }
    });
  }
  Wake();
}

void ChatServerPeer::SendBogusLength(const std::string& userId, uint32_t length) {
  std::string header;
  Put32(header, length);
  // The byte after the length is the routing, 1 as in a chat frame; the rest is zero apart from
  // the recipient id.
  header.push_back(1);
  header.resize(kHeader, '\0');
  std::memcpy(header.data() + 50, IdBytes(userId).data(), kId);
  SendRaw(userId, header);
}

std::vector<std::string> ChatServerPeer::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

bool ChatServerPeer::WaitForEvent(const std::string& event, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Searches the whole history for an exact match, so an event that happened before the call
  // returns true at once.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (const auto& e : events_) {
      if (e == event) return true;
    }
    return false;
  });
}

size_t ChatServerPeer::CountEvents(const std::string& event) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const auto& e : events_) n += e == event ? 1 : 0;
  return n;
}

std::vector<std::string> ChatServerPeer::Members(int room) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [fd, client] : clients_) {
    if (client->registered && client->rooms.count(room)) out.push_back(client->userId);
  }
  return out;
}

// The caller holds mutex_. This destroys the Client, so references to it are dead afterwards. A
// connection that never registered is logged as "drop " with no name.
void ChatServerPeer::CloseLocked(int fd) {
  auto it = clients_.find(fd);
  if (it == clients_.end()) return;
  events_.push_back("drop " + it->second->userId);
  changed_.notify_all();
  shutdown(fd, SHUT_RDWR);
  close(fd);
  clients_.erase(it);
}

// Called with mutex_ held, so the pauses stall the whole server too. With a split of 100, 250
// bytes go out as 100, 100 and 50 with two pauses.
void ChatServerPeer::WriteAll(int fd, const std::string& bytes) {
  size_t split = splitBytes_;
  size_t done = 0;
  while (done < bytes.size()) {
    size_t n = split > 0 ? std::min(split, bytes.size() - done) : bytes.size() - done;
    ssize_t w = send(fd, bytes.data() + done, n, MSG_NOSIGNAL);
    // Gives up on the rest without closing the client, so clients_ stays unchanged for callers
    // that are looping over it.
    if (w <= 0) return;
    done += static_cast<size_t>(w);
    if (split > 0 && done < bytes.size()) std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
}

void ChatServerPeer::SendFrame(Client& client, const std::string& frame) {
  if (coalesce_ > 1) {
    client.held += frame;
    // With a count of 3, the first two frames only wait here and the third sends all three. No
    // timer flushes a smaller batch.
    if (++client.heldFrames < coalesce_) return;
  } else {
    client.held = frame;
  }
  Flush(client);
}

void ChatServerPeer::Flush(Client& client) {
  if (client.held.empty()) return;
  WriteAll(client.fd, client.held);
  client.held.clear();
  client.heldFrames = 0;
}

// Runs with mutex_ held and may destroy client, so the caller has to look the descriptor up again
// afterwards.
void ChatServerPeer::HandleFrame(Client& client, uint32_t length, const uint8_t* header,
                                 const uint8_t* payload) {
  uint8_t routing = header[4];
  if (routing == 254) {
    std::string userId = IdText(header + 14);
    uint64_t session = Get64(header + 6);
    // The validator runs under mutex_, so it must not call methods of this peer that lock it.
    // Without a validator, registration is refused.
    std::optional<std::string> name = validator_ ? validator_(session, userId) : std::nullopt;
    if (!name) {
      events_.push_back("refuse " + userId);
      changed_.notify_all();
      // userId is not stored yet, so a refused "bob" logs "refuse bob" and then "drop " without a
      // name.
      CloseLocked(client.fd);
      return;
    }
    client.registered = true;
    client.userId = userId;
    client.name = *name;
    events_.push_back("register " + userId);
    changed_.notify_all();
    return;
  }
  if (!client.registered) {
    events_.push_back("bad unregistered");
    CloseLocked(client.fd);
    return;
  }
  // The room is a single byte, 0 to 255, in the place where relayed frames carry the recipient's
  // id.
  int room = header[50];
  // Other routings and empty payloads are ignored without an event; the length test also protects
  // the read of payload[0].
  if (routing != 1 || length == 0) return;
  if (payload[0] == 1) {
    client.rooms.insert(room);
    events_.push_back("join " + std::to_string(room) + " " + client.userId);
  } else if (payload[0] == 2) {
    client.rooms.erase(room);
    events_.push_back("leave " + std::to_string(room) + " " + client.userId);
  } else if (payload[0] == 0) {
    const uint8_t* p = payload + 1;
    const uint8_t* end = payload + length;
    std::string name, text;
    // The sender's own name is read only to reach the text behind it; the relay uses the
    // registered name.
    if (!ReadString(p, end, name) || !ReadString(p, end, text)) {
      events_.push_back("bad " + client.userId);
      changed_.notify_all();
      return;
    }
    events_.push_back("line " + std::to_string(room) + " " + client.userId + " " + text);
    std::string relayed;
    relayed.push_back(0);
    // For the name "Ann" and the text "hi" the payload is 1 + 4 + 3 + 4 + 2 = 14 bytes, so the
    // relayed frame is 106 bytes long.
    Put32(relayed, static_cast<uint32_t>(client.name.size()));
    relayed += client.name;
    Put32(relayed, static_cast<uint32_t>(text.size()));
    relayed += text;
    for (auto& [fd, other] : clients_) {
      if (other.get() == &client || !other->registered || !other->rooms.count(room)) continue;
      // Starts from the sender's header so that the routing and the untouched fields carry over;
      // the length, sender id and recipient id are then replaced.
      std::string frame(reinterpret_cast<const char*>(header), kHeader);
      frame[0] = frame[1] = frame[2] = frame[3] = 0;
      uint32_t n = static_cast<uint32_t>(relayed.size());
      for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>(n >> (24 - 8 * i));
      std::memcpy(frame.data() + 14, IdBytes(client.userId).data(), kId);
      std::memcpy(frame.data() + 50, IdBytes(other->userId).data(), kId);
      SendFrame(*other, frame + relayed);
    }
  }
  changed_.notify_all();
}

void ChatServerPeer::Serve() {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<long long>(options_.lifetimeSeconds * 1000));
  for (;;) {
    // Rebuilt each round because clients come and go. Slot 0 is the wake descriptor, slot 1 the
    // listener, and clients start at 2.
    std::vector<pollfd> fds;
    fds.push_back({listener_.wakeFd(), POLLIN, 0});
    fds.push_back({listener_.fd(), POLLIN, 0});
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      for (auto& [fd, client] : clients_) fds.push_back({fd, POLLIN, 0});
    }
    if (std::chrono::steady_clock::now() > deadline) {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      return;
    }
    // The 100 ms limit lets an idle server notice its deadline; mutex_ is free meanwhile, so tests
    // can queue commands.
    poll(fds.data(), fds.size(), 100);
    // Drained before the commands run: a command is queued before its wake, so a drained wake
    // cannot leave its command unseen.
    if (fds[0].revents & POLLIN) {
      listener_.DrainWake();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    for (auto& command : commands_) command();
    commands_.clear();
    if (fds[1].revents & POLLIN) {
      int fd = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        auto client = std::make_unique<Client>();
        client->fd = fd;
        clients_[fd] = std::move(client);
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      int fd = fds[i].fd;
      auto it = clients_.find(fd);
      // A command run above may have closed this client after the poll set was built.
      if (it == clients_.end()) continue;
      Client& client = *it->second;
      char buffer[4096];
      // Must not block while mutex_ is held. Data beyond 4096 bytes keeps the socket readable for
      // the next round.
      ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
      if (n <= 0) {
        CloseLocked(fd);
        continue;
      }
      client.in.append(buffer, static_cast<size_t>(n));
      // One read may bring several frames or part of one. A frame with a 10-byte payload needs 102
      // bytes, so at 100 the loop stops and the bytes wait in client.in.
      while (client.in.size() >= kHeader) {
        const uint8_t* head = reinterpret_cast<const uint8_t*>(client.in.data());
        uint32_t length = Get32(head);
        // Checked before waiting for the payload, so an oversized length is refused on its header
        // alone; exactly 65536 still passes.
        if (length > kMaxPayload) {
          events_.push_back("bad " + client.userId);
          CloseLocked(fd);
          break;
        }
        if (client.in.size() < kHeader + length) break;
        // Copied out because the erase shifts the buffer and HandleFrame may destroy the client
        // that owns it.
        std::string frame = client.in.substr(0, kHeader + length);
        client.in.erase(0, kHeader + length);
        const uint8_t* f = reinterpret_cast<const uint8_t*>(frame.data());
        HandleFrame(client, length, f, f + kHeader);
        // client may be a dead reference now, so the test goes through the descriptor and leaves
        // before client.in is read again.
        if (clients_.find(fd) == clients_.end()) break;
      }
    }
  }
}

}  // namespace testpeers
