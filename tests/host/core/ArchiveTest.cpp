/*
 * Pins the binary form of Value trees from three sides: trees must survive Encode followed by
 * Decode, chosen values must give exact bytes, and damaged bytes must be refused with a particular
 * code. StrictDiff does the comparing of trees and returns an empty string when they match. The
 * file tests then take the same trees through WriteToFile and the readers, adding the file's mode
 * and its size bound.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "host/core/Archive.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/StoreFile.h"
#include "tests/host/core/StrictValue.h"
#include "tests/support/CollidingKeys.h"
#include "tests/support/TempDir.h"

namespace host {
namespace {

using testsupport::StrictDiff;

// Wraps the integer 7 in `depth` arrays of one element: Nested(0) is the bare 7 and Nested(2) is
// [[7]]. The depth limit is therefore tested in containers, with the leaf not counted.
Value Nested(int depth) {
  Value v(int64_t{7});
  for (int i = 0; i < depth; ++i) v = Value(ValueArray{v});
  return v;
}

TEST(ArchiveTest, RoundTripKeepsEveryTypeAndWidth) {
  // NaN is unequal to itself under ==, so the doubles case can pass only because StrictDiff does
  // not rely on plain equality for it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Value value;
  };
  // The integer cases sit on both sides of each change of width: 127 and -128 are the last values
  // that fit in one byte, 128 and -129 the first that need two. The same step is repeated at 16
  // and at 32 bits.
  const Case cases[] = {
      {"null", Value()},
      {"false", Value(false)},
      {"true", Value(true)},
      {"zero", Value(int64_t{0})},
      {"int8 edges", Value(ValueArray{Value(int64_t{127}), Value(int64_t{-128})})},
      {"int16 edges", Value(ValueArray{Value(int64_t{128}), Value(int64_t{-129}), Value(int64_t{32767}),
                                       Value(int64_t{-32768})})},
      {"int32 edges",
       Value(ValueArray{Value(int64_t{32768}), Value(int64_t{INT32_MAX}), Value(int64_t{INT32_MIN})})},
      {"int64 edges", Value(ValueArray{Value(int64_t{INT32_MAX} + 1), Value(int64_t{INT32_MIN} - 1),
                                       Value(std::numeric_limits<int64_t>::max()),
                                       Value(std::numeric_limits<int64_t>::min())})},
      {"doubles",
       Value(ValueArray{Value(0.0), Value(-0.0), Value(1.5), Value(1e300), Value(-inf), Value(nan)})},
      {"integral double stays double", Value(320.0)},
      {"strings", Value(ValueArray{Value(""), Value("h\xC3\xA9llo"), Value(std::string("a\0b", 3))})},
      {"data", Value(ValueArray{Value::Data(Bytes{}), Value::Data(Bytes{0, 1, 0xff, 0x80})})},
      {"dates", Value(ValueArray{Value::Date(0), Value::Date(-1.5), Value::Date(1.7e9 + 0.25)})},
      {"empty containers", Value(ValueArray{Value(ValueArray{}), Value(ValueDictionary{})})},
      {"dictionary order kept",
       Value(ValueDictionary{{"b", Value(1)}, {"a", Value(2)}, {"", Value("empty key")}})},
      {"keyed archive",
       Value(ValueDictionary{
           {"ScoresCache", Value(ValueArray{Value(ValueDictionary{{"board.1", Value(int64_t{1200})}}),
                                            Value(ValueDictionary{{"board.2", Value(int64_t{5})}})})},
           {"when", Value::Date(1.6e9)},
           {"blob", Value::Data(Bytes{1, 2, 3})},
           {"nested", Value(ValueDictionary{{"x", Value(ValueArray{Value(), Value(true)})}})}})},
      {"deepest allowed", Nested(Archive::kMaxDepth)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = Archive::Encode(c.value);
    ASSERT_FALSE(bytes.empty());
    Value back;
    ErrorPtr err = Archive::Decode(bytes, back);
    // The streamed text is evaluated only when the assertion fails, so err is not dereferenced
    // while it is null.
    ASSERT_EQ(err, nullptr) << err->description();
    EXPECT_EQ(StrictDiff(c.value, back), "");
  }
}

TEST(ArchiveTest, LayoutIsLittleEndianWithSmallestIntegerWidth) {
  // The byte after the four magic letters is the version: the corrupt input test sets it to 2 and
  // expects kBadVersion.
  const Bytes header = {'S', 'V', 'X', 'A', 1, 0};
  struct Case {
    const char* name;
    Value value;
    Bytes body;
  };
  // A body is a tag byte and then its payload, low byte first: -0x12345678 is 0xedcba988 in two's
  // complement, stored as 88 a9 cb ed. A string puts a four-byte length before its text. A
  // dictionary puts a four-byte count before its entries, and an entry is a key length, the key
  // without a tag, and a tagged value. Changing any of these bytes makes archives already on disk
  // unreadable.
  const Case cases[] = {
      {"int8", Value(int64_t{-2}), {0x10, 0xfe}},
      {"int16", Value(int64_t{0x1234}), {0x11, 0x34, 0x12}},
      {"int32", Value(int64_t{-0x12345678}), {0x12, 0x88, 0xa9, 0xcb, 0xed}},
      {"int64", Value(int64_t{0x0102030405060708}), {0x13, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"double", Value(1.0), {0x20, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
      {"string", Value("ab"), {0x30, 2, 0, 0, 0, 'a', 'b'}},
      {"dictionary", Value(ValueDictionary{{"k", Value(true)}}), {0x60, 1, 0, 0, 0, 1, 0, 0, 0, 'k', 0x02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes expected = header;
    expected.insert(expected.end(), c.body.begin(), c.body.end());
    EXPECT_EQ(Archive::Encode(c.value), expected);
  }
}

TEST(ArchiveTest, EncodeRefusesTreesDecodeWouldRefuse) {
  // Encode has no error to return, so an empty result is its refusal. The round trip test accepts
  // kMaxDepth itself, and the two together fix the limit from both sides.
  EXPECT_TRUE(Archive::Encode(Nested(Archive::kMaxDepth + 1)).empty());
  Value v;
  // Empty bytes are what a refused Encode hands back, so Decode must not read them as a valid
  // tree.
  ErrorPtr err = Archive::Decode(Bytes{}, v);
  ASSERT_NE(err, nullptr);
}

// Keys that all share one value of the standard library's hash (what a file can hold): a dictionary
// of them reads back whole and in order, and one of them named twice is refused. What they cost is
// measured in bench/CollidingKeysBench.cpp; the hash is held by tests/host/core/KeyedTablesTest.cpp.
TEST(ArchiveTest, KeysSharingOneStandardHashReadBackAndARepeatIsRefused) {
  const std::vector<std::string> keys = testsupport::CollidingKeys(2000);
  ValueDictionary entries;
  // The value is the key's index, so an entry paired with the wrong key shows up in StrictDiff.
  for (size_t i = 0; i < keys.size(); ++i) entries.append(keys[i], Value(static_cast<int64_t>(i)));
  const Value tree(std::move(entries));
  Bytes bytes = Archive::Encode(tree);
  Value back;
  ASSERT_EQ(Archive::Decode(bytes, back), nullptr);
  EXPECT_EQ(StrictDiff(back, tree), "");
  ASSERT_EQ(back.size(), keys.size());
  EXPECT_EQ(back.asDictionary().entries().back().first, keys.back());
  // The last key written over with the first (both 16 bytes): the same key twice.
  const std::string& last = keys.back();
  const auto at = std::search(bytes.begin(), bytes.end(), last.begin(), last.end());
  ASSERT_NE(at, bytes.end());
  // The equal length matters: counts, lengths and later offsets stay valid, which leaves the
  // repeated key as the one thing wrong and kDuplicateKey as the code to expect.
  std::copy(keys.front().begin(), keys.front().end(), at);
  const ErrorPtr err = Archive::Decode(bytes, back);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code(), Archive::kDuplicateKey);
}

// Puts a valid header before the body, so that a case is refused for its body alone.
Bytes WithHeader(std::initializer_list<uint8_t> body) {
  Bytes b = {'S', 'V', 'X', 'A', 1, 0};
  b.insert(b.end(), body);
  return b;
}

TEST(ArchiveTest, CorruptInputIsRefusedWithAnError) {
  Bytes tooDeep = {'S', 'V', 'X', 'A', 1, 0};
  // The bound is inclusive, so this opens kMaxDepth + 1 arrays of one element, one more than the
  // deepest tree allowed. The 0x00 after the loop is a complete value; without it the input would
  // also be cut short, and depth would not be its only fault.
  for (int i = 0; i <= Archive::kMaxDepth; ++i) tooDeep.insert(tooDeep.end(), {0x50, 1, 0, 0, 0});
  tooDeep.push_back(0x00);

  struct Case {
    const char* name;
    Bytes bytes;
    int64_t code;
  };
  // A length or count of 0xffffffff claims far more than the few bytes that follow and must end as
  // kTruncated. The two entries named 'k' hold different values, so a repeated key is refused
  // whatever it maps to.
  const Case cases[] = {
      {"empty", {}, Archive::kBadHeader},
      {"short header", {'S', 'V', 'X'}, Archive::kBadHeader},
      {"wrong magic", {'S', 'V', 'X', 'B', 1, 0, 0}, Archive::kBadHeader},
      {"newer version", {'S', 'V', 'X', 'A', 2, 0, 0}, Archive::kBadVersion},
      {"no root", WithHeader({}), Archive::kTruncated},
      {"unknown tag", WithHeader({0x7f}), Archive::kBadTag},
      {"int64 cut short", WithHeader({0x13, 1, 2, 3}), Archive::kTruncated},
      {"double cut short", WithHeader({0x20, 0, 0}), Archive::kTruncated},
      {"string length past end", WithHeader({0x30, 5, 0, 0, 0, 'a'}), Archive::kTruncated},
      {"data length 4 GiB", WithHeader({0x31, 0xff, 0xff, 0xff, 0xff, 1, 2}), Archive::kTruncated},
      {"array count 4 G", WithHeader({0x50, 0xff, 0xff, 0xff, 0xff, 0}), Archive::kTruncated},
      {"array element missing", WithHeader({0x50, 2, 0, 0, 0, 0x00}), Archive::kTruncated},
      {"dictionary count 4 G", WithHeader({0x60, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0}),
       Archive::kTruncated},
      {"key length past end", WithHeader({0x60, 1, 0, 0, 0, 9, 0, 0, 0, 'k', 0}), Archive::kTruncated},
      {"dictionary value missing", WithHeader({0x60, 1, 0, 0, 0, 1, 0, 0, 0, 'k'}), Archive::kTruncated},
      {"duplicate key", WithHeader({0x60, 2, 0, 0, 0, 1, 0, 0, 0, 'k', 0x01, 1, 0, 0, 0, 'k', 0x02}),
       Archive::kDuplicateKey},
      {"trailing byte", WithHeader({0x00, 0x00}), Archive::kTrailingBytes},
      {"too deep", tooDeep, Archive::kTooDeep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts out non-null, so the isNull check below proves that a failed Decode clears the result
    // and does not merely leave it alone.
    Value out("stale");
    ErrorPtr err = Archive::Decode(c.bytes, out);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->domain(), Archive::kErrorDomain);
    EXPECT_EQ(err->code(), c.code) << err->description();
    EXPECT_TRUE(out.isNull());
  }
}

TEST(ArchiveTest, EveryTruncationOfAnArchiveIsRefused) {
  // 1 << 40 does not fit in 32 bits, so the list holds an eight-byte integer beside text, a date
  // and data, and the cuts fall inside payloads of several kinds.
  Value tree(
      ValueDictionary{{"list", Value(ValueArray{Value(int64_t{1} << 40), Value("text"), Value::Date(5)})},
                      {"data", Value::Data(Bytes{9, 8, 7})}});
  Bytes bytes = Archive::Encode(tree);
  // Lengths 0 to 5 cut the header, 6 leaves a header with no root, and longer ones cut the body.
  // The full length is left out because it is valid.
  for (size_t n = 0; n < bytes.size(); ++n) {
    Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    Value out;
    EXPECT_NE(Archive::Decode(cut, out), nullptr) << "prefix of " << n << " bytes";
  }
}

TEST(ArchiveTest, FileRoundTripIsPrivate) {
  testsupport::TempDir dir;
  const std::string path = (dir / "scorescache.rms").string();
  Value root(
      ValueDictionary{{"ScoresCache", Value(ValueArray{Value(ValueDictionary{{"b", Value(int64_t{3})}})})}});
  ASSERT_EQ(Archive::WriteToFile(path, root), nullptr);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Value back;
  ASSERT_EQ(Archive::ReadFromFile(path, back), nullptr);
  EXPECT_EQ(StrictDiff(root, back), "");

  // `back` still holds the tree just read, so finding it null afterwards shows that a failed read
  // clears it.
  ErrorPtr err = Archive::ReadFromFile((dir / "missing").string(), back);
  ASSERT_NE(err, nullptr);
  EXPECT_TRUE(back.isNull());
}

// A store's archive reads back at the largest its writer takes: a file of exactly the bound the
// writer and the reader are given; one byte more is refused by the writer and the file stays.
TEST(ArchiveTest, AStoresArchiveReadsBackAtTheLargestItsWriterTakes) {
  ReleaseHoldsForTesting();
  testsupport::TempDir dir;
  const std::string path = (dir / "sessions").string();
  // One data value inside one array costs 16 bytes beyond the data: 6 of header, 5 for the array's
  // tag and count, 5 for the data's tag and length. tree(1) thus encodes to 17 bytes, and taking
  // off its one data byte leaves that overhead.
  auto tree = [](size_t size) { return Value(ValueArray{Value::Data(Bytes(size, 0x5A))}); };
  // The archive grows byte for byte with the data it holds: what it adds is found on a small one.
  const size_t size = Archive::kMaxFileBytes - (Archive::Encode(tree(1)).size() - 1);
  ASSERT_EQ(Archive::WriteToFile(path, tree(size)), nullptr);
  ASSERT_EQ(std::filesystem::file_size(path), Archive::kMaxFileBytes);
  Value back;
  // The reader's bound has to be inclusive like the writer's, or a store could save a file that it
  // then cannot load.
  ASSERT_EQ(Archive::ReadStoreArchive(path, back, "test"), ReadOutcome::kRead);
  ASSERT_TRUE(back.isArray());
  EXPECT_EQ(back.asArray().at(0).asData().size(), size);
  // Drops the tree just read before another of about the same size is built.
  back = Value();
  const ErrorPtr over = Archive::WriteToFile(path, tree(size + 1));
  ASSERT_NE(over, nullptr);
  EXPECT_EQ(over->code(), Archive::kTooLarge);
  EXPECT_EQ(std::filesystem::file_size(path), Archive::kMaxFileBytes);
}

}  // namespace
}  // namespace host
