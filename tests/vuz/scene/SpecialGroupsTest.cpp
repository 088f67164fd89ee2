// Flip-book, level-of-detail, billboard, 2D-object and reference groups: which child shows for a
// frame or a depth, level placement and cloning, facing the camera, and drawing another entity.
#include <gtest/gtest.h>

#include "host/gl/GlRecorder.h"
#include "tests/vuz/legacy/GraphicsTestSupport.h"
#include "tests/vuz/legacy/SpriteFixtures.h"
#include "tests/vuz/scene/SceneTestSupport.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/render/BoundingVolume.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/Renderer.h"
#include "vuz/scene/AnimController.h"
#include "vuz/scene/AnimatedGroup.h"
#include "vuz/scene/Bilboard.h"
#include "vuz/scene/Camera.h"
#include "vuz/scene/EntityRef.h"
#include "vuz/scene/LODGroup.h"
#include "vuz/scene/ModelLoader.h"
#include "vuz/scene/Obj2DGroup.h"
#include "vuz/scene/RenderInfo.h"
#include "vuz/scene/ResourceName.h"

namespace VUZ::Scene {
namespace {

using scenetest::Probe;
using VUZ::Math::Matrix;
using VUZ::Math::Vector3;

TEST(AnimatedGroupTest, ShowsOnlyTheChildOfTheFrame) {
  AnimatedGroup group;
  Probe* children[4];
  for (Probe*& c : children) {
    c = new Probe();
    c->SetParent(&group);
  }
  // Frame 7 lies past the four children and hides them all: the frame is neither wrapped nor
  // clamped. Going from 2 back to 0 checks that a hidden child is shown again.
  for (int frame : {2, 0, 7}) {
    UpdateInfo info(16, frame, nullptr);
    group.Update(info);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(children[i]->IsVisible(), i == frame) << "frame " << frame;
  }
  // The registered class creates one by name.
  auto* made =
      static_cast<VUZ::Metadata::Marshal*>(VUZ::Metadata::ClassLib::InvokeConstructor("AnimatedGroup"));
  EXPECT_NE(dynamic_cast<AnimatedGroup*>(made), nullptr);
  // The instance made by name belongs to the caller, who deletes it through the Marshal base.
  delete made;
}

TEST(AnimatedGroupTest, TheControllerChoosesTheFrame) {
  AnimatedGroup group;
  for (int i = 0; i < 3; ++i) (new Probe())->SetParent(&group);
  auto* controller = new AnimController();
  controller->m_nFrameCount = 3;
  controller->m_fCurrentFrame = 1.0f;
  group.SetController(controller);
  // The update carries frame 0 and no elapsed time, so child 1 can be showing only because the
  // controller's current frame of 1 replaces the frame passed in.
  UpdateInfo info(0, 0, nullptr);
  group.Update(info);
  EXPECT_FALSE(group.GetChild(0)->IsVisible());
  EXPECT_TRUE(group.GetChild(1)->IsVisible());
  Entity* copy = group.Clone();
  ASSERT_NE(dynamic_cast<AnimatedGroup*>(copy), nullptr);
  EXPECT_EQ(static_cast<Group*>(copy)->GetChildCount(), 0);  // probes cannot be cloned
  delete copy;
}

// Renders the group with the eye depth `z`: the view matrix puts the group's origin at that depth.
void RenderAtDepth(LODGroup& group, float z) {
  VUZ::Render::RenderInfo info;
  // The group stays at the origin, so the view translation alone decides its eye depth. No
  // renderer is set; choosing a level does not need one.
  info.m_mView.Identity();
  info.m_mView.Translate(0.0f, 0.0f, z);
  group.Render(info);
}

TEST(LODGroupTest, ChoosesTheLevelByDepth) {
  LODGroup group;
  Probe* levels[3] = {new Probe(), new Probe(), new Probe()};
  group.AddLevel(0, 0.0f, levels[0]);
  group.AddLevel(1, 40.0f, levels[1]);
  group.AddLevel(2, 80.0f, levels[2]);
  // Depth counts by its size, not its sign: -50 becomes 50, which lies between 40 and 80 and picks
  // level 1. A level starts exactly at its distance, so 80 already picks level 2 while 39.9 stays
  // on level 0.
  struct Case {
    float depth;
    int shown;
  } cases[] = {{-50.0f, 1}, {80.0f, 2}, {39.9f, 0}, {-200.0f, 2}, {0.0f, 0}};
  for (const Case& c : cases) {
    RenderAtDepth(group, c.depth);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(levels[i]->IsVisible(), i == c.shown) << "depth " << c.depth;
  }
  // Five renders for five cases: the hidden levels are not rendered at all, only the chosen one.
  EXPECT_EQ(levels[1]->renders + levels[0]->renders + levels[2]->renders, 5);
}

TEST(LODGroupTest, ASingleLevelIsAlwaysShown) {
  LODGroup group;
  auto* only = new Probe();
  // The level starts hidden so the test proves that the group turns it on, even at a depth of 500.
  only->Hide();
  group.AddLevel(0, 0.0f, only);
  RenderAtDepth(group, -500.0f);
  EXPECT_TRUE(only->IsVisible());
  EXPECT_EQ(only->renders, 1);
}

TEST(LODGroupTest, LevelsAddedOutOfOrderLeaveNoHolesAndMoveControllers) {
  LODGroup group;
  auto* far = new Probe();
  auto* farController = new AnimController();
  farController->m_nFrameCount = 9;
  far->SetController(farController);
  group.AddLevel(2, 80.0f, far);
  // Positions 0 and 1 hold placeholders, which count as missing levels.
  ASSERT_EQ(group.GetLevelCount(), 3);
  // A position below GetLevelCount() can still yield null, so code that walks the levels has to
  // check each one.
  EXPECT_EQ(group.GetLevel(0), nullptr);
  EXPECT_EQ(group.GetLevel(2), far);
  EXPECT_EQ(far->GetController(), nullptr);  // only level 0's controller is kept

  auto* nearLevel = new Probe();
  auto* controller = new AnimController();
  controller->m_nFrameCount = 12;
  nearLevel->SetController(controller);
  // The new level takes over the placeholder's position instead of pushing the others along, so
  // the count stays at 3 and far stays at 2.
  group.AddLevel(0, 5.0f, nearLevel);
  EXPECT_EQ(group.GetLevel(0), nearLevel);
  EXPECT_EQ(group.GetLevelCount(), 3);
  ASSERT_NE(group.GetController(), nullptr);
  // The frame count tells the two controllers apart: 12 is the one from level 0, moved from the
  // level to the group, where 9 would be the one that came with level 2.
  EXPECT_EQ(group.GetController()->m_nFrameCount, 12);
  EXPECT_EQ(nearLevel->GetController(), nullptr);
  // The distance of 5 passed to AddLevel is replaced by 0; otherwise depths below 5 would match no
  // level.
  EXPECT_FLOAT_EQ(group.m_aSwitchDistances[0], 0.0f);  // level 0 catches every depth

  // GetLOD fills the placeholder at 1 with an empty group.
  Group* middle = group.GetLOD(1);
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(group.GetLevel(1), middle);
  // GetLOD fills gaps but does not extend the list: 3 is one past the last level and gives null.
  EXPECT_EQ(group.GetLOD(3), nullptr);
  RenderAtDepth(group, 90.0f);
  EXPECT_TRUE(far->IsVisible());
}

TEST(LODGroupTest, AttributesSetDistancesAndCloneKeepsThem) {
  LODGroup group;
  group.AddLevel(0, 0.0f, new Group());
  group.AddLevel(1, 40.0f, new Group());
  group.AddLevel(2, 80.0f, new Group());
  // Setting the attribute from text takes effect at once, without a sync call, and changes only
  // the distance at index 1.
  group.FindAttribute("m_fLOD1Distance")->FromString("25");
  EXPECT_FLOAT_EQ(group.m_aSwitchDistances[1], 25.0f);
  EXPECT_FLOAT_EQ(group.m_aSwitchDistances[2], 80.0f);
  // The attribute list: the entity's, then the category and the four LOD attributes in order.
  VUZ::Types::Array<VUZ::Metadata::Attribute*>& list = group.GetAttributes();
  const int n = list.Length();
  // The check guards the indexing from the end below: the four LOD attributes and the category
  // entry before them need at least five entries.
  ASSERT_GE(n, 5);
  EXPECT_TRUE(list[n - 4]->GetName()->Equals("m_sLOD1File"));
  EXPECT_TRUE(list[n - 3]->GetName()->Equals("m_fLOD1Distance"));
  EXPECT_TRUE(list[n - 2]->GetName()->Equals("m_sLOD2File"));
  EXPECT_TRUE(list[n - 1]->GetName()->Equals("m_fLOD2Distance"));

  Entity* copy = group.Clone();
  auto* lod = dynamic_cast<LODGroup*>(copy);
  ASSERT_NE(lod, nullptr);
  // Plain groups are used as levels because they can be cloned, unlike the probes in the other
  // tests. The copy must carry the edited 25, not the 40 first given to AddLevel.
  EXPECT_EQ(lod->GetLevelCount(), 3);
  EXPECT_FLOAT_EQ(lod->m_aSwitchDistances[1], 25.0f);
  delete copy;
}

// A model loader that fills a group with one probe named after the file.
class FakeLoader : public ModelLoader {
 public:
  bool LoadObject(const char* file, Group* into) override {
    into->RemoveChildren(0);
    auto* p = new Probe();
    p->SetName(file);
    p->SetParent(into);
    // The file name is stored on the group being filled, since that is where the test later reads
    // it back from each level.
    into->SetFileName(file);
    into->SetName(file);
    ++loads;
    return true;
  }
  int loads = 0;
};

TEST(LODGroupTest, FileAttributesLoadLevelsThroughTheModelLoader) {
  FakeLoader loader;
  // The current loader is global state, so the previous one is kept and put back at the end;
  // otherwise the global would go on pointing at a local object.
  ModelLoader* previous = ModelLoader::GetCurrent();
  ModelLoader::SetCurrent(&loader);
  {
    // The inner block destroys the group while the fake loader is still the current one.
    LODGroup group;
    group.FindAttribute("m_sFilename")->FromString("tree.pod");
    group.FindAttribute("m_sLOD1File")->FromString("tree_low.pod");
    // Each file attribute triggers one load as soon as it is set: m_sFilename fills level 0 and
    // m_sLOD1File fills level 1.
    EXPECT_EQ(loader.loads, 2);
    ASSERT_NE(group.GetLevel(0), nullptr);
    EXPECT_TRUE(group.GetLevel(0)->GetFileName().Equals("tree.pod"));
    EXPECT_TRUE(group.GetLevel(1)->GetFileName().Equals("tree_low.pod"));
    group.OnSyncAttributes();
    EXPECT_TRUE(group.m_attLOD1File.m_sValue.Equals("tree_low.pod"));
    // The test never sets a distance, so 40 is what a level loaded by file name gets by default.
    EXPECT_FLOAT_EQ(group.m_aSwitchDistances[1], 40.0f);
  }
  ModelLoader::SetCurrent(previous);
}

TEST(BilboardTest, FacesTheCameraAndRestoresItsWorldMatrix) {
  VUZ::Render::Renderer renderer;
  Camera camera;
  // The camera is turned so that its rotation differs from the identity; with an unturned camera a
  // board that ignored it would pass too.
  camera.GetLocalTransform().SetAngles(0.0f, 1.2f, 0.0f);
  renderer.SetCurrentCamera(&camera);
  Bilboard board;
  EXPECT_EQ(board.GetRenderState()->GetRenderFlags(), 0x39);
  board.GetLocalTransform().SetPosition(3.0f, 4.0f, 5.0f);

  // A child that records the world matrix it was rendered under.
  struct Recorder : Probe {
    // The facing matrix is in place only while the children render, so it has to be captured from
    // inside a child's OnRender.
    void OnRender(VUZ::Render::RenderInfo& info) override {
      Probe::OnRender(info);
      seen = GetParent()->GetWorldTransform();
    }
    Matrix seen;
  };
  auto* child = new Recorder();
  child->SetParent(&board);
  VUZ::Render::RenderInfo info;
  info.m_pRenderer = &renderer;
  scenetest::FrameScope frame(10);
  board.Render(info);
  const float* seen = child->seen.GetValues();
  const float* cam = camera.GetLocalTransform().GetMatrix().GetValues();
  // The first twelve values hold the rotation axes and must match the camera's. Values 12 to 14
  // hold the position, which stays the board's own 3, 4, 5.
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(seen[i], cam[i], 1e-5f) << i;
  EXPECT_NEAR(seen[12], 3.0f, 1e-5f);
  EXPECT_NEAR(seen[14], 5.0f, 1e-5f);
  // Afterwards the group's own world matrix is back.
  const float* own = board.GetWorldTransform().GetValues();
  // A first value of 1 means the unturned rotation is back; the camera's rotation left in place
  // would give a different number.
  EXPECT_NEAR(own[0], 1.0f, 1e-5f);
  EXPECT_NEAR(own[13], 4.0f, 1e-5f);
}

TEST(EntityRefTest, DrawsBoundsAndPicksTheReferencedEntityAtItsPlace) {
  Group scene;
  auto* ref = new EntityRef();
  ref->SetParent(&scene);
  ref->GetLocalTransform().SetPosition(10.0f, 0.0f, 0.0f);
  Geometry* target = scenetest::MakeQuad(-1, -1, 1, 1, 0);
  ref->SetReference(target);

  UpdateInfo update(16, 0, nullptr);
  scene.Update(update);
  VUZ::Render::RenderInfo info;
  scenetest::FrameScope frame(20);
  scene.Render(info);
  // The target has no parent and no position of its own, so the 10 comes from the reference's
  // transform, handed on when it is drawn.
  EXPECT_NEAR(target->GetWorldTransform().GetValues()[12], 10.0f, 1e-5f);

  ref->UpdateBoundingVolume();
  EXPECT_TRUE(ref->GetBoundingVolume()->IsValid());
  // The bounds are in the reference's local space: the maximum is the quad's own 1, not 11 with
  // the reference's position added.
  EXPECT_NEAR(ref->GetBoundingVolume()->GetMax().x, 1.0f, 1e-5f);

  Entity* copy = ref->Clone();
  // Cloning copies the pointer, not the entity, so both references share one target.
  EXPECT_EQ(static_cast<EntityRef*>(copy)->GetReference(), target);
  delete copy;
  EntityRef empty;
  VUZ::Math::Ray ray(Vector3(0, 0, 5), Vector3(0, 0, -1));
  Matrix identity;
  identity.Identity();
  VUZ::Render::PickInfo pick;
  // A reference that points at nothing reports no hit instead of following a null pointer.
  EXPECT_FALSE(empty.Intersect(ray, identity, pick));
  // A reference to itself is refused.
  empty.SetReference(&empty);
  // The pointer stays null after the refusal. An entity that referred to itself would be drawn
  // from within its own drawing, without end.
  EXPECT_EQ(empty.GetReference(), nullptr);
  // The test owns the target: deleting the copy of the reference above did not delete it.
  delete target;
}

TEST(Obj2DGroupTest, WithoutGraphicsPaintsNothing) {
  Obj2DGroup group;
  group.m_bActive = true;
  UpdateInfo update(16, 0, nullptr);
  group.Update(update);
  EXPECT_EQ(group.GetChildCount(), 0);
  EXPECT_TRUE(group.GetName().Equals("Object 2D Group"));
}

class Obj2DGroupPaintTest : public testing::Test {
 protected:
  legacytest::DeviceClassScope device_{"3"};
  // As a member, the recorder is in place before the test body creates images or graphics, and it
  // outlives the locals of that body.
  host::gl::GlRecorder recorder_;
};

TEST_F(Obj2DGroupPaintTest, ImageModeMakesOneMeshAndNeverABackground) {
  // The group gets only a raw pointer to the image, so the image is declared first and is
  // destroyed after the group.
  std::unique_ptr<VUZ::Legacy::Image> image = legacytest::MakeImage(16, 16);
  Obj2DGroup group;
  group.m_pGraphics = new VUZ::Legacy::Graphics(64, 64);
  group.m_pImage = image.get();
  group.m_nSrcW = 8;
  group.m_nSrcH = 8;
  group.m_bImageMode = true;
  group.m_bBackground = true;
  group.m_nWidth = 32;
  group.m_nHeight = 32;
  group.m_bActive = true;
  UpdateInfo update(16, 0, nullptr);
  group.Update(update);
  // A background was asked for too, so exactly one child shows that image mode leaves it out. The
  // four vertices checked below are the single quad for the image.
  ASSERT_EQ(group.GetChildCount(), 1);
  auto* mesh = dynamic_cast<Geometry*>(group.GetChild(0));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetVertexData()->GetVertexCount(), 4);
}

TEST_F(Obj2DGroupPaintTest, AnActiveGroupAdvancesItsSpriteByTheElapsedTime) {
  const host::Bytes bytes = spritefixtures::Encode(spritefixtures::SampleBank());
  // The sprite is built on a pointer to the bank, so the bank is declared before the group and
  // outlives it.
  VUZ::Legacy::Rarazuv bank;
  ASSERT_TRUE(bank.LoadAnims(bytes.data(), static_cast<int>(bytes.size())));
  Obj2DGroup group;
  group.m_pGraphics = new VUZ::Legacy::Graphics(64, 64);
  group.m_pSprite = new VUZ::Legacy::Object2D(&bank, 0, 0);
  UpdateInfo tick(100, 0, nullptr);  // animation 0's first step lasts 0.1 s
  group.Update(tick);
  EXPECT_EQ(group.m_pSprite->GetStep(), 0);  // inactive: the sprite waits
  group.m_bActive = true;
  group.Update(tick);
  // The same 100 ms that did nothing while inactive now moves the sprite on: an elapsed time equal
  // to the step's length is enough.
  EXPECT_EQ(group.m_pSprite->GetStep(), 1);
}

TEST_F(Obj2DGroupPaintTest, TheBackgroundIsTheLastChildMovedBehind) {
  Obj2DGroup group;
  group.m_pGraphics = new VUZ::Legacy::Graphics(64, 64);
  group.m_bBackground = true;
  group.m_nWidth = 40;
  group.m_nHeight = 20;
  group.m_TopColor = VUZ::Types::Color::RED;
  group.m_MiddleColor = VUZ::Types::Color::GREEN;
  group.m_BottomColor = VUZ::Types::Color::BLUE;
  // Paint is called directly, so neither the active flag nor an update is needed here.
  group.Paint();
  group.Paint();  // a second paint replaces the background instead of adding one
  ASSERT_GE(group.GetChildCount(), 1);
  // The background is a Group, so the cast tells it apart from a Geometry child. The loop below
  // relies on the same difference to count backgrounds.
  auto* background = dynamic_cast<Group*>(group.GetChild(group.GetChildCount() - 1));
  ASSERT_NE(background, nullptr);
  // Value 13 is the y translation: the background is shifted by -0.1 along y relative to its
  // parent.
  EXPECT_NEAR(background->GetLocalTransform().GetMatrix().GetValues()[13], -0.1f, 1e-6f);
  EXPECT_GE(background->GetChildCount(), 1);
  int backgrounds = 0;
  for (int i = 0; i < group.GetChildCount(); ++i)
    backgrounds += dynamic_cast<Group*>(group.GetChild(i)) ? 1 : 0;
  EXPECT_EQ(backgrounds, 1);
}

TEST(ResourceNameTest, OnlyRelativeNamesInsideTheFolder) {
  // Two dots count only as a whole path segment, so "a/..b/c" passes while "a/.." is refused,
  // although it would not leave the folder. A leading slash, a backslash and an empty name are
  // refused as well.
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"model.pod", true}, {"res/a/b.pod", true}, {"", false},         {"/etc/passwd", false},
               {"../x.pod", false}, {"a/../../x", false},  {"a\\b.pod", false}, {"a/..b/c", true},
               {"..", false},       {"a/..", false}};
  for (const Case& c : cases) EXPECT_EQ(IsSafeResourceName(c.name), c.ok) << c.name;
  EXPECT_FALSE(IsSafeResourceName(nullptr));
}

}  // namespace
}  // namespace VUZ::Scene
