// Fuzz target: arbitrary bytes as a POD file, plain or in an LZO block. The reader must either
// accept the file, with every count, index and parent link consistent, or refuse it, never read
// past the data or crash; an accepted model is then walked as the importer walks it (node kinds,
// world matrices at several frames, the meshes the importer would build). The seeds are written
// with the bundle's POD writer.
#include <cstdint>
#include <vector>

#include "tests/vuz/impex/PodFixtures.h"
#include "tools/bundle/LevelFile.h"
#include "vuz/gamelogic/LzoBlock.h"
#include "vuz/impex/PODImporter.h"
#include "vuz/impex/PODModel.h"

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  bundle::PodScene scene = podtest::Scene();
  seeds.push_back(bundle::WritePod(scene).bytes);
  scene.unknownBlock = true;
  scene.flags = 1;
  seeds.push_back(bundle::WritePod(scene).bytes);
  bundle::PodScene old;
  bundle::PodNode n;
  n.staticBlocks = true;
  n.position = {1, 2, 3};
  n.rotation = {0, 0, 0, 1};
  n.scale = {1, 1, 1};
  old.nodes.push_back(n);
  seeds.push_back(bundle::WritePod(old).bytes);
  seeds.push_back(bundle::WrapLzoBlock(seeds[0]).bytes);
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  unsigned long n = size;
  unsigned char* unpacked = nullptr;
  if (VUZ::GameLogic::IsLzoBlock(data, size)) {
    int32_t length = 0;
    unpacked = VUZ::GameLogic::UnpackLzoBlock(data, size, length);
    if (unpacked == nullptr) return 0;
    bytes = reinterpret_cast<const char*>(unpacked);
    n = static_cast<unsigned long>(length);
  }
  CMDLModelPOD model;
  if (model.ReadFromMemory(bytes, n) == 0) {
    for (uint32_t i = 0; i < model.nNumNode; ++i) {
      (void)VUZ::Impex::PODImporter::getNodeType(static_cast<int>(i), model);
    }
    for (float frame : {0.0f, 0.5f, 1.0f, 1000.0f}) {
      model.SetFrame(frame);
      model.FlushCache();
    }
    if (VUZ::Impex::PODImporter::CanBuild(model)) {
      // What the importer reads of each mesh node.
      float sum = 0.0f;
      for (uint32_t i = 0; i < model.nNumMeshNode; ++i) {
        const SPODMesh& m = model.pMesh[model.pNode[i].nIdx];
        for (uint32_t k = 0; k < 3 * m.nNumFaces; ++k) sum += m.sVertex.Floats()[3 * m.sFaces.Shorts()[k]];
      }
      (void)sum;
    }
  }
  delete[] unpacked;
  return 0;
}
