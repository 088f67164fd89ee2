// The engine's importers behind the scene manager: a group whose file name names a POD model loads
// it through the installed model loader, the effect-level importer accepts nothing there, and an
// effect whose content was lent by an object cache hands it back when it dies.
#include <gtest/gtest.h>

#include "tests/vuz/gui/WidgetFixtures.h"
#include "tests/vuz/impex/PodFixtures.h"
#include "vuz/effects/GSEFx.h"
#include "vuz/impex/Importers.h"
#include "vuz/managers/ObjectCache.h"
#include "vuz/managers/SceneManager.h"
#include "vuz/scene/Group.h"
#include "vuz/scene/ModelLoader.h"

namespace VUZ::Impex {
namespace {

using VUZ::Scene::Group;

class SceneManagerImportTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = VUZ::Scene::ModelLoader::GetCurrent();
    VUZ::Scene::ModelLoader::SetCurrent(nullptr);
    manager_ = std::make_unique<VUZ::Managers::SceneManager>();
  }
  void TearDown() override {
    manager_.reset();
    VUZ::Scene::ModelLoader::SetCurrent(previous_);
  }
  widgetfixtures::DeviceScope device_;
  widgetfixtures::ScopedBundle bundle_;
  VUZ::Scene::ModelLoader* previous_ = nullptr;
  std::unique_ptr<VUZ::Managers::SceneManager> manager_;
};

TEST_F(SceneManagerImportTest, AGroupLoadsAPodModelByItsFileName) {
  EXPECT_EQ(LinkImporters(), 3);
  bundle_.Write("ship.pod", bundle::WritePod(podtest::Scene()));
  Group group;
  group.FindAttribute("m_sFilename")->FromString("ship.pod");
  EXPECT_EQ(group.GetChildCount(), 4);
  EXPECT_TRUE(group.GetFileName().Equals("ship.pod"));
  // An effect level is not a model the scene manager can load.
  Group other;
  EXPECT_FALSE(manager_->LoadObject("fx.gsefx", &other));
}

TEST_F(SceneManagerImportTest, CachedEffectContentGoesBackToItsCache) {
  auto* model = new Group();
  model->SetFileName("spark.pod");
  auto* cache = new VUZ::Managers::ObjectCache(model, 1);
  manager_->AddObjectCache(cache);
  Group* lent = cache->Acquire();
  ASSERT_NE(lent, nullptr);
  {
    VUZ::Effects::GSEFx effect;
    lent->SetParent(&effect);
    effect.m_bCached = true;
  }
  // Back in its slot, alive, and lent again.
  EXPECT_FALSE(cache->IsInUse(lent->m_nCacheSlot));
  EXPECT_EQ(cache->Acquire(), lent);
}

}  // namespace
}  // namespace VUZ::Impex
