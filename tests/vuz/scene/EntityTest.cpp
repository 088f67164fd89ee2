// The scene entity: world transforms recomputed by change stamps, keyframe playback and its
// controller, the reflected attributes, cloning, parenting rules and the class query.
#include <gtest/gtest.h>

#include <memory>

#include "tests/vuz/scene/SceneTestSupport.h"
#include "vuz/render/RenderState.h"
#include "vuz/scene/AnimController.h"
#include "vuz/scene/Camera.h"
#include "vuz/scene/Entity.h"
#include "vuz/scene/Group.h"
#include "vuz/scene/Light.h"
#include "vuz/scene/SceneIterator.h"

namespace VUZ::Scene {
namespace {

using scenetest::FrameScope;
using scenetest::Probe;
using VUZ::Math::Matrix;
using VUZ::Math::Transform;
using VUZ::Math::Vector3;
using VUZ::Render::RenderInfo;

// Every caller renders the entity or calls UpdateWorldTransform first, so this reads the world
// transform which that pass left behind.
Vector3 WorldPosition(Entity& e) {
  return e.GetWorldTransform().GetPosition();
}

// The absolute tolerance absorbs the rounding of matrix products and inversions. A failure is
// reported at these lines, not at the call, and the test carries on.
void ExpectNear(const Vector3& a, const Vector3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// The edit falls between two renders of one frame, so local and world transforms both carry stamp
// 7. If only a strictly newer stamp counted as a change, the second render would keep the origin.
TEST(EntityTransformTest, RootChangedInTheCurrentFrameIsRecomputedInThatFrame) {
  FrameScope frame(7);
  Probe e;
  RenderInfo info;
  e.Render(info);                              // world computed at frame 7
  e.GetLocalTransform().SetPosition(1, 2, 3);  // stamped 7: equal stamps count as stale
  e.Render(info);
  ExpectNear(WorldPosition(e), Vector3(1, 2, 3));
  // The stamp is 7 before and after the edit, so it cannot show the second recomputation; the
  // position check above does.
  EXPECT_EQ(e.GetWorld().GetChangeStamp(), 7);
}

TEST(EntityTransformTest, ParentChangeReachesUnchangedChildrenOnTheNextRender) {
  FrameScope frame(1);
  Group root;
  // A group deletes its children when it is destroyed, so nodes that get a parent are allocated
  // with new and are not deleted by the test.
  auto* child = new Probe();
  auto* grandchild = new Probe();
  auto* inner = new Group();
  inner->SetParent(&root);
  child->SetParent(inner);
  child->GetLocalTransform().SetPosition(0, 1, 0);
  grandchild->SetParent(&root);
  RenderInfo info;
  root.Render(info);
  ExpectNear(WorldPosition(*child), Vector3(0, 1, 0));

  // Moving to frame 5 matters: the root's edit is then newer than the world stamps of 1. Within
  // frame 1 equal stamps would count as stale everywhere and would hide a change that fails to
  // travel down.
  frame.Set(5);
  root.GetLocalTransform().SetPosition(10, 0, 0);
  root.Render(info);
  // The root's (10, 0, 0) passes through inner, which adds nothing, and joins the child's own (0,
  // 1, 0).
  ExpectNear(WorldPosition(*child), Vector3(10, 1, 0));
  ExpectNear(WorldPosition(*grandchild), Vector3(10, 0, 0));
}

TEST(EntityTransformTest, NothingIsRecomputedWhenNoStampIsNewer) {
  FrameScope frame(1);
  Probe e;
  e.GetLocalTransform().SetPosition(1, 0, 0);
  RenderInfo info;
  e.Render(info);
  // This extra render is needed. After frame 1 both stamps are 1, which counts as stale, so a
  // render in frame 3 would overwrite the value written by hand; here the world stamp moves on to
  // 2.
  frame.Set(2);
  e.Render(info);  // equal stamps: recomputed once more, now newer than the local transform
  // A value written behind the stamps' back survives later renders: the stamps decide.
  e.GetWorldTransform().SetPosition(9, 9, 9);
  frame.Set(3);
  e.Render(info);
  ExpectNear(WorldPosition(e), Vector3(9, 9, 9));
  // The setter stamps the local transform with 3, newer than the world's 2, so the next render
  // recomputes and the hand-written (9, 9, 9) is lost.
  e.GetLocalTransform().SetPosition(2, 0, 0);
  e.Render(info);
  ExpectNear(WorldPosition(e), Vector3(2, 0, 0));
}

// Only the parent link changes after the first render, as b got its offset before it. The child
// must still land at b's z of 50 instead of keeping the origin it had under a.
TEST(EntityTransformTest, MovingToAnotherParentRecomputesUnderTheNewParent) {
  FrameScope frame(1);
  Group root;
  auto* a = new Group();
  auto* b = new Group();
  a->SetParent(&root);
  b->SetParent(&root);
  b->GetLocalTransform().SetPosition(0, 0, 50);
  auto* child = new Probe();
  child->SetParent(a);
  RenderInfo info;
  root.Render(info);
  frame.Set(10);
  root.Render(info);  // nothing changed; child's world stamp stays 1
  frame.Set(20);
  child->SetParent(b);  // b's world was computed at frame 1
  root.Render(info);
  ExpectNear(WorldPosition(*child), Vector3(0, 0, 50));
}

// Nothing is rendered here, so the call must combine the local transforms of all ancestors itself.
// Each node moves along its own axis, so a skipped one would show as a zero in (1, 2, 3).
TEST(EntityTransformTest, UpdateWorldTransformWalksTheChainWithoutStamping) {
  FrameScope frame(4);
  Group root;
  root.GetLocalTransform().SetPosition(1, 0, 0);
  auto* mid = new Group();
  mid->SetParent(&root);
  mid->GetLocalTransform().SetPosition(0, 2, 0);
  auto* leaf = new Probe();
  leaf->SetParent(mid);
  leaf->GetLocalTransform().SetPosition(0, 0, 3);
  // Taken before the call for the comparison at the end. Because the stamp is left alone, a later
  // render decides by the same stamps as if the call had not been made.
  const int32_t stamp = leaf->GetWorld().GetChangeStamp();
  leaf->UpdateWorldTransform();
  ExpectNear(WorldPosition(*leaf), Vector3(1, 2, 3));
  EXPECT_EQ(leaf->GetWorld().GetChangeStamp(), stamp);
}

TEST(EntityTransformTest, InverseCachesFollowTheirSource) {
  FrameScope frame(3);
  Probe e;
  e.GetLocalTransform().SetPosition(1, 0, 0);
  // The inverse of a pure translation is its negation. This first read also fills the cache at
  // frame 3, so the next edit in that frame meets an equal stamp and must still invalidate it.
  ExpectNear(e.GetInverseTransform().GetPosition(), Vector3(-1, 0, 0));
  // A second change within the same frame is seen too.
  e.GetLocalTransform().SetPosition(4, 0, 0);
  ExpectNear(e.GetInverseTransform().GetPosition(), Vector3(-4, 0, 0));
  frame.Set(4);
  ExpectNear(e.GetInverseTransform().GetPosition(), Vector3(-4, 0, 0));
  RenderInfo info;
  // The inverse world transform is derived from the world transform, which has to be brought to x
  // = 4 by a render first.
  e.Render(info);
  ExpectNear(e.GetInverseWorldTransform().GetPosition(), Vector3(-4, 0, 0));
}

// A refused SetParent reports nothing, so the tests look at the parent pointers. A cycle would
// leave walks over the tree, such as the cycle check or a deletion, without an end.
TEST(EntityParentTest, ParentsMustBeGroupsAndNoCycleIsAccepted) {
  Group root;
  auto* inner = new Group();
  inner->SetParent(&root);
  Probe notAGroup;
  Probe loose;
  loose.SetParent(&notAGroup);
  EXPECT_EQ(loose.GetParent(), nullptr);
  root.SetParent(inner);  // would make root its own grandparent
  EXPECT_EQ(root.GetParent(), nullptr);
  // Being one's own parent is the shortest cycle. The refusal must not detach the node first, or
  // inner would lose its place under root.
  inner->SetParent(inner);
  EXPECT_EQ(inner->GetParent(), &root);
  ASSERT_EQ(root.GetChildCount(), 1);
}

// Taking out the middle child closes the gap, so third moves from index 2 to 1. Sibling order
// carries meaning: a light, for instance, lights only the siblings that come after it.
TEST(EntityParentTest, ReparentingMovesBetweenChildListsKeepingOrder) {
  Group a;
  Group b;
  auto* first = new Probe();
  auto* second = new Probe();
  auto* third = new Probe();
  first->SetParent(&a);
  second->SetParent(&a);
  third->SetParent(&a);
  second->SetParent(&b);
  ASSERT_EQ(a.GetChildCount(), 2);
  EXPECT_EQ(a.GetChild(0), first);
  EXPECT_EQ(a.GetChild(1), third);
  ASSERT_EQ(b.GetChildCount(), 1);
  EXPECT_EQ(second->GetParent(), &b);
}

// ---- keyframes and controller ----

Transform At(float x) {
  // Keyframes differ in x alone, so a single number tells which one was applied.
  Transform t;
  t.SetPosition(x, 0, 0);
  return t;
}

TEST(EntityAnimationTest, FrameZeroIsReappliedEveryUpdateOtherFramesOnlyOnChange) {
  FrameScope frame(1);
  Probe e;
  e.m_aKeyframes.Push(At(10));
  e.m_aKeyframes.Push(At(20));
  UpdateInfo zero(16, 0, nullptr);
  e.Update(zero);
  EXPECT_FLOAT_EQ(e.GetLocalTransform().GetMatrix().GetPosition().x, 10);
  // Overwriting the position by hand between two updates reveals whether the second one applies
  // the keyframe again: frame 0 brings back 10.
  e.GetLocalTransform().SetPosition(0, 0, 0);
  e.Update(zero);
  EXPECT_FLOAT_EQ(e.GetLocalTransform().GetMatrix().GetPosition().x, 10);

  UpdateInfo one(16, 1, nullptr);
  e.Update(one);
  EXPECT_FLOAT_EQ(e.GetLocalTransform().GetMatrix().GetPosition().x, 20);
  e.GetLocalTransform().SetPosition(0, 0, 0);
  // The node is already on frame 1, so the keyframe is not applied again and the 0 stays instead
  // of going back to 20.
  e.Update(one);
  EXPECT_FLOAT_EQ(e.GetLocalTransform().GetMatrix().GetPosition().x, 0);

  // A frame past the keyframes keeps the transform.
  UpdateInfo past(16, 5, nullptr);
  // Only keyframes 0 and 1 exist. If frame 5 were clamped to the last one, x would return to 20.
  e.Update(past);
  EXPECT_FLOAT_EQ(e.GetLocalTransform().GetMatrix().GetPosition().x, 0);
}

TEST(EntityAnimationTest, ControllerFrameDrivesOnlyThisNodesUpdate) {
  Probe e;
  // The speed is not set, so the default of 0.03 frames per unit of elapsed time applies.
  auto* controller = new AnimController();
  controller->m_nFrameCount = 10;
  controller->m_bPlaying = true;
  controller->m_fCurrentFrame = 3.0f;
  e.SetController(controller);
  UpdateInfo info(100, 0, nullptr);  // 3 + 100 x 0.03 = 6
  e.Update(info);
  EXPECT_EQ(e.lastFrame, 6);
  // The controller's frame must not stay in the shared UpdateInfo, because the same object is
  // handed on to other nodes during a traversal.
  EXPECT_EQ(info.m_nFrame, 0);
}

// One row of the table: the state before a single update and the frame and playing flag expected
// after it. Every row starts out playing.
struct ControllerCase {
  const char* name;
  int frameCount;
  float frame;
  bool playOnce;
  int clipStart;  // -1: no clips
  // Counted in frames: a start of 5 with a length of 3 covers frames 5, 6 and 7.
  int clipLength;
  int32_t elapsed;
  float expectedFrame;
  bool expectedPlaying;
};

// Each row advances by 100 x 0.03 = 3 frames. Over 10 frames, 9.5 becomes 12.5, which wraps to 2
// without its fraction, or stops at 9 when played once. In the clip, 7 becomes 10, past its last
// frame 7: looping restarts at 5 without carrying the overshoot, and playing once stops at 7. A
// frame count of zero must give 0 and not be used as a divisor.
TEST(AnimControllerTest, AdvancesWrapsAndStops) {
  const ControllerCase cases[] = {
      {"loop drops fraction", 10, 9.5f, false, -1, 0, 100, 2.0f, true},
      {"inside the animation", 10, 1.0f, false, -1, 0, 100, 4.0f, true},
      {"play once stops on last", 10, 9.5f, true, -1, 0, 100, 9.0f, false},
      {"clip loops to its start", 0, 7.0f, false, 5, 3, 100, 5.0f, true},
      {"clip played once stops", 0, 7.0f, true, 5, 3, 100, 7.0f, false},
      {"no frames loops to zero", 0, 0.0f, false, -1, 0, 100, 0.0f, true},
  };
  for (const ControllerCase& c : cases) {
    SCOPED_TRACE(c.name);
    AnimController a;
    a.m_nFrameCount = c.frameCount;
    a.m_fCurrentFrame = c.frame;
    a.m_bPlaying = true;
    a.m_bPlayOnce = c.playOnce;
    // Starts and lengths are parallel arrays, so both get an entry. Without a clip they stay empty
    // and the frame count sets the limit; the clip rows have a frame count of 0 and rely on the
    // clip alone.
    if (c.clipStart >= 0) {
      a.m_aClipStarts.Add(c.clipStart);
      a.m_aClipLengths.Add(c.clipLength);
    }
    a.UpdateController(c.elapsed);
    EXPECT_FLOAT_EQ(a.GetCurrentFrame(), c.expectedFrame);
    EXPECT_EQ(a.m_bPlaying, c.expectedPlaying);
  }
}

// The fields get values that differ from their defaults, so one that is wrongly copied or wrongly
// dropped shows up. The copy goes on from frame 4.5 but loops, and is back at clip 0.
TEST(AnimControllerTest, CloneKeepsTheClockButNotPlayOnceOrClip) {
  AnimController a;
  a.m_nFrameCount = 12;
  a.m_fCurrentFrame = 4.5f;
  a.m_bPlaying = true;
  a.m_fSpeed = 0.06f;
  a.m_bPlayOnce = true;
  a.m_nCurrentClip = 1;
  a.m_aClipStarts.Add(0);
  a.m_aClipLengths.Add(6);
  // The caller owns the object that Clone returns.
  std::unique_ptr<AnimController> copy(a.Clone());
  EXPECT_EQ(copy->m_nFrameCount, 12);
  EXPECT_FLOAT_EQ(copy->m_fCurrentFrame, 4.5f);
  EXPECT_TRUE(copy->m_bPlaying);
  EXPECT_FLOAT_EQ(copy->m_fSpeed, 0.06f);
  EXPECT_FALSE(copy->m_bPlayOnce);
  EXPECT_EQ(copy->m_nCurrentClip, 0);
  ASSERT_EQ(copy->m_aClipLengths.Length(), 1);
  EXPECT_EQ(copy->m_aClipLengths[0], 6);
}

// ---- attributes ----

TEST(EntityAttributeTest, ListedInDisplayOrderWithTheObjectsValues) {
  Group g;
  g.GetLocalTransform().SetPosition(1, 2, 3);
  // The position is set before the list is built, so the attributes must take their values from
  // the object.
  g.DoAddAttributes();
  const char* expected[] = {"Visual",         "m_sClass",  "m_sName", "m_sFilename", "Material",
                            "m_bTransparent", "Transform", "m_fPosX", "m_fPosY",     "m_fPosZ",
                            "m_fRotX",        "m_fRotY",   "m_fRotZ", "m_fScale",    "m_pMatrix"};
  auto& list = g.GetAttributes();
  // A fatal check, because the loop below indexes 15 entries.
  ASSERT_EQ(list.Length(), 15);
  for (int i = 0; i < 15; ++i) EXPECT_STREQ(list[i]->GetName()->toCharArray(), expected[i]);
  EXPECT_STREQ(g.FindAttribute("m_sClass")->ToString().toCharArray(), "Group");
  // No name was set, so the attribute shows the class name.
  EXPECT_STREQ(g.FindAttribute("m_sName")->ToString().toCharArray(), "Group");
  EXPECT_STREQ(g.FindAttribute("m_fPosY")->ToString().toCharArray(), "2.000");
  EXPECT_TRUE(g.FindAttribute("m_pMatrix")->m_bFirstFlag);
  EXPECT_FALSE(g.FindAttribute("m_pMatrix")->m_bSecondFlag);
}

TEST(EntityAttributeTest, EditsReachTheObject) {
  FrameScope frame(2);
  Probe e;
  // FindAttribute works without a prior call to DoAddAttributes.
  e.FindAttribute("m_fPosX")->FromString("5");
  e.FindAttribute("m_fPosZ")->FromString("-2");
  // Each edit replaces one component and keeps the others, so y is still 0.
  ExpectNear(e.GetLocalTransform().GetMatrix().GetPosition(), Vector3(5, 0, -2));
  // The edit is stamped like a direct change of the transform, so the next render picks it up.
  EXPECT_EQ(e.GetLocalTransform().GetChangeStamp(), 2);

  // The attribute takes degrees while the transform holds radians: 90 becomes pi / 2. The check
  // after it shows that rotating leaves the translation alone.
  e.FindAttribute("m_fRotY")->FromString("90");
  EXPECT_NEAR(e.GetLocalTransform().GetAngles().y, 3.1415927f / 2, 1e-4f);
  ExpectNear(e.GetLocalTransform().GetMatrix().GetPosition(), Vector3(5, 0, -2));

  e.FindAttribute("m_fScale")->FromString("2");
  EXPECT_NEAR(e.GetLocalTransform().GetScaling().x, 2.0f, 1e-4f);
  // Zero and negative scales are refused and the 2 stays. A scale of zero would leave a matrix
  // that has no inverse.
  for (const char* bad : {"0", "-3"}) {
    e.FindAttribute("m_fScale")->FromString(bad);
    EXPECT_NEAR(e.GetLocalTransform().GetScaling().x, 2.0f, 1e-4f) << bad;
  }

  e.FindAttribute("m_sName")->FromString("Boat");
  EXPECT_STREQ(e.GetName().toCharArray(), "Boat");
}

TEST(EntityAttributeTest, MatrixIsReadOnly) {
  Probe e;
  e.GetLocalTransform().SetPosition(1, 2, 3);
  e.GetLocalTransform().SetScaling(2.0f);
  e.DoAddAttributes();
  // Copied by value, since a reference would follow any change and the comparison could not fail.
  const Matrix before = e.GetLocalTransform().GetMatrix();
  const unsigned char junk[24] = {0x00, 0x00, 0x80, 0x3f};
  e.FindAttribute("m_pMatrix")->FromBufferData(junk, 24);
  // The three points show the matrix axes. With a uniform scale of 2 and no rotation, each has 2
  // on its own axis, and the buffer written above must not have altered them.
  auto& points = e.m_attMatrix.m_aPoints;
  ASSERT_EQ(points.Length(), 3);
  EXPECT_FLOAT_EQ(points[0].x, 2.0f);
  EXPECT_FLOAT_EQ(points[1].y, 2.0f);
  EXPECT_FLOAT_EQ(points[2].z, 2.0f);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(e.GetLocalTransform().GetMatrix().GetValues()[i], before.GetValues()[i]);
}

TEST(EntityAttributeTest, TransparentSwitchesRenderFlags) {
  Probe e;
  // Asked through HasRenderState, because GetRenderState supplies a state on demand and would
  // spoil the check.
  EXPECT_FALSE(e.HasRenderState());
  e.FindAttribute("m_bTransparent")->FromString("1");
  EXPECT_EQ(e.GetRenderState()->GetRenderFlags(), 0x208);
  // Synchronising runs the other way, from the object to the attribute, and must read the value 1
  // back from the render flags.
  e.OnSyncAttributes();
  EXPECT_EQ(e.m_attTransparent.m_nValue, 1);
  // Switching off clears only bit 0x200; 0x008 stays set.
  e.FindAttribute("m_bTransparent")->FromString("0");
  EXPECT_EQ(e.GetRenderState()->GetRenderFlags(), 0x008);
}

// ---- cloning ----

TEST(EntityCloneTest, ClonesShareTheSourceNameAndCountClones) {
  Group original;
  original.SetName("Tower");
  original.SetFileName("tower.POD");
  original.GetLocalTransform().SetPosition(3, 0, 0);
  original.SetFlags(Entity::FLAG_STATIC);
  original.GetRenderState()->SetRenderFlags(8);
  original.Hide();
  std::unique_ptr<Entity> first(original.Clone());
  std::unique_ptr<Entity> second(original.Clone());
  EXPECT_STREQ(first->GetSourceName().toCharArray(), "Tower");
  EXPECT_STREQ(second->GetSourceName().toCharArray(), "Tower");
  // The source counts its clones and each copy keeps its own number, while all of them report the
  // same source name.
  EXPECT_EQ(first->m_nCloneCount, 1);
  EXPECT_EQ(second->m_nCloneCount, 2);
  EXPECT_STREQ(second->GetFileName().toCharArray(), "tower.POD");
  EXPECT_FALSE(second->IsVisible());
  EXPECT_EQ(second->GetFlags(), Entity::FLAG_STATIC);
  ExpectNear(second->GetLocalTransform().GetMatrix().GetPosition(), Vector3(3, 0, 0));
  ASSERT_TRUE(second->HasRenderState());
  // The render state is duplicated, so changing the flags of a copy does not touch the original.
  EXPECT_NE(second->GetRenderState(), original.GetRenderState());
  EXPECT_EQ(second->GetRenderState()->GetRenderFlags(), 8);
  EXPECT_STREQ(second->FindAttribute("m_sName")->ToString().toCharArray(), "Tower");
}

TEST(EntityCloneTest, GroupCloneCopiesTheSubtreeLightsIncluded) {
  Group original;
  auto* light = new Light();
  light->SetAmbientColor(VUZ::Types::Color(1, 2, 3, 4));
  light->SetParent(&original);
  auto* camera = new Camera();
  camera->SetFov(0.5f);
  camera->SetParent(&original);
  scenetest::MakeQuad(0, 0, 1, 1, 0)->SetParent(&original);
  std::unique_ptr<Entity> copy(original.Clone());
  // Clone returns an Entity pointer, so the casts here and below prove that each node kept its
  // real class.
  auto* group = dynamic_cast<Group*>(copy.get());
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->GetChildCount(), 3);
  auto* lightCopy = dynamic_cast<Light*>(group->GetChild(0));
  ASSERT_NE(lightCopy, nullptr);
  EXPECT_EQ(lightCopy->GetAmbientColor(), VUZ::Types::Color(1, 2, 3, 4));
  auto* cameraCopy = dynamic_cast<Camera*>(group->GetChild(1));
  ASSERT_NE(cameraCopy, nullptr);
  EXPECT_FLOAT_EQ(cameraCopy->GetFov(), 0.5f);
  auto* meshCopy = dynamic_cast<Geometry*>(group->GetChild(2));
  ASSERT_NE(meshCopy, nullptr);
  // The vertices are copied too. Lighting and fog write colours into them, so shared data would
  // let one mesh repaint the other.
  EXPECT_NE(meshCopy->GetVertexData(), static_cast<Geometry*>(original.GetChild(2))->GetVertexData());
  EXPECT_EQ(meshCopy->GetVertexData()->GetVertexCount(), 4);
}

// ---- class query ----

TEST(SceneIteratorTest, CollectsByClassDepthFirstAndSkipsHiddenSubtrees) {
  Group root;
  auto* a = scenetest::MakeQuad(0, 0, 1, 1, 0);
  a->SetParent(&root);
  auto* hidden = new Group();
  hidden->SetParent(&root);
  hidden->Hide();
  auto* b = scenetest::MakeQuad(0, 0, 1, 1, 0);
  b->SetParent(hidden);
  auto* c = scenetest::MakeQuad(0, 0, 1, 1, 0);
  c->SetParent(&root);

  VUZ::Types::Array<Entity*> found;
  // With false, a hidden node is left out together with all below it: b is visible itself but sits
  // under a hidden group.
  SceneIterator::Process(&root, Geometry::CD, found, false);
  ASSERT_EQ(found.Length(), 2);
  EXPECT_EQ(found[0], a);
  EXPECT_EQ(found[1], c);

  SceneIterator::Process(&root, Geometry::CD, found, true);  // appended, not cleared
  ASSERT_EQ(found.Length(), 5);
  // The second pass adds a, b and c at indices 2, 3 and 4: the walk finishes the hidden group's
  // subtree before it goes on to c.
  EXPECT_EQ(found[3], b);

  VUZ::Types::Array<Entity*> groups;
  SceneIterator::Process(&root, Group::CD, groups, true);
  // The starting node is tested as well, so the root comes first, followed by the hidden group.
  ASSERT_EQ(groups.Length(), 2);
  EXPECT_EQ(groups[0], &root);
}

TEST(SceneClassTest, SceneClassesAreRegisteredUnderEntity) {
  for (const char* name : {"Group", "Geometry", "Camera", "Light", "Fog"}) {
    SCOPED_TRACE(name);
    VUZ::Metadata::ClassDesc* cd = VUZ::Metadata::ClassLib::GetClassDesc(name);
    ASSERT_NE(cd, nullptr);
    // The relation is checked on the class description here and on a created object further down.
    EXPECT_TRUE(VUZ::Metadata::ClassLib::IsKindOf(cd, Entity::CD));
    std::unique_ptr<VUZ::Metadata::Marshal> object(
        static_cast<VUZ::Metadata::Marshal*>(VUZ::Metadata::ClassLib::InvokeConstructor(cd)));
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsKindOf("Entity"));
  }
  // The base class cannot be created by name, and the answer is null.
  EXPECT_EQ(VUZ::Metadata::ClassLib::InvokeConstructor("Entity"), nullptr);
}

}  // namespace
}  // namespace VUZ::Scene
