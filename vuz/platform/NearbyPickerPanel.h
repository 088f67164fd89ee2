// NearbyPickerPanel: the nearby-peer picker as the player sees it, the system's own panel. While
// a picker of host/services looks for peers, the OpenGL view paints a veil and a panel over the
// game's frame (the game goes on updating and drawing under it) saying that it is looking for
// nearby players, with three dots that light in turn and a Cancel key. The application delegate
// offers it every touch first: the picker is modal, so it takes each touch that begins while it
// shows (to its end, also if the panel goes meanwhile), and a tap that begins and ends on Cancel
// cancels the picker, which the session then reports as the player's cancel. Its words are the
// system's, not the game's texts. Stands on host/services' picker, host/ui's views, the view
// painter and the input manager's conversion of touches to the screen's points.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "host/gl/HostEvents.h"
#include "host/ui/Geometry.h"

namespace host::ui {
class Button;
class View;
}  // namespace host::ui

namespace VUZ::Legacy {
class Graphics;
}

class ViewPainter;

class NearbyPickerPanel {
 public:
  static constexpr const char* kTitle = "Looking for nearby players...";
  static constexpr const char* kCancel = "Cancel";
  // The panel's fill, its Cancel key's and the key's while pressed; the veil over the game.
  static constexpr host::ui::Color kPanelColour{0.14, 0.17, 0.24, 1.0};
  static constexpr host::ui::Color kKeyColour{0.27, 0.33, 0.45, 1.0};
  static constexpr host::ui::Color kKeyPressedColour{0.42, 0.50, 0.66, 1.0};
  static constexpr host::ui::Color kVeil{0.0, 0.0, 0.0, 0.45};
  // The dots light in turn, each this long.
  static constexpr double kDotStepMs = 300.0;

  // Where the panel's parts lie on a screen of width x height points.
  struct Layout {
    host::ui::Rect panel;
    host::ui::Rect title;
    host::ui::Rect dots;
    host::ui::Rect cancel;
  };
  static Layout LayoutFor(double width, double height);

  NearbyPickerPanel();
  ~NearbyPickerPanel();
  NearbyPickerPanel(const NearbyPickerPanel&) = delete;
  NearbyPickerPanel& operator=(const NearbyPickerPanel&) = delete;

  // True while a picker is on screen.
  static bool Showing();
  // Paints the panel with the Desktop's 2D context (between its BeginFrame and EndFrame) while a
  // picker is on screen; nothing otherwise.
  void Paint(VUZ::Legacy::Graphics& graphics);
  // A touch in the view's points; true when the panel took it (the game then never sees it).
  bool HandleTouch(const host::gl::Touch& touch);
  // The device's back key while the picker shows: its Cancel, as a tap on that key. True when the
  // panel took it (the game then never hears it).
  bool HandleBackKey();

 private:
  struct Finger {
    bool beganOnCancel = false;
    bool onCancel = false;
  };
  void Build(double width, double height);
  host::ui::Point ScreenPoint(const host::gl::Touch& touch) const;
  bool CancelPressed() const;

  std::unique_ptr<ViewPainter> painter_;
  VUZ::Legacy::Graphics* painterGraphics_ = nullptr;
  std::shared_ptr<host::ui::View> root_;
  std::shared_ptr<host::ui::Button> cancel_;
  std::shared_ptr<host::ui::View> dots_[3];
  double builtWidth_ = 0, builtHeight_ = 0;
  std::map<uint64_t, Finger> fingers_;
};
