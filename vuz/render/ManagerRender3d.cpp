// ManagerRender3d: queues, cached GL state and the draw calls of the 3D scene.
#include "vuz/render/ManagerRender3d.h"

#include <cmath>
#include <cstring>

#include "host/gl/GlApi.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/legacy/Image.h"
#include "vuz/render/Renderer.h"

namespace VUZ::Render {

using host::gl::GlApi;
using VUZ::Math::Matrix;
using VUZ::Math::Transform;

namespace {

const host::gl::GlApi& GL() {
  return host::gl::Api();
}

// Offset (as GL takes it) or address of a field of the first vertex.
const void* At(const uint8_t* base, size_t offset) {
  // The sum is done on integers because `base` is null when a buffer is bound; the result is then
  // the bare offset that GL expects.
  return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(base) + offset);
}

int16_t ToShort(float value) {
  // Rounds to nearest, then clamps before the cast, since converting an out-of-range float to an
  // integer is undefined. 123.4 gives 123 and 40000 gives 32767.
  const float r = std::round(value);
  if (r >= 32767.0f) return 32767;
  if (r <= -32768.0f) return -32768;
  return static_cast<int16_t>(r);
}

}  // namespace

// Head of a linked list of all living managers, chained through m_pNextLive, so that InvalidateAll
// can reach them.
ManagerRender3d* ManagerRender3d::s_pLive = nullptr;

// ---- ShapeArrays -------------------------------------------------------------------------------

ManagerRender3d::ShapeArrays::~ShapeArrays() {
  // Slots above the length keep the state objects of earlier frames: free the whole storage.
  for (int i = 0; i < m_RenderStates.Capacity(); ++i) SAFE_DEL(m_RenderStates.ptr()[i]);
}

void ManagerRender3d::ShapeArrays::ResetSizes() {
  // Only the lengths drop. The state objects stay in their slots, and PushMesh fills them again
  // instead of allocating new ones.
  m_VertexData.SetLength(0);
  m_RenderStates.SetLength(0);
  m_Transforms.SetLength(0);
}

void ManagerRender3d::ShapeArrays::RemoveEntry(int i) {
  // Both the pointer and the last index must be read before the removals, which shift the slots
  // and shorten the arrays. Removing entry 0 of A, B, C leaves B, C, C in storage; the third slot
  // is then cleared and A deleted.
  RenderState* state = m_RenderStates[i];
  const int last = m_RenderStates.Length() - 1;
  m_VertexData.RemoveNo(i);
  m_RenderStates.RemoveNo(i);
  m_Transforms.RemoveNo(i);
  // The shift leaves the old last slot pointing at the object now one below it; clear it so a later
  // push cannot overwrite a queued state through the stale pointer.
  m_RenderStates.ptr()[last] = nullptr;
  delete state;
}

// ---- Life --------------------------------------------------------------------------------------

ManagerRender3d::ManagerRender3d() {
  // Starts at zero so that a query that writes nothing still ends in a valid count of one unit.
  GLint units = 0;
  GL().glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
  SetTextureUnitCount(units);
  m_pNextLive = s_pLive;
  s_pLive = this;
  Invalidate();
}

ManagerRender3d::~ManagerRender3d() {
  // Walks the links themselves rather than the managers, so unlinking the head needs no special
  // case.
  for (ManagerRender3d** p = &s_pLive; *p != nullptr; p = &(*p)->m_pNextLive) {
    if (*p == this) {
      *p = m_pNextLive;
      break;
    }
  }
  // The meshes may outlive this manager, so their back pointer is cut. Buffer names are cleared
  // only where this manager created them, and the buffers are then deleted in a single call.
  for (VertexData* data : m_Tracked) {
    data->m_pDevice = nullptr;
    if (m_VboNames.Contains(static_cast<unsigned int>(data->m_nVboVertices))) {
      data->m_nVboVertices = 0;
      data->m_nVboBytes = 0;
    }
  }
  if (m_VboNames.Length() > 0) GL().glDeleteBuffers(m_VboNames.Length(), m_VboNames.ptr());
}

void ManagerRender3d::SetTextureUnitCount(int count) {
  // The count bounds the per-unit arrays of cached state, so it must stay between 1 and
  // kMaxTextureUnits.
  m_nTextureUnits = count < 1 ? 1 : (count > kMaxTextureUnits ? kMaxTextureUnits : count);
}

void ManagerRender3d::Invalidate() {
  // Each bit says that the matching cached value agrees with GL. With all bits cleared the old
  // values no longer count, and the next call of each setter goes through to GL. This is needed
  // whenever GL state was changed outside this class.
  m_nKnown = 0;
  m_pScratchOwner = nullptr;
}

void ManagerRender3d::InvalidateAll() {
  for (ManagerRender3d* m = s_pLive; m != nullptr; m = m->m_pNextLive) m->Invalidate();
}

