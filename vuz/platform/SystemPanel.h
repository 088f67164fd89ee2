// SystemPanel: what the system's own panels over the game share (the nearby-peer picker's, the
// game service's leaderboard and achievement views). The OpenGL view paints a panel over the
// game's frame while it is up (a veil over the screen, a framed panel, one key that ends it), and
// the application delegate offers it every touch first: a panel is modal, so it takes each touch
// that begins while it is up (to its end, also if the panel goes meanwhile), and its key acts on
// the release of a finger that pressed it and is still on it. The game's fingers that are down
// when a panel comes up act on nothing more: the OpenGL view asks CameUp before each touch and
// frame and retires them. The device's back key is its key.
// Stands on host/ui's views, the view painter and the input manager's conversion of touches to
// the screen's points.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "host/gl/HostEvents.h"
#include "host/ui/Geometry.h"

namespace host::ui {
class Button;
class Label;
class Painter;
class View;
}  // namespace host::ui

namespace VUZ::Legacy {
class Graphics;
}

class ViewPainter;

class SystemPanel {
 public:
  // The panel's fill and rim, its key's (and the key's while pressed) and the veil over the game.
  static constexpr host::ui::Color kPanelColour{0.14, 0.17, 0.24, 1.0};
  static constexpr host::ui::Color kPanelRim{0.55, 0.62, 0.78, 1.0};
  static constexpr host::ui::Color kKeyColour{0.27, 0.33, 0.45, 1.0};
  static constexpr host::ui::Color kKeyPressedColour{0.42, 0.50, 0.66, 1.0};
  static constexpr host::ui::Color kKeyRim{0.70, 0.76, 0.88, 1.0};
  static constexpr host::ui::Color kVeil{0.0, 0.0, 0.0, 0.45};

  virtual ~SystemPanel();
  SystemPanel(const SystemPanel&) = delete;
  SystemPanel& operator=(const SystemPanel&) = delete;

  // Paints the panel with the Desktop's 2D context (between its BeginFrame and EndFrame) while it
  // is up; nothing otherwise.
  void Paint(VUZ::Legacy::Graphics& graphics);
  // The same into one of host/ui's painters (a headless canvas, or what a test records).
  void Paint(host::ui::Painter& painter);
  // A touch in the view's points; true when the panel took it (the game then never sees it).
  bool HandleTouch(const host::gl::Touch& touch);
  // The device's back key: the panel's key, while it is up. True when the panel took it (the
  // game then never hears it).
  bool HandleBackKey();
  // The panel came up since the previous call (false while it stays up or stays down).
  bool CameUp();

 protected:
  SystemPanel();

  // Whether the panel is up now.
  virtual bool Up() const = 0;
  // Builds the view tree for a screen of width x height points: Root() and Key() are set.
  virtual void Build(double width, double height) = 0;
  // Called before each paint, after Build when needed: moving parts follow the moment.
  virtual void WillPaint() {}
  // Where the key lies on a screen of width x height points.
  virtual host::ui::Rect KeyRect(double width, double height) const = 0;
  // The key was tapped; the back key was pressed.
  virtual void KeyTapped() = 0;
  virtual void BackKeyPressed() = 0;
  // A finger of the panel moved from `from` to `to` (screen points); `began` is where it went down.
  virtual void FingerMoved(host::ui::Point began, host::ui::Point from, host::ui::Point to) {
    (void)began, (void)from, (void)to;
  }

  // The next paint builds the view tree afresh.
  void Rebuild() { root_.reset(); }
  void SetRoot(std::shared_ptr<host::ui::View> root, std::shared_ptr<host::ui::Button> key);
  double ScreenWidth() const;
  double ScreenHeight() const;

  // A panel of at most maxWidth x maxHeight points centred on a screen of width x height points,
  // leaving at least the margins beside and above and below it.
  static host::ui::Rect CentredPanel(double width, double height, double maxWidth, double maxHeight,
                                     double sideMargin, double topMargin);
  // The title's line at the top of a panel: inset 10 points beside it and 14 below its top edge,
  // `height` points high.
  static host::ui::Rect TitleLine(const host::ui::Rect& panel, double height);
  // Parts: the veil over a screen (the root of the tree), the framed panel, a line of white text
  // (centred in its rect when asked) and the key with its title.
  static std::shared_ptr<host::ui::View> MakeVeil(double width, double height);
  static std::shared_ptr<host::ui::View> MakePanel(const host::ui::Rect& rect);
  static std::shared_ptr<host::ui::Label> MakeText(const host::ui::Rect& rect, const std::string& text,
                                                   double size, bool bold, bool centred = false);
  // How every panel's tree begins: the veil over a screen of width x height points (the root,
  // returned), the framed panel at `panel` on it and the panel's bold title centred in `titleRect`.
  static std::shared_ptr<host::ui::View> MakeVeiledPanel(double width, double height,
                                                         const host::ui::Rect& panel,
                                                         const host::ui::Rect& titleRect,
                                                         const std::string& title, double titleSize);
  static std::shared_ptr<host::ui::Button> MakeKey(const host::ui::Rect& rect, const std::string& title);
  // text cut to fit `width` points in the font, ending in "..." when cut.
  static std::string Fit(const std::string& text, double size, bool bold, double width);

 private:
  struct Finger {
    host::ui::Point began;
    host::ui::Point last;
    bool beganOnKey = false;
    bool onKey = false;
  };
  // Builds the tree when needed and readies it for a paint; false while the panel is down.
  bool ReadyToPaint();
  host::ui::Point ScreenPoint(const host::gl::Touch& touch) const;
  bool KeyPressed() const;

  std::unique_ptr<ViewPainter> painter_;
  VUZ::Legacy::Graphics* painterGraphics_ = nullptr;
  std::shared_ptr<host::ui::View> root_;
  std::shared_ptr<host::ui::Button> key_;
  double builtWidth_ = 0, builtHeight_ = 0;
  std::map<uint64_t, Finger> fingers_;
  bool wasUp_ = false;  // whether the panel was up at the previous CameUp
};
