// Levels and game objects: adding, finding, updating and deleting objects, groups and references,
// handing the camera to the Desktop's 3D component, and the level file: save and load back equal,
// the compressed form, files without groups, and bad files that fail and leave the level as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/AllocationMeter.h"
#include "tests/vuz/gui/DesktopScope.h"
#include "tools/bundle/LevelFile.h"
#include "vuz/effects/ParticlesGenerator.h"
#include "vuz/gamelogic/EffectObject.h"
#include "vuz/gamelogic/GameLevel.h"
#include "vuz/gamelogic/LzoBlock.h"
#include "vuz/gui/Component.h"
#include "vuz/render/Control3D.h"
#include "vuz/scene/Camera.h"
#include "vuz/scene/Group.h"
#include "vuz/scene/UpdateInfo.h"
#include "vuz/types/MemoryStream.h"

namespace VUZ::GameLogic {

// A game object of the tests: counts its calls, refers to another object, can be told to go.
class TestObject : public GameObject {
 public:
  static VUZ::Metadata::ClassDesc* CD;
  // The cast to Marshal* comes before the conversion to void*. Whoever turns the void* back must
  // use that same type, because a base subobject can have a different address from the whole
  // object.
  static void* InstantiateClass() { return static_cast<VUZ::Metadata::Marshal*>(new TestObject()); }
  TestObject() {
    SetVisual(new VUZ::Scene::Group());
    // During construction this virtual call reaches the version of the class being constructed, so
    // the base constructor cannot have registered m_rTarget. The call has to be made here.
    DoAddAttributes();
  }
  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  void DoAddAttributes() override {
    // The base's attributes are registered first. Without this call the object would have only its
    // target.
    GameObject::DoAddAttributes();
    // The second name is the key used in level files. The hand-built records below write their
    // references under the same m_rTarget.
    AddAttribute("Target", "m_rTarget", &m_attTarget);
  }
  void OnUpdate(VUZ::Scene::UpdateInfo&) override {
    ++updates;
    // Only marks the object. The level deletes it after its update pass, so the object is not
    // destroyed inside its own call.
    if (goAfterUpdate) m_bDestroyed = true;
  }
  void OnInput(VUZ::GUI::Types::InputInfo&) override { ++inputs; }
  AttributeGameObjectRef m_attTarget;
  int updates = 0;
  int inputs = 0;
  bool goAfterUpdate = false;
};
// Runs during static initialisation, before any test. The first name is the class name that level
// records carry, so the records written below must spell it the same way.
VUZ::Metadata::ClassDesc* TestObject::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "LevelTestObject", "GameObject", "LevelTestObject", &TestObject::InstantiateClass, false);

