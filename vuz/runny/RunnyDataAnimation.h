// RunnyDataAnimation: one animation of an animated sprite: its meshes in drawing order (later ones
// over earlier ones) and its duration, the longest of its meshes'. RunnySprite owns its animations
// and pads every track of one to the animation's duration after reading it; RunnyAnim plays one at
// a time. Stands on RunnyDataSynthMesh and Array.
#pragma once

#include <cstdint>

#include "vuz/runny/RunnyDataSynthMesh.h"
#include "vuz/types/Array.h"

namespace VUZ::Runny {

class RunnyDataAnimation {
 public:
  // Bits of m_nCacheFlags.
  enum CacheFlag { CACHE_DURATION = 2 };

  RunnyDataAnimation() = default;
  ~RunnyDataAnimation();
  RunnyDataAnimation(const RunnyDataAnimation&) = delete;
  RunnyDataAnimation& operator=(const RunnyDataAnimation&) = delete;

  // The longest duration of its meshes in seconds; computed on the first call and kept.
  float GetDuration();
  // Pads every track of every mesh to the animation's duration (RunnyTrack::SynchronizeTrack), so
  // all tracks end together.
  void SynchronizeAnims();

  int GetMeshCount() const { return m_Meshes.Length(); }
  RunnyDataSynthMesh* GetMesh(int index) const {
    return index >= 0 && index < m_Meshes.Length() ? m_Meshes[index] : nullptr;
  }

  VUZ::Types::Array<RunnyDataSynthMesh*> m_Meshes;  // owned
  int32_t m_nCacheFlags = 0;
  float m_fDuration = 0.0f;
};

}  // namespace VUZ::Runny
