// Desktop: the root of the widget tree and the application object at once. It owns the 2D context
// and every engine manager (reached through its getters), turns the host's per-frame calls,
// touches and accelerometer samples into the tick, paint and input passes of the tree, and hands
// the device's back key to the application as an event of its own. The game's application class
// derives from it and fills the application hooks; the frame loop creates and owns the one
// instance. Stands on Control, the 2D layer, the managers and the platform facade.
#pragma once

#include <cstdint>
#include <string>

#include "vuz/gui/Control.h"
#include "vuz/managers/InputAction.h"
#include "vuz/math/Vector3.h"
#include "vuz/types/Array.h"

namespace VUZ {
class NetPlayer;
}  // namespace VUZ

namespace VUZ::Common {
class Control3D;
}  // namespace VUZ::Common

namespace VUZ::Platform {
class TPlatform;
}  // namespace VUZ::Platform

namespace VUZ::Legacy {
class Font;
class Graphics;
class TextManager;
class TextureManager;
}  // namespace VUZ::Legacy

namespace VUZ::Managers {
class GameBoard;
class InAppPaymentManager;
class InputManager;
class MoregamesManager;
class RarazuvManager;
class SceneManager;
class SoundManager;
class VertexBufferManager;
}  // namespace VUZ::Managers

namespace VUZ::GUI {

class Component;
class Page;
class VirtualKeyboard;

class Desktop : public Control {
 public:
  using InputAction = VUZ::Managers::InputActions::InputAction;

  static constexpr int kMaxTouchSlots = 5;
  static constexpr int kDefaultFonts = 4;
  // A touch held in place for longer than this (in frame time) raises a long press.
  static constexpr int kLongPressMs = 300;
  // A move further than this from the touch-down point, on either axis, cancels the long press.
  static constexpr int kLongPressSlop = 10;
  // Bounds of the elapsed time of one update.
  static constexpr int kMinFrameMs = 1;
  static constexpr int kMaxFrameMs = 500;

  // Creates the graphics context, every manager, the keyboard, the game board and the network
  // record, and becomes the instance.
  Desktop();
  // Deletes everything it owns (managers, context, fonts, records) and stops being the instance.
  ~Desktop() override;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  static Desktop* Instance() { return pInst; }
  // Forgets the instance and puts the input code's statics back to their start. Only tests call it.
  static void ResetForTesting();

  // Control: draws nothing of its own; a resize recreates the graphics context.
  void OnPaint(Types::GraphicsInfo& info) override;
  void OnResize(int w, int h) override;

  // Application hooks, filled by the game's application class.
  virtual void PauseApp() {}
  virtual void ResumeApp() {}
  virtual void AddBatt(int) {}
  virtual void ReloadTexturesApp() {}
  virtual void RemoveTexturesApp() {}
  // Shake detection, then (when enabled) an accelerometer event to the components.
  virtual void OnPerformAccelerometerInput(float x, float y, float z);
  virtual void OnPostInitializateApplication() {}
  // Sees every input event first; returning true stops its delivery.
  virtual bool OnAppInput(Types::InputInfo&) { return false; }
  // One press of the device's back key. It is no touch: it has no position and no finger, and
  // nothing else of the Desktop (the tree, the components, the input manager) sees it.
  virtual void OnAppBackKey() {}
  // The system took a finger away (doPerformCancel) at (x, y), where it last was; the finger is
  // already retired, so nothing it holds acts. The application ends what the finger was doing.
  virtual void OnAppTouchCancelled(void* touch, int x, int y) {
    (void)touch;
    (void)x;
    (void)y;
  }
  virtual int AppSerialize(bool) { return 0; }
  virtual int CreateInstances(int) { return 0; }

  // The owned objects.
  VUZ::Legacy::Graphics* GetGraphics() const { return m_pGraphics; }
  VUZ::Platform::TPlatform* GetPlatform() const { return m_pPlatform; }
  VUZ::Managers::InputManager* GetInputManager() const { return m_pInputManager; }
  VUZ::Managers::SoundManager* GetSoundManager() const { return m_pSoundManager; }
  VUZ::Legacy::TextManager* GetTextManager() const { return m_pTextManager; }
  VUZ::Legacy::TextureManager* GetTextureManager() const { return m_pTextureManager; }
  VUZ::Managers::RarazuvManager* GetMMgManager() const { return m_pMMgManager; }
  VUZ::Managers::SceneManager* GetSceneManager() const { return m_pSceneManager; }
  VUZ::Managers::InAppPaymentManager* GetInAppPaymentManager() const { return m_pInAppPaymentManager; }
  VUZ::Managers::VertexBufferManager* GetVertexBufferManager() const { return m_pVertexBufferManager; }
  VUZ::Managers::MoregamesManager* GetMoregamesManager() const { return m_pMoregamesManager; }
  VUZ::Managers::GameBoard* GetBoard() const { return m_pBoard; }
  VUZ::NetPlayer* GetNetPlayer() const { return m_pNetPlayer; }
  VirtualKeyboard* GetKeyboard() const { return m_pKeyboard; }