void ManagerRender3d::TrackVertexData(VertexData* data) {
  // A mesh enters the list once, so the single removal in ForgetVertexData is enough and the
  // destructor does not visit a dead one.
  if (data != nullptr && !m_Tracked.Contains(data)) m_Tracked.Push(data);
}

void ManagerRender3d::ForgetVertexData(VertexData* data) {
  if (data == nullptr) return;
  // Queued draws go first, so no later Flush can reach the mesh through a queue. The scratch owner
  // is cleared last, because another mesh at the same address would otherwise pass for the owner
  // of the old copy.
  PopMesh(data);
  deleteVertexBuffer(data);
  m_Tracked.Remove(data);
  if (m_pScratchOwner == data) m_pScratchOwner = nullptr;
}

// ---- Queues ------------------------------------------------------------------------------------

bool ManagerRender3d::MustBeDepthSorted(const RenderState* state) {
  if (state == nullptr) return false;
  const int32_t flags = state->GetRenderFlags();
  // The never-sorted flag wins over both blend flags, so such a blended mesh is drawn in queue
  // order with the opaque ones.
  if ((flags & RenderState::FLAG_NEVER_SORTED) != 0) return false;
  return (flags & (RenderState::FLAG_ALPHA_BLEND | RenderState::FLAG_ADDITIVE)) != 0;
}

void ManagerRender3d::PushMesh(VertexData* data, RenderState* state, Transform& transform) {
  if (data == nullptr) return;
  data->RegisterDevice(this);
  // A mesh without a state is not sorted and lands in the opaque queue.
  PushMesh(data, state, transform, MustBeDepthSorted(state) ? m_Sorted : m_Opaque);
}

void ManagerRender3d::PushMesh(VertexData* data, RenderState* state, Transform& transform,
                               ShapeArrays& queue) {
  if (data == nullptr) return;
  // The three arrays run in parallel: one index names the mesh, its state and its transform. The
  // mesh is held by pointer and must live until the flush or be taken out by ForgetVertexData.
  queue.m_VertexData.Push(data);
  queue.m_Transforms.Push(transform);
  const int slot = queue.m_RenderStates.Length();
  // Growing has to keep the old slot contents, as the slot may still hold a state object from an
  // earlier frame.
  queue.m_RenderStates.SetLengthAndKeepData(slot + 1);
  RenderState*& kept = queue.m_RenderStates[slot];
  // The queue owns its own copy of the state, so the caller may change or free the original after
  // the push. A null state clears a reused object, or leaves an unused slot null, which RenderMesh
  // accepts.
  if (kept != nullptr) {
    if (state != nullptr) {
      kept->Copy(*state);
    } else {
      kept->Clear();
    }
  } else if (state != nullptr) {
    kept = state->Clone();
  }
  // Uploads happen here, while queueing, so a cached mesh is normally up to date when it is drawn.
  // PrepareVertices checks again for changes made after the push.
  if (data->IsGLCached()) {
    if (data->HasChanged()) UpdateCachedVertexData(data);
  } else if (m_bUseVBO) {
    CacheVertexData(data);
  }
}

void ManagerRender3d::PopMesh(VertexData* data) {
  for (ShapeArrays* queue : {&m_Opaque, &m_Sorted}) {
    for (int i = 0; i < queue->Length();) {
      if (queue->m_VertexData[i] == data) {
        // The next entry slides into slot i, so the index moves on only when nothing was removed.
        // This also catches a mesh queued several times.
        queue->RemoveEntry(i);
      } else {
        ++i;
      }
    }
  }
}

// ---- GL copies ---------------------------------------------------------------------------------

void ManagerRender3d::CacheVertexData(VertexData* data) {
  if (data == nullptr) return;
  if (!data->IsGLCached()) {
    GLuint name = 0;
    GL().glGenBuffers(1, &name);
    if (name == 0) return;  // no context: keep drawing from client memory
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(data->GetVertexCount()) * VertexData::kStride;
    bindArrayBuffer(name);
    // Only reserves the storage; UpdateCachedVertexData below fills it. Because m_nVboBytes is set
    // to the same size, that call takes the sub-upload path.
    GL().glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STATIC_DRAW);
    data->m_nVboBytes = static_cast<int32_t>(bytes);
    m_VboNames.Push(name);
    data->SetVboID_Vertices(static_cast<int>(name));
  }
  UpdateCachedVertexData(data);
}

