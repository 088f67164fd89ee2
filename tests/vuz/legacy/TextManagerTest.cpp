// Texts: the language index and the text packs read from a bundle made with the bundle writers,
// loading and reloading packs by language, texts by id, and corrupt files that must leave no
// languages or no texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/core/Log.h"
#include "tests/vuz/legacy/FontFixtures.h"
#include "tools/bundle/LanguageIndex.h"
#include "tools/bundle/TextPack.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/TextManager.h"
#include "vuz/types/MemoryStream.h"

namespace {

using fontfixtures::Glyphs;
using VUZ::Legacy::Font;
using VUZ::Legacy::TextManager;
using VUZ::Legacy::TFormatFont;

// Font::ConvertFromFontFormat hands back a new[] array that the caller owns, so the text is copied
// into a std::string before the array is freed with delete[].
std::string Str(const TFormatFont* fmt) {
  char* text = Font::ConvertFromFontFormat(fmt);
  std::string out(text);
  delete[] text;
  return out;
}

// Two languages of three packs: pack 0 holds ids 0-1, pack 1 ids 2-4 (one of them empty), pack 2
// id 7. Language 1 writes the same ids with other words.
bundle::TextsDescription TwoLanguages() {
  bundle::TextsDescription texts;
  // A text's id is its pack's first id plus its position: "quit" is the third text of the pack
  // that starts at 2, so its id is 2 + 2 = 4. Ids 5 and 6 fall in the gap before pack 2.
  texts.languages.push_back({{{0, {Glyphs("hello"), Glyphs("two\nlines")}},
                              {2, {Glyphs("play"), Glyphs(""), Glyphs("quit")}},
                              {7, {Glyphs("last")}}}});
  texts.languages.push_back({{{0, {Glyphs("hallo"), Glyphs("zwei\nzeilen")}},
                              {2, {Glyphs("spielen"), Glyphs(""), Glyphs("ende")}},
                              {7, {Glyphs("letzte")}}}});
  return texts;
}

// Each test starts with a language index "I" and a text file "texts" in its own bundle and a
// manager that has loaded neither. Tests replace, cut or remove these files to see what the
// manager reads and when.
class TextManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fontfixtures::LoadCharList();
    bundle::LanguageIndexDescription index;
    // The numbers 1 and 3 differ from the positions 0 and 1, so a mix-up of position and number
    // shows up in the checks.
    index.languages = {{1, "English"}, {3, "Deutsch"}};
    bundle::Encoded indexBytes = bundle::EncodeLanguageIndex(index);
    // A failed ASSERT leaves SetUp at once, and gtest then skips the test body but still runs
    // TearDown.
    ASSERT_TRUE(indexBytes.ok());
    bundle.Write("I", indexBytes.bytes);
    bundle::Encoded texts = bundle::EncodeTexts(TwoLanguages());
    ASSERT_TRUE(texts.ok());
    // Kept so that tests can cut or patch the encoded file without building it again.
    textBytes = texts.bytes;
    bundle.Write("texts", textBytes);
    // Room for ids 0 to 9 and packs 0 to 2; the out-of-range checks in the tests rest on these two
    // numbers.
    manager.Initialize(10, 3);
  }
  void TearDown() override { Font::Release(); }

  fontfixtures::ScopedBundle bundle;
  host::Bytes textBytes;
  TextManager manager;
};

TEST_F(TextManagerTest, ReadsTheLanguageIndex) {
  EXPECT_EQ(manager.LoadLanguageIndex(), 2);
  EXPECT_EQ(manager.GetLanguageCount(), 2);
  EXPECT_EQ(manager.GetLanguageNumber(0), 1);
  EXPECT_EQ(manager.GetLanguageNumber(1), 3);
  EXPECT_EQ(Str(manager.GetLanguageName(0)), "English");
  EXPECT_EQ(Str(manager.GetLanguageName(1)), "Deutsch");
  EXPECT_EQ(manager.GetLanguageName(2), nullptr);
  EXPECT_EQ(manager.GetLanguageNumber(-1), -1);
  // A fresh start forgets the languages.
  manager.Initialize(10, 3);
  EXPECT_EQ(manager.GetLanguageCount(), 0);
  EXPECT_EQ(manager.GetLanguageName(0), nullptr);
}

