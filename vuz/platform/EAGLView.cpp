#include "vuz/platform/EAGLView.h"

#include <cstdint>

#include "host/core/Log.h"
#include "host/gl/GlApi.h"
#include "host/gl/GlContext.h"
#include "host/gl/Window.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/platform/GameLoop.h"
#include "vuz/platform/GameServicePanel.h"
#include "vuz/platform/HostOverlay.h"
#include "vuz/platform/NearbyPickerPanel.h"
#include "vuz/platform/PausedPanel.h"

EAGLView* MYGLVIEW = nullptr;

void PRESENTBUFFER() {
  if (MYGLVIEW != nullptr) MYGLVIEW->swapBuffers();
}

namespace {

constexpr const char* kLogTag = "EAGLView";

using VUZ::Managers::InputActions;

VUZ::GUI::Desktop* CurrentDesktop() {
  return gameloop != nullptr ? gameloop->GetDesktop() : nullptr;
}

// The engine matches the events of one finger by an opaque identity; the host's touch id is
// never 0 and stays the finger's until it is lifted.
void* TouchIdentity(const host::gl::Touch& touch) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(touch.id));
}

}  // namespace

EAGLView::EAGLView(const Frame& frame, host::gl::Window* window, host::RunLoop* loop)
    : m_Frame(frame),
      m_pWindow(window),
      m_pLoop(loop != nullptr ? loop : &host::RunLoop::Main()),
      m_pServicePanel(std::make_unique<GameServicePanel>()),
      m_pPickerPanel(std::make_unique<NearbyPickerPanel>()),
      m_pPausedPanel(std::make_unique<PausedPanel>()) {}

std::unique_ptr<EAGLView> EAGLView::initWithFrame(const Frame& frame, host::gl::Window* window,
                                                  host::RunLoop* loop, std::string* error) {
  std::unique_ptr<EAGLView> view(new EAGLView(frame, window, loop));
  if (!view->Init(error)) return nullptr;  // the destructor gives MYGLVIEW up again
  return view;
}

bool EAGLView::Init(std::string* error) {
  MYGLVIEW = this;

  // The context: the window's, or an off-screen one with the drawable's pixel size.
  if (m_pWindow == nullptr) {
    host::gl::HeadlessOptions options;
    options.width = static_cast<int>(m_Frame.width * m_Frame.contentScale);
    options.height = static_cast<int>(m_Frame.height * m_Frame.contentScale);
    std::string why;
    m_pOffscreen = host::gl::GlContext::CreateHeadless(options, &why);
    if (!m_pOffscreen) {
      if (error != nullptr) *error = "no OpenGL ES 1.1 context: " + why;
      return false;
    }
  }
  if (!MakeCurrent()) {
    if (error != nullptr) *error = "the OpenGL ES 1.1 context cannot be made current";
    return false;
  }

  m_dAnimationInterval = 1.0;
  m_bAccelerometerDelegate = true;

  destroyFramebuffer();
  createFramebuffer();
  const host::gl::GlApi& gl = host::gl::Api();
  gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, m_nViewFramebuffer);
  if (m_nViewRenderbuffer != 0) gl.glBindRenderbufferOES(GL_RENDERBUFFER_OES, m_nViewRenderbuffer);

  delete gameloop;
  gameloop = new VUZ::Common::GameLoop();
  return true;
}

EAGLView::~EAGLView() {
  if (m_nAnimationTimer != 0) m_pLoop->CancelTimer(m_nAnimationTimer);
  m_nAnimationTimer = 0;
  if (gameloop != nullptr && MYGLVIEW == this) {
    // The game's textures and buffers go while their context is still there.
    MakeCurrent();
    releaseGame();
  }
  destroyFramebuffer();
  m_pOffscreen.reset();
  if (MYGLVIEW == this) MYGLVIEW = nullptr;
}

bool EAGLView::MakeCurrent() {
  if (m_pWindow != nullptr) return m_pWindow->MakeCurrent();
  return m_pOffscreen != nullptr && m_pOffscreen->MakeCurrent();
}

