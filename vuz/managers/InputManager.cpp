#include "vuz/managers/InputManager.h"

#include <utility>

#include "vuz/common/HardwareDevice.h"

namespace VUZ::Managers {

using VUZ::Common::HardwareDevice;

InputManager::InputManager(VUZ::GUI::Desktop* desktop, const bool* inputEnabled)
    : m_pDesktop(desktop), m_pInputEnabled(inputEnabled) {
  for (TDataTouch*& entry : m_pDeferred) entry = new TDataTouch();
  m_nTouchCount = kMaxTouches;
  m_nDeferredCount = 0;
  ClearTouches();
}

InputManager::~InputManager() {
  for (TDataTouch*& entry : m_pDeferred) {
    delete entry;
    entry = nullptr;
  }
}

void InputManager::ClearTouches() {
  for (TDataTouch& slot : m_Touches) slot.SetDataTouch(IA_RELEASE_REPORTED, -1, -1, nullptr);
}

void InputManager::SetTouchCount(int n) {
  if (n < 1) n = 1;
  if (n > kMaxTouches) n = kMaxTouches;
  m_nTouchCount = n;
}

void InputManager::AddTouchEvent(InputAction action, void* touch, int x, int y) {
  if (m_pInputEnabled != nullptr && !*m_pInputEnabled) return;
  // A burst of more events than the queue holds between two frames loses the later ones.
  if (m_nDeferredCount >= kMaxDeferred) return;
  m_pDeferred[m_nDeferredCount]->SetDataTouch(action, x, y, touch);
  ++m_nDeferredCount;
}

void InputManager::ForgetTouch(void* touch) {
  if (touch == nullptr) return;
  for (TDataTouch& slot : m_Touches) {
    if (slot.touch == touch) slot.SetDataTouch(IA_RELEASE_REPORTED, -1, -1, nullptr);
  }
  // The queue keeps the other fingers' events in their order; the entries stay owned.
  int kept = 0;
  for (int i = 0; i < m_nDeferredCount; ++i) {
    if (m_pDeferred[i]->touch == touch) continue;
    std::swap(m_pDeferred[kept], m_pDeferred[i]);
    ++kept;
  }
  m_nDeferredCount = kept;
}

void InputManager::UpdateTouches() {
  for (TDataTouch& slot : m_Touches) {
    switch (slot.state) {
      case IA_RELEASE_REPORTED:
        slot.state = IA_NONE;
        slot.x = -1;
        slot.y = -1;
        break;
      case IA_RELEASED:
        slot.state = IA_RELEASE_REPORTED;
        break;
      case IA_PRESSED:
      case IA_MOVED:
        slot.state = IA_HELD;
        break;
      default:
        break;
    }
  }
  for (int i = 0; i < m_nDeferredCount; ++i) {
    const TDataTouch& event = *m_pDeferred[i];
    AddTouchEventDeferred(static_cast<InputAction>(event.state), event.touch, event.x, event.y);
  }
  m_nDeferredCount = 0;
}

int InputManager::FindSlot(InputAction action, void* touch) const {
  if (touch == nullptr) return 0;
  // A touch that begins as a double tap takes a slot like a plain press, so that its moves and its
  // release are tracked.
  const bool begins = action == IA_PRESSED || action == IA_DOUBLE_TAP;
  for (int i = 0; i < m_nTouchCount; ++i) {
    if (m_Touches[i].touch == touch) return i;
    if (begins && m_Touches[i].state == IA_NONE) return i;
  }
  return -1;
}

void InputManager::AddTouchEventDeferred(InputAction action, void* touch, int x, int y) {
  const int i = FindSlot(action, touch);
  if (i < 0) return;
  TDataTouch& slot = m_Touches[i];
  switch (action) {
    case IA_RELEASED:
      if (slot.state == IA_RELEASE_REPORTED) return;
      slot.SetDataTouch(IA_RELEASED, x, y, nullptr);
      break;
    case IA_MOVED:
      if (slot.state == IA_PRESSED || slot.state == IA_MOVED || slot.state == IA_HELD) {
        slot.state = IA_MOVED;
        slot.x = x;
        slot.y = y;
      }
      break;
    case IA_PRESSED:
    case IA_DOUBLE_TAP:
      // The slot reads as pressed whichever way the touch began.
      slot.SetDataTouch(IA_PRESSED, x, y, touch);
      break;
    default:
      break;
  }
}

bool InputManager::isValidTouch(int i) const {
  if (i < 0 || i >= m_nTouchCount) return false;
  const int32_t state = m_Touches[i].state;
  return state != IA_NONE && state != IA_RELEASE_REPORTED;
}

bool InputManager::IsTouchTouching(int i) const {
  if (!isValidTouch(i)) return false;
  const int32_t state = m_Touches[i].state;
  return state == IA_PRESSED || state == IA_MOVED || state == IA_HELD;
}

bool InputManager::IsTouchReleased(int i) const {
  return isValidTouch(i) && m_Touches[i].state == IA_RELEASED;
}

void InputManager::ConvertInputCoords(int& outX, int& outY, int x, int y) {
  int w = 0;
  int h = 0;
  int pw = 0;
  int ph = 0;
  float scale = 1.0f;
  HardwareDevice::GetSize(w, h, pw, ph, scale);
  // The view's points are pixels at the content scale; the screen's points fill the view's
  // rectangle, as the 2D context draws them.
  int vx = 0, vy = 0, vw = 0, vh = 0;
  HardwareDevice::GetViewport(vx, vy, vw, vh);
  // A device that reports no size would divide by zero; treat it as one point per pixel.
  const double kx = vw > 0 && w > 0 ? static_cast<double>(w) / vw : 1.0;
  const double ky = vh > 0 && h > 0 ? static_cast<double>(h) / vh : 1.0;
  const double s = scale > 0.0f ? scale : 1.0;
  if (HardwareDevice::HasRotation()) {
    outX = static_cast<int>((static_cast<double>(y) * s - vx) * kx);
    outY = static_cast<int>((static_cast<double>(ph - x) * s - vy) * ky);
  } else {
    outX = static_cast<int>((static_cast<double>(x) * s - vx) * kx);
    outY = static_cast<int>((static_cast<double>(y) * s - vy) * ky);
  }
}

}  // namespace VUZ::Managers
