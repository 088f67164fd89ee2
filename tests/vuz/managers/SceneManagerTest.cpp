// The scene manager: loading through the importers registered under the kind "Importer" (two test
// importers below), emptying the group first, the model-name table, becoming the scene's model
// loader, and returning groups to object caches.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "vuz/common/HardwareDevice.h"
#include "vuz/impex/Importer.h"
#include "vuz/managers/ObjectCache.h"
#include "vuz/managers/SceneManager.h"
#include "vuz/scene/Geometry.h"
#include "vuz/scene/Group.h"
#include "vuz/scene/ModelLoader.h"

namespace VUZ::Managers {
namespace {

using VUZ::Scene::Group;

// Goes up in the importers' constructors and down in their destructors. TearDown expects 0, so a
// manager that leaks an importer fails the test that used it.
int g_importersAlive = 0;
// Counts constructions only and is reset in SetUp, so it tells how many importers a load had to
// try.
int g_importersMade = 0;

// Says yes to names containing "claim" but adds nothing: the manager judges by the children.
class ClaimingImporter : public VUZ::Impex::Importer {
 public:
  static VUZ::Metadata::ClassDesc* CD;
  // The cast to Importer* comes before the conversion to void*, which carries no type. Whoever
  // receives the pointer has to cast it back to exactly Importer*.
  static void* InstantiateClass() { return static_cast<Importer*>(new ClaimingImporter()); }
  ClaimingImporter() {
    ++g_importersAlive;
    ++g_importersMade;
  }
  ~ClaimingImporter() override { --g_importersAlive; }
  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  // Matches anywhere in the name, so "claim.testmodel" is claimed here although ModelImporter
  // would accept it too.
  bool ImportData(const char* file, Group*) override { return std::strstr(file, "claim") != nullptr; }
};

// Fills the group with two meshes for names ending in ".testmodel".
class ModelImporter : public VUZ::Impex::Importer {
 public:
  static VUZ::Metadata::ClassDesc* CD;
  static void* InstantiateClass() { return static_cast<Importer*>(new ModelImporter()); }
  ModelImporter() {
    ++g_importersAlive;
    ++g_importersMade;
  }
  ~ModelImporter() override { --g_importersAlive; }
  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  bool ImportData(const char* file, Group* into) override {
    const size_t n = std::strlen(file);
    // The length test comes first because file + n - 10 would otherwise point before the string.
    // For "rock1.testmodel" n is 15, so the comparison starts at index 5.
    if (n < 10 || std::strcmp(file + n - 10, ".testmodel") != 0) return false;
    into->SetName(file);
    into->SetFileName(file);
    (new VUZ::Scene::Geometry())->SetParent(into);
    (new VUZ::Scene::Geometry())->SetParent(into);
    return true;
  }
};

// Both descriptors are created during static initialization, in the order written. The counts in
// the tests rely on the claiming importer being tried first, so keep this definition above the
// other.
VUZ::Metadata::ClassDesc* ClaimingImporter::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "ClaimingImporter", "Importer", "ClaimingImporter", &ClaimingImporter::InstantiateClass, false);
VUZ::Metadata::ClassDesc* ModelImporter::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "ModelImporter", "Importer", "ModelImporter", &ModelImporter::InstantiateClass, false);

// A group that counts its deletion.
class CountedGroup : public Group {
 public:
  // The counter must outlive the group, because the destructor writes through this pointer.
  explicit CountedGroup(int* deletions) : deletions_(deletions) {}
  ~CountedGroup() override { ++*deletions_; }

 private:
  int* deletions_;
};

class SceneManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = VUZ::Scene::ModelLoader::GetCurrent();
    // A manager takes the loader role only when nobody holds it, so the role is cleared before a
    // test builds one.
    VUZ::Scene::ModelLoader::SetCurrent(nullptr);
    g_importersMade = 0;
  }
  void TearDown() override {
    // The manager goes first: its destruction gives up the loader role, and the importer count
    // below is meaningful only once it is gone.
    manager_.reset();
    VUZ::Scene::ModelLoader::SetCurrent(previous_);
    EXPECT_EQ(g_importersAlive, 0);
  }
  SceneManager& manager() {
    // Built on first use, after SetUp has cleared the loader. Later calls return the same manager
    // until the pointer is reset.
    if (!manager_) manager_ = std::make_unique<SceneManager>();
    return *manager_;
  }

  VUZ::Scene::ModelLoader* previous_ = nullptr;
  std::unique_ptr<SceneManager> manager_;
};

TEST_F(SceneManagerTest, LoadsThroughTheFirstImporterThatFillsTheGroup) {
  Group group;
  EXPECT_TRUE(manager().LoadObject("rock1.testmodel", &group));
  EXPECT_EQ(group.GetChildCount(), 2);
  EXPECT_STREQ(group.GetSourceName().toCharArray(), "rock1.testmodel");
  EXPECT_EQ(g_importersMade, 2);  // the claiming one, then the one that accepted
}

