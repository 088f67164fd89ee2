// ParticlesX: the point-sprite particle system. Like Particles it keeps per-particle arrays and a
// colour ramp over life, but each particle is one point-sprite vertex of its child mesh, and all
// the work (ageing, timers, colours, sorting by depth, index generation) happens in the update,
// when the update record carries a camera. Subclasses move particles in OnUpdateIndex (calling
// this class's to age and colour them). Stands on Group, Geometry, VertexData and the Desktop's
// renderer.
#pragma once

#include <cstdint>

#include "vuz/math/Matrix.h"
#include "vuz/math/Vector3.h"
#include "vuz/render/VertexData.h"
#include "vuz/scene/Group.h"
#include "vuz/types/Array.h"
#include "vuz/types/Color.h"

namespace VUZ::Scene {

class Geometry;

class ParticlesX : public Group {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "ParticlesX", parent "Group"
  static void* InstantiateClass();
  static constexpr int32_t kDefaultTimerPeriod = 500;
  static constexpr int32_t kMeshFlags = 49;  // alpha blend, no depth writes or tests

  // Name "ParticlesX Group"; one child mesh of points with render flags 49.
  ParticlesX();

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  void OnUpdate(UpdateInfo& info) override;
  void OnRender(VUZ::Render::RenderInfo& info) override;
  void UpdateBoundingVolume() override;
  Entity* Clone() override;

  // Ages particle `index`, fires its timer, sets its visibility and its vertex colour.
  virtual void OnUpdateIndex(int32_t elapsed, int index, VUZ::Math::Matrix& matrix,
                             VUZ::Render::VertexData::Vertex& vertex);
  virtual void OnTimer(int index);

  void SetPointSize(float size);
  void SetDepthSorting(bool on);
  void CheckArrays();
  bool IsAlive(int index) const;
  int GetParticleCount() const { return m_aPositions.Length(); }
  Geometry* GetMesh() const { return m_pMesh; }
  void SortParticles(int count);
  void GenerateVisibleIndices();

  bool m_bDepthSorting = false;
  bool m_bNeedsSort = true;
  bool m_bAlwaysUpdate = true;
  VUZ::Types::Array<VUZ::Math::Vector3> m_aSortKeys;
  VUZ::Types::Array<VUZ::Math::Vector3> m_aPositions;
  VUZ::Types::Array<int32_t> m_aLifetimes;
  VUZ::Types::Array<VUZ::Types::Color> m_aColorRamp;
  Geometry* m_pMesh = nullptr;  // a child, owned as such
  float m_fPointSize = 1.0f;
  VUZ::Types::Array<bool> m_aVisible;
  VUZ::Types::Array<uint16_t> m_aPointIndices;
  VUZ::Types::Array<int32_t> m_aAges;
  VUZ::Types::Array<int> m_aDrawOrder;
  VUZ::Types::Array<int32_t> m_aTimers;
  int32_t m_nTimerPeriod = kDefaultTimerPeriod;
};

}  // namespace VUZ::Scene
