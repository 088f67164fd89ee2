// ParticlesGenerator: particles born at a source entity.
#include "vuz/effects/ParticlesGenerator.h"

#include <cmath>

namespace VUZ::Effects {

using VUZ::Math::Vector3;

VUZ::Metadata::ClassDesc* ParticlesGenerator::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "ParticlesGenerator", "Particles", "ParticlesGenerator", &ParticlesGenerator::InstantiateClass, false);

void* ParticlesGenerator::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new ParticlesGenerator());
}

ParticlesGenerator::ParticlesGenerator() {
  m_sName = "ParticlesGenerator";
}

Vector3 ParticlesGenerator::SourcePosition() {
  if (m_pSource == nullptr) return Vector3::ZERO;
  // The source's place relative to the emitter's parent frame: both hang under the same effect.
  return m_pSource->GetLocalTransform().GetMatrix().GetPosition();
}

void ParticlesGenerator::Emit(int count, int32_t lifetime, float speed) {
  if (count < 0) count = 0;
  m_aPositions.SetLength(count);
  m_aVelocities.SetLength(count);
  const Vector3 origin = SourcePosition();
  for (int i = 0; i < count; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(count > 0 ? count : 1);
    m_aPositions[i] = origin;
    m_aVelocities[i] = Vector3(std::cos(a) * speed * 0.3f, speed, std::sin(a) * speed * 0.3f);
  }
  CheckArrays();
  for (int i = 0; i < count; ++i) {
    m_aLifetimes[i] = lifetime;
    // Staggered ages so the particles do not all die in the same frame.
    m_aAges[i] = count > 0 && lifetime > 0 ? lifetime * i / count : 0;
  }
}

void ParticlesGenerator::OnUpdateIndex(int32_t elapsed, int i, VUZ::Math::Matrix&,
                                       VUZ::Render::VertexData::Vertex*, int) {
  if (i < 0 || i >= m_aVelocities.Length()) return;
  const float seconds = static_cast<float>(elapsed) / 1000.0f;
  m_aPositions[i] = m_aPositions[i] + m_aVelocities[i] * seconds;
}

void ParticlesGenerator::OnUpdate(VUZ::Scene::UpdateInfo& info) {
  // A particle that would outlive its lifetime in this step is born again at the source.
  for (int i = 0; i < m_aPositions.Length() && i < m_aLifetimes.Length() && i < m_aAges.Length(); ++i) {
    if (m_aLifetimes[i] > 0 && m_aAges[i] + info.m_nElapsed > m_aLifetimes[i]) {
      m_aAges[i] = 0;
      m_aPositions[i] = SourcePosition();
    }
  }
  Particles::OnUpdate(info);
}

VUZ::Scene::Entity* ParticlesGenerator::Clone() {
  auto* copy = new ParticlesGenerator();
  Clonify(copy);
  copy->m_aPositions = m_aPositions;
  copy->m_aVelocities = m_aVelocities;
  copy->m_aColorRamp = m_aColorRamp;
  copy->SetDepthSorting(m_bDepthSorting);
  copy->SetPointSize(m_fPointSize);
  copy->m_nTimerPeriod = m_nTimerPeriod;
  copy->CheckArrays();
  for (int i = 0; i < m_aLifetimes.Length() && i < copy->m_aLifetimes.Length(); ++i) {
    copy->m_aLifetimes[i] = m_aLifetimes[i];
    copy->m_aAges[i] = i < m_aAges.Length() ? m_aAges[i] : 0;
  }
  copy->m_pSource = m_pSource;
  return copy;
}

}  // namespace VUZ::Effects
