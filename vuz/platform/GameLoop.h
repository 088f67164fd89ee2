// GameLoop: the one object through which the host's view drives the engine. It creates the
// application root (the Desktop, from the factory the program registers: the game shell's
// createAppInstance), the frame-rate meter
// and its read-out, and the save-data store; the view's frame timer calls PerformUpdate and
// PerformPaint once per frame, its touch, back-key and accelerometer handlers PerformInput,
// PerformBackKey and UpdateAccelerometer. Stands on Desktop, InputManager, FramesPerSecond, FPSControl,
// PersistentStorage, HighResTimer and the frame counters.
#pragma once

#include <cstdint>

#include "vuz/common/FramesPerSecond.h"
#include "vuz/managers/InputAction.h"

class PersistentStorage;

namespace VUZ::GUI {
class Control;
class Desktop;
}  // namespace VUZ::GUI

namespace VUZ::Managers {
class InputManager;
}

namespace VUZ::Common {

class GameLoop {
 public:
  using InputAction = VUZ::Managers::InputActions::InputAction;
  // Makes the application root.
  using AppFactory = VUZ::GUI::Desktop* (*)();

  // The frame-rate read-out's size and its distance from the top edge.
  static constexpr int kFpsWidth = 130;
  static constexpr int kFpsHeight = 50;
  static constexpr int kFpsTop = 5;

  // Resets the frame counter, creates the save-data store (which reads or asks the storage
  // choice) and registers it for the game shell's save functions. The last update time starts
  // at the clock's present reading, so the first frame measures a small step.
  GameLoop();
  // Deletes the read-out, the Desktop and the store, in that order.
  ~GameLoop();
  GameLoop(const GameLoop&) = delete;
  GameLoop& operator=(const GameLoop&) = delete;

  // Creates the Desktop, hands it the application and the view, adds the 130 x 50 frame-rate
  // read-out at the top right (5 points from the top) and returns the Desktop. The caller then
  // runs the Desktop's OnPostInitializateApplication(). A second call returns the Desktop it
  // already has. Null, with a log line, when no factory is registered.
  VUZ::GUI::Desktop* Initialize(void* application, void* view);

  // One update: ticks the meter, advances the frame counter and resets the per-frame
  // statistics, and hands the milliseconds since the previous update to the Desktop unless the
  // loop is paused. Does nothing to the Desktop before Initialize.
  void PerformUpdate();
  // Brings the read-out to the front and paints the Desktop; false before Initialize.
  bool PerformPaint();
  // Converts (x, y) from view points to the logical screen and hands the action to the Desktop.
  void PerformInput(InputAction action, void* touch, int x, int y, int tapCount, float value, void* extra);
  // Hands a press of the device's back key to the Desktop (Desktop::doPerformBackKey).
  void PerformBackKey();
  // Hands a cancelled touch to the Desktop (Desktop::doPerformCancel), before its release.
  void PerformCancel(void* touch);
  void UpdateAccelerometer(float x, float y, float z);

  VUZ::Managers::InputManager* GetInputManager() const;
  VUZ::GUI::Desktop* GetDesktop() const { return m_pDesktop; }
  VUZ::GUI::Control* GetFPSControl() const { return m_pFPSControl; }
  FramesPerSecond& GetMeter() { return m_FPS; }
  PersistentStorage* GetStorage() const { return m_pStorage; }

  // The factory of the application root: the program registers the game's createAppInstance()
  // at start-up (null: none).
  static void SetAppFactory(AppFactory factory);
  // Takes the place of the registered factory for the loops initialised afterwards (null
  // restores it). Only tests call this.
  static void SetAppFactoryForTesting(AppFactory factory);

  FramesPerSecond m_FPS;
  int32_t m_bPaused = 0;
  int32_t m_bPauseRequested = 0;
  int32_t m_bUpdated = 0;
  uint32_t m_nLastUpdateTime = 0;
  VUZ::GUI::Desktop* m_pDesktop = nullptr;     // owned
  VUZ::GUI::Control* m_pFPSControl = nullptr;  // owned, a child of the Desktop
  PersistentStorage* m_pStorage = nullptr;     // owned
};

}  // namespace VUZ::Common

// The one game loop and its Desktop, set by the view (null before the view exists and after
// the game is released).
extern VUZ::Common::GameLoop* gameloop;
extern VUZ::GUI::Desktop* game;
