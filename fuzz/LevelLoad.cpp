// Fuzz target: arbitrary bytes as a level file, plain or in an LZO block. Loading must either
// build the level whole or fail and leave it as it was, never read past the data, keep an object
// of the wrong kind or crash; a loaded level is then updated, saved and loaded back. The seeds are
// written with the bundle's level writer (effect objects with references and groups).
#include <cstdint>
#include <vector>

#include "fuzz/EffectLevelSeed.h"
#include "vuz/gamelogic/EffectObject.h"
#include "vuz/gamelogic/GameLevel.h"
#include "vuz/gamelogic/LzoBlock.h"
#include "vuz/scene/UpdateInfo.h"
#include "vuz/types/MemoryStream.h"

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  bundle::LevelFile file = levelfuzz::TwoEffects();
  file.groups = {{1, 2}, {2}};
  seeds.push_back(bundle::WriteLevel(file).bytes);
  file.writeGroups = false;
  seeds.push_back(bundle::WriteLevel(file).bytes);
  seeds.push_back(bundle::WrapLzoBlock(seeds[0]).bytes);
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char* unpacked = nullptr;
  const unsigned char* bytes = data;
  size_t n = size;
  if (VUZ::GameLogic::IsLzoBlock(data, size)) {
    int32_t length = 0;
    unpacked = VUZ::GameLogic::UnpackLzoBlock(data, size, length);
    if (unpacked == nullptr) return 0;
    bytes = unpacked;
    n = static_cast<size_t>(length);
  }
  VUZ::GameLogic::GameLevel level;
  MemoryStream in(bytes, static_cast<unsigned>(n));
  if (level.Load(&in)) {
    VUZ::Scene::UpdateInfo info(16, 0, nullptr);
    level.OnUpdate(info);
    MemoryStream out(nullptr, 0);
    level.Save(&out);
    VUZ::GameLogic::GameLevel again;
    MemoryStream back(out.Buffer(), static_cast<unsigned>(out.Size()));
    again.Load(&back);
  } else if (level.GetObjectCount() != 0) {
    __builtin_trap();  // a failed load must leave the level as it was
  }
  delete[] unpacked;
  return 0;
}
