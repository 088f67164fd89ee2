/*
 * Checks the character list file and the conversion of text into glyph numbers. A character's
 * position in the list is its glyph number, so the order of the list given to EncodeCharacterList
 * must match the one given to ToGlyphs. A line feed needs no list entry and becomes 254.
 */
#include <gtest/gtest.h>

#include "tests/tools/bundle/ByteHelpers.h"
#include "tools/bundle/CharacterList.h"

namespace bundle {
namespace {

using bundletest::B;
using bundletest::Code;
using bundletest::ErrorCode;

// The engine's own layout: space, '!', '-' at glyph 2 and the digits from glyph 3 on.
constexpr const char* kList = " !-0123456789";

TEST(CharacterListTest, BigEndianCountThenTwoBytesPerGlyph) {
  Encoded e = EncodeCharacterList(" !-0");
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.bytes, B({0x00, 0x04, 0x00, ' ', 0x00, '!', 0x00, '-', 0x00, '0'}));

  Encoded empty = EncodeCharacterList("");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.bytes, B({0, 0}));

  // 300 is 0x012C, so the high byte comes first, followed by two bytes for each of the 300
  // characters.
  Encoded big = EncodeCharacterList(std::string(300, 'x'));
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big.bytes[0], 0x01);
  EXPECT_EQ(big.bytes[1], 0x2C);
  EXPECT_EQ(big.bytes.size(), 2u + 600u);

  // One more than a 16-bit count can hold.
  EXPECT_EQ(ErrorCode(EncodeCharacterList(std::string(65536, 'x'))), Code(BundleError::kOutOfRange));
}

TEST(CharacterListTest, TextBecomesGlyphNumbers) {
  struct Case {
    const char* text;
    host::Bytes glyphs;
  };
  // With kList, '-' is at 2, '1' at 4 and '2' at 5, so "-12" gives 2, 4, 5.
  const Case cases[] = {
      {"", {}},
      {"-12", B({2, 4, 5})},
      {"0 !\n9", B({3, 0, 1, 254, 12})},
      {"\n\n", B({254, 254})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Encoded e = ToGlyphs(kList, c.text);
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e.bytes, c.glyphs);
  }
}

TEST(CharacterListTest, CharactersWithoutAUsableGlyphFailTheWholeText) {
  Encoded missing = ToGlyphs(kList, "12a");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error->code(), static_cast<int64_t>(BundleError::kInvalid));
  EXPECT_NE(missing.error->localizedDescription().find("0x61"), std::string::npos);
  EXPECT_TRUE(missing.bytes.empty());

  // Glyph numbers 254 and 255 mean line break and escape, so list positions from 254 on are unusable.
  std::string longList(254, 'a');
  // The 254 copies of 'a' fill positions 0 to 253, which puts 'b' at 254, the line break number.
  longList += 'b';
  EXPECT_EQ(ErrorCode(ToGlyphs(longList, "b")), Code(BundleError::kInvalid));
  EXPECT_TRUE(ToGlyphs(longList, "a").ok());
}

}  // namespace
}  // namespace bundle
