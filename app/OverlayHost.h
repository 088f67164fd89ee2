// OverlayHost: the social overlay over the game's view:
// the overlay controller (the global zuzViewController) with its view in a 320 x 480 point window
// of host views, the profile store handed to the service client, and the engine's host layer
// (HostOverlay) that paints the window with the Desktop's 2D context, fitted and centred on the
// game's screen, offers it the touches that land on its views, and sends terminateApp before
// the release. A finger acts only where it went down: on the page it touched, while that page is
// on show (a page switch or the panel closing lets its buttons go without acting), and the panel
// opening retires the game's fingers that are down. Made by MakeSocialOverlay. Stands on the
// overlay, host/ui, the Desktop and the view painter of vuz/platform.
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
  // Where the overlay stands: the page on show, the panel open (1), closing (2) or closed (0),
  // the page it is asked to switch to (a button or the tab strip names it before the page leaves)
  // and whether the page is leaving.
  struct Stand {
    const void* page = nullptr;
    int state = 0;
    const void* next = nullptr;
    bool leaving = false;
    bool operator==(const Stand&) const = default;
  };
  Stand CurrentStand() const;
  // The touch as the overlay's views take it (HandleTouch less the game's retirement).
  bool Dispatch(const host::gl::Touch& touch);
  // What each finger the overlay took went down on: the view, and the scroll view it drags (with
  // the finger's last point) when it went down on no control, and where the overlay stood then.
  struct Finger {
    std::weak_ptr<host::ui::View> view;
    std::weak_ptr<host::ui::ScrollView> scroll;
    host::ui::Point last;
    Stand stand;
  };
  // The overlay no longer stands where the finger went down: the view it held is let go without
  // acting, and the finger's later events are swallowed until it ends.
  static void Retire(Finger& finger);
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
