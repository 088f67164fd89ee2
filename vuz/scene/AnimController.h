// AnimController: the keyframe clock of one scene entity: a frame count, the current (fractional)
// frame, a speed in frames per millisecond, play-once and optional clips (start, length). The entity
// that owns it advances it on every update and reads the frame to pick its keyframe. Stands on Array.
#pragma once

#include <cstdint>

#include "vuz/types/Array.h"

namespace VUZ::Scene {

class AnimController {
 public:
  AnimController() = default;

  // Advances the current frame by elapsed x speed while playing, then wraps (or, playing once,
  // stops on the last frame) at the end of the animation or of the current clip.
  void UpdateController(int32_t elapsed);
  float GetCurrentFrame() const { return m_fCurrentFrame; }
  // A new controller (the caller owns it) with the same playing flag, speed, current frame, frame
  // count and clips; play-once and the current clip keep their defaults.
  AnimController* Clone() const;

  int32_t m_nFrameCount = 0;
  float m_fCurrentFrame = 0.0f;
  bool m_bPlaying = false;
  float m_fSpeed = 0.03f;  // frames per millisecond: 30 frames per second
  bool m_bPlayOnce = false;
  VUZ::Types::Array<int> m_aClipStarts;
  VUZ::Types::Array<int> m_aClipLengths;
  int32_t m_nCurrentClip = 0;
};

}  // namespace VUZ::Scene
