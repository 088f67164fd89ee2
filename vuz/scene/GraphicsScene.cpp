// Graphics' two bridges to the scene graph: drawing one scene geometry inside the 2D pass (the
// game's beam ribbons) and turning the 2D queue into scene geometries under a group (the scene's
// 2D-object group). Stands on Graphics' queue and blend state, Geometry, Group, VertexData,
// RenderState and the texture manager's lookup by GL name.
#include <cstdint>

#include "host/gl/GlApi.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/VertexData.h"
#include "vuz/scene/Geometry.h"
#include "vuz/scene/Group.h"

namespace VUZ::Legacy {

using VUZ::Render::RenderState;
using VUZ::Render::VertexData;
using VUZ::Types::Array;

namespace {

// Render flags of the geometries made from the queue: alpha blended, both sides drawn.
constexpr int32_t kQueueGeometryFlags = RenderState::FLAG_ALPHA_BLEND | RenderState::FLAG_NO_CULLING;
// Vertex offsets of one quad's two triangles, as in the context's quad index list.
constexpr int kQuadPattern[6] = {0, 1, 2, 3, 2, 1};
// The queue's points lie in the x-y plane; the geometries are turned a quarter turn about x.
constexpr float kQuarterTurn = 1.5707963f;

// Whether every index names a vertex of the data; GL would otherwise read past the vertex array.
bool IndicesInRange(const VertexData& data) {
  const uint16_t* indices = data.GetIndexBuffer();
  if (indices == nullptr) return false;
  const int vertices = data.GetVertexCount();
  for (int i = 0; i < data.GetIndicesCount(); ++i) {
    if (indices[i] >= vertices) return false;
  }
  return true;
}

// The GL texture name of the geometry's render-state texture; 0 when it has none.
uint32_t TextureNameOf(VUZ::Scene::Geometry* geometry) {
  if (!geometry->HasRenderState()) return 0;
  RenderState* state = geometry->GetRenderState();
  if (!state->HasComponent(RenderState::COMPONENT_TEXTURE)) return 0;
  Image* image = state->GetTexture();
  return image != nullptr ? image->GetTextureID() : 0;
}

}  // namespace

void Graphics::Flush(VUZ::Scene::Geometry* geometry) {
  // What was queued before the geometry is drawn before it.
  Flush();
  if (geometry == nullptr) return;
  VertexData* data = geometry->GetVertexData();
  if (data == nullptr) return;

  const host::gl::GlApi& gl = host::gl::Api();
  const bool additive = m_nBlendMode == BLEND_ADDITIVE;
  if (additive) gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE);

  // A geometry without a texture shows its vertex colours: texture 0 rather than whatever the
  // last run of the queue left bound.
  m_nBoundTexture = TextureNameOf(geometry);
  gl.glBindTexture(GL_TEXTURE_2D, m_nBoundTexture);

  gl.glMatrixMode(GL_TEXTURE);
  gl.glPushMatrix();
  gl.glLoadIdentity();
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glDisable(GL_DEPTH_TEST);

  // The vertices are logical points already: neither the 2D transform stack nor the geometry's
  // own transform applies.
  const VertexData::Vertex* vertices = data->GetVertexBuffer(0);
  if (data->GetIndicesCount() > 0 && vertices != nullptr && IndicesInRange(*data)) {
    const auto* base = reinterpret_cast<const uint8_t*>(vertices);
    gl.glVertexPointer(3, GL_FLOAT, VertexData::kStride, base + VertexData::kPositionOffset);
    gl.glColorPointer(4, GL_UNSIGNED_BYTE, VertexData::kStride, base + VertexData::kColorOffset);
    gl.glTexCoordPointer(2, GL_FLOAT, VertexData::kStride, base + VertexData::kTexCoordOffset);
    gl.glDrawElements(data->GetFaceType(), data->GetIndicesCount(), GL_UNSIGNED_SHORT,
                      data->GetIndexBuffer());
  }

  gl.glMatrixMode(GL_TEXTURE);
  gl.glPopMatrix();
  gl.glMatrixMode(GL_MODELVIEW);
  if (additive) gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void Graphics::Flush(VUZ::Scene::Group* group) {
  if (group == nullptr) return;
  group->RemoveChildren(0);
  group->SetName("flushgraphic group");

  Array<Appearance>& queue = *m_pRenderQueue;
  const int n = queue.Length();
  for (int k = 0; k < n; ++k) {
    const Appearance& entry = queue[k];
    if (entry.IsEmpty() || entry.m_pVertexBuffer == nullptr) continue;
    // Every entry of one image shares that image's vertex buffer, and a geometry takes the whole
    // buffer: one geometry per buffer, or the same quads would be drawn once per entry.
    bool seen = false;
    for (int p = 0; p < k && !seen; ++p) {
      seen = !queue[p].IsEmpty() && queue[p].m_pVertexBuffer == entry.m_pVertexBuffer;
    }
    if (seen) continue;

    auto* geometry = new VUZ::Scene::Geometry();
    geometry->SetName("flushgraphic");
    geometry->SetParent(group);
    RenderState* state = geometry->GetRenderState();
    state->SetRenderFlags(kQueueGeometryFlags);
    state->SetColor(VUZ::Types::Color::WHITE);
    state->SetTexture(s_pTextureManager != nullptr ? s_pTextureManager->GetImageByGLID(entry.m_nTextureID)
                                                   : nullptr);

    const Array<RenderPoint_t>& points = *entry.m_pVertexBuffer;
    const int count = points.Length();
    auto* data = new VertexData();
    data->SetVertexCount(count);
    VertexData::Vertex* out = data->GetVertexBuffer(0);
    for (int i = 0; i < count; ++i) {
      const RenderPoint_t& p = points[i];
      out[i].m_vPosition = VUZ::Math::Vector3(p.x, p.y, p.z);
      out[i].m_vTexCoord = VUZ::Math::Vector2(p.u, p.v);
      out[i].m_Color = VUZ::Types::Color(p.r, p.g, p.b, p.a);
    }
    // The buffer holds quads of four vertices: (count / 2) x 3 indices of the quad pattern
    // 4q + {0, 1, 2, 3, 2, 1}, made here for any count (the shared quad list covers only 1,024
    // quads). A trailing triangle that would name a vertex past the end is left out.
    int indexCount = (count / 2) * 3;
    auto quadIndex = [](int i) { return 4 * (i / 6) + kQuadPattern[i % 6]; };
    while (indexCount >= 3 && (quadIndex(indexCount - 1) >= count || quadIndex(indexCount - 2) >= count ||
                               quadIndex(indexCount - 3) >= count)) {
      indexCount -= 3;
    }
    data->SetIndicesCount(indexCount);
    uint16_t* indices = data->GetIndexBuffer();
    for (int i = 0; i < indexCount; ++i) indices[i] = static_cast<uint16_t>(quadIndex(i));
    geometry->SetVertexData(data);

    geometry->GetLocalTransform().Rotate(-kQuarterTurn, 0);
    geometry->ForceUpdateBoundingVolume();
  }

  group->UpdateBoundingVolume();
  for (int k = 0; k < n; ++k) queue[k].Clear();
  queue.SetLength(0);
  m_nDepth = 0;
}

}  // namespace VUZ::Legacy
