// PodFile: the writer of POD scene files ("AB.POD.2.0"): tagged blocks (identifier and length,
// little-endian int32; a compound block closed by its identifier | 0x80000000) for the scene, its
// cameras, lights, meshes (non-interleaved float streams, 16-bit triangle indices), nodes, textures
// and materials. Tests build model fixtures with it; LevelFile.h holds the LZO wrapper both kinds
// of file may use. Stands on ByteWriter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/bundle/ByteWriter.h"
#include "tools/bundle/Encoded.h"

namespace bundle {

struct PodCamera {
  int32_t target = -1;
  float fov = 0.7f;
  float farPlane = 1000.0f;
  float nearPlane = 1.0f;
};

struct PodLight {
  int32_t target = -1;
  float colour[3] = {1.0f, 1.0f, 1.0f};
  int32_t type = 0;
};

struct PodMesh {
  uint32_t vertices = 0;
  std::vector<float> positions;               // 3 per vertex
  std::vector<float> normals;                 // 3 per vertex, or empty
  std::vector<std::vector<float>> texCoords;  // sets of 2 per vertex
  std::vector<uint16_t> faces;                // 3 per triangle
};

struct PodNode {
  int32_t index = 0;  // into the mesh, light or camera array by the node's place
  std::string name;
  int32_t material = -1;
  int32_t parent = -1;
  uint32_t animFlags = 0;       // 1 position, 2 rotation, 4 scale, 8 matrix
  std::vector<float> position;  // 3 per frame or 3 (empty: none)
  std::vector<float> rotation;  // 4 per frame or 4
  std::vector<float> scale;     // 7 per frame or 7
  std::vector<float> matrix;    // 16 per frame or 16
  // Written as the older static blocks (5004-5006) instead of arrays.
  bool staticBlocks = false;
};

struct PodMaterial {
  std::string name;
  int32_t diffuseTexture = -1;
  int32_t ambientTexture = -1;
};

// A scene: nodes in POD order (mesh nodes, then lights, then cameras, then the rest).
struct PodScene {
  std::vector<PodCamera> cameras;
  std::vector<PodLight> lights;
  std::vector<PodMesh> meshes;
  std::vector<PodNode> nodes;
  uint32_t meshNodes = 0;
  std::vector<std::string> textures;
  std::vector<PodMaterial> materials;
  uint32_t frames = 0;
  uint32_t flags = 0;
  // Declared counts that differ from the arrays (for broken fixtures); -1 writes the real count.
  int64_t declaredCameras = -1;
  // Extra bytes as an unknown block inside the scene (readers skip it).
  bool unknownBlock = false;
};

// The file: version block, then the scene block.
Encoded WritePod(const PodScene& scene);

// Low-level pieces for hand-made fixtures.
void PodBlock(ByteWriter& w, uint32_t id, const uint8_t* data, uint32_t n);
void PodBlockI32(ByteWriter& w, uint32_t id, int32_t v);
void PodBlockFloats(ByteWriter& w, uint32_t id, const float* v, size_t n);
void PodBegin(ByteWriter& w, uint32_t id);
void PodEnd(ByteWriter& w, uint32_t id);
void PodVersion(ByteWriter& w);

}  // namespace bundle
