// Fuzz target: arbitrary bytes as an effect level file, plain or in an LZO block, loaded through a
// level and imported by the effect-level importer into a scene group. The import must attach every
// effect or refuse the level and leave the group as it was, never read past the data, crash or pass
// the memory limit; imported effects are then updated over a few frames. The seeds are effect
// levels with references and groups, their compressed form, and the hostile levels of the level
// suites (effects past the particle budget, a level cut inside its group count).
#include <cstdint>
#include <vector>

#include "fuzz/ImportMemoryLimit.h"
#include "tests/vuz/impex/HostileFixtures.h"
#include "tools/bundle/LevelFile.h"
#include "vuz/gamelogic/EffectObject.h"
#include "vuz/gamelogic/GameLevel.h"
#include "vuz/impex/GSEFxImporter.h"
#include "vuz/scene/Group.h"
#include "vuz/scene/UpdateInfo.h"

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  bundle::LevelFile file;
  file.level = bundle::LevelRecord("fx.gsefx", 2, 2.0f, 4, {1, 2});
  for (int id = 1; id <= 2; ++id) {
    bundle::MarshalRecord o;
    o.className = "EffectObject";
    o.attributes.push_back(bundle::MarshalAttribute::Text("m_sName", "fx"));
    o.attributes.push_back(bundle::MarshalAttribute::Int("m_iId", id));
    o.attributes.push_back(bundle::MarshalAttribute::Int("m_iParticles", 3));
    o.attributes.push_back(bundle::MarshalAttribute::Vector3("m_vSource", 0, 1, 0));
    file.objects.push_back(o);
  }
  file.groups = {{1, 2}};
  seeds.push_back(bundle::WriteLevel(file).bytes);
  seeds.push_back(bundle::WrapLzoBlock(seeds[0]).bytes);
  std::vector<uint8_t> cut = seeds[0];
  cut.resize(cut.size() - 14);  // cut inside the length of its group
  seeds.push_back(cut);
  seeds.push_back(hostile::ManyEffects(200, VUZ::GameLogic::EffectObject::kMaxParticles).bytes);
  return seeds;
}

void FuzzInitialize(int* argc, char*** argv) {
  importfuzz::AddLimits(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  importfuzz::InputMeter meter;
  VUZ::Scene::Group target;
  auto* kept = new VUZ::Scene::Group();
  kept->SetParent(&target);
  auto* level = new VUZ::GameLogic::GameLevel();
  level->LoadBytes(data, size);
  VUZ::Impex::GSEFxImporter importer;
  if (!importer.ImportLoadedLevel("fuzz.gsefx", &target, level)) {
    if (target.GetChildCount() != 1 || target.GetChild(0) != kept) __builtin_trap();
    return 0;
  }
  for (int frame = 0; frame < 3; ++frame) {
    VUZ::Scene::UpdateInfo info(16, frame, nullptr);
    target.Update(info);
  }
  return 0;
}
