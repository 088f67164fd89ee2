// Helpers shared by the render suites: meshes built from a few positions, and a scope that picks
// the graphics quality the renderer sees (through the machine setting) and restores it after.
#pragma once

#include <initializer_list>
#include <memory>

#include "host/core/Settings.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/math/Vector3.h"
#include "vuz/render/VertexData.h"
#include "vuz/types/Color.h"

namespace VUZ::Render::testing {

// A mesh of the given face type whose vertices sit at the positions, all of one colour.
inline std::unique_ptr<VertexData> MakeMesh(std::initializer_list<VUZ::Math::Vector3> positions,
                                            VUZ::Types::Color color = VUZ::Types::Color::WHITE,
                                            uint8_t faceType = VertexData::FACE_TRIANGLE_STRIP) {
  auto data = std::make_unique<VertexData>();
  data->SetFaceType(faceType);
  data->SetVertexCount(static_cast<int>(positions.size()));
  int i = 0;
  for (const VUZ::Math::Vector3& p : positions) {
    data->GetVertexBuffer(0)[i].m_vPosition = p;
    data->GetVertexBuffer(0)[i].m_vNormal = VUZ::Math::Vector3(0, 0, 1);
    data->GetVertexBuffer(0)[i].m_Color = color;
    ++i;
  }
  return data;
}

// A counter-clockwise quad strip over [x0, x1] x [y0, y1] at depth z.
inline std::unique_ptr<VertexData> MakeQuad(float x0, float y0, float x1, float y1, float z,
                                            VUZ::Types::Color color = VUZ::Types::Color::WHITE) {
  return MakeMesh({{x0, y0, z}, {x1, y0, z}, {x0, y1, z}, {x1, y1, z}}, color);
}

// Graphics quality for one scope: high quality draws sorted meshes in two culled passes.
class ScopedQuality {
 public:
  explicit ScopedQuality(bool high)
      : previous_(host::Settings::SetCurrent(std::make_shared<host::Settings>())) {
    host::Settings::Current().Set("device.machine", high ? "iPhone3,1" : "iPhone1,1");
    VUZ::Common::HardwareDevice::ResetForTesting();
  }
  ~ScopedQuality() {
    host::Settings::SetCurrent(previous_);
    VUZ::Common::HardwareDevice::ResetForTesting();
  }
  ScopedQuality(const ScopedQuality&) = delete;
  ScopedQuality& operator=(const ScopedQuality&) = delete;

 private:
  std::shared_ptr<host::Settings> previous_;
};

}  // namespace VUZ::Render::testing
