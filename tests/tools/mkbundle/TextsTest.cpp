// Texts stage: the bundle's language index and text file, read back through the engine's text
// manager: every text id the game shows exists in every language and uses only characters of the
// fonts; languages without a table carry the first language's texts; bad sources and texts too long
// for the file's 16-bit offsets fail the build; the same sources give the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/core/AtomicFile.h"
#include "host/core/Paths.h"
#include "tests/support/TempDir.h"
#include "tests/tools/mkbundle/BuiltStage.h"
#include "tools/bundle/CharacterList.h"
#include "tools/mkbundle/AssetsFolder.h"
#include "tools/mkbundle/BitmapFonts.h"
#include "tools/mkbundle/TextTable.h"
#include "tools/mkbundle/Texts.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/TextManager.h"

namespace mkbundle {
namespace {

using VUZ::Legacy::Font;
using VUZ::Legacy::TextManager;

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The engine's view of a built bundle: the fonts' character list loaded, the bundle folder
// installed as the current paths, a text manager for the game's 417 ids in 3 packs.
class EngineTexts {
 public:
  EngineTexts(const std::string& bundleDir, std::string_view characters) {
    bundle::Encoded list = bundle::EncodeCharacterList(characters);
    EXPECT_TRUE(list.ok());
    Font::Release();
    EXPECT_TRUE(Font::InitFromMemory(list.bytes.data(), static_cast<int>(list.bytes.size())));
    previous_ = host::Paths::SetCurrent(std::make_shared<host::Paths>((data_ / "data").string(), bundleDir));
    manager_.Initialize(kTextCount, static_cast<int>(kTextPackFirstIds.size()));
  }
  ~EngineTexts() {
    host::Paths::SetCurrent(previous_);
    Font::Release();
  }

  TextManager& manager() { return manager_; }

  // Selects a language and loads every pack in it.
  void Select(int language) {
    manager_.SetTextLanguage(language, 0, 0);
    for (int p = 0; p < manager_.GetPackCount(); ++p) EXPECT_TRUE(manager_.TextPackLoad(p)) << p;
  }
  std::string Text(int id) {
    VUZ::Types::String s = manager_.GetVUZString(id);
    return s.Length() > 0 ? std::string(s.toCharArray()) : std::string();
  }
  std::string LanguageName(int language) {
    char* name = Font::ConvertFromFontFormat(manager_.GetLanguageName(language));
    std::string out(name);
    delete[] name;
    return out;
  }

 private:
  testsupport::TempDir data_;
  std::shared_ptr<host::Paths> previous_;
  TextManager manager_;
};

// The game's texts built from the sources in assets/, for the fonts' characters.
struct TextsStage {
  static bool Build(const std::string& outDir, std::string* error) {
    return BuildTexts(AssetsFolder(), CharacterListText(), outDir, error);
  }
};

class TextsTest : public BuiltStage<TextsStage> {
 protected:
  static TextTable English() {
    host::Bytes bytes = ReadBytes(std::filesystem::path(AssetsFolder()) / "texts/en.txt");
    TextTable table;
    std::string error;
    EXPECT_TRUE(ParseTextTable(std::string(bytes.begin(), bytes.end()), "en.txt", kTextCount, &table, &error))
        << error;
    return table;
  }
  static std::vector<LanguageSource> Languages() {
    host::Bytes bytes = ReadBytes(std::filesystem::path(AssetsFolder()) / kLanguageList);
    std::vector<LanguageSource> list;
    std::string error;
    EXPECT_TRUE(ParseLanguageList(std::string(bytes.begin(), bytes.end()), "languages.txt", &list, &error))
        << error;
    return list;
  }
};

TEST_F(TextsTest, EveryGameTextShowsInEveryLanguageOfTheMenu) {
  const TextTable english = English();
  const std::vector<LanguageSource> languages = Languages();
  EngineTexts engine(built_->str(), CharacterListText());
  // The language menu offers five languages (items 272 to 276 select indices 0 to 4).
  ASSERT_EQ(engine.manager().LoadLanguageIndex(), 5);
  ASSERT_EQ(languages.size(), 5u);
  for (int l = 0; l < 5; ++l) {
    SCOPED_TRACE("language " + std::to_string(l));
    EXPECT_EQ(engine.manager().GetLanguageNumber(l), languages[l].number);
    EXPECT_EQ(engine.LanguageName(l), languages[l].name);
    engine.Select(l);
    EXPECT_EQ(engine.Text(272 + l), languages[l].name);  // the menu item names the same language
    for (int id : GameTextIds()) {
      const std::string text = engine.Text(id);
      EXPECT_FALSE(text.empty()) << "text " << id;
      // Until translated, every language carries the English text, through the fonts' characters.
      EXPECT_EQ(text, english.at(id)) << "text " << id;
    }
  }
}

TEST_F(TextsTest, TextsTheGameFillInKeepTheirMarkers) {
  EngineTexts engine(built_->str(), CharacterListText());
  ASSERT_GT(engine.manager().LoadLanguageIndex(), 0);
  engine.Select(0);
  // The shop replaces "$1" with the birds still needed, but only after the first character.
  const std::string shop = engine.Text(261);
  EXPECT_NE(shop.find("$1", 1), std::string::npos) << shop;
  // The help page goes on with " <version>": its text ends where the version number fits.
  EXPECT_NE(engine.Text(159).back(), '\n');
}

TEST_F(TextsTest, SameSourcesGiveTheSameBytes) {
  testsupport::TempDir again;
  std::string error;
  ASSERT_TRUE(BuildTexts(AssetsFolder(), CharacterListText(), again.str(), &error)) << error;
  for (const char* file : {"I", "texts"}) {
    EXPECT_EQ(ReadBytes(built_->path() / file), ReadBytes(again.path() / file)) << file;
  }
}

// A small source tree of texts: every game id as "Text <id>" in English.
class TextSources {
 public:
  TextSources() {
    for (int id : GameTextIds()) english_ += std::to_string(id) + "\tText " + std::to_string(id) + "\n";
  }
  std::string& english() { return english_; }
  void Write(const std::string& languages, const std::string& german = {}) {
    WriteText(dir_ / "texts/languages.txt", languages);
    WriteText(dir_ / "texts/en.txt", english_);
    if (!german.empty()) WriteText(dir_ / "texts/de.txt", german);
  }
  std::string str() const { return dir_.str(); }

