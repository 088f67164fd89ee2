// HostOverlay: a layer of host views over the game's view (the social overlay), as the engine's
// host sees it. The OpenGL view paints it over every frame after the Desktop, the application
// delegate offers it each touch before the game and, when the application terminates, sends it
// terminateApp and then releases it. The program installs one when the game asks for its overlay
// (app/); none is installed otherwise, and then all of this does nothing. Stands on the legacy
// Graphics and host::gl's touches.
#pragma once

#include <memory>

#include "host/gl/HostEvents.h"

namespace VUZ::Legacy {
class Graphics;
}

class HostOverlay {
 public:
  virtual ~HostOverlay() = default;

  // Paints the layer with the Desktop's 2D context, between its BeginFrame and EndFrame.
  virtual void Paint(VUZ::Legacy::Graphics& graphics) = 0;
  // A touch in window points; true when the layer took it (the game then never sees it).
  virtual bool HandleTouch(const host::gl::Touch& touch) {
    (void)touch;
    return false;
  }
  // The application is about to end.
  virtual void terminateApp() {}

  // Installs the layer, releasing the one before (null: none).
  static void Install(std::unique_ptr<HostOverlay> overlay);
  // The installed layer, or null.
  static HostOverlay* Current();
  // terminateApp to the installed layer, then its release; nothing when none is installed.
  static void TerminateAndRelease();
};
