#include "vuz/gui/HeldKey.h"

#include "vuz/gui/Desktop.h"
#include "vuz/gui/InputInfo.h"

namespace VUZ::GUI {

using VUZ::Managers::InputActions;

bool HeldKey::IsHeld() const {
  return held_ && retirements_ == Desktop::Retirements();
}

void HeldKey::Take(void* finger) {
  held_ = true;
  finger_ = finger;
  retirements_ = Desktop::Retirements();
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
