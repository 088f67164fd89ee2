// Fixtures shared by the font and text manager suites: a character list, a small font made with
// the bundle writers, and a temporary bundle folder installed as the current Paths for one test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/core/Paths.h"
#include "tests/support/TempDir.h"
#include "tools/bundle/CharacterList.h"
#include "tools/bundle/FontFile.h"
#include "vuz/legacy/Font.h"

namespace fontfixtures {

// Glyph 0 the space, 1 '_', 2 '-', 3..12 the digits, then letters and punctuation.
inline const std::string kCharacters =
    " _-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.,'!?";

inline int GlyphOf(char c) {
  return static_cast<int>(kCharacters.find(c));
}

inline host::Bytes CharListBytes() {
  bundle::Encoded list = bundle::EncodeCharacterList(kCharacters);
  EXPECT_TRUE(list.ok());
  return list.bytes;
}

// Loads the fixture character list as the shared one (releasing any other first).
inline void LoadCharList() {
  VUZ::Legacy::Font::Release();
  host::Bytes bytes = CharListBytes();
  ASSERT_TRUE(VUZ::Legacy::Font::InitFromMemory(bytes.data(), static_cast<int>(bytes.size())));
}

// Height 10, space width 4, letter spacing 1; every letter, digit, '-', '.' and '\'' advances 5 and
// stands 8 high with its baseline 7 below its top, cut from a row of 8 x 8 cells.
inline bundle::FontDescription SmallFont(bool extended = true) {
  bundle::FontDescription font;
  font.extended = extended;
  font.height = 10;
  font.spaceWidth = 4;
  font.letterSpacing = 1;
  for (char c : std::string("-0123456789abcdefghijklmnopqrstuvwxyz.'")) {
    int g = GlyphOf(c);
    font.glyphs.push_back({g, 5, 8, 8 * (g % 32), 8 * (g / 32), 7});
  }
  return font;
}

inline host::Bytes Encode(const bundle::FontDescription& font) {
  bundle::Encoded bytes = bundle::EncodeFont(font);
  EXPECT_TRUE(bytes.ok());
  return bytes.bytes;
}

inline host::Bytes Glyphs(const std::string& text) {
  bundle::Encoded glyphs = bundle::ToGlyphs(kCharacters, text);
  EXPECT_TRUE(glyphs.ok()) << text;
  return glyphs.bytes;
}

// A glyph string for the engine from plain text of the fixture list.
inline std::unique_ptr<VUZ::Legacy::TFormatFont> Text(const std::string& text) {
  host::Bytes glyphs = Glyphs(text);
  auto out = std::make_unique<VUZ::Legacy::TFormatFont>(static_cast<int>(glyphs.size()));
  for (size_t i = 0; i < glyphs.size(); ++i) out->setChar(static_cast<int>(i), glyphs[i]);
  return out;
}

// A temporary bundle folder (and data root) installed as the current Paths while it lives.
class ScopedBundle {
 public:
  ScopedBundle() {
    std::filesystem::create_directories(dir_ / "bundle");
    previous_ = host::Paths::SetCurrent(std::make_shared<host::Paths>((dir_ / "data").string(), bundle()));
  }
  ~ScopedBundle() { host::Paths::SetCurrent(previous_); }
  ScopedBundle(const ScopedBundle&) = delete;
  ScopedBundle& operator=(const ScopedBundle&) = delete;

  std::string bundle() const { return (dir_ / "bundle").string(); }
  void Write(const std::string& name, const host::Bytes& bytes) const {
    ASSERT_EQ(bundle::WriteBundleFile(bundle() + "/" + name, bytes), nullptr) << name;
  }

 private:
  testsupport::TempDir dir_;
  std::shared_ptr<host::Paths> previous_;
};

}  // namespace fontfixtures
