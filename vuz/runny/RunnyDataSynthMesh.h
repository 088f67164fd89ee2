// RunnyDataSynthMesh: one textured 2D triangle mesh of an animated-sprite animation: its texture,
// its distinct vertices with their texture coordinates, a 16-bit index list and the eleven
// keyframe tracks that move, turn, scale, colour, show and deform it. RunnyDataAnimation owns its
// meshes; the synth players of RunnyAnim draw them. Stands on RunnyTrack, Graphics' IndexBuffer,
// Image and Array.
#pragma once

#include <cstdint>

#include "vuz/formats/AnimatedSpriteFormat.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/math/Vector2.h"
#include "vuz/runny/RunnyTrack.h"
#include "vuz/types/Array.h"

namespace VUZ::Legacy {
class Image;
}

namespace VUZ::Runny {

class RunnyDataSynthMesh {
 public:
  // Tracks by role; how playback reads each value is told at RunnyRunnableSynth::Render.
  enum TrackRole {
    TRACK_X = VUZ::Formats::AnimatedSprite::kTrackX,
    TRACK_Y = VUZ::Formats::AnimatedSprite::kTrackY,
    TRACK_ROTATION = VUZ::Formats::AnimatedSprite::kTrackRotation,
    TRACK_SCALE_X = VUZ::Formats::AnimatedSprite::kTrackScaleX,
    TRACK_SCALE_Y = VUZ::Formats::AnimatedSprite::kTrackScaleY,
    TRACK_RED = VUZ::Formats::AnimatedSprite::kTrackRed,
    TRACK_GREEN = VUZ::Formats::AnimatedSprite::kTrackGreen,
    TRACK_BLUE = VUZ::Formats::AnimatedSprite::kTrackBlue,
    TRACK_ALPHA = VUZ::Formats::AnimatedSprite::kTrackAlpha,
    TRACK_VISIBILITY = VUZ::Formats::AnimatedSprite::kTrackVisibility,
    TRACK_VERTICES = VUZ::Formats::AnimatedSprite::kTrackVertices,
    TRACK_COUNT = VUZ::Formats::AnimatedSprite::kTrackCount,
  };

  RunnyDataSynthMesh() = default;
  ~RunnyDataSynthMesh() = default;
  RunnyDataSynthMesh(const RunnyDataSynthMesh&) = delete;
  RunnyDataSynthMesh& operator=(const RunnyDataSynthMesh&) = delete;

  // The longest duration of its eleven tracks, in seconds.
  float GetDuration() const;
  int GetTriangleCount() const { return m_Indices.GetCount() / 3; }
  RunnyTrack& GetTrack(int role) { return m_Tracks[role]; }

  int32_t m_nTextureId = -1;  // index in the texture manager, -1 when the pack lacks the texture
  int32_t m_nTextureWidth = 0;
  int32_t m_nTextureHeight = 0;
  VUZ::Legacy::Image* m_pImage = nullptr;  // owned by the texture manager
  VUZ::Types::Array<VUZ::Math::Vector2> m_Vertices;
  VUZ::Types::Array<VUZ::Math::Vector2> m_TexCoords;
  VUZ::Legacy::Graphics::IndexBuffer m_Indices;
  RunnyTrack m_Tracks[TRACK_COUNT];
};

}  // namespace VUZ::Runny