namespace {

// Hangs the object's visual under the level's root before adding the object, which is why the
// root's child count can be checked later. The returned pointer is for looking at the object; the
// tests delete it only where the deletion itself is being tested.
TestObject* Add(GameLevel& level, int id, const char* name) {
  auto* o = new TestObject();
  o->SetId(id);
  o->SetName(name);
  o->GetVisual()->SetParent(level.GetRoot());
  level.AddGameObject(o);
  return o;
}

// Returns a list allocated with new, and the callers hand it straight to the level's m_aGroups.
VUZ::Metadata::AttributeIntList* IdGroup(std::initializer_list<int> ids) {
  auto* g = new VUZ::Metadata::AttributeIntList();
  for (int id : ids) g->m_aValues.Add(id);
  return g;
}

TEST(GameLevelTest, StartsReadyWithARootAndItsAttributes) {
  GameLevel level;
  ASSERT_NE(level.GetRoot(), nullptr);
  EXPECT_TRUE(level.GetRoot()->GetName().Equals("ROOT"));
  EXPECT_TRUE(level.GetDescription().Equals("Generic level"));
  EXPECT_FLOAT_EQ(level.m_fSetting0, 0.7f);
  const char* names[] = {"m_sFilename",     "m_fWorldGridSize",           "m_iWorldGridDivisions",
                         "m_pCollisionMap", "m_vCollisionWorldVolumeMin", "m_vCollisionWorldVolumeMax",
                         "m_iObjectCount"};
  for (const char* n : names) EXPECT_NE(level.FindAttribute(n), nullptr) << n;
  EXPECT_FALSE(level.m_attCollisionMax.m_bSecondFlag);
  EXPECT_TRUE(level.m_attFilename.m_bFirstFlag);
}

TEST(GameLevelTest, FindsUpdatesAndDeletesDestroyedObjectsAfterTheUpdate) {
  GameLevel level;
  TestObject* a = Add(level, 1, "alpha");
  TestObject* b = Add(level, 2, "beta");
  TestObject* c = Add(level, 3, "gamma");
  EXPECT_EQ(level.FindObject(2), b);
  // An unset reference holds -1, so looking up that id must find no object.
  EXPECT_EQ(level.FindObject(-1), nullptr);
  EXPECT_EQ(level.FindObjectByName("gamma"), c);
  // Only an id and a name were set on the object, so the lookup by description has to match the
  // name.
  EXPECT_EQ(level.FindObjectByDesc("alpha"), a);
  a->goAfterUpdate = true;
  // The 40 passed here is the elapsed time that each object's lifetime grows by, hence the
  // lifetime of 40 below.
  VUZ::Scene::UpdateInfo info(40, 0, nullptr);
  level.OnUpdate(info);
  // Every object was updated before the destroyed one went.
  EXPECT_EQ(b->updates, 1);
  EXPECT_EQ(c->updates, 1);
  EXPECT_EQ(b->m_nLifetime, 40);
  EXPECT_EQ(level.GetObjectCount(), 2);
  EXPECT_EQ(level.FindObject(1), nullptr);
  EXPECT_EQ(level.GetRoot()->GetChildCount(), 2);  // its visual went with it
  VUZ::GUI::Types::InputInfo input(VUZ::Managers::InputActions::IA_PRESSED, 0, 0, nullptr, nullptr);
  level.OnInput(input);
  EXPECT_EQ(c->inputs, 1);
}

TEST(GameLevelTest, RemovingAnObjectShrinksGroupsAndClearsReferences) {
  GameLevel level;
  TestObject* a = Add(level, 1, "a");
  TestObject* b = Add(level, 2, "b");
  Add(level, 3, "c");
  b->m_attTarget.SetRef(a);
  level.m_aGroups.Add(IdGroup({1, 2, 3}));
  level.m_aGroups.Add(IdGroup({1, 3}));
  delete a;  // its destructor takes it out of the level
  // Taking id 1 out leaves {2, 3} and {3}. A group reduced to a single member is dropped, so one
  // group of two remains.
  ASSERT_EQ(level.m_aGroups.Length(), 1);
  EXPECT_EQ(level.m_aGroups[0]->m_aValues.Length(), 2);
  // The reference held by the surviving object is reset to -1; otherwise it would still name the
  // deleted one.
  EXPECT_EQ(b->m_attTarget.m_nValue, -1);
  EXPECT_TRUE(b->m_attTarget.ToString().Equals("none"));
}

TEST(AttributeGameObjectRefTest, TextAndByteForms) {
  GameLevel level;
  TestObject* a = Add(level, 7, "seven");
  AttributeGameObjectRef ref;
  EXPECT_TRUE(ref.ToString().Equals("none"));
  const unsigned char bytes[4] = {7, 0, 0, 0};
  // The byte form carries just the id, lowest byte first. Until a level resolves it, the text form
  // can show only the number, although Refs already matches the object by id.
  ref.FromBufferData(bytes, 4);
  EXPECT_TRUE(ref.ToString().Equals("7"));
  EXPECT_TRUE(ref.Refs(a));
  // Resolving against the level also changes the reference itself: from here on its text is the
  // object's name instead of the id.
  EXPECT_EQ(ref.GetRef(&level), a);
  EXPECT_TRUE(ref.ToString().Equals("seven"));
  // Without a level the result is null, even though the reference was resolved a moment ago.
  EXPECT_EQ(ref.GetRef(nullptr), nullptr);
  ref.FromString("3");  // text does not set a reference
  EXPECT_EQ(ref.m_nValue, 7);
  unsigned char* out = nullptr;
  // The buffer is allocated by the call and belongs to the caller, who frees it with delete[].
  ASSERT_EQ(ref.ToBufferData(out), 4);
  EXPECT_EQ(out[0], 7);
  delete[] out;
  ref.FromBufferData(bytes, 3);  // too short: ignored
  EXPECT_EQ(ref.m_nValue, 7);
}

// A 3D component that is the Desktop's first.
class View : public VUZ::GUI::Component, public VUZ::Common::Control3D {
 public:
  void OnInput(VUZ::GUI::Types::InputInfo&) override {}
  void OnPaint(VUZ::GUI::Types::GraphicsInfo&) override {}
  void OnUpdate(VUZ::Scene::UpdateInfo&) override {}
};

TEST(GameLevelTest, ActivateRenderHandsTheCameraToTheDesktopsView) {
  widgetfixtures::DesktopScope<> desktop;
  View view;
  desktop.app().m_Components.Add(&view);
  GameLevel level;
  VUZ::Scene::Camera camera;
  level.SetCamera(&camera);
  level.ActivateRender(true);
  EXPECT_EQ(view.GetCamera(), &camera);
  EXPECT_TRUE(level.GetRoot()->IsVisible());
  // Deactivating takes the camera away from the view again and hides the root, so the view is not
  // left pointing at a camera of an inactive level.
  level.ActivateRender(false);
  EXPECT_EQ(view.GetCamera(), nullptr);
  EXPECT_FALSE(level.GetRoot()->IsVisible());
  // The view lives on this function's stack and is destroyed before the desktop scope, so the
  // Desktop's list must let go of it first.
  desktop.app().m_Components.clear();
}

// Members are built in the order they are declared, so the device scope exists before the bundle
// directory and outlives it.
class LevelFileTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) { return bundle_.bundle() + "/" + name; }
  widgetfixtures::DeviceScope device_;
  widgetfixtures::ScopedBundle bundle_;
};

