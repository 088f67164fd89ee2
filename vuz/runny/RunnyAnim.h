// RunnyAnim: plays one animation of an animated sprite at a time and draws it through the 2D
// context. The game's intro screen makes one over its sprite, selects animations with SetAnim,
// calls Update every frame, draws with Render and moves on once IsAnimEnded is true. Stands on
// RunnySprite (not owned; it must outlive the player) and RunnyRunnableSynth.
#pragma once

#include <cstdint>

#include "vuz/legacy/Graphics.h"
#include "vuz/runny/AnimPlayMode.h"
#include "vuz/types/Array.h"
#include "vuz/types/Color.h"

namespace VUZ::Runny {

class RunnyDataAnimation;
class RunnyRunnableSynth;
class RunnySprite;

class RunnyAnim {
 public:
  // Backward runs start this much before the end, so their first frame shows the last values.
  static constexpr float kReverseStartMargin = 0.0001f;

  explicit RunnyAnim(RunnySprite* sprite);
  ~RunnyAnim();
  RunnyAnim(const RunnyAnim&) = delete;
  RunnyAnim& operator=(const RunnyAnim&) = delete;

  // Modes 1 and 3 loop.
  static bool IsLoopMode(int mode);

  // Plays animation `index` of the sprite in `mode` from its start (mode 2 from its end). Without
  // force, selecting the animation already playing keeps it running, except in mode 0, which
  // restarts it. The flags of the previous players carry over. An index that is not an animation
  // of the sprite is ignored (the current animation keeps playing).
  void SetAnim(int index, VUZ::Legacy::AnimPlayMode mode, bool force);
  // Advances every mesh player by dt seconds (times the speed factor); nothing while none is
  // selected.
  void Update(float dt);
  // Draws every mesh player in order, inside the caller's transform; nothing while none is
  // selected.
  void Render(VUZ::Legacy::Graphics* graphics, const VUZ::Types::Color& colour);
  // False in the loop modes; otherwise whether every track of every mesh has ended (true when
  // there is nothing playing).
  bool IsAnimEnded() const;
  bool IsSetAnim() const { return m_pAnimation != nullptr; }
  // The current animation's duration in seconds; 0 while none is selected.
  float GetDuration() const;
  // ORs flags & 3 into every mesh player's flags (1 untextured, 2 additive); bits are never
  // cleared. GetFlags: the first player's flags, 0 when there is none.
  void SetFlags(int flags);
  int GetFlags() const;

  int GetAnimIndex() const { return m_nAnimIndex; }
  int GetPlayMode() const { return m_nPlayMode; }
  int GetSynthCount() const { return m_Synths.Length(); }
  RunnyRunnableSynth* GetSynth(int index) const {
    return index >= 0 && index < m_Synths.Length() ? m_Synths[index] : nullptr;
  }

  RunnySprite* m_pSprite = nullptr;                 // not owned
  RunnyDataAnimation* m_pAnimation = nullptr;       // owned by the sprite
  VUZ::Types::Array<RunnyRunnableSynth*> m_Synths;  // owned, one per mesh
  int32_t m_nAnimIndex = -1;
  int32_t m_nPlayMode = -1;
  float m_fSpeed = 1.0f;

 private:
  void deleteSynths();
};

}  // namespace VUZ::Runny
