// UpdateInfo: the record handed by reference down the scene's update traversal: the elapsed
// milliseconds, the animation frame keyframed entities read, the camera and whether the subtree is
// visible. Built by whoever updates a scene (the Desktop's 3D component); read by every entity.
#pragma once

#include <cstdint>

namespace VUZ::Scene {

class Camera;

struct UpdateInfo {
  // Visible true, reserved 0.
  UpdateInfo(int32_t elapsed, int32_t frame, Camera* camera)
      : m_nElapsed(elapsed), m_nReserved(0), m_nFrame(frame), m_pCamera(camera), m_bVisible(true) {}

  int32_t m_nElapsed;  // milliseconds since the previous update
  uint32_t m_nReserved;
  int32_t m_nFrame;   // current animation frame index
  Camera* m_pCamera;  // may be null
  bool m_bVisible;    // cleared by a hidden group for its children
};

}  // namespace VUZ::Scene
