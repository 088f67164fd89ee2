// PODImporter: POD scenes into scene graphs.
#include "vuz/impex/PODImporter.h"

#include <cstring>
#include <vector>

#include "vuz/common/HardwareDevice.h"
#include "vuz/gamelogic/LzoBlock.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/math/Quaternion.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/VertexData.h"
#include "vuz/scene/AnimController.h"
#include "vuz/scene/Camera.h"
#include "vuz/scene/Geometry.h"
#include "vuz/scene/Group.h"
#include "vuz/scene/ResourceName.h"
#include "vuz/types/Stream.h"

namespace VUZ::Impex {

using VUZ::Math::Matrix;
using VUZ::Math::Quaternion;
using VUZ::Math::Transform;
using VUZ::Math::Vector2;
using VUZ::Math::Vector3;
using VUZ::Render::VertexData;
using VUZ::Scene::Entity;
using VUZ::Scene::Geometry;
using VUZ::Scene::Group;

VUZ::Metadata::ClassDesc* PODImporter::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "PODImporter", "Importer", "PODImporter", &PODImporter::InstantiateClass, false);

void* PODImporter::InstantiateClass() {
  return static_cast<Importer*>(new PODImporter());
}

int PODImporter::getNodeType(int i, const SPODScene& s) {
  const int64_t m = s.nNumMeshNode;
  const int64_t l = s.nNumLight;
  const int64_t c = s.nNumCamera;
  if (i < m) return NODE_MESH;
  if (i < m + l) return NODE_LIGHT;
  if (i < m + l + c) return NODE_CAMERA;
  return NODE_OTHER;
}

VUZ::Types::String PODImporter::ResolvePath(const char* file) {
  if (file == nullptr) return VUZ::Types::String();
  const char* name = file;
  if (std::strncmp(name, "res/", 4) == 0) {
    name += 4;
  } else if (std::strncmp(name, "res_ipad/", 9) == 0) {
    name += 9;
  }
  if (!VUZ::Scene::IsSafeResourceName(name)) return VUZ::Types::String();
  return VUZ::Common::HardwareDevice::GetRoot() + VUZ::Types::String(name);
}

namespace {

bool FloatStream(const CPODData& d, uint32_t vertices, uint32_t per) {
  return d.pData != nullptr && d.eType == EMDLDataFloat &&
         static_cast<uint64_t>(d.ValueCount()) >= static_cast<uint64_t>(vertices) * per;
}

// The image of a texture name in the pack (its alternate name tried next), loaded; null when absent.
VUZ::Legacy::Image* LoadPackTexture(const char* name) {
  VUZ::Legacy::TextureManager* pack = VUZ::Legacy::Graphics::GetTextureManager();
  if (pack == nullptr || name == nullptr || name[0] == '\0') return nullptr;
  int index = pack->GetIndexByName(name);
  if (index < 0) {
    const VUZ::Types::String alternate = pack->GetAlternateFilename(name);
    if (alternate.Length() > 0) index = pack->GetIndexByName(alternate.toCharArray());
  }
  if (index < 0) return nullptr;
  pack->LoadTexture(index);
  return pack->GetImage(index);
}

// The node tree as the importer builds it, found in time proportional to the node count (the
// reader has made sure it has no cycle). Camera nodes get no entity: their children hang from the
// camera's nearest ancestor that is not a camera, or from the target group.
class NodeTree {
 public:
  explicit NodeTree(const SPODScene& s) : m_aParent(s.nNumNode, -1), m_aChildren(s.nNumNode, 0) {
    const uint32_t n = s.nNumNode;
    auto camera = [&](int32_t i) { return PODImporter::getNodeType(i, s) == PODImporter::NODE_CAMERA; };
    // Nearest non-camera ancestor of each camera node, each camera chain walked once.
    constexpr int32_t kOpen = -2;
    std::vector<int32_t> up(n, kOpen);
    std::vector<int32_t> path;
    auto resolve = [&](int32_t p) {
      path.clear();
      while (p >= 0 && camera(p) && up[p] == kOpen) {
        path.push_back(p);
        p = s.pNode[p].nIdxParent;
      }
      const int32_t found = p < 0 ? -1 : camera(p) ? up[p] : p;
      for (int32_t c : path) up[c] = found;
      return found;
    };
    for (uint32_t i = 0; i < n; ++i) {
      if (camera(static_cast<int32_t>(i))) continue;
      m_aParent[i] = resolve(s.pNode[i].nIdxParent);
      if (m_aParent[i] >= 0) {
        m_aChildren[m_aParent[i]] += 1;
      } else {
        m_nRoots += 1;
      }
    }
    // Depths, each node's undone ancestors stacked and filled in from the top.
    std::vector<int32_t> depth(n, -1);
    uint32_t deepest = 0;
    for (uint32_t i = 0; i < n; ++i) {
      if (camera(static_cast<int32_t>(i)) || depth[i] >= 0) continue;
      path.clear();
      for (int32_t p = static_cast<int32_t>(i); p >= 0 && depth[p] < 0; p = m_aParent[p]) path.push_back(p);
      for (size_t k = path.size(); k > 0; --k) {
        const int32_t c = path[k - 1];
        depth[c] = m_aParent[c] >= 0 ? depth[m_aParent[c]] + 1 : 0;
        if (static_cast<uint32_t>(depth[c]) > deepest) deepest = static_cast<uint32_t>(depth[c]);
      }
    }
    // Deepest level first, node order within a level (a counting sort).
    std::vector<uint32_t> start(deepest + 2, 0);
    for (uint32_t i = 0; i < n; ++i) {
      if (depth[i] >= 0) start[deepest - static_cast<uint32_t>(depth[i]) + 1] += 1;
    }
    for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    m_nLevels = start.back() == 0 ? 0 : deepest + 1;
    m_aOrder.resize(start.back());
    for (uint32_t i = 0; i < n; ++i) {
      if (depth[i] >= 0) m_aOrder[start[deepest - static_cast<uint32_t>(depth[i])]++] = i;
    }
  }

