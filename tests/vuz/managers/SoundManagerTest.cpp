/*
 * Runs the sound manager on generated files and a loopback output, checking both its bookkeeping
 * and the samples it produces. Effects pass from load, which fills a buffer table, to playSound,
 * which ties a buffer to a pooled source, and then to update, which frees finished sources;
 * playback moves on only when a test renders. Music goes another way, through player handles and a
 * shared output that is rendered in step with the main run loop's clock. The fixture sets up
 * process-wide paths, run loop and output before a manager is made, and takes them down after it
 * is destroyed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/AudioDevice.h"
#include "host/audio/AudioWriter.h"
#include "host/audio/MusicPlayer.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "tests/support/TempDir.h"
#include "vuz/managers/SoundManager.h"

namespace VUZ::Managers {
namespace {

using host::audio::AudioWriteFormat;
using Container = AudioWriteFormat::Container;
using Sample = AudioWriteFormat::Sample;
using Order = AudioWriteFormat::Order;

constexpr int kRate = 44100;
// Short enough that a render of 1024 frames falls inside the effect and a few thousand more run
// past its end.
constexpr int kEffectFrames = 2205;  // 50 ms

// A bundle folder of generated sound files, a loopback output (it mixes only when a test renders
// it) and a manual main run loop for the music's refill timer.
class SoundManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to exist before WriteEffect puts files into it.
    std::filesystem::create_directories(bundle());
    previousPaths_ =
        host::Paths::SetCurrent(std::make_shared<host::Paths>((dir_ / "data").string(), bundle()));
    // The loop runs on a manual clock, so its timers fire only when a test advances it, however
    // slow the machine is.
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(clock_));
    // Must be on before Make is called, because the manager opens its output device while it is
    // constructed.
    host::audio::SetLoopbackOutput(true, kRate);
    WriteEffect("beep.wav", {}, 440.0);
    WriteEffect("boop.wav", {}, 660.0);
  }
  void TearDown() override {
    // The manager is destroyed while the output, run loop and paths it was built on are still in
    // place.
    manager_.reset();
    host::audio::SetLoopbackOutput(false);
    host::RunLoop::SetMain(nullptr);
    host::Paths::SetCurrent(previousPaths_);
  }

  std::string bundle() const { return (dir_ / "bundle").string(); }

  void WriteEffect(const std::string& name, AudioWriteFormat format, double hz, int frames = kEffectFrames) {
    format.sampleRate = format.sampleRate == 44100 ? kRate : format.sampleRate;
    ASSERT_TRUE(
        host::audio::WriteAudioFile(bundle() + "/" + name, format,
                                    host::audio::SineTone(frames, format.channels, format.sampleRate, hz)));
  }

  // Tests call this themselves rather than finding a manager ready, so that a log capture can
  // start first. The reference is valid until manager_ is reset.
  SoundManager& Make() {
    manager_ = std::make_unique<SoundManager>();
    return *manager_;
  }

  // The next `frames` frames of the effects' output (stereo, interleaved).
  std::vector<int16_t> Render(int frames) {
    // Two samples per frame, left and right: 1024 frames give 2048 values.
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    EXPECT_TRUE(host::audio::RenderOutput(manager_->m_pDevice, out.data(), frames));
    return out;
  }

  // Plays `frames` frames of the music output, moving the main loop's clock along.
  std::vector<int16_t> RenderMusic(int frames) {
    std::shared_ptr<host::audio::AudioDevice> output = host::audio::MusicPlayer::SharedOutput();
    std::vector<int16_t> all;
    // A slice of 441 frames is 10 ms at 44100 Hz, the same step the clock takes below, so the
    // refill timer keeps pace with the audio used up. Requests are rounded up to whole slices:
    // 1000 frames would render three, or 1323.
    for (int done = 0; done < frames; done += 441) {
      std::vector<int16_t> slice = output->Render(441);
      all.insert(all.end(), slice.begin(), slice.end());
      host::RunLoop::Main().Advance(10);
    }
    return all;
  }

  ALint SourceState(int slot) {
    ALint state = 0;
    // The query needs a current context, so call this before suspending or after resuming, not in
    // between.
    alGetSourcei(manager_->m_aSources[slot].source, AL_SOURCE_STATE, &state);
    return state;
  }

  int BusySources() const {
    int busy = 0;
    // A buffer of -1 marks a free pool entry. A source that has stopped but has not yet been freed
    // still counts as busy.
    for (const SoundManager::SourceInfo& info : manager_->m_aSources) busy += info.buffer != -1 ? 1 : 0;
    return busy;
  }

  testsupport::TempDir dir_;
  std::shared_ptr<host::Paths> previousPaths_;
  std::shared_ptr<host::ManualClock> clock_ = std::make_shared<host::ManualClock>();
  std::unique_ptr<SoundManager> manager_;
};

TEST_F(SoundManagerTest, InitOpensDeviceAndContextAndSetsTheDefaults) {
  // The capture starts before Make because the messages checked below are written during
  // construction.
  host::CaptureLog log;
  SoundManager& sm = Make();
  EXPECT_TRUE(sm.m_bInit);
  ASSERT_NE(sm.m_pDevice, nullptr);
  ASSERT_NE(sm.m_pContext, nullptr);
  EXPECT_EQ(alcGetCurrentContext(), sm.m_pContext);
  EXPECT_EQ(sm.m_fGain, 100.0f);
  EXPECT_TRUE(sm.m_bSFXEnabled);
  EXPECT_TRUE(sm.m_bMusicEnabled);
  EXPECT_EQ(sm.m_nFrameSoundId, -1);
  EXPECT_EQ(sm.m_pMusicPlayer, nullptr);
  EXPECT_EQ(sm.m_aBuffers.Length(), 0);
  EXPECT_EQ(sm.m_aSources.Length(), 0);
  // Starting from 1 means a query that wrote nothing would leave a sum of 3 and fail.
  ALfloat x = 1, y = 1, z = 1;
  alGetListener3f(AL_POSITION, &x, &y, &z);
  EXPECT_EQ(x + y + z, 0.0f);
  for (const char* text :
       {"Creating OpenAL device.", "Device valid.", "Creating OpenAL context.", "Context valid."}) {
    EXPECT_TRUE(log.Contains(text)) << text;
  }
}

// One file to write and the expected outcome. For a refused file alFormat is 0 and is not
// compared.
struct DataCase {
  const char* name;
  AudioWriteFormat write;
  bool loads;
  int alFormat;
};

TEST_F(SoundManagerTest, LoadAudioFileDataTakesOnlyNativeEightAndSixteenBitMonoOrStereoPcm) {
  // The refused AIFF and CAF files are big-endian, which is the AIFF default. CAF appears in both
  // byte orders to show that the order decides, not the container. Single bytes have no order, so
  // the 8-bit AIFF loads. The last two fail on the channel count and on compression.
  const DataCase cases[] = {
      {"mono16.wav",
       {Container::kWav, Sample::kPcm16, Order::kFileDefault, 1, 22050},
       true,
       AL_FORMAT_MONO16},
      {"stereo16.wav",
       {Container::kWav, Sample::kPcm16, Order::kFileDefault, 2, 22050},
       true,
       AL_FORMAT_STEREO16},
      {"mono8.wav", {Container::kWav, Sample::kPcm8, Order::kFileDefault, 1, 22050}, true, AL_FORMAT_MONO8},
      {"stereo8.aiff",
       {Container::kAiff, Sample::kPcm8, Order::kFileDefault, 2, 22050},
       true,
       AL_FORMAT_STEREO8},
      {"little16.caf", {Container::kCaf, Sample::kPcm16, Order::kLittle, 1, 22050}, true, AL_FORMAT_MONO16},
      {"big16.aiff", {Container::kAiff, Sample::kPcm16, Order::kFileDefault, 1, 22050}, false, 0},
      {"big16.caf", {Container::kCaf, Sample::kPcm16, Order::kBig, 1, 22050}, false, 0},
      {"three.wav", {Container::kWav, Sample::kPcm16, Order::kFileDefault, 3, 22050}, false, 0},
      {"vorbis.ogg", {Container::kOgg, Sample::kPcm16, Order::kFileDefault, 1, 22050}, false, 0},
  };
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteEffect(c.name, c.write, 440.0, 1000);
    int format = 0, size = 0, frequency = 0;
    // A pointer that is neither null nor valid: finding null after a failure proves that the
    // loader wrote it. It must not be read or freed.
    void* data = reinterpret_cast<void*>(1);
    const bool loaded = LoadAudioFileData(c.name, &format, data, &size, &frequency);
    EXPECT_EQ(loaded, c.loads);
    if (!loaded) {
      EXPECT_EQ(data, nullptr);
      continue;
    }
    EXPECT_EQ(format, c.alFormat);
    EXPECT_EQ(frequency, 22050);
    // For stereo16.wav this is 2 * 2 = 4 bytes, so 1000 frames make 4000 bytes; mono8.wav gives
    // 1000.
    const int bytesPerFrame = c.write.channels * (c.write.sample == Sample::kPcm8 ? 1 : 2);
    EXPECT_EQ(size, 1000 * bytesPerFrame);
    // The tone starts at silence, which is 128 in unsigned samples. AIFF stores signed ones, where
    // silence is 0, so that case fails if the conversion is left out.
    if (c.write.sample == Sample::kPcm8) {
      EXPECT_EQ(static_cast<uint8_t*>(data)[0], 128) << "8-bit data is unsigned whatever the file stores";
    }
    // On success the caller owns the data, which has to be released with free and not with delete.
    std::free(data);
  }
}

TEST_F(SoundManagerTest, LoadAudioFileDataFailsCleanlyOnMissingCorruptAndCompressedFiles) {
  std::ofstream(bundle() + "/garbage.wav", std::ios::binary) << std::string(3000, '\x11');
  std::ofstream(bundle() + "/short.wav", std::ios::binary) << "RIFF\x10\0\0\0WAVEfmt ";
  std::vector<const char*> names = {"missing.wav", "garbage.wav", "short.wav", "", nullptr};
  // The MP3 case joins the list only where the encoder is installed; the other names are tested
  // regardless.
  if (std::system("command -v lame >/dev/null 2>&1") == 0) {
    const std::string command = "lame --quiet '" + bundle() + "/beep.wav' '" + bundle() + "/beep.mp3'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    names.push_back("beep.mp3");  // opens, but is compressed: effects must be PCM
  }
  for (const char* name : names) {
    SCOPED_TRACE(name != nullptr ? name : "(null)");
    int format = 0, size = 0, frequency = 0;
    void* data = nullptr;
    EXPECT_FALSE(LoadAudioFileData(name, &format, data, &size, &frequency));
    EXPECT_EQ(data, nullptr);
    AudioFileID file = nullptr;
    const bool opened = OpenAudioFile(name, &file);
    // The null check comes first because building a std::string from a null pointer is undefined.
    // The MP3 is the one name that opens, although the effect loader refused it above.
    EXPECT_EQ(opened, name != nullptr && std::string(name) == "beep.mp3");
    EXPECT_EQ(file != nullptr, opened);
    // An opened file belongs to the caller. For the names that did not open the pointer is null
    // and delete does nothing.
    delete file;
  }
}

TEST_F(SoundManagerTest, GetALFormatMapsChannelsAndBits) {
  using Encoding = host::audio::AudioFormat::Encoding;
  struct Case {
    Encoding encoding;
    int channels;
    int bits;
    int expected;  // 0: refused
  };
  // The accepted values are OpenAL's constants for mono 8, mono 16, stereo 8 and stereo 16, in
  // that order. The other rows each break one condition: bit depth, channel count or encoding.
  const Case cases[] = {{Encoding::kLinearPcm, 1, 8, 0x1100}, {Encoding::kLinearPcm, 1, 16, 0x1101},
                        {Encoding::kLinearPcm, 2, 8, 0x1102}, {Encoding::kLinearPcm, 2, 16, 0x1103},
                        {Encoding::kLinearPcm, 1, 24, 0},     {Encoding::kLinearPcm, 3, 16, 0},
                        {Encoding::kLinearPcm, 0, 16, 0},     {Encoding::kFloat, 1, 32, 0},
                        {Encoding::kCompressed, 2, 0, 0}};
  for (const Case& c : cases) {
    host::audio::AudioFormat description;
    description.encoding = c.encoding;
    description.channels = c.channels;
    description.bitsPerChannel = c.bits;
    // A marker that is no valid format. A refused description, such as three channels, has to
    // leave it untouched.
    int format = -7;
    EXPECT_EQ(GetALFormat(description, &format), c.expected != 0);
    EXPECT_EQ(format, c.expected != 0 ? c.expected : -7);
  }
}

TEST_F(SoundManagerTest, LoadingTheSameNameTwiceReturnsTheSameIdWithoutReadingAgain) {
  SoundManager& sm = Make();
  EXPECT_EQ(sm.load("beep.wav"), 0);
  EXPECT_EQ(sm.load("boop.wav"), 1);
  std::filesystem::remove(bundle() + "/beep.wav");
  EXPECT_EQ(sm.load("beep.wav"), 0);  // the file is gone: only the table answered
  ASSERT_EQ(sm.m_aBuffers.Length(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(sm.m_aBuffers[i]->loaded);
    // The id returned by load is the position in this table, so entries must not move while ids
    // are in use.
    EXPECT_EQ(sm.m_aBuffers[i]->index, i);
    ALint size = 0;
    alGetBufferi(sm.m_aBuffers[i]->buffer, AL_SIZE, &size);
    // The effect is mono with 16-bit samples, 2 bytes a frame, so 2205 frames take 4410 bytes.
    EXPECT_EQ(size, kEffectFrames * 2);
  }
  EXPECT_TRUE(sm.m_aBuffers[1]->name.Equals("boop.wav"));
}

TEST_F(SoundManagerTest, AFailedLoadReturnsMinusOneAndItsEntryIsReusedByTheNextLoad) {
  SoundManager& sm = Make();
  {
    host::CaptureLog log;
    EXPECT_EQ(sm.load("missing.wav"), -1);
    EXPECT_TRUE(log.Contains("sound effect missing.wav could not be loaded")) << log.text();
  }
  ASSERT_EQ(sm.m_aBuffers.Length(), 1);
  EXPECT_FALSE(sm.m_aBuffers[0]->loaded);
  // Kept to show that the later successful load fills this same OpenAL buffer instead of creating
  // another.
  const uint32_t buffer = sm.m_aBuffers[0]->buffer;

  // A second failure through the reused entry is reported as well (not as a loaded id).
  EXPECT_EQ(sm.load("missing.wav"), -1);
  EXPECT_FALSE(sm.m_aBuffers[0]->loaded);
  // Id 0 is inside the table but its entry holds no sound, so no source is created for it.
  sm.playSound(0, false);
  EXPECT_EQ(sm.m_aSources.Length(), 0);

  EXPECT_EQ(sm.load("beep.wav"), 0);
  // Two failures and one success still leave a single entry.
  ASSERT_EQ(sm.m_aBuffers.Length(), 1);
  EXPECT_TRUE(sm.m_aBuffers[0]->loaded);
  EXPECT_EQ(sm.m_aBuffers[0]->buffer, buffer);
  EXPECT_TRUE(sm.m_aBuffers[0]->name.Equals("beep.wav"));
}

TEST_F(SoundManagerTest, PlaySoundStartsTheEffectOnAPoolSourceWithTheManagersSettings) {
  SoundManager& sm = Make();
  const int beep = sm.load("beep.wav");
  // Checks for silence first, so that the level measured after playSound can only come from the
  // effect.
  EXPECT_LT(host::audio::PeakLevel(Render(1024)), 100);
  sm.playSound(beep, false);
  ASSERT_EQ(sm.m_aSources.Length(), 1);
  const SoundManager::SourceInfo& info = sm.m_aSources[0];
  // The pool entry stores the OpenAL buffer name, not the table id, so the two have to be compared
  // through the table.
  EXPECT_EQ(info.buffer, static_cast<int32_t>(sm.m_aBuffers[beep]->buffer));
  // The mark is 1 for an effect played once and -1 for a looping one, and it later decides whether
  // update may free the source.
  EXPECT_EQ(info.loopMark, 1);
  EXPECT_EQ(info.pitch, 1.0f);
  EXPECT_EQ(sm.m_nFrameSoundId, beep);
  EXPECT_EQ(SourceState(0), AL_PLAYING);
  // The starting values differ from the expected ones, so a query that failed to write would be
  // noticed.
  ALfloat gain = 0, rolloff = 1;
  ALint looping = 1;
  alGetSourcef(info.source, AL_GAIN, &gain);
  alGetSourcef(info.source, AL_ROLLOFF_FACTOR, &rolloff);
  alGetSourcei(info.source, AL_LOOPING, &looping);
  EXPECT_EQ(gain, 100.0f);
  EXPECT_EQ(rolloff, 0.0f);
  EXPECT_EQ(looping, AL_FALSE);

  EXPECT_GT(host::audio::PeakLevel(Render(1024)), 4000);
  // Together with the 1024 frames before it this makes 5120, well beyond the 2205 of the effect.
  Render(4096);  // past the end of the effect
  EXPECT_EQ(SourceState(0), AL_STOPPED);
  EXPECT_LT(host::audio::PeakLevel(Render(1024)), 100);
  EXPECT_EQ(BusySources(), 1) << "only update frees a finished source";
  sm.update(0.016f);
  EXPECT_EQ(BusySources(), 0);
  EXPECT_EQ(sm.m_nFrameSoundId, -1);
}

TEST_F(SoundManagerTest, AnEffectStartsOncePerFrameAndAgainAfterUpdate) {
  SoundManager& sm = Make();
  const int beep = sm.load("beep.wav");
  const int boop = sm.load("boop.wav");
  sm.playSound(beep, false);
  sm.playSound(beep, false);
  // Asking for a loop makes no difference: the check for a repeat goes by the id.
  sm.playSound(beep, true);
  EXPECT_EQ(sm.m_aSources.Length(), 1);
  sm.playSound(boop, false);  // another effect in the same frame starts
  EXPECT_EQ(sm.m_aSources.Length(), 2);

  sm.update(0.016f);  // both still playing: nothing freed
  EXPECT_EQ(BusySources(), 2);
  // The update above cleared the frame's id without stopping anything, so a second copy of the
  // effect starts beside the first.
  sm.playSound(beep, false);
  ASSERT_EQ(sm.m_aSources.Length(), 3);
  EXPECT_EQ(sm.m_aSources[2].buffer, static_cast<int32_t>(sm.m_aBuffers[beep]->buffer));
}

TEST_F(SoundManagerTest, PoolHoldsSixSourcesDropsTheSeventhAndReusesFreedOnes) {
  SoundManager& sm = Make();
  const int beep = sm.load("beep.wav");
  const int boop = sm.load("boop.wav");
  for (int frame = 0; frame < 7; ++frame) {
    // Without this update the same effect would be refused from the second pass on. Nothing is
    // rendered in the loop, so no source finishes, and the seventh request finds all six busy.
    sm.update(0.016f);
    sm.playSound(beep, false);
  }
  ASSERT_EQ(sm.m_aSources.Length(), SoundManager::kMaxSources);
  EXPECT_EQ(BusySources(), 6);
  // The source names are remembered to prove further down that a freed source is reused rather
  // than recreated.
  std::vector<uint32_t> names;
  for (const SoundManager::SourceInfo& info : sm.m_aSources) names.push_back(info.source);
  sm.update(0.016f);
  sm.playSound(boop, false);  // dropped: no source is taken from a playing effect
  for (const SoundManager::SourceInfo& info : sm.m_aSources) {
    EXPECT_EQ(info.buffer, static_cast<int32_t>(sm.m_aBuffers[beep]->buffer));
  }

  // Long enough for all six effects to reach their end. The sources become free only with the
  // update that follows.
  Render(8192);
  sm.update(0.016f);
  EXPECT_EQ(BusySources(), 0);
  sm.playSound(boop, false);
  ASSERT_EQ(sm.m_aSources.Length(), 6);
  EXPECT_EQ(sm.m_aSources[0].source, names[0]) << "the first free source is used again";
  EXPECT_EQ(sm.m_aSources[0].buffer, static_cast<int32_t>(sm.m_aBuffers[boop]->buffer));
  EXPECT_EQ(BusySources(), 1);
}

TEST_F(SoundManagerTest, ALoopingEffectKeepsItsSourceUntilStopSoundEvenAcrossStopAll) {
  SoundManager& sm = Make();
  const int beep = sm.load("beep.wav");
  const int boop = sm.load("boop.wav");
  sm.playSound(beep, true);
  sm.playSound(boop, false);
  EXPECT_EQ(sm.m_aSources[0].loopMark, -1);
  // At 2205 frames a pass, this covers more than three and a half passes of the loop.
  Render(8192);  // several passes of the loop, and the end of the one-shot
  EXPECT_EQ(SourceState(0), AL_PLAYING);
  EXPECT_GT(host::audio::PeakLevel(Render(1024)), 4000);
  sm.update(0.016f);
  EXPECT_NE(sm.m_aSources[0].buffer, -1);
  EXPECT_EQ(sm.m_aSources[1].buffer, -1);

  sm.playSound(boop, false);  // reuses source 1
  sm.stopAll();
  EXPECT_EQ(SourceState(0), AL_STOPPED);
  EXPECT_EQ(SourceState(1), AL_STOPPED);
  EXPECT_EQ(BusySources(), 2) << "stopAll does not free";
  // The update frees the stopped one-shot but passes over the looping entry, stopped or not. A
  // loop therefore gives its source back only through stopSound.
  sm.update(0.016f);
  EXPECT_NE(sm.m_aSources[0].buffer, -1) << "a stopped looping source stays busy";
  EXPECT_EQ(sm.m_aSources[1].buffer, -1);
  sm.stopSound(beep);
  EXPECT_EQ(BusySources(), 0);
}

TEST_F(SoundManagerTest, StopSoundStopsEverySourceOfTheEffectAndIgnoresIdsOutsideTheTable) {
  SoundManager& sm = Make();
  const int beep = sm.load("beep.wav");
  const int boop = sm.load("boop.wav");
  sm.playSound(beep, false);
  // Ends the frame so that the same effect can start again, this time looping. With boop that
  // makes three sources, two of them playing beep.
  sm.update(0.016f);
  sm.playSound(beep, true);
  sm.playSound(boop, false);
  // Valid ids here are 0 and 1, so 2 is the first one past the end.
  for (int id : {-1, 2, 1000, -1000}) sm.stopSound(id);
  EXPECT_EQ(BusySources(), 3);
  sm.stopSound(beep);
  EXPECT_EQ(sm.m_aSources[0].buffer, -1);
  EXPECT_EQ(sm.m_aSources[1].buffer, -1);
  EXPECT_EQ(SourceState(0), AL_STOPPED);
  EXPECT_EQ(SourceState(1), AL_STOPPED);
  EXPECT_EQ(SourceState(2), AL_PLAYING);
}

TEST_F(SoundManagerTest, PlaySoundDoesNothingWhenDisabledOrForIdsThatAreNotLoadedEffects) {
  SoundManager& sm = Make();
  const int beep = sm.load("beep.wav");
  EXPECT_EQ(sm.load("missing.wav"), -1);  // entry 1, not loaded
  // The ids are the value a failed load returns, the entry that did not load, the first one past
  // the table and one far beyond it.
  for (int id : {-1, 1, 2, 99}) sm.playSound(id, false);
  EXPECT_EQ(sm.m_aSources.Length(), 0);
  // A refused request is not remembered as the frame's sound either.
  EXPECT_EQ(sm.m_nFrameSoundId, -1);

  sm.toggleSFX();
  EXPECT_FALSE(sm.m_bSFXEnabled);
  sm.playSound(beep, false);
  EXPECT_EQ(sm.m_aSources.Length(), 0);
  sm.toggleSFX();
  sm.playSound(beep, false);
  EXPECT_EQ(sm.m_aSources.Length(), 1);
}

TEST_F(SoundManagerTest, SuspendSilencesAndHoldsEffectsAndResumeCarriesOn) {
  SoundManager& sm = Make();
  const int beep = sm.load("beep.wav");
  const int boop = sm.load("boop.wav");
  sm.playSound(beep, true);
  ASSERT_GT(host::audio::PeakLevel(Render(512)), 4000);

  sm.SuspendOpenAL();
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
  // The loop falls silent but is not stopped, which is why it is heard again after the resume
  // without another playSound.
  EXPECT_LT(host::audio::PeakLevel(Render(2048)), 100);
  sm.playSound(boop, false);  // no context: nothing starts
  EXPECT_EQ(sm.m_aSources.Length(), 1);

  sm.ResumeOpenAL();
  EXPECT_EQ(alcGetCurrentContext(), sm.m_pContext);
  EXPECT_GT(host::audio::PeakLevel(Render(1024)), 4000);

  // The pause handler's order: suspend, then stop everything; after resuming all is quiet.
  sm.SuspendOpenAL();
  // This runs with no current context and must still reach the sources; otherwise the loop would
  // come back with the resume.
  sm.stopAll();
  sm.ResumeOpenAL();
  // Checked only now because the state query needs the context that the resume has made current
  // again.
  EXPECT_EQ(SourceState(0), AL_STOPPED);
  Render(512);
  EXPECT_LT(host::audio::PeakLevel(Render(1024)), 100);
}

TEST_F(SoundManagerTest, AfterShutdownNothingIsLeftAndEveryCallIsHarmless) {
  SoundManager& sm = Make();
  const int beep = sm.load("beep.wav");
  sm.playSound(beep, true);
  // LoadingMusic takes a char* but leaves the text alone, which is what allows a string literal to
  // be passed here.
  void* preloaded = sm.LoadingMusic(const_cast<char*>("beep.wav"), 8);
  ASSERT_NE(preloaded, nullptr);
  sm.shutdown();
  EXPECT_EQ(sm.m_pDevice, nullptr);
  EXPECT_EQ(sm.m_pContext, nullptr);
  EXPECT_EQ(sm.m_aBuffers.Length(), 0);
  EXPECT_EQ(sm.m_aSources.Length(), 0);
  // The handle keeps its old value after the player is gone. It has to be looked up through the
  // manager, never dereferenced.
  EXPECT_EQ(sm.MusicPlayerFor(preloaded), nullptr) << "players are released with the manager";

  {
    // No context: nothing can hold the effect, and the file, which is whole, is not blamed.
    host::CaptureLog log;
    EXPECT_EQ(sm.load("beep.wav"), -1);
    EXPECT_EQ(sm.m_aBuffers.Length(), 0);
    EXPECT_TRUE(log.text().empty()) << log.text();
  }
  sm.playSound(0, false);
  sm.stopSound(0);
  sm.stopAll();
  sm.update(0.016f);
  sm.SuspendOpenAL();
  sm.ResumeOpenAL();
  sm.PlayMusicPreloaded(preloaded, 0);
  sm.stopMusicDealloc(preloaded, true);
  // The pointer is passed by reference and set to null even though its player was already released
  // by the shutdown.
  EXPECT_EQ(preloaded, nullptr);
  // A second shutdown has to be harmless, and TearDown then destroys the manager as well.
  sm.shutdown();
}

// ---- Music ----

class SoundManagerMusicTest : public SoundManagerTest {
 protected:
  // The base runs first because it creates the bundle folder these files are written to.
  // easy_loop.wav lasts 4410 frames, 100 ms, so its loops can be rendered to the end; other.wav
  // lasts a full second and is still playing when the tests check it.
  void SetUp() override {
    SoundManagerTest::SetUp();
    WriteEffect("easy_loop.wav", {Container::kWav, Sample::kPcm16, Order::kFileDefault, 2, kRate}, 330.0,
                4410);
    WriteEffect("other.wav", {Container::kWav, Sample::kPcm16, Order::kFileDefault, 1, kRate}, 550.0, 44100);
  }
  // Turns the current handle into its player, or null when no music is current. It looks the
  // player up again on each call, so a released one is not kept.
  host::audio::MusicPlayer* Current() { return manager_->MusicPlayerFor(manager_->m_pMusicPlayer); }
};

TEST_F(SoundManagerMusicTest, PlayMusicPlaysTheBundleFileWithItsLoopsAndStopMusicEndsIt) {
  SoundManager& sm = Make();
  sm.playMusic("easy_loop.wav", 2);
  ASSERT_NE(Current(), nullptr);
  EXPECT_TRUE(Current()->IsPlaying());
  // The count is of repeats after the first pass: 2 means three passes, 13230 frames in all.
  EXPECT_EQ(Current()->numberOfLoops(), 2);
  EXPECT_EQ(Current()->volume(), 1.0f);
  EXPECT_GT(host::audio::PeakLevel(RenderMusic(4410)), 4000);
  RenderMusic(3 * 4410);  // the second and third passes and a little more
  // Reaching the end stops the player but does not release it, so Current() can still be used
  // here.
  EXPECT_FALSE(Current()->IsPlaying());
  EXPECT_LT(host::audio::PeakLevel(RenderMusic(2205)), 100);

  sm.playMusic("easy_loop.wav", 99);
  EXPECT_EQ(Current()->numberOfLoops(), 99);
  sm.stopMusic();
  EXPECT_EQ(sm.m_pMusicPlayer, nullptr);
  // One slice is rendered and thrown away before the level is measured.
  RenderMusic(441);
  EXPECT_LT(host::audio::PeakLevel(RenderMusic(2205)), 100);
}

TEST_F(SoundManagerMusicTest, PlayMusicDoesNothingWhileDisabledOrForFilesThatDoNotOpen) {
  SoundManager& sm = Make();
  sm.toggleMusic();
  EXPECT_FALSE(sm.m_bMusicEnabled);
  sm.playMusic("easy_loop.wav", 0);
  EXPECT_EQ(sm.m_pMusicPlayer, nullptr);
  sm.toggleMusic();

  host::CaptureLog log;
  sm.playMusic("missing.mp3", 0);
  EXPECT_EQ(sm.m_pMusicPlayer, nullptr);
  sm.playMusic("", 0);  // an empty name has no characters at all
  EXPECT_EQ(sm.m_pMusicPlayer, nullptr);
  EXPECT_TRUE(log.Contains("ERROR SoundEngine: The music key could not be found"));
  // The name takes 11 bytes for 10 characters, as the accented letter needs two in UTF-8; the
  // length passed counts bytes. No such file exists, so the load fails, and the name must still
  // come back unchanged.
  char accented[] = "m\xc3\xbasica.mp3";
  EXPECT_EQ(sm.LoadingMusic(accented, 11), nullptr);
  EXPECT_STREQ(accented, "m\xc3\xbasica.mp3");
}

TEST_F(SoundManagerMusicTest, LoadingMusicReadsOnlyTheGivenLengthAndLeavesTheNameAlone) {
  SoundManager& sm = Make();
  // A writable array, so that ending the name in place at index 9 would show up in the comparison
  // below. The first 9 characters are "other.wav".
  char name[] = "other.wav-and-more";
  void* player = sm.LoadingMusic(name, 9);
  ASSERT_NE(player, nullptr);
  EXPECT_STREQ(name, "other.wav-and-more");
  EXPECT_EQ(sm.MusicPlayerFor(player)->path(), bundle() + "/other.wav");
  EXPECT_FALSE(sm.MusicPlayerFor(player)->IsPlaying());
  EXPECT_EQ(sm.m_pMusicPlayer, nullptr) << "loading does not make it current";
  sm.stopMusicDealloc(player, true);
}

TEST_F(SoundManagerMusicTest, MusicVolumeSetsTheCurrentPlayersVolumeAsAPercentage) {
  SoundManager& sm = Make();
  sm.MusicVolume(50);  // no current player: nothing happens
  sm.playMusic("other.wav", 0);
  ASSERT_NE(Current(), nullptr);
  sm.MusicVolume(50);
  // The percentage is divided by 100, so 50 gives 0.5, which a float holds exactly. The 0.2 below
  // has no exact form and needs the tolerant comparison.
  EXPECT_EQ(Current()->volume(), 0.5f);
  // Despite its general name, this too acts on the current music player.
  sm.setVolume(20);
  EXPECT_FLOAT_EQ(Current()->volume(), 0.2f);
  sm.setVolume(0);
  RenderMusic(882);
  EXPECT_LT(host::audio::PeakLevel(RenderMusic(2205)), 100);
}

TEST_F(SoundManagerMusicTest, PreloadedPlayersStartLaterAndStopMusicDeallocClearsTheCurrentOne) {
  SoundManager& sm = Make();
  void* preloaded = sm.LoadingMusic(const_cast<char*>("other.wav"), 9);
  ASSERT_NE(preloaded, nullptr);
  sm.PlayMusicPreloaded(preloaded, 5);
  EXPECT_EQ(sm.m_pMusicPlayer, preloaded);
  EXPECT_EQ(Current()->numberOfLoops(), 5);
  EXPECT_TRUE(Current()->IsPlaying());

  // A copy, because releasing sets the variable passed in to null. The original keeps the old
  // value for the checks on a stale handle.
  void* slot = preloaded;
  sm.stopMusicDealloc(slot, false);  // stopped, kept
  EXPECT_EQ(sm.m_pMusicPlayer, nullptr);
  EXPECT_EQ(slot, preloaded);
  ASSERT_NE(sm.MusicPlayerFor(preloaded), nullptr);
  EXPECT_FALSE(sm.MusicPlayerFor(preloaded)->IsPlaying());

  // A player that was stopped but kept can be started again through the same handle.
  sm.PlayMusicPreloaded(preloaded, 0);
  sm.stopMusicDealloc(slot, true);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(sm.m_pMusicPlayer, nullptr);
  EXPECT_EQ(sm.MusicPlayerFor(preloaded), nullptr);

  // The handle is stale now: using it again is refused, never a second release.
  host::CaptureLog log;
  sm.PlayMusicPreloaded(preloaded, 0);
  EXPECT_TRUE(log.Contains("ERROR SoundManager: Could not play music for key"));
  void* stale = preloaded;
  sm.stopMusicDealloc(stale, true);
  EXPECT_EQ(stale, nullptr);
  sm.PlayMusicPreloaded(nullptr, 0);
}

TEST_F(SoundManagerMusicTest, ReleasingAPreloadedPlayerLeavesADifferentCurrentMusicPlaying) {
  SoundManager& sm = Make();
  sm.playMusic("easy_loop.wav", 99);
  void* current = sm.m_pMusicPlayer;
  void* preloaded = sm.LoadingMusic(const_cast<char*>("other.wav"), 9);
  sm.stopMusicDealloc(preloaded, true);
  EXPECT_EQ(preloaded, nullptr);
  // The current music is cleared only when the handle being released is the current one.
  EXPECT_EQ(sm.m_pMusicPlayer, current);
  ASSERT_NE(Current(), nullptr);
  EXPECT_TRUE(Current()->IsPlaying());
  sm.stopMusic();  // still reachable
  EXPECT_EQ(sm.MusicPlayerFor(current), nullptr);
}

TEST_F(SoundManagerMusicTest, NewMusicStopsTheMusicItReplaces) {
  SoundManager& sm = Make();
  void* held = sm.LoadingMusic(const_cast<char*>("other.wav"), 9);
  // A player from LoadingMusic belongs to the caller, unlike one that playMusic makes for itself.
  // The checks below show what that means when each kind is replaced.
  sm.PlayMusicPreloaded(held, -1);
  sm.playMusic("easy_loop.wav", 99);  // replaces the held player without a stopMusic first
  EXPECT_NE(sm.m_pMusicPlayer, held);
  ASSERT_NE(sm.MusicPlayerFor(held), nullptr) << "the caller still holds it";
  EXPECT_FALSE(sm.MusicPlayerFor(held)->IsPlaying());

  void* first = sm.m_pMusicPlayer;
  sm.playMusic("other.wav", 0);
  EXPECT_EQ(sm.MusicPlayerFor(first), nullptr) << "a player made for playMusic is released when replaced";
  EXPECT_TRUE(Current()->IsPlaying());
  // Replacing the held player only stopped it, so the test has to release it.
  sm.stopMusicDealloc(held, true);
}

TEST_F(SoundManagerMusicTest, MusicPlaysOnWhileTheEffectsAreSuspended) {
  SoundManager& sm = Make();
  sm.playMusic("other.wav", 0);
  sm.SuspendOpenAL();
  // Music has an output of its own, so taking away the effects' context does not silence it.
  EXPECT_GT(host::audio::PeakLevel(RenderMusic(2205)), 4000);
  EXPECT_TRUE(Current()->IsPlaying());
  sm.ResumeOpenAL();
}

TEST_F(SoundManagerMusicTest, PlaysMp3Music) {
  if (std::system("command -v lame >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "the lame encoder is not installed";
  const std::string command = "lame --quiet '" + bundle() + "/other.wav' '" + bundle() + "/easy_loop.mp3'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  SoundManager& sm = Make();
  sm.playMusic("easy_loop.mp3", 99);
  ASSERT_NE(Current(), nullptr);
  // A longer render than for the WAV files, since MP3 encoders put a short stretch of silence in
  // front of the sound.
  EXPECT_GT(host::audio::PeakLevel(RenderMusic(8820)), 4000);
}

}  // namespace
}  // namespace VUZ::Managers
