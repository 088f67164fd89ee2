// ExampleGame: the round's side of a two-player match. sendNetMsg, updateMultiplayer and
// EndStats_Multiplayer forward to the game's MatchLink, bound to the round's match fields and
// talking through the session facade; the screens it changes are the application's.
#include <memory>
#include <string>

#include "game/gameplay/Effects.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameApp.h"
#include "game/gameplay/GameSounds.h"
#include "game/multiplayer/MatchLink.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/multiplayer/Network.h"
#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/TextManager.h"
#include "vuz/managers/SoundManager.h"
#include "vuz/types/String.h"

using VUZ::NetworkEnet::Network;

namespace {

// Carries out the screen changes that MatchLink asks for. The application is looked up again on
// each request, and without one the request for a screen change is dropped, while the round's own
// fields are still set.
class GameScreens final : public MatchScreens {
 public:
  explicit GameScreens(ExampleGame* game) : game_(game) {}
  void OpenPause() override {
    // The test for the current state keeps a second request from entering the pause menu again
    // while it is already open.
    GameApp* app = GameApp::Instance();
    if (app != nullptr && app->getState() != app->PauseMenuScreen()) app->ChangeState(app->PauseMenuScreen());
  }
  void ResumeFromPause() override {
    if (GameApp* app = GameApp::Instance()) app->ResumeFromPause();
  }
  void RestartFromPause() override {
    if (GameApp* app = GameApp::Instance()) app->RestartFromPause();
  }
  void Rematch() override {
    // Init deals a fresh board only while newGamePending is set and lays out the intro only in
    // PHASE_INTRO, so both are in place before the round is made the current state.
    game_->newGamePending = true;
    game_->resetGame();
    game_->gamePhase = ExampleGame::PHASE_INTRO;
    if (GameApp* app = GameApp::Instance()) app->ChangeState(game_);
  }
  void OpenMainMenu() override {
    if (GameApp* app = GameApp::Instance()) app->OpenMainMenu(0);
  }
  void SetScreenTime(float seconds) override { game_->elapsed = seconds; }
  // This compares the eased bar positions the player sees, which trail their targets, and not the
  // scores themselves.
  bool OpponentMarkerAhead() override { return game_->rivalBarPos > game_->ownBarPos; }

