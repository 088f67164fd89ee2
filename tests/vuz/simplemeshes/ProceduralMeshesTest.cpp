// The procedural meshes: their geometry, their attributes (size, colour, point size, grid
// dimensions and the Desktop's background), recolouring of children, bounds, cloning and creation
// by class name.
#include <gtest/gtest.h>

#include "tests/vuz/gui/DesktopScope.h"
#include "tests/vuz/scene/SceneTestSupport.h"
#include "vuz/render/BoundingVolume.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/VertexData.h"
#include "vuz/simplemeshes/Cone.h"
#include "vuz/simplemeshes/Cube.h"
#include "vuz/simplemeshes/Flag.h"
#include "vuz/simplemeshes/Grid.h"
#include "vuz/simplemeshes/Path.h"

namespace VUZ::SimpleMeshes {
namespace {

using VUZ::Math::Vector3;
using VUZ::Render::VertexData;
using VUZ::Scene::Geometry;
using VUZ::Types::Color;

template <typename T>
T* Make(const char* name) {
  // The object made by name is first taken as a Marshal, so that dynamic_cast can then check its
  // real type and give null if it is not a T. The caller owns the result and must delete it.
  auto* made = static_cast<VUZ::Metadata::Marshal*>(VUZ::Metadata::ClassLib::InvokeConstructor(name));
  return dynamic_cast<T*>(made);
}

TEST(CubeTest, UnitCubeWithSizeFromScalingAndColourAttribute) {
  Cube cube;
  // This pointer is kept through the attribute changes below, so the colour check near the end
  // also relies on the cube recolouring its vertices in place.
  const VertexData* data = cube.GetVertexData();
  ASSERT_NE(data, nullptr);
  // Each of the six faces has four vertices of its own, so that it can have its own normal: 6 * 4
  // = 24 vertices and 6 * 2 * 3 = 36 indices.
  EXPECT_EQ(data->GetVertexCount(), 24);
  EXPECT_EQ(data->GetIndicesCount(), 36);
  EXPECT_EQ(data->GetFaceType(), VertexData::FACE_TRIANGLES);
  // Face +Y first, its first triangle (0, 2, 1).
  EXPECT_FLOAT_EQ(data->GetVertexBuffer(0)[0].m_vNormal.y, 1.0f);
  EXPECT_EQ(data->GetIndexBuffer()[1], 2);
  // Vertex 23 is the last one of the last face, which looks along -Z.
  EXPECT_FLOAT_EQ(data->GetVertexBuffer(0)[23].m_vNormal.z, -1.0f);
  Vector3 s = cube.GetLocalTransform().GetScaling();
  EXPECT_FLOAT_EQ(s.y, 1.0f);
  // The size is held in the transform's scaling, not in the vertices. Changing y must leave x and
  // z at 1.
  cube.FindAttribute("m_fSizeY")->FromString("3");
  s = cube.GetLocalTransform().GetScaling();
  EXPECT_NEAR(s.x, 1.0f, 1e-5f);
  EXPECT_NEAR(s.y, 3.0f, 1e-5f);
  EXPECT_NEAR(s.z, 1.0f, 1e-5f);
  // The text lists red, green, blue and alpha in that order. The colour has to reach all 24
  // vertices as well as the render state.
  cube.FindAttribute("m_Color")->FromString("255, 0, 0, 255");
  for (int i = 0; i < 24; ++i) EXPECT_EQ(data->GetVertexBuffer(0)[i].m_Color.GetARGB(), Color::RED.GetARGB());
  EXPECT_EQ(cube.GetRenderState()->GetColor().GetARGB(), Color::RED.GetARGB());
  // "Filename" and "Scaling" are not among its attributes.
  EXPECT_EQ(cube.FindAttribute("m_sFilename"), nullptr);
  EXPECT_EQ(cube.FindAttribute("m_fScale"), nullptr);
  EXPECT_TRUE(cube.GetDescription().Equals("Simple cube"));
  cube.OnSyncAttributes();
  EXPECT_TRUE(cube.m_attClass.m_sValue.Equals("SimpleMeshes::Cube"));
}

TEST(CubeTest, CloneCopiesTransformAndAttributes) {
  Cube cube;
  // The position is set directly on the transform, while size and colour go through attributes, so
  // the clone has to carry over both kinds of state.
  cube.GetLocalTransform().SetPosition(5.0f, 0.0f, 0.0f);
  cube.FindAttribute("m_fSizeX")->FromString("2");
  cube.FindAttribute("m_Color")->FromString("0, 0, 255, 255");
  // Clone returns a base pointer to a new object. The dynamic_cast proves that it really is a
  // Cube, and the test deletes it at the end.
  VUZ::Scene::Entity* copy = cube.Clone();
  auto* twin = dynamic_cast<Cube*>(copy);
  ASSERT_NE(twin, nullptr);
  EXPECT_NEAR(twin->GetLocalTransform().GetMatrix().GetPosition().x, 5.0f, 1e-5f);
  EXPECT_NEAR(twin->GetLocalTransform().GetScaling().x, 2.0f, 1e-5f);
  EXPECT_EQ(twin->GetVertexData()->GetVertexBuffer(0)[3].m_Color.GetARGB(), Color::BLUE.GetARGB());
  delete copy;
}

TEST(ConeTest, EightSidesAndAnApex) {
  // Creating the cone by name also checks that its class is registered under "SimpleMeshes::Cone".
  Cone* cone = Make<Cone>("SimpleMeshes::Cone");
  ASSERT_NE(cone, nullptr);
  const VertexData* data = cone->GetVertexData();
  EXPECT_EQ(data->GetVertexCount(), 17);
  // 42 indices are 14 triangles: eight for the sides and six more, the number that splits an
  // eight-cornered base (8 - 2).
  EXPECT_EQ(data->GetIndicesCount(), 42);
  EXPECT_FLOAT_EQ(data->GetVertexBuffer(0)[8].m_vPosition.z, 1.0f);
  EXPECT_NEAR(data->GetVertexBuffer(0)[2].m_vPosition.y, 0.5f, 1e-5f);
  // The last side triangle closes the ring: (8, 7, 0).
  EXPECT_EQ(data->GetIndexBuffer()[39], 8);
  EXPECT_EQ(data->GetIndexBuffer()[40], 7);
  EXPECT_EQ(data->GetIndexBuffer()[41], 0);
  // Every index must be below the vertex count of 17, otherwise the draw would read past the
  // buffer.
  for (int i = 0; i < 42; ++i) EXPECT_LT(data->GetIndexBuffer()[i], 17);
  delete cone;
}

TEST(FlagTest, ClothAndPoleRecolouredTogetherAndDeeperBounds) {
  Flag flag;
  // The order of the children matters to the checks below: the cloth is child 0 and the pole child
  // 1.
  ASSERT_EQ(flag.GetChildCount(), 2);
  auto* cloth = dynamic_cast<Geometry*>(flag.GetChild(0));
  auto* pole = dynamic_cast<Geometry*>(flag.GetChild(1));
  ASSERT_NE(cloth, nullptr);
  ASSERT_NE(pole, nullptr);
  EXPECT_EQ(cloth->GetVertexData()->GetVertexCount(), 3);
  EXPECT_EQ(pole->GetVertexData()->GetFaceType(), VertexData::FACE_LINES);
  EXPECT_EQ(flag.GetRenderState()->GetRenderFlags(), 8);
  // The colour is set on the flag alone, and both children must pick it up in their vertices.
  flag.FindAttribute("m_Color")->FromString("0, 255, 0, 255");
  EXPECT_EQ(cloth->GetVertexData()->GetVertexBuffer(0)[2].m_Color.GetARGB(), Color::GREEN.GetARGB());
  EXPECT_EQ(pole->GetVertexData()->GetVertexBuffer(0)[1].m_Color.GetARGB(), Color::GREEN.GetARGB());
  // The bounds are recalculated before they are read and before the pick test, which depends on
  // them.
  flag.UpdateBoundingVolume();
  EXPECT_NEAR(flag.GetBoundingVolume()->GetMin().z, -0.25f, 1e-5f);
  EXPECT_NEAR(flag.GetBoundingVolume()->GetMax().z, 0.25f, 1e-5f);
  EXPECT_FLOAT_EQ(flag.GetPivot().y, 0.0f);
  // Picking tests bounding volumes only: a ray through the cloth's box beside its triangle hits.
  VUZ::Math::Ray ray(Vector3(0.7f, 0.7f, 5.0f), Vector3(0.0f, 0.0f, -1.0f));
  VUZ::Math::Matrix identity;
  identity.Identity();
  VUZ::Render::PickInfo pick;
  pick.m_nMode = 0;
  EXPECT_TRUE(flag.Intersect(ray, identity, pick));
  // The pick mode is an input, and Intersect must leave it as it was even on a hit.
  EXPECT_EQ(pick.m_nMode, 0);
}

TEST(PathTest, PointSizeScalesEveryMarkerAndColourRecolours) {
  Path path;
  for (int i = 0; i < 3; ++i) scenetest::MakeQuad(i, 0, i + 1.0f, 1, 0)->SetParent(&path);
  // The markers are attached before the attribute is set, and all three must then have a scaling
  // of 4, whatever their position in the path.
  path.FindAttribute("m_PointSize")->FromString("4");
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(path.GetChild(i)->GetLocalTransform().GetScaling().y, 4.0f, 1e-5f);
  // No colour is set in this test, so the yellow is what the path gives its markers by itself.
  EXPECT_EQ(
      static_cast<Geometry*>(path.GetChild(2))->GetVertexData()->GetVertexBuffer(0)[0].m_Color.GetARGB(),
      Color::YELLOW.GetARGB());
  EXPECT_FLOAT_EQ(path.GetPivot().x, 0.0f);
  Path empty;
  empty.GetPivot();  // no child: the entity's pivot
}

TEST(LineIndicatorTest, ASingleChildIsRecolouredOnly) {
  LineIndicator line;
  Geometry* only = scenetest::MakeQuad(0, 0, 1, 1, 0);
  only->SetParent(&line);
  line.FindAttribute("m_Color")->FromString("0, 0, 255, 255");
  EXPECT_EQ(only->GetVertexData()->GetVertexBuffer(0)[0].m_Color.GetARGB(), Color::BLUE.GetARGB());
  // With markers, those with a colour attribute recolour themselves.
  LineIndicator withEnds;
  scenetest::MakeQuad(0, 0, 1, 1, 0)->SetParent(&withEnds);
  // The first child is the line and the two after it are markers. The raw pointers stay usable
  // after SetParent because `withEnds` lives to the end of the test.
  auto* a = new Cube();
  auto* b = new Cone();
  a->SetParent(&withEnds);
  b->SetParent(&withEnds);
  withEnds.FindAttribute("m_Color")->FromString("0, 255, 0, 255");
  EXPECT_EQ(a->GetVertexData()->GetVertexBuffer(0)[0].m_Color.GetARGB(), Color::GREEN.GetARGB());
  EXPECT_EQ(b->GetVertexData()->GetVertexBuffer(0)[0].m_Color.GetARGB(), Color::GREEN.GetARGB());
}

TEST(GridTest, LinesAxesAndRegenerationWithTheDesktopBackground) {
  widgetfixtures::DesktopScope<> desktop;
  // The background is set before the grid is built, because the grid takes its own background
  // attribute from the Desktop during construction. That is why the scope comes first.
  desktop.app().SetBkgColor(Color(1, 2, 3, 255));
  Grid grid;
  ASSERT_EQ(grid.GetChildCount(), 2);
  auto* lines = static_cast<Geometry*>(grid.GetChild(0));
  auto* axes = static_cast<Geometry*>(grid.GetChild(1));
  // Ten subdivisions need 11 lines in each of two directions, with two ends per line: 2 * 11 * 2 =
  // 44.
  EXPECT_EQ(lines->GetVertexData()->GetVertexCount(), 44);
  EXPECT_FLOAT_EQ(lines->GetVertexData()->GetVertexBuffer(0)[0].m_vPosition.x, -5.0f);
  EXPECT_FLOAT_EQ(lines->GetVertexData()->GetVertexBuffer(0)[43].m_vPosition.x, 5.0f);
  // The axes reach 6 where the grid lines stop at 5, so they stick out by one unit.
  EXPECT_FLOAT_EQ(axes->GetVertexData()->GetVertexBuffer(0)[1].m_vPosition.z, 6.0f);
  EXPECT_FLOAT_EQ(axes->GetVertexData()->GetVertexBuffer(0)[2].m_vPosition.x, -6.0f);
  EXPECT_EQ(lines->GetVertexData()->GetVertexBuffer(0)[5].m_Color.GetARGB(), Color(55, 49, 0, 255).GetARGB());
  EXPECT_EQ(grid.m_attBkgColor.m_Value.GetARGB(), Color(1, 2, 3, 255).GetARGB());

  // Changing the subdivisions builds the children anew, so `lines` and `axes` must not be used
  // from here on. The child is fetched again from the grid.
  grid.FindAttribute("m_iSubdivisions")->FromString("4");
  ASSERT_EQ(grid.GetChildCount(), 2);
  // Four subdivisions give five lines each way: 2 * 5 * 2 = 20 vertices.
  EXPECT_EQ(static_cast<Geometry*>(grid.GetChild(0))->GetVertexData()->GetVertexCount(), 20);

  // The link works in both directions: writing the grid's attribute also changes the Desktop's
  // background, and the grid still has exactly two children.
  grid.FindAttribute("m_BkgColor")->FromString("9, 8, 7, 255");
  EXPECT_EQ(desktop.app().GetBkgColor().GetARGB(), Color(9, 8, 7, 255).GetARGB());
  EXPECT_EQ(grid.GetChildCount(), 2);
  // Its attribute list: class, size, subdivisions, colours (and their categories).
  EXPECT_EQ(grid.GetAttributesCount(), 5);
  EXPECT_EQ(grid.FindAttribute("m_fPosX"), nullptr);
}

}  // namespace
}  // namespace VUZ::SimpleMeshes
