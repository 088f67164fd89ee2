// The two-player network session as the game sees it: a static facade that the lobby opens and
// the round and its screens use to send and read the in-match messages. This build has no
// transport behind it: no session is ever open, sends go nowhere, reads deliver nothing and every
// remote host reads as not reachable (status 0), so single-player rounds run unchanged. The
// session over real transports replaces the bodies, not the interface. GetTimeMs2 reads the main
// run loop's clock, so tests that install a manual clock control it. Stands on host/core.
#pragma once

#include <cstdint>

namespace VUZ::NetworkEnet {

enum ConnectionType { CT_NONE = 0, CT_BLUETOOTH = 1, CT_WIFI = 2, CT_ONLINE = 3 };

// Wall-clock time in milliseconds (of the main run loop's clock).
int64_t GetTimeMs2();

class Network {
 public:
  static constexpr int kMaxMessage = 256;

  // Starts the facade (the menu passes 0 and null).
  static void Initialize(int argc, char** argv);
  // Services the session once per frame; nothing without a session.
  static void Update();
  static bool HostGame(ConnectionType type, const char* name);
  static bool JoinGame(ConnectionType type, const char* server);
  // Sends a packed message to the peer; false when no session is open.
  static bool SendData(const unsigned char* data, int size);
  // Copies the next received message (at most `capacity` bytes) and returns its size; 0 when
  // none is waiting.
  static int ReadData(unsigned char* data, int capacity);
  // Packs a message: the identifier, then integers, little-endian, into buffer at `offset`,
  // which moves past what was written. Nothing is written beyond kMaxMessage bytes.
  static void AddMsgId(unsigned char* buffer, int& offset, int id);
  static void AddInteger(unsigned char* buffer, int& offset, int value);
  // Reachability of remote host `index`: 0 not reachable.
  static int RemoteHostStatus(unsigned index);
  static bool IsConnected();
  static ConnectionType GetConnectionType();
  static void CloseConnection();
  static void Release();
  // Number of messages handed to SendData since the facade started (tests read it).
  static int SentCount();

 private:
  static bool s_initialized;
  static int s_sent;
};

}  // namespace VUZ::NetworkEnet