TEST_F(SceneManagerTest, TheAnswerIsWhetherTheGroupHasChildren) {
  Group group;
  EXPECT_FALSE(manager().LoadObject("claim.testmodel", &group));  // claimed, nothing added: stops
  EXPECT_EQ(group.GetChildCount(), 0);
  // One construction shows that the claim ended the search: ModelImporter, whose suffix matches as
  // well, was not even created.
  EXPECT_EQ(g_importersMade, 1);
  EXPECT_EQ(group.GetSourceName().Length(), 0);
}

TEST_F(SceneManagerTest, LoadObjectEmptiesTheGroupEvenWhenTheImportFails) {
  Group group;
  ASSERT_TRUE(manager().LoadObject("a.testmodel", &group));
  // Neither importer accepts this name. The two children from the load above are gone all the
  // same, because the group is emptied before the import.
  EXPECT_FALSE(manager().LoadObject("unknown.obj", &group));
  EXPECT_EQ(group.GetChildCount(), 0);
  EXPECT_FALSE(manager().LoadObject("a.testmodel", nullptr));
}

TEST_F(SceneManagerTest, BecomesTheLoaderOfGroupFileNames) {
  SceneManager& m = manager();
  EXPECT_EQ(VUZ::Scene::ModelLoader::GetCurrent(), &m);
  SceneManager second;
  EXPECT_EQ(VUZ::Scene::ModelLoader::GetCurrent(), &m);  // the first one stays
  Group group;
  // Setting the attribute is enough to load: the group turns to the current loader, and
  // ModelImporter then sets the name read back below.
  group.FindAttribute("m_sFilename")->FromString("boat.testmodel");
  EXPECT_EQ(group.GetChildCount(), 2);
  EXPECT_STREQ(group.FindAttribute("m_sName")->ToString().toCharArray(), "boat.testmodel");
  manager_.reset();
  // The second manager still exists here, yet it does not step into the free role.
  EXPECT_EQ(VUZ::Scene::ModelLoader::GetCurrent(), nullptr);
}

TEST_F(SceneManagerTest, ModelNamesCarryTheResourceRoot) {
  const auto& names = manager().GetModelNames();
  ASSERT_EQ(names.Length(), 32);
  const VUZ::Types::String root = VUZ::Common::HardwareDevice::GetRoot();
  EXPECT_TRUE(names[0] == root + VUZ::Types::String("island_s1_u0.POD"));
  EXPECT_TRUE(names[19] == root + VUZ::Types::String("shippirate.POD"));
  EXPECT_TRUE(names[31] == root + VUZ::Types::String("AnimFinal.POD"));
}

TEST_F(SceneManagerTest, ReleasingAGroupWithoutACacheOnlyDetachesIt) {
  int deleted = 0;
  Group parent;
  auto* group = new CountedGroup(&deleted);
  group->SetFileName("rock1.POD");
  group->SetParent(&parent);
  manager().ReleaseToCache(group);
  EXPECT_EQ(group->GetParent(), nullptr);
  EXPECT_EQ(parent.GetChildCount(), 0);
  EXPECT_EQ(deleted, 0);
  // Releasing has only detached the group, so the test still owns it.
  delete group;
}

TEST_F(SceneManagerTest, CachesTakeBackTheirCopiesAndDeleteStrangers) {
  auto* model = new Group();
  model->SetFileName("fx.POD");
  (new VUZ::Scene::Geometry())->SetParent(model);
  auto* cache = new ObjectCache(model, 2);
  manager().AddObjectCache(cache);
  ASSERT_EQ(cache->m_nCount, 2);

  Group scene;
  Group* a = cache->Acquire();
  Group* b = cache->Acquire();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Both copies are handed out, and the cache returns null rather than making a third.
  EXPECT_EQ(cache->Acquire(), nullptr);
  EXPECT_EQ(a->GetChildCount(), 1);
  a->SetParent(&scene);
  manager().ReleaseToCache(a);
  EXPECT_EQ(a->GetParent(), nullptr);
  EXPECT_FALSE(cache->IsInUse(a->m_nCacheSlot));
  EXPECT_TRUE(cache->IsInUse(b->m_nCacheSlot));
  // The release freed only the slot of a, so the next request gets that same object back.
  EXPECT_EQ(cache->Acquire(), a);

  int deleted = 0;
  auto* stranger = new CountedGroup(&deleted);
  // The stranger carries the file name of the cached model, so the name alone does not make a
  // group part of the cache.
  stranger->SetFileName("fx.POD");
  manager().ReleaseToCache(stranger);  // slot -1: not from the cache
  EXPECT_EQ(deleted, 1);
}

}  // namespace
}  // namespace VUZ::Managers
