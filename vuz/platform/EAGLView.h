// EAGLView: the application's one full-screen OpenGL ES 1.1 view. It draws into the host's
// surface (the program's window, or an off-screen context when headless), creates the game loop,
// runs the frames on a chain of one-shot timers of the run loop and turns the host's touches,
// back key and accelerometer readings into engine input. Created by GameAppDelegate; stands on
// GameLoop, Desktop, host::gl (Window, GlContext, Api, HostEvents) and host::RunLoop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/RunLoop.h"
#include "host/gl/GlTypes.h"
#include "host/gl/HostEvents.h"

namespace host::gl {
class GlContext;
class Window;
}  // namespace host::gl

class GameServicePanel;
class NearbyPickerPanel;
class PausedPanel;

namespace VUZ::GUI {
class Desktop;
}

class EAGLView {
 public:
  // The first frame follows startThread() after this long; a frame is never re-armed sooner
  // than kMinFrameWaitMs after the previous one ended.
  static constexpr float kFirstFrameDelaySeconds = 0.01f;
  static constexpr int kMinFrameWaitMs = 10;
  static constexpr double kAccelerometerIntervalSeconds = 0.05;

  struct Frame {
    int width = 0;  // the view's bounds in points
    int height = 0;
    float contentScale = 1.0f;  // pixels per point of the drawable
  };

  // initWithFrame: makes the view the global MYGLVIEW, takes the GL context (the window's when
  // `window` is given, else a new off-screen one of the frame's pixel size), sets the animation
  // interval to 1 s, makes the accelerometer deliver to the view every 0.05 s, creates the
  // framebuffer and creates the game loop. Null, with a message in `error`, when no context can
  // be had or made current. `window` (not owned) must outlive the view; timers run on `loop`
  // (null: the main run loop).
  static std::unique_ptr<EAGLView> initWithFrame(const Frame& frame, host::gl::Window* window,
                                                 host::RunLoop* loop, std::string* error);
  // dealloc: stops the frame timer, releases the game when it is still there, then the context.
  ~EAGLView();
  EAGLView(const EAGLView&) = delete;
  EAGLView& operator=(const EAGLView&) = delete;

  // Takes the host surface as the drawable: its framebuffer (the window's or pbuffer's 0, or the
  // off-screen context's framebuffer object), whose colour and 16-bit depth buffers the surface
  // owns, and its pixel size as the backing size. False (logged "failed to make complete
  // framebuffer object %x") when a framebuffer object is not complete.
  bool createFramebuffer();
  void destroyFramebuffer();

  // Creates the Desktop through the game loop and runs its post-initialisation.
  void initializeGameWithApplication(void* application);
  // Starts the chain of frame timers: the first frame follows 0.01 s later.
  void startThread();
  // One tick of the frame timer: a frame, then the next timer for the Desktop's requested
  // milliseconds per frame minus the time the frame took (at least 10 ms). Ends the chain once
  // the game is released.
  void gameLoop();
  // The frame body: unless the Desktop is paused, update and paint, and present unless the
  // Desktop paused during them. The first tick of a pause paints the frame as it stands once
  // more, without an update, with the paused sign over it (PausedPanel) and presents it; the
  // later ticks of the pause present nothing. True when a frame was presented.
  bool GameUpdateRender();
  void drawView() { GameUpdateRender(); }
  void swapBuffers();

  void pauseApp();
  void resumeApp();
  void callPauseApplication();
  void callResumeApplication();
  // Destroys the game loop (its Desktop and its store); the next tick ends the timer chain.
  void releaseGame();

  void EnableAccelerometer(bool on);
  void accelerometerDidAccelerate(const host::gl::Acceleration& reading);
  // Each handler walks its touches and sends the ones in its phase to the engine. A cancelled
  // touch retires its finger before its release is sent, so the release reaches nothing.
  void touchesBegan(const std::vector<host::gl::Touch>& touches);
  void touchesMoved(const std::vector<host::gl::Touch>& touches);
  void touchesEnded(const std::vector<host::gl::Touch>& touches);
  void touchesCancelled(const std::vector<host::gl::Touch>& touches);
  // Routes one host touch to the handler of its phase.
  void HandleTouch(const host::gl::Touch& touch);
  // The system's panels over the game (the game service's views, the nearby-peer picker's):
  // painted after the game and the host's views, offered each touch before them. True when a
  // panel took the touch.
  bool HandleSystemTouch(const host::gl::Touch& touch);
  // A system panel came up since the last look: the game's fingers that are down are retired
  // (asked before each touch and around each frame's update).
  void RetireUnderRisenPanels();
  // A press of the device's back key: to the engine at once, as touches go (nothing while the
  // Desktop is paused or before the game exists).
  void backKeyPressed();