void ManagerRender3d::UpdateCachedVertexData(VertexData* data) {
  if (data == nullptr || !data->IsGLCached()) return;
  const GLsizeiptr bytes = static_cast<GLsizeiptr>(data->GetVertexCount()) * VertexData::kStride;
  // Bound before the upload, because the GL upload calls act on whichever buffer is bound.
  bindArrayBuffer(static_cast<GLuint>(data->GetVboID_Vertices()));
  const void* source = uploadBytes(data);
  if (bytes > data->m_nVboBytes) {
    // The vertex array grew past the buffer: a sub-upload would run over its end.
    GL().glBufferData(GL_ARRAY_BUFFER, bytes, source, GL_STATIC_DRAW);
    data->m_nVboBytes = static_cast<int32_t>(bytes);
  } else if (bytes > 0) {
    // A mesh that shrank keeps its larger buffer and overwrites only the front of it.
    GL().glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, source);
  }
  data->MarkAsUpdated();
}

void ManagerRender3d::deleteVertexBuffer(VertexData* data) {
  const unsigned int name = static_cast<unsigned int>(data->GetVboID_Vertices());
  // Names that this manager did not create are left alone, so nobody else's buffer is deleted.
  if (name == 0 || !m_VboNames.Contains(name)) return;
  GL().glDeleteBuffers(1, &name);
  m_VboNames.Remove(name);
  if (m_nArrayBuffer == name) m_nArrayBuffer = 0;  // GL unbinds a deleted buffer
  data->SetVboID_Vertices(0);
  data->m_nVboBytes = 0;
}

void ManagerRender3d::buildFixedPointCopy(const VertexData* data) {
  const int n = data->GetVertexCount();
  m_FixedScratch.resize(static_cast<size_t>(n) * VertexData::kStride);
  if (n == 0) return;
  // The whole vertices are copied first, so colours and second texture coordinates stay as they
  // are and only the converted fields are overwritten.
  std::memcpy(m_FixedScratch.data(), data->GetVertexBuffer(0), m_FixedScratch.size());
  // Positions in units of 0.1 and first texture coordinates in units of 1/1024, as 16-bit values
  // at the fields' own offsets; RenderMesh scales them back.
  for (int v = 0; v < n; ++v) {
    const VertexData::Vertex& src = data->GetVertexBuffer(0)[v];
    uint8_t* dst = m_FixedScratch.data() + static_cast<size_t>(v) * VertexData::kStride;
    // A position of 12.34 becomes 123 and is drawn at 12.3. The 16-bit range limits coordinates to
    // about 3276 units either way; anything beyond is clamped.
    const int16_t position[3] = {ToShort(src.m_vPosition.x * 10.0f), ToShort(src.m_vPosition.y * 10.0f),
                                 ToShort(src.m_vPosition.z * 10.0f)};
    // A coordinate of 0.5 becomes 512. Values from -32 up to just under 32 fit.
    const int16_t uv[2] = {ToShort(src.m_vTexCoord.x * 1024.0f), ToShort(src.m_vTexCoord.y * 1024.0f)};
    std::memcpy(dst + VertexData::kPositionOffset, position, sizeof(position));
    std::memcpy(dst + VertexData::kTexCoordOffset, uv, sizeof(uv));
  }
  m_pScratchOwner = data;
}

const void* ManagerRender3d::uploadBytes(VertexData* data) {
  if (!m_bFixedPoint) return data->GetVertexBuffer(0);
  // The scratch copy is shared by all meshes, so the returned pointer holds only until the next
  // copy is built.
  buildFixedPointCopy(data);
  return m_FixedScratch.data();
}

const uint8_t* ManagerRender3d::clientBase(const VertexData* data) const {
  if (drawsFromBuffer(data)) return nullptr;  // offsets into the bound buffer
  // The copy is used only if it was built for this very mesh; otherwise the float vertices are
  // returned.
  if (m_bFixedPoint && m_pScratchOwner == data) return m_FixedScratch.data();
  return reinterpret_cast<const uint8_t*>(data->GetVertexBuffer(0));
}

const void* ManagerRender3d::GetVerticesPointer(VertexData* data) const {
  return At(clientBase(data), VertexData::kPositionOffset);
}
const void* ManagerRender3d::GetColorsPointer(VertexData* data) const {
  return At(clientBase(data), VertexData::kColorOffset);
}
const void* ManagerRender3d::GetTexCoordPointer(VertexData* data) const {
  return At(clientBase(data), VertexData::kTexCoordOffset);
}
const void* ManagerRender3d::GetSecTexCoordPointer(VertexData* data) const {
  return At(clientBase(data), VertexData::kSecondTexCoordOffset);
}
const void* ManagerRender3d::GetFogColorsPointer(VertexData* data) const {
  return At(clientBase(data), VertexData::kFogColorOffset);
}

uint32_t ManagerRender3d::GetTextureID(const RenderState* state) {
  // Zero stands for no texture, and RenderMesh switches texturing off for it.
  if (state == nullptr || state->GetTexture() == nullptr) return 0;
  return state->GetTexture()->GetTextureID();
}

uint32_t ManagerRender3d::GetSecondTextureID(const RenderState* state) {
  if (state == nullptr || state->GetSecondTexture() == nullptr) return 0;
  return state->GetSecondTexture()->GetTextureID();
}