  // The parent node of node i in the built tree; -1 for the target group.
  int32_t Parent(uint32_t i) const { return m_aParent[i]; }
  // Nodes whose parent in the built tree is node i.
  uint32_t ChildCount(uint32_t i) const { return m_aChildren[i]; }
  // Nodes whose parent is the target group.
  uint32_t RootCount() const { return m_nRoots; }
  // Levels of the tree below the target group (0 without entities).
  uint32_t Levels() const { return m_nLevels; }
  // Nodes that get an entity (all but the camera nodes).
  uint32_t Size() const { return static_cast<uint32_t>(m_aOrder.size()); }
  // The k-th of them, deeper levels first, in node order within a level.
  uint32_t DeepestFirst(uint32_t k) const { return m_aOrder[k]; }

 private:
  std::vector<int32_t> m_aParent;
  std::vector<uint32_t> m_aChildren;
  std::vector<uint32_t> m_aOrder;
  uint32_t m_nRoots = 0;
  uint32_t m_nLevels = 0;
};

}  // namespace

bool PODImporter::CanBuild(const SPODScene& s) {
  if (s.nNumNode > kMaxImportedNodes) return false;
  uint64_t vertices = 0;
  uint64_t indices = 0;
  for (uint32_t i = 0; i < s.nNumNode; ++i) {
    if (getNodeType(static_cast<int>(i), s) != NODE_MESH) continue;
    const SPODMesh& m = s.pMesh[s.pNode[i].nIdx];
    // Every mesh node gets its own copy of its mesh, so nodes that share one mesh multiply it: the
    // copies of the whole file together must stay within the import's budget.
    vertices += m.nNumVertex;
    indices += 3ull * m.nNumFaces;
    if (vertices > kMaxImportedVertices || indices > kMaxImportedIndices) return false;
    if (m.pInterleaved != nullptr || m.nNumStrips > 0 || m.nNumVertex > 65536) return false;
    if (m.nNumVertex > 0 && !FloatStream(m.sVertex, m.nNumVertex, 3)) return false;
    if (m.sNormals.pData != nullptr && !FloatStream(m.sNormals, m.nNumVertex, 3)) return false;
    for (uint32_t k = 0; k < m.nNumUVW && k < 2; ++k) {
      if (!FloatStream(m.psUVW[k], m.nNumVertex, 2)) return false;
    }
    if (m.nNumFaces > 0 &&
        (m.sFaces.eType != EMDLDataUnsignedShort || m.sFaces.ValueCount() < 3ull * m.nNumFaces))
      return false;
  }
  return true;
}

bool PODImporter::ImportData(const char* file, Group* into) {
  if (file == nullptr || into == nullptr) return false;
  VUZ::Types::String lower(file);
  lower.ToLowerCase();
  if (lower.Find(".pod") < 0) return false;
  const VUZ::Types::String path = ResolvePath(file);
  if (path.Length() == 0) return false;

  auto* stream = new Stream(path.toCharArray());
  if (!stream->Open(Stream::OM_READ) || stream->Size() <= 0) {
    delete stream;
    return false;
  }
  int length = 0;
  char* contents = stream->ContentsOfFile(&length);
  stream->Close();
  delete stream;
  if (contents == nullptr) return false;
  const bool ok =
      ImportBytes(file, reinterpret_cast<const unsigned char*>(contents), static_cast<size_t>(length), into);
  delete[] contents;
  return ok;
}

