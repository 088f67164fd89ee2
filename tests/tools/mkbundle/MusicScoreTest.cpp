// Music scores: step tokens (notes, chords, holds, rests, hits, repeats), whole-bar lines, the
// mistakes the format refuses, and the rendered length of loops.
#include <gtest/gtest.h>

#include <string>

#include "tools/mkbundle/MusicScore.h"

namespace mkbundle {
namespace {

// One bar of 4 beats at 4 steps a beat: 16 steps; at 60 beats a minute a step is 0.25 s.
constexpr const char* kHeader =
    "tempo 60\n"
    "bars 1\n"
    "instrument lead wave=square\n"
    "instrument kick wave=sine freq=100>40 dur=0.1\n"
    "instrument hat wave=noise dur=0.02\n";

MusicScore Parse(const std::string& body) {
  MusicScore score;
  std::string error;
  EXPECT_TRUE(ParseMusicScore(std::string(kHeader) + body, "tune.txt", &score, &error)) << error;
  return score;
}

TEST(MusicScoreTest, NotesHoldsChordsAndRests) {
  MusicScore score =
      Parse("track lead | C5 - - . E4+G4 - . . | F#5 . . . . . . . # a sharp, then a comment\n");
  ASSERT_EQ(score.tones.size(), 4u);
  double c5 = 0.0, e4 = 0.0, fs5 = 0.0;
  ASSERT_TRUE(NoteFrequency("C5", &c5));
  ASSERT_TRUE(NoteFrequency("E4", &e4));
  ASSERT_TRUE(NoteFrequency("F#5", &fs5));
  EXPECT_DOUBLE_EQ(score.tones[0].fromHz, c5);
  EXPECT_DOUBLE_EQ(score.tones[0].start, 0.0);
  EXPECT_DOUBLE_EQ(score.tones[0].duration, 0.75);  // the note and two holds
  EXPECT_DOUBLE_EQ(score.tones[1].fromHz, e4);      // both notes of the chord start together
  EXPECT_DOUBLE_EQ(score.tones[1].start, 1.0);
  EXPECT_DOUBLE_EQ(score.tones[2].start, 1.0);
  EXPECT_DOUBLE_EQ(score.tones[2].duration, 0.5);
  EXPECT_DOUBLE_EQ(score.tones[3].fromHz, fs5);
  EXPECT_DOUBLE_EQ(score.tones[3].start, 2.0);
}

TEST(MusicScoreTest, HitsUseTheInstrumentsPitchAndLengthAndLinesRepeat) {
  MusicScore score = Parse("track kick x . . . *4\ntrack hat x*2 .*14\n");
  ASSERT_EQ(score.tones.size(), 6u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(score.tones[i].start, i * 1.0);
    EXPECT_DOUBLE_EQ(score.tones[i].fromHz, 100.0);
    EXPECT_DOUBLE_EQ(score.tones[i].toHz, 40.0);
    EXPECT_DOUBLE_EQ(score.tones[i].duration, 0.1);  // a drum rings for its own length
  }
  EXPECT_DOUBLE_EQ(score.tones[5].start, 0.25);
}

TEST(MusicScoreTest, RefusesMistakesWithTheirLine) {
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {std::string(kHeader) + "track lead C5 - -\n",
       "tune.txt:6: the line has 3 steps, not whole bars of 16"},
      {std::string(kHeader) + "track lead C5 .*15 *2\n", "track lead has 32 steps; the piece has 16"},
      {std::string(kHeader) + "track lead - .*15\n", "'-' holds nothing"},
      {std::string(kHeader) + "track lead x .*15\n", "'x' needs freq="},
      {std::string(kHeader) + "track lead Q5 .*15\n", "bad note 'Q5'"},
      {std::string(kHeader) + "track drums x .*15\n", "names an instrument given before it"},
      {std::string(kHeader) + "track lead *2 C5 .*15\n", "must come last"},
      {std::string(kHeader) + "track lead C5*0 .*16\n", "bad repeat"},
      {std::string(kHeader) + "instrument lead wave=sine\n", "instrument lead is given twice"},
      {std::string(kHeader) + "instrument pad at=1\n", "takes no 'at'"},
      {"tempo 60\ninstrument a wave=sine\ntrack a C5 .*15\n", "needs 'bars'"},
      {std::string(kHeader), "plays no notes"},
      {"tempo 0\n", "bad tempo"},
      {"bars 1.5\n", "bad bars"},
      {"chorus\n", "unknown line 'chorus'"},
  };
  for (const Case& c : cases) {
    MusicScore score;
    std::string error;
    EXPECT_FALSE(ParseMusicScore(c.text, "tune.txt", &score, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(MusicScoreTest, LoopsRenderExactlyTheirLengthAndOneShotsKeepTheirTail) {
  const std::string body = "track lead C5 .*14 C5\n";  // the last note rings past the end
  MusicScore loop = Parse("loop\n" + body);
  EXPECT_EQ(RenderMusic(loop, 1000).size(), 4000u);
  MusicScore once = Parse(body + "instrument tail wave=sine freq=200 dur=2\ntrack tail .*15 x\n");
  EXPECT_EQ(RenderMusic(once, 1000).size(), 5750u);  // the 2 s hit on the last step rings on
}

}  // namespace
}  // namespace mkbundle
