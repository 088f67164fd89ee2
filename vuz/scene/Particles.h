// Particles: a particle-system group. It keeps per-particle arrays (positions, lifetimes, ages,
// timers, visibility, sizes), fades each particle along a colour ramp over its lifetime and, at
// render time, expands every live particle into a camera-facing quad of four vertices of its one
// child mesh, culls particles against the frustum and optionally sorts them by depth. Subclasses
// move particles in OnUpdateIndex and react to the periodic OnTimer. The owner places particles by
// writing the position and lifetime arrays; CheckArrays sizes everything else, the mesh's vertex
// and index buffers included. Stands on Group, Geometry, VertexData and the Desktop's renderer.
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

class Particles : public Group {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "Particles", parent "Group"
  static void* InstantiateClass();
  static constexpr int32_t kDefaultTimerPeriod = 500;
  static constexpr int32_t kMeshFlags = 17;  // alpha blend, no depth writes

  // Name "Particles Group"; one child mesh with render flags 17; a white-to-transparent ramp.
  Particles();

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  // Keeps the elapsed time and the frame id; the particles advance in OnRender.
  void OnUpdate(UpdateInfo& info) override;
  void OnRender(VUZ::Render::RenderInfo& info) override;
  // The entity's volume, then the box of the positions.
  void UpdateBoundingVolume() override;
  Entity* Clone() override;

  // The hook that moves particle `index` and may reshape the four corner offsets starting at
  // `first[0]` (vertex number `firstVertex`); `rotation` turns camera space into the mesh's frame.
  virtual void OnUpdateIndex(int32_t elapsed, int index, VUZ::Math::Matrix& rotation,
                             VUZ::Render::VertexData::Vertex* first, int firstVertex);
  // Called for a particle whose timer passed the timer period.
  virtual void OnTimer(int index);

  void SetPointSize(float size);
  void SetDepthSorting(bool on);
  // Sizes the per-particle arrays (and the mesh's buffers) to the number of positions.
  void CheckArrays();
  // True without lifetimes, for a lifetime below 1, or while the age has not passed the lifetime.
  bool IsAlive(int index) const;
  int GetParticleCount() const { return m_aPositions.Length(); }
  Geometry* GetMesh() const { return m_pMesh; }

  // Age, timer and colour of one particle (its first vertex is 4 x index).
  void OnUpdateTimePassing(int index, int32_t elapsed);
  void SortParticles(int count);
  void GenerateVisibleIndices();

  bool m_bDepthSorting = false;
  bool m_bNeedsSort = true;
  bool m_bCullParticles = true;
  VUZ::Types::Array<VUZ::Math::Vector3> m_aSortKeys;
  int32_t m_nElapsed = 0;
  int32_t m_nUpdateFrame = -1;
  VUZ::Types::Array<VUZ::Math::Vector3> m_aPositions;
  VUZ::Types::Array<int32_t> m_aLifetimes;
  VUZ::Types::Array<VUZ::Types::Color> m_aColorRamp;
  Geometry* m_pMesh = nullptr;  // a child, owned as such
  float m_fPointSize = 1.0f;
  VUZ::Types::Array<bool> m_aVisible;
  VUZ::Types::Array<uint16_t> m_aQuadIndices;
  VUZ::Types::Array<int32_t> m_aAges;
  VUZ::Types::Array<int> m_aDrawOrder;
  VUZ::Types::Array<int> m_aSortMap;
  VUZ::Types::Array<float> m_aSizes;
  VUZ::Types::Array<int32_t> m_aTimers;
  int32_t m_nTimerPeriod = kDefaultTimerPeriod;
  bool m_bArraysReady = false;
};

// The colour of a particle at age `age` of lifetime `lifetime` on the ramp; false when the colour
// is to be left alone (negative lifetime, dead particle, or a ramp of fewer than two colours).
// Shared by both particle systems.
bool ParticleRampColor(const VUZ::Types::Array<VUZ::Types::Color>& ramp, int32_t lifetime, int32_t age,
                       VUZ::Types::Color& out);

// True without lifetimes, for a lifetime below 1, or while the age has not passed the lifetime.
bool ParticleIsAlive(const VUZ::Types::Array<int32_t>& lifetimes, const VUZ::Types::Array<int32_t>& ages,
                     int index);

// The per-particle arrays both systems keep, each re-made only when its length is not n:
// lifetimes -1, ages and timers 0, the visible flags sized, the draw order the identity.
void SizeParticleArrays(int n, VUZ::Types::Array<int32_t>& lifetimes, VUZ::Types::Array<int32_t>& ages,
                        VUZ::Types::Array<int32_t>& timers, VUZ::Types::Array<bool>& visible,
                        VUZ::Types::Array<int>& drawOrder);

}  // namespace VUZ::Scene
