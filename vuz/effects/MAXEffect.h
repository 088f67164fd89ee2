// MAXEffect: an effect group that fades its first child from opaque to transparent over a fixed
// duration and hides itself once the first child's animation has stopped playing. The creator
// sets the duration (milliseconds, above 0) and gives the first child an animation controller.
// Stands on Group, AnimController and Tools::SetColors.
#pragma once

#include <cstdint>

#include "vuz/scene/Geometry.h"
#include "vuz/scene/Group.h"
#include "vuz/types/Array.h"

namespace VUZ::Effects {

class MAXEffect : public VUZ::Scene::Group {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "MAXEffect", parent "Group"
  static void* InstantiateClass();

  MAXEffect() = default;

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  // The children's update; hidden when the first child's animation stopped; otherwise the fade.
  void OnUpdate(VUZ::Scene::UpdateInfo& info) override;
  // The alpha the fade gives after `elapsed` of `duration` milliseconds (0 past the end, 255
  // without a duration).
  static uint8_t FadeAlpha(int32_t elapsed, int32_t duration);

  VUZ::Types::Array<VUZ::Scene::Geometry*> m_aMeshes;  // not owned; kept for the effect's meshes
  int32_t m_nDuration = 0;
  int32_t m_nElapsed = 0;
};

}  // namespace VUZ::Effects
