// Tests of VUZ::Types::String, IsLetter and the deletion helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vuz/types/Array.h"
#include "vuz/types/String.h"

using VUZ::Types::Array;
using VUZ::Types::String;

namespace {

// Text of a String, with the empty string shown as "<null>" so that a one-byte buffer and the
// missing buffer are told apart.
std::string Text(const String& s) {
  return s.toCharArray() ? std::string(s.toCharArray()) : "<null>";
}

// Goes by Length(), not Capacity(), so slots that an Array has reserved but not filled stay out of
// the result.
std::vector<std::string> Texts(const Array<String>& a) {
  std::vector<std::string> out;
  for (int i = 0; i < a.Length(); ++i) out.push_back(Text(a[i]));
  return out;
}

TEST(StringTest, EmptyTextsHoldNoBuffer) {
  String fromDefault;
  // The cast gives the null argument the type const char*, so the call goes to the constructor
  // taking text.
  String fromNull(static_cast<const char*>(nullptr));
  String fromEmpty("");
  String formatted;
  formatted.Printf("%s", "");
  // Starts with text so that the assignment of "" has a buffer to give up; a default String would
  // not exercise that.
  String assigned("x");
  assigned = "";
  // Goes through pointers, not copies, so that the checks see the very objects built above and not
  // the work of the copy constructor.
  for (const String* s : {&fromDefault, &fromNull, &fromEmpty, &formatted, &assigned}) {
    EXPECT_EQ(s->Length(), 0);
    EXPECT_EQ(s->toCharArray(), nullptr);
    EXPECT_EQ(s->ToInt(), 0);
    EXPECT_EQ(s->ToFloat(), 0.0f);
  }
}

TEST(StringTest, NumbersFormat) {
  EXPECT_EQ(Text(String(7)), "7");
  EXPECT_EQ(Text(String(-12)), "-12");
  // Floats are written with three decimals, so 2.0f becomes "2.000" and not "2".
  EXPECT_EQ(Text(String(2.0f)), "2.000");
  EXPECT_EQ(Text(String(1.5f)), "1.500");
  EXPECT_EQ(String("42").ToInt(), 42);
  EXPECT_FLOAT_EQ(String("2.25").ToFloat(), 2.25f);
}

TEST(StringTest, CopiesAreDeep) {
  String a("abc");
  String b(a);
  String c;
  c = a;
  String d;
  d.Set(a);
  a.ToLowerCase();
  // "abc" is already in lower case, so this direct write is what tells a shared buffer from a
  // separate one: a shared copy would now read "zbc".
  a.toCharArray()[0] = 'z';
  EXPECT_EQ(Text(b), "abc");
  EXPECT_EQ(Text(c), "abc");
  EXPECT_EQ(Text(d), "abc");
  EXPECT_NE(b.toCharArray(), c.toCharArray());
}

// Assigning a string to itself, or a pointer into its own text, must not read freed memory.
TEST(StringTest, AssignmentFromOwnTextIsSafe) {
  String s("hello");
  const String& same = s;
  s = same;
  EXPECT_EQ(Text(s), "hello");
  s.Set(s);
  EXPECT_EQ(Text(s), "hello");
  // The source lies inside the buffer being replaced, so the new text "llo" has to be copied out
  // before the old buffer is freed.
  s = s.toCharArray() + 2;
  EXPECT_EQ(Text(s), "llo");
  // Both operands are the same object: the three characters must be appended as they were before
  // the call, which gives six.
  s += s;
  EXPECT_EQ(Text(s), "llollo");
}

TEST(StringTest, PrintfFormatsAndTruncatesLongResults) {
  String s;
  s.Printf("%s=%d", "n", 5);
  EXPECT_EQ(Text(s), "n=5");
  // 3000 characters are well over the limit; the 1023 that are kept and the terminator together
  // take 1024 bytes.
  std::string big(3000, 'q');
  s.Printf("%s", big.c_str());
  EXPECT_EQ(s.Length(), 1023);
  EXPECT_EQ(Text(s), big.substr(0, 1023));
}

TEST(StringTest, Concatenation) {
  EXPECT_EQ(Text(String("ab") + String()), "ab");
  EXPECT_EQ(Text(String() + String("ab")), "ab");
  // Joining two empty strings must keep the missing buffer, not create a one-byte one holding just
  // the terminator.
  EXPECT_EQ(Text(String() + String()), "<null>");
  EXPECT_EQ(Text(String("x") + 5), "x5");
  String s("ab");
  s += String();
  EXPECT_EQ(Text(s), "ab");
  String e;
  e += String("cd");
  EXPECT_EQ(Text(e), "cd");
}

TEST(StringTest, EqualityTreatsEmptyAsNull) {
  String empty;
  String a("a");
  EXPECT_TRUE(empty.Equals(static_cast<const char*>(nullptr)));
  // A raw "" is not the same as a null pointer here: an empty String matches only the latter.
  // String("") further down does compare equal, because its constructor has already turned the
  // empty text into a missing buffer.
  EXPECT_FALSE(empty.Equals(""));
  EXPECT_FALSE(a.Equals(""));
  EXPECT_FALSE(a.Equals(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(a.Equals("a"));
  EXPECT_TRUE(empty.Equals(String()));
  EXPECT_TRUE(empty == String(""));
  EXPECT_TRUE(a != empty);
  EXPECT_TRUE(a == String("a"));
  EXPECT_FALSE(a == String("b"));
}

TEST(StringTest, Find) {
  String s("abcabc");
  EXPECT_EQ(s.Find('c'), 2);
  EXPECT_EQ(s.Find('z'), -1);
  // The match straddles the two halves of "abcabc", beginning at the first 'c', index 2.
  EXPECT_EQ(s.Find("ca"), 2);
  EXPECT_EQ(s.Find("zz"), -1);
  EXPECT_EQ(s.Find(static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(String().Find('a'), -1);
  EXPECT_EQ(String().Find("a"), -1);
}

TEST(StringTest, SubstringAndDelete) {
  // The end index is exclusive: from 1 to 3 takes the characters at 1 and 2. Equal indices
  // therefore select nothing, which gives the missing buffer.
  EXPECT_EQ(Text(String("abcd").Substring(1, 3)), "bc");
  EXPECT_EQ(Text(String("abcd").Substring(2, 2)), "<null>");
  EXPECT_EQ(Text(String().Substring(0, 0)), "<null>");
  struct Case {
    const char* text;
    int n;
    const char* expected;
  } cases[] = {{"abc", 2, "c"}, {"abc", 3, "<null>"}, {"abc", 9, "<null>"}, {"abc", 0, "abc"}};
  // Delete drops n characters from the front. Removing as many as there are, or more (9 from
  // "abc"), leaves the missing buffer, while 0 leaves the text as it was.
  for (const auto& c : cases) {
    String s(c.text);
    s.Delete(c.n);
    EXPECT_EQ(Text(s), c.expected) << c.text << " " << c.n;
  }
}

TEST(StringTest, ToLowerCaseTouchesOnlyAsciiCapitals) {
  // The last byte is above 0x7F and must come through unchanged, as must the '-' and the '1'.
  String s("AbC-1Z\xC4");
  s.ToLowerCase();
  EXPECT_EQ(Text(s), "abc-1z\xC4");
  String e;
  EXPECT_EQ(e.ToLowerCase().toCharArray(), nullptr);
}

TEST(StringTest, ReplaceCharacter) {
  String s("a/b/c");
  // The result is the number of characters replaced, here the two slashes.
  EXPECT_EQ(s.ReplaceCharacter('/', '_'), 2);
  EXPECT_EQ(Text(s), "a_b_c");
  String e;
  EXPECT_EQ(e.ReplaceCharacter('a', 'b'), 0);
}

// An empty token before or between separators is kept as an empty String, but a separator at the
// very end adds none: "a," gives only "a". In "a;b,c" with the list ",;" the comma is used first,
// so "a;b" is cut off whole and its ';' is not split again.
TEST(StringTest, ParseSplitsInSeparatorListOrder) {
  struct Case {
    const char* text;
    const char* separators;
    std::vector<std::string> tokens;
  } cases[] = {
      {"1,2,,3", ",", {"1", "2", "<null>", "3"}},
      {"a,,b", ",", {"a", "<null>", "b"}},
      {",a", ",", {"<null>", "a"}},
      {"a,", ",", {"a"}},
      {"abc", ",", {"abc"}},
      {"", ",", {}},
      {"a;b,c", ",;", {"a;b", "c"}},
  };
  for (const auto& c : cases) {
    Array<String> out;
    // Parse must discard what the array held before, so "stale" may not show up among the tokens,
    // not even for the empty text.
    out.Push(String("stale"));
    String(c.text).Parse(c.separators, out);
    EXPECT_EQ(Texts(out), c.tokens) << c.text;
    EXPECT_GE(out.Capacity(), 100);
  }
}

// One call on text with the cursor at pos. On success posAfter lies just past the end marker, or
// at the end of the text if that cuts the marker off. On failure it stays at pos when the start
// marker is missing, and just past the start marker when only the value or its end is missing.
struct MarkerCase {
  const char* name;
  const char* text;
  int pos;
  const char* start;
  const char* end;
  bool found;
  const char* value;  // when found
  int posAfter;
};

// In "K=a,b,;" with the end marker ",;" the comma at index 3 is followed by 'b', so the scan goes
// on to the full marker at 5 and 6. The value is "a,b" and the cursor ends at 7.
TEST(StringTest, FindTextBetweenMarkers) {
  const MarkerCase cases[] = {
      {"value with trimming", "SERVER=abc.host;\nTHEME_ID=3;", 0, "SERVER=", ";", true, "abc.host", 16},
      {"second key after the first", "SERVER=abc.host;\nTHEME_ID=3;", 16, "THEME_ID=", ";", true, "3", 28},
      {"missing start marker", "A=1;", 0, "B=", ";", false, nullptr, 0},
      {"start found, no end marker", "K=v", 0, "K=", ";", false, nullptr, 2},
      {"end marker present", "K=v;", 0, "K=", ";", true, "v", 4},
      {"null start scans from pos", "x;  yz ;", 2, nullptr, ";", true, "yz", 8},
      {"empty value passed over", "A= ;\nB=x;", 0, "A=", ";", true, "B=x", 9},
      {"inner non-letters kept", "U= http://h:80/a ;", 0, "U=", ";", true, "http://h:80/a", 18},
      {"value stops at the marker", "K=a;T", 0, "K=", ";", true, "a", 4},
      {"marker cut off by the end", "K=ab;;", 0, "K=", ";;;", true, "ab", 6},
      {"multi-byte marker mismatch", "K=a,b,;", 0, "K=", ",;", true, "a,b", 7},
      {"only separators", "K= , ;", 0, "K=", ";", false, nullptr, 2},
      {"negative number loses its sign", "T=-4;\n", 0, "T=", ";", true, "4", 5},
  };
  for (const auto& c : cases) {
    String s(c.text);
    int pos = c.pos;
    char* out = nullptr;
    bool found = s.FindTextBetweenMarkers(pos, c.start, c.end, out);
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_EQ(pos, c.posAfter) << c.name;
    if (c.found) {
      EXPECT_STREQ(out, c.value) << c.name;
    } else {
      // A failed call leaves the output pointer alone, so it is still the null set above.
      EXPECT_EQ(out, nullptr) << c.name;
    }
    // The text found is an array owned by the caller; after a failure this deletes null, which
    // does nothing.
    delete[] out;
  }
}

TEST(StringTest, FindTextBetweenMarkersReplacesOutputAndFailsOnEmpty) {
  // Allocated with new[] because a successful call replaces this buffer, and this test itself
  // frees just the last one.
  char* out = new char[4];
  std::strcpy(out, "old");
  int pos = 0;
  EXPECT_FALSE(String().FindTextBetweenMarkers(pos, "A", ";", out));
  EXPECT_STREQ(out, "old");
  pos = 0;
  EXPECT_TRUE(String("A=new;").FindTextBetweenMarkers(pos, "A=", ";", out));
  EXPECT_STREQ(out, "new");
  pos = 99;  // a position past the text is refused
  EXPECT_FALSE(String("A=new;").FindTextBetweenMarkers(pos, "A=", ";", out));
  delete[] out;
}

// The battery-offer record of the downloaded configuration: three fields read with one cursor.
TEST(StringTest, FindTextBetweenMarkersReadsAnOfferRecord) {
  String s("SERVER=mserver;\nTHEME_ID=3;\nBATTERIES=com.x.p1, 10, 2;\nBATTERIES=p2, 25, 5;\n");
  int pos = 0;
  char* out = nullptr;
  ASSERT_TRUE(s.FindTextBetweenMarkers(pos, "SERVER=", ";", out));
  EXPECT_STREQ(out, "mserver");
  // The cursor is at 15, past the only SERVER entry, so this search fails. It must leave the
  // cursor there, or the THEME_ID search that follows would miss its entry.
  ASSERT_FALSE(s.FindTextBetweenMarkers(pos, "SERVER=", ";", out));
  ASSERT_TRUE(s.FindTextBetweenMarkers(pos, "THEME_ID=", ";", out));
  EXPECT_STREQ(out, "3");
  std::vector<std::string> fields;
  // The start marker finds the next record and the first field ends at a comma. The null start
  // markers then read on from the cursor, and the space before "10" and "2" is trimmed away. The
  // loop ends when no further BATTERIES= follows.
  while (s.FindTextBetweenMarkers(pos, "BATTERIES=", ",", out)) {
    // Stored as a std::string copy, since the next call replaces the buffer behind out.
    fields.push_back(out);
    ASSERT_TRUE(s.FindTextBetweenMarkers(pos, nullptr, ",", out));
    fields.push_back(out);
    ASSERT_TRUE(s.FindTextBetweenMarkers(pos, nullptr, ";", out));
    fields.push_back(out);
  }
  // The outer parentheses keep the commas of the braced list from being read as separate macro
  // arguments.
  EXPECT_EQ(fields, (std::vector<std::string>{"com.x.p1", "10", "2", "p2", "25", "5"}));
  delete[] out;
}

TEST(StringTest, IsLetter) {
  for (char c : std::string("azAZ09$._")) EXPECT_TRUE(IsLetter(c)) << c;
  // The last two bytes are negative where char is signed, so a range check must reject them too;
  // the cast prints them as numbers.
  for (char c : std::string("-:/ =;,\n\x80\xff")) EXPECT_FALSE(IsLetter(c)) << static_cast<int>(c);
}

TEST(StringTest, SafeDeleteHelpersNullWhatTheyFree) {
  int* one = new int(3);
  SAFE_DEL(one);
  EXPECT_EQ(one, nullptr);
  SAFE_DEL(one);  // already null: nothing
  int* many = new int[4];
  SAFE_DEL_ARR(many);
  EXPECT_EQ(many, nullptr);
  String** table = new String*[3];
  table[0] = new String("a");
  // The gap in the middle checks that a null element is accepted when the macro works through the
  // three entries.
  table[1] = nullptr;
  table[2] = new String("c");
  SAFE_DEL_ARRAY(table, 3);
  EXPECT_EQ(table, nullptr);
  int x = 5;
  EXPECT_EQ(GETADDR(x), &x);
  EXPECT_EQ(&GETPTR(&x), &x);
}

}  // namespace
