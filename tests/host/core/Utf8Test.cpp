// Strict UTF-8: every character encodes and decodes back; the sequences no strict text holds
// (overlong, surrogate, past U+10FFFF, cut short, a stray continuation) are refused wherever they
// stand, also behind the runs of ASCII that the check skips eight bytes at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/core/Utf8.h"

namespace host {
namespace {

TEST(Utf8Test, EveryCharacterEncodesAndDecodesBack) {
  for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string text;
    utf8::Append(c, &text);
    const size_t expected = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    ASSERT_EQ(text.size(), expected) << std::hex << c;
    uint32_t back = 0xFFFFFFFF;
    ASSERT_EQ(utf8::Decode(text, 0, &back), expected) << std::hex << c;
    ASSERT_EQ(back, c);
    ASSERT_TRUE(utf8::IsValid(text)) << std::hex << c;
  }
}

TEST(Utf8Test, SequencesNoStrictTextHoldsAreRefusedWhereverTheyStand) {
  const struct {
    const char* name;
    std::string bytes;
  } refused[] = {
      {"overlong two bytes", "\xC0\xAF"},       {"overlong two bytes of U+007F", "\xC1\xBF"},
      {"overlong three bytes", "\xE0\x9F\xBF"}, {"overlong four bytes", "\xF0\x8F\xBF\xBF"},
      {"a high surrogate", "\xED\xA0\x80"},     {"a low surrogate", "\xED\xBF\xBF"},
      {"past U+10FFFF", "\xF4\x90\x80\x80"},    {"a lead byte of five", "\xF8\x88\x80\x80\x80"},
      {"a stray continuation", "\x80"},         {"two bytes cut short", "\xC3"},
      {"four bytes cut short", "\xF0\x9F\x98"}, {"a lead byte before ASCII", "\xE2x\x9C"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    uint32_t c = 0;
    EXPECT_EQ(utf8::Decode(row.bytes, 0, &c), 0u);
    // Alone, after a short prefix, and after runs of ASCII of every length around a block of eight.
    for (size_t ascii : {0, 1, 7, 8, 9, 15, 16, 17}) {
      const std::string text = std::string(ascii, 'a') + row.bytes + std::string(ascii % 3, 'b');
      EXPECT_FALSE(utf8::IsValid(text)) << ascii << " ASCII bytes before";
    }
  }
  const char* taken[] = {"",
                         "plain ASCII past eight bytes",
                         "\xC2\x80",
                         "\xDF\xBF",
                         "\xE0\xA0\x80",
                         "\xED\x9F\xBF",
                         "\xEE\x80\x80",
                         "\xEF\xBF\xBF",
                         "\xF0\x90\x80\x80",
                         "\xF4\x8F\xBF\xBF",
                         "h\xC3\xA9llo \xF0\x9F\x98\x80 and more ASCII after"};
  for (const char* text : taken) EXPECT_TRUE(utf8::IsValid(text)) << text;
  uint32_t c = 0;
  EXPECT_EQ(utf8::Decode("ab", 2, &c), 0u) << "past the end";
}

}  // namespace
}  // namespace host
