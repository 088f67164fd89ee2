// Sound recipes: the book format (tones, arpeggios, loops, comments beside note names), the
// mistakes it refuses, and the length of rendered sounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/mkbundle/SoundRecipe.h"

namespace mkbundle {
namespace {

// Feeds small recipe books, written as string literals, to ParseSoundRecipes and checks the
// recipes or the error text that come back; the last test hands the parsed recipes on to
// RenderSound and counts samples. Tests of valid books go through Parse, which records a refusal
// but still returns the book, so they check its size with ASSERT_EQ before indexing into it. The
// test of refusals calls ParseSoundRecipes directly, since it needs the false result and the
// message.
std::vector<SoundRecipe> Parse(const std::string& text) {
  std::vector<SoundRecipe> book;
  std::string error;
  EXPECT_TRUE(ParseSoundRecipes(text, "book.txt", &book, &error)) << error;
  return book;
}

TEST(SoundRecipeTest, ReadsRecipesWithTheirSettings) {
  std::vector<SoundRecipe> book = Parse(
      "# two sounds\n"
      "[a.wav]\n"
      "tone wave=saw freq=880>220 dur=0.3 gain=0.4 vibrato=6:0.01  # falling\n"
      "\n"
      "[b.wav]\n"
      "length 0.5\n"
      "peak 0.6\n"
      "loop\n"
      "tone wave=noise at=0.1 lowpass=900\n");
  ASSERT_EQ(book.size(), 2u);
  EXPECT_EQ(book[0].name, "a.wav");
  ASSERT_EQ(book[0].tones.size(), 1u);
  const Tone& t = book[0].tones[0];
  EXPECT_EQ(t.voice.wave, Wave::kSaw);
  EXPECT_DOUBLE_EQ(t.fromHz, 880.0);
  EXPECT_DOUBLE_EQ(t.toHz, 220.0);
  EXPECT_DOUBLE_EQ(t.duration, 0.3);
  EXPECT_DOUBLE_EQ(t.voice.vibratoHz, 6.0);
  EXPECT_FALSE(book[0].loop);

  EXPECT_TRUE(book[1].loop);
  EXPECT_DOUBLE_EQ(book[1].peak, 0.6);
  // A tone without dur lasts to the end of the sound and on through the loop's cross-fade.
  EXPECT_DOUBLE_EQ(book[1].tones[0].start, 0.1);
  // Length plus cross-fade minus start: the tone runs from 0.1 s to 0.55 s, so it lasts 0.45 s.
  EXPECT_DOUBLE_EQ(book[1].tones[0].duration, 0.5 + 0.05 - 0.1);
}

TEST(SoundRecipeTest, ArpeggioPlaysOneToneANoteAndSharpsAreNotComments) {
  std::vector<SoundRecipe> book = Parse("[x.wav]\narp notes=C5,F#5,A5 step=0.1 at=0.2 wave=square\n");
  ASSERT_EQ(book.size(), 1u);
  ASSERT_EQ(book[0].tones.size(), 3u);
  double fSharp = 0.0;
  // The expected pitch comes from NoteFrequency, so this checks that the whole name was read, not
  // how notes are tuned.
  ASSERT_TRUE(NoteFrequency("F#5", &fSharp));
  EXPECT_DOUBLE_EQ(book[0].tones[1].fromHz, fSharp);
  // The third note starts two steps after at: 0.2 + 2 * 0.1 = 0.4 s.
  EXPECT_DOUBLE_EQ(book[0].tones[2].start, 0.4);
  EXPECT_DOUBLE_EQ(book[0].tones[2].duration, 0.1);
}

TEST(SoundRecipeTest, RefusesMistakesWithTheirLine) {
  struct Case {
    const char* text;
    // A fragment looked up anywhere in the error, so the line number is checked only where the
    // fragment includes it.
    const char* message;
  } cases[] = {
      {"tone dur=1\n", "book.txt:1: settings before the first"},
      {"[a.wav]\n", "has no tones"},
      {"[a.wav]\ntone wave=bell dur=1\n", "book.txt:2: bad setting 'wave=bell'"},
      {"[a.wav]\ntone colour=red dur=1\n", "unknown setting 'colour=red'"},
      {"[a.wav]\ntone dur=-1\n", "bad setting 'dur=-1'"},
      {"[a.wav]\ntone freq=440\n", "needs dur"},
      {"[a.wav]\nloop\ntone dur=1\n", "loops, so it needs a length"},
      {"[a.wav]\ntone dur=1\n[a.wav]\ntone dur=1\n", "book.txt:3: a.wav is given twice"},
      {"[../a.wav]\ntone dur=1\n", "not a plain .wav file name"},
      {"[a.mp3]\ntone dur=1\n", "not a plain .wav file name"},
      {"[a.wav]\npeak 2\ntone dur=1\n", "bad peak"},
      {"[a.wav]\narp notes=C5,X9 step=0.1\n", "bad note"},
      {"[a.wav]\narp notes=C5 step=0.1 freq=440\n", "not freq="},
      {"[a.wav]\nsparkle\n", "unknown line 'sparkle'"},
  };
  for (const Case& c : cases) {
    std::vector<SoundRecipe> book;
    std::string error;
    EXPECT_FALSE(ParseSoundRecipes(c.text, "book.txt", &book, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(SoundRecipeTest, RenderedLengthFollowsTheRecipe) {
  std::vector<SoundRecipe> book = Parse(
      "[oneshot.wav]\ntone freq=440 at=0.1 dur=0.2\n"
      "[cut.wav]\nlength 0.15\ntone freq=440 dur=0.5\n"
      "[loop.wav]\nlength 0.4\nloop\ntone wave=triangle freq=440\n");
  ASSERT_EQ(book.size(), 3u);
  // At 1000 samples a second one sample is a millisecond: 0.1 + 0.2 s gives 300, and a length of
  // 0.15 s cuts the 0.5 s tone to 150.
  const int rate = 1000;
  EXPECT_EQ(RenderSound(book[0], rate).size(), 300u);
  EXPECT_EQ(RenderSound(book[1], rate).size(), 150u);
  std::vector<int16_t> loop = RenderSound(book[2], rate);
  // The cross-fade adds nothing to the 0.4 s. The assertion also guards front() and back() below,
  // which need a non-empty vector.
  ASSERT_EQ(loop.size(), 400u);
  // A loop plays on without a click: its ends are no further apart than neighbouring samples.
  int largestStep = 0;
  for (size_t i = 1; i < loop.size(); ++i)
    largestStep = std::max(largestStep, std::abs(loop[i] - loop[i - 1]));
  EXPECT_LE(std::abs(loop.front() - loop.back()), largestStep);
}

}  // namespace
}  // namespace mkbundle
