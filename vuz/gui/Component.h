// Component: the interface of a 3D component that the Desktop keeps beside the widget tree and
// drives in its input, paint and update passes. Implemented by the scene layer; the widget
// toolkit itself only declares it. Stands on InputInfo, GraphicsInfo and the scene's UpdateInfo.
#pragma once

#include "vuz/gui/GraphicsInfo.h"
#include "vuz/gui/InputInfo.h"

namespace VUZ::Scene {
struct UpdateInfo;
}

namespace VUZ::GUI {

class Component {
 public:
  Component() = default;
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  virtual void OnInput(Types::InputInfo& info) = 0;
  virtual void OnPaint(Types::GraphicsInfo& info) = 0;
  virtual void OnUpdate(VUZ::Scene::UpdateInfo& info) = 0;
};

}  // namespace VUZ::GUI
