// Class registry: registration in any order, kind tests with their cache, creation by name,
// listing the concrete classes of a kind, and descriptors staying valid after Release.
#include <gtest/gtest.h>

#include "vuz/metadata/AttributeInt.h"
#include "vuz/metadata/AttributeString.h"
#include "vuz/metadata/ClassLib.h"
#include "vuz/metadata/Marshal.h"

namespace VUZ::Metadata {
namespace {

// A small family registered by this binary: an abstract kind with two concrete members, one of
// them two levels down, and an unrelated concrete class.
struct Tool {
  virtual ~Tool() = default;
};
struct Saw : Tool {};
struct FineSaw : Saw {};
void* MakeSaw() {
  return new Saw();
}
void* MakeFineSaw() {
  return new FineSaw();
}
void* MakeTool() {
  return new Tool();
}

// The child registers before its parent on purpose.
ClassDesc* const kFineSaw =
    ClassLib::CreateClassDesc("LibTest::FineSaw", "LibTest::Saw", "LibTest::FineSaw", &MakeFineSaw, false);
ClassDesc* const kTool = ClassLib::CreateClassDesc("LibTest::Tool", "NULL", "LibTest::Tool", nullptr, true);
ClassDesc* const kSaw =
    ClassLib::CreateClassDesc("LibTest::Saw", "LibTest::Tool", "LibTest::Saw", &MakeSaw, false);
ClassDesc* const kHammer =
    ClassLib::CreateClassDesc("LibTest::Hammer", "NULL", "LibTest::Hammer", &MakeTool, false);

TEST(ClassLibTest, DescriptorsCarryTheirRegistration) {
  EXPECT_TRUE(kSaw->m_sName.Equals("LibTest::Saw"));
  EXPECT_TRUE(kSaw->m_sParentName.Equals("LibTest::Tool"));
  EXPECT_TRUE(kSaw->m_sDescription.Equals("LibTest::Saw"));
  EXPECT_EQ(kSaw->m_nParentId, kTool->m_nId);
  EXPECT_EQ(kSaw->m_nLastKindId, kTool->m_nId);
  EXPECT_EQ(kTool->m_nParentId, -1);
  EXPECT_TRUE(kTool->m_bAbstract);
  EXPECT_EQ(ClassLib::GetClassDesc(kSaw->m_nId), kSaw);
  EXPECT_EQ(ClassLib::GetClassDesc("LibTest::Saw"), kSaw);
  EXPECT_TRUE(kSaw->SameAs(*ClassLib::GetClassDesc("LibTest::Saw")));
  EXPECT_FALSE(kSaw->SameAs(*kTool));
}

TEST(ClassLibTest, IdsFollowRegistrationOrderAndIndexTheRegistry) {
  EXPECT_EQ(kTool->m_nId, kFineSaw->m_nId + 1);
  EXPECT_EQ(kSaw->m_nId, kTool->m_nId + 1);
  for (int32_t id = 0; id < ClassLib::Count(); ++id) EXPECT_EQ(ClassLib::GetClassDesc(id)->m_nId, id);
}

TEST(ClassLibTest, UnknownNamesAndIdsGiveNull) {
  EXPECT_EQ(ClassLib::GetClassDesc("LibTest::Nothing"), nullptr);
  EXPECT_EQ(ClassLib::GetClassDesc(nullptr), nullptr);
  EXPECT_EQ(ClassLib::GetClassDesc(-1), nullptr);
  EXPECT_EQ(ClassLib::GetClassDesc(ClassLib::Count()), nullptr);
  EXPECT_EQ(ClassLib::GetClassDesc("NULL"), nullptr);
}

TEST(ClassLibTest, ChildRegisteredBeforeParentIsLinkedWhenParentArrives) {
  EXPECT_EQ(kFineSaw->m_nParentId, kSaw->m_nId);
  EXPECT_TRUE(ClassLib::IsKindOf(kFineSaw, kSaw));
  EXPECT_TRUE(ClassLib::IsKindOf(kFineSaw, kTool));
}

TEST(ClassLibTest, KindTests) {
  struct Case {
    ClassDesc* cls;
    ClassDesc* kind;
    bool expected;
  } cases[] = {
      {kSaw, kSaw, true},                              // a class is a kind of itself
      {kSaw, kTool, true},                             // parent
      {kTool, kSaw, false},                            // not the other way round
      {kHammer, kTool, false},                         // unrelated root
      {kSaw, nullptr, false},                          // null kind
      {nullptr, kSaw, false},                          // null class
      {AttributeCategory::CD, Attribute::CD, true},    // two levels up
      {Attribute::CD, AttributeString::CD, false},     // a parent is not a kind of its child
      {AttributeInt::CD, AttributeString::CD, false},  // siblings
      {Marshal::CD, Attribute::CD, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassLib::IsKindOf(c.cls, c.kind), c.expected)
        << (c.cls ? c.cls->m_sName.toCharArray() : "null") << " / "
        << (c.kind ? c.kind->m_sName.toCharArray() : "null");
  }
}

TEST(ClassLibTest, KindTestCachesTheLastAnswer) {
  ClassDesc* category = AttributeCategory::CD;
  ASSERT_TRUE(ClassLib::IsKindOf(category, Attribute::CD));
  EXPECT_EQ(category->m_nLastKindId, Attribute::CD->m_nId);
  EXPECT_TRUE(ClassLib::IsKindOf(category, Attribute::CD));
  // A failed test leaves the cache alone.
  EXPECT_FALSE(ClassLib::IsKindOf(category, AttributeInt::CD));
  EXPECT_EQ(category->m_nLastKindId, Attribute::CD->m_nId);
  // The parent is still found after the cache moved up the tree.
  EXPECT_TRUE(ClassLib::IsKindOf(category, AttributeString::CD));
}

TEST(ClassLibTest, InvokeConstructorCreatesAndCounts) {
  int32_t before = kSaw->m_nInstanceCount;
  Tool* byName = static_cast<Tool*>(ClassLib::InvokeConstructor("LibTest::Saw"));
  Tool* byDesc = static_cast<Tool*>(ClassLib::InvokeConstructor(kFineSaw));
  ASSERT_NE(byName, nullptr);
  ASSERT_NE(byDesc, nullptr);
  EXPECT_NE(dynamic_cast<Saw*>(byName), nullptr);
  EXPECT_NE(dynamic_cast<FineSaw*>(byDesc), nullptr);
  EXPECT_EQ(kSaw->m_nInstanceCount, before + 1);
  delete byName;
  delete byDesc;

  int32_t ints = AttributeInt::CD->m_nInstanceCount;
  Attribute* a = static_cast<Attribute*>(ClassLib::InvokeConstructor("AttributeInt"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetCD(), AttributeInt::CD);
  EXPECT_EQ(AttributeInt::CD->m_nInstanceCount, ints + 1);
  delete a;
}

TEST(ClassLibTest, InvokeConstructorRefusesAbstractAndUnknownClasses) {
  EXPECT_EQ(ClassLib::InvokeConstructor("Marshal"), nullptr);
  EXPECT_EQ(ClassLib::InvokeConstructor("LibTest::Tool"), nullptr);
  EXPECT_EQ(kTool->m_nInstanceCount, 0);
  EXPECT_EQ(ClassLib::InvokeConstructor("LibTest::Nothing"), nullptr);
  EXPECT_EQ(ClassLib::InvokeConstructor(static_cast<ClassDesc*>(nullptr)), nullptr);
}

TEST(ClassLibTest, FindClassesListsConcreteDescendantsInRegistrationOrder) {
  VUZ::Types::Array<ClassDesc*> out;
  out.Push(kHammer);  // stale content is dropped
  int32_t total = ClassLib::FindClasses("LibTest::Tool", out);
  EXPECT_EQ(total, ClassLib::Count());
  ASSERT_EQ(out.Length(), 2);
  EXPECT_EQ(out[0], kFineSaw);
  EXPECT_EQ(out[1], kSaw);

  ClassLib::FindClasses("LibTest::Saw", out);
  ASSERT_EQ(out.Length(), 1);  // the kind itself is excluded
  EXPECT_EQ(out[0], kFineSaw);

  ClassLib::FindClasses("LibTest::Nothing", out);
  EXPECT_EQ(out.Length(), 0);
}

TEST(ClassLibTest, FindClassesOfAttributeListsEveryAttributeType) {
  VUZ::Types::Array<ClassDesc*> out;
  ClassLib::FindClasses("Attribute", out);
  const char* expected[] = {"AttributeFloat",    "AttributeInt",       "AttributeString",  "AttributeColor",
                            "AttributeIntList",  "AttributePointList", "AttributeVector2", "AttributeVector3",
                            "AttributeCategory", "AttributeClassDesc", "AttributeFilename"};
  ASSERT_EQ(out.Length(), 11);
  for (int i = 0; i < 11; ++i) EXPECT_TRUE(out[i]->m_sName.Equals(expected[i])) << expected[i];
}

// Regression: releasing the registry (the frame loop does so when it is destroyed) must not
// leave registered classes pointing at freed descriptors.
TEST(ClassLibTest, ReleaseKeepsRegisteredClassesUsable) {
  ClassDesc* before = ClassLib::GetClassDesc("AttributeInt");
  ClassLib::Release();
  ClassLib::Release();
  EXPECT_EQ(ClassLib::GetClassDesc("AttributeInt"), before);
  EXPECT_EQ(AttributeInt::CD, before);
  EXPECT_TRUE(AttributeInt::CD->m_sName.Equals("AttributeInt"));
  AttributeInt a;
  EXPECT_TRUE(a.IsKindOf("Attribute"));
  EXPECT_EQ(ClassLib::Instance(), ClassLib::pInstance);
}

}  // namespace
}  // namespace VUZ::Metadata
