// Tests of MemoryStream: buffer growth, all-or-nothing reads, writes that end the data, seeking,
// and copying a file stream into memory.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

#include "host/core/Paths.h"
#include "tests/support/TempDir.h"
#include "vuz/types/MemoryStream.h"

namespace {

// Each byte equals its own index, so a value that is read also tells which position it came from.
const unsigned char kTen[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST(MemoryStreamTest, SizeAndCapacityGrowth) {
  MemoryStream m(kTen, 10);
  EXPECT_EQ(m.Size(), 10);
  // The buffer holds 512 bytes more than the data needs: 10 + 512 = 522 here, and 600 + 512 = 1112
  // once the write below outgrows it.
  EXPECT_EQ(m.Capacity(), 522u);
  EXPECT_EQ(m.Pos(), 0);
  std::vector<unsigned char> big(600, 7);
  EXPECT_EQ(m.WriteBuffer(big.data(), 600), 600);
  EXPECT_EQ(m.Size(), 600);
  EXPECT_EQ(m.Capacity(), 1112u);
  EXPECT_EQ(m.Pos(), 600);
}

TEST(MemoryStreamTest, WriteInTheMiddleEndsTheData) {
  MemoryStream m(kTen, 10);
  ASSERT_TRUE(m.Seek(Stream::SP_BEGIN, 2));
  unsigned char four[4] = {0xA, 0xB, 0xC, 0xD};
  // A write sets the end of the data to the position after it: 2 + 4 = 6, so the old bytes 6 to 9
  // are no longer part of the stream.
  EXPECT_EQ(m.WriteBuffer(four, 4), 4);
  EXPECT_EQ(m.Size(), 6);
  unsigned char out[6];
  ASSERT_TRUE(m.CopyBuffer(out, 0, 6));
  EXPECT_EQ(std::vector<unsigned char>(out, out + 6), (std::vector<unsigned char>{0, 1, 0xA, 0xB, 0xC, 0xD}));
  EXPECT_EQ(m.Pos(), 6);  // CopyBuffer leaves the position
}

TEST(MemoryStreamTest, ReadsAreAllOrNothing) {
  MemoryStream m(kTen, 10);
  m.Seek(Stream::SP_BEGIN, 8);
  unsigned char buf[4];
  // Two bytes are left and four are asked for, so nothing is delivered and the position stays at
  // 8. The next read can still take those two.
  EXPECT_EQ(m.ReadBuffer(buf, 4), 0);
  EXPECT_EQ(m.Pos(), 8);
  EXPECT_EQ(m.ReadBuffer(buf, 2), 2);
  EXPECT_EQ(buf[1], 9);
  EXPECT_EQ(m.ReadInt32(), 0);  // past the end: 0, position unchanged
  EXPECT_EQ(m.Pos(), 10);
  void* untyped = buf;
  // Open rewinds to the start, so the three bytes read next are 0, 1 and 2.
  m.Open(Stream::OM_READ);
  EXPECT_EQ(m.ReadBuffer(untyped, 3), 3);  // the untyped form reads the same bytes
  EXPECT_EQ(buf[2], 2);
}

TEST(MemoryStreamTest, Seek) {
  MemoryStream m(kTen, 10);
  // Offsets from SP_END count backwards: 4 from the end of 10 bytes is position 6, and -1 would be
  // position 11, which is refused. A refused seek leaves the position at startPos.
  struct Case {
    int startPos;
    Stream::SeekPos whence;
    int offset;
    bool result;
    int pos;
  } cases[] = {
      {0, Stream::SP_BEGIN, 10, false, 10},  // the very end: taken, but reported false
      {0, Stream::SP_END, 4, true, 6},       {5, Stream::SP_CURRENT, 2, true, 7},
      {5, Stream::SP_CURRENT, -6, false, 5},  // before the start: refused
      {5, Stream::SP_BEGIN, 11, false, 5},    // past the end: refused
      {5, Stream::SP_END, -1, false, 5},     {5, static_cast<Stream::SeekPos>(3), 0, false, 5},
  };
  for (const auto& c : cases) {
    // All cases share one stream, so the position is set again before each of them.
    m.Seek(Stream::SP_BEGIN, c.startPos);
    EXPECT_EQ(m.Seek(c.whence, c.offset), c.result) << c.whence << " " << c.offset;
    EXPECT_EQ(m.Pos(), c.pos) << c.whence << " " << c.offset;
  }
}

TEST(MemoryStreamTest, CopyBufferChecksTheRange) {
  MemoryStream m(kTen, 10);
  unsigned char out[10] = {};
  // The arguments are destination, offset and count. 6 + 4 reaches the end exactly and is
  // accepted, while 7 + 4 goes one byte past it.
  EXPECT_TRUE(m.CopyBuffer(out, 6, 4));
  EXPECT_EQ(out[3], 9);
  EXPECT_FALSE(m.CopyBuffer(out, 7, 4));
  EXPECT_FALSE(m.CopyBuffer(out, -1, 2));
  EXPECT_FALSE(m.CopyBuffer(out, 2, -1));
  // Adding 2 to the largest int overflows, so a range check built on the plain sum could wrongly
  // accept this call.
  EXPECT_FALSE(m.CopyBuffer(out, 0x7FFFFFFF, 2));
}

TEST(MemoryStreamTest, EncodingThroughMemory) {
  MemoryStream m(nullptr, 0);
  EXPECT_EQ(m.Size(), 0);
  EXPECT_TRUE(m.WriteInt32(0x01020304));
  EXPECT_TRUE(m.WriteString("abc"));
  EXPECT_TRUE(m.WriteInt8(-3));
  // Nine bytes: four for the integer, lowest byte first, one for the string's length, three for
  // its text without a terminator, and one for the 8-bit value.
  EXPECT_EQ(m.Size(), 9);
  const unsigned char expected[] = {4, 3, 2, 1, 3, 'a', 'b', 'c', 0xFD};
  EXPECT_EQ(std::vector<unsigned char>(m.Buffer(), m.Buffer() + 9),
            std::vector<unsigned char>(expected, expected + 9));
  EXPECT_TRUE(m.Open(static_cast<Stream::OpenMode>(8)));  // any mode only rewinds
  EXPECT_EQ(m.ReadInt32(), 0x01020304);
  char text[256];
  EXPECT_EQ(m.ReadString(text), 3);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(m.ReadInt8(), -3);
  int length = -1;
  // The contents run from the current position to the end, so after the last read the length is 0.
  // An array still comes back, and the caller frees it with delete[].
  char* rest = m.ContentsOfFile(&length);
  EXPECT_EQ(length, 0);
  delete[] rest;
  // Position 5 lies past the four integer bytes and the length byte, leaving the three letters and
  // 0xFD.
  m.Seek(Stream::SP_BEGIN, 5);
  rest = m.ContentsOfFile(&length);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(std::string(rest, 3), "abc");
  delete[] rest;
}

// A string whose length byte promises more than is left reads as empty and moves nothing further.
TEST(MemoryStreamTest, TruncatedStringReadsEmpty) {
  const unsigned char bytes[] = {5, 'a', 'b'};
  MemoryStream m(bytes, 3);
  char text[256];
  // Five bytes are promised and two remain, so the all-or-nothing read delivers none of them. The
  // text is still terminated, as the next check needs.
  EXPECT_EQ(m.ReadString(text), 0);
  EXPECT_STREQ(text, "");
}

TEST(MemoryStreamTest, ReallocBufferShrinksAndGrows) {
  MemoryStream m(kTen, 10);
  // Shrinking lowers the size to 4 and keeps the storage. Growing to 600 then reallocates with the
  // usual 512 spare, and the first four bytes must survive the move.
  m.ReallocBuffer(4);
  EXPECT_EQ(m.Size(), 4);
  EXPECT_EQ(m.Capacity(), 522u);
  m.ReallocBuffer(600);
  EXPECT_EQ(m.Size(), 600);
  EXPECT_EQ(m.Capacity(), 1112u);
  EXPECT_EQ(m.Buffer()[3], 3);
}

TEST(MemoryStreamTest, CopiesAFileStream) {
  testsupport::TempDir dir;
  auto paths = std::make_shared<host::Paths>((dir / "data").string(), dir.str());
  // Stream names resolve through the current Paths, a global setting. The previous one is kept so
  // that the end of the test can put it back for later tests.
  auto previous = host::Paths::SetCurrent(paths);
  {
    // The temporary ofstream is destroyed at the end of this statement, which flushes and closes
    // the file before the stream reads it.
    std::ofstream(dir / "data.bin", std::ios::binary) << "payload";
    Stream file("data.bin");
    // The file stream has not been opened here; the constructor reads it and leaves it closed. The
    // buffer gets exactly the 7 bytes of the file, without the 512 spare bytes.
    MemoryStream m(&file);
    EXPECT_EQ(m.Size(), 7);
    EXPECT_EQ(m.Capacity(), 7u);
    EXPECT_FALSE(file.IsOpen());
    char* text = m.ContentsOfFile();
    EXPECT_STREQ(text, "payload");
    delete[] text;

    Stream missing("missing.bin");
    // A file that cannot be opened gives an empty stream, as does a null pointer below, and reads
    // from it return 0.
    MemoryStream empty(&missing);
    EXPECT_EQ(empty.Size(), 0);
    EXPECT_EQ(empty.ReadInt8(), 0);
    MemoryStream none(static_cast<Stream*>(nullptr));
    EXPECT_EQ(none.Size(), 0);
  }
  host::Paths::SetCurrent(previous);
}

}  // namespace
