/*
 * Plays one mesh: the constructor ties the play heads to the mesh's tracks and prepares the
 * texture coordinates, Update moves the play heads, and Render samples them and draws. The points
 * persist between frames; Render rewrites their positions and colours but leaves the texture
 * coordinates alone. The vertex scratch array is shared by all players and is refilled in each
 * drawing, so two Render calls must not overlap.
 */
#include "vuz/runny/RunnyRunnableSynth.h"

#include <cmath>
#include <cstdint>

#include "vuz/math/Matrix.h"
#include "vuz/runny/RunnyTools.h"

namespace VUZ::Runny {

using VUZ::Legacy::Graphics;
using VUZ::Types::Color;

VUZ::Types::Array<VUZ::Math::Vector2> RunnyRunnableSynth::vertex_buffer;

namespace {

// Scales of the track values: translation in eighths, vertex positions in 1/800ths of a drawing
// unit, scales in percent, rotation in degrees turned the other way.
constexpr float kTranslationScale = 8.0f;
constexpr float kVertexScale = 800.0f;
constexpr float kPercent = 0.01f;
constexpr float kMinusDegreesToRadians = -3.14159265358979323846f / 180.0f;

// One colour channel: track value (0 to 255) times the caller's channel / 255, cut toward zero to
// an integer whose low 8 bits are the channel. Values beyond int range are clamped first.
uint8_t Channel(float trackValue, uint8_t callerChannel) {
  // Track value 128 with caller channel 128 gives 64.25, stored as 64. A result above 255 wraps
  // instead of saturating: 300 is stored as 44.
  const float product = trackValue * static_cast<float>(callerChannel) / 255.0f;
  // fmin and fmax ignore a NaN operand, so without this test a NaN would end up as 255.
  if (std::isnan(product)) return 0;
  // The clamp is done in double because float cannot hold 2147483647; it would round up to
  // 2147483648, which does not fit the int32_t cast.
  const double clamped = std::fmax(-2147483648.0, std::fmin(2147483647.0, static_cast<double>(product)));
  return static_cast<uint8_t>(static_cast<int32_t>(clamped) & 0xFF);
}

}  // namespace

// The play heads keep pointers into the mesh, so the mesh must outlive the player. With a null
// mesh they have no tracks, and Update and Render do nothing.
RunnyRunnableSynth::RunnyRunnableSynth(RunnyDataSynthMesh* mesh) : m_pMesh(mesh) {
  if (mesh == nullptr) return;
  for (int t = 0; t < RunnyDataSynthMesh::TRACK_COUNT; ++t) m_Tracks[t].SetTrack(&mesh->m_Tracks[t]);
  // A picture 100 wide sits in a texture 128 wide, so the scale is 0.78125 and u = 1 lands on the
  // picture's right edge. A width of 0 is divided by -1, which gives a scale of zero, not a
  // division by zero.
  const float uScale =
      static_cast<float>(mesh->m_nTextureWidth) / static_cast<float>(GetLegalTexSize(mesh->m_nTextureWidth));
  const float vScale = static_cast<float>(mesh->m_nTextureHeight) /
                       static_cast<float>(GetLegalTexSize(mesh->m_nTextureHeight));
  const int n = mesh->m_TexCoords.Length();
  m_Points.SetLength(n);
  for (int i = 0; i < n; ++i) {
    Graphics::RenderPoint_t point;
    point.u = mesh->m_TexCoords[i].x * uScale;
    point.v = mesh->m_TexCoords[i].y * vScale;
    m_Points[i] = point;
  }
}

void RunnyRunnableSynth::Update(float dt, VUZ::Legacy::AnimPlayMode mode, float speed) {
  for (RunnyRunnableTrack& track : m_Tracks) track.Update(dt, mode, speed);
}

bool RunnyRunnableSynth::IsTrackEnded() const {
  // Tracks may differ in length, so the slowest one decides. Without a mesh the play heads never
  // end and this stays false.
  for (const RunnyRunnableTrack& track : m_Tracks) {
    if (!track.IsTrackEnded()) return false;
  }
  return true;
}

void RunnyRunnableSynth::Render(Graphics* graphics, const Color& colour) {
  if (graphics == nullptr || m_pMesh == nullptr) return;
  if (m_Tracks[RunnyDataSynthMesh::TRACK_VISIBILITY].GetSimpleValue() == 0.0f) return;

  const float x = m_Tracks[RunnyDataSynthMesh::TRACK_X].GetSimpleValue() * kTranslationScale;
  const float y = m_Tracks[RunnyDataSynthMesh::TRACK_Y].GetSimpleValue() * kTranslationScale;
  const float angle = m_Tracks[RunnyDataSynthMesh::TRACK_ROTATION].GetSimpleValue() * kMinusDegreesToRadians;
  const float scaleX = m_Tracks[RunnyDataSynthMesh::TRACK_SCALE_X].GetSimpleValue() * kPercent;
  const float scaleY = m_Tracks[RunnyDataSynthMesh::TRACK_SCALE_Y].GetSimpleValue() * kPercent;
  const uint8_t red = Channel(m_Tracks[RunnyDataSynthMesh::TRACK_RED].GetSimpleValue(), colour.r);
  const uint8_t green = Channel(m_Tracks[RunnyDataSynthMesh::TRACK_GREEN].GetSimpleValue(), colour.g);
  const uint8_t blue = Channel(m_Tracks[RunnyDataSynthMesh::TRACK_BLUE].GetSimpleValue(), colour.b);
  const uint8_t alpha = Channel(m_Tracks[RunnyDataSynthMesh::TRACK_ALPHA].GetSimpleValue(), colour.a);

  // GetMeshValue leaves the array alone when the current keyframe holds no vertices; without
  // clearing it, positions from the previously drawn mesh would be used here.
  vertex_buffer.SetLength(0);
  m_Tracks[RunnyDataSynthMesh::TRACK_VERTICES].GetMeshValue(vertex_buffer);
  // The shorter length bounds both arrays. Points past it keep the position and colour of an
  // earlier drawing.
  const int n = m_Points.Length() < vertex_buffer.Length() ? m_Points.Length() : vertex_buffer.Length();
  for (int i = 0; i < n; ++i) {
    Graphics::RenderPoint_t& p = m_Points[i];
    p.x = vertex_buffer[i].x * kVertexScale;
    p.y = vertex_buffer[i].y * kVertexScale;
    p.r = red;
    p.g = green;
    p.b = blue;
    p.a = alpha;
  }

  // The push order makes a vertex scaled first, then rotated, then moved, so the translation is
  // neither turned nor scaled. The three pushes need the three pops at the end.
  graphics->PushTranslate(x, y);
  graphics->PushRotate(angle);
  graphics->PushScale(scaleX, scaleY);
  const bool additive = (m_nFlags & FLAG_ADDITIVE) != 0;
  if (additive) graphics->EnableAdditive(true);
  VUZ::Math::Matrix identity = VUZ::Math::Matrix::IDENTITY;
  const int indexCount = 3 * m_pMesh->GetTriangleCount();
  if ((m_nFlags & FLAG_UNTEXTURED) == 0) {
    graphics->DrawImageMesh(m_pMesh->m_pImage, &m_Points, m_pMesh->m_Indices.GetBuffer(), 0, indexCount,
                            identity, 0);
  } else {
    Color copy = colour;
    graphics->DrawColorMesh2(&m_Points, m_pMesh->m_Indices.GetBuffer(), 0, indexCount, copy, identity);
  }
  // Additive blending is switched off again so that it does not carry over to whatever is drawn
  // next.
  if (additive) graphics->EnableAdditive(false);
  graphics->PopTransform();
  graphics->PopTransform();
  graphics->PopTransform();
}

}  // namespace VUZ::Runny
