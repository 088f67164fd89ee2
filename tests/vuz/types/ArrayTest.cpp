// Tests of VUZ::Types::Array: growth in blocks of 32, keep-or-discard resizing, removal, sorting
// with the sort index, and copies.
#include <gtest/gtest.h>

#include <vector>

#include "vuz/types/Array.h"
#include "vuz/types/Color.h"
#include "vuz/types/String.h"

using VUZ::Types::Array;
using VUZ::Types::Color;
using VUZ::Types::String;

namespace {

// The copy runs from begin() to end(), which spans the length and not the capacity, so comparing
// the result checks the element count as well as the values.
std::vector<int> Values(const Array<int>& a) {
  return std::vector<int>(a.begin(), a.end());
}

// The elements go in through Push, so a short list ends up in one block of 32. The capacities
// expected in the tests below start from that block.
Array<int> Make(std::initializer_list<int> values) {
  Array<int> a;
  for (int v : values) a.Push(v);
  return a;
}

// A negative, zero or positive result orders x before, level with or after y. The plain difference
// cannot overflow here because the values sorted in these tests lie between 0 and 100.
int Ascending(int& x, int& y) {
  return x - y;
}

TEST(ArrayTest, NewArrayIsEmptyAndPushGrowsInBlocksOf32) {
  Array<int> a;
  EXPECT_EQ(a.Length(), 0);
  EXPECT_EQ(a.Capacity(), 0);
  EXPECT_EQ(a.ptr(), nullptr);
  EXPECT_TRUE(a.IsEmpty());
  // Capacity is the element count rounded up to a multiple of 32: push 33 opens a second block for
  // 64, and 100 pushes need four blocks, 128.
  struct Case {
    int pushes;
    int capacity;
  } cases[] = {{1, 32}, {32, 32}, {33, 64}, {100, 128}};
  for (const auto& c : cases) {
    Array<int> b;
    for (int i = 0; i < c.pushes; ++i) b.Push(i);
    EXPECT_EQ(b.Capacity(), c.capacity) << c.pushes;
    ASSERT_EQ(b.Length(), c.pushes);
    for (int i = 0; i < c.pushes; ++i) EXPECT_EQ(b[i], i);
  }
}

TEST(ArrayTest, SetLengthKeepsWithinCapacityAndDiscardsBeyond) {
  Array<int> a = Make({1, 2, 3});
  // Ten elements fit in the block of 32, so the first three survive and the seven new ones read as
  // 0.
  a.SetLength(10);
  EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0}));
  // Forty elements exceed the capacity of 32, so SetLength moves to fresh storage of 64 without
  // carrying anything over; even 1, 2 and 3 are gone.
  a.SetLength(40);
  EXPECT_EQ(a.Capacity(), 64);
  EXPECT_EQ(Values(a), std::vector<int>(40, 0));

  Array<int> b = Make({1, 2, 3});
  // The growth is the same, from 32 to 64, but this call carries the old elements across before
  // the zeros.
  b.SetLengthAndKeepData(40);
  EXPECT_EQ(b.Capacity(), 64);
  std::vector<int> expected(40, 0);
  expected[0] = 1;
  expected[1] = 2;
  expected[2] = 3;
  EXPECT_EQ(Values(b), expected);

  b.SetLength(2);  // shrinking keeps storage and the old values past the length
  EXPECT_EQ(b.Capacity(), 64);
  EXPECT_EQ(b.ptr()[2], 3);
}

TEST(ArrayTest, ReserveEmptiesTheArray) {
  Array<int> a = Make({1, 2, 3, 4, 5});
  a.reserve(50);
  EXPECT_EQ(a.Length(), 0);
  EXPECT_EQ(a.Capacity(), 64);
  Array<int> b = Make({1, 2, 3, 4, 5});
  // Ten elements would fit in the existing 32, yet the length still drops to 0: reserve discards
  // the contents whether or not it has to grow.
  b.reserve(10);
  EXPECT_EQ(b.Length(), 0);
  EXPECT_EQ(b.Capacity(), 32);
}

TEST(ArrayTest, ReserveExactThenGrowKeepsElements) {
  Array<int> a;
  // The exact form skips the rounding to 32. Five pushes fill the storage completely, and the
  // sixth falls back to block growth, giving 32 while keeping the first five elements.
  a.reserveExact(5);
  EXPECT_EQ(a.Capacity(), 5);
  EXPECT_EQ(a.Length(), 0);
  for (int i = 1; i <= 5; ++i) a.Push(i);
  EXPECT_EQ(a.Capacity(), 5);
  a.Push(6);
  EXPECT_EQ(a.Capacity(), 32);
  EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(ArrayTest, TruncGivesBackSlack) {
  Array<int> a = Make({1, 2, 3});
  a.trunc();
  EXPECT_EQ(a.Capacity(), 3);
  EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3}));
  // An unchanged pointer shows that the second trunc did not reallocate, which a check of the
  // capacity alone could not tell.
  const int* before = a.ptr();
  a.trunc();  // full: nothing happens
  EXPECT_EQ(a.ptr(), before);
}