bool EAGLView::createFramebuffer() {
  const int target = VUZ::Common::HardwareDevice::GetTarget();
  if (target == 4 || target == 5) m_Frame.contentScale = VUZ::Common::HardwareDevice::GetContentScaleFactor();

  const host::gl::GlApi& gl = host::gl::Api();
  if (m_pWindow != nullptr) {
    m_nViewFramebuffer = 0;
    m_nBackingWidth = m_pWindow->width();
    m_nBackingHeight = m_pWindow->height();
  } else if (m_pOffscreen != nullptr) {
    m_nViewFramebuffer = m_pOffscreen->screenFramebuffer();
    m_nBackingWidth = m_pOffscreen->width();
    m_nBackingHeight = m_pOffscreen->height();
  }
  m_nViewRenderbuffer = 0;  // the surface's own colour buffer

  if (m_nViewFramebuffer != 0) {
    gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, m_nViewFramebuffer);
    const GLenum status = gl.glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
    if (status != GL_FRAMEBUFFER_COMPLETE_OES) {
      host::Log::Errorf(kLogTag, "failed to make complete framebuffer object %x",
                        static_cast<unsigned>(status));
      return false;
    }
  }
  gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, m_nViewFramebuffer);
  return true;
}

void EAGLView::destroyFramebuffer() {
  // The buffers belong to the surface; the view only forgets their names.
  m_nViewFramebuffer = 0;
  m_nViewRenderbuffer = 0;
  m_nDepthRenderbuffer = 0;
}

void EAGLView::initializeGameWithApplication(void* application) {
  if (gameloop == nullptr) return;
  game = gameloop->Initialize(application, this);
  if (game != nullptr) game->OnPostInitializateApplication();
}

void EAGLView::startThread() {
  m_bCloseGame = false;
  if (m_nAnimationTimer != 0) m_pLoop->CancelTimer(m_nAnimationTimer);
  m_nAnimationTimer =
      m_pLoop->AddTimer(static_cast<double>(kFirstFrameDelaySeconds) * 1000.0, [this] { gameLoop(); });
}

int EAGLView::ComputeFrameWaitMs(int requestedMs, uint32_t t0, uint32_t t1) {
  const int64_t spent = static_cast<int64_t>(static_cast<uint32_t>(t1 - t0));  // wraps with the clock
  const int64_t wait = static_cast<int64_t>(requestedMs) - spent;
  return wait < kMinFrameWaitMs ? kMinFrameWaitMs : static_cast<int>(wait);
}

void EAGLView::gameLoop() {
  m_nAnimationTimer = 0;
  if (gameloop == nullptr) return;  // the game was released: the chain ends here

  const uint32_t t0 = VUZ::GUI::Desktop::GetTimeMillisec();
  const bool painted = GameUpdateRender();
  const uint32_t t1 = VUZ::GUI::Desktop::GetTimeMillisec();
  if (m_AfterTick) m_AfterTick(painted);

  // The tick (or whoever watched it) may have released the game; its Desktop is gone then.
  VUZ::GUI::Desktop* desktop = CurrentDesktop();
  if (gameloop == nullptr || desktop == nullptr) return;
  const int wait = ComputeFrameWaitMs(desktop->GetRequestedMilisecPerFrame(), t0, t1);
  const float seconds = static_cast<float>(wait) / 1000.0f;
  m_nAnimationTimer = m_pLoop->AddTimer(static_cast<double>(seconds) * 1000.0, [this] { gameLoop(); });
}

bool EAGLView::GameUpdateRender() {
  if (gameloop == nullptr) return false;
  VUZ::GUI::Desktop* desktop = CurrentDesktop();
  if (desktop != nullptr && desktop->m_bPaused) return PaintPaused();
  m_pPausedPanel->SetUp(false);
  RetireUnderRisenPanels();
  gameloop->PerformUpdate();
  RetireUnderRisenPanels();
  gameloop->PerformPaint();
  desktop = CurrentDesktop();
  if (desktop != nullptr && desktop->m_bPaused) return false;
  PaintOverTheGame(desktop);
  if (m_BeforePresent) m_BeforePresent();
  PRESENTBUFFER();
  return true;
}

