// Effect levels written to make the effect-level importer allocate far more than the file holds:
// two hundred effects of 4,096 particles each in 16 KiB. The level refuses particles past its budget
// before they are built (an allocation meter caps and counts what operator new hands out), and the
// target group stays as it was; a level within the budget still imports.
#include <gtest/gtest.h>

#include "tests/support/AllocationMeter.h"
#include "tests/vuz/gui/WidgetFixtures.h"
#include "tests/vuz/impex/HostileFixtures.h"
#include "vuz/effects/ParticlesGenerator.h"
#include "vuz/gamelogic/EffectObject.h"
#include "vuz/gamelogic/GameLevel.h"
#include "vuz/impex/GSEFxImporter.h"
#include "vuz/scene/Group.h"

namespace VUZ::Impex {
namespace {

using testsupport::AllocationMeter;
using VUZ::GameLogic::EffectObject;
using VUZ::GameLogic::GameLevel;
using VUZ::Scene::Group;

constexpr size_t kMiB = 1024 * 1024;

using hostile::ManyEffects;

class HostileLevelImportTest : public testing::Test {
 protected:
  widgetfixtures::DeviceScope device_;
  widgetfixtures::ScopedBundle bundle_;
};

TEST_F(HostileLevelImportTest, ParticlesPastTheLevelsBudgetAreRefusedBeforeTheyAreBuilt) {
  const bundle::Encoded many = ManyEffects(200, EffectObject::kMaxParticles);
  ASSERT_TRUE(many.ok());
  EXPECT_LT(many.bytes.size(), 40u * 1024);
  bundle_.Write("many.gsefx", many);
  Group target;
  auto* kept = new Group();
  kept->SetParent(&target);
  {
    AllocationMeter meter(64 * kMiB);
    GSEFxImporter importer;
    EXPECT_FALSE(importer.ImportData("many.gsefx", &target, new GameLevel()));
    EXPECT_FALSE(meter.Refused());
    EXPECT_LT(meter.Peak(), 8 * kMiB);
  }
  ASSERT_EQ(target.GetChildCount(), 1);
  EXPECT_EQ(target.GetChild(0), kept);

  // As many particles as the budget allows, in full-size effects: imported whole.
  const int fit = GameLevel::kMaxLevelParticles / EffectObject::kMaxParticles;
  bundle_.Write("fit.gsefx", ManyEffects(fit, EffectObject::kMaxParticles));
  Group loaded;
  GSEFxImporter importer;
  ASSERT_TRUE(importer.ImportData("fit.gsefx", &loaded, new GameLevel()));
  ASSERT_EQ(loaded.GetChildCount(), fit);
  auto* effect = static_cast<Group*>(loaded.GetChild(fit - 1));
  EXPECT_EQ(static_cast<VUZ::Effects::ParticlesGenerator*>(effect->GetChild(1))->GetParticleCount(),
            EffectObject::kMaxParticles);
}

// Each effect object is an effect root, a source, an emitter and its attributes, some 18 KiB made
// from a record of 17 bytes: a level of more objects than its limit is refused at its count.
TEST_F(HostileLevelImportTest, ObjectsPastTheLevelsLimitAreRefusedBeforeTheyAreMade) {
  constexpr int kObjects = 4097;  // 160 KiB of records, 72 MiB of objects
  EXPECT_GT(kObjects, GameLevel::kMaxObjects);
  const bundle::Encoded many = ManyEffects(kObjects, 0);
  ASSERT_TRUE(many.ok());
  bundle_.Write("crowd.gsefx", many);
  Group target;
  AllocationMeter meter(32 * kMiB);
  GSEFxImporter importer;
  EXPECT_FALSE(importer.ImportData("crowd.gsefx", &target, new GameLevel()));
  EXPECT_FALSE(meter.Refused());
  EXPECT_LT(meter.Peak(), 4 * kMiB);
  EXPECT_EQ(target.GetChildCount(), 0);
}

}  // namespace
}  // namespace VUZ::Impex
