// Multiplayer: the two-player lobby screen. The player picks the mode (race or battle), the rows
// (3 to 5), the transport (nearby, local network, online) and optionally a private game code,
// then hosts or joins; the lobby creates the session, waits for the link and opens the match,
// falls back to a match against the computer opponent when no online opponent turns up, and
// runs quick play (a fixed sequence of attempts the main menu starts). It draws itself over the
// round's background with the interface bank (the dialog panel, the choice highlight), the
// menus' plates and keys and the application's fonts. The round, the screens around it, the art
// and the texts are reached through LobbyHost, which the game installs (the lobby sits below the
// round); the online match server's host through the downloaded configuration, which the shell
// installs. Stands on BaseState, the session facade, the 2D layer and SysInputBox.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/shell/BaseState.h"
#include "vuz/gui/HeldKey.h"
#include "vuz/types/Rect.h"

namespace VUZ::GUI {
class SysInputBox;
}
namespace VUZ::Legacy {
class Font;
class Object2D;
class Rarazuv;
}  // namespace VUZ::Legacy

// What the lobby does to the game around it.
class LobbyHost {
 public:
  virtual ~LobbyHost() = default;
  // Text of the current language by text id.
  virtual std::string Text(int id) = 0;
  virtual void PlayClick() {}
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
  // The round's finger light: the back key's beam to the touch while the back key is touched.
  virtual void SetFingerLight(int, int, bool) {}
  // The finger light as a guide path through three points (join and host buttons held).
  virtual void SetGuidePath(const int (&)[3], const int (&)[3]) {}
  // Screens.
  virtual void OpenGameplay() = 0;
  virtual void OpenMainMenu(int page) = 0;
  // Background, effects and sounds of the lobby.
  virtual void UpdateBackground(float) {}
  virtual void UpdateEffects(float) {}
  virtual void PaintBackground(VUZ::Legacy::Graphics*) {}
  virtual void PaintFrontEffects(VUZ::Legacy::Graphics*) {}
  // The analytics timed event "Multiplayer Game" is ended, once per match.
  virtual void EndMatchEvent() {}
  virtual void StopMusic() {}
  virtual void PlayMenuMusic() {}
  virtual void PlayMenuSound() {}
  // Art: the interface bank (dialog panel 29, choice highlight animation 7), the menus' bank
  // (item plates 8 and 9, back key 10 and 11) and the application's two fonts; null when not
  // loaded (the lobby then draws plain boxes).
  virtual VUZ::Legacy::Rarazuv* InterfaceBank() { return nullptr; }
  virtual VUZ::Legacy::Rarazuv* MenuBank() { return nullptr; }
  virtual VUZ::Legacy::Font* LobbyFont(bool /*large*/) { return nullptr; }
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
  static LobbyHost* Host() { return s_host; }

  // The online match server's host: the downloaded configuration's server (installed by the
  // shell), else the setting "multiplayer.server_host" (default 127.0.0.1).
  static constexpr const char* kServerHostSetting = "multiplayer.server_host";
  static std::string ServerHost();
  // The fallback alone: the setting's value.
  static std::string DefaultServerHost();
  // The downloaded configuration's server host, asked each time a game is hosted or joined; an
  // empty answer falls back to the setting. Null removes the source.
  static void SetServerHostSource(std::function<std::string()> source);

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

  Multiplayer();
  ~Multiplayer();

  void Init() override;
  void Cleanup() override;
  void Pause() override;
  void Resume() override;
  void Update(ExampleApp* app, float seconds) override;
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;
  // The device's back key is the lobby's back key, on every page.
  void OnBackKey() override;

  // Touch areas: 0 join, 1 host, 2-4 rows 3-5, 5 battle, 6 race, 7 nearby, 8 local, 9 online,
  // 10 the code field's information area. Laid out by Paint (or LayOut) the first time.
  void LayOut(int screenWidth, int screenHeight);
  // The text the code field holds (tests set it without a field).
  void SetCodeText(const std::string& text) { codeText = text; }
  // The code field's native box, made by Paint on page 0 (null elsewhere).
  VUZ::GUI::SysInputBox* NameBox() const { return nameBox.get(); }

