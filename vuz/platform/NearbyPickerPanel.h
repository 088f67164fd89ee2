// NearbyPickerPanel: the nearby-peer picker as the player sees it, a system panel. While a picker
// of host/services looks for peers, the OpenGL view paints a veil and a panel over the game's
// frame (the game goes on updating and drawing under it) saying that it is looking for nearby
// players, with three dots that light in turn and a Cancel key; a tap on Cancel (or the back key)
// cancels the picker, which the session then reports as the player's cancel. Its words are the
// system's, not the game's texts. Stands on SystemPanel and host/services' picker.
#pragma once

#include <memory>

#include "host/ui/Geometry.h"
#include "vuz/platform/SystemPanel.h"

namespace host::ui {
class View;
}

class NearbyPickerPanel : public SystemPanel {
 public:
  static constexpr const char* kTitle = "Looking for nearby players...";
  static constexpr const char* kCancel = "Cancel";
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
  ~NearbyPickerPanel() override;

  // True while a picker is on screen.
  static bool Showing();

 protected:
  bool Up() const override { return Showing(); }
  void Build(double width, double height) override;
  void WillPaint() override;
  host::ui::Rect KeyRect(double width, double height) const override {
    return LayoutFor(width, height).cancel;
  }
  void KeyTapped() override;
  void BackKeyPressed() override;

 private:
  std::shared_ptr<host::ui::View> dots_[3];
};