TEST_F(LevelFileTest, ASavedLevelLoadsBackEqual) {
  {
    // The inner block destroys the first level before the second one loads, so a correct result
    // can only come from the file.
    GameLevel level;
    level.SetFilename("levels/one.gsefx");
    level.m_attWorldGridSize.m_fValue = 12.5f;
    level.m_attCollisionMap.m_aValues.Add(4);
    TestObject* a = Add(level, 1, "a");
    TestObject* b = Add(level, 2, "b");
    Add(level, 3, "c");
    b->m_attTarget.SetRef(a);
    level.m_aGroups.Add(IdGroup({1, 2}));
    level.m_aGroups.Add(IdGroup({2, 3}));
    // The level's name has a directory part, so that directory is made before saving.
    std::filesystem::create_directories(Path("levels"));
    ASSERT_TRUE(level.Save());
  }
  GameLevel loaded;
  loaded.SetFilename("levels/one.gsefx");
  ASSERT_TRUE(loaded.Load());
  ASSERT_EQ(loaded.GetObjectCount(), 3);
  EXPECT_TRUE(loaded.GetObject(2)->GetName().Equals("c"));
  // Loading must also attach each visual to the new level's root, because a parent pointer cannot
  // come from the file.
  EXPECT_EQ(loaded.GetObject(0)->GetVisual()->GetParent(), loaded.GetRoot());
  auto* b = dynamic_cast<TestObject*>(loaded.FindObject(2));
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->m_attTarget.ToString().Equals("a"));  // references resolved after loading
  ASSERT_EQ(loaded.m_aGroups.Length(), 2);
  EXPECT_EQ(loaded.m_aGroups[1]->m_aValues[1], 3);
  EXPECT_FLOAT_EQ(loaded.m_attWorldGridSize.m_fValue, 12.5f);
  EXPECT_EQ(loaded.m_attCollisionMap.m_aValues.Length(), 1);
  EXPECT_TRUE(loaded.GetFilename().Equals("levels/one.gsefx"));
}

