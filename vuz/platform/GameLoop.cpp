/*
 * Passes the host's frame ticks, touches and sensor readings to the Desktop that a registered
 * factory makes. The constructor registers the save-data store before any Desktop exists, so the
 * factory already finds it in place. Until Initialize succeeds, updates, painting and input return
 * early on the null Desktop pointer. Pausing is a request flag that PerformUpdate turns into
 * state, and each update measures its step from the clock reading the previous one left.
 */
#include "vuz/platform/GameLoop.h"

#include "host/core/Log.h"
#include "vuz/common/HighResTimer.h"
#include "vuz/common/TPlatform.h"
#include "vuz/gui/Desktop.h"
#include "vuz/managers/InputManager.h"
#include "vuz/math/FrameCounters.h"
#include "vuz/metadata/ClassLib.h"
#include "vuz/platform/FPSControl.h"
#include "vuz/platform/PersistentStorage.h"
#include "vuz/render/ManagerRender3d.h"

VUZ::Common::GameLoop* gameloop = nullptr;
VUZ::GUI::Desktop* game = nullptr;

namespace VUZ::Common {

using VUZ::Profiling::HighResTimer;

namespace {

GameLoop::AppFactory gAppFactory = nullptr;
// Wins over gAppFactory in Initialize while it is not null.
GameLoop::AppFactory gTestFactory = nullptr;

}  // namespace

void GameLoop::SetAppFactory(AppFactory factory) {
  gAppFactory = factory;
}

void GameLoop::SetAppFactoryForTesting(AppFactory factory) {
  gTestFactory = factory;
}

GameLoop::GameLoop() {
  VESTRA_FRAME_ID = 0;
  m_nLastUpdateTime = HighResTimer::GetCurrentTimeMS();
  m_pStorage = new PersistentStorage();
  PersistentStorage::SetGameLoopStorage(m_pStorage);
}

GameLoop::~GameLoop() {
  delete m_pFPSControl;  // leaves the Desktop's children first
  m_pFPSControl = nullptr;
  // The store is still registered here, so code run by the Desktop's destruction can reach it.
  delete m_pDesktop;
  m_pDesktop = nullptr;
  VUZ::Metadata::ClassLib::Release();
  // Clears the registration only while it still names this loop's store; a loop made later has put
  // its own there.
  if (PersistentStorage::GetGameLoopStorage() == m_pStorage) PersistentStorage::SetGameLoopStorage(nullptr);
  delete m_pStorage;
  m_pStorage = nullptr;
}

VUZ::GUI::Desktop* GameLoop::Initialize(void* application, void* view) {
  if (m_pDesktop != nullptr) return m_pDesktop;
  const AppFactory factory = gTestFactory != nullptr ? gTestFactory : gAppFactory;
  if (factory == nullptr) {
    host::Log::Errorf("GameLoop", "no application factory is registered; there is no game to run");
    return nullptr;
  }
  m_pDesktop = factory();
  // A factory that returns null leaves m_pDesktop null, so a later call tries again.
  if (m_pDesktop == nullptr) return nullptr;
  m_pDesktop->GetPlatform()->SetUIApp(application, view);
  m_pFPSControl = new FPSControl(m_pDesktop, &m_FPS);
  m_pFPSControl->SetSize(kFpsWidth, kFpsHeight);
  m_pFPSControl->SetPosition(m_pDesktop->GetWidth() - kFpsWidth, kFpsTop);
  return m_pDesktop;
}

void GameLoop::PerformUpdate() {
  m_FPS.Tick();

  VESTRA_FRAME_ID += 1;
  VESTRA_MULTIPLY_SKIPS = 0;
  VESTRA_MULTIPLY_TOTAL = 0;
  VESTRA_ARRAY_NEW_COUNT = 0;
  VESTRA_STATE_CHANGES = 0;

  const uint32_t now = HighResTimer::GetCurrentTimeMS();
  // Unsigned subtraction stays right over the wrap: from 4294967290 to 10 gives 16 ms.
  const uint32_t elapsed = now - m_nLastUpdateTime;  // wraps with the clock
  // Moves on while paused too, so the first step after a pause does not contain the paused time.
  m_nLastUpdateTime = now;

  // Read before the request is taken, so the frame that takes a pause request still updates the
  // Desktop and the pause holds from the next frame on.
  const int32_t wasPaused = m_bPaused;
  m_bUpdated = 0;
  if (m_bPauseRequested) {
    m_bPauseRequested = 0;
    m_bPaused = 1;
  }
  if (wasPaused == 1 || m_pDesktop == nullptr) return;

  m_bUpdated = 1;
  // The Desktop clamps the step to 1..500 ms; only an absurd step needs bounding before the
  // narrowing.
  const int32_t step = elapsed > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(elapsed);
  m_pDesktop->PerformUpdate(step);
}

bool GameLoop::PerformPaint() {
  if (m_pDesktop == nullptr) return false;
  if (m_pFPSControl != nullptr) m_pFPSControl->BringToFront();
  // The previous frame's 2D pass changed GL state behind the 3D renderer's cache, and the
  // Desktop paints its 3D components first.
  VUZ::Render::ManagerRender3d::InvalidateAll();
  return m_pDesktop->PerformPaint();
}

void GameLoop::PerformInput(InputAction action, void* touch, int x, int y, int tapCount, float value,
                            void* extra) {
  if (m_pDesktop == nullptr) return;
  int sx = 0;
  int sy = 0;
  VUZ::Managers::InputManager::ConvertInputCoords(sx, sy, x, y);
  m_pDesktop->doPerformInput(action, touch, sx, sy, tapCount, value, extra);
}

void GameLoop::PerformBackKey() {
  if (m_pDesktop != nullptr) m_pDesktop->doPerformBackKey();
}

void GameLoop::PerformCancel(void* touch) {
  if (m_pDesktop != nullptr) m_pDesktop->doPerformCancel(touch);
}

void GameLoop::UpdateAccelerometer(float x, float y, float z) {
  if (m_pDesktop == nullptr) return;
  m_pDesktop->doPerformAccelerometerInput(x, y, z);
}

VUZ::Managers::InputManager* GameLoop::GetInputManager() const {
  return m_pDesktop != nullptr ? m_pDesktop->GetInputManager() : nullptr;
}

}  // namespace VUZ::Common
