#include "vuz/gui/HeldKey.h"

#include "vuz/gui/Desktop.h"
#include "vuz/gui/InputInfo.h"

namespace VUZ::GUI {

using VUZ::Managers::InputActions;

bool HeldKey::IsHeld() const {
  if (!held_ || retirements_ != Desktop::Retirements()) return false;
  if (serial_ == 0) return true;
  // The finger that took the key is still down, or is being lifted now, and was not retired.
  const Desktop* desktop = Desktop::Instance();
  return desktop != nullptr && desktop->FingerSerial(finger_) == serial_;
}

void HeldKey::Take(void* finger) {
  const Desktop* desktop = Desktop::Instance();
  // A retired finger's release never comes: it takes nothing.
  held_ = desktop == nullptr || !desktop->IsRetired(finger);
  finger_ = finger;
  retirements_ = Desktop::Retirements();
  serial_ = desktop != nullptr ? desktop->FingerSerial(finger) : 0;
}

bool HeldKey::Feed(const Types::InputInfo& info, bool inside) {
  switch (info.action) {
    case InputActions::IA_PRESSED:
    case InputActions::IA_DOUBLE_TAP:
    case InputActions::IA_MOVED:
      if (IsHeldByAnother(info.touch)) return false;
      if (inside) {
        Take(info.touch);
      } else {
        Reset();
      }
      return false;
    case InputActions::IA_RELEASED: {
      if (IsHeldByAnother(info.touch)) return false;
      const bool acts = inside && IsHeldBy(info.touch);
      Reset();
      return acts;
    }
    default:
      return false;
  }
}

}  // namespace VUZ::GUI
