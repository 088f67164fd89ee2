// MatchPlayer: one side of a two-player match, for the end-to-end runs. Starts the game headless
// in test form (GameHost), paces its frames on the real clock, opens the lobby (the main menu has
// no entry for it yet), hosts or joins over the chosen transport, plays a battle with the board
// driver (or idles), and at the results screen prints its own and the opponent's score. The host
// then asks for a rematch; once the second round's intro runs, the joiner quits and both end.
// Usage: skyvexer_match_player --role host|join --transport wifi|online|nearby [--idle]
//   [--game-port N] [--announce-port N] [--group G] [--adapter A] [--server H]
//   [--rendezvous DIR] [--loss R] [--seconds S]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "game/gameplay/ExampleGame.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/multiplayer/Network.h"
#include "game/shell/EndStats.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/PauseMenu.h"
#include "host/core/Settings.h"
#include "tests/support/BoardDriver.h"
#include "tests/support/GameFixture.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/networkenet/EnetAdapter.h"

namespace NE = VUZ::NetworkEnet;
using Actions = VUZ::Managers::InputActions;

namespace {

struct Options {
  std::string role = "host";
  std::string transport = "wifi";
  bool idle = false;
  NE::SessionSettings settings;
  std::string server = "127.0.0.1";
  std::string rendezvous;
  double loss = 0.0;
  int seconds = 200;
};

void TapLobby(Multiplayer* lobby, int button) {
  const auto& r = lobby->buttons[button];
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  VUZ::GUI::Types::InputInfo down(Actions::IA_PRESSED, x, y, nullptr, nullptr);
  lobby->OnInput(down);
  VUZ::GUI::Types::InputInfo up(Actions::IA_RELEASED, x, y, nullptr, nullptr);
  lobby->OnInput(up);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  o.settings.reachabilityHost = "127.0.0.1";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--role") o.role = next();
    else if (a == "--transport") o.transport = next();
    else if (a == "--idle") o.idle = true;
    else if (a == "--game-port") o.settings.gamePort = static_cast<uint16_t>(std::stoi(next()));
    else if (a == "--announce-port") o.settings.announcePort = static_cast<uint16_t>(std::stoi(next()));
    else if (a == "--group") o.settings.group = next();
    else if (a == "--adapter") o.settings.adapter = next();
    else if (a == "--loop") o.settings.multicastLoop = next() == "1";
    else if (a == "--server") o.server = next();
    else if (a == "--rendezvous") o.rendezvous = next();
    else if (a == "--loss") o.loss = std::stod(next());
    else if (a == "--seconds") o.seconds = std::stoi(next());
  }
  const bool joiner = o.role == "join";
  const int transport = o.transport == "online" ? NE::CT_ONLINE : o.transport == "nearby" ? NE::CT_BLUETOOTH : NE::CT_WIFI;

  testsupport::GameHost host;
  host.Set("multiplayer.server_host", o.server);
  testsupport::FrameDriver frames(host);
  testsupport::BoardDriver driver(host, frames);
  host.Start();
  frames.Frames(2);
  if (o.loss > 0) NE::Enet::SetDefaultInboundDrop(o.loss, joiner ? 17 : 29);
  NE::SessionEnvironment env;
  env.settings = o.settings;
  env.nearbyFolder = o.rendezvous;
  env.nearbyName = joiner ? "joiner" : "host";
  NE::Network::SetEnvironment(env);

  ExampleApp* app = host.app();
  ExampleGame* game = host.game();
  game->isMultiplayer = true;
  Multiplayer* lobby = Multiplayer::Instance();
  app->ChangeState(lobby);
  lobby->LayOut(480, 320);
  TapLobby(lobby, 5);                        // battle
  TapLobby(lobby, 2);                        // 3 rows
  TapLobby(lobby, 6 + transport);            // transport
  TapLobby(lobby, joiner ? 0 : 1);           // join or host

  const auto start = std::chrono::steady_clock::now();
  auto last = start;
  auto realFrame = [&] {
    // Frames follow the real clock: at most one 16 ms step per 16 ms that passed.
    std::this_thread::sleep_until(last + std::chrono::milliseconds(testsupport::FrameDriver::kFrameMs));
    last = std::chrono::steady_clock::now();
  };
  auto timedOut = [&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(o.seconds); };
  int phase = 0;  // 0 lobby, 1 first round, 2 results, 3 second round
  int own = -1, opponent = -1;
  bool tappedStart = false;
  while (!timedOut()) {
    realFrame();
    BaseState* state = app->getState();
    if (phase == 0 && state == game) phase = 1;
    if ((phase == 1 || phase == 3) && state == game && game->gamePhase == ExampleGame::PHASE_INTRO && game->readySent &&
        !game->roundStarted && !tappedStart) {
      driver.Tap(240, 160);
      tappedStart = true;
      continue;
    }
    if (phase == 1 && state == EndStats::Instance()) {
      phase = 2;
      own = game->score;
      opponent = game->opponentScore;
      std::printf("round score=%d opponent=%d after %d s\n", own, opponent,
                  static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count()));
      std::fflush(stdout);
      if (!joiner) {
        // The replay button: a rematch for both.
        game->sendNetMsg(9, 0);
        game->newGamePending = true;
        game->resetGame();
        game->gamePhase = ExampleGame::PHASE_INTRO;
        app->ChangeState(game);
        tappedStart = false;
        phase = 3;
      }
    }
    if (phase == 2 && joiner && state == game) {
      phase = 3;
      tappedStart = false;
    }
    if (phase == 3 && joiner && state == game && game->readySent) {
      // Leave: the quit message, then close and release the session.
      game->sendNetMsg(11, 0);
      NE::Network::CloseConnection();
      NE::Network::Release();
      std::printf("quit\n");
      break;
    }
    if (phase == 3 && !joiner &&
        (state == PauseMenu::Instance() || game->linkState == 3 || !NE::Network::IsConnected() ||
         (state != game && state != EndStats::Instance()))) {
      std::printf("opponent left\n");
      break;
    }
    if ((phase == 1 || phase == 3) && state == game && game->gamePhase != ExampleGame::PHASE_INTRO && !o.idle) {
      driver.Step();
    } else {
      frames.Frame();
    }
  }
  std::printf("final score=%d opponent=%d phase=%d error=%s\n", own, opponent, phase,
              NE::Network::GetErrorMessage().c_str());
  NE::Network::Release();
  return phase == 3 && own >= 0 ? 0 : 1;
}