bool PODImporter::ImportBytes(const char* file, const unsigned char* bytes, size_t size, Group* into) {
  if (file == nullptr || into == nullptr || bytes == nullptr || size == 0) return false;
  const char* data = reinterpret_cast<const char*>(bytes);
  unsigned long dataSize = static_cast<unsigned long>(size);
  unsigned char* unpacked = nullptr;
  if (VUZ::GameLogic::IsLzoBlock(bytes, size)) {
    int32_t n = 0;
    unpacked = VUZ::GameLogic::UnpackLzoBlock(bytes, size, n);
    if (unpacked == nullptr) return false;
    data = reinterpret_cast<const char*>(unpacked);
    dataSize = static_cast<unsigned long>(n);
  }
  const int failed = m_Model.ReadFromMemory(data, dataSize);
  delete[] unpacked;
  if (failed != 0 || !CanBuild(m_Model)) return false;

  const SPODScene& s = m_Model;
  const NodeTree tree(s);
  if (tree.Levels() > kMaxImportedDepth) return false;
  into->RemoveChildren(0);
  into->SetName(file);
  into->SetFileName(file);

  const uint32_t firstCamera = s.nNumMeshNode + s.nNumLight;
  if (s.nNumCamera > 0 && firstCamera < s.nNumNode) {
    auto* camera = new VUZ::Scene::Camera();
    const SPODNode& node = s.pNode[firstCamera];
    if (node.pszName != nullptr) camera->SetName(node.pszName);
    camera->SetFov(s.pCamera[0].fFOV);
    if (s.pCamera[0].fNear > 0.0f) camera->SetNearPlane(s.pCamera[0].fNear);
    if (s.pCamera[0].fFar > camera->GetNearPlane()) camera->SetFarPlane(s.pCamera[0].fFar);
    if (node.pfAnimMatrix != nullptr)
      camera->GetLocalTransform().SetTotalMatrix(Matrix(node.pfAnimMatrix, 0));
    camera->SetParent(into);
  }

  VUZ::Render::RenderState* state = into->GetRenderState();
  state->SetColor(VUZ::Types::Color::WHITE);
  state->AddRenderFlags(8);
  state->SetSpecularExponent(90.0f);
  into->SetFlags(4);

  const uint32_t n = s.nNumNode;
  // Entities: none for a camera node, a geometry for a mesh node without children, a group for the
  // rest. A mesh node with children gets its own geometry child as the mesh holder, after its node
  // children.
  auto** entities = new Entity*[n > 0 ? n : 1]();
  auto** holders = new Geometry*[n > 0 ? n : 1]();
  for (uint32_t i = 0; i < n; ++i) {
    const int type = getNodeType(static_cast<int>(i), s);
    if (type == NODE_CAMERA) continue;
    const uint32_t children = tree.ChildCount(i);
    if (type == NODE_MESH && children == 0) {
      auto* mesh = new Geometry();
      entities[i] = mesh;
      holders[i] = mesh;
    } else {
      auto* group = new Group();
      group->m_aChildren.reserve(static_cast<int>(children + (type == NODE_MESH ? 1 : 0)));
      entities[i] = group;
      if (type == NODE_MESH) holders[i] = new Geometry();
    }
  }
  // Room for the roots at once (the target's list would otherwise grow 32 entries at a time).
  const int kept = into->m_aChildren.Length();
  into->m_aChildren.SetLengthAndKeepData(kept + static_cast<int>(tree.RootCount()));
  into->m_aChildren.SetLength(kept);
  // Linked deepest level first, each level in node order: a node joins its parent before the parent
  // joins its own, so the cycle check of every link looks at one entity and the whole tree links in
  // time proportional to its size; children keep the node order within each parent.
  for (uint32_t k = 0; k < tree.Size(); ++k) {
    const uint32_t i = tree.DeepestFirst(k);
    Entity* e = entities[i];
    if (holders[i] != nullptr && holders[i] != e) holders[i]->SetParent(e);
    const int32_t parent = tree.Parent(i);
    e->SetParent(parent >= 0 ? entities[parent] : static_cast<Entity*>(into));
  }

  auto* controller = new VUZ::Scene::AnimController();
  controller->m_nFrameCount = static_cast<int32_t>(s.nNumFrame);
  into->SetController(controller);

  const uint32_t frames = s.nNumFrame;
  for (uint32_t i = 0; i < n; ++i) {
    Entity* e = entities[i];
    if (e == nullptr) continue;
    const SPODNode& node = s.pNode[i];
    const int type = getNodeType(static_cast<int>(i), s);
    Geometry* holder = type == NODE_MESH ? holders[i] : nullptr;
    if (node.pszName != nullptr) e->SetName(node.pszName);

    // Static values go on the local transform first, so every keyframe starts from it.
    Transform& local = e->GetLocalTransform();
    if (node.pfAnimPosition != nullptr)
      local.SetPosition(node.pfAnimPosition[0], node.pfAnimPosition[1], node.pfAnimPosition[2]);
    if (node.pfAnimScale != nullptr)
      local.SetScaling(node.pfAnimScale[0], node.pfAnimScale[1], node.pfAnimScale[2]);
    if (node.pfAnimRotation != nullptr) local.SetRotation(Quaternion(node.pfAnimRotation, 0));
    if (node.pfAnimMatrix != nullptr) local.SetTotalMatrix(Matrix(node.pfAnimMatrix, 0));
    if (node.nAnimFlags != 0 && frames > 0) {
      e->m_aKeyframes.SetLength(static_cast<int>(frames));
      for (uint32_t f = 0; f < frames; ++f) {
        Transform& k = e->m_aKeyframes[static_cast<int>(f)];
        k = local;
        const float* p = node.pfAnimPosition;
        if (p != nullptr && (node.nAnimFlags & ePODHasPositionAni) != 0)
          k.SetPosition(p[3 * f], p[3 * f + 1], p[3 * f + 2]);
        const float* sc = node.pfAnimScale;
        if (sc != nullptr && (node.nAnimFlags & ePODHasScaleAni) != 0)
          k.SetScaling(sc[7 * f], sc[7 * f + 1], sc[7 * f + 2]);
        if (node.pfAnimRotation != nullptr && (node.nAnimFlags & ePODHasRotationAni) != 0)
          k.SetRotation(Quaternion(node.pfAnimRotation, static_cast<int>(4 * f)));
        if (node.pfAnimMatrix != nullptr && (node.nAnimFlags & ePODHasMatrixAni) != 0)
          k.SetTotalMatrix(Matrix(node.pfAnimMatrix, static_cast<int>(16 * f)));
      }
    }

    if (holder != nullptr) {
      const SPODMesh& m = s.pMesh[node.nIdx];
      auto* data = new VertexData();
      data->SetFaceType(VertexData::FACE_TRIANGLES);
      data->SetVertexCount(static_cast<int>(m.nNumVertex));
      data->SetIndicesCount(static_cast<int>(3 * m.nNumFaces));
      VertexData::Vertex* v = data->GetVertexBuffer(0);
      const float* pos = m.sVertex.Floats();
      const float* nor = m.sNormals.pData != nullptr ? m.sNormals.Floats() : nullptr;
      const float* uv0 = m.nNumUVW >= 1 ? m.psUVW[0].Floats() : nullptr;
      const float* uv1 = m.nNumUVW >= 2 ? m.psUVW[1].Floats() : nullptr;
      for (uint32_t k = 0; k < m.nNumVertex; ++k) {
        v[k].m_vPosition = Vector3(pos[3 * k], pos[3 * k + 1], pos[3 * k + 2]);
        if (nor != nullptr) v[k].m_vNormal = Vector3(nor[3 * k], nor[3 * k + 1], nor[3 * k + 2]);
        Vector2 t0(0.0f, 0.0f);
        Vector2 t1(0.0f, 0.0f);
        if (uv0 != nullptr) t0 = Vector2(uv0[2 * k], uv0[2 * k + 1]);
        if (uv1 != nullptr) t1 = Vector2(uv1[2 * k], uv1[2 * k + 1]);
        t0.y = 1.0f - t0.y;
        t1.y = 1.0f - t1.y;
        v[k].m_vTexCoord = t0;
        v[k].m_vTexCoord2 = t1;
      }
      if (uv1 != nullptr) data->UseSecondTexCoords(VUZ::Common::HardwareDevice::HasHighQualityGraphics());
      uint16_t* indices = data->GetIndexBuffer();
      for (uint32_t k = 0; k < 3 * m.nNumFaces; ++k) indices[k] = m.sFaces.Shorts()[k];
      holder->SetVertexData(data);
      holder->ForceUpdateBoundingVolume();

      if (s.nNumMaterial > 0 && node.nIdxMaterial >= 0) {
        const SPODMaterial& material = s.pMaterial[node.nIdxMaterial];
        if (material.nIdxTexDiffuse >= 0) {
          if (VUZ::Legacy::Image* image = LoadPackTexture(s.pTexture[material.nIdxTexDiffuse].pszName))
            holder->GetRenderState()->SetTexture(image);
          VUZ::Legacy::Image* second = nullptr;
          if (material.nIdxTexAmbient >= 0 && VUZ::Common::HardwareDevice::HasHighQualityGraphics())
            second = LoadPackTexture(s.pTexture[material.nIdxTexAmbient].pszName);
          if (material.nIdxTexAmbient >= 0) holder->GetRenderState()->SetSecondTexture(second);
        }
      }
    }
  }
  delete[] entities;
  delete[] holders;
  return true;
}

}  // namespace VUZ::Impex