// ---- Drawing -----------------------------------------------------------------------------------

int ManagerRender3d::CompareFunc(Transform& a, Transform& b) {
  const float za = a.GetMatrix().GetPosition().z;
  const float zb = b.GetMatrix().GetPosition().z;
  // In view space the camera looks along negative z, so ascending order puts the farthest mesh
  // first: -50 comes before -5. Blending needs that back-to-front order.
  if (za == zb) return 0;
  return za < zb ? -1 : 1;
}

void ManagerRender3d::Flush(Stats& stats, bool) {
  // Opaque meshes go first, so the blended ones are tested against a filled depth buffer and mix
  // with what lies behind them.
  _Flush(stats, m_Opaque, false, false);
  _Flush(stats, m_Sorted, true, false);
  // Leaves no buffer bound; otherwise later code that passes client memory pointers would have
  // them read as buffer offsets.
  DisableVBO();
}

void ManagerRender3d::_Flush(Stats& stats, ShapeArrays& queue, bool sorted, bool) {
  const int count = queue.Length();
  if (!sorted) {
    for (int i = 0; i < count; ++i) {
      RenderState* state = queue.m_RenderStates[i];
      // Bound here so that the change is counted. The same bind inside RenderMesh then finds the
      // texture in place and does nothing.
      stats.m_nTextureChanges += BindTexture(0, GetTextureID(state));
      stats.m_nMeshes += 1;
      stats.m_nTriangles += RenderMesh(queue.m_VertexData[i], state, queue.m_Transforms[i], false);
    }
  } else if (count > 0) {
    // Sorted meshes carry the view in their transforms already.
    GL().glPushMatrix();
    // With the identity loaded, the view is not applied a second time.
    GL().glLoadIdentity();
    queue.m_Transforms.Sort(&ManagerRender3d::CompareFunc);
    const int32_t* order = queue.m_Transforms.SortIndex();
    for (int i = 0; i < count; ++i) {
      // Sorting moves the transforms but not the meshes and states, so those are found through the
      // index. For depths -5 and -50 the order is 1, 0: the first draw takes transform 0 and mesh
      // 1.
      const int entry = order[i];
      RenderState* state = queue.m_RenderStates[entry];
      stats.m_nTextureChanges += BindTexture(0, GetTextureID(state));
      stats.m_nMeshes += 1;
      stats.m_nTriangles += RenderMesh(queue.m_VertexData[entry], state, queue.m_Transforms[i], true);
    }
    GL().glPopMatrix();
  }
  // The queue starts empty for the next frame, with its state objects kept for reuse.
  queue.ResetSizes();
}

