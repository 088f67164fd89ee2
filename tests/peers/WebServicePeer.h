// WebServicePeer: the account, leaderboard and social web service on a TLS HttpPeer (test CA),
// for the online-service client's tests. Its discovery reply names the peer itself (and the chat
// server when one is set); the thirteen commands run over a small store of accounts, sessions,
// preferences, relations in both directions and leaderboards; record files are served by Range
// (206, or 416 for a bad range). Every request is logged, and each command's next replies can be
// scripted (a status, a delay, a drop, a truncated head or body, malformed XML). It also answers
// the chat server's question whether a session id and user id belong together.
// Stands on HttpPeer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/HttpPeer.h"

namespace testpeers {

class WebServicePeer {
 public:
  static constexpr const char* kDiscoveryPath = "/web_http_app/server/findAvailableServer/";
  static constexpr int kRecordLength = 256;

  struct Options {
    double lifetimeSeconds = 120.0;
    std::string applicationKey = "5b1e08d4-2kpw-7716-hmrx-904aqe218c3v";
  };

  WebServicePeer();
  explicit WebServicePeer(Options options);
  ~WebServicePeer();

  HttpPeer& http() { return *http_; }
  std::string DiscoveryUrl() const { return http_->Url(kDiscoveryPath); }
  std::string caFile() const { return http_->caFile(); }
  // The chat server named by discovery and by the room lookup.
  void SetChatServer(const std::string& host, int port);
  void SetChatRoom(int groupId);

  // ---- the store ----
  // Adds an account; returns its user id.
  std::string AddAccount(const std::string& name, const std::string& email, const std::string& password);
  // Adds `count` synthetic players with falling scores to board `board`.
  void SeedBoard(int board, int count);
  void SetPreference(const std::string& userId, unsigned id, const std::string& value);
  std::map<unsigned, std::string> Preferences(const std::string& userId) const;
  // The best score of user on board, -1 when none.
  int64_t Score(int board, const std::string& userId) const;
  // The letter `from` set on `to` ('N' when none).
  char Relation(const std::string& from, const std::string& to) const;
  std::string UserIdOf(const std::string& name) const;
  bool HasSession(const std::string& userId) const;
  // The chat server's check: the screen name when session and user id belong together.
  std::optional<std::string> ValidateChat(uint64_t sessionId, const std::string& userId) const;

  // ---- scripting ----
  // The next `times` requests of a command ("login", "records/13.xml", "findAvailableServer", ...)
  // get `reply` instead of the store's answer.
  void Script(const std::string& command, PeerReply reply, int times = 1);

 private:
  struct Account {
    std::string userId, name, email, password, first, last;
    std::map<unsigned, std::string> preferences;
  };
  using Form = std::map<std::string, std::string>;

  PeerReply Dispatch(const std::string& command, const PeerRequest& request);
  PeerReply Xml(const std::string& inner) const;
  PeerReply Error(int id, const std::string& message) const;
  Account* BySession(const Form& form);
  Account* ByName(const std::string& name);
  Account* ById(const std::string& id);
  std::string Records(int board) const;
  static Form ParseForm(const std::string& body);

  Options options_;
  std::unique_ptr<HttpPeer> http_;
  mutable std::mutex mutex_;
  std::string chatHost_ = "127.0.0.1";
  int chatPort_ = 0;
  int chatRoom_ = 3;
  int nextUser_ = 1;
  uint64_t nextSession_ = 0x5a17000000000001ull;
  std::vector<Account> accounts_;
  std::map<std::string, std::string> sessions_;  // session id text -> user id
  std::map<std::pair<std::string, std::string>, char> relations_;
  std::map<int, std::map<std::string, std::pair<std::string, int64_t>>>
      boards_;  // board -> user id -> (name, score)
  std::map<std::string, std::vector<PeerReply>> scripts_;
};

}  // namespace testpeers