void EAGLView::PaintOverTheGame(VUZ::GUI::Desktop* desktop) {
  if (desktop == nullptr || desktop->GetGraphics() == nullptr) return;
  VUZ::Legacy::Graphics& graphics = *desktop->GetGraphics();
  // The host's views over the game (the social overlay).
  if (HostOverlay* overlay = HostOverlay::Current(); overlay != nullptr) {
    graphics.BeginFrame();
    overlay->Paint(graphics);
    graphics.EndFrame();
  }
  // The system's panels: the game service's open view, and over everything a nearby-peer picker
  // that is looking.
  const bool serviceView = GameServicePanel::Showing(), picker = NearbyPickerPanel::Showing();
  if (serviceView || picker) {
    graphics.BeginFrame();
    if (serviceView) m_pServicePanel->Paint(graphics);
    if (picker) m_pPickerPanel->Paint(graphics);
    graphics.EndFrame();
  }
}

bool EAGLView::PaintPaused() {
  // Once a pause: the frame as it stands, painted again without an update, and the sign over it.
  if (m_pPausedPanel->IsSetUp()) return false;
  m_pPausedPanel->SetUp(true);
  VUZ::GUI::Desktop* desktop = CurrentDesktop();
  if (desktop == nullptr || desktop->GetGraphics() == nullptr) return false;
  gameloop->PerformPaint();
  PaintOverTheGame(desktop);
  VUZ::Legacy::Graphics& graphics = *desktop->GetGraphics();
  graphics.BeginFrame();
  m_pPausedPanel->Paint(graphics);
  graphics.EndFrame();
  if (m_BeforePresent) m_BeforePresent();
  PRESENTBUFFER();
  return true;
}

bool EAGLView::HandleSystemTouch(const host::gl::Touch& touch) {
  RetireUnderRisenPanels();
  // The uppermost panel first.
  return m_pPickerPanel->HandleTouch(touch) || m_pServicePanel->HandleTouch(touch);
}

void EAGLView::RetireUnderRisenPanels() {
  // Both panels are asked, so that each one's state is current.
  const bool service = m_pServicePanel->CameUp();
  const bool picker = m_pPickerPanel->CameUp();
  if (!service && !picker) return;
  // A modal panel now lies over the game: what a finger holds there acts on nothing under it.
  if (VUZ::GUI::Desktop* desktop = CurrentDesktop()) desktop->RetireTouches();
}

void EAGLView::swapBuffers() {
  if (m_pWindow != nullptr) {
    m_pWindow->Swap();
  } else {
    host::gl::Api().glFlush();
  }
  ++m_nPresented;
}

void EAGLView::pauseApp() {
  if (game != nullptr) game->PauseApplication();
}

void EAGLView::resumeApp() {
  if (game != nullptr) game->ResumeApplication();
}

void EAGLView::callPauseApplication() {
  if (VUZ::GUI::Desktop* desktop = CurrentDesktop()) desktop->PauseApplication();
}

void EAGLView::callResumeApplication() {
  if (VUZ::GUI::Desktop* desktop = CurrentDesktop()) desktop->ResumeApplication();
}

void EAGLView::releaseGame() {
  if (gameloop == nullptr) return;
  // The panels' textures go with the game's, while the context is there.
  m_pServicePanel = std::make_unique<GameServicePanel>();
  m_pPickerPanel = std::make_unique<NearbyPickerPanel>();
  m_pPausedPanel = std::make_unique<PausedPanel>();
  delete gameloop;
  gameloop = nullptr;
  // The Desktop went with the loop; a pause or resume after this must not reach it.
  game = nullptr;
}

void EAGLView::EnableAccelerometer(bool on) {
  m_bAccelerometerDelegate = on;
}

void EAGLView::accelerometerDidAccelerate(const host::gl::Acceleration& reading) {
  if (!m_bAccelerometerDelegate || gameloop == nullptr) return;
  VUZ::GUI::Desktop* desktop = CurrentDesktop();
  if (desktop != nullptr && desktop->m_bPaused) return;
  const float x = static_cast<float>(reading.x);
  const float y = static_cast<float>(reading.y);
  const float z = static_cast<float>(reading.z);
  switch (VUZ::Common::HardwareDevice::GetOrientation()) {
    case 2:
      gameloop->UpdateAccelerometer(x, y, z);
      break;
    case 1:
      gameloop->UpdateAccelerometer(-x, -y, z);
      break;
    default:
      break;
  }
}

bool EAGLView::IgnoredForSingleTouch(const host::gl::Touch& touch, bool ending) {
  if (m_bMultipleTouch) return false;
  if (touch.phase == host::gl::TouchPhase::kBegan) {
    if (m_nSingleTouchId != 0) return true;
    m_nSingleTouchId = touch.id;
    return false;
  }
  if (touch.id != m_nSingleTouchId) return true;
  if (ending) m_nSingleTouchId = 0;
  return false;
}