int ManagerRender3d::RenderMesh(VertexData* data, RenderState* state, Transform& transform, bool sorted) {
  if (data == nullptr) return 0;
  const GlApi& gl = GL();
  // A null state draws with defaults: no flags, no textures and a point size of 1.
  const int32_t flags = state != nullptr ? state->GetRenderFlags() : 0;
  const uint32_t texture = GetTextureID(state);
  const uint32_t secondTexture = GetSecondTextureID(state);
  const bool hasTextureMatrix = state != nullptr && state->HasTextureMatrix();
  const float pointSize = state != nullptr ? state->GetPointSize() : 1.0f;

  // Switched on per mesh and off again at the end, so a plane does not cut the meshes that follow.
  if (state != nullptr && state->HasClipPlane()) EnableClipPlane(state->GetClipPlane());

  EnableBlend(flags);
  // Depth test off (32) lets everything through, the equal function (64) wins over it.
  if ((flags & RenderState::FLAG_DEPTH_EQUAL) != 0) {
    SetZTestEqual(true);
  } else {
    SetZTest((flags & RenderState::FLAG_NO_DEPTH_TEST) == 0);
  }
  // Sorted meshes do not write depth, so a blended surface cannot hide another one drawn after it.
  SetZWrite((flags & RenderState::FLAG_NO_DEPTH_WRITE) == 0 && !sorted);

  EnableSprites(data->GetFaceType() == VertexData::FACE_POINTS);
  SetPointSize(pointSize);

  BindTexture(0, texture);
  BindTexture(1, secondTexture);
  enableTexturing(0, texture != 0);
  if (m_nTextureUnits > 1) enableTexturing(1, secondTexture != 0);

  const bool highQuality = VUZ::Common::HardwareDevice::HasHighQualityGraphics();
  if (highQuality) {
    if (secondTexture != 0) SetTexOp_Path_1Gen(1);
    // The texture environment belongs to the active unit, which is unit 0 here because the bind
    // and enable helpers return to it. Operation 4 goes with the fog colours that PrepareVertices
    // selects as vertex colours.
    SetTexOp_Path_1Gen(data->IsUsingFogColors() ? 4 : 0);
  }

  EnableAlphaTest((flags & RenderState::FLAG_ALPHA_TEST) != 0);

  if (hasTextureMatrix) {
    const Matrix m = state->GetTextureMatrix();
    gl.glMatrixMode(GL_TEXTURE);
    gl.glLoadMatrixf(m.GetValues());
    // Multiplied on after the load, so it acts on the coordinates first: 512 becomes 0.5 before
    // the state's own matrix applies.
    if (m_bFixedPoint) gl.glScalef(1.0f / 1024.0f, 1.0f / 1024.0f, 1.0f);
    gl.glMatrixMode(GL_MODELVIEW);
  } else if (m_bFixedPoint) {
    // Only the first coordinates are stored as scaled shorts. The second set stays float, so unit
    // 1 needs no such matrix.
    ActiveTexture(0);
    gl.glMatrixMode(GL_TEXTURE);
    gl.glLoadIdentity();
    gl.glScalef(1.0f / 1024.0f, 1.0f / 1024.0f, 1.0f);
    gl.glMatrixMode(GL_MODELVIEW);
  }

  if (state != nullptr && state->HasFogParams()) {
    EnableFog(state->GetFogParams());
  } else {
    DisableFog();
  }

  gl.glPushMatrix();
  // Multiplied onto the current matrix: the view for opaque meshes, the identity for sorted ones,
  // whose transforms already hold it.
  gl.glMultMatrixf(transform.GetMatrix().GetValues());
  // Comes last in the chain and so acts first, turning 123 back into 12.3 before the mesh
  // transform.
  if (m_bFixedPoint) gl.glScalef(0.1f, 0.1f, 0.1f);

  int triangles = 0;
  if (highQuality && sorted) {
    // Back faces first, then front faces, so a closed blended mesh blends its inside correctly.
    EnableCulling(true);
    gl.glCullFace(GL_FRONT);
    PrepareVertices(data, 0);
    // The result of this first pass is dropped, so a mesh drawn twice counts its triangles once.
    RenderTriangles(data);
    // Back-face culling must also be left set afterwards, because the other branch only switches
    // culling on and does not choose a side.
    gl.glCullFace(GL_BACK);
    PrepareVertices(data, 0);
    triangles = RenderTriangles(data);
  } else {
    EnableCulling((flags & RenderState::FLAG_NO_CULLING) == 0);
    PrepareVertices(data, 0);
    triangles = RenderTriangles(data);
  }

  if (hasTextureMatrix || m_bFixedPoint) {
    // Back to the identity, or the next mesh without a texture matrix would inherit this one.
    gl.glMatrixMode(GL_TEXTURE);
    gl.glLoadIdentity();
    gl.glMatrixMode(GL_MODELVIEW);
  }
  gl.glPopMatrix();
  DisableClipPlane();
  return triangles;
}

int ManagerRender3d::RenderTriangles(VertexData* data) {
  if (data == nullptr) return 0;
  const int indexCount = data->GetIndicesCount();
  // Too many indices: nothing is drawn and no triangles are counted.
  if (indexCount >= kMaxIndices) return 0;
  const uint8_t face = data->GetFaceType();
  const GlApi& gl = GL();
  if (indexCount > 0) {
    // The indices come from client memory, and a bound element buffer would turn their address
    // into an offset.
    bindElementBuffer(0);
    const uint16_t* indices = GetIndexPointer(data);
    if (face == VertexData::FACE_STRIP_RUNS) {
      for (int at = 0; at < indexCount;) {
        // Each run is a length followed by that many indices. In 4, 0, 1, 2, 3, 3, 4, 5, 6 the
        // first strip has four indices; the next length stands at position 5 and starts a strip of
        // three. A length of zero just moves on by one.
        int run = indices[at];
        if (run > indexCount - at - 1) run = indexCount - at - 1;  // a run cut short by the buffer
        if (run > 0) gl.glDrawElements(GL_TRIANGLE_STRIP, run, GL_UNSIGNED_SHORT, indices + at + 1);
        at += run + 1;
      }
    } else {
      gl.glDrawElements(face, indexCount, GL_UNSIGNED_SHORT, indices);
    }
  } else {
    // The run format is not a GL mode and means nothing without its stored lengths.
    if (face == VertexData::FACE_STRIP_RUNS) return 0;
    if (data->GetVertexCount() > 0) gl.glDrawArrays(face, 0, data->GetVertexCount());
  }
  // Taken from the mesh, not added up from the strips drawn.
  return data->GetTriangleCount();
}

