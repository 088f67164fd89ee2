// Bitmap fonts: the character list and font readers (with corrupt files), conversion, measuring,
// line breaking and its cache, the placement of glyphs by the drawing calls, and one pixel test
// through Mesa that draws text from a real texture pack.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/core/Log.h"
#include "host/gl/GlContext.h"
#include "host/gl/GlRecorder.h"
#include "host/gl/Screenshot.h"
#include "tests/vuz/legacy/FontFixtures.h"
#include "tests/vuz/legacy/GraphicsTestSupport.h"
#include "tools/bundle/LanguageIndex.h"
#include "tools/bundle/TextPack.h"
#include "tools/bundle/TexturePack.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/TextManager.h"
#include "vuz/legacy/TextureManager.h"

namespace {

using fontfixtures::Encode;
using fontfixtures::GlyphOf;
using fontfixtures::SmallFont;
using fontfixtures::Text;
using VUZ::Legacy::Font;
using VUZ::Legacy::Graphics;
using VUZ::Legacy::TFormatFont;

// Builds small fonts, character lists and glyph strings with the bundle writers, loads them into
// Font and compares measurements, line tables and drawn positions with numbers worked out by hand.
// The character list is static state shared by Font objects, so FontTest loads it before a test
// and releases it afterwards; a font cannot load without it. FontDrawTest adds a loaded
// RecordingFont that notes glyph positions, and FontTextIdTest adds a temporary bundle and a text
// manager for texts fetched by id. The expected numbers rest on SmallFont: advance 5, spacing 1,
// space 4, height 10. The pixel test stands outside these fixtures, so it sets up and releases the
// list itself.
constexpr int kTopLeft = Graphics::TOP | Graphics::LEFT;

// Records every glyph the font draws (composite parts included) before drawing it.
class RecordingFont : public Font {
 public:
  // One call of DrawFontLetter. The y is the baseline and not the top of the glyph: a line
  // anchored at top 50 is recorded at 58, because the line height of the small font is 8.
  struct Letter {
    int glyph;
    int x;
    int y;
    int colour;
    // EXPECT_EQ on whole vectors of letters needs this comparison; a new field takes part in it
    // automatically.
    bool operator==(const Letter&) const = default;
  };

  // Overriding the virtual call catches composite parts too, because the base method draws them
  // through this same method. The letter is noted before the base call, so a composite comes ahead
  // of its parts in the list.
  void DrawFontLetter(Graphics* g, int glyph, int x, int y, int colour) override {
    letters.push_back({glyph, x, y, colour});
    Font::DrawFontLetter(g, glyph, x, y, colour);
  }

  std::vector<int> Glyphs() const {
    std::vector<int> out;
    for (const Letter& l : letters) out.push_back(l.glyph);
    return out;
  }

  std::vector<Letter> letters;
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of RecordingFont. It makes a failed comparison show positions instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const RecordingFont::Letter& l) {
  return os << "{glyph " << l.glyph << " at " << l.x << "," << l.y << " colour " << l.colour << "}";
}

// The line pairs (last glyph, width) of a line table.
std::vector<std::pair<int, int>> Lines(const int16_t* table) {
  std::vector<std::pair<int, int>> out;
  // A table starts with four header entries: entries used, key (-1 without one), box width and
  // letter spacing. The pairs follow from index 4. "ab cd" in a box of 12 gives 8, -1, 12, 1, then
  // 2, 12 and 4, 11.
  for (int i = 0; i < Font::GetLineCount(table); ++i) out.emplace_back(table[4 + 2 * i], table[5 + 2 * i]);
  return out;
}

class FontTest : public ::testing::Test {
 protected:
  // The list must be there before a test loads a font or converts text, and derived fixtures have
  // to call this first for the same reason.
  void SetUp() override { fontfixtures::LoadCharList(); }
  void TearDown() override { Font::Release(); }

  // Returns void because ASSERT_GT needs that. A failed assertion leaves only this helper, so the
  // calling test goes on with a font that is not loaded.
  template <class F>
  void LoadSmall(F& font, const bundle::FontDescription& description = SmallFont()) {
    host::Bytes bytes = Encode(description);
    // The arguments after the size are image index, space width, letter spacing and font height.
    // The index 3 names no real texture here; it only has to be non-negative for the load to be
    // accepted.
    ASSERT_GT(font.internalLoadFont(bytes.data(), static_cast<int>(bytes.size()), 3, Font::kKeepFileValue,
                                    Font::kKeepFileValue, Font::kKeepFileValue),
              0);
  }
};

// --- The character list -------------------------------------------------------------------------

TEST_F(FontTest, CorruptCharacterListsLeaveNoList) {
  // A list is a two-byte count, high byte first, followed by two bytes for each character. The
  // fourth case announces 3 entries and holds 2; the fifth announces 2 and stops in the middle of
  // the second.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {0x00}},
      {"no characters", {0x00, 0x00}},
      {"fewer entries than announced", {0x00, 0x03, 0x00, 'a', 0x00, 'b'}},
      {"last entry cut", {0x00, 0x02, 0x00, 'a', 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp has already loaded a good list, which would otherwise make the checks for an absent
    // list meaningless.
    Font::Release();
    host::CaptureLog log;
    // For the empty case data() may be a null pointer, so the reader has to cope with null and
    // size 0.
    EXPECT_FALSE(Font::InitFromMemory(c.bytes.data(), static_cast<int>(c.bytes.size())));
    EXPECT_FALSE(Font::IsCharListLoaded());
    EXPECT_EQ(Font::ConvertToFontFormat("a", -1), nullptr);
    EXPECT_GT(log.Count(host::LogLevel::kWarning), 0u);
  }
}

TEST_F(FontTest, CharacterListIsReadOnceFromTheBundle) {
  Font::Release();
  // The variable has the name of the bundle namespace. Calls such as bundle::EncodeCharacterList
  // still compile, because a name in front of :: is looked up only among namespaces, types and
  // templates.
  fontfixtures::ScopedBundle bundle;
  EXPECT_FALSE(Font::Init("fontdesc"));  // not there yet

  bundle.Write("fontdesc", fontfixtures::CharListBytes());
  // The failed attempt above must leave nothing behind that stops a later Init from reading the
  // file.
  ASSERT_TRUE(Font::Init("fontdesc"));
  EXPECT_EQ(Font::cCharList_length, static_cast<int>(fontfixtures::kCharacters.size()));
  EXPECT_EQ(std::string(Font::cCharList_, Font::cCharList_length), fontfixtures::kCharacters);

  // A loaded list stays: another file is not read.
  bundle.Write("other", bundle::EncodeCharacterList("xyz").bytes);
  EXPECT_TRUE(Font::Init("other"));
  EXPECT_EQ(Font::cCharList_length, static_cast<int>(fontfixtures::kCharacters.size()));
}

TEST_F(FontTest, CharactersBeyondGlyph253CannotBeConverted) {
  // Glyph numbers 254 and 255 mean line break and escape, so a character listed only at 260 has
  // no glyph number of its own.
  Font::Release();
  // Indices 0 to 259 hold 'a', which puts 'Z' at index 260, more than one byte can hold. 'a'
  // converts to 0, its first place in the list.
  std::string list(260, 'a');
  list += 'Z';
  host::Bytes bytes = bundle::EncodeCharacterList(list).bytes;
  ASSERT_TRUE(Font::InitFromMemory(bytes.data(), static_cast<int>(bytes.size())));
  EXPECT_EQ(Font::ConvertToFontFormat("Z", -1), nullptr);
  std::unique_ptr<TFormatFont> a(Font::ConvertToFontFormat("a", -1));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->charAt(0), 0);
}

// --- Loading fonts ------------------------------------------------------------------------------

TEST_F(FontTest, ReadsPlainAndExtendedForms) {
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "extended" : "plain");
    bundle::FontDescription description = SmallFont(extended);
    host::Bytes bytes = Encode(description);
    Font font;
    int read = font.internalLoadFont(bytes.data(), static_cast<int>(bytes.size()), 7, Font::kKeepFileValue,
                                     Font::kKeepFileValue, Font::kKeepFileValue);
    // The return value is the number of bytes read: a header of 13 or 8 bytes plus 8 for each
    // glyph. SmallFont has 39 glyphs, so 325 bytes in the extended form and 320 in the plain one.
    EXPECT_EQ(read, (extended ? 13 : 8) + 8 * static_cast<int>(description.glyphs.size()));
    EXPECT_TRUE(font.IsLoaded());
    EXPECT_EQ(font.GetImageIndex(), 7);
    EXPECT_EQ(font.GetFontHeight(), 10);
    // The line height is derived from the font height and not equal to it: 10 gives 8 here, and 33
    // gives 26 in the next test. Both match four fifths rounded down.
    EXPECT_EQ(font.GetLineHeight(), 8);
    EXPECT_EQ(font.GetSpaceWidth(), 4);
    EXPECT_EQ(font.GetLetterSpacing(), 1);
    EXPECT_EQ(font.GetGlyphCount(), static_cast<int>(description.glyphs.size()));
    EXPECT_EQ(font.GetCompositeCount(), 0);
    int b = GlyphOf('b');
    EXPECT_EQ(font.GetGlyphAdvance(b), 5);
    EXPECT_EQ(font.GetGlyphHeight(b), 8);
    EXPECT_EQ(font.GetGlyphBaseline(b), 7);
    // SmallFont lays its cells out 32 to a row. 'b' is glyph 14, so its cell starts at x 112, y 0.
    EXPECT_EQ(font.GetGlyphTextureX(b), 8 * (b % 32));
    EXPECT_EQ(font.GetGlyphTextureY(b), 8 * (b / 32));
    EXPECT_EQ(font.GetGlyphComposite(b), -1);
    // Glyphs 0 and 1 are as wide as the space; a glyph the file leaves out is plain and empty.
    EXPECT_EQ(font.GetGlyphAdvance(0), 4);
    // The file has no records for the space and '_'. Their advance comes from the space width, so
    // it follows when an argument replaces that width.
    EXPECT_EQ(font.GetGlyphAdvance(1), 4);
    EXPECT_EQ(font.GetGlyphAdvance(GlyphOf('Z')), 0);
    EXPECT_EQ(font.GetGlyphComposite(GlyphOf('Z')), -1);
  }
}

