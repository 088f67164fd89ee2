// Reflected objects: the attribute list, copying between objects, and the Marshal record written
// by Serialize and read back by Deserialize, including records that are cut short or hostile.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vuz/metadata/AttributeColor.h"
#include "vuz/metadata/AttributeFloat.h"
#include "vuz/metadata/AttributeInt.h"
#include "vuz/metadata/AttributeIntList.h"
#include "vuz/metadata/AttributePointList.h"
#include "vuz/metadata/AttributeString.h"
#include "vuz/metadata/AttributeVector.h"
#include "vuz/metadata/Marshal.h"
#include "vuz/types/MemoryStream.h"

namespace VUZ::Metadata {
namespace {

using VUZ::Types::String;

// A reflected object with a category and one attribute of every kind.
class Sample : public Marshal {
 public:
  static ClassDesc* CD;
  static void* InstantiateClass() { return new Sample(); }

  Sample() { DoAddAttributes(); }

  ClassDesc* GetCD() override { return CD; }
  String GetDescription() override { return String("Sample"); }
  void OnAttributeChanged(Attribute* a) override { changes.push_back(a); }
  void OnSyncAttributes() override { ++syncs; }
  void DoAddAttributes() override {
    RemoveAllAttributes();
    AddCategory("Level");
    AddAttribute("Count", "m_nCount", &count);
    AddAttribute("Scale", "m_fScale", &scale);
    AddAttribute("Name", "m_sName", &name);
    AddAttribute("Class", "m_sClass", &cls);
    AddAttribute("File", "m_sFile", &file);
    AddCategory("Look");
    AddAttribute("Color", "m_cColor", &color);
    AddAttribute("Pivot", "m_vPivot", &pivot);
    AddAttribute("Position", "m_vPosition", &position);
    AddAttribute("Ids", "m_pIds", &ids);
    AddAttribute("Points", "m_pPoints", &points);
  }