void ManagerRender3d::PrepareVertices(VertexData* data, int stream) {
  if (data == nullptr || stream != 0) return;
  const GlApi& gl = GL();
  // These three arrays are switched on once and stay on until Invalidate clears the bit.
  if (!known(KNOWN_CLIENT_ARRAYS)) {
    gl.glClientActiveTexture(GL_TEXTURE0);
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glEnableClientState(GL_COLOR_ARRAY);
    gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    m_nKnown |= KNOWN_CLIENT_ARRAYS;
  }
  if (drawsFromBuffer(data)) {
    if (data->HasChanged()) UpdateCachedVertexData(data);
    // Must come before the pointer calls: GL takes the buffer bound at that moment as the source
    // of each array.
    bindArrayBuffer(static_cast<GLuint>(data->GetVboID_Vertices()));
  } else {
    bindArrayBuffer(0);
    // Rebuilt for each draw, since another mesh may have taken over the shared scratch copy in
    // between.
    if (m_bFixedPoint) buildFixedPointCopy(data);
  }
  const GLenum type = GetVertexDataType();
  gl.glVertexPointer(3, type, VertexData::kStride, GetVerticesPointer(data));
  gl.glColorPointer(4, GL_UNSIGNED_BYTE, VertexData::kStride,
                    data->IsUsingFogColors() ? GetFogColorsPointer(data) : GetColorsPointer(data));
  gl.glTexCoordPointer(2, type, VertexData::kStride, GetTexCoordPointer(data));
  // GL keeps client array state per texture unit, so unit 1 is selected for its own pointer and
  // unit 0 selected again for the next mesh.
  if (data->IsUsingSecondTexCoords() && m_nTextureUnits > 1) {
    gl.glClientActiveTexture(GL_TEXTURE1);
    if (!known(KNOWN_SECOND_COORDS) || !m_bSecondCoordsEnabled) {
      gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      m_bSecondCoordsEnabled = true;
      m_nKnown |= KNOWN_SECOND_COORDS;
    }
    gl.glTexCoordPointer(2, GL_FLOAT, VertexData::kStride, GetSecTexCoordPointer(data));
    gl.glClientActiveTexture(GL_TEXTURE0);
  } else if (m_nTextureUnits >= 2 && (!known(KNOWN_SECOND_COORDS) || m_bSecondCoordsEnabled)) {
    gl.glClientActiveTexture(GL_TEXTURE1);
    gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.glClientActiveTexture(GL_TEXTURE0);
    m_bSecondCoordsEnabled = false;
    m_nKnown |= KNOWN_SECOND_COORDS;
  }
}

// ---- Cached state ------------------------------------------------------------------------------

void ManagerRender3d::EnableBlend(int32_t flags) {
  const bool alpha = (flags & RenderState::FLAG_ALPHA_BLEND) != 0;
  // If both flags are set, alpha blending wins.
  const bool additive = !alpha && (flags & RenderState::FLAG_ADDITIVE) != 0;
  const bool isKnown = known(KNOWN_BLEND);
  if (isKnown && alpha == m_bAlphaBlend && additive == m_bAdditiveBlend) return;
  const GlApi& gl = GL();
  if (alpha || additive) {
    // Going from alpha to additive only changes the blend function, because blending is already
    // enabled.
    if (!isKnown || (!m_bAlphaBlend && !m_bAdditiveBlend)) gl.glEnable(GL_BLEND);
    if (alpha) {
      gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
      gl.glBlendFunc(GL_ONE, GL_ONE);
    }
  } else {
    gl.glDisable(GL_BLEND);
  }
  m_bAlphaBlend = alpha;
  m_bAdditiveBlend = additive;
  m_nKnown |= KNOWN_BLEND;
}

void ManagerRender3d::setDepthFunc(GLenum func) {
  if (!known(KNOWN_DEPTH_FUNC) || m_nDepthFunc != func) {
    GL().glDepthFunc(func);
    m_nDepthFunc = func;
    m_nKnown |= KNOWN_DEPTH_FUNC;
  }
  // GL_DEPTH_TEST itself is left alone. GL_ALWAYS lets every fragment through and still allows
  // depth writes, which a disabled test would prevent.
  m_bZTest = func != GL_ALWAYS;
  m_bZTestEqual = func == GL_EQUAL;
}

void ManagerRender3d::SetZTest(bool on) {
  setDepthFunc(on ? GL_LEQUAL : GL_ALWAYS);
}

void ManagerRender3d::SetZTestEqual(bool on) {
  if (on) {
    // Switching off only leaves the equal function. A test turned off through GL_ALWAYS stays off.
    setDepthFunc(GL_EQUAL);
  } else if (!known(KNOWN_DEPTH_FUNC) || m_nDepthFunc == GL_EQUAL) {
    setDepthFunc(GL_LEQUAL);
  }
}

void ManagerRender3d::SetZWrite(bool on) {
  if (known(KNOWN_DEPTH_MASK) && m_bZWrite == on) return;
  GL().glDepthMask(on ? GL_TRUE : GL_FALSE);
  m_bZWrite = on;
  m_nKnown |= KNOWN_DEPTH_MASK;
}

