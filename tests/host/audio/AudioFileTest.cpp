#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/audio/AudioDevice.h"
#include "host/audio/AudioFile.h"
#include "host/audio/AudioWriter.h"
#include "host/core/Ending.h"
#include "host/core/EndingForTesting.h"
#include "tests/support/TempDir.h"

namespace host::audio {
namespace {

using Container = AudioWriteFormat::Container;
using Sample = AudioWriteFormat::Sample;
using Order = AudioWriteFormat::Order;
using Encoding = AudioFormat::Encoding;

constexpr int kRate = 22050;
constexpr int kFrames = 2200;  // about 0.1 s; even, as the writer pads odd 8-bit AIFF data by a frame

class AudioFileTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;

  std::string Write(const std::string& name, const AudioWriteFormat& format,
                    const std::vector<int16_t>& samples) {
    std::string path = (dir_ / name).string();
    ErrorPtr error;
    EXPECT_TRUE(WriteAudioFile(path, format, samples, &error)) << (error ? error->description() : "");
    return path;
  }

  void WriteBytes(const std::string& name, const std::string& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << bytes;
  }

  // An MP3 made from a WAV tone by the command-line encoder; empty when the encoder is missing.
  std::string MakeMp3(const std::string& name, int channels) {
    if (std::system("command -v lame >/dev/null 2>&1") != 0) return {};
    std::string wav =
        Write(name + ".wav", {Container::kWav, Sample::kPcm16, Order::kFileDefault, channels, 44100},
              SineTone(22050, channels, 44100, 440.0));
    std::string mp3 = (dir_ / name).string();
    std::string command = "lame --quiet '" + wav + "' '" + mp3 + "'";
    if (std::system(command.c_str()) != 0) return {};
    return mp3;
  }
};

struct DecodeCase {
  const char* label;
  AudioWriteFormat write;
  const char* container;
  Encoding encoding;
  int bits;
  bool bigEndian;
  bool exact;  // lossless: decoded samples equal the written ones (to the stored width)
};

TEST_F(AudioFileTest, DecodesEachContainerToSixteenBitPcmAndDescribesTheStoredFormat) {
  const DecodeCase cases[] = {
      {"wav16 mono",
       {Container::kWav, Sample::kPcm16, Order::kFileDefault, 1, kRate},
       "wav",
       Encoding::kLinearPcm,
       16,
       false,
       true},
      {"wav8 stereo",
       {Container::kWav, Sample::kPcm8, Order::kFileDefault, 2, kRate},
       "wav",
       Encoding::kLinearPcm,
       8,
       false,
       true},
      {"aiff16 big-endian",
       {Container::kAiff, Sample::kPcm16, Order::kFileDefault, 1, kRate},
       "aiff",
       Encoding::kLinearPcm,
       16,
       true,
       true},
      {"aiff8",
       {Container::kAiff, Sample::kPcm8, Order::kFileDefault, 1, kRate},
       "aiff",
       Encoding::kLinearPcm,
       8,
       false,
       true},
      {"caf16 little-endian",
       {Container::kCaf, Sample::kPcm16, Order::kLittle, 2, kRate},
       "caf",
       Encoding::kLinearPcm,
       16,
       false,
       true},
      {"caf16 big-endian",
       {Container::kCaf, Sample::kPcm16, Order::kBig, 1, kRate},
       "caf",
       Encoding::kLinearPcm,
       16,
       true,
       true},
      {"ogg vorbis stereo",
       {Container::kOgg, Sample::kPcm16, Order::kFileDefault, 2, kRate},
       "ogg",
       Encoding::kCompressed,
       0,
       false,
       false},
  };
  int n = 0;
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<int16_t> tone = SineTone(kFrames, c.write.channels, kRate, 440.0);
    const std::string path = Write("case" + std::to_string(n++), c.write, tone);

    std::unique_ptr<AudioFile> file = AudioFile::Open(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->format().container, c.container);
    EXPECT_EQ(file->format().encoding, c.encoding);
    EXPECT_EQ(file->format().bitsPerChannel, c.bits);
    EXPECT_EQ(file->format().bigEndian, c.bigEndian);
    EXPECT_EQ(file->format().channels, c.write.channels);
    EXPECT_EQ(file->format().sampleRate, kRate);

    DecodedAudio decoded;
    ASSERT_TRUE(DecodeAudioFile(path, &decoded));
    EXPECT_EQ(decoded.channels, c.write.channels);
    EXPECT_EQ(decoded.sampleRate, kRate);
    if (c.exact) {
      ASSERT_EQ(decoded.frames(), kFrames);
      const int tolerance = c.bits == 8 ? 256 : 0;
      for (size_t i = 0; i < tone.size(); ++i)
        ASSERT_NEAR(decoded.samples[i], tone[i], tolerance) << "sample " << i;
    } else {
      EXPECT_NEAR(static_cast<double>(decoded.frames()), kFrames, kFrames * 0.1);
      EXPECT_GT(PeakLevel(decoded.samples), 8000);
    }
  }
}

