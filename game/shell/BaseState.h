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
  // Whether the device's back key reaches the screen. The engine hands a press of the key over
  // as a touch that ends off the screen while its back request is set; a screen that reads the
  // request acts on it as on its own back key and answers true. Any other screen never sees the
  // press (to it, it would be a tap).
  virtual bool TakesBackKey() const { return false; }

 protected:
  // Screens are singletons that live until the process ends; nothing deletes them through
  // this interface.
  ~BaseState() = default;
};
