// ManagerRender3d: the OpenGL ES 1.x back end of the 3D scene. The render walk pushes each visible
// mesh (vertex data, render state, transform) into an opaque or a depth-sorted queue; Flush draws
// the opaque queue in push order, then the blended queue back to front, and counts what it drew.
// GL state is cached so that only changes reach GL; Invalidate / InvalidateAll forget the cache
// whenever someone else (the 2D context, the frame loop) may have changed GL state. Stands on
// host::gl::Api(), VertexData, RenderState, Transform and HardwareDevice.
#pragma once

#include <cstdint>
#include <vector>

#include "host/gl/GlTypes.h"
#include "vuz/math/Transform.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/VertexData.h"
#include "vuz/types/Array.h"

namespace VUZ::Render {

// What one Flush drew; Flush only adds, the owner of the record resets it.
struct Stats {
  int32_t m_nTriangles = 0;       // triangles drawn
  int32_t m_nTextureChanges = 0;  // texture binds that changed the GL binding
  int32_t m_nMeshes = 0;          // meshes drawn

  void Reset() { *this = Stats(); }
};

class ManagerRender3d {
 public:
  // One draw queue: three parallel arrays, one entry per pushed mesh. The state objects belong to
  // the queue and stay in their slots from frame to frame.
  struct ShapeArrays {
    ShapeArrays() = default;
    ~ShapeArrays();
    ShapeArrays(const ShapeArrays&) = delete;
    ShapeArrays& operator=(const ShapeArrays&) = delete;

    // All three arrays to length 0; storage and state objects stay.
    void ResetSizes();
    int Length() const { return m_VertexData.Length(); }
    // Removes entry i from the three arrays and frees its state copy.
    void RemoveEntry(int i);

    VUZ::Types::Array<VertexData*> m_VertexData;
    VUZ::Types::Array<RenderState*> m_RenderStates;
    VUZ::Types::Array<VUZ::Math::Transform> m_Transforms;
  };

  static constexpr int kMaxTextureUnits = 4;
  // Meshes with this many indices or more are not drawn: 16-bit indices reach no further.
  static constexpr int kMaxIndices = 65536;

  // The cache starts out unknown, so the first use of each state issues its GL calls. The texture
  // unit count is read from the current context (1 without one).
  ManagerRender3d();
  // Unlinks every vertex data it knows and deletes the GL buffers it created.
  ~ManagerRender3d();
  ManagerRender3d(const ManagerRender3d&) = delete;
  ManagerRender3d& operator=(const ManagerRender3d&) = delete;

  // Queues.
  // False for null or flag 128; otherwise true when flag 1 or 2 is set.
  static bool MustBeDepthSorted(const RenderState* state);
  // Links the data to this manager and queues it (depth-sorted or opaque). Null data is ignored.
  void PushMesh(VertexData* data, RenderState* state, VUZ::Math::Transform& transform);
  void PushMesh(VertexData* data, RenderState* state, VUZ::Math::Transform& transform, ShapeArrays& queue);
  // Removes every entry of the data from both queues.
  void PopMesh(VertexData* data);
  ShapeArrays& GetOpaqueQueue() { return m_Opaque; }
  ShapeArrays& GetSortedQueue() { return m_Sorted; }

  // GL buffer copies of vertex data.
  void CacheVertexData(VertexData* data);
  void UpdateCachedVertexData(VertexData* data);
  const VUZ::Types::Array<unsigned int>& GetVertexBufferNames() const { return m_VboNames; }

  // Drawing. Flush draws the opaque queue, then the sorted one, then unbinds the buffers; the bool
  // has no effect.
  void Flush(Stats& stats, bool unused);
  void _Flush(Stats& stats, ShapeArrays& queue, bool sorted, bool unused);
  // Draws one mesh; returns the triangles counted.
  int RenderMesh(VertexData* data, RenderState* state, VUZ::Math::Transform& transform, bool sorted);
  // Issues the draw call(s); returns the triangle count, 0 when nothing was drawn.
  int RenderTriangles(VertexData* data);
  // Points the client arrays at the data (stream 0 is the only one).
  void PrepareVertices(VertexData* data, int stream);

  // Where the vertex fields are for GL: client addresses, or byte offsets into the bound buffer
  // when the data is drawn from its GL copy.
  const void* GetVerticesPointer(VertexData* data) const;
  const void* GetColorsPointer(VertexData* data) const;
  const void* GetTexCoordPointer(VertexData* data) const;
  const void* GetSecTexCoordPointer(VertexData* data) const;
  const void* GetFogColorsPointer(VertexData* data) const;
  const uint16_t* GetIndexPointer(VertexData* data) const { return data->GetIndexBuffer(); }
  // GL_SHORT in fixed-point vertex mode, else GL_FLOAT.
  GLenum GetVertexDataType() const { return m_bFixedPoint ? GL_SHORT : GL_FLOAT; }
  // The data as GL is to read it; the conversion for fixed-point mode happens when the arrays are
  // prepared, so the data itself is returned.
  VertexData* ConvertVertexDataType(VertexData* data) { return data; }

  // GL name of the state's texture; 0 without a state or a texture.
  static uint32_t GetTextureID(const RenderState* state);
  static uint32_t GetSecondTextureID(const RenderState* state);

