#include "vuz/gui/Desktop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vuz/common/HardwareDevice.h"
#include "vuz/common/HighResTimer.h"
#include "vuz/common/TPlatform.h"
#include "vuz/common/Thread.h"
#include "vuz/gui/Component.h"
#include "vuz/gui/Page.h"
#include "vuz/gui/VirtualKeyboard.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/TextManager.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/managers/GameBoard.h"
#include "vuz/managers/InAppPaymentManager.h"
#include "vuz/managers/InputManager.h"
#include "vuz/managers/RarazuvManager.h"
#include "vuz/managers/SceneManager.h"
#include "vuz/managers/SoundManager.h"
#include "vuz/managers/VertexBufferManager.h"
#include "vuz/render/Control3D.h"
#include "vuz/render/Control3DLookup.h"
#include "vuz/render/ManagerRender3d.h"
#include "vuz/render/Renderer.h"
#include "vuz/scene/UpdateInfo.h"

namespace VUZ::GUI {

using Types::InputInfo;
using VUZ::Legacy::Graphics;
using VUZ::Managers::InputActions;

Desktop* Desktop::pInst = nullptr;
uint32_t Desktop::s_nRetirements = 0;

namespace {

// A receiver's handledUntilRelease marks the following events of the touch handled until it ends.
bool bHandledUntilReleased = false;
// Evidence of shaking gathered over the latest accelerometer readings.
int32_t shakeCount = 0;

// Thresholds of the shake check: a reading counts when two axes moved further than these.
constexpr float kShakeEmit = 0.6f;
constexpr float kShakeGather = 0.7f;
constexpr float kShakeCalm = 0.2f;
constexpr int kShakeCountToEmit = 5;
constexpr int kShakeCountStep = 3;
// The accelerometer event reports x raised by this much, capped at 1.
constexpr float kAccelXBias = 0.6f;

// The mesh renderer asks for the Desktop's renderer through this look-up.
VUZ::Render::Renderer* DesktopRenderer() {
  Desktop* desktop = Desktop::Instance();
  VUZ::Common::Control3D* component = desktop != nullptr ? desktop->GetComponent(0) : nullptr;
  return component != nullptr ? component->GetRenderer() : nullptr;
}

// Levels reach the Desktop's first 3D component through this look-up.
VUZ::Common::Control3D* DesktopComponent() {
  Desktop* desktop = Desktop::Instance();
  return desktop != nullptr ? desktop->GetComponent(0) : nullptr;
}

VUZ::Types::Color DesktopBackground() {
  Desktop* desktop = Desktop::Instance();
  return desktop != nullptr ? desktop->GetBkgColor() : VUZ::Types::Color(0, 0, 0, 255);
}

void SetDesktopBackground(const VUZ::Types::Color& color) {
  if (Desktop* desktop = Desktop::Instance()) desktop->SetBkgColor(color);
}

bool IsShaking(const VUZ::Math::Vector3& last, float x, float y, float z, float threshold) {
  int axes = 0;
  if (std::fabs(x - last.x) > threshold) ++axes;
  if (std::fabs(y - last.y) > threshold) ++axes;
  if (std::fabs(z - last.z) > threshold) ++axes;
  return axes >= 2;
}

bool BeginsTouch(InputActions::InputAction action) {
  return action == InputActions::IA_PRESSED || action == InputActions::IA_DOUBLE_TAP;
}

}  // namespace

Desktop::Desktop() : Control() {
  pInst = this;
  m_Caption = VUZ::Types::String("Desktop");
  int w = 0;
  int h = 0;
  int pw = 0;
  int ph = 0;
  float scale = 1.0f;
  VUZ::Common::HardwareDevice::GetSize(w, h, pw, ph, scale);
  // The rectangle is set directly: OnResize would build the graphics context a second time.
  m_Rect = VUZ::Types::DRect(0, 0, w, h);

  InitGraphics();

  m_pPlatform = new VUZ::Platform::TPlatform(this);
  m_pTextureManager = new VUZ::Legacy::TextureManager();
  Graphics::SetTextureManager(m_pTextureManager);
  m_pMMgManager = new VUZ::Managers::RarazuvManager();
  m_pSceneManager = new VUZ::Managers::SceneManager();
  m_pSoundManager = new VUZ::Managers::SoundManager();
  m_pTextManager = new VUZ::Legacy::TextManager();
  m_pInputManager = new VUZ::Managers::InputManager(this, &m_bInputEnabled);
  m_pVertexBufferManager = new VUZ::Managers::VertexBufferManager();
  m_pMoregamesManager = new VUZ::Managers::MoregamesManager();
  m_pInAppPaymentManager = new VUZ::Managers::InAppPaymentManager();
  VUZ::Legacy::TextManager::setInstance(m_pTextManager);
  VUZ::Render::Renderer::SetDesktopRendererLookup(&DesktopRenderer);
  VUZ::Common::SetDesktopComponentLookup(&DesktopComponent);
  VUZ::Common::SetDesktopBackgroundAccess({&DesktopBackground, &SetDesktopBackground});

  m_pFont = m_pFonts[0];
  m_BkgColor = VUZ::Types::Color(0, 0, 0, 255);  // opaque black
  m_pGraphics->InitGraphics(m_BkgColor);

  // The on-screen keyboard: a root of its own, not created until the application creates it.
  m_pKeyboard = new VirtualKeyboard(nullptr);

  m_pBoard = new VUZ::Managers::GameBoard();
  m_pNetPlayer = new VUZ::NetPlayer();
  m_bExitRequested = false;
}

Desktop::~Desktop() {
  SAFE_DEL(m_pNetPlayer);
  SAFE_DEL(m_pBoard);
  SAFE_DEL(VUZ::Legacy::Font::sStaticFontFormatBuffer);
  SAFE_DEL(m_pKeyboard);
  for (VUZ::Legacy::Font*& font : m_pFonts) SAFE_DEL(font);
  m_pFont = nullptr;
  SAFE_DEL(m_pGraphics);
  if (VUZ::Legacy::TextManager::getInstance() == m_pTextManager)
    VUZ::Legacy::TextManager::setInstance(nullptr);
  SAFE_DEL(m_pTextManager);
  SAFE_DEL(m_pMMgManager);
  SAFE_DEL(m_pSceneManager);
  SAFE_DEL(m_pMoregamesManager);
  SAFE_DEL(m_pVertexBufferManager);
  SAFE_DEL(m_pInAppPaymentManager);
  if (m_pSoundManager != nullptr) {
    m_pSoundManager->stopAll();
    m_pSoundManager->shutdown();
  }
  SAFE_DEL(m_pSoundManager);
  // The textures go while the host's GL context is still there; nothing draws them any more.
  if (Graphics::GetTextureManager() == m_pTextureManager) Graphics::SetTextureManager(nullptr);
  SAFE_DEL(m_pTextureManager);
  SAFE_DEL(m_pInputManager);
  SAFE_DEL(m_pPlatform);
  m_Components.clear();
  if (pInst == this) {
    pInst = nullptr;
    VUZ::Render::Renderer::SetDesktopRendererLookup(nullptr);
    VUZ::Common::SetDesktopComponentLookup(nullptr);
    VUZ::Common::SetDesktopBackgroundAccess({});
  }
}

void Desktop::ResetForTesting() {
  pInst = nullptr;
  bHandledUntilReleased = false;
  shakeCount = 0;
}

void Desktop::OnPaint(Types::GraphicsInfo&) {}

void Desktop::OnResize(int, int) {
  InitGraphics();
}

void Desktop::InitGraphics() {
  SAFE_DEL(m_pGraphics);
  m_pGraphics = new Graphics(GetWidth(), GetHeight());
  m_pGraphics->SetColor(VUZ::Types::Color::WHITE);
}

void Desktop::Theme_DrawControlBackground(Graphics*, int, int, int, int, VUZ::Types::Color, VUZ::Types::Color,
                                          bool, bool, bool, bool) {}

void Desktop::SetCurrentPage(Page* page) {
  if (page == m_pCurrentPage) return;
  RetireTouches();
  m_pPreviousPage = m_pCurrentPage;
  m_pCurrentPage = page;
  if (m_pPreviousPage != nullptr) {
    m_pPreviousPage->SetClientSize();
    m_pPreviousPage->StartHide();
  }
  if (page != nullptr) {
    page->SetClientSize();
    page->StartShow();
  }
}

VUZ::Common::Control3D* Desktop::GetComponent(int i) const {
  if (i < 0 || i >= m_Components.Length()) return nullptr;
  // Only a component that is also a Control3D can be handed out as one.
  return dynamic_cast<VUZ::Common::Control3D*>(m_Components[i]);
}

uint32_t Desktop::GetTimeMillisec() {
  return VUZ::Profiling::HighResTimer::GetCurrentTimeMS();
}

void Desktop::MultiTouchEnable(int n) {
  n = std::clamp(n, 1, static_cast<int>(kMaxTouchSlots));
  m_nTouchSlots = n;
  if (m_pInputManager != nullptr) m_pInputManager->SetTouchCount(n);
}

void Desktop::SetUIViewDisableInput(void* view, bool enabled) {
  m_pUIView = view;
  m_bInputEnabled = enabled;
}

// ---------------------------------------------------------------------------------------------
// Frame update and paint

void Desktop::PerformUpdate(int32_t ms) {
  ms = std::clamp(ms, static_cast<int32_t>(kMinFrameMs), static_cast<int32_t>(kMaxFrameMs));
  m_pInputManager->UpdateTouches();
  for (int i = 0; i < m_Components.Length(); ++i) {
    Component* component = m_Components[i];
    if (component == nullptr) continue;
    VUZ::Scene::UpdateInfo info(ms, 0, nullptr);
    component->OnUpdate(info);
  }
  DoTick(ms);
  if (m_pKeyboard != nullptr && m_pKeyboard->IsCreated()) m_pKeyboard->DoTick(ms);
  if (m_pPreviousPage != nullptr && m_pPreviousPage->IsHiding()) {
    m_pPreviousPage->DoTick(ms);
  }
  if (m_pCurrentPage != nullptr) m_pCurrentPage->DoTick(ms);
  if (m_bLongPressArmed) {
    m_nLongPressTime += ms;
    if (m_nLongPressTime > kLongPressMs) {
      m_bLongPressArmed = false;
      PerformInput(InputActions::IA_LONG_PRESS, nullptr, m_nLongPressX, m_nLongPressY, 0, 0.0f, nullptr);
    }
  }
}

bool Desktop::PerformPaint() {
  VUZ::Types::Color background = m_BkgColor;
  m_pGraphics->InitGraphics(background);
  VUZ::Types::DRect clip = m_Rect;
  Types::GraphicsInfo info(m_pGraphics, 0, 0, clip);
  m_pGraphics->SetDefaultClip();
  for (int i = 0; i < m_Components.Length(); ++i) {
    Component* component = m_Components[i];
    if (component == nullptr) continue;
    // The 2D pass has touched GL behind the 3D state cache.
    VUZ::Render::ManagerRender3d::InvalidateAll();
    component->OnPaint(info);
    m_pGraphics->Flush();
  }
  if (VUZ::Common::Control3D* first = GetComponent(0); first != nullptr && first->GetRenderer() != nullptr) {
    first->GetRenderer()->GetStats().m_nTriangles += m_nFrameTriangles;
  }
  m_pGraphics->BeginFrame();
  Types::GraphicsInfo treeInfo(m_pGraphics, 0, 0, clip);
  DoPaint(treeInfo);
  // Pages and the keyboard are roots of their own, painted over the tree.
  if (m_pPreviousPage != nullptr && m_pPreviousPage->IsHiding()) {
    Types::GraphicsInfo pageInfo(m_pGraphics, 0, 0, clip);
    m_pPreviousPage->DoPaint(pageInfo);
    m_pGraphics->Flush();
  }
  if (m_pCurrentPage != nullptr) {
    Types::GraphicsInfo pageInfo(m_pGraphics, 0, 0, clip);
    m_pCurrentPage->DoPaint(pageInfo);
    m_pGraphics->Flush();
  }
  if (m_pKeyboard != nullptr && m_pKeyboard->IsCreated()) {
    Types::GraphicsInfo keyboardInfo(m_pGraphics, 0, 0, clip);
    m_pKeyboard->DoPaint(keyboardInfo);
  }
  m_nFrameTriangles = m_pGraphics->EndFrame();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Input

void Desktop::doPerformInput(InputAction action, void* touch, int x, int y, int tapCount, float value,
                             void* extra) {
  // A retired finger's move or release is dropped by the touch table, and the input manager has
  // forgotten the finger.
  const bool retired =
      (action == InputActions::IA_RELEASED || action == InputActions::IA_MOVED) && IsRetired(touch);
  PerformInput(action, touch, x, y, tapCount, value, extra);
  if (retired) return;
  // A press that changed the screen retired its own finger: the input manager never takes it.
  if (BeginsTouch(action) && IsRetired(touch)) return;
  m_pInputManager->AddTouchEvent(action, touch, x, y);
}

void Desktop::RetireTouches() {
  ++s_nRetirements;
  bool any = false;
  for (int i = 0; i < kMaxTouchSlots; ++i) {
    if (m_Touches[i] == nullptr || m_TouchRetired[i]) continue;
    m_TouchRetired[i] = true;
    m_pInputManager->ForgetTouch(m_Touches[i]);
    any = true;
  }
  if (!any) return;
  // The long press is timed for a finger that is down, now retired; so is the mark of a receiver
  // that took the rest of a touch.
  m_bLongPressArmed = false;
  bHandledUntilReleased = false;
}

void Desktop::RetireTouch(void* touch) {
  if (touch == nullptr) return;
  for (int i = 0; i < kMaxTouchSlots; ++i) {
    if (m_Touches[i] != touch || m_TouchRetired[i]) continue;
    m_TouchRetired[i] = true;
    m_pInputManager->ForgetTouch(touch);
    if (m_pLongPressTouch == touch) m_bLongPressArmed = false;
    // The mark is cleared by any finger's release, which this finger's never reaches.
    bHandledUntilReleased = false;
    return;
  }
}

bool Desktop::IsRetired(void* touch) const {
  if (touch == nullptr) return false;
  for (int i = 0; i < kMaxTouchSlots; ++i) {
    if (m_Touches[i] == touch) return m_TouchRetired[i];
  }
  return false;
}

bool Desktop::AnyFingerLive() const {
  for (int i = 0; i < kMaxTouchSlots; ++i) {
    if (m_Touches[i] != nullptr && !m_TouchRetired[i]) return true;
  }
  return false;
}

uint32_t Desktop::FingerSerial(void* touch) const {
  if (touch == nullptr) return 0;
  if (touch == m_pLiftingTouch) return m_nLiftingSerial;
  for (int i = 0; i < kMaxTouchSlots; ++i) {
    if (m_Touches[i] == touch) return m_TouchRetired[i] ? 0 : m_TouchSerial[i];
  }
  return 0;
}

void Desktop::doPerformCancel(void* touch) {
  if (touch == nullptr) return;
  for (int i = 0; i < kMaxTouchSlots; ++i) {
    if (m_Touches[i] != touch || m_TouchRetired[i]) continue;
    const int32_t x = m_TouchLastX[i];
    const int32_t y = m_TouchLastY[i];
    RetireTouch(touch);
    if (m_bInputEnabled) OnAppTouchCancelled(touch, x, y);
    return;
  }
}

void Desktop::PerformInput(InputAction action, void* touch, int x, int y, int tapCount, float value,
                           void* extra) {
  // The table of touches that are down: a release or move of a touch it does not hold is dropped,
  // and a touch that begins (also as a double tap) needs a free slot.
  int slot = -1;
  // While a finger's release is delivered the finger still holds what it held (FingerSerial),
  // though its slot is free already.
  struct Lifting {
    Desktop* desktop;
    void* touch;
    uint32_t serial;
    ~Lifting() {
      desktop->m_pLiftingTouch = touch;
      desktop->m_nLiftingSerial = serial;
    }
  } const lifting{this, m_pLiftingTouch, m_nLiftingSerial};
  if (action == InputActions::IA_RELEASED || action == InputActions::IA_MOVED) {
    for (int i = 0; i < kMaxTouchSlots; ++i) {
      if (m_Touches[i] == touch) {
        slot = i;
        break;
      }
    }
    if (slot < 0) return;
    const bool retired = m_TouchRetired[slot];
    if (action == InputActions::IA_RELEASED) {
      m_Touches[slot] = nullptr;
      m_TouchRetired[slot] = false;
      if (touch != nullptr && !retired) {
        m_pLiftingTouch = touch;
        m_nLiftingSerial = m_TouchSerial[slot];
      }
    }
    // A finger that was down when the screen changed: its moves and release reach nothing.
    if (retired) return;
  } else if (BeginsTouch(action)) {
    // A touch that begins while its identity is still in the table ended unseen: the earlier
    // entry (retired or not) goes, so that the new touch's release finds its own slot.
    for (int i = 0; touch != nullptr && i < kMaxTouchSlots; ++i) {
      if (m_Touches[i] != touch) continue;
      m_Touches[i] = nullptr;
      m_TouchRetired[i] = false;
    }
    for (int i = 0; i < m_nTouchSlots; ++i) {
      if (m_Touches[i] == nullptr) {
        slot = i;
        break;
      }
    }
    if (slot < 0) return;
    m_Touches[slot] = touch;
    m_TouchRetired[slot] = false;
    m_TouchSerial[slot] = touch != nullptr ? ++m_nTouchSerials : 0;
    if (m_nTouchSerials == 0) m_TouchSerial[slot] = m_nTouchSerials = 1;  // 0 stands for none
  }

  if (!m_bInputEnabled) return;
  // The finger's own slot (its down point and latest point), -1 for a touch without identity.
  const int own = touch != nullptr ? slot : -1;

  if (action == InputActions::IA_IGNORE_UNTIL_PRESS) {
    m_bIgnoreUntilPress = true;
    return;
  }
  if (m_bIgnoreUntilPress) {
    if (action != InputActions::IA_RELEASED && action != InputActions::IA_PRESSED &&
        action != InputActions::IA_DOUBLE_TAP)
      return;
    m_bIgnoreUntilPress = false;
  }

  InputInfo info(action, x, y, touch, extra);

  // The long press is timed for the finger whose press armed it: only that finger's move away
  // from where it went down, or its release, disarms it.
  if (action == InputActions::IA_PRESSED && !m_bLongPressArmed) {
    m_bLongPressArmed = true;
    m_nLongPressTime = 0;
    m_nLongPressX = x;
    m_nLongPressY = y;
    m_pLongPressTouch = touch;
  }
  if (action == InputActions::IA_MOVED) {
    // A move that leaves the finger where it was is no move; one back onto the point where the
    // finger went down is (it may bring the finger back onto the key it pressed).
    const int32_t lastX = own >= 0 ? m_TouchLastX[own] : m_nLastX;
    const int32_t lastY = own >= 0 ? m_TouchLastY[own] : m_nLastY;
    if (std::abs(x - lastX) < 1 && std::abs(y - lastY) < 1) return;
    if (touch == m_pLongPressTouch &&
        (std::abs(x - m_nLongPressX) > kLongPressSlop || std::abs(y - m_nLongPressY) > kLongPressSlop)) {
      m_bLongPressArmed = false;
    }
  }
  if (action == InputActions::IA_RELEASED) {
    if (touch == m_pLongPressTouch) m_bLongPressArmed = false;
    bHandledUntilReleased = false;
  }
  if (bHandledUntilReleased) info.handled = true;

  // Movement from the finger's own previous point, and its drag from the point where it went
  // down: another finger's touches in between change neither.
  // (Touches without an identity share one record, the latest of any.)
  const bool moving = own >= 0 && !BeginsTouch(action);
  const int32_t lastX = moving ? m_TouchLastX[own] : m_nLastX;
  const int32_t lastY = moving ? m_TouchLastY[own] : m_nLastY;
  info.dx = x - lastX;
  info.dy = y - lastY;
  m_nLastX = x;
  m_nLastY = y;
  info.value = static_cast<int32_t>(value);
  info.tapCount = tapCount;

  if (BeginsTouch(action)) {
    m_nDownX = x;
    m_nDownY = y;
    info.downX = x;
    info.downY = y;
    if (own >= 0) {
      m_TouchDownX[own] = m_TouchLastX[own] = x;
      m_TouchDownY[own] = m_TouchLastY[own] = y;
    }
  } else if (action == InputActions::IA_MOVED || action == InputActions::IA_RELEASED) {
    const int32_t downX = own >= 0 ? m_TouchDownX[own] : m_nDownX;
    const int32_t downY = own >= 0 ? m_TouchDownY[own] : m_nDownY;
    info.dragX = x - downX;
    info.dragY = y - downY;
    info.downX = downX;
    info.downY = downY;
    if (own >= 0) {
      m_TouchLastX[own] = x;
      m_TouchLastY[own] = y;
    }
  }

  if (OnAppInput(info)) return;

  // A shown keyboard takes every event.
  if (m_pKeyboard != nullptr && m_pKeyboard->IsVisible() && m_pKeyboard->IsCreated()) {
    m_pKeyboard->DoInput(info);
    bHandledUntilReleased = info.handledUntilRelease;
    return;
  }

  if (m_pCurrentPage != nullptr) {
    Page* page = m_pCurrentPage;
    page->DoInput(info);
    if (info.index >= 0) info.handler = page;
    m_nPageInputIndex = info.index;
  } else {
    m_nPageInputIndex = -1;
  }

  DoInput(info);

  if (!info.handled && (m_pKeyboard == nullptr || !m_pKeyboard->IsVisible())) {
    for (int i = 0; i < m_Components.Length(); ++i) {
      Component* component = m_Components[i];
      if (component != nullptr) component->OnInput(info);
    }
  }
  bHandledUntilReleased = info.handledUntilRelease;
}

void Desktop::doPerformBackKey() {
  // While a native view covers the game its touches are off, and so is the back key.
  if (!m_bInputEnabled) return;
  // The key goes to the application alone, as what it is. Handed over as a touch it would be a
  // release that no finger made: every touch handler on the screen would see it (and a finger
  // still down would be taken for lifted), and a screen that has no back key would take it for a
  // tap.
  OnAppBackKey();
}

void Desktop::doPerformAccelerometerInput(float x, float y, float z) {
  OnPerformAccelerometerInput(x, y, z);
  m_pInputManager->updateAccelerometer(x, y, z);
}

void Desktop::OnPerformAccelerometerInput(float x, float y, float z) {
  if (IsShaking(m_LastAccel, x, y, z, kShakeEmit) && shakeCount > kShakeCountToEmit) {
    InputInfo shake(InputActions::IA_SHAKE, 0, 0, nullptr, nullptr);
    for (int i = 0; i < m_Components.Length(); ++i) {
      if (m_Components[i] != nullptr) m_Components[i]->OnInput(shake);
    }
    shakeCount = 0;
  } else if (IsShaking(m_LastAccel, x, y, z, kShakeGather)) {
    shakeCount += kShakeCountStep;
  } else if (!IsShaking(m_LastAccel, x, y, z, kShakeCalm) && shakeCount > 0) {
    --shakeCount;
  }
  m_LastAccel = VUZ::Math::Vector3(x, y, z);

  if (!m_bAccelerometer) return;
  InputInfo sample(InputActions::IA_ACCELEROMETER, 0, 0, nullptr, nullptr);
  sample.accelX = std::min(x + kAccelXBias, 1.0f);
  sample.accelY = y;
  sample.accelZ = z;
  for (int i = 0; i < m_Components.Length(); ++i) {
    if (m_Components[i] != nullptr) m_Components[i]->OnInput(sample);
  }
}

// ---------------------------------------------------------------------------------------------
// Pause and resume

void Desktop::PauseApplication() {
  m_bPaused = true;
  PauseApp();
}

void Desktop::ResumeApplication() {
  // Touches that were down when the application went away ended while no input came in: forget
  // them everywhere, so no finger reads as held and no long press fires for them.
  for (void*& touch : m_Touches) touch = nullptr;
  for (bool& retired : m_TouchRetired) retired = false;
  m_bLongPressArmed = false;
  m_pInputManager->ClearTouches();
  if (m_pPlatform->IsBusy()) return;
  ResumeApp();
  m_bPaused = false;
}

}  // namespace VUZ::GUI