TEST_F(FontTest, ArgumentsReplaceTheFileValuesUnlessMinus200) {
  host::Bytes bytes = Encode(SmallFont());
  Font font;
  // Negative spacing is a real value: -15 is taken as given, and only the marker kKeepFileValue
  // leaves the value of the file in place. This is why the marker lies far outside the usual
  // spacings.
  ASSERT_GT(font.internalLoadFont(bytes.data(), static_cast<int>(bytes.size()), 27, 22, -15, 33), 0);
  EXPECT_EQ(font.GetSpaceWidth(), 22);
  EXPECT_EQ(font.GetGlyphAdvance(0), 22);
  EXPECT_EQ(font.GetLetterSpacing(), -15);
  EXPECT_EQ(font.GetFontHeight(), 33);
  EXPECT_EQ(font.GetLineHeight(), 26);

  Font kept;
  ASSERT_GT(kept.internalLoadFont(bytes.data(), static_cast<int>(bytes.size()), 27, Font::kKeepFileValue, -3,
                                  Font::kKeepFileValue),
            0);
  EXPECT_EQ(kept.GetSpaceWidth(), 4);
  EXPECT_EQ(kept.GetLetterSpacing(), -3);
  EXPECT_EQ(kept.GetFontHeight(), 10);
}

TEST_F(FontTest, LoadReadsTheBundleFileOnce) {
  fontfixtures::ScopedBundle bundle;
  bundle.Write("FONT_0.bin", Encode(SmallFont()));
  bundle::FontDescription other = SmallFont();
  // A height unlike that of FONT_0.bin, so that the two files describe different fonts.
  other.height = 20;
  bundle.Write("FONT_1.bin", Encode(other));

  Font font;
  EXPECT_FALSE(font.Load("missing.bin", 1));
  EXPECT_FALSE(font.IsLoaded());
  // The failed load above must not count as loaded, or this call would return without reading the
  // file.
  ASSERT_TRUE(font.Load("FONT_0.bin", 27, 22, -15, 33));
  EXPECT_EQ(font.GetFontHeight(), 33);
  // Loading a loaded font does nothing.
  EXPECT_TRUE(font.Load("FONT_1.bin", 29));
  EXPECT_EQ(font.GetFontHeight(), 33);
  // Still 27 and not 29: the second Load reports success but changes neither the metrics nor the
  // image index.
  EXPECT_EQ(font.GetImageIndex(), 27);
}

