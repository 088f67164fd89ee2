// VertexData: the geometry of one mesh: interleaved 48-byte vertices, an optional 16-bit index
// buffer, the primitive type and the bookkeeping that lets the mesh renderer keep a copy in a GL
// buffer object. Scene geometries own one; procedural meshes, the ribbon and the importers fill it;
// the mesh renderer and the 2D context draw it. Stands on Array, Vector2/3 and Color.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vuz/math/Vector2.h"
#include "vuz/math/Vector3.h"
#include "vuz/types/Array.h"
#include "vuz/types/Color.h"

namespace VUZ::Render {

class ManagerRender3d;

class VertexData {
 public:
  // One vertex, handed to GL as interleaved arrays with a stride of 48 bytes.
  struct Vertex {
    VUZ::Math::Vector3 m_vPosition;   // offset 0
    VUZ::Math::Vector3 m_vNormal;     // offset 12
    VUZ::Types::Color m_Color;        // offset 24, bytes in the order GL reads as RGBA
    VUZ::Math::Vector2 m_vTexCoord;   // offset 28
    VUZ::Math::Vector2 m_vTexCoord2;  // offset 36
    VUZ::Types::Color m_FogColor;     // offset 44
  };
  static constexpr int kStride = 48;
  static constexpr size_t kPositionOffset = 0;
  static constexpr size_t kNormalOffset = 12;
  static constexpr size_t kColorOffset = 24;
  static constexpr size_t kTexCoordOffset = 28;
  static constexpr size_t kSecondTexCoordOffset = 36;
  static constexpr size_t kFogColorOffset = 44;

  // Primitive types (the GL primitive numbers, plus strip runs).
  enum TFaceType : uint8_t {
    FACE_POINTS = 0,
    FACE_LINES = 1,
    FACE_TRIANGLES = 4,
    FACE_TRIANGLE_STRIP = 5,
    // Several strips in one index buffer: each run is a count n followed by n indices.
    FACE_STRIP_RUNS = 255,
  };

  static constexpr int kTexCoordUnits = 8;

  VertexData();
  // Leaves the draw queues of the renderer that queued it, if that renderer still exists.
  ~VertexData();
  VertexData(const VertexData&) = delete;
  VertexData& operator=(const VertexData&) = delete;

  // Length n (negative counts as 0), every colour white, marked changed. Growing past the capacity
  // gives fresh zeroed vertices; within it the stored vertices come back.
  void SetVertexCount(int n);
  int GetVertexCount() const { return m_Vertices.Length(); }
  // The first vertex; the stream number is ignored (there is one interleaved stream).
  Vertex* GetVertexBuffer(int stream = 0) const;

  // Index count n (negative counts as 0), marked changed. 0 frees the buffer; above the capacity a
  // fresh buffer of n indices replaces the old one (contents not kept); otherwise the buffer stays.
  void SetIndicesCount(int n);
  int GetIndicesCount() const { return m_nIndexCount; }
  uint16_t* GetIndexBuffer() const { return m_pIndexBuffer; }

  int GetVboID_Vertices() const { return m_nVboVertices; }
  void SetVboID_Vertices(int name) { m_nVboVertices = name; }
  bool IsGLCached() const { return m_nVboVertices != 0; }

  uint8_t GetFaceType() const { return m_nFaceType; }
  void SetFaceType(uint8_t type) { m_nFaceType = type; }

  void MarkAsChanged() { m_bChanged = true; }
  void MarkAsUpdated() { m_bChanged = false; }
  bool HasChanged() const { return m_bChanged; }

  // Every vertex colour white; marked changed.
  void UpdateColors();

  void UseSecondTexCoords(bool on) { m_bUseSecondTexCoords = on; }
  bool IsUsingSecondTexCoords() const { return m_bUseSecondTexCoords; }
  void UseFogColors(bool on) { m_bUseFogColors = on; }
  bool IsUsingFogColors() const { return m_bUseFogColors; }

  // The component count of a texture unit's coordinates; 2 for a unit outside the table.
  int GetTexCoordSize(int unit) const;

  // Records the renderer that queued this data (null forgets it). The renderer keeps a list of
  // its data so that whichever of the two goes first unlinks the other.
  void RegisterDevice(ManagerRender3d* device);
  ManagerRender3d* GetDevice() const { return m_pDevice; }

  // A deep copy the caller owns: same face type, vertices, indices and switches, queued by the same
  // renderer, marked changed, with a new unique id and no GL copy.
  VertexData* Clone() const;

  // Triangles described, counting indices (or vertices when there are none).
  int GetTriangleCount() const;
  // The three corner positions of triangle i for triangle lists, strips and strip runs. False (the
  // corners zeroed) for another face type, a triangle past the end or an index past the vertices.
  bool GetTriangle(unsigned int i, VUZ::Math::Vector3* corners) const;

  int GetUniqueId() const { return m_nUniqueId; }

  // Class-wide counter of constructions; each data takes the next value.
  static int32_t __unique_id;

  int32_t m_nUniqueId = 0;
  int32_t m_nVboVertices = 0;
  VUZ::Types::Array<Vertex> m_Vertices;
  uint16_t* m_pIndexBuffer = nullptr;
  int32_t m_nIndexCount = 0;
  int32_t m_nIndexCapacity = 0;
  uint8_t m_nFaceType = FACE_TRIANGLES;
  bool m_bChanged = false;
  int32_t m_nTexCoordSize[kTexCoordUnits] = {2, 2, 2, 2, 2, 2, 2, 2};
  bool m_bUseFogColors = false;
  bool m_bUseSecondTexCoords = false;
  ManagerRender3d* m_pDevice = nullptr;
  // Bytes allocated for the GL copy, so an upload of a grown array reallocates it.
  int32_t m_nVboBytes = 0;

 private:
  // Vertex number of list position p: through the index buffer when there is one. False when the
  // position or the vertex lies outside the data.
  bool vertexAt(int position, int& vertex) const;
};

static_assert(sizeof(VertexData::Vertex) == VertexData::kStride, "the vertex record is 48 bytes");
static_assert(offsetof(VertexData::Vertex, m_vPosition) == VertexData::kPositionOffset);
static_assert(offsetof(VertexData::Vertex, m_vNormal) == VertexData::kNormalOffset);
static_assert(offsetof(VertexData::Vertex, m_Color) == VertexData::kColorOffset);
static_assert(offsetof(VertexData::Vertex, m_vTexCoord) == VertexData::kTexCoordOffset);
static_assert(offsetof(VertexData::Vertex, m_vTexCoord2) == VertexData::kSecondTexCoordOffset);
static_assert(offsetof(VertexData::Vertex, m_FogColor) == VertexData::kFogColorOffset);

}  // namespace VUZ::Render