TEST(ArrayTest, RemoveSetNoPopAndCopy) {
  Array<int> a = Make({7, 1, 7});
  // Remove takes a value and drops its first match, so the trailing 7 stays. A value that is
  // absent, like 9 below, changes nothing.
  a.Remove(7);
  EXPECT_EQ(Values(a), (std::vector<int>{1, 7}));
  a.Remove(9);
  EXPECT_EQ(Values(a), (std::vector<int>{1, 7}));
  // RemoveNo takes an index, not a value: index 0 removes the 1.
  a.RemoveNo(0);
  EXPECT_EQ(Values(a), (std::vector<int>{7}));

  Array<int> b;
  // Setting index 5 of an empty array stretches the length to 6 and fills the gap before it with
  // zeros.
  b.SetNo(5, 9);
  EXPECT_EQ(Values(b), (std::vector<int>{0, 0, 0, 0, 0, 9}));
  EXPECT_EQ(b.Pop(), 9);
  EXPECT_EQ(b.Length(), 5);
  EXPECT_EQ(b.Last(), 0);

  const int src[] = {4, 5, 6};
  Array<int> c;
  c.Copy(src, 3);
  EXPECT_EQ(Values(c), (std::vector<int>{4, 5, 6}));
  Array<int> d;
  d.Copy(c);
  EXPECT_EQ(Values(d), (std::vector<int>{4, 5, 6}));
  EXPECT_TRUE(d.Contains(5));
  EXPECT_EQ(d.Find(6), 2);
  EXPECT_EQ(d.Find(1), -1);
  d.clear();
  EXPECT_TRUE(d.IsEmpty());
  EXPECT_EQ(d.Capacity(), 32);
}

TEST(ArrayTest, SortFillsTheSortIndex) {
  Array<int> a = Make({3, 1, 2});
  a.Sort(Ascending);
  EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3}));
  ASSERT_NE(a.SortIndex(), nullptr);
  // Entry k of the index is the position that sorted element k had before the sort: 1 came from
  // position 1, 2 from position 2 and 3 from position 0.
  EXPECT_EQ(std::vector<int>(a.SortIndex(), a.SortIndex() + 3), (std::vector<int>{1, 2, 0}));

  Array<int> empty;
  empty.Sort(Ascending);
  EXPECT_NE(empty.SortIndex(), nullptr);
  Array<int> one = Make({4});
  one.Sort(Ascending);
  EXPECT_EQ(one.SortIndex()[0], 0);
}

TEST(ArrayTest, SortOfManyElementsIsOrderedAndIndexMapsBack) {
  Array<int> a;
  std::vector<int> original;
  for (int i = 0; i < 200; ++i) {
    // The values stay within 0 to 100, so 200 pushes must repeat some of them.
    int v = (i * 7919) % 101;  // many duplicates
    a.Push(v);
    original.push_back(v);
  }
  a.Sort(Ascending);
  for (int k = 0; k < a.Length(); ++k) {
    if (k > 0) {
      EXPECT_LE(a[k - 1], a[k]);
    }
    // Comparing values instead of positions leaves the order among equal elements open, so the
    // check holds whichever duplicate comes first.
    EXPECT_EQ(original[a.SortIndex()[k]], a[k]);
  }
}

TEST(ArrayTest, NewStorageIsZero) {
  Array<Color> colors;
  colors.SetLength(3);
  EXPECT_EQ(colors[0], Color::TRANSPARENCY);  // zero bytes, not white
  Array<int*> pointers(4);
  EXPECT_EQ(pointers[3], nullptr);
  Array<String> texts(2);
  EXPECT_EQ(texts[1].toCharArray(), nullptr);
}

TEST(ArrayTest, StringElementsCompareByText) {
  Array<String> a;
  a.Push(String("x"));
  a.Push(String());
  a.Push(String("y"));
  // The searched object is separate from the elements, so a match has to come from the text. An
  // empty String matches the empty element at index 1.
  String empty;
  EXPECT_EQ(a.Find(empty), 1);
  EXPECT_EQ(a.Find(String("y")), 2);
}

// Copies own their storage: changing or destroying one leaves the other intact.
TEST(ArrayTest, CopiesAreDeep) {
  Array<String> a;
  a.Push(String("one"));
  a.Push(String("two"));
  Array<String> b(a);
  Array<String> c;
  c.Push(String("old"));
  c = a;
  // The element is changed before the array is released, so a copy sharing either the text or the
  // storage would show it in the checks that follow.
  a[0] = "changed";
  a._safedel();
  EXPECT_STREQ(b[0].toCharArray(), "one");
  EXPECT_STREQ(c[1].toCharArray(), "two");
  EXPECT_EQ(c.Length(), 2);
  Array<String>& alias = c;
  c = alias;  // self-assignment keeps the contents
  EXPECT_STREQ(c[0].toCharArray(), "one");
}

TEST(ArrayTest, CursorAndPushOfOwnElement) {
  Array<int> a = Make({5, 6});
  EXPECT_EQ(a.SetCursor(1).GetCursorElem(), 6);
  EXPECT_EQ(a.GetCursor(), 1);
  a._safedel();
  EXPECT_EQ(a.GetCursor(), 0);

  Array<String> s;
  // Thirty-two pushes fill the block exactly, so the next one must grow the array while its
  // argument still refers to an element in the old storage.
  for (int i = 0; i < 32; ++i) s.Push(String(i));
  s.Push(s[0]);  // the pushed value is copied before the storage moves
  EXPECT_STREQ(s[32].toCharArray(), "0");
}

}  // namespace
