// PausedPanel: the sign that the application is paused (P in the window, the window losing focus,
// a script's "pause"), a system panel. While the Desktop is paused no frame is updated or drawn,
// so the OpenGL view paints the frame as it stands once more with this over it: the veil and a
// panel saying "Paused" and how to go on. It is the one panel on show: a round paints itself
// dimmed under it, without the pause menu's keys or any panel of its own, which come back once
// the application goes on. It takes no touch (the window takes none while paused) and has no
// key. Its words are the system's, not the game's texts. Stands on SystemPanel.
#pragma once

#include "host/ui/Geometry.h"
#include "vuz/platform/SystemPanel.h"

class PausedPanel : public SystemPanel {
 public:
  static constexpr const char* kTitle = "Paused";
  static constexpr const char* kHint = "Press P to play on";
  // Their sizes, both among the sizes the bundle's panel fonts have.
  static constexpr double kTitleSize = 20, kHintSize = 14;

  // Where the panel's parts lie on a screen of width x height points.
  struct Layout {
    host::ui::Rect panel;
    host::ui::Rect title;
    host::ui::Rect hint;
  };
  static Layout LayoutFor(double width, double height);

  PausedPanel();
  ~PausedPanel() override;

  // The view shows the panel while this is set (the Desktop is paused).
  void SetUp(bool up) { up_ = up; }
  bool IsSetUp() const { return up_; }

 protected:
  bool Up() const override { return up_; }
  void Build(double width, double height) override;
  host::ui::Rect KeyRect(double, double) const override { return {}; }
  void KeyTapped() override {}
  void BackKeyPressed() override {}

 private:
  bool up_ = false;
};
