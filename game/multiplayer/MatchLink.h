// MatchLink: the round's side of a two-player match. Packs and sends the in-match messages,
// reads one received message per frame and acts on it (in play and on the results screen),
// notices a silent peer, sends the score heartbeat and plays the computer opponent of a bot
// match. It works on the round's own match fields, bound by address, and reaches the session
// and the screens through two small interfaces, so tests pair two links over two sessions in
// one process. ExampleGame forwards sendNetMsg, updateMultiplayer and EndStats_Multiplayer to
// the link of the game. Stands on the session facade (vuz/networkenet).
#pragma once

#include <cstdint>
#include <functional>

#include "host/core/Log.h"
#include "vuz/networkenet/NetworkImpl.h"

namespace VUZ::NetworkEnet {
class NetworkImpl;
}

// The session a link talks through.
class MatchSession {
 public:
  virtual ~MatchSession() = default;
  virtual bool IsConnected() = 0;
  virtual bool SendData(const unsigned char* data, int size) = 0;
  virtual int ReadData(unsigned char* buffer, int size) = 0;
  // Services the session now (a suspending side's last message leaves at once).
  virtual void Update() = 0;
  // Closes the connection and frees the session.
  virtual void CloseAndRelease() = 0;
};

// The program's session: the static facade, or the session a test installs in its place.
class FacadeSession final : public MatchSession {
 public:
  // Tests only: every FacadeSession forwards to session instead (null: the facade again).
  static void SetForTesting(MatchSession* session) { s_testSession = session; }

  bool IsConnected() override;
  bool SendData(const unsigned char* data, int size) override;
  int ReadData(unsigned char* buffer, int size) override;
  void Update() override;
  void CloseAndRelease() override;

 private:
  static inline MatchSession* s_testSession = nullptr;
};

// One session object (tests and benchmarks hold two). CloseAndRelease disconnects it and from
// then on the link reads nothing and sends nothing.
class ImplSession final : public MatchSession {
 public:
  explicit ImplSession(VUZ::NetworkEnet::NetworkImpl* impl) : impl_(impl) {}
  bool IsConnected() override;
  bool SendData(const unsigned char* data, int size) override;
  int ReadData(unsigned char* buffer, int size) override;
  void Update() override;
  void CloseAndRelease() override;
  bool Released() const { return released_; }

 private:
  VUZ::NetworkEnet::NetworkImpl* impl_;
  bool released_ = false;
};

// What the link does to the screens around the round.
class MatchScreens {
 public:
  virtual ~MatchScreens() = default;
  virtual void OpenPause() = 0;
  // The pause menu's resume operation (back to play, music on, opponent-pause cleared).
  virtual void ResumeFromPause() = 0;
  // The pause menu's restart operation.
  virtual void RestartFromPause() = 0;
  // A rematch from the results screen: restart flag, reset, intro, gameplay screen.
  virtual void Rematch() = 0;
  // The main menu at its first page.
  virtual void OpenMainMenu() = 0;
  // The gameplay screen's running time becomes seconds.
  virtual void SetScreenTime(float seconds) = 0;
  // True when the match display's opponent marker is ahead of the player's.
  virtual bool OpponentMarkerAhead() = 0;
};

// The round's match fields, bound by address (names are the round's).
struct MatchFields {
  bool* isMultiplayer = nullptr;
  int* score = nullptr;
  int* opponentScore = nullptr;
  int* opponentSecond = nullptr;  // the peer's view of the own score (18); never the own score
  int* opponentBirds = nullptr;   // the peer's match tally (12)
  int64_t* lastReadTime = nullptr;  // when the last score message arrived
  int64_t* lastSendTime = nullptr;  // when the own score was last sent
  int* botStartTime = nullptr;      // the bot's last step, low 32 bits of the link's clock
  int* matchState = nullptr;        // 0 while playing
  bool* twoPlayerChoice = nullptr;  // this side joined (the host keeps the match clock)
  bool* roundStarted = nullptr;     // start tap happened here or there
  bool* readySent = nullptr;        // intro finished here or there
  bool* peerEndReceived = nullptr;
  int* linkState = nullptr;         // 0 none, 1 the peer paused, 3 the peer is gone
  bool* opponentLeft = nullptr;
  bool* lostThroughSilence = nullptr;  // the loss of the link has been handled
  float* matchClock = nullptr;
  float* raceFinishTime = nullptr;
};

class MatchLink {
 public:
  // clock: wall milliseconds (GetTimeMs2 by default); isBot: whether the match is a bot match.
  MatchLink(MatchFields fields, MatchSession* session, MatchScreens* screens,
            std::function<int64_t()> clock = {}, std::function<bool()> isBot = {});

  void SetSession(MatchSession* session) { session_ = session; }
  void SetConnectionType(int type) { connectionType = type; }

  // Packs id and value and sends the 8 bytes; a 7 with value 2 is pushed out at once.
  void sendNetMsg(int id, int value);
  // One frame of play (also while paused).
  int updateMultiplayer(float step);
  // One frame of the results screen.
  void EndStats_Multiplayer();
  // The computer opponent waits delayMs (0 to kBotLongestDelayMs) from now, on the link's clock,
  // before its next step may come: the round's start and a resume from the pause menu set it.
  // Every reading and setting of botStartTime is on that one clock, compared across its wrap.
  void DelayBot(int delayMs);
  // Acts on one received message as the play receiver does (the fuzz target calls it). size
  // is the message's own length; data holds its first min(size, kMaxMessage) bytes, all that
  // is read.
  void ReceiveInPlay(const unsigned char* data, int size);
  void ReceiveOnResults(const unsigned char* data, int size);

  // Fields of the link itself (the round has none for them).
  int peerPauseCode = 0;
  bool peerScoreFinal = false;
  int botLevel = 1;
  float botFactor = 1.0f;
  int connectionType = 0;  // the transport chosen in the lobby (3 online)
  int sentMessages = 0;

  static constexpr int64_t kSilenceMs = 4000;
  static constexpr int64_t kHeartbeatMs = 1000;
  static constexpr int kMessageBytes = 8;  // an id and one value
  // The bot's waits before its first step: after the start tap and after a resume.
  static constexpr int kBotStartDelayMs = 2000;
  static constexpr int kBotResumeDelayMs = 1200;
  static constexpr int kBotLongestDelayMs = kBotStartDelayMs;

 private:
  // Reads id and value of a received message; a message that is not 8 bytes long leaves a
  // (rate-limited) log line with its own length and is read as the receivers always read it.
  void Decode(const unsigned char* data, int size, int& id, int& value);
  // A message not acted on, or a value refused: one rate-limited log line.
  void Refuse(const char* kind, int id, int value);
  void LoseLink();
  void BotStep();
  int64_t Now() const;

  MatchFields f_;
  MatchSession* session_;
  MatchScreens* screens_;
  std::function<int64_t()> clock_;
  std::function<bool()> isBot_;
  // One line per kind of refusal a second; each frame writes what an ended burst held back.
  host::RateLimitedLog refusals_{"match"};
};
