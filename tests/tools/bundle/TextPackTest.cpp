#include <gtest/gtest.h>

#include "tests/tools/bundle/ByteHelpers.h"
#include "tools/bundle/TextPack.h"

namespace bundle {
namespace {

using bundletest::B;
using bundletest::Code;
using bundletest::ErrorCode;

TEST(TextPackTest, HandWorkedTwoLanguagesTwoPacks) {
  TextsDescription texts;
  texts.languages = {
      {{{0, {B({1, 2}), B({})}}, {2, {B({254})}}}},
      {{{0, {B({3}), B({4, 5, 6})}}, {2, {B({})}}}},
  };
  Encoded e = EncodeTexts(texts);
  ASSERT_TRUE(e.ok()) << e.error->description();
  // Offsets count from the byte after the value that holds them:
  //   language 0 block at 0 + 2 + 2 = 4, language 1 block at 2 + 2 + 21 = 25;
  //   language 0 records at 4 + 2 + 2 = 8 and 6 + 2 + 10 = 18; language 1 at 27 + 2 = 29 and 29 + 12 = 41.
  const host::Bytes expected = B({
      0x00, 0x02, 0x00, 0x15,                                           // language table
      0x00, 0x02, 0x00, 0x0A,                                           // language 0 pack table
      0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 1,   2,    0x00, 0x00,        // ids 0-1
      0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 254,                          // id 2
      0x00, 0x02, 0x00, 0x0C,                                           // language 1 pack table
      0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 3,   0x00, 0x03, 4,    5, 6,  // ids 0-1
      0x00, 0x02, 0x00, 0x01, 0x00, 0x00,                               // id 2
  });
  EXPECT_EQ(e.bytes, expected);
}

TEST(TextPackTest, NoLanguagesGiveAnEmptyFile) {
  Encoded e = EncodeTexts({});
  ASSERT_TRUE(e.ok());
  EXPECT_TRUE(e.bytes.empty());
}

TEST(TextPackTest, LayoutsThe16BitOffsetsCannotReachAreRefused) {
  struct Case {
    const char* name;
    TextsDescription texts;
    BundleError code;
  };
  auto text = [](size_t n) { return host::Bytes(n, 7); };
  // Pack 1's record lies 33,000 bytes after its signed 16-bit offset.
  TextsDescription farPack;
  farPack.languages = {{{{0, {text(33000)}}, {1, {text(1)}}}}};
  // Language 1's block lies 90,000 bytes after its unsigned 16-bit offset.
  TextsDescription farLanguage;
  farLanguage.languages = {{{{0, {text(1)}}, {1, {text(30000), text(30000), text(30000)}}}},
                           {{{0, {text(1)}}, {4, {text(1)}}}}};
  TextsDescription longText;
  longText.languages = {{{{0, {text(32768)}}}}};
  TextsDescription manyTexts;
  manyTexts.languages = {{{{0, std::vector<host::Bytes>(32768)}}}};
  TextsDescription negativeId;
  negativeId.languages = {{{{-1, {text(1)}}}}};
  TextsDescription bigId;
  bigId.languages = {{{{32768, {text(1)}}}}};
  TextsDescription unevenPacks;
  unevenPacks.languages = {{{{0, {}}, {1, {}}}}, {{{0, {}}}}};
  const Case cases[] = {
      {"pack record beyond 32767", farPack, BundleError::kOutOfRange},
      {"language block beyond 65535", farLanguage, BundleError::kOutOfRange},
      {"text of 32768 glyphs", longText, BundleError::kOutOfRange},
      {"32768 texts in a pack", manyTexts, BundleError::kOutOfRange},
      {"negative first id", negativeId, BundleError::kOutOfRange},
      {"first id over 16 bits", bigId, BundleError::kOutOfRange},
      {"languages with different pack counts", unevenPacks, BundleError::kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Encoded e = EncodeTexts(c.texts);
    EXPECT_EQ(ErrorCode(e), Code(c.code)) << (e.error ? e.error->description() : "no error");
  }

  // The largest reachable layout still works: a last pack record may be long.
  TextsDescription longLast;
  longLast.languages = {{{{0, {text(10)}}, {1, {text(32767), text(32767)}}}}};
  EXPECT_TRUE(EncodeTexts(longLast).ok());
}

}  // namespace
}  // namespace bundle
