/*
 * Answers rotation questions from a list of orientation names that is read from the bundle once,
 * when the controller is made. The file-level pointer lets other code reach the one controller
 * without owning it: the caller of init owns it, and the destructor clears the pointer. A granted
 * rotation is recorded as the status-bar orientation, while a forced one replaces that value and
 * refuses rotations until the forcing stops.
 */
#include "vuz/platform/EAGLViewController.h"

#include "host/core/Log.h"
#include "host/core/NotificationCenter.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/Value.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/SysInputBox.h"

namespace {

constexpr const char* kLogTag = "EAGLViewController";
constexpr const char* kOrientationsKey = "UISupportedInterfaceOrientations";
constexpr const char* kTabletOrientationsKey = "UISupportedInterfaceOrientations~ipad";

EAGLViewController* viewControllerInstance = nullptr;

// The tablet device classes (the large logical screen) use the information file's tablet list.
bool IsPadIdiom() {
  const int target = VUZ::Common::HardwareDevice::GetTarget();
  return target == 2 || target == 6;
}

}  // namespace

std::unique_ptr<EAGLViewController> EAGLViewController::init() {
  if (viewControllerInstance != nullptr) {
    host::Log::Warningf(kLogTag, "You should only have one instance of EAGLviewController");
    return nullptr;
  }
  host::Log::Infof(kLogTag, "init eaglviewcontroller");
  std::unique_ptr<EAGLViewController> controller(new EAGLViewController());

  const std::string path = host::Paths::Current().bundleFile("Info.plist");
  host::Log::Infof(kLogTag, "final path: %s", path.c_str());
  host::Value info;
  // A non-null result is an error. It is only logged: the controller is still made, with an empty
  // list that refuses every rotation.
  if (host::ErrorPtr error = host::PropertyList::ReadFromFile(path, info)) {
    host::Log::Warningf(kLogTag, "no information file read from %s: %s", path.c_str(),
                        error->description().c_str());
  } else if (info.isDictionary()) {
    // One key is looked up, with no fall-back to the other: a tablet whose own list is absent ends
    // up with no orientations.
    const host::Value* list =
        info.asDictionary().find(IsPadIdiom() ? kTabletOrientationsKey : kOrientationsKey);
    if (list != nullptr && list->isArray()) {
      for (const host::Value& entry : list->asArray()) {
        if (entry.isString()) controller->m_OrientationArray.push_back(entry.asString());
      }
    }
  }
  std::string names;
  for (const std::string& name : controller->m_OrientationArray) names += (names.empty() ? "" : ", ") + name;
  host::Log::Infof(kLogTag, "orientation array: (%s)", names.c_str());

  // Set only once the list is filled. The raw pointer stays good after the return, since moving
  // the unique_ptr does not move the object.
  viewControllerInstance = controller.get();
  return controller;
}

EAGLViewController::~EAGLViewController() {
  if (viewControllerInstance == this) viewControllerInstance = nullptr;
}

EAGLViewController* EAGLViewController::sharedEAGLViewController() {
  if (viewControllerInstance == nullptr)
    host::Log::Warningf(kLogTag, "You have no instance of EAGLViewController");
  return viewControllerInstance;
}

const char* EAGLViewController::OrientationName(int orientation) {
  switch (orientation) {
    case kPortrait:
      return "UIInterfaceOrientationPortrait";
    case kPortraitUpsideDown:
      return "UIInterfaceOrientationPortraitUpsideDown";
    case kLandscapeRight:
      return "UIInterfaceOrientationLandscapeRight";
    case kLandscapeLeft:
      return "UIInterfaceOrientationLandscapeLeft";
    default:
      return "";
  }
}

bool EAGLViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
  host::Log::Debugf(kLogTag, "orientation: %d", orientation);
  host::Log::Debugf(kLogTag, "count : %d", static_cast<int>(m_OrientationArray.size()));
  // Tested before the list, so a query during forcing cannot overwrite the forced status-bar
  // orientation.
  if (m_bForcedOtherOrientation) return false;
  const std::string name = OrientationName(orientation);
  // Without this an empty entry in the list would match a number outside 1 to 4, such as 0.
  if (name.empty()) return false;
  for (const std::string& entry : m_OrientationArray) {
    if (entry == name) {
      m_nStatusBarOrientation = orientation;
      return true;
    }
  }
  return false;
}

void EAGLViewController::willRotateToInterfaceOrientation(int orientation, double duration) {
  (void)duration;
  if (orientation == kLandscapeLeft) {
    VUZ::Common::HardwareDevice::SetOrientation(1);
  } else if (orientation == kLandscapeRight) {
    VUZ::Common::HardwareDevice::SetOrientation(2);
  }
  // Posted after the engine orientation is set, so an observer that reads it gets the new value.
  host::NotificationCenter::Default().Post(VUZ::GUI::InputView::kOrientationDidChange);
}

void EAGLViewController::forceOrientation(int orientation) {
  m_bForcedOtherOrientation = true;
  // The save must precede the overwrite: forcing 1 while the value is 3 keeps 3 here, and
  // stopForcingOrientaion brings 3 back.
  m_nLastinterfaceOrientation = m_nStatusBarOrientation;
  m_nStatusBarOrientation = orientation;
}

void EAGLViewController::stopForcingOrientaion() {
  m_bForcedOtherOrientation = false;
  m_nStatusBarOrientation = m_nLastinterfaceOrientation;
}