  AttributeInt count;
  AttributeFloat scale;
  AttributeString name;
  AttributeClassDesc cls;
  AttributeFilename file;
  AttributeColor color;
  AttributeVector2 pivot;
  AttributeVector3 position;
  AttributeIntList ids;
  AttributePointList points;
  std::vector<Attribute*> changes;
  int syncs = 0;
};
ClassDesc* Sample::CD = ClassLib::CreateClassDesc("MarshalTest::Sample", "Marshal", "MarshalTest::Sample",
                                                  &Sample::InstantiateClass, false);

// The same class with its attributes listed in another order and without categories.
class Reordered : public Sample {
 public:
  static ClassDesc* CD;
  static void* InstantiateClass() { return new Reordered(); }
  Reordered() { DoAddAttributes(); }
  ClassDesc* GetCD() override { return CD; }
  void DoAddAttributes() override {
    RemoveAllAttributes();
    AddAttribute("Ids", "m_pIds", &ids);
    AddAttribute("Name", "m_sName", &name);
    AddAttribute("Count", "m_nCount", &count);
    AddAttribute("Extra", "m_nExtra", &extra);
  }
  AttributeInt extra;
};
ClassDesc* Reordered::CD =
    ClassLib::CreateClassDesc("MarshalTest::Reordered", "MarshalTest::Sample", "MarshalTest::Reordered",
                              &Reordered::InstantiateClass, false);

void Fill(Sample& s) {
  s.count = 7;
  s.scale = 2.5f;
  s.name = "crate";
  s.cls = String("MarshalTest::Sample");
  s.file = "crate.pod";
  s.color = VUZ::Types::Color(10, 20, 30, 40);
  s.pivot = VUZ::Math::Vector2(0.5f, 1);
  s.position = VUZ::Math::Vector3(1, 2, 3);
  s.ids.m_aValues.Push(4);
  s.ids.m_aValues.Push(9);
  s.points.m_aPoints.Push(VUZ::Math::Vector3(1, 0, -1));
}

std::vector<unsigned char> Record(Marshal* m) {
  MemoryStream out(nullptr, 0);
  Marshal::Serialize(m, &out);
  return std::vector<unsigned char>(out.Buffer(), out.Buffer() + out.Size());
}

Marshal* Read(const std::vector<unsigned char>& bytes, int* pos = nullptr) {
  MemoryStream in(bytes.data(), static_cast<unsigned>(bytes.size()));
  Marshal* m = Marshal::Deserialize(&in);
  if (pos) *pos = in.Pos();
  return m;
}

// Builds a record by hand: the stream encoding, field by field.
struct RecordWriter {
  std::vector<unsigned char> bytes;
  RecordWriter& Name(const char* s) {
    bytes.push_back(static_cast<unsigned char>(strlen(s)));
    bytes.insert(bytes.end(), s, s + strlen(s));
    return *this;
  }
  RecordWriter& Int(int32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  RecordWriter& Text(const char* name, const char* value) {
    return Name(name).Int(static_cast<int32_t>(strlen(value))).Raw(value);
  }
  RecordWriter& Raw(const char* s) {
    bytes.insert(bytes.end(), s, s + strlen(s));
    return *this;
  }
};

TEST(MarshalTest, AttributeList) {
  Sample s;
  EXPECT_EQ(s.GetAttributes().Length(), 12);
  EXPECT_EQ(s.GetAttributesCount(), 10);
  EXPECT_EQ(s.FindAttribute("m_fScale"), &s.scale);
  EXPECT_EQ(s.FindAttribute("Scale"), nullptr);  // display names are not keys
  EXPECT_EQ(s.FindAttribute(nullptr), nullptr);
  EXPECT_TRUE(s.scale.m_sDisplayName.Equals("Scale"));
  EXPECT_EQ(s.scale.GetOwner(), &s);
  Attribute* level = s.FindAttribute("Level");
  ASSERT_NE(level, nullptr);
  EXPECT_TRUE(level->IsKindOf(AttributeCategory::CD));
  EXPECT_TRUE(level->m_sDisplayName.Equals("Level"));

  s.RemoveAttribute(&s.scale);
  EXPECT_EQ(s.FindAttribute("m_fScale"), nullptr);
  EXPECT_EQ(s.GetAttributesCount(), 9);
  s.RemoveAttribute(&s.scale);  // absent: nothing happens
  EXPECT_EQ(s.GetAttributesCount(), 9);
}

// DeleteAll frees the categories made by AddCategory (the sanitizer checks for leaks and double
// frees) and leaves member attributes alive; rebuilding the list works again.
TEST(MarshalTest, DeleteAllFreesCategoriesOnly) {
  Sample s;
  s.DeleteAll();
  EXPECT_EQ(s.GetAttributes().Length(), 0);
  s.count = 3;
  EXPECT_EQ(static_cast<int>(s.count), 3);
  s.DoAddAttributes();
  s.DoAddAttributes();
  EXPECT_EQ(s.GetAttributes().Length(), 12);
}

// Regression: the base destructor runs after a derived class's member attributes are destroyed,
// so freeing the categories must not ask the listed attributes anything (the sanitizer flags a
// call into a destroyed member).
TEST(MarshalTest, DestroyingAnObjectLeavesDestroyedMembersAlone) {
  Marshal* m = new Sample();
  Fill(*static_cast<Sample*>(m));
  delete m;
}

TEST(MarshalTest, KindAndClone) {
  Sample s;
  EXPECT_TRUE(s.IsKindOf("Marshal"));
  EXPECT_TRUE(s.IsKindOf(Sample::CD));
  EXPECT_FALSE(s.IsKindOf("Attribute"));
  Marshal* copy = s.CloneObject();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetCD(), Sample::CD);
  delete copy;
}

TEST(MarshalTest, RecordLayout) {
  Sample s;
  s.count = 5;
  s.name = "ab";
  std::vector<unsigned char> got = Record(&s);
  RecordWriter w;
  w.Name("MarshalTest::Sample").Int(10);
  w.Text("m_nCount", "5").Text("m_fScale", "0.000").Text("m_sName", "ab");
  w.Name("m_sClass").Int(0).Name("m_sFile").Int(0);
  w.Text("m_cColor", "255, 255, 255, 255")
      .Text("m_vPivot", "0.000, 0.000")
      .Text("m_vPosition", "0.000, 0.000, 0.000");
  w.Name("m_pIds").Int(0);     // empty list: no bytes
  w.Name("m_pPoints").Int(0);  // empty list: no bytes
  EXPECT_EQ(got, w.bytes);
  EXPECT_EQ(s.syncs, 1);
}

TEST(MarshalTest, SerializeReturnsTheListLength) {
  Sample s;
  MemoryStream out(nullptr, 0);
  EXPECT_EQ(Marshal::Serialize(&s, &out), 12);
}

TEST(MarshalTest, RoundTripKeepsEveryValue) {
  Sample s;
  Fill(s);
  std::vector<unsigned char> bytes = Record(&s);
  int pos = 0;
  Marshal* m = Read(bytes, &pos);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(pos, static_cast<int>(bytes.size()));
  Sample* r = dynamic_cast<Sample*>(m);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(static_cast<int>(r->count), 7);
  EXPECT_FLOAT_EQ(static_cast<float>(r->scale), 2.5f);
  EXPECT_TRUE(r->name.m_sValue.Equals("crate"));
  EXPECT_TRUE(r->cls.m_sValue.Equals("MarshalTest::Sample"));
  EXPECT_TRUE(r->file.m_sValue.Equals("crate.pod"));
  EXPECT_TRUE(r->color.m_Value == VUZ::Types::Color(10, 20, 30, 40));
  EXPECT_EQ(r->pivot.m_Value, VUZ::Math::Vector2(0.5f, 1));
  EXPECT_EQ(r->position.m_Value, VUZ::Math::Vector3(1, 2, 3));
  ASSERT_EQ(r->ids.m_aValues.Length(), 2);
  EXPECT_EQ(r->ids.m_aValues[1], 9);
  ASSERT_EQ(r->points.m_aPoints.Length(), 1);
  EXPECT_EQ(r->points.m_aPoints[0], VUZ::Math::Vector3(1, 0, -1));
  // Values arrive through the attributes, so the object hears of each change.
  EXPECT_FALSE(r->changes.empty());
  delete m;
}

TEST(MarshalTest, EmptyIntListReadsBackEmpty) {
  Sample empty;
  std::vector<unsigned char> bytes = Record(&empty);
  MemoryStream in(bytes.data(), static_cast<unsigned>(bytes.size()));
  Marshal* m = Marshal::Deserialize(&in);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(static_cast<Sample*>(m)->ids.m_aValues.Length(), 0);
  delete m;
}

TEST(MarshalTest, RecordsMatchAttributesByName) {
  RecordWriter w;
  w.Name("MarshalTest::Sample").Int(4);
  w.Text("m_sName", "b");       // out of the object's order
  w.Text("m_nUnknown", "123");  // not an attribute of the class: skipped
  w.Name("m_pIds").Int(4).bytes.insert(w.bytes.end(), {3, 0, 0, 0});
  w.Text("m_nCount", "8");
  w.Raw("tail");
  int pos = 0;
  Marshal* m = Read(w.bytes, &pos);
  ASSERT_NE(m, nullptr);
  Sample* s = static_cast<Sample*>(m);
  EXPECT_TRUE(s->name.m_sValue.Equals("b"));
  EXPECT_EQ(static_cast<int>(s->count), 8);
  ASSERT_EQ(s->ids.m_aValues.Length(), 1);
  EXPECT_EQ(s->ids.m_aValues[0], 3);
  EXPECT_EQ(pos, static_cast<int>(w.bytes.size()) - 4);  // the whole record, and no more
  delete m;
}

TEST(MarshalTest, UnknownClassStopsAfterTheName) {
  RecordWriter w;
  w.Name("NoSuchClass").Int(0);
  int pos = 0;
  EXPECT_EQ(Read(w.bytes, &pos), nullptr);
  EXPECT_EQ(pos, 12);
}

// Regression: a record naming a registered class that is not a creatable Marshal (an attribute
// type, the abstract root) is refused rather than taken for a reflected object.
TEST(MarshalTest, RefusesClassesThatAreNotCreatableObjects) {
  for (const char* name : {"AttributeInt", "AttributeString", "Marshal", "Attribute"}) {
    RecordWriter w;
    w.Name(name).Int(1).Text("m_nValue", "1");
    EXPECT_EQ(Read(w.bytes), nullptr) << name;
  }
}

// Regression: counts and lengths are checked against what is left in the stream, and a record cut
// anywhere fails cleanly instead of yielding a half-read object.
TEST(MarshalTest, MalformedRecordsFailCleanly) {
  Sample s;
  Fill(s);
  std::vector<unsigned char> good = Record(&s);
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<unsigned char> part(good.begin(), good.begin() + static_cast<long>(cut));
    EXPECT_EQ(Read(part), nullptr) << "cut at " << cut;
  }

