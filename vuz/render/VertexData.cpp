// VertexData: vertices, indices and GL-copy bookkeeping of one mesh.
#include "vuz/render/VertexData.h"

#include <cstring>

#include "vuz/render/ManagerRender3d.h"

namespace VUZ::Render {

using VUZ::Math::Vector3;
using VUZ::Types::Color;

int32_t VertexData::__unique_id = 0;

VertexData::VertexData() : m_nUniqueId(__unique_id++) {}

VertexData::~VertexData() {
  // The renderer's list holds this object's address, so it has to be unlinked before the memory
  // goes. This relies on m_pDevice being cleared when the renderer is destroyed first.
  if (m_pDevice != nullptr) m_pDevice->ForgetVertexData(this);
  delete[] m_pIndexBuffer;
  m_pIndexBuffer = nullptr;
}

void VertexData::SetVertexCount(int n) {
  m_Vertices.SetLength(n > 0 ? n : 0);
  // Whitens the vertices that were already there as well, so a resize loses their colours; set
  // colours after the count.
  UpdateColors();
  MarkAsChanged();
}

VertexData::Vertex* VertexData::GetVertexBuffer(int) const {
  return m_Vertices.ptr();
}

void VertexData::SetIndicesCount(int n) {
  MarkAsChanged();
  if (n < 0) n = 0;
  m_nIndexCount = n;
  if (n == 0) {
    delete[] m_pIndexBuffer;
    m_pIndexBuffer = nullptr;
    // Capacity drops only here. Going from 300 indices to 90 and then 200 keeps the same 300-entry
    // buffer, while 301 allocates a new, uninitialised one that the caller must fill and that
    // makes earlier GetIndexBuffer pointers stale.
    m_nIndexCapacity = 0;
  } else if (n > m_nIndexCapacity) {
    delete[] m_pIndexBuffer;
    m_pIndexBuffer = new uint16_t[n];
    m_nIndexCapacity = n;
  }
}

void VertexData::UpdateColors() {
  for (int i = 0; i < m_Vertices.Length(); ++i) m_Vertices[i].m_Color = Color::WHITE;
  MarkAsChanged();
}

int VertexData::GetTexCoordSize(int unit) const {
  if (unit < 0 || unit >= kTexCoordUnits) return 2;
  return m_nTexCoordSize[unit];
}

void VertexData::RegisterDevice(ManagerRender3d* device) {
  // Registering the same renderer again must not track the data twice. On a change, the old
  // renderer forgets it before the new one is recorded, so a single renderer is linked at a time.
  if (device == m_pDevice) return;
  if (m_pDevice != nullptr) m_pDevice->ForgetVertexData(this);
  m_pDevice = device;
  if (device != nullptr) device->TrackVertexData(this);
}

VertexData* VertexData::Clone() const {
  auto* copy = new VertexData();
  copy->m_nFaceType = m_nFaceType;
  copy->SetIndicesCount(m_nIndexCount);
  if (m_nIndexCount > 0) {
    std::memcpy(copy->m_pIndexBuffer, m_pIndexBuffer, sizeof(uint16_t) * static_cast<size_t>(m_nIndexCount));
  }
  copy->SetVertexCount(GetVertexCount());
  // Copied after SetVertexCount, which has just turned the clone's colours white; the other order
  // would lose the source colours.
  for (int i = 0; i < GetVertexCount(); ++i) copy->m_Vertices[i] = m_Vertices[i];
  copy->MarkAsChanged();
  copy->m_bUseSecondTexCoords = m_bUseSecondTexCoords;
  copy->m_bUseFogColors = m_bUseFogColors;
  std::memcpy(copy->m_nTexCoordSize, m_nTexCoordSize, sizeof(m_nTexCoordSize));
  copy->RegisterDevice(m_pDevice);
  return copy;
}

int VertexData::GetTriangleCount() const {
  const int n = m_nIndexCount > 0 ? m_nIndexCount : GetVertexCount();
  switch (m_nFaceType) {
    case FACE_TRIANGLES:
      return n / 3;
    case FACE_TRIANGLE_STRIP:
      return n > 2 ? n - 2 : 0;
    case FACE_POINTS:
      // Each point counts as two triangles in this total, yet GetTriangle has no corners to give
      // for points and returns false.
      return 2 * n;
    case FACE_STRIP_RUNS: {
      // Counted the way the renderer walks the runs: a count, then that many indices.
      int triangles = 0;
      for (int at = 0; at < m_nIndexCount;) {
        int run = m_pIndexBuffer[at];
        // A count larger than what is left is cut to the remaining indices, so the walk stays
        // inside the buffer; at grows by at least 1 each turn, so it ends. With the nine entries
        // 4,a,b,c,d,3,e,f,g the runs give 2 + 1 = 3 triangles.
        if (run > m_nIndexCount - at - 1) run = m_nIndexCount - at - 1;
        if (run > 2) triangles += run - 2;
        at += run + 1;
      }
      return triangles;
    }
    default:
      return 0;
  }
}

bool VertexData::vertexAt(int position, int& vertex) const {
  if (m_nIndexCount > 0) {
    if (position < 0 || position >= m_nIndexCount) return false;
    vertex = m_pIndexBuffer[position];
  } else {
    // Without indices the list position is itself the vertex number, and the range check below
    // covers both cases.
    vertex = position;
  }
  return vertex >= 0 && vertex < GetVertexCount();
}

bool VertexData::GetTriangle(unsigned int i, Vector3* corners) const {
  if (corners == nullptr) return false;
  for (int k = 0; k < 3; ++k) corners[k] = Vector3::ZERO;
  if (i >= static_cast<unsigned int>(GetTriangleCount())) return false;
  const int t = static_cast<int>(i);
  int first = 0;  // list position of the first corner; the others follow it
  switch (m_nFaceType) {
    case FACE_TRIANGLES:
      first = 3 * t;
      break;
    case FACE_TRIANGLE_STRIP:
      first = t;
      break;
    case FACE_STRIP_RUNS: {
      // Skips whole runs, using up their triangles, until the wanted one falls inside a run. In
      // 4,a,b,c,d,3,e,f,g triangle 2 passes the first run (left becomes 0, at becomes 5) and
      // starts at position 6, giving e,f,g. The clamping must match GetTriangleCount, or the two
      // would number triangles differently.
      int left = t;
      bool found = false;
      for (int at = 0; at < m_nIndexCount && !found;) {
        int run = m_pIndexBuffer[at];
        if (run > m_nIndexCount - at - 1) run = m_nIndexCount - at - 1;
        const int inRun = run > 2 ? run - 2 : 0;
        if (left < inRun) {
          first = at + 1 + left;
          found = true;
        } else {
          left -= inRun;
          at += run + 1;
        }
      }
      if (!found) return false;
      break;
    }
    default:
      return false;
  }
  // All three vertex numbers are checked before any corner is written, so a bad index leaves the
  // corners zeroed rather than half filled.
  int v[3];
  for (int k = 0; k < 3; ++k) {
    if (!vertexAt(first + k, v[k])) return false;
  }
  for (int k = 0; k < 3; ++k) corners[k] = m_Vertices[v[k]].m_vPosition;
  return true;
}

}  // namespace VUZ::Render