 private:
  testsupport::TempDir dir_;
  std::string english_;
};

TEST(TextsStageTest, LanguagesWithoutTextsCarryTheFirstLanguage) {
  TextSources sources;
  sources.Write("7\tEnglish\ten.txt\n8\tDeutsch\tde.txt\n9\tFran\303\247ais\tfr.txt\n", "151\tOptionen\n");
  testsupport::TempDir out;
  std::string error;
  ASSERT_TRUE(BuildTexts(sources.str(), CharacterListText(), out.str(), &error)) << error;

  EngineTexts engine(out.str(), CharacterListText());
  ASSERT_EQ(engine.manager().LoadLanguageIndex(), 3);
  EXPECT_EQ(engine.manager().GetLanguageNumber(1), 8);
  EXPECT_EQ(engine.LanguageName(2), "Fran\347ais");
  engine.Select(1);
  EXPECT_EQ(engine.Text(151), "Optionen");  // translated
  EXPECT_EQ(engine.Text(152), "Text 152");  // not yet: the English text
  engine.Select(2);                         // no table at all
  EXPECT_EQ(engine.Text(151), "Text 151");
  EXPECT_EQ(engine.Text(416), "Text 416");
  EXPECT_EQ(engine.Text(48), "");  // ids the game never shows are empty
}

TEST(TextsStageTest, BadSourcesFailTheBuildWithTheReason) {
  struct Case {
    const char* what;
    std::string languages;
    std::string dropId;        // an id whose line is removed from the English table
    std::string extraEnglish;  // lines appended to the English table
    std::string characters;    // empty: the fonts' list
    const char* message;
  } cases[] = {
      {"game text missing", "0\tEnglish\ten.txt\n", "261\t", "", "", "the game shows text 261"},
      {"game text empty", "0\tEnglish\ten.txt\n", "229\t", "229\t\n", "", "the game shows text 229"},
      {"first language without table", "0\tEnglish\tnone.txt\n", "", "", "", "the first language needs"},
      {"character the fonts lack", "0\tEnglish\ten.txt\n", "", "", " -0123456789Tet",
       "not in the character list"},
      {"language name the fonts lack", "0\tEnglish\ten.txt\n1\tDeutsch\tde.txt\n", "", "",
       " -0123456789TextEngilsh", "language name \"Deutsch\""},
      {"text id out of range", "0\tEnglish\ten.txt\n", "", "417\tToo far\n", "", "outside 0-416"},
      {"no language list", "", "", "", "", "no languages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextSources sources;
    if (!c.dropId.empty()) {
      std::string& en = sources.english();
      const size_t at = en.find("\n" + c.dropId);
      ASSERT_NE(at, std::string::npos);
      en.erase(at + 1, en.find('\n', at + 1) - at);
    }
    sources.english() += c.extraEnglish;
    sources.Write(c.languages);
    testsupport::TempDir out;
    std::string error;
    EXPECT_FALSE(BuildTexts(sources.str(), c.characters.empty() ? CharacterListText() : c.characters,
                            out.str(), &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(out.path() / "texts"));
  }
}

TEST(TextsStageTest, TextsTooLongForTheFileFailInsteadOfWrappingOffsets) {
  // Five languages of ~60 KB each: later language blocks lie beyond the 16-bit offsets.
  TextSources sources;
  std::string& en = sources.english();
  en.clear();
  for (int id = 0; id < kTextCount; ++id) en += std::to_string(id) + "\t" + std::string(150, 'x') + "\n";
  sources.Write("0\tA\ten.txt\n1\tB\tb.txt\n2\tC\tc.txt\n3\tD\td.txt\n4\tE\te.txt\n");
  testsupport::TempDir out;
  std::string error;
  EXPECT_FALSE(BuildTexts(sources.str(), CharacterListText(), out.str(), &error));
  EXPECT_NE(error.find("offset"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(out.path() / "texts"));
}

}  // namespace
}  // namespace mkbundle