TEST_F(TextManagerTest, LanguageNamesOutsideTheCharacterListAreNull) {
  bundle::LanguageIndexDescription index;
  // The literal is split because a hex escape takes in every hex digit after it: the "a" of "ais"
  // would otherwise become part of \xE7.
  index.languages = {{0,
                      "Fran\xE7"
                      "ais"},
                     {1, "Dansk"}};
  bundle.Write("I", bundle::EncodeLanguageIndex(index).bytes);
  // A name that cannot be converted still counts as a language; only its own name is null, and the
  // next one reads normally.
  EXPECT_EQ(manager.LoadLanguageIndex(), 2);
  EXPECT_EQ(manager.GetLanguageName(0), nullptr);
  EXPECT_EQ(Str(manager.GetLanguageName(1)), "Dansk");
}

TEST_F(TextManagerTest, LoadsPacksOfTheCurrentLanguage) {
  manager.SetTextLanguage(0, 0, 0);
  EXPECT_FALSE(manager.IsLoaded());
  for (int pack = 0; pack < 3; ++pack) EXPECT_TRUE(manager.TextPackLoad(pack));
  EXPECT_TRUE(manager.IsLoaded());
  EXPECT_EQ(manager.GetVUZString(0), VUZ::Types::String("hello"));
  EXPECT_EQ(manager.GetVUZString(1), VUZ::Types::String("two\nlines"));
  EXPECT_EQ(manager.GetVUZString(4), VUZ::Types::String("quit"));
  EXPECT_EQ(manager.GetVUZString(7), VUZ::Types::String("last"));
  EXPECT_EQ(manager.GetPackFirstId(1), 2);
  EXPECT_EQ(manager.GetPackTextCount(1), 3);

  // A text of length 0 is an empty glyph string.
  ASSERT_NE(manager.GetText(3), nullptr);
  EXPECT_EQ(manager.GetText(3)->Length(), 0);

  // GetString hands out a copy the caller owns.
  std::unique_ptr<TFormatFont> copy(manager.GetString(0));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), manager.GetText(0));
  EXPECT_TRUE(copy->SameGlyphs(manager.GetText(0)));
  std::unique_ptr<char[]> text(manager.ConvertTextToString(1));
  EXPECT_STREQ(text.get(), "two\nlines");
}

TEST_F(TextManagerTest, MissingTextsAreEmpty) {
  ASSERT_TRUE(manager.TextPackLoad(0));
  // Ids 5 and 6 belong to no pack, 7 to one not loaded, 10 and -1 lie outside the table.
  for (int id : {5, 6, 7, 10, -1}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(manager.GetText(id), nullptr);
    // Unlike GetText, which gives null, GetString returns an empty object for a missing id, and
    // the caller has to delete that one too.
    std::unique_ptr<TFormatFont> copy(manager.GetString(id));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Length(), 0);
    EXPECT_EQ(manager.GetVUZString(id).Length(), 0);
    std::unique_ptr<char[]> text(manager.ConvertTextToString(id));
    EXPECT_STREQ(text.get(), "");
  }
}

TEST_F(TextManagerTest, APackLoadedInTheLanguageIsNotReadAgain) {
  ASSERT_TRUE(manager.TextPackLoad(0));
  const TFormatFont* before = manager.GetText(0);
  // The file is gone: a second load in the same language does not read it.
  bundle.Write("texts", {});
  EXPECT_TRUE(manager.TextPackLoad(0));
  EXPECT_EQ(manager.GetText(0), before);
}

