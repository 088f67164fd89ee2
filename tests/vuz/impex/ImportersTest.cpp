// The POD importer (a fixture with meshes, a camera and an animated node becomes the expected scene
// graph; paths, compressed files and refused files) and the effect-level importer (effects cloned
// under the target group, failures that leave it as it was).
#include <gtest/gtest.h>

#include "host/gl/GlRecorder.h"
#include "tests/vuz/gui/WidgetFixtures.h"
#include "tests/vuz/impex/PodFixtures.h"
#include "tools/bundle/LevelFile.h"
#include "tools/bundle/TexturePack.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/effects/ParticlesGenerator.h"
#include "vuz/gamelogic/EffectObject.h"
#include "vuz/gamelogic/GameLevel.h"
#include "vuz/impex/GSEFxImporter.h"
#include "vuz/impex/PODImporter.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/VertexData.h"
#include "vuz/scene/AnimController.h"
#include "vuz/scene/Camera.h"
#include "vuz/scene/Geometry.h"
#include "vuz/scene/Group.h"

namespace VUZ::Impex {
namespace {

using VUZ::Scene::Camera;
using VUZ::Scene::Entity;
using VUZ::Scene::Geometry;
using VUZ::Scene::Group;

// Searches direct children only, in index order, and returns the first whose name matches. The
// result is null when none does. dynamic_cast turns a null pointer into null, so callers can wrap
// this call in a cast and cover both an absent node and one of the wrong type with a single null
// check.
Entity* Child(Group* g, const char* name) {
  for (int i = 0; i < g->GetChildCount(); ++i) {
    if (g->GetChild(i)->GetName().Equals(name)) return g->GetChild(i);
  }
  return nullptr;
}

// GoogleTest builds a new fixture for each test, so files written to the bundle by one test are
// set up apart from the next. Members are destroyed in reverse order, so the bundle goes before
// the device scope.
class PODImporterTest : public testing::Test {
 protected:
  void WritePod(const std::string& name, const bundle::PodScene& s) {
    bundle_.Write(name, bundle::WritePod(s));
  }
  widgetfixtures::DeviceScope device_;
  widgetfixtures::ScopedBundle bundle_;
};

TEST_F(PODImporterTest, MeshesCameraAndAnimatedNodeBecomeTheSceneGraph) {
  WritePod("scene.pod", podtest::Scene());
  Group target;
  (new Group())->SetParent(&target);  // emptied by the import
  PODImporter importer;
  ASSERT_TRUE(importer.ImportData("scene.pod", &target));
  EXPECT_TRUE(target.GetName().Equals("scene.pod"));
  EXPECT_TRUE(target.GetFileName().Equals("scene.pod"));
  EXPECT_EQ(target.GetFlags(), 4u);
  EXPECT_FLOAT_EQ(target.GetRenderState()->GetSpecularExponent(), 90.0f);
  EXPECT_NE(target.GetRenderState()->GetRenderFlags() & 8, 0);
  ASSERT_NE(target.GetController(), nullptr);
  // The controller takes the frame count of the scene, the same three frames that give Spinner its
  // three keyframes below.
  EXPECT_EQ(target.GetController()->m_nFrameCount, 3);

  // Camera, Box, Holder and Spinner (moved up from below the camera node).
  EXPECT_EQ(target.GetChildCount(), 4);
  auto* camera = dynamic_cast<Camera*>(Child(&target, "Cam"));
  ASSERT_NE(camera, nullptr);
  EXPECT_FLOAT_EQ(camera->GetFov(), 0.8f);
  // Element 14 is the z translation of the 4 x 4 matrix, so the camera node stands at z = 10.
  EXPECT_FLOAT_EQ(camera->GetLocalTransform().GetMatrix().GetValues()[14], 10.0f);

  auto* box = dynamic_cast<Geometry*>(Child(&target, "Box"));
  ASSERT_NE(box, nullptr);
  const VUZ::Render::VertexData* data = box->GetVertexData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->GetVertexCount(), 4);
  // Two triangles of three indices each make six; index 5 is the last corner of the second one and
  // names the last of the four vertices.
  EXPECT_EQ(data->GetIndicesCount(), 6);
  EXPECT_EQ(data->GetIndexBuffer()[5], 3);
  EXPECT_FLOAT_EQ(data->GetVertexBuffer(0)[3].m_vPosition.y, 1.0f);
  EXPECT_FLOAT_EQ(data->GetVertexBuffer(0)[0].m_vTexCoord.y, 1.0f);  // v flipped
  EXPECT_FLOAT_EQ(data->GetVertexBuffer(0)[0].m_vNormal.z, 1.0f);
  EXPECT_EQ(box->m_aKeyframes.Length(), 0);  // not animated: its static transform only
  EXPECT_FLOAT_EQ(box->GetLocalTransform().GetMatrix().GetPosition().z, 3.0f);
  EXPECT_EQ(box->GetRenderState()->GetTexture(), nullptr);  // the texture is not in the pack