TEST_F(LevelFileTest, AnEmptyLevelWritesItsRecordAndNoGroups) {
  GameLevel level;
  MemoryStream out(nullptr, 0);
  ASSERT_TRUE(level.Save(&out));
  // The stream ends with the group count 0.
  ASSERT_GE(out.Size(), 4);
  // The bitwise OR of the last four bytes is zero only if every one of them is zero.
  const unsigned char* end = out.Buffer() + out.Size() - 4;
  EXPECT_EQ(end[0] | end[1] | end[2] | end[3], 0);
  GameLevel back;
  MemoryStream in(out.Buffer(), static_cast<unsigned>(out.Size()));
  EXPECT_TRUE(back.Load(&in));
  EXPECT_EQ(back.GetObjectCount(), 0);
}

TEST_F(LevelFileTest, CompressedAndPlainFilesGiveTheSameLevelAndKeepTheOpeningName) {
  bundle::LevelFile file;
  // The record announces 2 objects, matching the two added below, and 4 grid divisions, which are
  // checked after loading. Its stored name differs from both file names on purpose.
  file.level = bundle::LevelRecord("stored-name.gsefx", 2, 3.0f, 4);
  for (int id = 1; id <= 2; ++id) {
    bundle::MarshalRecord o;
    o.className = "LevelTestObject";
    o.attributes.push_back(bundle::MarshalAttribute::Text("m_sName", "obj" + std::to_string(id)));
    o.attributes.push_back(bundle::MarshalAttribute::Int("m_iId", id));
    // 3 - id makes the two objects refer to each other: 1 to 2 and 2 to 1. The first reference
    // points at a record that has not been read yet, so references can be resolved only once all
    // objects are loaded.
    o.attributes.push_back(bundle::MarshalAttribute::Reference("m_rTarget", 3 - id));
    file.objects.push_back(o);
  }
  file.writeGroups = false;  // ends after the object records
  bundle::Encoded plain = bundle::WriteLevel(file);
  ASSERT_TRUE(plain.ok());
  bundle::Encoded packed = bundle::WrapLzoBlock(plain.bytes);
  ASSERT_TRUE(packed.ok());
  bundle_.Write("plain.gsefx", plain);
  bundle_.Write("packed.gsefx", packed);
  for (const char* name : {"plain.gsefx", "packed.gsefx"}) {
    GameLevel level;
    level.SetFilename(name);
    ASSERT_TRUE(level.Load()) << name;
    EXPECT_EQ(level.GetObjectCount(), 2) << name;
    EXPECT_EQ(level.m_aGroups.Length(), 0) << name;
    EXPECT_EQ(level.m_attWorldGridDivisions.m_nValue, 4) << name;
    // The name in the record is loaded like any other attribute, yet the name used to open the
    // file must win, or a later Save would go to another file.
    EXPECT_TRUE(level.GetFilename().Equals(name)) << name;
    auto* first = dynamic_cast<TestObject*>(level.GetObject(0));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->m_attTarget.ToString().Equals("obj2"));
  }
}