TEST_F(TextManagerTest, ChangingTheLanguageReloadsExactlyTheLoadedPacks) {
  ASSERT_TRUE(manager.TextPackLoad(0));
  ASSERT_TRUE(manager.TextPackLoad(2));
  // The argument is the position in the text file, not the number in the language index (Deutsch
  // has number 3 there). The call itself reloads packs 0 and 2; pack 1 was never loaded and stays
  // at -1.
  manager.SetTextLanguage(1, 0, 0);
  EXPECT_EQ(manager.GetCurrentLanguage(), 1);
  EXPECT_EQ(manager.GetPackLanguage(0), 1);
  EXPECT_EQ(manager.GetPackLanguage(1), -1);
  EXPECT_EQ(manager.GetPackLanguage(2), 1);
  EXPECT_EQ(manager.GetVUZString(0), VUZ::Types::String("hallo"));
  EXPECT_EQ(manager.GetVUZString(7), VUZ::Types::String("letzte"));
  EXPECT_EQ(manager.GetText(2), nullptr);
}

TEST_F(TextManagerTest, UnloadingAPackDeletesOnlyItsTexts) {
  ASSERT_TRUE(manager.TextPackLoad(0));
  ASSERT_TRUE(manager.TextPackLoad(1));
  manager.TextPackUnload(1);
  EXPECT_EQ(manager.GetPackLanguage(1), -1);
  // Ids 2 and 4 are the two ends of pack 1's range, and id 1 below is the last text of pack 0, so
  // an unload that is off by one on the lower side would show.
  EXPECT_EQ(manager.GetText(2), nullptr);
  EXPECT_EQ(manager.GetText(4), nullptr);
  EXPECT_EQ(manager.GetVUZString(1), VUZ::Types::String("two\nlines"));
  manager.TextPackUnload(1);  // not loaded: nothing happens
  EXPECT_FALSE(manager.TextPackLoad(3));
  EXPECT_FALSE(manager.TextPackLoad(-1));
}

TEST_F(TextManagerTest, SpecialWordsAreNeverFilled) {
  EXPECT_EQ(manager.GetSpecialWordId(0), -1);
  manager.SetTextLanguage(0, 5, 5);
  manager.ClearSpecialWords(10, 10);
  EXPECT_EQ(manager.GetSpecialWordId(0), -1);
}

TEST_F(TextManagerTest, RegisteredInstanceIsForgottenWhenDestroyed) {
  auto other = std::make_unique<TextManager>();
  TextManager::setInstance(other.get());
  EXPECT_EQ(TextManager::getInstance(), other.get());
  // Destroying the registered manager must clear the static pointer, or getInstance would return a
  // dangling one.
  other.reset();
  EXPECT_EQ(TextManager::getInstance(), nullptr);
}