  int GetScreenWidth() const { return GetWidth(); }
  int GetScreenHeight() const { return GetHeight(); }
  // The 3D component at i when it is a Control3D; null past the end of the list.
  VUZ::Common::Control3D* GetComponent(int i) const;
  // The high-resolution clock's milliseconds.
  static uint32_t GetTimeMillisec();

  void SetRequestedMilisecPerFrame(int ms) { m_nMilisecPerFrame = ms; }
  int GetRequestedMilisecPerFrame() const { return m_nMilisecPerFrame; }
  // Number of touch slots of the Desktop and the input manager (clamped to 1..5).
  void MultiTouchEnable(int n);
  void EnableAccelerometer(bool on) { m_bAccelerometer = on; }
  // Keeps the host view and turns touch input on or off.
  void SetUIViewDisableInput(void* view, bool enabled);
  // The application asks to end (the game's own quit key); the host ends the run as when its
  // window closes, after the frame that asked.
  void ExitApp() { m_bExitRequested = true; }
  bool ExitRequested() const { return m_bExitRequested; }
  // The application cannot start: a file it needs could not be read. The host ends the run after
  // the frame that said so as a failed start, with `why` as its one line; the first reason stays.
  void FailStart(const std::string& why) {
    if (m_sStartFailure.empty()) m_sStartFailure = why;
  }
  // Why the start failed ("" while nothing has failed it).
  const std::string& StartFailure() const { return m_sStartFailure; }
  // Shows `page` (null: none): the current page slides out, the new one slides in. The fingers
  // that are down are retired (RetireTouches).
  void SetCurrentPage(Page* page);
  // The screen changes: every finger that is down now is retired. Its later moves and its release
  // reach nothing (neither the application, the tree, the components nor the input manager, whose
  // picture forgets it at once), and a long press timed for it never fires; a finger that goes
  // down afterwards is a new one. So what a finger held on one screen never acts on the next. The
  // application calls it at each change of its screen, page or panel. Fingers without an identity
  // (synthetic events) cannot be told apart and are never retired.
  void RetireTouches();
  // Retires one finger that is down, as RetireTouches does all of them: its later moves and
  // release reach nothing, the input manager forgets it, a long press timed for it never fires and
  // the keys it holds are let go (HeldKey). The other fingers keep what they hold.
  void RetireTouch(void* touch);
  // The finger is down and retired.
  bool IsRetired(void* touch) const;
  // A finger (with an identity) is down and not retired.
  bool AnyFingerLive() const;
  // Each press of a finger with an identity gets a number of its own: the number of the finger
  // that is down and live (not retired) as `touch`, also while its release is being delivered;
  // 0 for any other. A key remembers it to know whether the finger that took it still holds it.
  uint32_t FingerSerial(void* touch) const;
  // How many times fingers were retired in this process: a key held since before the latest
  // retirement is held by a finger of an earlier screen (HeldKey).
  static uint32_t Retirements() { return s_nRetirements; }
  Page* GetCurrentPage() const { return m_pCurrentPage; }
  Page* GetPreviousPage() const { return m_pPreviousPage; }
  bool IsPaused() const { return m_bPaused; }
  // Recreates the graphics context for the Desktop's size, drawing in white.
  void InitGraphics();
  // The widgets' background hook; this Desktop draws nothing.
  virtual void Theme_DrawControlBackground(VUZ::Legacy::Graphics* g, int x, int y, int w, int h,
                                           VUZ::Types::Color first, VUZ::Types::Color second, bool, bool,
                                           bool, bool);

