// RunnyRunnableSynth: the player of one mesh of an animated-sprite animation: eleven track play
// heads and the mesh's vertices ready to draw. RunnyAnim creates one per mesh of the animation it
// plays (of the class RunnyRunnableSynthText), updates them every frame and has them draw through
// the 2D context. Stands on RunnyRunnableTrack, RunnyDataSynthMesh and Graphics.
#pragma once

#include <cstdint>

#include "vuz/legacy/Graphics.h"
#include "vuz/math/Vector2.h"
#include "vuz/runny/AnimPlayMode.h"
#include "vuz/runny/RunnyDataSynthMesh.h"
#include "vuz/runny/RunnyRunnableTrack.h"
#include "vuz/types/Array.h"
#include "vuz/types/Color.h"

namespace VUZ::Runny {

class RunnyRunnableSynth {
 public:
  // Bits of m_nFlags.
  enum Flag {
    FLAG_UNTEXTURED = 1,  // draw the mesh in the caller's colour, without its texture
    FLAG_ADDITIVE = 2,    // blend additively
  };

  // Track play heads at the start of the mesh's tracks; one point per vertex with the texture
  // coordinates scaled to the part of the (power-of-two) texture that the picture covers.
  explicit RunnyRunnableSynth(RunnyDataSynthMesh* mesh);
  virtual ~RunnyRunnableSynth() = default;
  RunnyRunnableSynth(const RunnyRunnableSynth&) = delete;
  RunnyRunnableSynth& operator=(const RunnyRunnableSynth&) = delete;

  // Updates the eleven track play heads in track order.
  void Update(float dt, VUZ::Legacy::AnimPlayMode mode, float speed);
  // Draws the mesh at the tracks' current values: nothing while the visibility track reads 0;
  // otherwise scaled (tracks 3 and 4, percent), rotated (track 2, degrees, turned the other way)
  // and moved (tracks 0 and 1, times 8) inside the caller's transform, its vertices at track 10's
  // positions times 800, coloured by tracks 5 to 8 (0 to 255) times the caller's colour.
  void Render(VUZ::Legacy::Graphics* graphics, const VUZ::Types::Color& colour);
  // All eleven play heads have ended.
  bool IsTrackEnded() const;
  // ORs the two low bits of flags into the player's flags (they are never cleared).
  void SetFlags(int flags) { m_nFlags |= static_cast<uint32_t>(flags) & 3u; }
  int GetFlags() const { return static_cast<int>(m_nFlags & 3u); }

  RunnyRunnableTrack& GetTrack(int role) { return m_Tracks[role]; }

  uint32_t m_nFlags = 0;
  VUZ::Types::Array<VUZ::Legacy::Graphics::RenderPoint_t> m_Points;
  RunnyDataSynthMesh* m_pMesh = nullptr;  // not owned
  RunnyRunnableTrack m_Tracks[RunnyDataSynthMesh::TRACK_COUNT];

  // Scratch positions of the vertex track while drawing, shared by every player (drawing happens
  // on the main thread only).
  static VUZ::Types::Array<VUZ::Math::Vector2> vertex_buffer;
};

// The players an animation creates: a synth player with nothing added.
class RunnyRunnableSynthText : public RunnyRunnableSynth {
 public:
  using RunnyRunnableSynth::RunnyRunnableSynth;
};

}  // namespace VUZ::Runny