void ManagerRender3d::EnableSprites(bool on) {
  if (known(KNOWN_SPRITES) && m_bSprites == on) return;
  const GlApi& gl = GL();
  if (on) {
    // GL divides the point size by the square root of these factors applied to 1, distance and
    // distance squared. At distance 100 that is the square root of 3, so size 20 shrinks to about
    // 11.5, kept within 1 to 64.
    static const GLfloat kAttenuation[3] = {0.0f, 0.0f, 0.0003f};
    gl.glEnable(GL_POINT_SPRITE_OES);
    gl.glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, kAttenuation);
    gl.glPointParameterf(GL_POINT_SIZE_MIN, 1.0f);
    gl.glPointParameterf(GL_POINT_SIZE_MAX, 64.0f);
    gl.glTexEnvf(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, 1.0f);
  } else {
    gl.glDisable(GL_POINT_SPRITE_OES);
  }
  m_bSprites = on;
  m_nKnown |= KNOWN_SPRITES;
}

void ManagerRender3d::SetPointSize(float size) {
  if (known(KNOWN_POINT_SIZE) && m_fPointSize == size) return;
  // The one size serves lines and points alike, as the mesh's face type decides which is drawn.
  GL().glLineWidth(size);
  GL().glPointSize(size);
  m_fPointSize = size;
  m_nKnown |= KNOWN_POINT_SIZE;
}

int ManagerRender3d::BindTexture(unsigned int unit, unsigned int name) {
  if (unit >= static_cast<unsigned int>(m_nTextureUnits)) return 0;
  // The bits of the units must follow one another for this shift to find them.
  const uint32_t bit = KNOWN_TEXTURE0 << unit;
  if (known(bit) && m_nBoundTextures[unit] == name) return 0;
  m_nBoundTextures[unit] = name;
  m_nKnown |= bit;
  const GlApi& gl = GL();
  gl.glActiveTexture(GL_TEXTURE0 + unit);
  gl.glBindTexture(GL_TEXTURE_2D, name);
  // Unit 0 is the resting state that the texture matrix and environment calls rely on.
  if (unit != 0) gl.glActiveTexture(GL_TEXTURE0);
  // One for a real bind and zero for a skipped one, so the flush can add the result straight to
  // its count of texture changes.
  return 1;
}

void ManagerRender3d::enableTexturing(unsigned int unit, bool on) {
  if (unit >= static_cast<unsigned int>(m_nTextureUnits)) return;
  const uint32_t bit = KNOWN_TEXTURING0 << unit;
  // Cached per unit, apart from the bound name: a unit can keep its texture while texturing is
  // off.
  if (known(bit) && m_bTexturing[unit] == on) return;
  const GlApi& gl = GL();
  if (unit != 0) gl.glActiveTexture(GL_TEXTURE0 + unit);
  if (on) {
    gl.glEnable(GL_TEXTURE_2D);
  } else {
    gl.glDisable(GL_TEXTURE_2D);
  }
  if (unit != 0) gl.glActiveTexture(GL_TEXTURE0);
  m_bTexturing[unit] = on;
  m_nKnown |= bit;
}

void ManagerRender3d::EnableAlphaTest(bool on) {
  if (known(KNOWN_ALPHA_TEST) && m_bAlphaTest == on) return;
  if (on) {
    GL().glEnable(GL_ALPHA_TEST);
  } else {
    GL().glDisable(GL_ALPHA_TEST);
  }
  m_bAlphaTest = on;
  m_nKnown |= KNOWN_ALPHA_TEST;
}

void ManagerRender3d::EnableCulling(bool on) {
  if (known(KNOWN_CULLING) && m_bCulling == on) return;
  if (on) {
    GL().glEnable(GL_CULL_FACE);
  } else {
    GL().glDisable(GL_CULL_FACE);
  }
  m_bCulling = on;
  m_nKnown |= KNOWN_CULLING;
}

void ManagerRender3d::EnableFog(const float* params) {
  if (!m_bFogAllowed || params == nullptr) return;
  const GlApi& gl = GL();
  // Only the switch is cached. The parameters below are sent each time, because two meshes in a
  // row may use different fog.
  if (!known(KNOWN_FOG) || !m_bFog) {
    gl.glEnable(GL_FOG);
    m_bFog = true;
    m_nKnown |= KNOWN_FOG;
  }
  gl.glFogf(GL_FOG_MODE, static_cast<GLfloat>(GL_LINEAR));
  // The array holds start, end, density and then four colour values, so at least seven floats.
  // With linear mode only start, end and colour shape the result.
  gl.glFogf(GL_FOG_START, params[0]);
  gl.glFogf(GL_FOG_END, params[1]);
  gl.glFogf(GL_FOG_DENSITY, params[2]);
  gl.glFogfv(GL_FOG_COLOR, params + 3);
  gl.glHint(GL_FOG_HINT, GL_FASTEST);
}

void ManagerRender3d::DisableFog() {
  if (known(KNOWN_FOG) && !m_bFog) return;
  GL().glDisable(GL_FOG);
  m_bFog = false;
  m_nKnown |= KNOWN_FOG;
}

