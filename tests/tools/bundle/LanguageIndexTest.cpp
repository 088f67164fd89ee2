/*
 * Checks the language index: a count byte, a name table size byte, then one record per language
 * with its number, a big-endian 16-bit name length and the name. The size byte is one less than
 * the number of name slots, so a table of size 1 has room for two names. Left unset, it follows
 * from the language count, and an empty index writes zero for both bytes.
 */
#include <gtest/gtest.h>

#include "tests/tools/bundle/ByteHelpers.h"
#include "tools/bundle/LanguageIndex.h"

namespace bundle {
namespace {

using bundletest::B;
using bundletest::Cat;
using bundletest::Code;
using bundletest::ErrorCode;

TEST(LanguageIndexTest, CountTableSizeThenRecords) {
  LanguageIndexDescription index;
  index.languages = {{0, "English"}, {3, "Fran"}};
  Encoded e = EncodeLanguageIndex(index);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.bytes, Cat({B({2, 1}), B({0, 0x00, 0x07}), B("English"), B({3, 0x00, 0x04}), B("Fran")}));

  // A size set by hand is written as given when it is larger than needed: 5 instead of the 1 that
  // two languages require.
  index.nameTableSize = 5;
  Encoded roomy = EncodeLanguageIndex(index);
  ASSERT_TRUE(roomy.ok());
  EXPECT_EQ(roomy.bytes[1], 5);

  Encoded none = EncodeLanguageIndex({});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.bytes, B({0, 0}));

  // Names are counted with 16 bits, so they may pass 255 bytes.
  LanguageIndexDescription longName;
  longName.languages = {{1, std::string(300, 'x')}};
  Encoded e2 = EncodeLanguageIndex(longName);
  ASSERT_TRUE(e2.ok());
  // The length follows the count, the size and the language number, so it sits at 3 and 4; 300 is
  // 0x012C.
  EXPECT_EQ(e2.bytes[3], 0x01);
  EXPECT_EQ(e2.bytes[4], 0x2C);
}

TEST(LanguageIndexTest, IndexesNoReaderCouldHoldAreRefused) {
  struct Case {
    const char* name;
    LanguageIndexDescription index;
    BundleError code;
  };
  LanguageIndexDescription crowded;
  crowded.languages = {{0, "a"}, {1, "b"}, {2, "c"}};
  crowded.nameTableSize = 1;  // room for 2 names only
  LanguageIndexDescription tooMany;
  // The names and numbers are valid, so only the count, one above what a byte holds, can cause the
  // refusal.
  tooMany.languages.assign(256, Language{0, "x"});
  LanguageIndexDescription badNumber;
  badNumber.languages = {{256, "x"}};
  LanguageIndexDescription hugeName;
  hugeName.languages = {{0, std::string(65536, 'x')}};
  // Too few slots is a contradiction within the description and gives kInvalid; the other cases
  // are numbers too wide for their field.
  const Case cases[] = {
      {"more languages than name slots", crowded, BundleError::kInvalid},
      {"256 languages", tooMany, BundleError::kOutOfRange},
      {"language number 256", badNumber, BundleError::kOutOfRange},
      {"name of 65536 bytes", hugeName, BundleError::kOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorCode(EncodeLanguageIndex(c.index)), Code(c.code));
  }
}

}  // namespace
}  // namespace bundle
