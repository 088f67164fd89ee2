// Tests of StreamSerializer with Array::ProcessSerializable and processStructArray: round trips,
// and records whose counts do not fit what is left.
#include <gtest/gtest.h>

#include <vector>

#include "vuz/types/Color.h"
#include "vuz/types/MemoryStream.h"
#include "vuz/types/StreamSerializer.h"

using VUZ::Types::Array;
using VUZ::Types::Color;

namespace {

std::vector<unsigned char> Bytes(MemoryStream& m) {
  return std::vector<unsigned char>(m.Buffer(), m.Buffer() + m.Size());
}

TEST(StreamSerializerTest, ArrayRoundTripCarriesTheWholeCapacity) {
  Array<int> a;
  for (int i = 0; i < 3; ++i) a.Push(i + 1);
  a.SetCursor(2);
  MemoryStream m(nullptr, 0);
  // The second argument chooses the direction: false writes the array into the stream, true reads
  // it back. ProcessSerializable serves for both.
  StreamSerializer writer(&m, false);
  a.ProcessSerializable(&writer);
  EXPECT_FALSE(writer.Failed());
  // The record is the length, the cursor and the element count, four bytes each, then every slot
  // of the capacity: 12 + 32 * 4 = 140 bytes for three used elements.
  EXPECT_EQ(m.Size(), 4 + 4 + 4 + 32 * 4);

  Array<int> b;
  // The target already holds an element, so the checks also show that reading replaces old
  // contents instead of adding to them.
  b.Push(99);
  m.Open(Stream::OM_READ);
  StreamSerializer reader(&m, true);
  b.ProcessSerializable(&reader);
  EXPECT_FALSE(reader.Failed());
  EXPECT_EQ(b.Length(), 3);
  EXPECT_EQ(b.Capacity(), 32);
  EXPECT_EQ(b.GetCursor(), 2);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[2], 3);
}

TEST(StreamSerializerTest, NullItemsGoAsMinusOne) {
  MemoryStream m(nullptr, 0);
  StreamSerializer writer(&m, false);
  Color* none = nullptr;
  int count = 5;
  // A null pointer is written as the count -1 whatever count says, so the 5 does not reach the
  // stream.
  EXPECT_TRUE(writer.processStructArray(none, count));
  EXPECT_EQ(Bytes(m), (std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFF}));

  m.Open(Stream::OM_READ);
  StreamSerializer reader(&m, true);
  Color* items = reinterpret_cast<Color*>(&count);  // must be replaced
  EXPECT_TRUE(reader.processStructArray(items, count));
  EXPECT_EQ(items, nullptr);

  Array<int> empty;
  MemoryStream e(nullptr, 0);
  StreamSerializer w2(&e, false);
  empty.ProcessSerializable(&w2);  // no storage: length 0, cursor 0, count -1
  Array<int> back;
  // Starting with one element shows that a record with count -1 empties the array and drops its
  // storage.
  back.Push(4);
  e.Open(Stream::OM_READ);
  StreamSerializer r2(&e, true);
  back.ProcessSerializable(&r2);
  EXPECT_EQ(back.Length(), 0);
  EXPECT_EQ(back.ptr(), nullptr);
}

// Records that claim more than they hold, or an impossible length, leave the array as it was.
TEST(StreamSerializerTest, BadRecordsLeaveTheArrayUnchanged) {
  // The words are stored lowest byte first, as the stream's 32-bit reader expects them: 1 becomes
  // the bytes 1, 0, 0, 0.
  auto le = [](std::vector<unsigned char>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(v >> (8 * k)));
  };
  // The words are length, cursor, count and then the elements. In the first row a count of
  // 0x7FFFFFFF faces four remaining bytes, and its size in bytes would not fit an int. 0xFFFFFFFE
  // reads as -2, just below the -1 that marks null items.
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
  } cases[] = {
      {"count larger than the bytes left", {1, 0, 0x7FFFFFFF, 5}},
      {"count below -1", {0, 0, 0xFFFFFFFE}},
      {"length beyond the count", {3, 0, 2, 1, 2}},
      {"negative length", {0xFFFFFFFF, 0, 1, 1}},
      {"cursor beyond the count", {1, 9, 1, 1}},
      {"elements cut off", {2, 0, 2, 1}},
      {"header cut off", {2}},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> bytes;
    for (uint32_t w : c.words) le(bytes, w);
    MemoryStream m(bytes.data(), static_cast<unsigned>(bytes.size()));
    StreamSerializer reader(&m, true);
    Array<int> a;
    // The value 42 is the witness: the length and the value both have to survive, so a reader must
    // check the whole record before it replaces anything.
    a.Push(42);
    a.ProcessSerializable(&reader);
    EXPECT_EQ(a.Length(), 1) << c.name;
    EXPECT_EQ(a[0], 42) << c.name;
  }
}

}  // namespace
