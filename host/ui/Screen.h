// Screen and Window: the device's main screen (bounds, scale, status bar orientation and
// visibility, the application frame) and the application's windows, index 0 first, with the key
// window (the one last made key) and the windows that carry an alert over the application. Changing
// the status bar orientation posts the device-orientation notice. Stands on View and
// NotificationCenter.
#pragma once

#include <memory>
#include <vector>

#include "host/ui/View.h"

namespace host::ui {

inline constexpr const char* kDeviceOrientationDidChange = "host.device.orientationDidChange";

// 1 portrait, 2 portrait upside down, 3 landscape right, 4 landscape left.
enum Orientation : int { kPortrait = 1, kPortraitUpsideDown = 2, kLandscapeRight = 3, kLandscapeLeft = 4 };

class Screen {
 public:
  static Screen& Main();
  // Back to a 320 x 480 portrait screen of scale 2 with the status bar shown (tests).
  static void ResetForTesting();

  Rect bounds() const { return bounds_; }
  void setBounds(Rect bounds) { bounds_ = bounds; }
  double scale() const { return scale_; }
  void setScale(double scale) { scale_ = scale; }
  int statusBarOrientation() const { return orientation_; }
  // Sets the orientation and posts kDeviceOrientationDidChange when it changed.
  void setStatusBarOrientation(int orientation);
  bool statusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
  double statusBarOrientationAnimationDuration() const { return 0.3; }
  // The screen less the status bar, in portrait coordinates.
  Rect applicationFrame() const;
  bool multitaskingSupported() const { return true; }

 private:
  Rect bounds_{0, 0, 320, 480};
  double scale_ = 2.0;
  int orientation_ = kPortrait;
  bool statusBarHidden_ = false;
};

class Window : public View {
 public:
  using View::View;
  // The application's windows in order of creation; made visible windows only.
  static const std::vector<std::shared_ptr<Window>>& Windows();
  static void RemoveAllWindowsForTesting();
  // Lists the window, shows it and makes it the key window.
  void makeKeyAndVisible();
  // The window last made key while it is still listed; null without one.
  static std::shared_ptr<Window> KeyWindow();
  // A window that shows an alert over the application (not one of the application's own).
  bool isAlertWindow() const { return alertWindow_; }
  void setAlertWindow(bool alert) { alertWindow_ = alert; }
  // The rendering of the whole window at the screen's scale.
  Canvas snapshot() const;

 private:
  bool alertWindow_ = false;
};

}  // namespace host::ui
