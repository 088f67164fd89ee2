// ChatServerPeer: a chat socket server on 127.0.0.1 with an ephemeral port, speaking the framed
// chat protocol (92-byte big-endian header, then the payload). A client registers (routing 254)
// with a session id and user id that the validator accepts (the web-service peer issues them),
// joins and leaves rooms (routing 1, payload 1 or 2, room in the recipient's first byte), and its
// chat lines (payload 0) are relayed to the room's other members with the recipient rewritten to
// each member's user id and the sender name stamped from the registration. Test hooks: split
// writes, coalesced frames, closing a client, a bogus frame length. Stops when destroyed and at
// the latest when its lifetime cap runs out. Stands on POSIX sockets and threads only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/LoopbackListener.h"

namespace testpeers {

class ChatServerPeer {
 public:
  // The screen name of a registration that may go ahead, or nothing to refuse it.
  using Validator = std::function<std::optional<std::string>(uint64_t sessionId, const std::string& userId)>;

  struct Options {
    double lifetimeSeconds = 120.0;
  };

  explicit ChatServerPeer(Validator validator);
  ChatServerPeer(Validator validator, Options options);
  ~ChatServerPeer();
  ChatServerPeer(const ChatServerPeer&) = delete;
  ChatServerPeer& operator=(const ChatServerPeer&) = delete;

  int port() const { return listener_.port(); }

  // Every frame the server writes goes out in pieces of `bytes` with a short pause between them
  // (0: whole frames).
  void SetSplitWrites(size_t bytes);
  // Frames for a client are held until `count` of them are waiting, then written in one go
  // (0 or 1: each frame at once).
  void SetCoalesce(size_t count);
  // Closes the connection of a registered user.
  void CloseClient(const std::string& userId);
  // Sends a registered user a header announcing `length` payload bytes and nothing after it.
  void SendBogusLength(const std::string& userId, uint32_t length);
  // Sends a registered user these bytes as they are.
  void SendRaw(const std::string& userId, const std::string& bytes);

  // What happened, one line each: "register <user>", "refuse <user>", "join <room> <user>",
  // "leave <room> <user>", "line <room> <user> <text>", "drop <user>", "bad <user>".
  std::vector<std::string> Events() const;
  bool WaitForEvent(const std::string& event, int timeoutMs) const;
  size_t CountEvents(const std::string& event) const;
  std::vector<std::string> Members(int room) const;

  void Stop();

 private:
  struct Client;
  void Serve();
  void HandleFrame(Client& client, uint32_t length, const uint8_t* header, const uint8_t* payload);
  void SendFrame(Client& client, const std::string& frame);
  void Flush(Client& client);
  void WriteAll(int fd, const std::string& bytes);
  void CloseLocked(int fd);
  void Wake();

  Validator validator_;
  Options options_;
  LoopbackListener listener_{"ChatServerPeer"};
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  size_t splitBytes_ = 0;
  size_t coalesce_ = 0;
  std::vector<std::function<void()>> commands_;
  std::map<int, std::unique_ptr<Client>> clients_;
  std::vector<std::string> events_;
};

}  // namespace testpeers