  bool canBecomeFirstResponder() const { return true; }
  void becomeFirstResponder() { m_bFirstResponder = true; }
  bool isFirstResponder() const { return m_bFirstResponder; }
  // Without multiple touch only the first finger that is down reaches the handlers.
  void setMultipleTouchEnabled(bool on) { m_bMultipleTouch = on; }
  bool isMultipleTouchEnabled() const { return m_bMultipleTouch; }
  // A native view that goes away stops blocking the engine's input.
  void willRemoveSubview(void* view);

  double animationInterval() const { return m_dAnimationInterval; }
  void setAnimationInterval(double seconds) { m_dAnimationInterval = seconds; }
  bool isAccelerometerDelegate() const { return m_bAccelerometerDelegate; }
  bool isFrameTimerPending() const { return m_nAnimationTimer != 0; }

  // The wait before the next frame: requested minus the frame's time (t1 - t0 on the wrapping
  // millisecond clock), at least kMinFrameWaitMs.
  static int ComputeFrameWaitMs(int requestedMs, uint32_t t0, uint32_t t1);

  // Called after a frame was painted and before it is presented (the program's screenshot of
  // the last frame), and after every tick of the frame timer with whether it painted.
  void SetBeforePresent(std::function<void()> fn) { m_BeforePresent = std::move(fn); }
  void SetAfterTick(std::function<void(bool painted)> fn) { m_AfterTick = std::move(fn); }

  const Frame& frame() const { return m_Frame; }
  int backingWidth() const { return m_nBackingWidth; }
  int backingHeight() const { return m_nBackingHeight; }
  GLuint viewFramebuffer() const { return m_nViewFramebuffer; }
  int64_t presentedFrames() const { return m_nPresented; }

  GLuint m_nViewRenderbuffer = 0;
  GLuint m_nViewFramebuffer = 0;
  int m_nBackingWidth = 0;
  int m_nBackingHeight = 0;
  GLuint m_nDepthRenderbuffer = 0;
  double m_dAnimationInterval = 1.0;
  bool m_bCloseGame = false;

 private:
  EAGLView(const Frame& frame, host::gl::Window* window, host::RunLoop* loop);
  bool Init(std::string* error);
  bool MakeCurrent();
  bool IgnoredForSingleTouch(const host::gl::Touch& touch, bool ending);
  void SendTouches(const std::vector<host::gl::Touch>& touches, host::gl::TouchPhase phase, const char* name);
  // The host's views and the system's panels over the game's frame.
  void PaintOverTheGame(VUZ::GUI::Desktop* desktop);
  // The paused picture of GameUpdateRender; true when it was presented.
  bool PaintPaused();

  Frame m_Frame;
  host::gl::Window* m_pWindow = nullptr;              // not owned
  std::unique_ptr<host::gl::GlContext> m_pOffscreen;  // the context when there is no window
  host::RunLoop* m_pLoop = nullptr;
  host::RunLoop::TimerId m_nAnimationTimer = 0;
  bool m_bAccelerometerDelegate = false;
  bool m_bFirstResponder = false;
  bool m_bMultipleTouch = false;
  uint64_t m_nSingleTouchId = 0;  // the finger followed without multiple touch, 0 for none
  std::unique_ptr<GameServicePanel> m_pServicePanel;
  std::unique_ptr<NearbyPickerPanel> m_pPickerPanel;
  std::unique_ptr<PausedPanel> m_pPausedPanel;
  int64_t m_nPresented = 0;
  std::function<void()> m_BeforePresent;
  std::function<void(bool)> m_AfterTick;
};

// The one view (null before it is created and after it is gone).
extern EAGLView* MYGLVIEW;
// Presents the frame drawn since the last presentation (MYGLVIEW's swapBuffers).
void PRESENTBUFFER();