TEST_F(LevelFileTest, BadFilesFailAndLeaveTheLevelAsItWas) {
  bundle::LevelFile good;
  // The count of 1 matches the single object added below, so each case that follows spoils one
  // thing in an otherwise consistent file.
  good.level = bundle::LevelRecord("x", 1);
  bundle::MarshalRecord o;
  o.className = "LevelTestObject";
  o.attributes.push_back(bundle::MarshalAttribute::Int("m_iId", 5));
  good.objects.push_back(o);
  bundle::Encoded bytes = bundle::WriteLevel(good);
  ASSERT_TRUE(bytes.ok());

  struct Case {
    std::string what;
    host::Bytes data;
  };
  std::vector<Case> cases;
  // The last 4 of the 9 bytes removed are the group count. The other 5 come off the end of the
  // object record.
  cases.push_back({"cut short", host::Bytes(bytes.bytes.begin(), bytes.bytes.end() - 9)});
  {
    bundle::LevelFile wrongKind = good;
    wrongKind.objects[0].className = "GameLevel";  // a record of another kind where an object stands
    cases.push_back({"object of another kind", bundle::WriteLevel(wrongKind).bytes});
  }
  {
    bundle::LevelFile notLevel = good;
    notLevel.level.className = "LevelTestObject";
    cases.push_back({"level record of another kind", bundle::WriteLevel(notLevel).bytes});
  }
  {
    bundle::LevelFile tooMany = good;
    tooMany.level = bundle::LevelRecord("x", 3);  // promises more objects than there are
    cases.push_back({"count past the records", bundle::WriteLevel(tooMany).bytes});
  }
  {
    host::Bytes g = bytes.bytes;
    const uint8_t hostile[8] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};  // one group of 2 GiB
    // Inserts the eight bytes before the final zero count and then cuts that count off, so the new
    // count of 1 and its huge length take its place.
    g.insert(g.end() - 4, hostile, hostile + 8);
    g.resize(g.size() - 4);
    cases.push_back({"group longer than the file", g});
  }
  // Cut inside the group count (the file ends in a count of 0 groups), or inside the length of a
  // group: a partial word is no count.
  for (size_t cut : {1, 2, 3}) {
    cases.push_back({"cut inside the group count, " + std::to_string(cut) + " bytes short",
                     host::Bytes(bytes.bytes.begin(), bytes.bytes.end() - static_cast<long>(cut))});
  }
  {
    bundle::LevelFile grouped = good;
    grouped.groups = {{5, 5}};
    host::Bytes g = bundle::WriteLevel(grouped).bytes;
    g.resize(g.size() - 14);  // the count 1, then two bytes of the group's length
    cases.push_back({"cut inside a group's length", g});
  }
  {
    host::Bytes lzo = bundle::WrapLzoBlock(bytes.bytes).bytes;
    // The unpacked length is a 32-bit value at byte 8, lowest byte first. Setting its two low
    // bytes claims at least 65535 bytes.
    lzo[8] = 0xFF;  // unpacked length that the data does not give
    lzo[9] = 0xFF;
    cases.push_back({"corrupt compressed block", lzo});
  }
  for (const Case& c : cases) {
    bundle_.Write("bad.gsefx", bundle::Encoded{c.data, nullptr});
    GameLevel level;
    // This object is there before the load. A loader that emptied the level before checking the
    // file would lose it, and one that added records as it read them would leave more than one
    // object.
    Add(level, 1, "kept");
    level.SetFilename("bad.gsefx");
    EXPECT_FALSE(level.Load()) << c.what;
    EXPECT_EQ(level.GetObjectCount(), 1) << c.what;
    EXPECT_EQ(level.m_aGroups.Length(), 0) << c.what;
    EXPECT_TRUE(level.FindObjectByName("kept") != nullptr) << c.what;
  }
}

TEST_F(LevelFileTest, NamesOutsideTheBundleAreRefused) {
  // An absolute path, a step above the bundle, a path that enters one directory but climbs two,
  // and an empty name. Saving has to refuse them just as loading does.
  for (const char* name : {"/etc/passwd", "../outside.gsefx", "a/../../b.gsefx", ""}) {
    GameLevel level;
    level.SetFilename(name);
    EXPECT_FALSE(level.Load()) << name;
    EXPECT_FALSE(level.Save()) << name;
  }
  // A false result from Save is not enough: nothing may have been written outside the bundle
  // either.
  EXPECT_FALSE(std::filesystem::exists(bundle_.bundle() + "/../outside.gsefx"));
}

