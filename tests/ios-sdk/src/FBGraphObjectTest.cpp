// FBGraphObject: lazy wrapping with identity, accessor and protocol inference.
#include <gtest/gtest.h>

#include "ios-sdk/src/FBGraphObject.h"

using namespace fbsdk;

namespace {
// Each call builds a new tree, so a test can change its wrapped copy and still compare with an
// untouched one. It holds a nested dictionary and an array with a dictionary inside, the two
// shapes that get wrapped.
host::ValueDictionary Reply() {
  return {
      {"id", host::Value("5")},
      {"first_name", host::Value("Ada")},
      {"location",
       host::Value(host::ValueDictionary{{"id", host::Value("9")}, {"name", host::Value("London")}})},
      {"data", host::Value(host::ValueArray{host::Value(host::ValueDictionary{{"id", host::Value("7")}})})}};
}
}  // namespace

TEST(FBGraphObjectTest, SelectorKindsAndSetterKeys) {
  // A setter key is the selector without "set" and the final colon, with its first letter in lower
  // case: "setLast_name:" gives "last_name" and "setX:" gives "x". "set:" has nothing left to
  // name, and in "set:x" the colon is not at the end, so neither is a setter.
  const struct {
    const char* selector;
    FBGraphObjectImplType kind;
    const char* key;
  } cases[] = {
      {"first_name", FBGraphObjectImplTypeGetter, ""},
      {"setLast_name:", FBGraphObjectImplTypeSetter, "last_name"},
      {"set:", FBGraphObjectImplTypeNone, ""},
      {"setX:", FBGraphObjectImplTypeSetter, "x"},
      {"objectForKey:withDefault:", FBGraphObjectImplTypeNone, ""},
      {"getName:", FBGraphObjectImplTypeNone, ""},
      {"set:x", FBGraphObjectImplTypeNone, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inferredImplTypeForSelector(c.selector), c.kind) << c.selector;
    EXPECT_EQ(setterKeyForSelector(c.selector), c.key) << c.selector;
  }
}

TEST(FBGraphObjectTest, InferredGettersAndSettersUseTheirKeys) {
  FBGraphObjectPtr object = FBGraphObject::graphObjectWrappingDictionary(Reply());
  EXPECT_EQ(object->performGetter("first_name").value(), host::Value("Ada"));
  EXPECT_TRUE(object->performSetter("setLast_name:", host::Value("Lovelace")));
  EXPECT_EQ(object->objectForKey("last_name").value(), host::Value("Lovelace"));
  // A selector that is not a setter is refused by the return value and does not throw.
  EXPECT_FALSE(object->performSetter("set:", host::Value("x")));
  // Any name without arguments counts as a getter, even when the object has no such key.
  EXPECT_TRUE(object->respondsToSelector("anything"));
  EXPECT_FALSE(object->respondsToSelector("a:b:"));
  // The typed user reads through the same object, so it sees the last name that the setter stored
  // above.
  FBGraphUser user(object);
  EXPECT_EQ(user.first_name(), "Ada");
  EXPECT_EQ(user.last_name(), "Lovelace");
}

TEST(FBGraphObjectTest, NestedValuesAreWrappedOnceAndStoredBack) {
  FBGraphObjectPtr object = FBGraphObject::graphObjectWrappingDictionary(Reply());
  // The first read creates the wrapper and the second must return that same pointer, otherwise
  // edits made through one would be lost to the other.
  FBGraphValue first = object->objectForKey("location");
  FBGraphValue second = object->objectForKey("location");
  ASSERT_TRUE(first.object());
  EXPECT_EQ(first.object(), second.object());
  // The inner storage now holds the wrapper itself.
  for (const auto& [key, value] : object->entries()) {
    if (key == "location") {
      EXPECT_EQ(value.object(), first.object());
    }
  }
  FBGraphValue data = object->objectForKey("data");
  ASSERT_TRUE(data.array());
  EXPECT_EQ(data.array()->objectAtIndex(0).object(), data.array()->objectAtIndex(0).object());
  // Wrapping a wrapper gives the same object; the snapshot is the original tree.
  EXPECT_EQ(FBGraphObject::graphObjectWrappingObject(FBGraphValue(object)).object(), object);
  // The snapshot turns the wrappers back into plain values, so it equals a fresh reply even after
  // the reads replaced the inner storage.
  EXPECT_EQ(object->toValue(), host::Value(Reply()));
}

