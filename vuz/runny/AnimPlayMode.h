// AnimPlayMode: the play modes of the animated-sprite player (RunnyAnim): forward or backward, once
// or looping. Part of the 2D layer's namespace because sprite users name them there; the player is
// the one that reads them. Header only.
#pragma once

#include <cstdint>

namespace VUZ::Legacy {

enum AnimPlayMode : int32_t {
  ANIM_PLAY_ONCE = 0,          // forward; stops on the last keyframe's end and counts as ended
  ANIM_PLAY_LOOP = 1,          // forward; wraps to the first keyframe
  ANIM_PLAY_ONCE_REVERSE = 2,  // backward from the end; stops at the start and counts as ended
  ANIM_PLAY_LOOP_REVERSE = 3,  // backward; wraps to the last keyframe
};

}  // namespace VUZ::Legacy