TEST_F(TextManagerTest, CorruptLanguageIndexesGiveNoLanguages) {
  host::Bytes valid = bundle::EncodeLanguageIndex({{{1, "English"}, {3, "Deutsch"}}, {}}).bytes;
  struct Case {
    const char* name;
    host::Bytes bytes;
  };
  // After two leading bytes, each record is a number, a two-byte length with the high byte first,
  // and the name: 0, 0 1, 'a'. Three bytes of the valid file therefore end right after the first
  // number.
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {2}},
      {"more languages than the name table holds", {3, 1, 0, 0, 1, 'a', 1, 0, 1, 'b', 2, 0, 1, 'c'}},
      {"record cut before its length", host::Bytes(valid.begin(), valid.begin() + 3)},
      {"name cut short", host::Bytes(valid.begin(), valid.end() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(manager.LoadLanguageIndex(), 2);  // a good index first: a bad one replaces it
    // Captured only after the good load, so the message checked below comes from the bad stream.
    host::CaptureLog log;
    MemoryStream stream(c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
    EXPECT_EQ(manager.LoadLanguageIndex(stream), 0);
    EXPECT_EQ(manager.GetLanguageCount(), 0);
    EXPECT_EQ(manager.GetLanguageName(0), nullptr);
    EXPECT_TRUE(log.Contains("language index", "TextManager")) << log.text();
  }
  std::filesystem::remove(bundle.bundle() + "/I");
  EXPECT_EQ(manager.LoadLanguageIndex(), 0);
}

TEST_F(TextManagerTest, CorruptTextFilesLoadNoTexts) {
  // Layout of the writer's file: language table (2 x 2 bytes); block of language 0 at 4 with its
  // pack offsets (3 x 2 bytes); pack 0's record at 10: first id, count, then "hello" (2 + 5).
  ASSERT_EQ(textBytes[10 + 1], 0);  // first id 0
  ASSERT_EQ(textBytes[12 + 1], 2);  // two texts
  ASSERT_EQ(textBytes[14 + 1], 5);  // "hello"
  // Overwrites bytes in a copy and keeps its length; the caller must keep the patch inside the
  // file, as nothing checks the range.
  auto patch = [&](size_t at, std::vector<uint8_t> bytes) {
    host::Bytes b = textBytes;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  struct Case {
    const char* name;
    host::Bytes bytes;
    int language;
  };
  // Offsets, ids, counts and lengths are read as signed: 0x8000 is -32768, 0xFFFE is -2. First id
  // 9 with two texts needs ids 9 and 10, but the table ends at 9. Cut at 12, the record has its
  // first id but no count; cut at 18, only two letters of "hello", which starts at 16, are left.
  const Case cases[] = {
      {"empty", {}, 0},
      {"language beyond the table", textBytes, 100},
      {"language block outside the file", patch(0, {0xFF, 0xF0}), 0},
      {"pack record outside the file", patch(4, {0x7F, 0xF0}), 0},
      {"pack record before the file", patch(4, {0x80, 0x00}), 0},
      {"record cut", host::Bytes(textBytes.begin(), textBytes.begin() + 12), 0},
      {"ids beyond the table", patch(10, {0x00, 0x09}), 0},
      {"negative first id", patch(10, {0xFF, 0xFF}), 0},
      {"negative count", patch(12, {0x80, 0x00}), 0},
      {"negative text length", patch(14, {0xFF, 0xFE}), 0},
      {"text longer than the file", patch(14, {0x7F, 0x00}), 0},
      {"text cut", host::Bytes(textBytes.begin(), textBytes.begin() + 18), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new manager for each case, so no pack or language carries over from the one before.
    TextManager texts;
    texts.Initialize(10, 3);
    // Nothing is loaded yet, so this only selects the language; an impossible one such as 100 is
    // found out by the load.
    texts.SetTextLanguage(c.language, 0, 0);
    host::CaptureLog log;
    MemoryStream stream(c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
    EXPECT_FALSE(texts.TextPackLoad(0, stream));
    EXPECT_EQ(texts.GetPackLanguage(0), -1);
    EXPECT_EQ(texts.GetText(0), nullptr);
    EXPECT_FALSE(texts.IsLoaded());
    EXPECT_TRUE(log.Contains("not loaded", "TextManager")) << log.text();
  }
}

TEST_F(TextManagerTest, AFailedReloadLeavesThePackUnloaded) {
  ASSERT_TRUE(manager.TextPackLoad(0));
  // Six bytes hold the language table and one pack offset of language 0, so the block of language
  // 1 is out of reach.
  bundle.Write("texts", host::Bytes(textBytes.begin(), textBytes.begin() + 6));
  host::CaptureLog log;
  manager.SetTextLanguage(1, 0, 0);
  EXPECT_EQ(manager.GetPackLanguage(0), -1);
  // The old language's text is not kept as a fallback: after the failed reload id 0 gives null,
  // not "hello".
  EXPECT_EQ(manager.GetText(0), nullptr);
  // A missing file likewise.
  std::filesystem::remove(bundle.bundle() + "/texts");
  EXPECT_FALSE(manager.TextPackLoad(1));
}

}  // namespace