  // A mesh node with a child keeps its group; the mesh hangs in a child geometry.
  auto* holder = dynamic_cast<Group*>(Child(&target, "Holder"));
  ASSERT_NE(holder, nullptr);
  // Holder itself must be a plain group. Its two children are the node Leaf and the geometry made
  // for Holder's own mesh, which the loop below counts by type.
  EXPECT_EQ(dynamic_cast<Geometry*>(holder), nullptr);
  ASSERT_EQ(holder->GetChildCount(), 2);
  EXPECT_NE(Child(holder, "Leaf"), nullptr);
  int meshes = 0;
  for (int i = 0; i < holder->GetChildCount(); ++i)
    meshes += dynamic_cast<Geometry*>(holder->GetChild(i)) ? 1 : 0;
  EXPECT_EQ(meshes, 1);

  // The animated node: a keyframe per frame, each starting from the static scale.
  Entity* spinner = Child(&target, "Spinner");
  ASSERT_NE(spinner, nullptr);
  ASSERT_EQ(spinner->m_aKeyframes.Length(), 3);
  // The position moves one unit along x per frame, so frame 2 stands at x = 2. Spinner was below
  // the camera node, whose offset along z does not disturb x.
  EXPECT_NEAR(spinner->m_aKeyframes[2].GetMatrix().GetPosition().x, 2.0f, 1e-5f);
  // Only the position of this node is animated. The scale of 2 must therefore come from the static
  // transform, and a keyframe started from identity would give 1 here.
  EXPECT_NEAR(spinner->m_aKeyframes[1].GetScaling().x, 2.0f, 1e-5f);
}

TEST_F(PODImporterTest, PathsNamesAndCompressedFiles) {
  WritePod("m.pod", podtest::Scene());
  bundle::Encoded plain = bundle::WritePod(podtest::Scene());
  // The same bytes as the plain file, wrapped as an LZO block, so the import has to unpack them
  // and arrive at the same four children.
  bundle_.Write("packed.pod", bundle::WrapLzoBlock(plain.bytes));
  // Only m.pod is written for the first three names, so the res/ and res_ipad/ forms must lead to
  // that same file.
  for (const char* name : {"m.pod", "res/m.pod", "res_ipad/m.pod", "M.POD", "packed.pod"}) {
    // Written only when its turn comes, so the lower-case names before it are imported while no
    // file differing just by case has been added.
    if (std::string(name) == "M.POD") bundle_.Write("M.POD", plain);
    Group target;
    PODImporter importer;
    EXPECT_TRUE(importer.ImportData(name, &target)) << name;
    EXPECT_EQ(target.GetChildCount(), 4) << name;
  }
}

TEST_F(PODImporterTest, RefusedFilesLeaveTheGroupUntouched) {
  bundle_.Write("empty.pod", bundle::Encoded{{}, nullptr});
  bundle::PodScene broken = podtest::Scene();
  // The first mesh has four vertices, so valid indices run from 0 to 3 and 77 makes the reader
  // refuse the file.
  broken.meshes[0].faces[0] = 77;
  WritePod("broken.pod", broken);
  bundle::Encoded plain = bundle::WritePod(podtest::Scene());
  host::Bytes packed = bundle::WrapLzoBlock(plain.bytes).bytes;
  // Cuts the compressed block rather than the POD data inside it, so the refusal has to come from
  // unpacking or from reading what it yields.
  packed.resize(packed.size() - 5);
  bundle_.Write("cut.pod", bundle::Encoded{packed, nullptr});
  // The first three names have files with bad content; the test writes no file for the other four,
  // which also cover another extension, a parent path and an absolute path.
  for (const char* name :
       {"empty.pod", "broken.pod", "cut.pod", "none.pod", "scene.obj", "../scene.pod", "/tmp/scene.pod"}) {
    Group target;
    // A successful import empties the target, so this child shows whether a refused one got that
    // far. Comparing the pointer as well as the count also catches a child that was replaced by
    // another.
    auto* kept = new Group();
    kept->SetParent(&target);
    PODImporter importer;
    EXPECT_FALSE(importer.ImportData(name, &target)) << name;
    EXPECT_EQ(target.GetChildCount(), 1) << name;
    EXPECT_EQ(target.GetChild(0), kept) << name;
  }
  // A default-constructed scene has no node 0 to classify, and the answer is NODE_OTHER.
  EXPECT_EQ(PODImporter::getNodeType(0, SPODScene()), PODImporter::NODE_OTHER);
}

TEST_F(PODImporterTest, TexturesComeFromThePackAndSecondCoordinatesFollowTheDevice) {
  // Declared ahead of the texture manager, so it is destroyed after it.
  host::gl::GlRecorder recorder;
  bundle::TextureImage texels;
  texels.format = bundle::PixelFormat::kRGBA8888;
  texels.header = bundle::ImageHeader::kOwn;
  texels.width = 4;
  texels.height = 4;
  // The buffer size is computed from the format and dimensions set above, so these must be filled
  // in first.
  texels.texels.resize(static_cast<size_t>(bundle::ExpectedTexelBytes(texels)), 200);
  bundle::TexturePackDescription pack;
  // The order of the entries fixes the image indices used below: wood.png is image 0 and light.png
  // is image 1.
  pack.entries.push_back(bundle::TextureEntry{"wood.png", texels, bundle::BlockStorage::kStored});
  pack.entries.push_back(bundle::TextureEntry{"light.png", texels, bundle::BlockStorage::kStored});
  bundle_.Write("pack.bin", bundle::EncodeTexturePack(pack));
  VUZ::Legacy::TextureManager manager;
  ASSERT_TRUE(manager.OpenBinaryPack("pack.bin", Stream::FT_BUNDLE));
  VUZ::Legacy::Graphics::SetTextureManager(&manager);

  bundle::PodScene s = podtest::Scene();
  s.textures = {"wood.png", "light.png"};
  // Index 1 in the texture list is light.png. The importer uses the ambient texture as the second
  // texture, while the diffuse index of the fixture stays 0, wood.png.
  s.materials[0].ambientTexture = 1;
  // A second set of u, v pairs, one for each of the four vertices. Vertex 0 has (1, 1), which the
  // flip v = 1 - v turns into (1, 0), the values expected below.
  s.meshes[0].texCoords.push_back({1, 1, 0, 1, 1, 0, 0, 0});
  WritePod("textured.pod", s);
  Group target;
  PODImporter importer;
  ASSERT_TRUE(importer.ImportData("textured.pod", &target));
  auto* box = dynamic_cast<Geometry*>(Child(&target, "Box"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetRenderState()->GetTexture(), manager.GetImage(0));
  // The expectations follow the device found at run time, so the test holds for both kinds of
  // device.
  const bool high = VUZ::Common::HardwareDevice::HasHighQualityGraphics();
  EXPECT_EQ(box->GetRenderState()->GetSecondTexture(), high ? manager.GetImage(1) : nullptr);
  // The second coordinates are stored either way (v flipped), used only on high-quality devices.
  EXPECT_FLOAT_EQ(box->GetVertexData()->GetVertexBuffer(0)[0].m_vTexCoord2.x, 1.0f);
  EXPECT_FLOAT_EQ(box->GetVertexData()->GetVertexBuffer(0)[0].m_vTexCoord2.y, 0.0f);
  EXPECT_EQ(box->GetVertexData()->IsUsingSecondTexCoords(), high);
  // The manager is a local of this test, so the static pointer to it is cleared before it goes out
  // of scope.
  VUZ::Legacy::Graphics::SetTextureManager(nullptr);
}

class GSEFxImporterTest : public testing::Test {
 protected:
  // Builds the record of one effect. The particle count differs between the effects of a file, so
  // a test can tell from it which one a clone came from.
  bundle::MarshalRecord Effect(int id, int particles) {
    bundle::MarshalRecord o;
    o.className = "EffectObject";
    o.attributes.push_back(bundle::MarshalAttribute::Int("m_iId", id));
    o.attributes.push_back(bundle::MarshalAttribute::Int("m_iParticles", particles));
    o.attributes.push_back(bundle::MarshalAttribute::Vector3("m_vSource", 0.0f, 1.0f, 0.0f));
    return o;
  }
  widgetfixtures::DeviceScope device_;
  widgetfixtures::ScopedBundle bundle_;
};

TEST_F(GSEFxImporterTest, EveryEffectIsClonedUnderTheGroupWithItsSourceHidden) {
  bundle::LevelFile file;
  file.level = bundle::LevelRecord("fx.gsefx", 2);
  file.objects = {Effect(1, 8), Effect(2, 3)};
  bundle_.Write("fx.gsefx", bundle::WriteLevel(file));
  // The same level under an upper-case name with a further .bin suffix; both forms of the name
  // must be accepted.
  bundle_.Write("FX.GSEFX.bin", bundle::WriteLevel(file));
  for (const char* name : {"fx.gsefx", "FX.GSEFX.bin"}) {
    Group target;
    GSEFxImporter importer;
    ASSERT_TRUE(importer.ImportData(name, &target, new VUZ::GameLogic::GameLevel())) << name;
    ASSERT_EQ(target.GetChildCount(), 2) << name;
    EXPECT_TRUE(target.GetFileName().Equals(name));
    // The second child must come from the second record, Effect(2, 3), which is why three
    // particles are expected below: the order of the file is kept.
    auto* effect = dynamic_cast<Group*>(target.GetChild(1));
    ASSERT_NE(effect, nullptr);
    EXPECT_FALSE(effect->GetChild(0)->IsVisible());
    auto* emitter = dynamic_cast<VUZ::Effects::ParticlesGenerator*>(effect->GetChild(1));
    ASSERT_NE(emitter, nullptr);
    // The emitter must point at the source inside its own clone. A clone still holding the pointer
    // of the object it was copied from would fail here.
    EXPECT_EQ(emitter->GetSource(), effect->GetChild(0));
    EXPECT_EQ(emitter->GetParticleCount(), 3);
  }
  // The scene manager's form accepts nothing.
  Group target;
  GSEFxImporter importer;
  // This file was imported above with a level passed in; the form without a level refuses it all
  // the same.
  EXPECT_FALSE(importer.ImportData("fx.gsefx", &target));
  EXPECT_FALSE(importer.ImportData("fx.pod", &target, nullptr));
}

// An object whose visual has three children: no effect.
class ThreeChildren : public VUZ::GameLogic::GameObject {
 public:
  static VUZ::Metadata::ClassDesc* CD;
  // The cast to Marshal has to come before the conversion to void*, which drops the type: code
  // that turns the pointer back into a Marshal* needs the address of that base, and it can differ
  // from the address of the whole object.
  static void* InstantiateClass() { return static_cast<VUZ::Metadata::Marshal*>(new ThreeChildren()); }
  // An effect as imported above has two children, the source and the emitter. Three children give
  // a visual that does not fit this shape.
  ThreeChildren() {
    auto* g = new Group();
    for (int i = 0; i < 3; ++i) (new Group())->SetParent(g);
    SetVisual(g);
  }
  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  void OnUpdate(VUZ::Scene::UpdateInfo&) override {}
  void OnInput(VUZ::GUI::Types::InputInfo&) override {}
};
// Runs during static initialization, before any test body, and ties the class name to the function
// that creates it. The className in the record below must be the same string for the object to be
// created.
VUZ::Metadata::ClassDesc* ThreeChildren::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "ThreeChildrenObject", "GameObject", "ThreeChildrenObject", &ThreeChildren::InstantiateClass, false);

TEST_F(GSEFxImporterTest, AnEffectOfThreeChildrenLeavesTheGroupAsItWas) {
  bundle::LevelFile file;
  file.level = bundle::LevelRecord("bad.gsefx", 2);
  bundle::MarshalRecord odd;
  odd.className = "ThreeChildrenObject";
  // The valid effect comes first on purpose of the check: if effects were added to the target one
  // by one, it would already hold a new child when the odd object is reached.
  file.objects = {Effect(1, 2), odd};
  bundle_.Write("bad.gsefx", bundle::WriteLevel(file));
  bundle::LevelFile empty;
  // A well-formed level with no objects counts as a failure too, not as an import of nothing.
  empty.level = bundle::LevelRecord("empty.gsefx", 0);
  bundle_.Write("empty.gsefx", bundle::WriteLevel(empty));
  for (const char* name : {"bad.gsefx", "empty.gsefx", "missing.gsefx"}) {
    Group target;
    auto* kept = new Group();
    kept->SetParent(&target);
    GSEFxImporter importer;
    EXPECT_FALSE(importer.ImportData(name, &target, new VUZ::GameLogic::GameLevel())) << name;
    // Stops here on a wrong count, so that child 0 is only read when it exists.
    ASSERT_EQ(target.GetChildCount(), 1) << name;
    EXPECT_EQ(target.GetChild(0), kept) << name;
  }
}

}  // namespace
}  // namespace VUZ::Impex
