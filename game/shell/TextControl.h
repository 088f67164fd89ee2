// TextControl: the scrolling text pages of the main menu: 159 the help text (with the game's
// version before its closing paragraph), 278 the 48 achievements with points, icons and
// descriptions, 279 the player's statistics. The page waits 1.5 s, then scrolls up by a small
// font height / 15 a frame while no finger is down; a drag moves it with the finger; past the
// top it comes in again from the bottom, dragged past the bottom it restarts from the bottom
// edge. The back button returns to the menu page it came from. Stands on the game object
// (records, background, effects), the achievements and the application's fonts.
#pragma once

#include "game/shell/BaseState.h"
#include "vuz/gui/HeldKey.h"
#include "vuz/types/Rect.h"
#include "vuz/types/String.h"

class TextControl final : public BaseState {
 public:
  static TextControl* Instance();
  static int txtID;

  void Init() override;
  void Cleanup() override;
  void Pause() override;
  void Resume() override;
  void Update(ExampleApp* app, float dt) override;
  void Paint(VUZ::Legacy::Graphics* graphics) override;
  void OnInput(VUZ::GUI::Types::InputInfo& info) override;
  // The device's back key is the page's back key.
  void OnBackKey() override;
  // A finger the system took away ends the page's drag as a lift does, and nothing acts: the page
  // stays where the finger left it and scrolls by itself again.
  void OnTouchCancelled(void* touch, int x, int y) override;
  void textAutoscroll(float dt);
  // The page's height L for the current page.
  float PageHeight() const;
  // Line heights h and hL: the small and the large font's (16 and 24 without fonts).
  static int SmallHeight();
  static int LargeHeight();

  VUZ::Types::String body;
  VUZ::Types::String header;
  float touchStartY = 0.0f;
  float touchY = 0.0f;
  float scrollPos = 20.0f;
  float scrollBase = 20.0f;
  float pageTime = 0.0f;
  float autoOffset = 0.0f;
  int lastInputType = 0;
  bool musicPending = false;
  float musicDelay = 2.0f;
  VUZ::Types::DRect backRect;
  int backHover = 0;
  VUZ::GUI::HeldKey backKey;  // acts only for the finger that lit it

 private:
  // The back button's action: the menu page the page was opened from.
  void back();
  // The drag ends where the finger left the page at height y: the page keeps the drag's offset.
  void endDrag(float y);
  void paintStatistics(VUZ::Legacy::Graphics* g, int y0);
  void paintAchievements(VUZ::Legacy::Graphics* g, int y0);
  static TextControl m_State;
};
