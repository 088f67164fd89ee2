// HostOverlay: the one installed layer.
#include "vuz/platform/HostOverlay.h"

namespace {
std::unique_ptr<HostOverlay>& Slot() {
  static std::unique_ptr<HostOverlay> overlay;
  return overlay;
}
}  // namespace

void HostOverlay::Install(std::unique_ptr<HostOverlay> overlay) {
  // The old layer goes before the new one is in place, so that two never live at once.
  Slot().reset();
  Slot() = std::move(overlay);
}

HostOverlay* HostOverlay::Current() {
  return Slot().get();
}

void HostOverlay::TerminateAndRelease() {
  std::unique_ptr<HostOverlay> overlay = std::move(Slot());
  if (overlay) overlay->terminateApp();
}
