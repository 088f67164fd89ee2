// ParticlesGenerator: a particle emitter tied to a source entity: particles are born at the
// source's place (in the emitter's frame) and live for a set time. The effect-level importer makes
// the hidden first child of an effect the source of its second. Stands on Particles.
#pragma once

#include <cstdint>

#include "vuz/scene/Particles.h"

namespace VUZ::Effects {

class ParticlesGenerator : public VUZ::Scene::Particles {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "ParticlesGenerator", parent "Particles"
  static void* InstantiateClass();

  ParticlesGenerator();

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  // The source whose position new particles start from (not owned; null: the emitter's origin).
  void _SetSource(VUZ::Scene::Entity* source) { m_pSource = source; }
  VUZ::Scene::Entity* GetSource() const { return m_pSource; }

  // Particles that would outlive their lifetime in this step start again at the source.
  void OnUpdate(VUZ::Scene::UpdateInfo& info) override;
  // Moves a particle along its velocity.
  void OnUpdateIndex(int32_t elapsed, int index, VUZ::Math::Matrix& rotation,
                     VUZ::Render::VertexData::Vertex* first, int firstVertex) override;
  // Sets up `count` particles with the lifetime; velocities spread evenly round the up axis.
  void Emit(int count, int32_t lifetime, float speed);
  // A generator with the same particles, velocities, lifetimes, ramp and size; the same source.
  Entity* Clone() override;
  VUZ::Math::Vector3 SourcePosition();

  VUZ::Scene::Entity* m_pSource = nullptr;
  VUZ::Types::Array<VUZ::Math::Vector3> m_aVelocities;  // units per second
};

}  // namespace VUZ::Effects
