// Multiplayer: the two-player lobby screen. The player picks the mode (race or battle), the rows
// (3 to 5), the transport (nearby, local network, online) and optionally a private game code,
// then hosts or joins; the lobby creates the session, waits for the link and opens the match,
// falls back to a match against the computer opponent when no online opponent turns up, and
// runs quick play (a fixed sequence of attempts the main menu starts). The round, the screens
// around it and the texts are reached through LobbyHost, which the game installs (the lobby
// sits below the round). Stands on BaseState, the session facade and SysInputBox.
#pragma once

#include <memory>
#include <string>

#include "game/shell/BaseState.h"
#include "vuz/types/Rect.h"

namespace VUZ::GUI {
class SysInputBox;
}

// What the lobby does to the game around it.
class LobbyHost {
 public:
  virtual ~LobbyHost() = default;
  // Text of the current language by text id.
  virtual std::string Text(int id) = 0;
  virtual void PlayClick() {}
  // The online match server's host (downloaded configuration).
  virtual std::string ServerHost() = 0;
  // Round set-up.
  virtual void SetJoiner(int isJoiner) = 0;
  virtual void SetConnectionType(int type) = 0;
  virtual void SetGameMode(int mode) = 0;  // 2 race, 4 battle
  virtual int GameMode() = 0;
  virtual void SetRowsAndColours(int rows, int colours) = 0;
  virtual void SetRestartFlags() = 0;
  virtual void ResetGame() = 0;
  virtual void SetIntroPhase() = 0;
  virtual void SetBot(int level, float factor) = 0;
  virtual void ResetInput() {}
  virtual void SetFingerLight(int, int) {}
  // Screens.
  virtual void OpenGameplay() = 0;
  virtual void OpenMainMenu(int page) = 0;
  // Background, effects and music of the lobby.
  virtual void UpdateBackground(float) {}
  virtual void PaintBackground(VUZ::Legacy::Graphics*) {}
  virtual void PaintText(VUZ::Legacy::Graphics*, const std::string&, int, int) {}
  virtual void EndMatchEvent() {}
  virtual void StopMusic() {}
  virtual void PlayMenuMusic() {}
  // The engine's millisecond clock (game names).
  virtual int TimeMillisec() = 0;
};

class Multiplayer final : public BaseState {
 public:
  static constexpr int kButtons = 11;
  static constexpr int kRaceMode = 2;
  static constexpr int kBattleMode = 4;

  // The lobby screen, created on first use (never deleted during play).
  static Multiplayer* Instance();
  // True when the current match is against the computer opponent; false when no lobby exists.
  static bool IsBotGame();
  // Starts quick play: step 1 on the networking page.
  static void SetQuickPlay();
  static bool IsQuickPlay();
  // The nearby-peer picker was cancelled: back to the settings page.
  static void Bluetooh_Canceled();
  // Tests only: forget the lobby.
  static void ResetForTesting();
  static void SetHost(LobbyHost* host);

  // The announced name: the given one, else "<ms> SERVER RACE MODE/<rows> ROWS" (or BATTLE).
  static std::string mpBuildGameName(const char* given, int mode, int rows, int clockMs);
  // The game type word: rows << 1, bit 0 set for any mode but race.
  static uint32_t mpBuildGameData(int mode, int rows);
  // A joiner's reading of the word.
  struct GameSetup {
    int mode;
    int rows;
    int colours;
  };
  static GameSetup DecodeGameData(uint32_t word);

  void Init() override;
  void Cleanup() override;
  void Pause() override;
  void Resume() override;
  void Update(ExampleApp* app, float seconds) override;
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;

  // Touch areas: 0 join, 1 host, 2-4 rows 3-5, 5 battle, 6 race, 7 nearby, 8 local, 9 online,
  // 10 the code field's information area. Laid out by Paint (or LayOut) the first time.
  void LayOut(int screenWidth, int screenHeight);
  // The text the code field holds (tests set it without a field).
  void SetCodeText(const std::string& text) { codeText = text; }

  bool backHighlighted = false;
  VUZ::Types::DRect backRect;
  bool hostHeld = false;
  bool joinHeld = false;
  bool botGame = false;
  int page = 0;
  VUZ::Types::DRect buttons[kButtons];
  std::string privateName;
  int rows = 3;
  int connectionType = 3;
  int isJoiner = 0;
  int quickPlaySubstate = 0;
  std::string codeText;

 private:
  void ResetButtons();
  void StartNetworking();
  void StartBotGame(int botRows);
  void StartMatchIfConnected();
  bool JoinListedGame();
  void QuickPlayStep();
  void Press(int x, int y);
  void Release(int x, int y);
  bool CodeText(std::string& out) const;

  static Multiplayer* m_State;
  static LobbyHost* s_host;
  std::unique_ptr<VUZ::GUI::SysInputBox> nameBox;
  std::string errorTexts[11];
  char* errorPointers[11] = {};
  bool laidOut = false;
};
