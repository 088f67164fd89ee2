// BaseState: one screen of the game (loading, menus, the round, the pause menu, the end screen,
// the lobby). The application object (ExampleApp) keeps a stack of them and hands every frame,
// paint and input to the top one. Stands on nothing but the engine's forward declarations.
#pragma once

namespace VUZ::Legacy {
class Graphics;
}
namespace VUZ::GUI::Types {
class InputInfo;
}

class ExampleApp;

class BaseState {
 public:
  // The screen's running time in seconds: the application adds each frame's step after the
  // screen's Update. The round clock of the gameplay screen.
  float elapsed = 0.0f;
  bool paused = false;

  virtual void Init() = 0;
  virtual void Cleanup() = 0;
  virtual void Pause() { paused = true; }
  virtual void Resume() { paused = false; }
  virtual void Update(ExampleApp* app, float seconds) = 0;
  virtual void Paint(VUZ::Legacy::Graphics* graphics) = 0;
  virtual void OnInput(VUZ::GUI::Types::InputInfo& info) = 0;
  // One press of the device's back key, handed by the application to the live screen as an event
  // of its own: a screen with a back key acts as on a tap of that key (or of the key that closes
  // what stands over it, such as an open question). It is no touch: OnInput never sees it. A
  // screen without a back key ignores it.
  virtual void OnBackKey() {}
  // The system took a finger away (a cancelled touch: the window losing focus, a pause): it is no
  // lift, and OnInput sees none of it any more; nothing it holds acts. (x, y) is where it last
  // was. A screen on which a finger draws ends the drawing here.
  virtual void OnTouchCancelled(void* touch, int x, int y) {
    (void)touch;
    (void)x;
    (void)y;
  }
  // Where a purchase's notice can be told: whether the screen shows the purchase overlay now (the
  // menu's home and battery pages, the shop), and whether it shows the notices over the menu (every
  // page of the menu). A notice that arrives on a screen that shows neither waits for the next menu.
  virtual bool ShowsPurchaseOverlay() const { return false; }
  virtual bool ShowsMenuNotices() const { return false; }

 protected:
  // Screens are singletons that live until the process ends; nothing deletes them through
  // this interface.
  ~BaseState() = default;
};
