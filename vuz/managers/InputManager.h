// InputManager: a per-frame picture of up to five fingers for code that polls input (is finger 0
// down, was it released this frame). The Desktop creates it, hands it every event after its own
// dispatch, and refreshes it at the start of each update, so one frame sees one consistent state;
// it tells the manager where its input switch lives, so events are dropped while input is off.
// It also converts touch positions from view points to logical screen coordinates. Stands on the
// input action codes (InputAction.h), HardwareDevice and Vector3.
#pragma once

#include <cstdint>

#include "vuz/managers/InputAction.h"
#include "vuz/math/Vector3.h"

namespace VUZ::GUI {
class Desktop;
}  // namespace VUZ::GUI

namespace VUZ::Managers {

class InputManager : public InputActions {
 public:
  static constexpr int kMaxTouches = 5;
  static constexpr int kMaxDeferred = 10;

  // One finger slot, or one queued event.
  struct TDataTouch {
    int32_t state = IA_NONE;  // an InputAction code
    int32_t x = -1;
    int32_t y = -1;
    void* touch = nullptr;  // the platform touch object, compared by address only

    void SetDataTouch(InputAction action, int nx, int ny, void* t) {
      state = action;
      x = nx;
      y = ny;
      touch = t;
    }
  };

  // Five slots, an empty queue of ten entries; every slot starts released-and-reported. `desktop`
  // is the owner (kept, never used here); `inputEnabled`, when given, is the owner's input switch
  // (the Desktop's m_bInputEnabled), read on every event; without it input is always on.
  explicit InputManager(VUZ::GUI::Desktop* desktop, const bool* inputEnabled = nullptr);
  ~InputManager();
  InputManager(const InputManager&) = delete;
  InputManager& operator=(const InputManager&) = delete;

  // Every slot becomes released-and-reported (free one frame later), at (-1, -1), no identity.
  void ClearTouches();
  // Forgets a finger that is down (the Desktop retired it at a change of screen): its slot becomes
  // released-and-reported (free one frame later, and never read as touching or released) and its
  // queued events are dropped. Nothing for a null identity or a finger it does not hold.
  void ForgetTouch(void* touch);
  // Queues the event for the next update; dropped while the owner's input is off or when ten
  // events are already queued.
  void AddTouchEvent(InputAction action, void* touch, int x, int y);
  // Ages every slot by one frame, then applies the queued events in arrival order.
  void UpdateTouches();
  // Applies one event to the slots.
  void AddTouchEventDeferred(InputAction action, void* touch, int x, int y);
  // Keeps the latest accelerometer reading.
  void updateAccelerometer(float x, float y, float z) { m_Accelerometer = VUZ::Math::Vector3(x, y, z); }

  // Polls. A valid slot is in use (neither free nor released-and-reported).
  bool isValidTouch(int i) const;
  bool IsTouchTouching(int i) const;
  bool IsTouchReleased(int i) const;
  const TDataTouch& GetTouch(int i) const { return m_Touches[i]; }
  int GetTouchCount() const { return m_nTouchCount; }
  // Number of slots in use, 1 to 5.
  void SetTouchCount(int n);
  int GetDeferredCount() const { return m_nDeferredCount; }
  const VUZ::Math::Vector3& GetAccelerometer() const { return m_Accelerometer; }

  // View points to logical screen coordinates, truncated toward zero.
  static void ConvertInputCoords(int& outX, int& outY, int x, int y);

  VUZ::GUI::Desktop* m_pDesktop;  // the owner
  const bool* m_pInputEnabled;    // the owner's input switch; null: always on
  int32_t m_nTouchCount = kMaxTouches;
  TDataTouch m_Touches[kMaxTouches];
  VUZ::Math::Vector3 m_Accelerometer;
  int32_t m_nDeferredCount = 0;
  TDataTouch* m_pDeferred[kMaxDeferred] = {};  // owned

 private:
  // The slot an event goes to, or -1 when it has none.
  int FindSlot(InputAction action, void* touch) const;
};

}  // namespace VUZ::Managers
