// Reflected attributes: text forms, byte forms and change notification of every attribute type.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vuz/metadata/Attribute.h"
#include "vuz/metadata/AttributeColor.h"
#include "vuz/metadata/AttributeFloat.h"
#include "vuz/metadata/AttributeInt.h"
#include "vuz/metadata/AttributeIntList.h"
#include "vuz/metadata/AttributePointList.h"
#include "vuz/metadata/AttributeString.h"
#include "vuz/metadata/AttributeVector.h"
#include "vuz/metadata/Marshal.h"

namespace VUZ::Metadata {
namespace {

using VUZ::Types::String;

// An owner that records the attributes reporting a change.
class Recorder : public Marshal {
 public:
  String GetDescription() override { return String("Recorder"); }
  // Keeps the reporting attributes in call order without owning them, so the size counts
  // notifications and an entry tells who sent it.
  void OnAttributeChanged(Attribute* a) override { changes.push_back(a); }
  std::vector<Attribute*> changes;
};

// Fetches the byte form as a vector. The buffer comes back through the reference and belongs to
// the caller, who frees it with delete[]; a null buffer means no bytes, and then the returned
// count has to be 0.
std::vector<unsigned char> ByteForm(Attribute& a) {
  unsigned char* bytes = nullptr;
  int n = a.ToBufferData(bytes);
  std::vector<unsigned char> out;
  if (bytes != nullptr) out.assign(bytes, bytes + n);
  delete[] bytes;
  EXPECT_EQ(static_cast<size_t>(n), out.size());
  return out;
}

// strlen leaves out the terminator, so byte forms compared with this have no trailing zero.
std::vector<unsigned char> Bytes(const char* text) {
  return {text, text + strlen(text)};
}

TEST(AttributeTest, BaseDefaults) {
  Attribute a;
  EXPECT_TRUE(a.m_sDisplayName.Equals("Attribute"));
  EXPECT_EQ(a.GetName()->Length(), 0);
  EXPECT_EQ(a.GetOwner(), nullptr);
  EXPECT_FALSE(a.m_bFirstFlag);
  EXPECT_TRUE(a.m_bSecondFlag);
  EXPECT_EQ(a.ToString().Length(), 0);
  EXPECT_TRUE(ByteForm(a).empty());
  a.Invalidate();  // no owner: nothing to tell
  EXPECT_TRUE(a.IsKindOf("Attribute"));
  EXPECT_FALSE(a.IsKindOf("AttributeInt"));
  EXPECT_FALSE(a.IsKindOf("NoSuchClass"));
}

TEST(AttributeTest, FirstFlagMarksListsAndClassNames) {
  EXPECT_TRUE(AttributeIntList().m_bFirstFlag);
  EXPECT_TRUE(AttributePointList().m_bFirstFlag);
  EXPECT_TRUE(AttributeClassDesc().m_bFirstFlag);
  EXPECT_FALSE(AttributeString().m_bFirstFlag);
  AttributeIntList list;
  // ToString sets the flag again, so clearing it by hand does not last past the next text form.
  list.m_bFirstFlag = false;
  list.ToString();
  EXPECT_TRUE(list.m_bFirstFlag);
}

// Text forms of each type from its default and from a parsed text.
TEST(AttributeTest, TextForms) {
  AttributeInt i;
  AttributeFloat f;
  AttributeString s;
  AttributeColor c;
  AttributeVector2 v2;
  AttributeVector3 v3;
  AttributeIntList il;
  AttributePointList pl;
  struct Case {
    Attribute* a;
    const char* input;  // null: only the default is checked
    const char* defaultText;
    const char* parsedText;
  } cases[] = {
      {&i, "12abc", "0", "12"},
      {&f, "0.1", "0.000", "0.100"},
      {&s, "abc", "", "abc"},
      {&c, "10, 20, 30, 40", "255, 255, 255, 255", "10, 20, 30, 40"},
      {&v2, "1.5, -2", "0.000, 0.000", "1.500, -2.000"},
      {&v3, "1, 2, 3.25", "0.000, 0.000, 0.000", "1.000, 2.000, 3.250"},
      {&il, "5, 7", "<no values in list>", "5, 7"},
      {&pl, "1, 2, 3", "Vector3[0]", "Vector3[0]"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.a->GetCD()->m_sName.toCharArray());
    String before = k.a->ToString();
    // An empty C string is not equal to an empty String but a null pointer is, so an empty
    // expected text is passed as null.
    EXPECT_TRUE(before.Equals(k.defaultText[0] ? k.defaultText : nullptr)) << before.toCharArray();
    // Parsing "12abc" stops at the first letter and keeps 12. The point list ignores its input, so
    // its text stays the same.
    k.a->FromString(k.input);
    String after = k.a->ToString();
    EXPECT_TRUE(after.Equals(k.parsedText)) << after.toCharArray();
  }
}

TEST(AttributeTest, NumbersNotifyOnlyWhenTheValueChanges) {
  Recorder owner;
  AttributeInt i;
  AttributeFloat f;
  i.SetOwner(&owner);
  f.SetOwner(&owner);

  i.FromString("");  // 0 already
  EXPECT_TRUE(owner.changes.empty());
  i.FromString("12abc");
  EXPECT_EQ(static_cast<int>(i), 12);
  // Storing the 12 it already has is silent, so the count stays at 1 until the empty text below
  // sets the value to 0.
  i = 12;
  EXPECT_EQ(owner.changes.size(), 1u);
  i.FromString("");
  EXPECT_EQ(static_cast<int>(i), 0);
  EXPECT_EQ(owner.changes.size(), 2u);

  owner.changes.clear();
  f.FromString("0.1004");
  EXPECT_FLOAT_EQ(static_cast<float>(f), 0.1004f);
  f.FromString("0.1004");
  f = 0.1004f;
  // Three writes of the same number give one report. ASSERT stops the test here, since reading
  // entry 0 of an empty vector is undefined.
  ASSERT_EQ(owner.changes.size(), 1u);
  EXPECT_EQ(owner.changes[0], &f);
}

TEST(AttributeTest, StringsCompareByEqualsBeforeStoring) {
  Recorder owner;
  AttributeFilename s;
  s.SetOwner(&owner);
  // The same text arrives as a C string, a String and parsed input; only the first changes the
  // value and notifies.
  s = "a.pod";
  s = String("a.pod");
  s.FromString("a.pod");
  EXPECT_EQ(owner.changes.size(), 1u);
  EXPECT_TRUE(static_cast<String>(s).Equals("a.pod"));
  s = String();  // back to empty
  EXPECT_EQ(owner.changes.size(), 2u);
  s = static_cast<const char*>(nullptr);  // empty equals null: no change
  EXPECT_EQ(owner.changes.size(), 2u);
  // The empty C string is never equal to the empty value, so it is stored and notifies each time.
  s.FromString("");
  s.FromString("");
  EXPECT_EQ(owner.changes.size(), 4u);
  EXPECT_EQ(s.m_sValue.Length(), 0);
}

TEST(AttributeTest, ColorsAndVectorsKeepComponentsMissingFromTheText) {
  Recorder owner;
  AttributeColor c;
  AttributeVector3 v;
  c.SetOwner(&owner);
  v.SetOwner(&owner);

  // Two numbers replace r and g only; b and a keep the 255 of the default color.
  c.FromString("1, 2");
  VUZ::Types::Color got = c;
  EXPECT_EQ(got.r, 1);
  EXPECT_EQ(got.g, 2);
  EXPECT_EQ(got.b, 255);
  EXPECT_EQ(got.a, 255);
  c.FromString("1, 2, 255, 255");    // the same bytes
  c.FromString("257, 2, 255, 255");  // each number taken as a byte: 257 is 1
  EXPECT_EQ(owner.changes.size(), 1u);

  v = VUZ::Math::Vector3(4, 5, 6);
  v.FromString("7");
  VUZ::Math::Vector3 got3 = v;
  EXPECT_EQ(got3, VUZ::Math::Vector3(7, 5, 6));
  v.FromString("junk");
  EXPECT_EQ(v.m_Value, VUZ::Math::Vector3(7, 5, 6));
  // One change is from the color above, one from the assignment and one from "7". "junk" has no
  // number, so it changes nothing and is silent.
  EXPECT_EQ(owner.changes.size(), 3u);
}

TEST(AttributeTest, IntListText) {
  // Each comma ends one value, and a piece with no number counts as 0, so "1,,2" gives 1, 0, 2 and
  // "," gives a single 0. An empty end after the last comma adds no value, so "1," gives just 1.
  // The placeholder text of an empty list reads back as an empty list.
  struct Case {
    const char* text;
    std::vector<int> values;
  } cases[] = {
      {"5, 7", {5, 7}}, {"1,,2", {1, 0, 2}},         {"1,", {1}}, {"x, 3", {0, 3}}, {",", {0}},
      {"", {}},         {"<no values in list>", {}},
  };
  Recorder owner;
  AttributeIntList list;
  list.SetOwner(&owner);
  for (const Case& k : cases) {
    list.m_aValues.Push(99);  // replaced by every parse
    list.FromString(k.text);
    std::vector<int> got(list.m_aValues.ptr(), list.m_aValues.ptr() + list.m_aValues.Length());
    EXPECT_EQ(got, k.values) << k.text;
  }
  // Pushing to m_aValues directly reports nothing, or the count would be twice the number of
  // cases.
  EXPECT_EQ(owner.changes.size(), std::size(cases));  // always notifies
  list.FromString("1, 2, 3");
  EXPECT_TRUE(list.ToString().Equals("1, 2, 3"));
}

TEST(AttributeTest, ByteForms) {
  AttributeString s;
  EXPECT_TRUE(ByteForm(s).empty());
  s = "abc";
  EXPECT_EQ(ByteForm(s), Bytes("abc"));

  AttributeInt i;
  i = -42;
  // A single number is stored as its text, unlike the lists below, which store raw values.
  EXPECT_EQ(ByteForm(i), Bytes("-42"));

  AttributeIntList il;
  EXPECT_TRUE(ByteForm(il).empty());
  il.m_aValues.Push(5);
  il.m_aValues.Push(7);
  il.m_aValues.Push(-2);
  // Four bytes per value, lowest first: -2 is 0xfffffffe and comes out as fe ff ff ff.
  EXPECT_EQ(ByteForm(il), (std::vector<unsigned char>{5, 0, 0, 0, 7, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff}));

  AttributePointList pl;
  pl.m_aPoints.Push(VUZ::Math::Vector3(1, 0, 0));
  pl.m_aPoints.Push(VUZ::Math::Vector3(0, -2, 0.5f));
  std::vector<unsigned char> points = ByteForm(pl);
  // Two points of three 4-byte floats make 24; the ASSERT guards the slice of the first four
  // below.
  ASSERT_EQ(points.size(), 24u);
  EXPECT_EQ(std::vector<unsigned char>(points.begin(), points.begin() + 4),
            (std::vector<unsigned char>{0x00, 0x00, 0x80, 0x3f}));  // 1.0f
  EXPECT_TRUE(pl.ToString().Equals("Vector3[2]"));
}

TEST(AttributeTest, ByteFormsReadBack) {
  AttributeIntList il;
  const unsigned char ints[] = {5, 0, 0, 0, 7, 0, 0, 0, 9, 9};  // a trailing partial value is cut
  il.FromBufferData(ints, sizeof ints);
  ASSERT_EQ(il.m_aValues.Length(), 2);
  EXPECT_EQ(il.m_aValues[0], 5);
  EXPECT_EQ(il.m_aValues[1], 7);
  // Reading zero bytes clears the two values read before, and a negative size must also end in an
  // empty list.
  il.FromBufferData(nullptr, 0);
  EXPECT_EQ(il.m_aValues.Length(), 0);
  il.FromBufferData(ints, -8);
  EXPECT_EQ(il.m_aValues.Length(), 0);

  AttributePointList src, dst;
  src.m_aPoints.Push(VUZ::Math::Vector3(1.5f, -2, 3));
  std::vector<unsigned char> bytes = ByteForm(src);
  // 13 bytes hold one whole point of 12, and the odd byte is dropped.
  bytes.push_back(0);  // cut to whole points
  dst.FromBufferData(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_EQ(dst.m_aPoints.Length(), 1);
  EXPECT_EQ(dst.m_aPoints[0], VUZ::Math::Vector3(1.5f, -2, 3));

  AttributeColor c;
  const unsigned char text[] = {'1', ',', ' ', '2', ',', ' ', '3', ',', ' ', '4'};
  c.FromBufferData(text, sizeof text);  // no terminator in the bytes
  EXPECT_TRUE(c.ToString().Equals("1, 2, 3, 4"));
}

TEST(AttributeTest, PointListIgnoresText) {
  Recorder owner;
  AttributePointList pl;
  pl.SetOwner(&owner);
  pl.m_aPoints.Push(VUZ::Math::Vector3(1, 2, 3));
  // The text form holds only a count, from which no points could be restored, so parsing it leaves
  // the points alone and reports nothing.
  pl.FromString("Vector3[0]");
  EXPECT_EQ(pl.m_aPoints.Length(), 1);
  EXPECT_TRUE(owner.changes.empty());
}

TEST(AttributeTest, EveryTypeIsCreatableByName) {
  const char* names[] = {"Attribute",        "AttributeFloat",    "AttributeInt",       "AttributeString",
                         "AttributeColor",   "AttributeIntList",  "AttributePointList", "AttributeVector2",
                         "AttributeVector3", "AttributeCategory", "AttributeClassDesc", "AttributeFilename"};
  for (const char* name : names) {
    // The cast is not checked at run time, so each name has to be an attribute class. The caller
    // owns the object and deletes it through the base type.
    Attribute* a = static_cast<Attribute*>(ClassLib::InvokeConstructor(name));
    ASSERT_NE(a, nullptr) << name;
    EXPECT_TRUE(a->GetCD()->m_sName.Equals(name));
    EXPECT_TRUE(a->IsKindOf(Attribute::CD));
    delete a;
  }
  EXPECT_TRUE(AttributeFilename::CD->m_sParentName.Equals("AttributeString"));
  EXPECT_TRUE(AttributeVector3::CD->m_sParentName.Equals("Attribute"));
}

}  // namespace
}  // namespace VUZ::Metadata
