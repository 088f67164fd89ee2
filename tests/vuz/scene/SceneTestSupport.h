// Helpers shared by the scene suites: a probe entity that counts its traversal calls and its
// deletion, meshes built from a few positions, and a scope that sets the engine's frame id.
// Stands on Entity, Geometry, VertexData and the frame counters.
#pragma once

#include <initializer_list>

#include "vuz/math/FrameCounters.h"
#include "vuz/math/Vector3.h"
#include "vuz/render/VertexData.h"
#include "vuz/scene/Entity.h"
#include "vuz/scene/Geometry.h"
#include "vuz/types/Color.h"

namespace scenetest {

// An entity that records what the traversals did to it.
class Probe : public VUZ::Scene::Entity {
 public:
  explicit Probe(int* deletions = nullptr) : deletions_(deletions) {}
  ~Probe() override {
    if (deletions_ != nullptr) ++*deletions_;
  }
  void OnUpdate(VUZ::Scene::UpdateInfo& info) override {
    ++updates;
    lastFrame = info.m_nFrame;
    lastVisible = info.m_bVisible;
  }
  void OnRender(VUZ::Render::RenderInfo& info) override {
    ++renders;
    lastFlags = info.m_RenderState.GetRenderFlags();
  }

  int updates = 0;
  int renders = 0;
  int lastFrame = -100;
  bool lastVisible = false;
  int lastFlags = -1;

 private:
  int* deletions_;
};

// Vertex data of the face type with vertices at the positions, one colour, normals +Z.
inline VUZ::Render::VertexData* MakeData(std::initializer_list<VUZ::Math::Vector3> positions,
                                         VUZ::Types::Color color = VUZ::Types::Color::WHITE,
                                         uint8_t faceType = VUZ::Render::VertexData::FACE_TRIANGLE_STRIP) {
  auto* data = new VUZ::Render::VertexData();
  data->SetFaceType(faceType);
  data->SetVertexCount(static_cast<int>(positions.size()));
  int i = 0;
  for (const VUZ::Math::Vector3& p : positions) {
    VUZ::Render::VertexData::Vertex& v = data->GetVertexBuffer(0)[i++];
    v.m_vPosition = p;
    v.m_vNormal = VUZ::Math::Vector3(0, 0, 1);
    v.m_Color = color;
  }
  return data;
}

// A geometry holding a quad strip over [x0, x1] x [y0, y1] at depth z.
inline VUZ::Scene::Geometry* MakeQuad(float x0, float y0, float x1, float y1, float z,
                                      VUZ::Types::Color color = VUZ::Types::Color::WHITE) {
  auto* g = new VUZ::Scene::Geometry();
  g->SetVertexData(MakeData({{x0, y0, z}, {x1, y0, z}, {x0, y1, z}, {x1, y1, z}}, color));
  return g;
}

// The engine's frame id for one scope.
class FrameScope {
 public:
  explicit FrameScope(int32_t frame) : saved_(VESTRA_FRAME_ID) { VESTRA_FRAME_ID = frame; }
  ~FrameScope() { VESTRA_FRAME_ID = saved_; }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;
  void Set(int32_t frame) { VESTRA_FRAME_ID = frame; }

 private:
  int32_t saved_;
};

}  // namespace scenetest