TEST_F(AudioFileTest, DecodesMp3) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const std::string path = MakeMp3("tone" + std::to_string(channels) + ".mp3", channels);
    if (path.empty()) GTEST_SKIP() << "the lame encoder is not installed";
    std::unique_ptr<AudioFile> file = AudioFile::Open(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->format().container, "mp3");
    EXPECT_EQ(file->format().encoding, Encoding::kCompressed);
    EXPECT_EQ(file->format().channels, channels);
    EXPECT_EQ(file->format().sampleRate, 44100);
    DecodedAudio decoded;
    ASSERT_TRUE(DecodeAudioFile(path, &decoded));
    // The encoder pads the start and the end by a few frames.
    EXPECT_NEAR(static_cast<double>(decoded.frames()), 22050, 3000);
    EXPECT_GT(PeakLevel(decoded.samples), 8000);
  }
}

TEST_F(AudioFileTest, BrokenOrMissingFilesFailCleanly) {
  std::vector<int16_t> tone = SineTone(kFrames, 1, kRate, 440.0);
  const std::string good = Write("good.wav", {}, tone);
  std::ifstream in(good, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 44u);

  std::string corruptHeader = bytes;
  corruptHeader.replace(8, 4, "JUNK");  // not a WAVE any more

  WriteBytes("empty.wav", "");
  WriteBytes("garbage.wav", std::string(4096, '\x5a'));
  WriteBytes("header-only.wav", bytes.substr(0, 20));
  WriteBytes("corrupt-header.wav", corruptHeader);
  WriteBytes("not-audio.mp3", "ID3 this is plainly not an mp3 stream");

  for (const char* name : {"missing.wav", "empty.wav", "garbage.wav", "header-only.wav", "corrupt-header.wav",
                           "not-audio.mp3"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir_ / name).string();
    ErrorPtr error;
    EXPECT_EQ(AudioFile::Open(path, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), kAudioErrorDomain);
    DecodedAudio decoded;
    EXPECT_FALSE(DecodeAudioFile(path, &decoded));
    EXPECT_TRUE(decoded.samples.empty());
  }
}

TEST_F(AudioFileTest, TruncatedDataDecodesTheFramesPresent) {
  const std::vector<int16_t> tone = SineTone(kFrames, 1, kRate, 440.0);
  const std::string good = Write("good.wav", {}, tone);
  std::ifstream in(good, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WriteBytes("cut.wav", bytes.substr(0, bytes.size() - 1000));  // the header still announces every frame

  DecodedAudio decoded;
  ASSERT_TRUE(DecodeAudioFile((dir_ / "cut.wav").string(), &decoded));
  EXPECT_EQ(decoded.frames(), kFrames - 500);
  for (int64_t i = 0; i < decoded.frames(); ++i) ASSERT_EQ(decoded.samples[i], tone[i]);
}

TEST_F(AudioFileTest, ReadsUnsignedEightBitAndRewinds) {
  const std::vector<int16_t> samples = {0, 32767, -32768, 256, -256, 0x1234};
  const std::string path = Write("levels.wav", {}, samples);
  std::unique_ptr<AudioFile> file = AudioFile::Open(path);
  ASSERT_NE(file, nullptr);
  std::vector<uint8_t> bytes(8, 0);
  EXPECT_EQ(file->ReadPcm8(bytes.data(), 8), 6);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{128, 255, 0, 129, 127, 128 + 0x12, 0, 0}));
  EXPECT_EQ(file->ReadPcm8(bytes.data(), 8), 0);  // at the end

  ASSERT_TRUE(file->Rewind());
  std::vector<int16_t> again(6);
  EXPECT_EQ(file->ReadPcm16(again.data(), 6), 6);
  EXPECT_EQ(again, samples);
  EXPECT_EQ(file->ReadPcm16(again.data(), 0), 0);
  EXPECT_EQ(file->ReadPcm16(nullptr, 6), 0);
}

