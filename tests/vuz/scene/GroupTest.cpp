// Groups and meshes: ownership and deletion, the update traversal, merged bounding volumes,
// picking by bounds and by triangles, the scoping of lights, static lighting and model loading
// through the installed loader.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/vuz/scene/SceneTestSupport.h"
#include "vuz/render/BoundingVolume.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/Tools.h"
#include "vuz/scene/Camera.h"
#include "vuz/scene/Geometry.h"
#include "vuz/scene/Group.h"
#include "vuz/scene/Light.h"
#include "vuz/scene/ModelLoader.h"

namespace VUZ::Scene {
namespace {

using scenetest::MakeData;
using scenetest::MakeQuad;
using scenetest::Probe;
using VUZ::Math::Matrix;
using VUZ::Math::Ray;
using VUZ::Math::Vector3;
using VUZ::Render::PickInfo;
using VUZ::Render::RenderInfo;
using VUZ::Types::Color;

// Each Probe adds to the counter when it is destroyed. They sit on two levels, so reaching 3
// requires the deletion to go through inner as well.
TEST(GroupOwnershipTest, DeletingAGroupDeletesItsSubtree) {
  int deleted = 0;
  auto* root = new Group();
  auto* inner = new Group();
  inner->SetParent(root);
  (new Probe(&deleted))->SetParent(root);
  (new Probe(&deleted))->SetParent(inner);
  (new Probe(&deleted))->SetParent(inner);
  delete root;
  EXPECT_EQ(deleted, 3);
}

TEST(GroupOwnershipTest, DeletingAChildLeavesItsParentsList) {
  int deleted = 0;
  Group root;
  auto* a = new Probe(&deleted);
  auto* b = new Probe(&deleted);
  a->SetParent(&root);
  b->SetParent(&root);
  // The child has to take itself out of the list as it is destroyed; otherwise the root's
  // destructor would delete it a second time.
  delete a;
  ASSERT_EQ(root.GetChildCount(), 1);
  EXPECT_EQ(root.GetChild(0), b);
}

TEST(GroupOwnershipTest, RemoveChildrenDeletesFromThePositionOn) {
  int deleted = 0;
  Group root;
  Probe* kept = new Probe(&deleted);
  kept->SetParent(&root);
  for (int i = 0; i < 3; ++i) (new Probe(&deleted))->SetParent(&root);
  // The argument is the first index to delete: children 1 to 3 go and index 0 stays.
  root.RemoveChildren(1);
  EXPECT_EQ(deleted, 3);
  ASSERT_EQ(root.GetChildCount(), 1);
  EXPECT_EQ(root.GetChild(0), kept);
  root.RemoveChildren(5);  // past the end: nothing
  EXPECT_EQ(root.GetChildCount(), 1);
}

// Deleting a chain of 20,000 groups on a thread of 256 KiB of stack: a deletion that recursed once
// per level would need several MiB.
TEST(GroupOwnershipTest, DeletingADeepChainTakesNoStackPerLevel) {
  // The counter lives on this thread's stack while the other thread writes to it, so the join
  // below must come before it is read.
  int deleted = 0;
  Group* top = new Group();
  (new Probe(&deleted))->SetParent(top);
  // The chain grows upwards. Hanging each new group below the last would make the cycle check
  // climb the whole chain every time, about 200 million steps in all.
  for (int i = 1; i < 20000; ++i) {
    auto* above = new Group();
    top->SetParent(above);  // the new group has no parent yet: one step for the cycle check
    top = above;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create takes, so
  // the group travels through the void pointer.
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  delete static_cast<Group*>(p);
                  return nullptr;
                },
                top),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // The only Probe hangs from the lowest group, so a count of 1 shows that the deletion got to the
  // bottom.
  EXPECT_EQ(deleted, 1);
}

// Hiding affects updating and rendering differently: hidden nodes still get their update, so their
// state keeps moving, but they are not rendered.
TEST(GroupUpdateTest, HiddenChildrenAreUpdatedAndHiddenGroupsClearVisibility) {
  Group root;
  auto* hiddenChild = new Probe();
  hiddenChild->SetParent(&root);
  hiddenChild->Hide();
  auto* hiddenGroup = new Group();
  hiddenGroup->SetParent(&root);
  hiddenGroup->Hide();
  auto* below = new Probe();
  below->SetParent(hiddenGroup);
  auto* after = new Probe();
  after->SetParent(&root);

  UpdateInfo info(16, 3, nullptr);
  root.Update(info);
  EXPECT_EQ(hiddenChild->updates, 1);
  EXPECT_EQ(below->updates, 1);
  // This node is not hidden itself. The false comes from the group above, which clears the
  // visibility flag in the UpdateInfo it passes down.
  EXPECT_FALSE(below->lastVisible);
  EXPECT_EQ(below->lastFrame, 3);
  // The flag comes back after the hidden group, so later siblings see their real visibility.
  EXPECT_TRUE(after->lastVisible);

  RenderInfo render;
  root.Render(render);
  EXPECT_EQ(hiddenChild->renders, 0);
  EXPECT_EQ(below->renders, 0);
  EXPECT_EQ(after->renders, 1);
}

// The flags are combined bit by bit along the path: 8 from root and 1 from inner give 9 at deep.
TEST(GroupRenderTest, RenderStatesCombineDownThePathAndAreRestored) {
  Group root;
  root.GetRenderState()->SetRenderFlags(8);
  auto* inner = new Group();
  inner->SetParent(&root);
  inner->GetRenderState()->SetRenderFlags(1);
  auto* deep = new Probe();
  deep->SetParent(inner);
  auto* sibling = new Probe();
  sibling->SetParent(&root);
  RenderInfo info;
  root.Render(info);
  EXPECT_EQ(deep->lastFlags, 9);
  // Rendered after inner, this sibling sees 8 again, so inner's bit was taken back on the way out.
  EXPECT_EQ(sibling->lastFlags, 8);
  // The RenderInfo ends as it began and can serve another render.
  EXPECT_EQ(info.m_RenderState.GetRenderFlags(), 0);
}

// ---- bounding volumes ----

TEST(GroupBoundsTest, EmptyOrCameraOnlyGroupsHaveTheEmptyVolume) {
  Group empty;
  empty.UpdateBoundingVolume();
  Group cameras;
  (new Camera())->SetParent(&cameras);
  cameras.UpdateBoundingVolume();
  for (Group* g : {&empty, &cameras}) {
    // Even an empty group has a volume object after an update, so callers must ask IsValid instead
    // of testing for null. The radius of -1 is one that no real sphere can have.
    ASSERT_NE(g->GetBoundingVolume(), nullptr);
    EXPECT_FALSE(g->GetBoundingVolume()->IsValid());
    EXPECT_FLOAT_EQ(g->GetBoundingVolume()->m_fRadius, -1.0f);
  }
}

TEST(GroupBoundsTest, ChildrenAreMergedWherePlacedAndFollowChanges) {
  Group root;
  auto* a = MakeQuad(-1, -1, 1, 1, 0);
  a->SetParent(&root);
  auto* inner = new Group();
  inner->SetParent(&root);
  inner->GetLocalTransform().SetPosition(10, 0, 0);
  auto* b = MakeQuad(0, 0, 2, 2, 5);
  b->SetParent(inner);
  (new Camera())->SetParent(&root);

  root.UpdateBoundingVolume();
  // This pointer is fetched once and read again after later updates, which relies on the group
  // refreshing the same object.
  VUZ::Render::BoundingVolume* bv = root.GetBoundingVolume();
  ASSERT_TRUE(bv->IsValid());
  EXPECT_FLOAT_EQ(bv->GetMin().x, -1);
  EXPECT_FLOAT_EQ(bv->GetMin().z, 0);
  // The second quad spans x from 0 to 2 in its own frame and its group stands at 10, hence 12. The
  // z range joins 0 from the first quad and 5 from the second.
  EXPECT_FLOAT_EQ(bv->GetMax().x, 12);
  EXPECT_FLOAT_EQ(bv->GetMax().y, 2);
  EXPECT_FLOAT_EQ(bv->GetMax().z, 5);

  // Groups recompute on every call; a mesh only when forced after its vertices change.
  inner->GetLocalTransform().SetPosition(20, 0, 0);
  // The vertex moves while the mesh keeps its old box, so x still reaches only 20 + 2 = 22. Once
  // the mesh is forced to recompute, the new corner counts: 20 + 4 = 24 in x, and 4 in y.
  b->GetVertexData()->GetVertexBuffer(0)[3].m_vPosition = Vector3(4, 4, 5);
  root.UpdateBoundingVolume();
  EXPECT_FLOAT_EQ(bv->GetMax().x, 22);
  EXPECT_FLOAT_EQ(bv->GetMax().y, 2);
  b->ForceUpdateBoundingVolume();
  root.UpdateBoundingVolume();
  EXPECT_FLOAT_EQ(bv->GetMax().x, 24);
  EXPECT_FLOAT_EQ(bv->GetMax().y, 4);
}

// ---- picking ----

// A triangle in the z = 0 plane with corners (0,0), (2,0), (0,2), seen from -z, placed at x0.
Geometry* MakeTriangle(float x0) {
  auto* g = new Geometry();
  g->SetVertexData(MakeData({{x0, 0, 0}, {x0 + 2, 0, 0}, {x0, 2, 0}}, Color::WHITE,
                            VUZ::Render::VertexData::FACE_TRIANGLES));
  return g;
}

// The hidden triangle lies exactly on the left one, so if it were picked it would appear as a
// second entry. The root owns all three, and the raw pointers hold as long as the fixture does.
struct PickFixture {
  PickFixture() {
    left = MakeTriangle(0);
    right = MakeTriangle(10);
    hidden = MakeTriangle(0);
    left->SetParent(&root);
    right->SetParent(&root);
    hidden->SetParent(&root);
    hidden->Hide();
  }
  // Casts a ray along +z from (x, y, -10) and returns the record.
  PickInfo Cast(float x, float y, int mode) {
    PickInfo pick;
    pick.m_nMode = mode;
    Ray ray(Vector3(x, y, -10), Vector3(0, 0, 1));
    Matrix identity;
    // The result goes into a member because the record is what gets returned; each cast overwrites
    // it.
    hit = root.Intersect(ray, identity, pick);
    return pick;
  }
  Group root;
  Geometry* left;
  Geometry* right;
  Geometry* hidden;
  bool hit = false;
};

TEST(PickingTest, BoundsModePicksEveryMeshWhoseBoxTheRayCrosses) {
  PickFixture f;
  // (1.5, 1.5) lies in the left triangle's box but outside the triangle itself.
  PickInfo pick = f.Cast(1.5f, 1.5f, PickInfo::MODE_BOUNDS);
  EXPECT_TRUE(f.hit);
  ASSERT_EQ(pick.m_aPicked.Length(), 1);
  EXPECT_EQ(pick.m_aPicked[0], f.left);
  // From z = -10 to the flat box at z = 0. The normal checked next is +y although the triangle
  // faces along z, so in this mode it does not describe the surface.
  EXPECT_NEAR(pick.m_fDistance, 10.0f, 1e-4f);
  EXPECT_FLOAT_EQ(pick.m_vNormal.y, 1.0f);
}

TEST(PickingTest, TriangleModePicksOnlyTriangleHitsWithTheirOwnPoint) {
  PickFixture f;
  // The slanted edge is x + y = 2, and 1.5 + 1.5 = 3 lies beyond it.
  PickInfo miss = f.Cast(1.5f, 1.5f, PickInfo::MODE_TRIANGLES);
  EXPECT_FALSE(f.hit);
  EXPECT_EQ(miss.m_aPicked.Length(), 0);

  // Nothing is rendered here, so the world transforms of the group and the mesh must be brought up
  // to date by hand before the cast. The ray passes far from the right triangle, which is left as
  // it is.
  f.root.GetLocalTransform().SetPosition(0, 0, 3);
  f.root.UpdateWorldTransform();
  f.left->UpdateWorldTransform();
  PickInfo pick = f.Cast(0.5f, 0.5f, PickInfo::MODE_TRIANGLES);
  EXPECT_TRUE(f.hit);
  ASSERT_EQ(pick.m_aPicked.Length(), 1);
  EXPECT_EQ(pick.m_aPicked[0], f.left);
  EXPECT_NEAR(pick.m_vPosition.x, 0.5f, 1e-4f);
  EXPECT_NEAR(pick.m_vPosition.z, 3.0f, 1e-4f);
  // From z = -10 to the moved plane at z = 3.
  EXPECT_NEAR(pick.m_fDistance, 13.0f, 1e-4f);
  // The sign depends on the winding of the corners, so only the size is checked.
  EXPECT_NEAR(std::abs(pick.m_vNormal.z), 1.0f, 1e-4f);
  // The distances run parallel to the picked meshes, one entry for the single hit.
  ASSERT_EQ(pick.m_aDistances.Length(), 1);
  EXPECT_NEAR(pick.m_aDistances[0], 13.0f, 1e-4f);
}

TEST(PickingTest, HiddenChildrenAreNotPickedAndMissesStopAtTheGroup) {
  PickFixture f;
  PickInfo pick = f.Cast(0.5f, 0.5f, PickInfo::MODE_BOUNDS);
  ASSERT_EQ(pick.m_aPicked.Length(), 1);  // the hidden copy on the same spot is skipped
  EXPECT_EQ(pick.m_aPicked[0], f.left);
  PickInfo none = f.Cast(50, 50, PickInfo::MODE_BOUNDS);
  EXPECT_FALSE(f.hit);
  EXPECT_EQ(none.m_aPicked.Length(), 0);
}

// ---- lights ----

// A lit mesh (render flag 4) whose normals face away from the default light: lighting leaves the
// ambient colour, while an unlit one keeps white.
Geometry* MakeLitQuad() {
  Geometry* g = MakeQuad(0, 0, 1, 1, 0);
  for (int i = 0; i < 4; ++i) g->GetVertexData()->GetVertexBuffer(0)[i].m_vNormal = Vector3(0, -1, 0);
  g->GetRenderState()->SetRenderFlags(VUZ::Render::RenderState::FLAG_LIGHTING);
  return g;
}

Color ColorOf(Geometry* g) {
  // One vertex speaks for the mesh, because all four share the same normal and so get the same
  // light.
  return g->GetVertexData()->GetVertexBuffer(0)[0].m_Color;
}

// Children are rendered in order and a light joins the active ones when its turn comes, so the two
// meshes before it stay white. It is dropped again when its group ends, so the mesh after that
// group is not lit either.
TEST(LightScopeTest, ALightLightsLaterSiblingsAndTheirSubtreesOnly) {
  Group root;
  auto* group = new Group();
  group->SetParent(&root);
  Geometry* first = MakeLitQuad();
  Geometry* second = MakeLitQuad();
  first->SetParent(group);
  second->SetParent(group);
  (new Light())->SetParent(group);
  Geometry* fourth = MakeLitQuad();
  fourth->SetParent(group);
  auto* sub = new Group();
  sub->SetParent(group);
  Geometry* nested = MakeLitQuad();
  nested->SetParent(sub);
  Geometry* outside = MakeLitQuad();
  outside->SetParent(&root);

  RenderInfo info;
  root.Render(info);
  // The ambient colour of a light left at its defaults.
  const Color ambient(50, 50, 50, 255);
  EXPECT_EQ(ColorOf(first), Color::WHITE);
  EXPECT_EQ(ColorOf(second), Color::WHITE);
  EXPECT_EQ(ColorOf(fourth), ambient);
  EXPECT_EQ(ColorOf(nested), ambient);
  EXPECT_EQ(ColorOf(outside), Color::WHITE);
  EXPECT_EQ(info.m_aLights.Length(), 0);
}

// The mesh gets no flag of its own and counts as static through the root. A single light without
// the flag is enough to have the mesh lit again on each render.
TEST(LightScopeTest, StaticMeshesUnderStaticLightsAreLitOnce) {
  struct Case {
    const char* name;
    bool secondLightStatic;
    bool expectLitOnce;
  };
  for (const Case& c : {Case{"all lights static", true, true}, Case{"one dynamic light", false, false}}) {
    SCOPED_TRACE(c.name);
    Group root;
    root.SetFlags(Entity::FLAG_STATIC);
    auto* l1 = new Light();
    l1->SetFlags(Entity::FLAG_STATIC);
    l1->SetParent(&root);
    auto* l2 = new Light();
    l2->SetFlags(c.secondLightStatic ? Entity::FLAG_STATIC : 0u);
    l2->SetParent(&root);
    Geometry* mesh = MakeLitQuad();
    mesh->SetParent(&root);
    RenderInfo info;
    root.Render(info);
    EXPECT_EQ(mesh->m_bLitOnce, c.expectLitOnce);
    // Repainted white: only a mesh that is relit gets its light colours back.
    VUZ::Render::Tools::SetColors(mesh->GetVertexData(), Color::WHITE, false);
    root.Render(info);
    // After the repaint, a mesh lit once stays white, while one that is relit returns to the
    // ambient colour.
    EXPECT_EQ(ColorOf(mesh) == Color::WHITE, c.expectLitOnce);
  }
}

// ---- model loading ----

class RecordingLoader : public ModelLoader {
 public:
  bool LoadObject(const char* file, Group* into) override {
    files.push_back(file);
    // Clearing the group first makes a repeated load replace the content instead of adding to it.
    into->RemoveChildren(0);
    (new Probe())->SetParent(into);
    into->SetName("Loaded");
    return true;
  }
  std::vector<std::string> files;
};

TEST(GroupLoadTest, FileNameAttributeLoadsThroughTheInstalledLoader) {
  RecordingLoader loader;
  ModelLoader::SetCurrent(&loader);
  Group g;
  // An empty file name must not reach the loader, so the list stays empty.
  g.FindAttribute("m_sFilename")->FromString("");
  EXPECT_TRUE(loader.files.empty());
  g.FindAttribute("m_sFilename")->FromString("rock1.POD");
  ASSERT_EQ(loader.files.size(), 1u);
  EXPECT_EQ(loader.files[0], "rock1.POD");
  EXPECT_EQ(g.GetChildCount(), 1);
  // The loader renames the group during the edit, and the name attribute must show the new name
  // afterwards.
  EXPECT_STREQ(g.FindAttribute("m_sName")->ToString().toCharArray(), "Loaded");
  // The loader is installed globally and lives on this stack, so it is taken out before it goes
  // away and before other tests run.
  ModelLoader::SetCurrent(nullptr);
}

TEST(GroupLoadTest, WithoutALoaderNothingIsLoaded) {
  {
    RecordingLoader gone;
    ModelLoader::SetCurrent(&gone);
  }  // a destroyed loader uninstalls itself
  EXPECT_EQ(ModelLoader::GetCurrent(), nullptr);
  Group g;
  // The edit is accepted without a loader and simply leaves the group empty.
  g.FindAttribute("m_sFilename")->FromString("rock1.POD");
  EXPECT_EQ(g.GetChildCount(), 0);
}

}  // namespace
}  // namespace VUZ::Scene
