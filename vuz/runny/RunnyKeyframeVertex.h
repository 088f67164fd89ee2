// RunnyKeyframeVertex: a keyframe of the vertex track (track 10) of an animated-sprite mesh: besides
// the base keyframe's points it holds the mesh's vertex positions at its end, and is interpolated
// from the positions of the keyframe before it. RunnyTrack owns them; the track players read them
// with GetMeshValue. Stands on RunnyKeyframe and Array.
#pragma once

#include "vuz/math/Vector2.h"
#include "vuz/runny/RunnyKeyframe.h"
#include "vuz/types/Array.h"

namespace VUZ::Runny {

class RunnyKeyframeVertex : public RunnyKeyframe {
 public:
  RunnyKeyframeVertex() = default;
  ~RunnyKeyframeVertex() override = default;

  using RunnyKeyframe::LoadFrom;
  // Reads the keyframe record, a triangle count that must equal flags.Length() / 3, and the 3T
  // corner positions at the keyframe's end, keeping the corners whose flag is set (one per
  // distinct vertex of the mesh). False when cut short or when the counts disagree.
  bool LoadFrom(Stream* s, const VUZ::Types::Array<bool>& flags);

  // The fraction of the keyframe that t seconds cover; 1 when the keyframe takes no time.
  float GetSimpleValue(float t) override;
  // Also starts the interpolation from `from`'s vertices (when from is a vertex keyframe).
  void SetFixSync(RunnyKeyframe* from, float length) override;
  // Copies the points and the vertices, not the previous keyframe.
  RunnyKeyframe* Clone() override;
  // The box around the vertices (unchanged when there are none).
  void GetBound(VUZ::Types::RRect& out) override;
  // The vertex positions t seconds after the start, one per vertex: from the previous keyframe's
  // positions toward this one's. Its own positions when it takes no time, has no previous keyframe,
  // or the previous keyframe has a different vertex count.
  virtual void GetMeshValue(float t, VUZ::Types::Array<VUZ::Math::Vector2>& out);

  void SetPrevRKFV(RunnyKeyframeVertex* previous) { m_pPrevious = previous; }
  RunnyKeyframeVertex* GetPrevRKFV() const { return m_pPrevious; }

  VUZ::Types::Array<VUZ::Math::Vector2> m_Vertices;
  RunnyKeyframeVertex* m_pPrevious = nullptr;  // not owned
};

}  // namespace VUZ::Runny
