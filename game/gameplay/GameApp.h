// GameApp: what the round and its save files reach of the application object. ExampleApp (the
// shell) derives from it beside the engine's Desktop and registers itself as the one instance;
// the gameplay code never includes the shell. Holds the application's settings that the save
// files keep (first run, language, purchase state, launch count, skin) and the screen changes
// the round makes (pause menu, end screen, main menu). Stands on BaseState.
#pragma once

#include "game/shell/BaseState.h"

namespace VUZ::Legacy {
class Font;
}

class GameApp {
 public:
  static constexpr int APP_TYPE_FREE = 1;
  static constexpr int APP_TYPE_PAID = 2;
  // The languages the language page offers and the settings file can name: 0 to LANGUAGES - 1.
  static constexpr int LANGUAGES = 5;

  // The application object; null before it exists (the gameplay then changes no screen).
  static GameApp* Instance() { return s_pInstance; }

  virtual void ChangeState(BaseState* next) = 0;
  virtual BaseState* getState() = 0;
  // The screens the round enters.
  virtual BaseState* PauseMenuScreen() = 0;
  virtual BaseState* EndStatsScreen() = 0;
  virtual BaseState* MainMenuScreen() = 0;
  // Makes the main menu the screen, showing `page` from its first frame (no slide to it).
  virtual void OpenMainMenu(int page) = 0;
  // What the pause menu's resume and restart items do; the peer's resume and rematch messages
  // of a match reach them through here.
  virtual void ResumeFromPause() = 0;
  virtual void RestartFromPause() = 0;
  // Analytics events (the application's wrappers).
  virtual void LogEvent(const char* name, const char* value, const char* key, bool timed) = 0;
  virtual void LogTimedEvent(const char* name) = 0;
  virtual void EndTimedEvent(const char* /*name*/) {}
  // The menu music started or stopped; the main menu keeps its own flag beside this one.
  virtual void SetMenuMusicPlaying(bool playing) { menuMusicPlaying = playing; }
  // skin becomes index when every pack file of that theme is installed, otherwise 0 (and a theme
  // whose files could not be read this time is held back: heldBackSkin).
  virtual void SetSkin(int index) = 0;
  // The page the main menu opens on when it is next entered.
  virtual void SetMenuPageToOpen(int page) { menuPageNumber = page; }
  int GetSkin() const { return skin; }

  bool firstRun = true;
  int appType = 0;
  int language = 0;
  bool lowEndDevice = false;
  bool rateLinkLaunched = false;
  bool rewardMessageShown = false;
  int launchNumber = 0;
  int menuPageNumber = -1;
  int layoutOffsets[4] = {0, 0, 0, 0};
  int skin = 0;
  // The theme the player chose that could not be read this run (its files are kept, theme 0 stands
  // in): it stays the choice the settings save for the next start. 0: none.
  int heldBackSkin = 0;
  // Whether the menu music plays (the main menu's flag; the round clears it when it stops the
  // music).
  static inline bool menuMusicPlaying = false;
  VUZ::Legacy::Font* largeFont = nullptr;  // "FONT_0.bin", made by the loading screen
  VUZ::Legacy::Font* smallFont = nullptr;  // "FONT_1.bin"

 protected:
  GameApp() = default;
  ~GameApp() {
    if (s_pInstance == this) s_pInstance = nullptr;
  }
  GameApp(const GameApp&) = delete;
  GameApp& operator=(const GameApp&) = delete;
  void Register() { s_pInstance = this; }

 private:
  static inline GameApp* s_pInstance = nullptr;
};
