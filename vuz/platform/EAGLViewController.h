// EAGLViewController: the root controller that holds the view and answers the rotation
// questions from the bundle's information file (the supported orientations, the tablet's own
// list on tablets). It keeps the engine's landscape orientation (HardwareDevice) in step with
// the device's, and tells the views over it that the device turned (InputView's notification).
// One instance at most. Created by GameAppDelegate; stands on EAGLView, HardwareDevice,
// host::NotificationCenter, host::PropertyList, host::Paths and host::Log.
#pragma once

#include <memory>
#include <string>
#include <vector>

class EAGLView;

class EAGLViewController {
 public:
  // Interface orientations (1 to 4), and the masks of supported orientations.
  enum Orientation : int {
    kPortrait = 1,
    kPortraitUpsideDown = 2,
    kLandscapeRight = 3,
    kLandscapeLeft = 4,
  };
  static constexpr int kLandscapeMask = 24;

  // init: null, logged "You should only have one instance of EAGLviewController", when one
  // exists. Otherwise reads the orientation list from the bundle's "Info.plist"
  // ("UISupportedInterfaceOrientations~ipad" on tablets, else "UISupportedInterfaceOrientations")
  // and becomes the shared instance.
  static std::unique_ptr<EAGLViewController> init();
  ~EAGLViewController();
  EAGLViewController(const EAGLViewController&) = delete;
  EAGLViewController& operator=(const EAGLViewController&) = delete;

  // The one instance; null, logged "You have no instance of EAGLViewController", when none.
  static EAGLViewController* sharedEAGLViewController();

  void setView(EAGLView* view) { m_pView = view; }
  EAGLView* view() const { return m_pView; }

  int supportedInterfaceOrientations() const { return kLandscapeMask; }
  // Yes exactly when the list names the orientation and no other orientation is forced; a yes
  // also makes it the status-bar orientation.
  bool shouldAutorotateToInterfaceOrientation(int orientation);
  // Landscape left sets the engine orientation 1, landscape right 2; others leave it. Every turn
  // posts InputView::kOrientationDidChange, so native fields over the view attach again.
  void willRotateToInterfaceOrientation(int orientation, double duration);
  void forceOrientation(int orientation);
  void stopForcingOrientaion();

  // The name of an orientation 1 to 4 in the information file ("" for others).
  static const char* OrientationName(int orientation);

  int statusBarOrientation() const { return m_nStatusBarOrientation; }
  const std::vector<std::string>& orientationArray() const { return m_OrientationArray; }

  std::vector<std::string> m_OrientationArray;
  bool m_bForcedOtherOrientation = false;
  int m_nLastinterfaceOrientation = kLandscapeRight;

 private:
  EAGLViewController() = default;

  EAGLView* m_pView = nullptr;  // not owned
  int m_nStatusBarOrientation = kLandscapeRight;
};