TEST_F(FontTest, CorruptFontsAreNotLoaded) {
  bundle::FontDescription withComposite = SmallFont();
  // The one composite, 'A', is made of 'a' and an apostrophe that is moved right by 1 and up by 2.
  withComposite.composites.push_back({GlyphOf('A'), 5, 8, 7, {{GlyphOf('a'), 0, 0}, {GlyphOf('\''), 1, -2}}});
  host::Bytes plain = Encode(SmallFont(false));
  host::Bytes extended = Encode(SmallFont());
  host::Bytes composite = Encode(withComposite);
  // Both helpers take the bytes by value, so the encoded fonts stay whole for the cases that
  // follow.
  auto cut = [](host::Bytes b, size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  auto patch = [](host::Bytes b, size_t at, std::vector<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  // The single composite record is the last 10 bytes of the file. Its first byte is the glyph
  // number, and the byte at offset 7 is the glyph of its second part. The fixture list has 70
  // characters, so 100, 120 and 200 all lie beyond it.
  const size_t compositeAt = composite.size() - 10;
  struct Case {
    const char* name;
    host::Bytes bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"plain header cut", host::Bytes(plain.begin(), plain.begin() + 5)},
      {"extended header cut", host::Bytes(extended.begin(), extended.begin() + 9)},
      {"last glyph record cut", cut(extended, 1)},
      {"composite record cut", cut(composite, 3)},
      {"glyph count overstated", patch(extended, 7, {0x01, 0x00})},
      {"composite count overstated", patch(composite, 9, {0x00, 0x09})},
      {"glyph beyond the character list", patch(extended, 13, {200})},
      {"composite beyond the character list", patch(composite, compositeAt, {100})},
      {"composite part beyond the character list", patch(composite, compositeAt + 7, {120})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::CaptureLog log;
    Font font;
    EXPECT_EQ(font.internalLoadFont(c.bytes.data(), static_cast<int>(c.bytes.size()), 3, Font::kKeepFileValue,
                                    Font::kKeepFileValue, Font::kKeepFileValue),
              -1);
    EXPECT_FALSE(font.IsLoaded());
    // In the case with the last record cut, the record of 'a' was complete and came earlier. A
    // failed load must therefore also drop what it had already read, not just report -1.
    EXPECT_EQ(font.GetGlyphAdvance(GlyphOf('a')), 0);
    EXPECT_TRUE(log.Contains("font", "Font")) << log.text();
  }
}

TEST_F(FontTest, FontsNeedTheCharacterListAndAnImageIndex) {
  host::Bytes bytes = Encode(SmallFont());
  Font font;
  // An image index of -1 is refused even though the bytes and the character list are good.
  EXPECT_EQ(font.internalLoadFont(bytes.data(), static_cast<int>(bytes.size()), -1, Font::kKeepFileValue,
                                  Font::kKeepFileValue, Font::kKeepFileValue),
            -1);
  Font::Release();
  EXPECT_EQ(font.internalLoadFont(bytes.data(), static_cast<int>(bytes.size()), 3, Font::kKeepFileValue,
                                  Font::kKeepFileValue, Font::kKeepFileValue),
            -1);
  EXPECT_FALSE(font.IsLoaded());
}

TEST_F(FontTest, DestroyingOneFontKeepsTheSharedCharacterList) {
  auto first = std::make_unique<Font>();
  auto second = std::make_unique<Font>();
  LoadSmall(*first);
  LoadSmall(*second);
  // The list is static and belongs to no single font. If a destructor released it, the second font
  // could no longer convert or measure text.
  first.reset();
  EXPECT_TRUE(Font::IsCharListLoaded());
  std::unique_ptr<TFormatFont> converted(Font::ConvertToFontFormat("ab", -1));
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(second->GetStringWidth("ab"), 11);
  char* back = Font::ConvertFromFontFormat(converted.get());
  EXPECT_STREQ(back, "ab");
  // The text comes back in an array made with new[], which the caller has to free; this also holds
  // for the empty string returned for null.
  delete[] back;
}

// --- Conversion ---------------------------------------------------------------------------------

TEST_F(FontTest, ConvertsTextToGlyphNumbers) {
  // A length of -1 converts up to the terminator, while a positive length stops early, as with
  // "abc" and 2 below. The newline has no entry in the list and becomes the line break number.
  std::unique_ptr<TFormatFont> fmt(Font::ConvertToFontFormat("a-1\n", -1));
  ASSERT_NE(fmt, nullptr);
  ASSERT_EQ(fmt->Length(), 4);
  EXPECT_EQ(fmt->charAt(0), GlyphOf('a'));
  EXPECT_EQ(fmt->charAt(1), 2);
  EXPECT_EQ(fmt->charAt(2), 4);
  EXPECT_EQ(fmt->charAt(3), TFormatFont::kLineBreak);

  std::unique_ptr<TFormatFont> part(Font::ConvertToFontFormat("abc", 2));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->Length(), 2);

  // One character outside the list fails the whole conversion; no shortened string comes back.
  EXPECT_EQ(Font::ConvertToFontFormat("a#b", -1), nullptr);
  EXPECT_EQ(Font::ConvertToFontFormat(nullptr, -1), nullptr);
}

TEST_F(FontTest, SharedBufferConversionRefusesWhatItCannotHold) {
  // Failure shows here as length 0 and not as null, unlike the allocating conversion. Each result
  // is read before the next call, since the calls share one buffer.
  EXPECT_EQ(Font::ConvertToFontFormatStatic("ab", -1)->Length(), 2);
  EXPECT_EQ(Font::ConvertToFontFormatStatic("a#", -1)->Length(), 0);
  // Exactly the capacity still fits, and one character more is refused whole instead of being cut.
  std::string full(Font::kStaticBufferCapacity, 'a');
  EXPECT_EQ(Font::ConvertToFontFormatStatic(full.c_str(), -1)->Length(), Font::kStaticBufferCapacity);
  std::string over(Font::kStaticBufferCapacity + 1, 'a');
  EXPECT_EQ(Font::ConvertToFontFormatStatic(over.c_str(), -1)->Length(), 0);
}

TEST_F(FontTest, ConvertsGlyphsBackToText) {
  TFormatFont fmt(6);
  // The escape takes the following glyph with it, so 99 vanishes as its argument. 250 is dropped
  // because the list ends at glyph 69.
  const uint8_t glyphs[] = {static_cast<uint8_t>(GlyphOf('a')),
                            TFormatFont::kLineBreak,
                            TFormatFont::kEscape,
                            99,
                            static_cast<uint8_t>(GlyphOf('b')),
                            250};
  for (int i = 0; i < 6; ++i) fmt.setChar(i, glyphs[i]);
  fmt.setChar(6, 1);  // outside: ignored
  char* text = Font::ConvertFromFontFormat(&fmt);
  EXPECT_STREQ(text, "a\nb");  // the escape pair and a glyph beyond the list are not characters
  delete[] text;
  char* none = Font::ConvertFromFontFormat(nullptr);
  EXPECT_STREQ(none, "");
  delete[] none;
}

// --- Measuring ----------------------------------------------------------------------------------

TEST_F(FontTest, MeasuresSubStrings) {
  Font font;
  LoadSmall(font);
  // The width is the sum of advance plus spacing over the range, less one spacing. "ab" gives 6 +
  // 6 - 1 = 11. A line break adds the space width without spacing, so "a\nb" gives 6 + 4 + 6 - 1 =
  // 15. Ends outside the text are clamped. An empty range still loses one spacing: -1 at spacing
  // 1, and 3 at spacing -3.
  struct Case {
    std::string text;
    int first;
    int last;
    int spacing;
    int width;
  };
  const Case cases[] = {
      {"ab", 0, 1, 1, 11},  {"a b", 0, 2, 1, 16},    {"a\nb", 0, 2, 1, 15}, {"abc", 1, 1, 1, 5},
      {"abc", 2, 0, 1, -1}, {"abc", 0, 99, 1, 17},   {"abc", -5, 0, 1, 5},  {"ab", 0, 1, -2, 8},
      {"", 0, 0, 1, -1},    {"a b", 0, 2, -15, -16}, {"abc", 2, 0, -3, 3},  {"abc", 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.first) + ".." + std::to_string(c.last));
    font.SetLetterSpacing(c.spacing);
    auto fmt = Text(c.text);
    EXPECT_EQ(font.GetSubStringWidth(fmt.get(), c.first, c.last), c.width);
  }
  font.SetLetterSpacing(1);
  EXPECT_EQ(font.GetStringWidth("ab"), 11);
  EXPECT_EQ(font.GetStringWidth("a#"), 0);
  // The whole-string form gives 0 for empty text, whereas the range form above gives -1 for it.
  EXPECT_EQ(font.GetStringWidth(""), 0);
  EXPECT_EQ(font.GetStringWidth(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(font.GetStringWidth(static_cast<const TFormatFont*>(nullptr)), 0);
}

TEST_F(FontTest, EscapesTakeNoWidth) {
  Font font;
  LoadSmall(font);
  TFormatFont fmt(4);
  fmt.setChar(0, static_cast<uint8_t>(GlyphOf('a')));
  fmt.setChar(1, TFormatFont::kEscape);
  // This glyph is the argument of the escape, so its advance of 5 must not count.
  fmt.setChar(2, static_cast<uint8_t>(GlyphOf('z')));
  fmt.setChar(3, static_cast<uint8_t>(GlyphOf('b')));
  EXPECT_EQ(font.GetStringWidth(&fmt), 11);
  std::unique_ptr<int16_t[]> table(font.CalculateStringSize(&fmt, 100));
  // The line table gives 12 where the string width is 11: a line closed by the end of the text
  // keeps the spacing after its last glyph.
  EXPECT_EQ(Lines(table.get()), (std::vector<std::pair<int, int>>{{3, 12}}));
}

// --- Line breaking ------------------------------------------------------------------------------

TEST_F(FontTest, BreaksTextIntoLines) {
  Font font;
  LoadSmall(font);
  using L = std::vector<std::pair<int, int>>;
  // Each pair is the index of the last glyph and the line width. With "ab cd" in 12, the width
  // reaches 17 at the space, over the limit of 13, so the line ends at index 2 with the 12
  // measured before the space. The next line starts from an empty range of width -1 and ends at -1
  // + 6 + 6 = 11. In a box of 3 the first 'a' is already too wide, which gives an empty line
  // ending at index -1.
  struct Case {
    const char* name;
    std::string text;
    int width;
    L lines;
  };
  const Case cases[] = {
      {"fits", "ab cd", 100, {{4, 29}}},
      {"breaks at the space", "ab cd", 12, {{2, 12}, {4, 11}}},
      {"three words", "ab cd ef", 12, {{2, 12}, {5, 11}, {7, 11}}},
      {"word wider than the box is cut", "abcd", 12, {{1, 11}, {3, 11}}},
      {"long word after a break is cut", "ab cdefg", 12, {{2, 12}, {4, 11}, {6, 11}, {7, 5}}},
      {"box narrower than a glyph", "abc", 3, {{-1, -1}, {0, 5}, {1, 5}, {2, 5}}},
      {"line breaks, one empty line", "a\n\nb", 100, {{1, 6}, {2, 0}, {3, 6}}},
      {"trailing line break", "a\n", 100, {{1, 6}}},
      {"empty text", "", 100, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fmt = Text(c.text);
    std::unique_ptr<int16_t[]> table(font.CalculateStringSize(fmt.get(), c.width));
    EXPECT_EQ(table[0], 4 + 2 * static_cast<int>(c.lines.size()));
    // Entry 1 is the cache key. A table computed directly has none and carries -1.
    EXPECT_EQ(table[1], -1);
    EXPECT_EQ(table[2], c.width);
    EXPECT_EQ(table[3], 1);
    EXPECT_EQ(Lines(table.get()), c.lines);
    EXPECT_EQ(font.GetStringNbLines(fmt.get(), c.width), static_cast<int>(c.lines.size()));
  }
}

TEST_F(FontTest, LineTablesStayWithinSixteenBits) {
  Font font;
  LoadSmall(font);
  // 20,000 line breaks would need more table entries than 16 bits count: the table stops growing.
  TFormatFont fmt(20000);
  // A complete table would need 4 + 2 * 20000 = 40004 entries, and a signed 16-bit count ends at
  // 32767.
  for (int i = 0; i < fmt.Length(); ++i) fmt.setChar(i, TFormatFont::kLineBreak);
  std::unique_ptr<int16_t[]> table(font.CalculateStringSize(&fmt, 50));
  EXPECT_GT(table[0], 4);
  EXPECT_EQ(Font::GetLineCount(table.get()), (table[0] - 4) / 2);
  EXPECT_LE(Font::GetLineCount(table.get()), (32767 - 4) / 2);
}

// The line breaking of the font against a second implementation written straight from the
// rules (widths of glyph ranges less one letter spacing, also when the range is empty), over
// random texts of words, spaces, line breaks and glyphs without width, at several spacings.
std::vector<std::pair<int, int>> ReferenceLines(const std::vector<int>& text, const std::vector<int>& advance,
                                                int spaceWidth, int spacing, int width) {
  const int n = static_cast<int>(text.size());
  // Measures an inclusive range with its ends clamped to the text. An empty range yields minus one
  // spacing, and the line widths after a wrap depend on exactly that value. Escapes are not
  // handled, because the random alphabet contains none.
  auto sub = [&](int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, n - 1);
    int sum = 0;
    for (int i = first; i <= last; ++i)
      sum += text[i] == TFormatFont::kLineBreak ? spaceWidth : advance[text[i]] + spacing;
    return sum - spacing;
  };
  std::vector<std::pair<int, int>> lines;
  // A lastBreak of 0 means that no break was found yet. A space at index 0 looks the same and so
  // is not used as a break.
  int lineStart = 0, lineWidth = 0, lastBreak = 0, widthAtBreak = 0;
  for (int p = 0; p < n; ++p) {
    const int g = text[p];
    if (g == TFormatFont::kLineBreak) {
      // A forced line keeps the trailing spacing in its width, so "a\n" yields 6 and not 5.
      lines.emplace_back(p, lineWidth);
      lineWidth = 0;
      lastBreak = p;
      widthAtBreak = 0;
      lineStart = p + 1;
      continue;
    }
    if (g == 0) {
      // Taken before the space is added, so that the space a line breaks at does not count in its
      // width.
      widthAtBreak = lineWidth;
      lastBreak = p;
    }
    lineWidth += advance[g] + spacing;
    // Each glyph so far has brought its spacing along, including the last, so the limit is raised
    // by one spacing. "ab" sums to 12 and still fits a box of 11.
    if (lineWidth > width + spacing) {
      // Without a space since the previous line end, the word is cut before the current glyph. The
      // second test catches a lastBreak that was already used; breaking there again would add a
      // line without moving forward.
      if (lastBreak == 0 || (!lines.empty() && lastBreak == lines.back().first)) {
        lastBreak = p - 1;
        widthAtBreak = sub(lineStart, p - 1);
      }
      lines.emplace_back(lastBreak, widthAtBreak);
      lineStart = lastBreak + 1;
      // The current glyph is already behind the loop, so the new line has to start with whatever
      // lies between the break and it, measured afresh.
      lineWidth = sub(lineStart, p);
    }
  }
  // Text ending in a line break leaves lineStart at n, so no empty last line is added.
  if (n > 0 && lineStart != n) lines.emplace_back(n - 1, lineWidth);
  return lines;
}

TEST_F(FontTest, LineBreakingAgreesWithAReferenceOverRandomTextsAndSpacings) {
  Font font;
  LoadSmall(font);
  const bundle::FontDescription description = SmallFont();
  // Glyph numbers are bytes, so 256 entries cover them. Glyphs without a record, such as ',', keep
  // advance 0 but still add the spacing.
  std::vector<int> advance(256, 0);
  for (const auto& glyph : description.glyphs) advance[glyph.glyph] = glyph.advance;
  advance[0] = advance[1] = description.spaceWidth;
  // Letters, the space, a line break, '_' (the space width) and ',' (no glyph: no width).
  const std::vector<int> alphabet = {
      GlyphOf('a'), GlyphOf('m'), GlyphOf('z'), GlyphOf('7'), 0, 0, 0, TFormatFont::kLineBreak,
      GlyphOf('_'), GlyphOf(',')};
  // With a fixed seed mt19937 gives the same numbers on every platform. The remainder is used
  // instead of a standard distribution, whose results may differ between libraries, so a reported
  // round can be repeated.
  std::mt19937 rng(20240611);
  int compared = 0;
  for (int spacing : {-10, -1, 0, 1, 10}) {
    font.SetLetterSpacing(spacing);
    for (int round = 0; round < 1500; ++round) {
      const int length = static_cast<int>(rng() % 40);
      // Widths run from -5 to 64, so boxes of negative width and boxes narrower than a glyph are
      // compared as well.
      const int width = static_cast<int>(rng() % 70) - 5;
      std::vector<int> text;
      TFormatFont fmt(length);
      for (int i = 0; i < length; ++i) {
        text.push_back(alphabet[rng() % alphabet.size()]);
        fmt.setChar(i, static_cast<uint8_t>(text.back()));
      }
      std::unique_ptr<int16_t[]> table(font.CalculateStringSize(&fmt, width));
      ASSERT_EQ(Lines(table.get()), ReferenceLines(text, advance, description.spaceWidth, spacing, width))
          << "spacing " << spacing << ", width " << width << ", round " << round;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 7500);
}

TEST_F(FontTest, HashCodesOfPlainStrings) {
  EXPECT_EQ(Font::GetStringHashCode("ab"), 21920);
  EXPECT_EQ(Font::GetStringHashCode(""), 20484);
  // As a signed byte 0xE9 is -23, as an unsigned one 233, so reading the characters as unsigned
  // would change the hash.
  EXPECT_EQ(Font::GetStringHashCode("\xE9"), 20527);  // characters count as signed bytes
  std::string longText(500, 'z');
  int key = Font::GetStringHashCode(longText.c_str());
  // Keys lie from 20480 to 53247, also for a text long enough to overflow a careless sum.
  EXPECT_GE(key, 20480);
  EXPECT_LE(key, 20480 + 32767);
}

TEST_F(FontTest, CacheReusesOnlyTheSameTextKeyWidthAndSpacing) {
  Font font;
  LoadSmall(font);
  auto first = Text("ab cd");
  auto second = Text("abcdefgh");

  int16_t* table = font.PrecalcTextSize(first.get(), 7, 12);
  EXPECT_EQ(table[1], 7);
  // The same pointer shows that the table was reused. It belongs to the font, unlike the result of
  // CalculateStringSize, so it is not freed here.
  EXPECT_EQ(font.PrecalcTextSize(first.get(), 7, 12), table);
  EXPECT_EQ(font.GetPrecalcPosForText(7, false), 0);
  EXPECT_EQ(font.GetPrecalcPosForText(8, false), -1);

  // Another width, another spacing, or another text under the same key: computed again.
  EXPECT_EQ(font.PrecalcTextSize(first.get(), 7, 100)[2], 100);
  font.SetLetterSpacing(2);
  EXPECT_EQ(font.PrecalcTextSize(first.get(), 7, 100)[3], 2);
  font.SetLetterSpacing(1);
  EXPECT_EQ(Lines(font.PrecalcTextSize(second.get(), 7, 12)),
            (std::vector<std::pair<int, int>>{{1, 11}, {3, 11}, {5, 11}, {7, 11}}));

  // Two texts in turn: each gets its own table (one slot).
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Font::GetLineCount(font.PrecalcTextSize(first.get(), 1, 12)), 2);
    EXPECT_EQ(Font::GetLineCount(font.PrecalcTextSize(second.get(), 2, 12)), 4);
  }
  EXPECT_EQ(font.GetTextNbLines(first.get(), 1, 12), 2);
  EXPECT_EQ(font.GetTextNbLines("ab cd ef", 12), 3);
  // The plain-string form stores its table under the hash of the text. The lookup returns the slot
  // number, 0 here, or -1 if the key is not cached.
  EXPECT_EQ(font.GetPrecalcPosForText(Font::GetStringHashCode("ab cd ef"), false), 0);

  // Evicting frees the slot.
  EXPECT_EQ(font.GetPrecalcPosForText(99, true), 0);
  EXPECT_EQ(font.GetPrecalcPosForText(Font::GetStringHashCode("ab cd ef"), false), -1);
}

// --- Placement of glyphs --------------------------------------------------------------------------

class FontDrawTest : public FontTest {
 protected:
  // The base part loads the character list, without which LoadSmall would fail.
  void SetUp() override {
    FontTest::SetUp();
    LoadSmall(font);
  }

  // Members are built in this order and destroyed in reverse, so the recorder is there before
  // graphics and font and outlives both.
  host::gl::GlRecorder recorder;
  Graphics graphics{480, 320};
  RecordingFont font;
};

TEST_F(FontDrawTest, AnchorsPlaceALine) {
  using V = std::vector<RecordingFont::Letter>;
  const int a = GlyphOf('a');
  const int b = GlyphOf('b');
  // "ab" is 11 wide, so centring moves it left by 11 / 2 = 5 to 95 and right alignment by 11 to
  // 89. Vertically the recorded baseline is 50 + 8 for top, 50 for baseline, 50 - 10 + 8 = 48 for
  // bottom and 50 - 5 + 8 = 53 for the centre.
  struct Case {
    const char* name;
    int anchor;
    V letters;
  };
  const Case cases[] = {
      {"top left", kTopLeft, {{a, 100, 58, -1}, {b, 106, 58, -1}}},
      {"no anchor", 0, {{a, 100, 58, -1}, {b, 106, 58, -1}}},
      {"centre", Graphics::HCENTER | Graphics::TOP, {{a, 95, 58, -1}, {b, 101, 58, -1}}},
      {"right", Graphics::RIGHT | Graphics::TOP, {{a, 89, 58, -1}, {b, 95, 58, -1}}},
      {"baseline", Graphics::BASELINE | Graphics::LEFT, {{a, 100, 50, -1}, {b, 106, 50, -1}}},
      {"bottom", Graphics::BOTTOM | Graphics::LEFT, {{a, 100, 48, -1}, {b, 106, 48, -1}}},
      {"vertical centre", Graphics::VCENTER | Graphics::LEFT, {{a, 100, 53, -1}, {b, 106, 53, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    font.letters.clear();
    font.DrawString(&graphics, "ab", 100, 50, c.anchor, -1);
    EXPECT_EQ(font.letters, c.letters);
  }
}

TEST_F(FontDrawTest, SpacesLineBreaksAndEscapesAdvanceAsMeasured) {
  const int a = GlyphOf('a');
  const int b = GlyphOf('b');
  font.DrawString(&graphics, "a b", 0, 0, kTopLeft, 0x12345678);
  // A space goes through DrawFontLetter like a letter and advances 4 + 1, which puts 'b' at 11.
  EXPECT_EQ(font.letters, (std::vector<RecordingFont::Letter>{
                              {a, 0, 8, 0x12345678}, {0, 6, 8, 0x12345678}, {b, 11, 8, 0x12345678}}));
  font.letters.clear();
  auto withBreak = Text("a\nb");
  font.DrawString(&graphics, withBreak.get(), 0, 0, kTopLeft);
  // A line break inside a single drawn line is not drawn and advances by the space width alone: 6
  // + 4 = 10. It does not start a new line here.
  EXPECT_EQ(font.letters, (std::vector<RecordingFont::Letter>{{a, 0, 8, -1}, {b, 10, 8, -1}}));
  font.letters.clear();
  const uint8_t escaped[] = {static_cast<uint8_t>(a), TFormatFont::kEscape, 7, static_cast<uint8_t>(b)};
  font.DrawSpecialString(&graphics, escaped, 0, 0, 4, kTopLeft, -1);
  EXPECT_EQ(font.letters, (std::vector<RecordingFont::Letter>{{a, 0, 8, -1}, {b, 6, 8, -1}}));
}

TEST_F(FontDrawTest, NothingIsDrawnOutsideTheText) {
  auto fmt = Text("ab");
  // The last index is inclusive, so 2 is already outside "ab". Drawing refuses such a range
  // altogether, while GetSubStringWidth clamps it.
  font.DrawSubString(&graphics, fmt.get(), 0, 0, 0, 2, kTopLeft, -1);
  font.DrawSubString(&graphics, fmt.get(), 0, 0, 2, 1, kTopLeft, -1);
  font.DrawSubString(&graphics, fmt.get(), 0, 0, -1, 1, kTopLeft, -1);
  font.DrawString(&graphics, "a#", 0, 0, kTopLeft, -1);  // not convertible
  font.DrawSpecialString(&graphics, nullptr, 0, 0, 3, kTopLeft, -1);
  EXPECT_TRUE(font.letters.empty());
}

TEST_F(FontDrawTest, DrawSubStringKeepsTheClip) {
  graphics.SetClip(10, 20, 30, 40);
  font.DrawString(&graphics, "ab", 0, 0, kTopLeft, -1);
  EXPECT_EQ(graphics.GetClipX(), 10);
  EXPECT_EQ(graphics.GetClipY(), 20);
  EXPECT_EQ(graphics.GetClipWidth(), 30);
  EXPECT_EQ(graphics.GetClipHeight(), 40);
}

TEST_F(FontDrawTest, NumbersUseTheDigitGlyphs) {
  // A digit d is glyph d + 3 and the minus sign is glyph 2, so -305 becomes 2, 6, 3, 8. INT_MIN is
  // included because its positive counterpart does not fit an int, which breaks a plain negation.
  struct Case {
    int n;
    std::vector<int> glyphs;
  };
  const Case cases[] = {
      {0, {3}},
      {42, {7, 5}},
      {-305, {2, 6, 3, 8}},
      {INT_MIN, {2, 5, 4, 7, 10, 7, 11, 6, 9, 7, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    font.letters.clear();
    font.DrawNumber(&graphics, c.n, 0, 0, kTopLeft);
    EXPECT_EQ(font.Glyphs(), c.glyphs);
  }
}

TEST_F(FontDrawTest, DrawTextShiftsOnceAndDrawsWhite) {
  auto fmt = Text("abc");
  // Draws glyphs 1 to 2, "bc", which are 11 wide and so start at 100 - 5 = 95. If both DrawText
  // and the method it calls applied the anchor, the text would start at 90.
  font.DrawText(&graphics, fmt.get(), 1, 2, 100, 50, Graphics::HCENTER);
  EXPECT_EQ(font.letters,
            (std::vector<RecordingFont::Letter>{{GlyphOf('b'), 95, 58, -1}, {GlyphOf('c'), 101, 58, -1}}));
  font.letters.clear();
  font.DrawText(&graphics, fmt.get(), 100, 50, Graphics::RIGHT);
  EXPECT_EQ(font.letters.front().x, 100 - 17);
}

TEST_F(FontDrawTest, CompositeGlyphsDrawTheirParts) {
  bundle::FontDescription description = SmallFont();
  const int A = GlyphOf('A');
  const int B = GlyphOf('B');
  const int C = GlyphOf('C');
  // The second part carries the offset from the first: with 'A' at 10, 20 the apostrophe lands at
  // 12, 16.
  description.composites.push_back({A, 5, 12, 11, {{GlyphOf('a'), 0, 0}, {GlyphOf('\''), 2, -4}}});
  description.composites.push_back({B, 5, 12, 11, {{GlyphOf('b'), 1, 0}, {GlyphOf('.'), -3, 2}}});
  description.composites.push_back({C, 5, 12, 11, {{C, 0, 0}, {C, 0, 0}}});  // refers to itself
  RecordingFont composite;
  LoadSmall(composite, description);
  EXPECT_EQ(composite.GetCompositeCount(), 3);
  EXPECT_EQ(composite.GetGlyphComposite(A), 0);
  EXPECT_EQ(composite.GetGlyphComposite(B), 1);
  EXPECT_EQ(composite.GetGlyphAdvance(A), 5);

  composite.DrawFontLetter(&graphics, A, 10, 20, -1);
  EXPECT_EQ(composite.letters,
            (std::vector<RecordingFont::Letter>{
                {A, 10, 20, -1}, {GlyphOf('a'), 10, 20, -1}, {GlyphOf('\''), 12, 16, -1}}));
  composite.letters.clear();
  // A negative x offset of the second part moves the first part right instead.
  composite.DrawFontLetter(&graphics, B, 10, 20, -1);
  // The offset of -3 moves 'b' to 10 + 3 = 13 and leaves '.' at 10, so nothing reaches left of the
  // drawing position. The first part's own x offset of 1 does not appear in the result.
  EXPECT_EQ(composite.letters, (std::vector<RecordingFont::Letter>{
                                   {B, 10, 20, -1}, {GlyphOf('b'), 13, 20, -1}, {GlyphOf('.'), 10, 22, -1}}));
  composite.letters.clear();
  // A composite made of itself stops at the nesting bound: 1 + 2 + 4 + 8 + 16 calls.
  composite.DrawFontLetter(&graphics, C, 0, 0, -1);
  EXPECT_EQ(composite.letters.size(), 31u);
}

// --- Boxes --------------------------------------------------------------------------------------

TEST_F(FontDrawTest, BoxesPlaceTheirLines) {
  using V = std::vector<RecordingFont::Letter>;
  const int a = GlyphOf('a');
  const int b = GlyphOf('b');
  const int c = GlyphOf('c');
  const int d = GlyphOf('d');
  // In a box of 12, "ab cd" makes lines of width 12 and 11, set 10 plus the line space apart.
  // Alignment uses the table width, which leaves out the space at the break: the lone 'c' is 5
  // wide and starts at 6 - 2 = 4 centred and 12 - 5 = 7 right. For vertical centring only lines
  // that fit count: in height 15 that is one, with its top at 2 and baseline at 10. The result is
  // false when lines were left out.
  struct Case {
    const char* name;
    std::string text;
    int h;
    int anchor;
    int firstLine;
    int lineSpace;
    bool fitted;
    V letters;
  };
  const Case cases[] = {
      {"top left",
       "ab cd",
       100,
       kTopLeft,
       0,
       0,
       true,
       {{a, 0, 8, -1}, {b, 6, 8, -1}, {0, 12, 8, -1}, {c, 0, 18, -1}, {d, 6, 18, -1}}},
      {"line space",
       "ab cd",
       100,
       kTopLeft,
       0,
       5,
       true,
       {{a, 0, 8, -1}, {b, 6, 8, -1}, {0, 12, 8, -1}, {c, 0, 23, -1}, {d, 6, 23, -1}}},
      {"box too low", "ab cd", 15, kTopLeft, 0, 0, false, {{a, 0, 8, -1}, {b, 6, 8, -1}, {0, 12, 8, -1}}},
      {"from the second line", "ab cd", 100, kTopLeft, 1, 0, true, {{c, 0, 8, -1}, {d, 6, 8, -1}}},
      {"first line past the end", "ab cd", 100, kTopLeft, 2, 0, true, {}},
      {"centred",
       "ab c",
       100,
       Graphics::HCENTER | Graphics::TOP,
       0,
       0,
       true,
       {{a, 0, 8, -1}, {b, 6, 8, -1}, {0, 12, 8, -1}, {c, 4, 18, -1}}},
      {"right",
       "ab c",
       100,
       Graphics::RIGHT | Graphics::TOP,
       0,
       0,
       true,
       {{a, 0, 8, -1}, {b, 6, 8, -1}, {0, 12, 8, -1}, {c, 7, 18, -1}}},
      {"vertical centre",
       "ab cd",
       100,
       Graphics::VCENTER | Graphics::LEFT,
       0,
       0,
       true,
       {{a, 0, 48, -1}, {b, 6, 48, -1}, {0, 12, 48, -1}, {c, 0, 58, -1}, {d, 6, 58, -1}}},
      {"vertical centre, box lower than the text",
       "ab cd",
       15,
       Graphics::VCENTER | Graphics::LEFT,
       0,
       0,
       false,
       {{a, 0, 10, -1}, {b, 6, 10, -1}, {0, 12, 10, -1}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The line space stays with the font, so it is set for each case, including those that use 0.
    font.SetLineSpace(k.lineSpace);
    // The glyph-string form (fresh table) and the plain-string form (cached table) agree.
    auto fmt = Text(k.text);
    font.letters.clear();
    EXPECT_EQ(font.DrawTextInBox(&graphics, fmt.get(), 0, 0, 12, k.h, k.anchor, k.firstLine), k.fitted);
    EXPECT_EQ(font.letters, k.letters);
    font.letters.clear();
    EXPECT_EQ(font.DrawTextInBox(&graphics, k.text.c_str(), 0, 0, 12, k.h, k.anchor, k.firstLine, -1),
              k.fitted);
    EXPECT_EQ(font.letters, k.letters);
    font.letters.clear();
    EXPECT_EQ(font.DrawTextInBox(&graphics, k.text.c_str(), VUZ::Types::DRect(0, 0, 12, k.h), k.anchor,
                                 k.firstLine),
              k.fitted);
    EXPECT_EQ(font.letters, k.letters);
  }
}

TEST_F(FontDrawTest, BoxOfACutWordDrawsTheEmptyFirstLineAsNothing) {
  font.DrawTextInBox(&graphics, "abc", 0, 0, 3, 100, kTopLeft, 0, -1);
  // The table starts with the pair -1, -1, a line without glyphs, so drawing must accept a last
  // index of -1.
  EXPECT_EQ(font.Glyphs(), (std::vector<int>{GlyphOf('a'), GlyphOf('b'), GlyphOf('c')}));
  EXPECT_EQ(font.letters[0].y, 18);  // the first, empty line takes its place
}

// --- Fitting ------------------------------------------------------------------------------------

TEST_F(FontTest, StringFitShortensWithDots) {
  Font font;
  LoadSmall(font);
  // Text exactly as wide as the limit is shortened too: "abcdefgh" is 47 wide and becomes
  // "abcde..." at 47. Three dots are the least that remains, even if they are too wide, as at 10.
  // A buffer size of -1 keeps the result within the original length, so "ab" becomes two dots;
  // with a size of 8 there is room for the third.
  struct Case {
    const char* in;
    int maxWidth;
    int bufferSize;
    const char* out;
  };
  const Case cases[] = {
      {"abc", 100, -1, "abc"},     {"abc", 17, -1, "..."}, {"abcdefgh", 30, -1, "ab..."},
      {"abcdefgh", 10, -1, "..."}, {"ab", 2, -1, ".."},    {"ab", 2, 8, "..."},
      {"a", 2, -1, "."},           {"", 0, -1, ""},        {"abcdefgh", 47, -1, "abcde..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " in " + std::to_string(c.maxWidth));
    char buffer[32];
    // The filler shows up in the comparison if dots are written over the old terminator and no new
    // one follows.
    std::memset(buffer, 'X', sizeof buffer);
    std::strcpy(buffer, c.in);
    font.StringFit(buffer, c.maxWidth, c.bufferSize);
    EXPECT_STREQ(buffer, c.out);
  }
}

TEST(FontPutDotsTest, OverwritesAtMostTheWholeString) {
  char six[] = "abcdef";
  VUZ::Legacy::putdots(six);
  EXPECT_STREQ(six, "abc...");
  char two[] = "ab";
  VUZ::Legacy::putdots(two);
  EXPECT_STREQ(two, "..");
  char none[] = "";
  VUZ::Legacy::putdots(none);
  EXPECT_STREQ(none, "");
}

// --- Texts by id ----------------------------------------------------------------------------------

class FontTextIdTest : public FontDrawTest {
 protected:
  // The order matters: the bundle member has already installed its folder as the current path, the
  // texts file is then written, and only after that can the manager load pack 0. The instance is
  // set because the font is given just an id and no manager.
  void SetUp() override {
    FontDrawTest::SetUp();
    bundle::TextsDescription texts;
    // Ids follow the order in the pack: 0 is "ab cd" and 1 is "abc". The second language has other
    // texts under the same ids.
    texts.languages.push_back({{{0, {fontfixtures::Glyphs("ab cd"), fontfixtures::Glyphs("abc")}}}});
    texts.languages.push_back({{{0, {fontfixtures::Glyphs("abcdefgh ij"), fontfixtures::Glyphs("a")}}}});
    bundle.Write("texts", bundle::EncodeTexts(texts).bytes);
    manager.Initialize(4, 1);
    VUZ::Legacy::TextManager::setInstance(&manager);
    ASSERT_TRUE(manager.TextPackLoad(0));
  }
  void TearDown() override {
    // The global pointer refers to a member of this fixture and has to be cleared before the
    // manager is destroyed.
    VUZ::Legacy::TextManager::setInstance(nullptr);
    FontDrawTest::TearDown();
  }

  fontfixtures::ScopedBundle bundle;
  VUZ::Legacy::TextManager manager;
};

TEST_F(FontTextIdTest, MeasuresAndDrawsTextsById) {
  EXPECT_EQ(font.GetStringWidth(1), 17);
  // An id without a text measures 0, like a null string.
  EXPECT_EQ(font.GetStringWidth(3), 0);  // no such text
  EXPECT_EQ(font.GetStringNbLines(0, 12), 2);
  font.DrawText(&graphics, 1, 10, 0, kTopLeft);
  EXPECT_EQ(font.letters.size(), 3u);
  EXPECT_EQ(font.letters[0].x, 10);
  font.letters.clear();
  EXPECT_TRUE(font.DrawTextInBox(&graphics, 0, VUZ::Types::DRect(0, 0, 12, 100), kTopLeft, 0));
  EXPECT_EQ(font.letters.size(), 5u);
}

TEST_F(FontTextIdTest, BoxTableIsRecomputedAfterALanguageChange) {
  EXPECT_TRUE(font.DrawTextInBox(&graphics, 0, 0, 0, 12, 1000, kTopLeft, 0));
  EXPECT_EQ(font.letters.size(), 5u);
  // Text 0 becomes "abcdefgh ij", which has 11 glyphs with its space. Line ends kept from "ab cd"
  // would stop at index 4 and draw only 5.
  manager.SetTextLanguage(1, 0, 0);
  font.letters.clear();
  // Same id, box and spacing, but another text: every glyph of the new text is drawn.
  EXPECT_TRUE(font.DrawTextInBox(&graphics, 0, 0, 0, 12, 1000, kTopLeft, 0));
  EXPECT_EQ(font.letters.size(), 11u);
}

// --- Pixels -------------------------------------------------------------------------------------

TEST(FontPixelTest, DrawsGlyphsFromTheTexturePack) {
  // Device class 3: 480 x 320 points on as many pixels.
  legacytest::DeviceClassScope device("3");
  const int w = VUZ::Common::HardwareDevice::GetScreenWidth();
  const int h = VUZ::Common::HardwareDevice::GetScreenHeight();
  // The probes below are in pixels and the drawing calls in points, so they match only at a scale
  // of 1.
  ASSERT_EQ(VUZ::Common::HardwareDevice::GetLogicScreenScale(), 1.0f);
  std::string error;
  // The context comes before the textures and is declared outside their block, so it still exists
  // when they are destroyed.
  auto context = host::gl::GlContext::CreateHeadless({w, h, true}, &error);
  ASSERT_NE(context, nullptr) << error;

  fontfixtures::LoadCharList();
  fontfixtures::ScopedBundle bundle;
  // One 32 x 8 image: a red, a green and a white 8 x 8 cell, then a transparent one.
  bundle::TextureImage image;
  image.format = bundle::PixelFormat::kRGBA8888;
  image.width = 32;
  image.height = 8;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Dividing x by 8 selects the cell, and the rows are appended from top to bottom.
      const uint8_t cells[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}};
      image.texels.insert(image.texels.end(), cells[x / 8], cells[x / 8] + 4);
    }
  }
  bundle::TexturePackDescription pack;
  pack.entries.push_back({"font.png", image, bundle::BlockStorage::kCompressed});
  bundle::Encoded packBytes = bundle::EncodeTexturePack(pack);
  ASSERT_TRUE(packBytes.ok());
  bundle.Write("pack.bin", packBytes.bytes);

  // The cells of 'a', 'b' and 'c' begin at texture x 0, 8 and 16. A baseline of 8 equals the line
  // height for font height 10, so a glyph drawn with a top anchor at 30 covers rows 30 to 37.
  bundle::FontDescription description;
  description.height = 10;
  description.spaceWidth = 4;
  description.letterSpacing = 2;
  description.glyphs = {
      {GlyphOf('a'), 8, 8, 0, 0, 8}, {GlyphOf('b'), 8, 8, 8, 0, 8}, {GlyphOf('c'), 8, 8, 16, 0, 8}};
  bundle.Write("FONT_0.bin", Encode(description));

  {
    VUZ::Legacy::TextureManager textures;
    ASSERT_TRUE(textures.OpenBinaryPack("pack.bin", Stream::FT_BUNDLE));
    textures.LoadTexture(0);
    ASSERT_NE(textures.GetImage(0), nullptr);
    // Glyphs take their image from this shared manager; index 0 given to Load below is the image
    // loaded above. The pointer is reset before textures goes out of scope.
    Graphics::SetTextureManager(&textures);

    Font font;
    ASSERT_TRUE(font.Load("FONT_0.bin", 0));
    Graphics graphics(w, h);
    VUZ::Types::Color black(0, 0, 0, 255);
    graphics.InitGraphics(black);
    graphics.BeginFrame();
    // The glyphs take the colour they are given, -1 opaque white, whatever the context's colour:
    // a text under a translucent colour is drawn opaque.
    graphics.SetColor(VUZ::Types::Color(255, 255, 255, 120));
    // 'a' covers columns 20 to 27. After the spacing of 2, 'b' starts at 30, which leaves 28 and
    // 29 black.
    font.DrawString(&graphics, "ab", 20, 30, kTopLeft, -1);
    // The colour is alpha, red, green, blue from the high byte down and multiplies the texels. The
    // cell of 'c' is white, so the tint appears unchanged.
    font.DrawString(&graphics, "c", 60, 30, kTopLeft, static_cast<int>(0xFF00FFFF));  // cyan
    // At scale 2 the glyph covers 16 x 16 pixels, columns 100 to 115 and rows 30 to 45. The probe
    // at 114, 44 lies just inside and the one at 117 just outside.
    font.DrawStringS(&graphics, "a", 100, 30, kTopLeft, 2.0f, -1);
    graphics.EndFrame();
    // Has to happen while the context is current and after EndFrame, so that the drawing above is
    // in the frame.
    host::gl::RgbaImage pixels = host::gl::ReadPixels(0, 0, w, h);
    Graphics::SetTextureManager(nullptr);

    struct Probe {
      const char* what;
      int x;
      int y;
      std::array<uint8_t, 4> rgba;
    };
    const Probe probes[] = {
        {"a", 23, 33, {255, 0, 0, 255}},
        {"a, top left", 20, 30, {255, 0, 0, 255}},
        {"b after the spacing", 33, 33, {0, 255, 0, 255}},
        {"gap between a and b", 28, 33, {0, 0, 0, 255}},
        {"above a", 23, 29, {0, 0, 0, 255}},
        {"below a", 23, 38, {0, 0, 0, 255}},
        {"c tinted", 63, 33, {0, 255, 255, 255}},
        {"scaled a", 110, 40, {255, 0, 0, 255}},
        {"scaled a, far corner", 114, 44, {255, 0, 0, 255}},
        {"right of scaled a", 117, 33, {0, 0, 0, 255}},
    };
    for (const Probe& p : probes) {
      SCOPED_TRACE(p.what);
      std::array<uint8_t, 4> got = pixels.At(p.x, p.y);
      // Only red, green and blue are compared, with a tolerance of 3 for rounding; the alpha of
      // the frame is left unchecked.
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], p.rgba[i], 3) << "channel " << i;
    }
  }
  // This test has no FontTest fixture to release the shared list for it.
  Font::Release();
}

}  // namespace