  // Called by the frame loop and the host.
  // One frame update: finger state, components, the tree's tick, pages, keyboard, long press.
  void PerformUpdate(int32_t ms);
  // One frame's paint; returns true.
  bool PerformPaint();
  // Input from the host: dispatch, then the input manager's queue.
  void doPerformInput(InputAction action, void* touch, int x, int y, int tapCount, float value, void* extra);
  // The dispatch of one event through the touch table, the application, the keyboard, the page,
  // the tree and the components.
  void PerformInput(InputAction action, void* touch, int x, int y, int tapCount, float value, void* extra);
  // The device's back key from the host: the application's back-key hook, at once, in the frame
  // the key is pressed. Nothing while input is off.
  void doPerformBackKey();
  // A cancelled touch from the host (the window losing focus, a pause, the system taking the
  // fingers): no lift. The finger is retired first (RetireTouch), so the release the host sends
  // after it reaches nothing and no key acts; then, unless input is off, the application hears of
  // it (OnAppTouchCancelled). Nothing for a finger that is not down or already retired.
  void doPerformCancel(void* touch);
  void doPerformAccelerometerInput(float x, float y, float z);
  void PauseApplication();
  void ResumeApplication();

  // Fields, in the engine's style: plain and public.
  VUZ::Platform::TPlatform* m_pPlatform = nullptr;  // owned
  int32_t m_nFrameTriangles = 0;
  int32_t m_nDownX = 0;
  int32_t m_nDownY = 0;
  int32_t m_nLastX = 0;
  int32_t m_nLastY = 0;
  int32_t m_nMilisecPerFrame = 30;
  int32_t m_nTouchSlots = kMaxTouchSlots;
  void* m_Touches[kMaxTouchSlots] = {};
  bool m_TouchRetired[kMaxTouchSlots] = {};  // the finger in the slot went down before a screen change
  // Where the finger in each slot went down and where it was at its latest event: each finger's
  // drag and movement are its own, whatever the other fingers do.
  int32_t m_TouchDownX[kMaxTouchSlots] = {};
  int32_t m_TouchDownY[kMaxTouchSlots] = {};
  int32_t m_TouchLastX[kMaxTouchSlots] = {};
  int32_t m_TouchLastY[kMaxTouchSlots] = {};
  uint32_t m_TouchSerial[kMaxTouchSlots] = {};  // the press number of the finger in the slot
  uint32_t m_nTouchSerials = 0;                 // press numbers handed out
  // The finger whose release is being delivered, with its press number (its slot is free already).
  void* m_pLiftingTouch = nullptr;
  uint32_t m_nLiftingSerial = 0;
  VUZ::Legacy::Graphics* m_pGraphics = nullptr;                          // owned
  VUZ::Managers::RarazuvManager* m_pMMgManager = nullptr;                // owned
  VUZ::Managers::SceneManager* m_pSceneManager = nullptr;                // owned
  VUZ::Managers::SoundManager* m_pSoundManager = nullptr;                // owned
  VUZ::Legacy::TextManager* m_pTextManager = nullptr;                    // owned
  VUZ::Legacy::TextureManager* m_pTextureManager = nullptr;              // owned
  VUZ::Managers::VertexBufferManager* m_pVertexBufferManager = nullptr;  // owned
  VUZ::Managers::InputManager* m_pInputManager = nullptr;                // owned
  VUZ::Managers::InAppPaymentManager* m_pInAppPaymentManager = nullptr;  // owned
  VUZ::Managers::MoregamesManager* m_pMoregamesManager = nullptr;        // owned
  VUZ::Managers::GameBoard* m_pBoard = nullptr;                          // owned
  VUZ::NetPlayer* m_pNetPlayer = nullptr;                                // owned
  bool m_bExitRequested = false;
  std::string m_sStartFailure;
  VUZ::Types::Array<Component*> m_Components;  // 3D components; not owned, nothing adds any
  int32_t m_nPageInputIndex = -1;
  int32_t m_nLongPressTime = 0;
  bool m_bLongPressArmed = false;
  int32_t m_nLongPressX = 0;
  int32_t m_nLongPressY = 0;
  void* m_pLongPressTouch = nullptr;  // the finger whose press armed the long press
  bool m_bAccelerometer = false;
  VUZ::Math::Vector3 m_LastAccel;
  VUZ::Legacy::Font* m_pFonts[kDefaultFonts] = {};  // owned
  // Pages and the on-screen keyboard are roots painted over the tree (not owned: the application
  // keeps its pages).
  Page* m_pCurrentPage = nullptr;
  Page* m_pPreviousPage = nullptr;
  bool m_bIgnoreUntilPress = false;
  VirtualKeyboard* m_pKeyboard = nullptr;  // owned
  bool m_bPaused = false;
  void* m_pUIView = nullptr;
  bool m_bInputEnabled = true;

  static Desktop* pInst;

 private:
  static uint32_t s_nRetirements;
};

}  // namespace VUZ::GUI
