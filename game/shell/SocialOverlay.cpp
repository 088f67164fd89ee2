// SocialOverlay: the installed factory.
#include "game/shell/SocialOverlay.h"

#include <utility>

namespace {
SocialOverlayFactory& Factory() {
  // Built on the first call, so a factory can be installed even while other files' static objects
  // are being constructed.
  static SocialOverlayFactory factory;
  return factory;
}
}  // namespace

void SetSocialOverlayFactory(SocialOverlayFactory factory) {
  Factory() = std::move(factory);
}

bool CreateSocialOverlay() {
  if (!Factory()) return false;
  Factory()();
  return true;
}