TEST(EffectObjectTest, ItsVisualIsASourceAndAnEmitter) {
  EffectObject o;
  auto* root = dynamic_cast<VUZ::Scene::Group*>(o.GetVisual());
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->GetChildCount(), 2);
  ASSERT_NE(o.GetEmitter(), nullptr);
  // Child 0 of the visual is the source, and the emitter must be wired to that same object.
  EXPECT_EQ(o.GetEmitter()->GetSource(), root->GetChild(0));
  // Setting the attribute's text takes effect on the emitter at once, with no separate call to
  // apply it.
  o.FindAttribute("m_iParticles")->FromString("5");
  EXPECT_EQ(o.GetEmitter()->GetParticleCount(), 5);
  // A count above the limit is cut down to kMaxParticles, not rejected; a rejected value would
  // have left 5.
  o.FindAttribute("m_iParticles")->FromString("999999");
  EXPECT_EQ(o.GetEmitter()->GetParticleCount(), EffectObject::kMaxParticles);
  // Moving the source also moves the particles that already exist, as the first one's z of 3
  // shows.
  o.FindAttribute("m_vSource")->FromString("1, 2, 3");
  EXPECT_FLOAT_EQ(o.GetEmitter()->m_aPositions[0].z, 3.0f);
}

TEST(LzoBlockTest, InconsistentHeadersAreRefused) {
  const host::Bytes payload(100, 7);
  host::Bytes block = bundle::WrapLzoBlock(payload).bytes;
  int32_t n = 0;
  unsigned char* out = UnpackLzoBlock(block.data(), block.size(), n);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(n, 100);
  EXPECT_EQ(out[99], 7);
  // The unpacked buffer comes from new[] and the caller has to free it.
  delete[] out;
  host::Bytes longer = block;
  // The block length starts at byte 4, lowest byte first, so this claims one byte more than the
  // block holds.
  longer[4] = static_cast<uint8_t>(longer[4] + 1);  // block length past the data
  EXPECT_EQ(UnpackLzoBlock(longer.data(), longer.size(), n), nullptr);
  // Ten bytes end in the middle of the unpacked length, which occupies bytes 8 to 11.
  EXPECT_EQ(UnpackLzoBlock(block.data(), 10, n), nullptr);
  host::Bytes zero = block;
  // An unpacked length of zero counts as a bad header and gives null, not an empty buffer.
  zero[8] = zero[9] = zero[10] = zero[11] = 0;
  EXPECT_EQ(UnpackLzoBlock(zero.data(), zero.size(), n), nullptr);
}

// LZO1X gives at most about 255 bytes per byte it reads (a long run of zeros packs 225 to one), so
// an unpacked length past that for the bytes present is refused before anything is allocated for it.
TEST(LzoBlockTest, AnUnpackedLengthTheDataCannotGiveIsRefusedBeforeAllocating) {
  // Both blocks are built before the meter starts, so the 4 MiB source does not count towards the
  // peak.
  const host::Bytes zeros(4 * 1024 * 1024, 0);
  const host::Bytes packed = bundle::WrapLzoBlock(zeros).bytes;
  host::Bytes claims = bundle::WrapLzoBlock(host::Bytes(100, 7)).bytes;
  // At 255 to one, 60 MiB would need roughly 247,000 packed bytes, far more than a block made from
  // 100 bytes has. The absolute limit lets this length through, so the ratio check has to refuse
  // it.
  const int32_t large = 60 * 1024 * 1024;  // within the absolute limit of 64 MiB
  std::memcpy(&claims[8], &large, 4);
  // 8 MiB leaves room for the 4 MiB that the last unpacking needs, but not for the 60 MiB claimed.
  testsupport::AllocationMeter meter(8 * 1024 * 1024);
  int32_t n = 0;
  EXPECT_EQ(UnpackLzoBlock(claims.data(), claims.size(), n), nullptr);
  EXPECT_FALSE(meter.Refused());
  EXPECT_LT(meter.Peak(), 1024u * 1024);
  // The densest block the writer makes still unpacks.
  unsigned char* out = UnpackLzoBlock(packed.data(), packed.size(), n);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(n, static_cast<int32_t>(zeros.size()));
  delete[] out;
}

}  // namespace
}  // namespace VUZ::GameLogic
