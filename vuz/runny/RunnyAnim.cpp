/*
 * Plays a sprite animation by building one synth player per mesh and passing time, mode, speed,
 * flags and drawing on to them. SetAnim has to succeed before Update or Render have any effect.
 * The players are owned here and rebuilt at each accepted selection, while the animation data they
 * read stays with the sprite.
 */
#include "vuz/runny/RunnyAnim.h"

#include "vuz/runny/RunnyDataAnimation.h"
#include "vuz/runny/RunnyRunnableSynth.h"
#include "vuz/runny/RunnySprite.h"
#include "vuz/types/String.h"

namespace VUZ::Runny {

using VUZ::Legacy::AnimPlayMode;

RunnyAnim::RunnyAnim(RunnySprite* sprite) : m_pSprite(sprite) {}

RunnyAnim::~RunnyAnim() {
  deleteSynths();
}

bool RunnyAnim::IsLoopMode(int mode) {
  return mode == VUZ::Legacy::ANIM_PLAY_LOOP || mode == VUZ::Legacy::ANIM_PLAY_LOOP_REVERSE;
}

void RunnyAnim::SetAnim(int index, AnimPlayMode mode, bool force) {
  // Only the index is compared, so asking for another mode on the current animation is also
  // ignored, unless that mode is 0 or force is set.
  if (!force && index == m_nAnimIndex && mode != VUZ::Legacy::ANIM_PLAY_ONCE) return;
  RunnyDataAnimation* animation = m_pSprite != nullptr ? m_pSprite->GetAnim(index) : nullptr;
  if (animation == nullptr) return;

  // Read before deleteSynths, because the flags live in the players and would be gone afterwards.
  const int kept = GetFlags();
  m_pAnimation = animation;
  deleteSynths();
  for (RunnyDataSynthMesh* mesh : animation->m_Meshes) m_Synths.Push(new RunnyRunnableSynthText(mesh));
  m_nAnimIndex = index;
  SetFlags(kept);
  m_nPlayMode = mode;

  if (mode == VUZ::Legacy::ANIM_PLAY_ONCE_REVERSE) {
    // Run forward to just before the end, then turn round.
    m_nPlayMode = VUZ::Legacy::ANIM_PLAY_ONCE;
    // Update hands m_nPlayMode to the players, hence the temporary forward mode. At speed 1, a 2 s
    // animation is advanced 1.9999 s and then plays backward from there.
    Update(animation->GetDuration() - kReverseStartMargin);
    m_nPlayMode = mode;
  }
}

void RunnyAnim::Update(float dt) {
  if (m_pAnimation == nullptr) return;
  const auto mode = static_cast<AnimPlayMode>(m_nPlayMode);
  for (RunnyRunnableSynth* synth : m_Synths) synth->Update(dt, mode, m_fSpeed);
}

void RunnyAnim::Render(VUZ::Legacy::Graphics* graphics, const VUZ::Types::Color& colour) {
  if (m_pAnimation == nullptr) return;
  for (RunnyRunnableSynth* synth : m_Synths) synth->Render(graphics, colour);
}

bool RunnyAnim::IsAnimEnded() const {
  if (IsLoopMode(m_nPlayMode)) return false;
  for (RunnyRunnableSynth* synth : m_Synths) {
    if (!synth->IsTrackEnded()) return false;
  }
  return true;
}

float RunnyAnim::GetDuration() const {
  return m_pAnimation != nullptr ? m_pAnimation->GetDuration() : 0.0f;
}

void RunnyAnim::SetFlags(int flags) {
  for (RunnyRunnableSynth* synth : m_Synths) synth->SetFlags(flags & 3);
}

int RunnyAnim::GetFlags() const {
  return m_Synths.Length() > 0 ? m_Synths[0]->GetFlags() : 0;
}

void RunnyAnim::deleteSynths() {
  for (RunnyRunnableSynth*& synth : m_Synths) SAFE_DEL(synth);
  m_Synths.SetLength(0);
}

}  // namespace VUZ::Runny