const Matrix& ManagerRender3d::clipViewMatrix() {
  if (Renderer* renderer = Renderer::GetDesktopRenderer()) return renderer->GetViewMatrix();
  // With no desktop renderer the plane is taken as already given in view space.
  return Matrix::IDENTITY;
}

void ManagerRender3d::EnableClipPlane(const float* plane) {
  if (plane == nullptr) return;
  // Skips a plane that is already active with the same values. RenderMesh switches the plane off
  // after each mesh, so the next one sends it again under the view of that moment.
  if (known(KNOWN_CLIP_PLANE) && m_bClipPlane &&
      std::memcmp(m_fClipPlane, plane, sizeof(m_fClipPlane)) == 0) {
    return;
  }
  const GlApi& gl = GL();
  gl.glPushMatrix();
  // GL transforms a clip plane by the matrix current at this call. Loading the view alone makes
  // the plane count in world space, whatever mesh matrix was in place.
  gl.glLoadMatrixf(clipViewMatrix().GetValues());
  gl.glClipPlanef(GL_CLIP_PLANE0, plane);
  gl.glEnable(GL_CLIP_PLANE0);
  std::memcpy(m_fClipPlane, plane, sizeof(m_fClipPlane));
  m_bClipPlane = true;
  m_nKnown |= KNOWN_CLIP_PLANE;
  gl.glPopMatrix();
}

void ManagerRender3d::DisableClipPlane() {
  if (known(KNOWN_CLIP_PLANE) && !m_bClipPlane) return;
  GL().glDisable(GL_CLIP_PLANE0);
  m_bClipPlane = false;
  m_nKnown |= KNOWN_CLIP_PLANE;
}

void ManagerRender3d::bindArrayBuffer(GLuint name) {
  // The cached name must follow every bind, which is why deleteVertexBuffer resets it when the
  // bound buffer goes.
  if (known(KNOWN_ARRAY_BUFFER) && m_nArrayBuffer == name) return;
  GL().glBindBuffer(GL_ARRAY_BUFFER, name);
  m_nArrayBuffer = name;
  m_nKnown |= KNOWN_ARRAY_BUFFER;
}

void ManagerRender3d::bindElementBuffer(GLuint name) {
  if (known(KNOWN_ELEMENT_BUFFER) && m_nElementBuffer == name) return;
  GL().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
  m_nElementBuffer = name;
  m_nKnown |= KNOWN_ELEMENT_BUFFER;
}

void ManagerRender3d::DisableVBO() {
  bindArrayBuffer(0);
  bindElementBuffer(0);
}

void ManagerRender3d::ClearDepthBuffer() {
  // The depth mask also applies to glClear, so without this the clear would do nothing after a
  // mesh that had depth writes off.
  SetZWrite(true);
  GL().glClear(GL_DEPTH_BUFFER_BIT);
}

void ManagerRender3d::ActiveTexture(unsigned int unit) {
  GL().glActiveTexture(GL_TEXTURE0 + unit);
}

void ManagerRender3d::SetTexOp_Path_1Gen(int op) {
  const GlApi& gl = GL();
  switch (op) {
    case 0:
      // Colour and alpha are the incoming value times the texture. The environment mode is not set
      // here, so these values take effect only once GL_COMBINE is on, as after operation 4. They
      // also undo the interpolation left by it.
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_PREVIOUS);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_TEXTURE);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, GL_PREVIOUS);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_ALPHA, GL_TEXTURE);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
      break;
    case 2:
      // Unit 0 passes its texture on unchanged, and unit 1 takes the dot product of that with its
      // own texture. This needs two units and ends with unit 0 active again.
      ActiveTexture(0);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_REPLACE);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_TEXTURE);
      ActiveTexture(1);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_DOT3_RGB);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_TEXTURE);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_PREVIOUS);
      ActiveTexture(0);
      break;
    case 3:
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_DOT3_RGB);
      // The same dot product on a single unit, with the vertex colour in place of the first
      // texture.
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_PRIMARY_COLOR);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_TEXTURE);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
      break;
    case 4:
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
      // Mixes by the incoming alpha a: colour = incoming * a + texture * (1 - a). A vertex alpha
      // of 255 shows only the vertex colour, 0 only the texture.
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_PREVIOUS);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_TEXTURE);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC2_RGB, GL_PREVIOUS);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_ALPHA);
      // Alpha is mixed with the same weight: an incoming 0.5 and a texture alpha of 1 give 0.25 +
      // 0.5 = 0.75.
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_INTERPOLATE);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, GL_PREVIOUS);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_ALPHA, GL_TEXTURE);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC2_ALPHA, GL_PREVIOUS);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_ALPHA, GL_SRC_ALPHA);
      break;
    default:  // 1 and unknown operations leave the environment as it is
      break;
  }
}

}  // namespace VUZ::Render
