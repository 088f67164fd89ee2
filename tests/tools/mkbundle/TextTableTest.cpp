// Text sources: UTF-8 to Latin-1, the "id<TAB>text" tables with their escapes, and the language
// list, with the mistakes each refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/mkbundle/TextTable.h"

namespace mkbundle {
namespace {

// On refusal badAt is the byte offset where the bad sequence starts, not the byte that gave it
// away: "\303A" reports 0 although the A at 1 is what breaks it, and "euro \342\202\254" reports
// 5.
TEST(TextTableTest, Utf8BecomesLatin1) {
  struct Case {
    std::string utf8;
    bool ok;
    std::string latin1;
    size_t badAt;
  } cases[] = {
      {"plain", true, "plain", 0},
      {"Fran\303\247ais", true, "Fran\347ais", 0},  // octal escapes: "\xE7a" would read as one byte
      {"\302\240\303\277", true, "\240\377", 0},
      {"euro \342\202\254", false, "", 5},  // U+20AC is beyond Latin-1
      {"ab\304\200", false, "", 2},         // U+0100
      {"\303", false, "", 0},               // cut short
      {"\303A", false, "", 0},              // no continuation byte
      {"\301\277", false, "", 0},           // overlong form of an ASCII character
      {"x\251", false, "", 1},              // a bare Latin-1 byte is not UTF-8
  };
  for (const Case& c : cases) {
    std::string out;
    // 99 matches no expected offset, so a refusal that leaves badAt unset fails the check below.
    // Accepted rows never compare badAt; their 0 is filler.
    size_t badAt = 99;
    EXPECT_EQ(Utf8ToLatin1(c.utf8, &out, &badAt), c.ok) << c.utf8;
    if (c.ok) {
      EXPECT_EQ(out, c.latin1);
    } else {
      EXPECT_EQ(badAt, c.badAt) << c.utf8;
    }
  }
}

TEST(TextTableTest, ReadsIdsTextsAndEscapes) {
  TextTable table;
  std::string error;
  // Ids may have gaps, and the CR of a CRLF ending is not part of the text. In the file, id 12
  // holds two backslashes that decode to one, while "$1" and "%d" pass through unchanged. Id 13
  // has a tab but no text and still gets an entry.
  ASSERT_TRUE(ParseTextTable("# comment\n\n0\tPlay\n7\tTwo\\nlines\r\n12\tback\\\\slash $1 %d\n13\t\n",
                             "en.txt", 20, &table, &error))
      << error;
  EXPECT_EQ(table, (TextTable{{0, "Play"}, {7, "Two\nlines"}, {12, "back\\slash $1 %d"}, {13, ""}}));
}

TEST(TextTableTest, RefusesBadLines) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"Play\n", "en.txt:1: expected a text id"},
      {"1 Play\n", "expected a text id"},
      {"x\tPlay\n", "expected a text id"},
      {"20\tPlay\n", "outside 0-19"},
      {"-1\tPlay\n", "outside 0-19"},
      {"1\ta\n1\tb\n", "en.txt:2: text id 1 is given twice"},
      {"1\tbad \\t escape\n", "unknown escape"},
      {"1\ttab\there\n", "control character"},
      {"1\t\xE2\x82\xAC\n", "beyond Latin-1"},
  };
  for (const Case& c : cases) {
    TextTable table;
    std::string error;
    EXPECT_FALSE(ParseTextTable(c.text, "en.txt", 20, &table, &error)) << c.text;
    // A substring match lets most rows leave out the "en.txt:<line>:" prefix. The duplicate id row
    // keeps it, to pin the error to the second line.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(TextTableTest, ReadsTheLanguageList) {
  std::vector<LanguageSource> list;
  std::string error;
  ASSERT_TRUE(ParseLanguageList("# list\n0\tEnglish\ten.txt\n3\tFran\303\247ais\tfr.txt\n", "languages.txt",
                                &list, &error))
      << error;
  // Stops the test before list[1] is read from a shorter list.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].number, 3);
  EXPECT_EQ(list[1].name, "Fran\347ais");
  EXPECT_EQ(list[1].file, "fr.txt");

  // Refused in turn: an empty list, a missing file column, number 256, an empty name, and file
  // names that contain a folder.
  for (const char* bad :
       {"", "0\tEnglish\n", "256\tX\tx.txt\n", "0\t\tx.txt\n", "0\tX\t../x.txt\n", "0\tX\tsub/x.txt\n"}) {
    EXPECT_FALSE(ParseLanguageList(bad, "languages.txt", &list, &error)) << bad;
  }
}

}  // namespace
}  // namespace mkbundle