// A file is read whole as it opens and decoded from memory: what happens to the file afterwards
// (here: cut to nothing) changes nothing of what the opened file gives, and the decoder's reads of
// the header and the data never reach the disk. The same bytes handed over in memory decode alike.
TEST_F(AudioFileTest, AFileIsReadWholeAtItsOpenAndDecodedFromMemory) {
  const std::vector<int16_t> tone = SineTone(kFrames, 2, kRate, 440.0);
  const std::string path =
      Write("whole.wav", {Container::kWav, Sample::kPcm16, Order::kFileDefault, 2, kRate}, tone);
  std::ifstream in(path, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::unique_ptr<AudioFile> file = AudioFile::Open(path);
  ASSERT_NE(file, nullptr);
  std::filesystem::resize_file(path, 0);
  std::vector<int16_t> samples(tone.size() + 2);
  EXPECT_EQ(file->ReadPcm16(samples.data(), kFrames + 1), kFrames)
      << "the data was read from the file as it decoded";
  samples.resize(tone.size());
  EXPECT_EQ(samples, tone);
  ASSERT_TRUE(file->Rewind());
  EXPECT_EQ(file->ReadPcm16(samples.data(), kFrames), kFrames);

  std::unique_ptr<AudioFile> fromMemory = AudioFile::FromBytes(bytes, "whole.wav");
  ASSERT_NE(fromMemory, nullptr);
  EXPECT_EQ(fromMemory->format().channels, 2);
  std::vector<int16_t> again(tone.size());
  EXPECT_EQ(fromMemory->ReadPcm16(again.data(), kFrames), kFrames);
  EXPECT_EQ(again, tone);
  // Bytes that are no sound, and none at all, are refused with a reason.
  ErrorPtr error;
  EXPECT_EQ(AudioFile::FromBytes(Bytes(bytes.begin(), bytes.begin() + 20), "cut.wav", &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), kAudioErrorOpen);
  EXPECT_EQ(AudioFile::FromBytes({}, "none.wav"), nullptr);
}

// The read of a sound file looks for the program's end before each of its reads, a slice of
// kAudioReadSliceBytes each: once the program is ending no file is read, and an end found between
// two reads gives the rest up, so that a slow disk holds the end up by one read at most. Neither is
// a fault of the file's: the error says the program is ending.
std::atomic<int> gLooks{0};
std::atomic<int> gEndAtLook{0};
void CountingLook() {
  if (++gLooks == gEndAtLook.load()) BeginEnding();
}

class AudioFileEnd : public AudioFileTest {
 protected:
  void SetUp() override {
    gLooks = 0;
    gEndAtLook = 0;
  }
  void TearDown() override {
    SetEndingLook(nullptr);
    ResumeAfterEndingForTesting();
  }
};

TEST_F(AudioFileEnd, ASoundIsNotReadOnceTheProgramIsEnding) {
  const std::string path = Write("short.wav", {}, SineTone(kFrames, 1, kRate, 440.0));
  SetEndingLook(&CountingLook);
  ASSERT_NE(AudioFile::Open(path), nullptr);
  EXPECT_EQ(gLooks.load(), 1) << "a sound of a few kilobytes takes one read, looked for the end before";
  BeginEnding();
  ErrorPtr error;
  EXPECT_EQ(AudioFile::Open(path, &error), nullptr) << "a sound was read though the program is ending";
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), kAudioErrorEnding) << error->description();
  DecodedAudio decoded;
  EXPECT_FALSE(DecodeAudioFile(path, &decoded));
}

TEST_F(AudioFileEnd, AnEndFoundBetweenTwoReadsGivesTheRestUp) {
  // Some 2.5 slices of data: three reads.
  const int frames = static_cast<int>(kAudioReadSliceBytes * 5 / 2 / sizeof(int16_t));
  const std::string path = Write("long.wav", {}, SineTone(frames, 1, kRate, 440.0));
  SetEndingLook(&CountingLook);
  ASSERT_NE(AudioFile::Open(path), nullptr);
  EXPECT_EQ(gLooks.load(), 3) << "one look for the end before each read of a slice";
  gLooks = 0;
  gEndAtLook = 2;  // the end is found before the second read
  ErrorPtr error;
  EXPECT_EQ(AudioFile::Open(path, &error), nullptr) << "the file was read on after the end was found";
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), kAudioErrorEnding) << error->description();
  EXPECT_EQ(gLooks.load(), 2) << "the read went on looking after the end";
}

TEST(AudioFormatTest, SixteenBitOpenAlFormatsForMonoAndStereoOnly) {
  EXPECT_EQ(AlFormatPcm16(1), 0x1101);
  EXPECT_EQ(AlFormatPcm16(2), 0x1103);
  EXPECT_EQ(AlFormatPcm16(0), 0);
  EXPECT_EQ(AlFormatPcm16(3), 0);
}

}  // namespace
}  // namespace host::audio