  // A label of the settings page as the frame draws it in the large font: the text, its anchor
  // point and the engine's anchor bits, its scale and colour.
  struct Label {
    std::string text;
    int x = 0;
    int y = 0;
    int anchor = 0;
    float scale = 1.0f;
    int colour = 0;
  };
  // The labels the settings page (0) or an information page (1, 2) draws over its plates.
  std::vector<Label> Labels(int screenWidth, int screenHeight);
  // The join and host keys show on the settings page only: they take no touch on an information
  // page, whose note lies where they stand.
  bool ShowsKeys() const { return page == 0; }
  // The information page's note (text 385 on page 1, 373 on page 2), drawn over a veil in the
  // small font, wrapped and centred in `box`; no text on other pages.
  struct Note {
    std::string text;
    VUZ::Types::DRect box;
  };
  Note InfoNote(int screenWidth, int screenHeight) const;
  // The networking page's box for a title (none when empty) and a body text in the small font:
  // the panel, the title's centre line and the body's area, which holds all of the body's
  // `lines` wrapped lines, `pitch` apart (0 and 0 without the font).
  struct Box {
    VUZ::Types::DRect panel;
    int titleY = 0;
    VUZ::Types::DRect body;
    int lines = 0;
    int pitch = 0;
  };
  Box BoxFor(int screenWidth, int screenHeight, const std::string& title, const std::string& body) const;
  // The code field's caret as the settings page draws it, in white: a bar where the field's text
  // ends (the field's centre while it is empty), half the field's height; empty while the field
  // has no focus or its blink is dark (SysInputBox::CaretLit).
  VUZ::Types::DRect CaretRect(int screenWidth, int screenHeight);

  bool backHighlighted = false;
  VUZ::Types::DRect backRect;
  // The back key and the settings page's buttons, each acting on a release only for the finger
  // that lit it.
  VUZ::GUI::HeldKey backKey;
  VUZ::GUI::HeldKey buttonKeys[kButtons];
  // The code field: a tap on it gives it focus (the keyboard, and the caret), also after Return
  // took it away.
  VUZ::GUI::HeldKey codeKey;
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
  // Layout values of Init: the text scale (text 169 against the highlight's width), the layout
  // scale of the screen against 480 x 320, and the highlight's frame size.
  float textScale = 1.0f;
  float layoutScale = 1.0f;
  int selectorWidth = 130;
  int selectorHeight = 44;
  // The code field's area (button 10, its information area, sits at its right).
  VUZ::Types::DRect codeRect;

 private:
  void ResetButtons();
  void StartNetworking();
  void StartBotGame(int botRows);
  void StartMatchIfConnected();
  bool JoinListedGame();
  void QuickPlayStep();
  void Press(int x, int y);
  // The release that made button i act (acts[i]).
  void Release(const bool (&acts)[kButtons]);
  // Shows page p (0 settings, 1 and 2 information, 3 networking). A change of page retires the
  // fingers that are down: what was held on one page acts on nothing of the next.
  void showPage(int p);
  // The back key's action on the page on show.
  void back();
  bool CodeText(std::string& out) const;
  void ComputeLayoutValues();
  void UpdateSelectors(float seconds);
  void RestartSelector(VUZ::Legacy::Object2D* selector);
  void PaintChoices(VUZ::Legacy::Graphics* g, int w, int h);
  void PaintNetworking(VUZ::Legacy::Graphics* g, int w, int h);
  void PaintBox(VUZ::Legacy::Graphics* g, int w, int h, const std::string& title, const std::string& body);
  void PaintPlate(VUZ::Legacy::Graphics* g, const VUZ::Types::DRect& r, bool lit, int tint);
  void PaintLabel(VUZ::Legacy::Graphics* g, const std::string& text, int x, int y, float scale, int colour);
  float FittedScale(const std::string& label, int width) const;
  void PaintBackKey(VUZ::Legacy::Graphics* g, int h);

  static Multiplayer* m_State;
  static LobbyHost* s_host;
  static std::function<std::string()> s_serverHostSource;
  std::unique_ptr<VUZ::GUI::SysInputBox> nameBox;
  // Highlights of the chosen mode, transport and rows (interface bank, animation 7).
  std::unique_ptr<VUZ::Legacy::Object2D> modeSelector;
  std::unique_ptr<VUZ::Legacy::Object2D> connectionSelector;
  std::unique_ptr<VUZ::Legacy::Object2D> rowsSelector;
  std::string errorTexts[11];
  char* errorPointers[11] = {};
  bool laidOut = false;
};