TEST(FBGraphObjectTest, IdsMustBeEqualStrings) {
  // Every call makes a new object, so two results can only match through their ids.
  auto withId = [](host::Value id) {
    return FBGraphValue(FBGraphObject::graphObjectWrappingDictionary({{"id", id}}));
  };
  EXPECT_TRUE(FBGraphObject::isGraphObjectID(withId(host::Value("5")), withId(host::Value("5"))));
  EXPECT_FALSE(
      FBGraphObject::isGraphObjectID(withId(host::Value(int64_t{5})), withId(host::Value(int64_t{5}))));
  EXPECT_FALSE(FBGraphObject::isGraphObjectID(withId(host::Value("5")), FBGraphValue()));
  // The id is null, which matches nothing by value, but both sides are the same object and
  // identity is enough.
  FBGraphValue same = withId(host::Value());
  EXPECT_TRUE(FBGraphObject::isGraphObjectID(same, same));
}

TEST(FBGraphObjectTest, ProtocolInferenceFollowsTheDescriptorTable) {
  FBGraphObjectPtr object = FBGraphObject::graphObject();
  EXPECT_TRUE(object->conformsToProtocol(FBGraphObjectProtocol()));
  EXPECT_TRUE(object->conformsToProtocol(FBGraphUser::protocol()));
  // The parent and the selector "name" are both acceptable, so the last field alone causes the
  // refusal.
  FBProtocolDescriptor optional{"WithOptional", {&FBGraphObjectProtocol()}, {"name"}, true};
  EXPECT_FALSE(object->conformsToProtocol(optional));
  FBProtocolDescriptor notGraph{"Plain", {}, {"name"}, false};
  EXPECT_FALSE(object->conformsToProtocol(notGraph));
  // The second argument decides whether descent from the graph object protocol is demanded.
  // Without that demand the plain protocol passes on its selectors.
  EXPECT_TRUE(isProtocolImplementationInferable(notGraph, false));
  FBProtocolDescriptor badSelector{"Bad", {&FBGraphObjectProtocol()}, {"doThing:with:"}, false};
  EXPECT_FALSE(object->conformsToProtocol(badSelector));
  // Its own selector is fine; it fails because the check also goes through the adopted protocols.
  FBProtocolDescriptor adoptsBad{"AdoptsBad", {&FBGraphObjectProtocol(), &optional}, {"id"}, false};
  EXPECT_FALSE(isProtocolImplementationInferable(adoptsBad, true));
}

TEST(FBGraphObjectTest, ArrayEditsDoNotWrapUntilRead) {
  // The list goes from [1, 2] to [1, 2, {x}], then [first, 1, 2, {x}], then [first, 2, {x}] and at
  // last [zero, 2, {x}], which gives the count of 3.
  FBGraphObjectArrayPtr array =
      FBGraphObjectArray::graphObjectArrayWrappingArray({host::Value(1), host::Value(2)});
  array->addObject(FBGraphValue(host::Value(host::ValueDictionary{{"id", host::Value("x")}})));
  array->insertObject(FBGraphValue(host::Value("first")), 0);
  array->removeObjectAtIndex(1);
  array->replaceObjectAtIndex(0, FBGraphValue(host::Value("zero")));
  ASSERT_EQ(array->count(), 3u);
  // An index past the end gives a value without an object instead of throwing.
  EXPECT_FALSE(array->objectAtIndex(9).object());
  const auto reversed = array->reverseObjectEnumerator();
  ASSERT_TRUE(reversed[0].object());
  EXPECT_EQ(reversed[2].value(), host::Value("zero"));
  // This drops the dictionary, which reversed order had put first, and leaves "zero" and 2.
  array->removeLastObject();
  EXPECT_EQ(array->toValue(), host::Value(host::ValueArray{host::Value("zero"), host::Value(2)}));
}
