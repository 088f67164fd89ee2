/*
 * Builds a small bundle folder from descriptions made in memory: each is filled in, encoded and
 * handed to Write, and the information file goes last through host::PropertyList. kCharacters ties
 * the pieces together, since the character list, the small font's glyphs and the text are all made
 * from it, so a change there has to fit the glyph loop and the font image too.
 */
#include "tests/support/MinimalBundle.h"

#include <gtest/gtest.h>

#include "host/core/PropertyList.h"
#include "host/core/Value.h"
#include "tools/bundle/CharacterList.h"
#include "tools/bundle/Encoded.h"
#include "tools/bundle/FontFile.h"
#include "tools/bundle/LanguageIndex.h"
#include "tools/bundle/TextPack.h"
#include "tools/bundle/TexturePack.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// The space has to stay first: the glyph loop starts at index 1, and the space gets only a
// spaceWidth.
const std::string kCharacters = " FPS:0123456789";
constexpr int kGlyphWidth = 24;
constexpr int kGlyphHeight = 20;

// A failed assertion returns from this helper alone, so the caller still goes on to the next file.
void Write(const fs::path& path, const bundle::Encoded& encoded) {
  ASSERT_TRUE(encoded.ok()) << path;
  ASSERT_EQ(bundle::WriteBundleFile(path.string(), encoded), nullptr) << path;
}

}  // namespace

void WriteMinimalBundle(const fs::path& dir, const std::string& analyticsKey) {
  fs::create_directories(dir);
  Write(dir / "fontdesc", bundle::EncodeCharacterList(kCharacters));

  bundle::TexturePackDescription pack;
  // The fillers take indices 0 to 28, which puts the font image pushed after them at 29.
  for (int i = 0; i < 29; ++i) {
    bundle::TextureEntry entry;
    entry.name = "unused" + std::to_string(i) + ".png";
    entry.image.width = 1;
    entry.image.height = 1;
    entry.image.texels = {0, 0, 0, 0};
    pack.entries.push_back(entry);
  }
  bundle::TextureEntry font;
  font.name = "font_small.png";
  font.image.width = 512;
  font.image.height = 32;
  font.image.texels.assign(512 * 32 * 4, 0xFF);  // every glyph a white block
  pack.entries.push_back(font);
  Write(dir / "0_iphone_textures.bin", bundle::EncodeTexturePack(pack));

  bundle::FontDescription small;
  small.height = kGlyphHeight;
  small.spaceWidth = 8;
  small.letterSpacing = 0;
  // Cells stand side by side at g * 24: F (g = 1) starts at 24, and 9 (g = 14) at 336, ending at
  // 360 of the image's 512.
  for (size_t g = 1; g < kCharacters.size(); ++g) {
    small.glyphs.push_back(
        {static_cast<int>(g), kGlyphWidth, kGlyphHeight, kGlyphWidth * static_cast<int>(g), 0, 16});
  }
  Write(dir / "FONT_1.bin", bundle::EncodeFont(small));

  bundle::LanguageIndexDescription languages;
  languages.languages.push_back({0, "SP"});
  Write(dir / "I", bundle::EncodeLanguageIndex(languages));
  bundle::TextsDescription texts;
  bundle::TextPackContent content;
  // Converted with the same string that fontdesc was encoded from, so both number the characters
  // alike.
  content.texts.push_back(bundle::ToGlyphs(kCharacters, "FPS").bytes);
  texts.languages.push_back({{content}});
  Write(dir / "texts", bundle::EncodeTexts(texts));

  host::ValueDictionary info;
  info.set("CFBundleIdentifier", host::Value("com.example.skyvexer"));
  info.set("CFBundleDisplayName", host::Value("Skyvexer!"));
  info.set("CFBundleVersion", host::Value("1.0"));
  info.set("OSTREL_ID", host::Value(analyticsKey));
  info.set("UISupportedInterfaceOrientations",
           host::Value(host::ValueArray{host::Value("UIInterfaceOrientationLandscapeRight")}));
  ASSERT_EQ(host::PropertyList::WriteToFile((dir / "Info.plist").string(), host::Value(info),
                                            host::PropertyListFormat::Xml),
            nullptr);
}

}  // namespace testsupport
