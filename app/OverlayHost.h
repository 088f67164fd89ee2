// OverlayHost: the social overlay over the game's view:
// the overlay controller (the global zuzViewController) with its view in a 320 x 480 point window
// of host views, the profile store handed to the service client, and the engine's host layer
// (HostOverlay) that paints the window with the Desktop's 2D context, fitted and centred on the
// game's screen, offers it the touches that land on its views, and sends terminateApp before
// the release. Made by MakeSocialOverlay. Stands on the overlay, host/ui and
// the view painter of vuz/platform.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/ui/Geometry.h"
#include "vuz/platform/HostOverlay.h"
#include "vuz/platform/ViewPainter.h"

namespace host::ui {
class ScrollView;
class TextField;
class TextInput;
class View;
class Window;
}  // namespace host::ui

class ZUZViewController;

namespace app {

class OverlayHost : public HostOverlay {
 public:
  // The overlay's screen, in points.
  static constexpr double kWidth = 320;
  static constexpr double kHeight = 480;

  OverlayHost();
  // Releases the controller (and clears zuzViewController).
  ~OverlayHost() override;
  OverlayHost(const OverlayHost&) = delete;
  OverlayHost& operator=(const OverlayHost&) = delete;

  void Paint(VUZ::Legacy::Graphics& graphics) override;
  bool HandleTouch(const host::gl::Touch& touch) override;
  void terminateApp() override;

  ZUZViewController* controller() const { return controller_; }
  // Follows the overlay's first responder with the host's text entry (Paint and touches call it).
  void SyncTextEntry();
  host::ui::TextInput* textEntry() const { return entry_.get(); }
  host::ui::Window& window() const { return *window_; }
  // Game points to overlay points, as last painted (the identity before the first paint).
  host::ui::Transform fromScreen() const { return fromScreen_; }

 private:
  std::shared_ptr<host::ui::Window> window_;
  ZUZViewController* controller_ = nullptr;
  std::unique_ptr<ViewPainter> painter_;
  VUZ::Legacy::Graphics* painterGraphics_ = nullptr;
  host::ui::Transform fromScreen_;
  bool painted_ = false;
  // What each finger the overlay took went down on: the view, and the scroll view it drags (with
  // the finger's last point) when it went down on no control.
  struct Finger {
    std::weak_ptr<host::ui::View> view;
    std::weak_ptr<host::ui::ScrollView> scroll;
    host::ui::Point last;
  };
  std::map<uint64_t, Finger> touches_;
  // The host's text entry for the field with the keyboard, and the field's text it last saw.
  std::unique_ptr<host::ui::TextInput> entry_;
  std::weak_ptr<host::ui::TextField> entryField_;
  std::string entryText_;
};

// Makes an OverlayHost and installs it as the engine's host overlay. The game itself does not
// make one; what embeds the overlay calls this.
void MakeSocialOverlay();

}  // namespace app
