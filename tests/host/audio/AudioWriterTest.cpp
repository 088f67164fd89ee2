/*
 * Checks the audio file writer and the sine generator: a refused write must return false and fill
 * the caller's error with a code that tells bad samples from a bad path.
 */
#include <gtest/gtest.h>

#include "host/audio/AudioDevice.h"
#include "host/audio/AudioFile.h"
#include "host/audio/AudioWriter.h"
#include "tests/support/TempDir.h"

namespace host::audio {
namespace {

TEST(AudioWriterTest, RefusesDataThatIsNotWholeFramesOrAnUnwritablePath) {
  testsupport::TempDir dir;
  AudioWriteFormat stereo;
  stereo.channels = 2;
  ErrorPtr error;
  EXPECT_FALSE(WriteAudioFile((dir / "odd.wav").string(), stereo, {1, 2, 3}, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), kAudioErrorFormat);

  // Cleared so that the check below cannot pass on the error left by the first call.
  error.reset();
  EXPECT_FALSE(WriteAudioFile((dir / "no-such-folder" / "x.wav").string(), {}, {1, 2}, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), kAudioErrorWrite);
}

TEST(AudioWriterTest, SineToneHasThePeakAndShapeAskedFor) {
  // 400 / 100.0 gives 4 frames a period, so frames 1 and 3 sit on the crest and the trough; with
  // two channels frame 3 starts at index 6.
  const std::vector<int16_t> tone = SineTone(100, 2, 400, 100.0, 1000);  // a quarter period is one frame
  ASSERT_EQ(tone.size(), 200u);
  EXPECT_EQ(tone[0], 0);
  EXPECT_EQ(tone[2], 1000);   // frame 1, left
  EXPECT_EQ(tone[3], 1000);   // frame 1, right
  EXPECT_EQ(tone[6], -1000);  // frame 3
  EXPECT_EQ(PeakLevel(tone), 1000);
  EXPECT_TRUE(SineTone(0, 1, 44100, 440.0).empty());
}

}  // namespace
}  // namespace host::audio