  // Cached state setters: GL is called only when the value changes (or is unknown).
  void EnableBlend(int32_t flags);
  void SetZTest(bool on);
  void SetZTestEqual(bool on);
  void SetZWrite(bool on);
  void EnableSprites(bool on);
  void SetPointSize(float size);
  // 1 when the binding changed; 0 when the unit is out of range or the name is already bound.
  int BindTexture(unsigned int unit, unsigned int name);
  void EnableAlphaTest(bool on);
  void EnableCulling(bool on);
  // Linear fog from start, end, density and colour (seven floats); only when fog is allowed.
  void EnableFog(const float* params);
  void DisableFog();
  // Clip plane 0 from an equation in world coordinates (transformed by the view matrix of the
  // Desktop's 3D renderer, when there is one).
  void EnableClipPlane(const float* plane);
  void DisableClipPlane();
  void DisableVBO();
  void ClearDepthBuffer();
  void ActiveTexture(unsigned int unit);
  // Texture environment of the active unit (op 0 modulate, 1 none, 2 and 3 dot3, 4 interpolate).
  void SetTexOp_Path_1Gen(int op);

  // Forgets the cached GL state: the next use of each state issues its GL calls again.
  void Invalidate();
  // Invalidate on every live manager.
  static void InvalidateAll();

  // Links with vertex data (VertexData::RegisterDevice calls these).
  void TrackVertexData(VertexData* data);
  // Unqueues the data, deletes its GL copy and forgets it.
  void ForgetVertexData(VertexData* data);

  // Switches.
  void SetUseVBO(bool on) { m_bUseVBO = on; }
  bool GetUseVBO() const { return m_bUseVBO; }
  void SetFogAllowed(bool on) { m_bFogAllowed = on; }
  bool IsFogAllowed() const { return m_bFogAllowed; }
  void SetFixedPointMode(bool on) { m_bFixedPoint = on; }
  bool IsFixedPointMode() const { return m_bFixedPoint; }
  int GetTextureUnitCount() const { return m_nTextureUnits; }
  void SetTextureUnitCount(int count);

  // Depth-sort order: smaller eye-space z (farther away) first.
  static int CompareFunc(VUZ::Math::Transform& a, VUZ::Math::Transform& b);

  // Fields, in the engine's style.
  bool m_bFixedPoint = false;
  ShapeArrays m_Opaque;
  ShapeArrays m_Sorted;
  uint32_t m_nBoundTextures[kMaxTextureUnits] = {};
  bool m_bSecondCoordsEnabled = false;
  bool m_bCulling = false;
  bool m_bAlphaBlend = false;
  bool m_bAdditiveBlend = false;
  bool m_bZTest = false;
  bool m_bZWrite = false;
  bool m_bZTestEqual = false;
  bool m_bSprites = false;
  float m_fPointSize = 1.0f;
  bool m_bAlphaTest = false;
  bool m_bClipPlane = false;
  float m_fClipPlane[4] = {};
  bool m_bFog = false;
  bool m_bFogAllowed = true;
  VUZ::Types::Array<unsigned int> m_VboNames;
  bool m_bUseVBO = false;
  int32_t m_nTextureUnits = 1;

 private:
  // Bits of m_nKnown: which cached values are known to match GL.
  enum Known : uint32_t {
    KNOWN_BLEND = 1u << 0,
    KNOWN_DEPTH_FUNC = 1u << 1,
    KNOWN_DEPTH_MASK = 1u << 2,
    KNOWN_SPRITES = 1u << 3,
    KNOWN_POINT_SIZE = 1u << 4,
    KNOWN_ALPHA_TEST = 1u << 5,
    KNOWN_CULLING = 1u << 6,
    KNOWN_CLIP_PLANE = 1u << 7,
    KNOWN_FOG = 1u << 8,
    KNOWN_SECOND_COORDS = 1u << 9,
    KNOWN_ARRAY_BUFFER = 1u << 10,
    KNOWN_ELEMENT_BUFFER = 1u << 11,
    KNOWN_CLIENT_ARRAYS = 1u << 12,
    KNOWN_TEXTURE0 = 1u << 16,    // + unit: binding of that unit
    KNOWN_TEXTURING0 = 1u << 20,  // + unit: GL_TEXTURE_2D switch of that unit
  };
  bool known(uint32_t bit) const { return (m_nKnown & bit) != 0; }

  // The depth function as the two depth switches select it.
  void setDepthFunc(GLenum func);
  void enableTexturing(unsigned int unit, bool on);
  void bindArrayBuffer(GLuint name);
  void bindElementBuffer(GLuint name);
  // Deletes the data's GL copy when this manager made it.
  void deleteVertexBuffer(VertexData* data);
  // True when the data is drawn from its GL copy.
  bool drawsFromBuffer(const VertexData* data) const { return m_bUseVBO && data->IsGLCached(); }
  // Client base address of the arrays: the vertices, or the fixed-point copy while one is in use.
  const uint8_t* clientBase(const VertexData* data) const;
  // The bytes GL is to read for the data: the vertices, or in fixed-point mode a converted copy.
  const void* uploadBytes(VertexData* data);
  void buildFixedPointCopy(const VertexData* data);
  // The view matrix clip planes are given in.
  static const VUZ::Math::Matrix& clipViewMatrix();

  uint32_t m_nKnown = 0;
  GLenum m_nDepthFunc = GL_LESS;
  bool m_bTexturing[kMaxTextureUnits] = {};
  GLuint m_nArrayBuffer = 0;
  GLuint m_nElementBuffer = 0;
  VUZ::Types::Array<VertexData*> m_Tracked;
  std::vector<uint8_t> m_FixedScratch;
  const VertexData* m_pScratchOwner = nullptr;
  ManagerRender3d* m_pNextLive = nullptr;
  static ManagerRender3d* s_pLive;
};

}  // namespace VUZ::Render
