// MAXEffect: timed fade of an effect's first child.
#include "vuz/effects/MAXEffect.h"

#include "vuz/render/Tools.h"
#include "vuz/scene/AnimController.h"

namespace VUZ::Effects {

VUZ::Metadata::ClassDesc* MAXEffect::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "MAXEffect", "Group", "MAXEffect", &MAXEffect::InstantiateClass, false);

void* MAXEffect::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new MAXEffect());
}

uint8_t MAXEffect::FadeAlpha(int32_t elapsed, int32_t duration) {
  if (duration <= 0) return 255;
  // Widened to 64 bits because elapsed * 255 overflows int32 above 8421504. At 500 of 1000, q is
  // 127 and the alpha 128.
  const int64_t q = static_cast<int64_t>(elapsed) * 255 / duration;
  // Clamped: past the duration the effect stays transparent instead of wrapping round.
  if (q >= 255) return 0;
  // A negative elapsed also ends here and stays opaque.
  if (q <= 0) return 255;
  return static_cast<uint8_t>(255 - q);
}

void MAXEffect::OnUpdate(VUZ::Scene::UpdateInfo& info) {
  Group::OnUpdate(info);
  VUZ::Scene::Entity* first = GetChild(0);
  if (first == nullptr) return;
  VUZ::Scene::AnimController* controller = first->GetController();
  // A missing controller counts as stopped, so the first child needs one that is playing before
  // the first update.
  if (controller == nullptr || !controller->m_bPlaying) Hide();
  if (!IsVisible()) return;
  // Reached only while visible, so the fade's clock stands still when hidden; nothing here sets it
  // back to zero.
  m_nElapsed += info.m_nElapsed;
  VUZ::Render::Tools::SetColors(first, VUZ::Types::Color(255, 255, 255, FadeAlpha(m_nElapsed, m_nDuration)),
                                false);
}

}  // namespace VUZ::Effects
