// The importer base and the height-map importer: registered under the kind the scene manager
// lists, and accepting no file.
#include <gtest/gtest.h>

#include <memory>

#include "vuz/impex/HeightmapImporter.h"
#include "vuz/impex/Importer.h"
#include "vuz/scene/Group.h"

namespace VUZ::Impex {
namespace {

TEST(ImporterTest, HeightmapImporterIsAnImporterThatAcceptsNothing) {
  VUZ::Types::Array<VUZ::Metadata::ClassDesc*> kinds;
  VUZ::Metadata::ClassLib::FindClasses("Importer", kinds);
  EXPECT_TRUE(kinds.Contains(HeightmapImporter::CD));
  EXPECT_FALSE(kinds.Contains(Importer::CD));  // abstract

  std::unique_ptr<Importer> importer(
      static_cast<Importer*>(VUZ::Metadata::ClassLib::InvokeConstructor("HeightmapImporter")));
  ASSERT_NE(importer, nullptr);
  EXPECT_TRUE(importer->IsKindOf("Importer"));
  EXPECT_FALSE(importer->IsKindOf("Entity"));
  EXPECT_FALSE(importer->IsKindOf("NoSuchClass"));
  VUZ::Scene::Group group;
  EXPECT_FALSE(importer->ImportData("terrain.png", &group));
  EXPECT_EQ(group.GetChildCount(), 0);
}

}  // namespace
}  // namespace VUZ::Impex
