// Fuzz target: arbitrary bytes as a POD model file, plain or in an LZO block, through the model
// importer into a scene group. The import must build the scene or refuse the file and leave the
// group as it was, never read past the data, crash or pass the memory limit; a built scene is then
// updated over a few frames and deleted. The seeds are the importer suite's scene, its compressed
// form and the hostile files of the model suite (counts past the bytes left, animation flags without
// data over 2^20 frames, deep and wide trees, one mesh shared past the import budget).
#include <cstdint>
#include <vector>

#include "fuzz/ImportMemoryLimit.h"
#include "fuzz/SceneImport.h"
#include "tests/vuz/impex/HostileFixtures.h"
#include "tests/vuz/impex/PodFixtures.h"
#include "vuz/impex/PODImporter.h"

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  seeds.push_back(bundle::WritePod(podtest::Scene()).bytes);
  seeds.push_back(bundle::WrapLzoBlock(seeds[0]).bytes);
  seeds.push_back(hostile::EveryCountAtItsMost());
  seeds.push_back(bundle::WritePod(hostile::FlagsWithoutData(6)).bytes);
  seeds.push_back(bundle::WritePod(hostile::Chain(300)).bytes);
  seeds.push_back(bundle::WritePod(hostile::Fan(300)).bytes);
  seeds.push_back(bundle::WritePod(hostile::SharedMesh(300, 4096)).bytes);
  return seeds;
}

void FuzzInitialize(int* argc, char*** argv) {
  importfuzz::AddLimits(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  importfuzz::ImportIntoGroup([&](VUZ::Scene::Group* target) {
    VUZ::Impex::PODImporter importer;
    return importer.ImportBytes("fuzz.pod", data, size, target);
  });
  return 0;
}
