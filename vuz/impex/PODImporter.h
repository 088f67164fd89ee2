// PODImporter: the importer of POD scene files (".pod", plain or in an LZO block). It reads the
// file from the device's resource folder of the bundle, parses it with the POD reader and rebuilds
// the node tree under the target group: a group per node, a mesh (own vertex data) per mesh node,
// keyframes from the node animations (starting from the node's static transform), textures from
// the texture pack and a camera for the first POD camera. Files whose meshes it cannot take
// (interleaved or non-float streams, strips, more than 65,536 vertices, more copies of meshes than
// the import's budget, node trees deeper than the scene walks can take) are refused before the
// group is touched; the node tree is built in time proportional to its size. Stands on Importer, the POD
// reader, Group, Geometry, Camera, the texture manager and HardwareDevice.
#pragma once

#include "vuz/impex/Importer.h"
#include "vuz/impex/PODModel.h"

namespace VUZ::Impex {

class PODImporter : public Importer {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "PODImporter"
  static void* InstantiateClass();

  // Node kinds of GetNodeType.
  enum TNodeType { NODE_LIGHT = -1, NODE_MESH = 0, NODE_CAMERA = 1, NODE_OTHER = 2 };

  // Most vertices and most indices one file may make the importer build, every mesh node's copy
  // of its mesh counted (nodes may share a mesh): 48 MiB of vertices, 6 MiB of indices.
  static constexpr uint64_t kMaxImportedVertices = 1u << 20;
  static constexpr uint64_t kMaxImportedIndices = 3u << 20;
  // Most nodes one file may make the importer build: each becomes an entity of a few KiB.
  static constexpr uint32_t kMaxImportedNodes = 1u << 17;
  // Deepest node tree one file may make the importer build. The scene's update and render walks
  // take a stack frame per level (a chain of 20,000 groups exhausts 8 MiB in a sanitised build), so
  // deeper trees are refused, in time proportional to their size, before the group is touched.
  static constexpr uint32_t kMaxImportedDepth = 1024;

  PODImporter() = default;

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  bool ImportData(const char* file, VUZ::Scene::Group* into) override;
  // The steps after reading the file: the bytes of a POD file (plain or in an LZO block; they stay
  // the caller's) parsed and built under `into`, named `file`. False leaves `into` untouched.
  bool ImportBytes(const char* file, const unsigned char* bytes, size_t size, VUZ::Scene::Group* into);

  // The kind of node i by its place in the node list: meshes, lights, cameras, then the rest.
  static int getNodeType(int i, const SPODScene& scene);
  // The bundle path of a model name: a leading "res/" or "res_ipad/" replaced by the device's
  // resource folder. Empty for a name that is not a safe relative name.
  static VUZ::Types::String ResolvePath(const char* file);
  // True when the importer can build every mesh node of the parsed scene.
  static bool CanBuild(const SPODScene& scene);

  CMDLModelPOD m_Model;
};

}  // namespace VUZ::Impex
