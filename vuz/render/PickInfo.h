// PickInfo: the record of one pick walk: the picking mode, the meshes hit (in traversal order) and,
// for the last hit, its position, normal and distance; every hit's position, normal and distance are
// also kept beside the list so that a caller can choose the nearest. Filled by Entity::Intersect and
// its overrides. Stands on Array and Vector3.
#pragma once

#include <cstdint>

#include "vuz/math/Vector3.h"
#include "vuz/types/Array.h"

namespace VUZ::Render {

struct PickInfo {
  // Picking modes: bounding volumes only, or down to the triangles.
  static constexpr int32_t MODE_BOUNDS = 1;
  static constexpr int32_t MODE_TRIANGLES = 2;

  // Appends `entity` to the list together with the current position, normal and distance.
  void AddPick(void* entity) {
    m_aPicked.Add(entity);
    m_aPositions.Add(m_vPosition);
    m_aNormals.Add(m_vNormal);
    m_aDistances.Add(m_fDistance);
  }

  VUZ::Types::Array<void*> m_aPicked;  // VUZ::Scene::Entity*, appended to
  VUZ::Math::Vector3 m_vPosition;      // world position of the last hit
  VUZ::Math::Vector3 m_vNormal;        // world normal of the last hit
  float m_fDistance = 0.0f;            // from the ray's origin to the last hit
  int32_t m_nMode = MODE_BOUNDS;       // 1: bounding volumes only; any other value: triangles
  // One entry per picked entity, parallel to m_aPicked.
  VUZ::Types::Array<VUZ::Math::Vector3> m_aPositions;
  VUZ::Types::Array<VUZ::Math::Vector3> m_aNormals;
  VUZ::Types::Array<float> m_aDistances;
};

}  // namespace VUZ::Render
