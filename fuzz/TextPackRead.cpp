// Fuzz target for the text manager's readers. Byte 0 is the language, byte 1 the pack (0 to 3);
// the rest is read as the text file "texts" and then as the language index "I". Every text id is
// then read back in all its forms.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/bundle/CharacterList.h"
#include "tools/bundle/LanguageIndex.h"
#include "tools/bundle/TextPack.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/TextManager.h"
#include "vuz/types/MemoryStream.h"

namespace {

using VUZ::Legacy::Font;
using VUZ::Legacy::TextManager;

// Both the font's list and the seeds' glyphs are encoded from this one string, so the two agree.
const std::string kCharacters = " _-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.,'!?";
constexpr int kTexts = 64;
constexpr int kPacks = 4;

void LoadCharList() {
  // The loaded list outlives a single input, so later runs return here instead of encoding it
  // again.
  if (Font::IsCharListLoaded()) return;
  std::vector<uint8_t> list = bundle::EncodeCharacterList(kCharacters).bytes;
  Font::InitFromMemory(list.data(), static_cast<int>(list.size()));
}

host::Bytes Glyphs(const char* text) {
  return bundle::ToGlyphs(kCharacters, text).bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both leading bytes must exist, or size - 2 below would wrap around to a huge length.
  if (size < 2 || size > (1u << 20)) return 0;
  LoadCharList();
  TextManager texts;
  texts.Initialize(kTexts, kPacks);
  // The language byte goes in unreduced, so values up to 255 are tried, while the pack byte is
  // taken modulo kPacks: 7 gives pack 3.
  texts.SetTextLanguage(data[0], 0, 0);
  MemoryStream file(data + 2, static_cast<unsigned>(size - 2));
  texts.TextPackLoad(data[1] % kPacks, file);
  // Starts at -1 and ends at kTexts (64) to ask for one id beyond each end of 0 to 63.
  for (int id = -1; id <= kTexts; ++id) {
    VUZ::Types::String s = texts.GetVUZString(id);
    // The caller owns both results: GetString gives a single object and ConvertTextToString an
    // array, hence the different deletes.
    delete texts.GetString(id);
    delete[] texts.ConvertTextToString(id);
    volatile int sink = s.Length();
    (void)sink;
  }
  // A fresh stream starts at the first byte after the prefix again, however far the pack load
  // read.
  MemoryStream index(data + 2, static_cast<unsigned>(size - 2));
  int languages = texts.LoadLanguageIndex(index);
  for (int i = 0; i < languages; ++i) {
    volatile int sink = texts.GetLanguageNumber(i) + (texts.GetLanguageName(i) != nullptr);
    (void)sink;
  }
  texts.TextPackUnload(data[1] % kPacks);
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  bundle::TextsDescription description;
  for (int language = 0; language < 2; ++language) {
    bundle::TextLanguage l;
    l.packs.push_back({0, {Glyphs("hello"), Glyphs("two\nlines"), Glyphs("")}});
    l.packs.push_back({10, {Glyphs(language == 0 ? "play" : "spielen")}});
    description.languages.push_back(l);
  }
  std::vector<std::vector<uint8_t>> seeds;
  host::Bytes texts = bundle::EncodeTexts(description).bytes;
  // Four seeds share one file and differ just in their prefix: {0,0}, {0,1}, {1,0} and {1,1}.
  for (uint8_t language : {0, 1}) {
    for (uint8_t pack : {0, 1}) {
      std::vector<uint8_t> seed = {language, pack};
      seed.insert(seed.end(), texts.begin(), texts.end());
      seeds.push_back(seed);
    }
  }
  bundle::LanguageIndexDescription index;
  index.languages = {{1, "English"}, {3, "Deutsch"}};
  host::Bytes indexBytes = bundle::EncodeLanguageIndex(index).bytes;
  // The index needs the two prefix bytes as well, since the target skips them before reading.
  std::vector<uint8_t> seed = {0, 0};
  seed.insert(seed.end(), indexBytes.begin(), indexBytes.end());
  seeds.push_back(seed);
  return seeds;
}
