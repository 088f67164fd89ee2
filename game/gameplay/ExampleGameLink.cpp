// ExampleGame: the round's side of a two-player match. Messages are one identifier and one
// integer, sent through the network facade while a match runs; the link step reads and acts on
// the peer's messages. Without a session nothing is sent and nothing arrives.
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameApp.h"
#include "game/multiplayer/Network.h"

using VUZ::NetworkEnet::Network;

namespace {

// One received message: identifier and integer, or false when none (or a short one) waits.
bool ReadMessage(int& id, int& value) {
  unsigned char buffer[Network::kMaxMessage];
  const int size = Network::ReadData(buffer, Network::kMaxMessage);
  if (size < 8) return false;
  auto word = [&](int at) {
    return static_cast<int>(static_cast<uint32_t>(buffer[at]) | static_cast<uint32_t>(buffer[at + 1]) << 8 |
                            static_cast<uint32_t>(buffer[at + 2]) << 16 |
                            static_cast<uint32_t>(buffer[at + 3]) << 24);
  };
  id = word(0);
  value = word(4);
  return true;
}

}  // namespace

void ExampleGame::sendNetMsg(int id, int value) {
  if (!isMultiplayer) return;
  unsigned char buffer[Network::kMaxMessage] = {};
  int offset = 0;
  Network::AddMsgId(buffer, offset, id);
  Network::AddInteger(buffer, offset, value);
  Network::SendData(buffer, Network::kMaxMessage);
}

void ExampleGame::updateMultiplayer(float) {
  int id = 0;
  int value = 0;
  if (!ReadMessage(id, value)) return;
  lastReadTime = VUZ::NetworkEnet::GetTimeMs2();
  switch (id) {
    case 3:
      break;
    case 4:
      peerEndReceived = true;
      break;
    case 5:
      opponentScore = value;
      break;
    case 6:
      roundStarted = true;
      break;
    case 7:
      linkState = 3;
      break;
    case 8:
      if (GameApp* app = GameApp::Instance()) app->ResumeFromPause();
      break;
    case 9:
      if (GameApp* app = GameApp::Instance()) app->RestartFromPause();
      break;
    case 11:
      opponentLeft = true;
      break;
    case 12:
      opponentBirds = value;
      break;
    case 10:
      raceFinishTime = static_cast<float>(value);
      break;
    case 18:
      // The peer's view of this player's score: shown, never booked as a record.
      opponentSecond = value;
      break;
    default:
      break;
  }
}

void ExampleGame::EndStats_Multiplayer() {
  if (lostThroughSilence) return;
  int id = 0;
  int value = 0;
  if (!ReadMessage(id, value)) return;
  GameApp* app = GameApp::Instance();
  switch (id) {
    case 9:
      newGamePending = true;
      resetGame();
      gamePhase = PHASE_INTRO;
      if (app != nullptr) app->ChangeState(this);
      break;
    case 11:
      Network::CloseConnection();
      Network::Release();
      if (app != nullptr) {
        app->ChangeState(app->MainMenuScreen());
        app->menuPageNumber = 0;
      }
      break;
    case 10:
      raceFinishTime = static_cast<float>(value);
      break;
    case 5:
      opponentScore = value;
      break;
    case 12:
      opponentBirds = value;
      break;
    default:
      break;
  }
}