void EAGLView::SendTouches(const std::vector<host::gl::Touch>& touches, host::gl::TouchPhase phase,
                           const char* name) {
  VUZ::GUI::Desktop* desktop = CurrentDesktop();
  if (desktop != nullptr && desktop->m_bPaused) {
    if (phase == host::gl::TouchPhase::kBegan) host::Log::Infof(kLogTag, "App paused");
    return;
  }
  if (gameloop == nullptr || gameloop->GetInputManager() == nullptr) return;
  for (size_t i = 0; i < touches.size(); ++i) {
    const host::gl::Touch& touch = touches[i];
    if (touch.phase != phase) continue;
    InputActions::InputAction action = InputActions::IA_RELEASED;
    switch (phase) {
      case host::gl::TouchPhase::kBegan:
        action = touch.tapCount >= 2 ? InputActions::IA_DOUBLE_TAP : InputActions::IA_PRESSED;
        break;
      case host::gl::TouchPhase::kMoved:
        action = InputActions::IA_MOVED;
        break;
      default:
        action = InputActions::IA_RELEASED;
        break;
    }
    host::Log::Debugf(kLogTag, "%s #%llu (%g, %g) taps %d", name, static_cast<unsigned long long>(touch.id),
                      touch.x, touch.y, touch.tapCount);
    // A cancelled touch is no lift: the finger is retired first, so the release that follows
    // reaches nothing and no key under it acts.
    if (phase == host::gl::TouchPhase::kCancelled) {
      gameloop->PerformCancel(TouchIdentity(touch));
      if (gameloop == nullptr) return;
    }
    gameloop->PerformInput(action, TouchIdentity(touch), static_cast<int>(touch.x), static_cast<int>(touch.y),
                           touch.tapCount, -1.0f, nullptr);
    if (gameloop == nullptr) return;  // the input ended the game
  }
}

void EAGLView::touchesBegan(const std::vector<host::gl::Touch>& touches) {
  SendTouches(touches, host::gl::TouchPhase::kBegan, "began");
}

void EAGLView::touchesMoved(const std::vector<host::gl::Touch>& touches) {
  SendTouches(touches, host::gl::TouchPhase::kMoved, "moved");
}

void EAGLView::touchesEnded(const std::vector<host::gl::Touch>& touches) {
  SendTouches(touches, host::gl::TouchPhase::kEnded, "ended");
}

void EAGLView::touchesCancelled(const std::vector<host::gl::Touch>& touches) {
  SendTouches(touches, host::gl::TouchPhase::kCancelled, "cancelled");
}

void EAGLView::HandleTouch(const host::gl::Touch& touch) {
  const bool ending =
      touch.phase == host::gl::TouchPhase::kEnded || touch.phase == host::gl::TouchPhase::kCancelled;
  if (IgnoredForSingleTouch(touch, ending)) return;
  const std::vector<host::gl::Touch> touches{touch};
  switch (touch.phase) {
    case host::gl::TouchPhase::kBegan:
      touchesBegan(touches);
      break;
    case host::gl::TouchPhase::kMoved:
    case host::gl::TouchPhase::kStationary:
      touchesMoved(touches);
      break;
    case host::gl::TouchPhase::kEnded:
      touchesEnded(touches);
      break;
    case host::gl::TouchPhase::kCancelled:
      touchesCancelled(touches);
      break;
  }
}

void EAGLView::backKeyPressed() {
  VUZ::GUI::Desktop* desktop = CurrentDesktop();
  if (desktop == nullptr || desktop->m_bPaused) return;
  host::Log::Debugf(kLogTag, "back key");
  // A system panel lies over the game and shows a key that ends it: the back key is that key
  // (the uppermost panel's).
  if (m_pPickerPanel != nullptr && m_pPickerPanel->HandleBackKey()) return;
  if (m_pServicePanel != nullptr && m_pServicePanel->HandleBackKey()) return;
  gameloop->PerformBackKey();
}

void EAGLView::willRemoveSubview(void* view) {
  if (VUZ::GUI::Desktop* desktop = CurrentDesktop()) desktop->SetUIViewDisableInput(view, true);
}
