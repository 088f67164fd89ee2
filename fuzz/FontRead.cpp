// Fuzz target for the bitmap font readers. The first byte chooses what the rest is: even, a font
// file read against a fixed character list; odd, a character list file followed by a fixed font.
// Whatever loads is then used: the input bytes are measured, broken into lines and drawn as a
// glyph string (glyph numbers beyond the tables, escapes at the end, composite glyphs that refer
// to themselves), through a 2D context with no GL behind it.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/bundle/CharacterList.h"
#include "tools/bundle/FontFile.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"

namespace {

using VUZ::Legacy::Font;
using VUZ::Legacy::TFormatFont;

const std::string kCharacters = " _-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.,'!?";

std::vector<uint8_t> CharList() {
  return bundle::EncodeCharacterList(kCharacters).bytes;
}

std::vector<uint8_t> SampleFont(bool extended) {
  bundle::FontDescription font;
  font.extended = extended;
  font.height = 12;
  font.spaceWidth = 4;
  font.letterSpacing = -1;
  for (int g = 2; g < 40; ++g) font.glyphs.push_back({g, 6, 9, 8 * g, 0, 8});
  if (extended) {
    font.composites.push_back({40, 6, 12, 11, {{15, 0, 0}, {68, 1, -3}}});
    font.composites.push_back({41, 6, 12, 11, {{16, 1, 0}, {69, -2, 2}}});
    font.composites.push_back({42, 6, 12, 11, {{42, 0, 0}, {40, 0, 0}}});
  }
  return bundle::EncodeFont(font).bytes;
}

void Exercise(Font& font, const uint8_t* data, size_t size) {
  int n = static_cast<int>(size < 2048 ? size : 2048);
  TFormatFont text(n);
  for (int i = 0; i < n; ++i) text.setChar(i, data[i]);
  VUZ::Legacy::Graphics graphics(480, 320);
  volatile int sink = font.GetStringWidth(&text);
  for (int width : {-5, 0, 3, 40, 400}) {
    int16_t* table = font.CalculateStringSize(&text, width);
    sink = Font::GetLineCount(table);
    font.DrawTextInBox(&graphics, &text, table, 0, 0, width, 100, 3, 0, -1);
    delete[] table;
  }
  font.DrawString(&graphics, &text, 10, 10, 17);
  font.DrawText(&graphics, &text, 1, n + 3, 0, 0, 8);
  char* back = Font::ConvertFromFontFormat(&text);
  sink = font.GetStringWidth(back);
  font.DrawTextInBox(&graphics, back, 0, 0, 50, 50, 1, 0, -1);
  font.StringFit(back, 30);
  delete[] back;
  (void)sink;
  graphics.Flush();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  Font::Release();
  const uint8_t* rest = data + 1;
  int restSize = static_cast<int>(size - 1);
  Font font;
  if ((data[0] & 1) == 0) {
    std::vector<uint8_t> list = CharList();
    Font::InitFromMemory(list.data(), static_cast<int>(list.size()));
    font.internalLoadFont(rest, restSize, 0, Font::kKeepFileValue, Font::kKeepFileValue,
                          Font::kKeepFileValue);
  } else {
    Font::InitFromMemory(rest, restSize);
    std::vector<uint8_t> sample = SampleFont(true);
    font.internalLoadFont(sample.data(), static_cast<int>(sample.size()), 0, Font::kKeepFileValue,
                          Font::kKeepFileValue, Font::kKeepFileValue);
  }
  Exercise(font, rest, static_cast<size_t>(restSize));
  Font::Release();
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  for (bool extended : {true, false}) {
    std::vector<uint8_t> seed = {0};
    std::vector<uint8_t> font = SampleFont(extended);
    seed.insert(seed.end(), font.begin(), font.end());
    seeds.push_back(seed);
  }
  std::vector<uint8_t> list = {1};
  std::vector<uint8_t> chars = CharList();
  list.insert(list.end(), chars.begin(), chars.end());
  seeds.push_back(list);
  return seeds;
}
