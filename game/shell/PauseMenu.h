// PauseMenu: the screen over a paused round. It dims the frozen board, offers three switches in
// a menu list (music, sound effects, the colour plates behind the birds) and three buttons along
// the bottom edge: resume (left), restart (centre) and back to the main menu (right). In a
// two-player match it tells the peer that the game is paused (message 7), resumed (8) or left
// (11), shows the peer's pause or departure instead of the switches, lets only the side that
// paused first resume, and offers no restart. resumeGame and restartGame are also what the
// peer's resume and rematch messages do. Stands on the game object, the menu widgets and the
// save store.
#pragma once

#include "game/shell/BaseState.h"
#include "vuz/gui/HeldKey.h"
#include "vuz/types/Rect.h"

class MenuList;

class PauseMenu final : public BaseState {
 public:
  static int pauseItems[5];
  static MenuList* pausePage;

  static PauseMenu* Instance();
  // Back to the round as it was (the game's next Init keeps the board).
  static void resumeGame();
  // A new board of the same mode.
  static void restartGame();
  static void pauseHandler(int textId, bool grayedOut, void* data);

  void Init() override;
  void Cleanup() override;
  void Pause() override;
  void Resume() override;
  void Update(ExampleApp* app, float seconds) override;
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;
  // The device's back key resumes the round, as the resume key does.
  void OnBackKey() override;

  VUZ::Types::DRect resumeRect;
  VUZ::Types::DRect menuRect;
  VUZ::Types::DRect restartRect;
  int pressed[3] = {0, 0, 0};
  // The resume, main-menu and restart keys, each acting only for the finger that lit it.
  VUZ::GUI::HeldKey keys[3];

 private:
  static bool Empty(const VUZ::Types::DRect& r) { return r.GetWidth() == 0 && r.GetHeight() == 0; }
  static void setItemTexts();
  static void resumeKey();
  static PauseMenu* m_PauseMenu;
};
