// Synth: note names, where a tone lands in the mix, loop folding and cross-fading, and the final
// scaling to 16-bit samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/mkbundle/Synth.h"

namespace mkbundle {
namespace {

TEST(SynthTest, NoteNamesGiveEqualTemperedPitches) {
  struct Case {
    const char* name;
    double hz;
  } cases[] = {{"A4", 440.0},     {"A3", 220.0},   {"C4", 261.6256}, {"C#5", 554.3653},
               {"Eb3", 155.5635}, {"B0", 30.8677}, {"G9", 12543.85}};
  for (const Case& c : cases) {
    double hz = 0.0;
    ASSERT_TRUE(NoteFrequency(c.name, &hz)) << c.name;
    EXPECT_NEAR(hz, c.hz, c.hz * 1e-5) << c.name;
  }
  for (const char* bad : {"", "A", "H4", "a4", "A#", "A10", "C##4", "4A", "A4 "}) {
    double hz = 0.0;
    EXPECT_FALSE(NoteFrequency(bad, &hz)) << bad;
  }
}

TEST(SynthTest, ToneLandsAtItsStartAndLastsItsDuration) {
  Tone tone;
  tone.voice.wave = Wave::kSquare;
  tone.voice.attack = 0.0;
  tone.voice.release = 0.0;
  tone.start = 0.5;
  tone.duration = 0.25;
  tone.fromHz = tone.toHz = 100.0;
  std::vector<double> mix;
  RenderTone(tone, 1000, &mix);
  ASSERT_EQ(mix.size(), 750u);
  for (size_t i = 0; i < 500; ++i) ASSERT_EQ(mix[i], 0.0) << i;
  double largest = 0.0;
  for (size_t i = 500; i < 750; ++i) largest = std::max(largest, std::fabs(mix[i]));
  EXPECT_NEAR(largest, tone.voice.gain, 0.1);

  // A second tone adds into the same mix instead of replacing it.
  std::vector<double> twice = mix;
  RenderTone(tone, 1000, &twice);
  EXPECT_DOUBLE_EQ(twice[600], 2 * mix[600]);
}

TEST(SynthTest, ToneWithoutLengthOrBeforeTheStartAddsNothing) {
  std::vector<double> mix(10, 0.0);
  Tone none;
  none.duration = 0.0;
  RenderTone(none, 1000, &mix);
  Tone early;
  early.start = -0.1;
  RenderTone(early, 1000, &mix);
  EXPECT_EQ(mix, std::vector<double>(10, 0.0));
}

TEST(SynthTest, NoiseIsTheSameForTheSameSeed) {
  Tone tone;
  tone.voice.wave = Wave::kNoise;
  tone.duration = 0.05;
  std::vector<double> a, b, c;
  RenderTone(tone, 22050, &a);
  RenderTone(tone, 22050, &b);
  tone.voice.seed = 99;
  RenderTone(tone, 22050, &c);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(SynthTest, WrapTailFoldsRingingNotesOntoTheStart) {
  std::vector<double> mix = {1, 2, 3, 4, 10, 20};
  WrapTail(4, &mix);
  EXPECT_EQ(mix, (std::vector<double>{11, 22, 3, 4}));
}

TEST(SynthTest, CrossFadeLoopJoinsTheEndToTheStart) {
  // A ramp: without the fade the loop would jump from 99 back to 0.
  std::vector<double> mix;
  for (int i = 0; i < 110; ++i) mix.push_back(i);
  CrossFadeLoop(100, 10, &mix);
  ASSERT_EQ(mix.size(), 100u);
  EXPECT_DOUBLE_EQ(mix[0], 100.0);  // the first sample continues where the last one left off
  EXPECT_DOUBLE_EQ(mix[99], 99.0);
  EXPECT_DOUBLE_EQ(mix[10], 10.0);  // past the fade the start is untouched
}

TEST(SynthTest, ScalingHitsThePeakAndKeepsSilence) {
  std::vector<int16_t> pcm = ToPcm16({0.0, 0.5, -2.0, 1.0}, 0.5);
  EXPECT_EQ(pcm, (std::vector<int16_t>{0, 4096, -16384, 8192}));
  EXPECT_EQ(ToPcm16({0.0, 0.0}, 0.9), (std::vector<int16_t>{0, 0}));
  // A peak above full scale is held at full scale: nothing wraps around.
  pcm = ToPcm16({1.0, -1.0}, 3.0);
  EXPECT_EQ(pcm, (std::vector<int16_t>{32767, -32767}));
}

TEST(SynthTest, FadeEdgesSilencesBothEnds) {
  std::vector<double> mix(100, 1.0);
  FadeEdges(10, &mix);
  EXPECT_EQ(mix.front(), 0.0);
  EXPECT_EQ(mix.back(), 0.0);
  EXPECT_EQ(mix[50], 1.0);
}

}  // namespace
}  // namespace mkbundle
