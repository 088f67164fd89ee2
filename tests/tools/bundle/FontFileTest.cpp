/*
 * Checks EncodeFont in both of its forms against hand-written bytes. The plain form is a header
 * followed by glyph records; the extended form starts with "FAC", adds a composite count to the
 * header and puts the composite records after the glyph records. Multi-byte numbers are
 * big-endian. The tests build on Sample(), whose glyph records are identical in both forms and are
 * therefore kept once, in kGlyphRecords.
 */
#include <gtest/gtest.h>

#include "tests/tools/bundle/ByteHelpers.h"
#include "tools/bundle/FontFile.h"

namespace bundle {
namespace {

using bundletest::B;
using bundletest::Cat;
using bundletest::Code;
using bundletest::ErrorCode;

FontDescription Sample(bool extended) {
  FontDescription font;
  font.extended = extended;
  font.height = 12;
  font.spaceWidth = 4;
  font.letterSpacing = -1;
  // The values make byte order and sign visible: 0x0102 and 300 need both bytes of their field,
  // and -2 needs a signed one.
  font.glyphs = {{3, 7, 10, 0x0102, 0x0304, -2}, {4, 5, 9, 300, 0, 0}};
  return font;
}

// Eight bytes per glyph: three single bytes, two 16-bit numbers and a signed byte. In the second
// record 300 is 01 2C; in the first -2 is FE.
const host::Bytes kGlyphRecords = B({3, 7, 10, 0x01, 0x02, 0x03, 0x04, 0xFE,  //
                                     4, 5, 9, 0x01, 0x2C, 0x00, 0x00, 0x00});

TEST(FontFileTest, PlainForm) {
  Encoded e = EncodeFont(Sample(false));
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.bytes, Cat({B({12, 0, 4,      // height, unused, space width
                             0xFF,          // letter spacing
                             0x00, 0x02,    // glyph records
                             0x00, 0x00}),  // kept value
                          kGlyphRecords}));
}

TEST(FontFileTest, ExtendedFormWithCompositeGlyphs) {
  FontDescription font = Sample(true);
  FontComposite accented;
  accented.glyph = 20;
  accented.advance = 7;
  accented.height = 12;
  accented.baseline = 2;
  accented.parts[0] = {3, 0, 0};
  // The second part has a negative offset to show that part offsets are signed bytes: -3 is
  // written as 0xFD.
  accented.parts[1] = {40, 1, -3};
  font.composites = {accented};
  Encoded e = EncodeFont(font);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.bytes, Cat({B("FAC"),
                          B({12, 0, 4, 0xFF,  //
                             0x00, 0x02,      // glyph records
                             0x00, 0x01,      // composite records
                             0x00, 0x00}),    // kept value
                          kGlyphRecords,      //
                          B({20, 7, 12, 2, 3, 0, 0, 40, 1, 0xFD})}));
  // The extended header puts the letter spacing at 6 and the glyph count at 7.
  EXPECT_EQ(e.bytes[6], 0xFF);
  // The count is 16 bits, high byte first, so its low byte with the value 2 sits at 8.
  EXPECT_EQ(e.bytes[8], 2);
}

TEST(FontFileTest, ValuesOutsideTheirFieldsAreRefused) {
  struct Case {
    const char* name;
    void (*change)(FontDescription&);
    BundleError code;
  };
  // Limits follow the field type: an unsigned byte stops at 255, while the signed letter spacing
  // stops at -128 and a signed advance at 127. A composite in the plain form is kInvalid instead,
  // since that header has no count for it.
  const Case cases[] = {
      {"composite in the plain form",
       [](FontDescription& f) {
         f.extended = false;
         f.composites.resize(1);
       },
       BundleError::kInvalid},
      {"glyph number 256", [](FontDescription& f) { f.glyphs[0].glyph = 256; }, BundleError::kOutOfRange},
      {"advance 128", [](FontDescription& f) { f.glyphs[1].advance = 128; }, BundleError::kOutOfRange},
      {"texture x over 16 bits", [](FontDescription& f) { f.glyphs[0].textureX = 70000; },
       BundleError::kOutOfRange},
      {"height 256", [](FontDescription& f) { f.height = 256; }, BundleError::kOutOfRange},
      {"letter spacing -129", [](FontDescription& f) { f.letterSpacing = -129; }, BundleError::kOutOfRange},
      {"composite part offset 200",
       [](FontDescription& f) {
         // A default composite is enough, because only the offset of 200 breaks a limit, that of a
         // signed byte.
         f.composites.resize(1);
         f.composites[0].parts[1].x = 200;
       },
       BundleError::kOutOfRange},
      {"65536 glyph records", [](FontDescription& f) { f.glyphs.resize(65536); }, BundleError::kOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts in the extended form so that the composite offset case reaches the field check; the
    // first case switches the form back itself.
    FontDescription font = Sample(true);
    c.change(font);
    EXPECT_EQ(ErrorCode(EncodeFont(font)), Code(c.code));
  }
}

}  // namespace
}  // namespace bundle