 private:
  ExampleGame* game_;
};

// Holds what one bound match needs. Members are destroyed in reverse order, so link goes before
// the screens and the session whose addresses it was given.
struct GameLink {
  ExampleGame* game = nullptr;
  FacadeSession session;
  std::unique_ptr<GameScreens> screens;
  std::unique_ptr<MatchLink> link;
};

// The link of the game object in use (one at a time; a new game object rebinds it).
MatchLink& LinkOf(ExampleGame* game) {
  static GameLink bound;
  // A different game object, or no link yet, builds a new link; otherwise the existing one goes on
  // with its state.
  if (bound.game != game || !bound.link) {
    // The fields are pointers into the game object, so the link reads and writes the round's own
    // members and the game must outlive the link's use of them.
    MatchFields f;
    f.isMultiplayer = &game->isMultiplayer;
    f.score = &game->score;
    f.opponentScore = &game->opponentScore;
    f.opponentSecond = &game->opponentSecond;
    f.opponentBirds = &game->opponentBirds;
    f.lastReadTime = &game->lastReadTime;
    f.lastSendTime = &game->lastSendTime;
    f.botStartTime = &game->botStartTime;
    f.matchState = &game->matchState;
    f.twoPlayerChoice = &game->twoPlayerChoice;
    f.roundStarted = &game->roundStarted;
    f.readySent = &game->readySent;
    f.peerEndReceived = &game->peerEndReceived;
    f.linkState = &game->linkState;
    f.opponentLeft = &game->opponentLeft;
    f.lostThroughSilence = &game->lostThroughSilence;
    f.matchClock = &game->matchClock;
    f.raceFinishTime = &game->raceFinishTime;
    bound.game = game;
    bound.screens = std::make_unique<GameScreens>(game);
    // The bot test is passed as a callable, so the link can ask at the moment it matters instead
    // of keeping an answer from the time of binding.
    bound.link = std::make_unique<MatchLink>(f, &bound.session, bound.screens.get(), nullptr,
                                             [] { return Multiplayer::IsBotGame(); });
  }
  // This runs on each call, so the link takes up a connection type as soon as Network reports one.
  // A type of 0 leaves in place whatever the lobby set through SetConnectionType.
  if (const int type = Network::GetConnectionType(); type != 0) bound.link->SetConnectionType(type);
  return *bound.link;
}

// The menu music's flag, the application's (which keeps the main menu's too) when there is one.
void SetMenuMusicFlag(bool playing) {
  if (GameApp* app = GameApp::Instance()) {
    app->SetMenuMusicPlaying(playing);
  } else {
    GameApp::menuMusicPlaying = playing;
  }
}

// The lobby's view of the round and the screens around it.
class GameLobbyHost final : public LobbyHost {
 public:
  std::string Text(int id) override {
    VUZ::Legacy::TextManager* texts = VUZ::Legacy::TextManager::getInstance();
    if (texts == nullptr) return {};
    VUZ::Types::String s = texts->GetVUZString(id);
    // The characters are copied into the returned std::string while s still lives. A String
    // without a buffer gives an empty text, since a std::string must not be built from null.
    return s.toCharArray() != nullptr ? s.toCharArray() : "";
  }
  // twoPlayerChoice is true on the joining side. The other side is the one whose Update sends its
  // clock to the peer.
  void SetJoiner(int isJoiner) override { ExampleGame::Instance()->twoPlayerChoice = isJoiner != 0; }
  void SetConnectionType(int type) override { LinkOf(ExampleGame::Instance()).SetConnectionType(type); }
  void SetGameMode(int mode) override { ExampleGame::GAME_MODE = mode; }
  int GameMode() override { return ExampleGame::GAME_MODE; }
  // The rows come from the peer's game type word: kept within what the board has room for.
  void SetRowsAndColours(int rows, int colours) override { ExampleGame::setBoardSize(rows, colours); }
  // The next Init sees this flag, resets the round and deals new rows; without it the old board
  // would stay.
  void SetRestartFlags() override { ExampleGame::Instance()->newGamePending = true; }
  void ResetGame() override { ExampleGame::Instance()->resetGame(); }
  void SetIntroPhase() override { ExampleGame::Instance()->gamePhase = ExampleGame::PHASE_INTRO; }
  // Both values live on the link, so binding to another game object drops them and they have to be
  // set again.
  void SetBot(int level, float factor) override {
    MatchLink& link = LinkOf(ExampleGame::Instance());
    link.botLevel = level;
    link.botFactor = factor;
  }
  void ResetInput() override { ExampleGame::Instance()->resetInput(); }
  void OpenGameplay() override {
    if (GameApp* app = GameApp::Instance()) app->ChangeState(ExampleGame::Instance());
  }
  void OpenMainMenu(int page) override {
    if (GameApp* app = GameApp::Instance()) app->OpenMainMenu(page);
  }
  void UpdateBackground(float seconds) override {
    ExampleGame* game = ExampleGame::Instance();
    game->updateBg(seconds, false);
    // updateBg has just moved the poles along with the clouds and hills; putting them back to 274
    // afterwards keeps them standing still behind the lobby.
    game->setPolePos(274.0f);
  }
  void UpdateEffects(float seconds) override {
    ExampleGame* game = ExampleGame::Instance();
    if (game->effHandler != nullptr) game->effHandler->updateEffects(seconds);
  }
  void PaintBackground(VUZ::Legacy::Graphics* g) override {
    ExampleGame* game = ExampleGame::Instance();
    game->PaintBg(g, game->boardScaleX(), game->boardScaleY());
  }
  void PaintFrontEffects(VUZ::Legacy::Graphics* g) override {
    ExampleGame* game = ExampleGame::Instance();
    if (g != nullptr && game->effHandler != nullptr) game->effHandler->renderFrontEffects(g);
  }
  // Only the left beam is ever asked for here. With backLit false no flag is set and setSoftLight
  // leaves the touch path as it is.
  void SetFingerLight(int x, int y, bool backLit) override {
    ExampleGame::Instance()->setSoftLight(x, y, backLit, false, false);
  }
  // The guide path goes into the first drag path as three points, as the menus lay theirs.
  void SetGuidePath(const int (&xs)[3], const int (&ys)[3]) override {
    ExampleGame* game = ExampleGame::Instance();
    VUZ::Types::Array<VUZ::Math::Vector2>& path = game->touchPaths[0];
    if (path.Length() < 3) path.SetLength(ExampleGame::PATH_POINTS);
    for (int i = 0; i < 3; ++i)
      path[i] = VUZ::Math::Vector2(static_cast<float>(xs[i]), static_cast<float>(ys[i]));
    // Readers of a touch path go by count, so it is set once the three points are in place.
    game->touchSlot[0].count = 3;
  }
  void PlayClick() override { ExampleGame::Instance()->playSound(SND_MENU_CLICK); }
  // The smaller devices' menu sound stands in for the music, and counts as it.
  void PlayMenuSound() override {
    ExampleGame::Instance()->playSound(SND_MENU_CLICK);
    SetMenuMusicFlag(true);
  }
  void StopMusic() override {
    VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
    if (desktop != nullptr && desktop->GetSoundManager() != nullptr) desktop->GetSoundManager()->stopMusic();
    // The flag is cleared even when there is no sound manager to stop.
    SetMenuMusicFlag(false);
  }
  void PlayMenuMusic() override {
    VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
    if (desktop != nullptr && desktop->GetSoundManager() != nullptr) {
      desktop->GetSoundManager()->playMusic("gamebg.mp3", 99);
    }
    SetMenuMusicFlag(true);
  }
  void EndMatchEvent() override {
    ExampleGame* game = ExampleGame::Instance();
    // The event that Init opened is ended once; later calls return here until matchEventClosed is
    // cleared. The flag is set even without an application.
    if (game->matchEventClosed) return;
    if (GameApp* app = GameApp::Instance()) app->EndTimedEvent("Multiplayer Game");
    game->matchEventClosed = true;
  }
  VUZ::Legacy::Rarazuv* InterfaceBank() override { return ExampleGame::Instance()->hudBank; }
  VUZ::Legacy::Rarazuv* MenuBank() override { return ExampleGame::Instance()->bgBank; }
  VUZ::Legacy::Font* LobbyFont(bool large) override {
    GameApp* app = GameApp::Instance();
    if (app == nullptr) return nullptr;
    return large ? app->largeFont : app->smallFont;
  }
  int TimeMillisec() override { return static_cast<int>(VUZ::GUI::Desktop::GetTimeMillisec()); }
};

// The lobby reaches the round through this from the program's start.
struct InstallLobbyHost {
  // The member host is constructed before this body runs although it is declared below it, so the
  // address handed over is that of a finished object. Being a global, it lasts until the program
  // ends.
  InstallLobbyHost() { Multiplayer::SetHost(&host); }
  GameLobbyHost host;
} g_lobbyHost;

}  // namespace

void ExampleGame::sendNetMsg(int id, int value) {
  // Callers such as updateIntro and Pause need not care what kind of round it is: a solo round and
  // a bot game have no peer, and the message is dropped here.
  if (!isMultiplayer || Multiplayer::IsBotGame()) return;
  LinkOf(this).sendNetMsg(id, value);
}

void ExampleGame::updateMultiplayer(float step) {
  LinkOf(this).updateMultiplayer(step);
}

void ExampleGame::EndStats_Multiplayer() {
  LinkOf(this).EndStats_Multiplayer();
}

void ExampleGame::delayBot(int ms) {
  LinkOf(this).DelayBot(ms);
}