  struct Case {
    const char* what;
    RecordWriter record;
  } cases[] = {
      {"negative count", RecordWriter().Name("MarshalTest::Sample").Int(-1)},
      {"huge count", RecordWriter().Name("MarshalTest::Sample").Int(0x7fffffff)},
      {"count beyond the data", RecordWriter().Name("MarshalTest::Sample").Int(2).Text("m_nCount", "1")},
      {"negative length",
       RecordWriter().Name("MarshalTest::Sample").Int(1).Name("m_nCount").Int(-5).Raw("12345")},
      {"length beyond the data",
       RecordWriter().Name("MarshalTest::Sample").Int(1).Name("m_nCount").Int(6).Raw("12")},
      {"huge length", RecordWriter().Name("MarshalTest::Sample").Int(1).Name("m_pIds").Int(0x7ffffff0)},
      {"name longer than the data", RecordWriter().Name("MarshalTest::Sample").Int(1).Raw("\x20m_nCountXX")},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.record.bytes), nullptr) << c.what;
}

TEST(MarshalTest, SerializeCutsOverlongNamesToStayReadable) {
  class LongName : public Sample {
   public:
    LongName() : longName(300, 'n') {
      RemoveAllAttributes();
      AddAttribute("Long", longName.c_str(), &count);
      AddAttribute("Name", "m_sName", &name);
    }
    std::string longName;
  } s;
  s.name = "kept";
  std::vector<unsigned char> bytes = Record(&s);
  Marshal* m = Read(bytes);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(static_cast<Sample*>(m)->name.m_sValue.Equals("kept"));
  delete m;
}

TEST(MarshalTest, CopyAttributesFromMatchesByName) {
  Sample from;
  Fill(from);
  Reordered to;
  to.extra = 77;
  EXPECT_EQ(to.CopyAttributesFrom(&from), 4);
  EXPECT_TRUE(to.name.m_sValue.Equals("crate"));
  EXPECT_EQ(static_cast<int>(to.count), 7);
  ASSERT_EQ(to.ids.m_aValues.Length(), 2);
  EXPECT_EQ(static_cast<int>(to.extra), 77);  // missing from the source: kept
  EXPECT_EQ(to.CopyAttributesFrom(nullptr), 4);

  // The other way round: position matches where names agree, categories copy nothing.
  Sample back;
  back.name = "old";
  back.CopyAttributesFrom(&to);
  EXPECT_TRUE(back.name.m_sValue.Equals("crate"));
  EXPECT_EQ(static_cast<int>(back.count), 7);
  EXPECT_TRUE(back.FindAttribute("Level")->ToString().Equals(static_cast<const char*>(nullptr)));
}

// An empty source value has no byte form, so it is not copied over a set value.
TEST(MarshalTest, CopyAttributesFromSkipsEmptyByteForms) {
  Sample from, to;
  to.name = "keep";
  to.ids.m_aValues.Push(1);
  to.CopyAttributesFrom(&from);
  EXPECT_TRUE(to.name.m_sValue.Equals("keep"));
  EXPECT_EQ(to.ids.m_aValues.Length(), 1);
}

}  // namespace
}  // namespace VUZ::Metadata
