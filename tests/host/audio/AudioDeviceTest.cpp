/*
 * Checks how output devices are opened, prepared ahead, rendered, paused and closed, and how the
 * current OpenAL context is switched and restored. Tests that need to hear the mix turn on
 * loopback output first, then open a device, make its context current and pull frames with Render,
 * so playback advances by the frames asked for and not by the clock. The loopback switch and the
 * prepared device are shared by the whole program, so each test has to leave both as it found
 * them.
 */
#include <gtest/gtest.h>

#include "host/audio/AudioDevice.h"
#include "host/audio/AudioWriter.h"

namespace host::audio {
namespace {

// Turns loopback output on for one block. It must stand before the device is opened, since the
// switch is looked at on opening; declared first, it is also destroyed last, after the device
// handle that follows it.
class LoopbackOutputScope {
 public:
  explicit LoopbackOutputScope(int rate = 44100) { SetLoopbackOutput(true, rate); }
  ~LoopbackOutputScope() { SetLoopbackOutput(false); }
};

TEST(AudioDeviceTest, DefaultDeviceOpensWithTheNullDriverAndIsNotLoopback) {
  // A switch left on by an earlier test would yield a loopback device here and make the checks
  // below meaningless.
  ASSERT_FALSE(LoopbackOutput());
  std::shared_ptr<AudioDevice> output = AudioDevice::Open();
  ASSERT_NE(output, nullptr) << "the test main selects OpenAL's null driver";
  EXPECT_FALSE(output->isLoopback());
  EXPECT_TRUE(output->Render(64).empty());
  int16_t frame[2];
  EXPECT_FALSE(RenderOutput(output->device(), frame, 1));
  EXPECT_FALSE(RenderOutput(nullptr, frame, 1));
  EXPECT_EQ(CreateOutputContext(nullptr), nullptr);
}

TEST(AudioDeviceTest, APreparedDeviceIsTakenOnceAndLoopbackOutputStillComesFirst) {
  ASSERT_FALSE(LoopbackOutput());
  PrepareOutputDevice();
  PrepareOutputDevice();  // one is being prepared already: nothing more
  {
    // While tests ask for loopback output the prepared device waits.
    LoopbackOutputScope loopback;
    // Opened under the switch, this is a fresh loopback device; the prepared one stays in store
    // for the next call outside the block.
    ALCdevice* device = OpenOutputDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(IsLoopbackDevice(device));
    CloseOutputDevice(device);
  }
  ALCdevice* prepared = OpenOutputDevice();
  ASSERT_NE(prepared, nullptr) << "the test main selects OpenAL's null driver";
  EXPECT_FALSE(IsLoopbackDevice(prepared));
  ALCcontext* context = CreateOutputContext(prepared);
  EXPECT_NE(context, nullptr) << "the worker's device is a working one";
  // The context goes before its device is closed further down.
  alcDestroyContext(context);
  // Taken: the next call opens a device of its own.
  ALCdevice* next = OpenOutputDevice();
  ASSERT_NE(next, nullptr);
  // The pointers can be compared because the first device is still open, so its address cannot
  // have been reused.
  EXPECT_NE(next, prepared);
  CloseOutputDevice(next);
  CloseOutputDevice(prepared);
  // One prepared and never taken is closed by the program's early end; after that the next
  // device is opened as usual.
  PrepareOutputDevice();
  DiscardPreparedOutputDevice();
  DiscardPreparedOutputDevice();  // nothing left: nothing happens
  ALCdevice* after = OpenOutputDevice();
  ASSERT_NE(after, nullptr);
  CloseOutputDevice(after);
}

TEST(AudioDeviceTest, LoopbackMixesAToneWhilePlayingAndSilenceAfterIt) {
  LoopbackOutputScope loopback;
  std::shared_ptr<AudioDevice> output = AudioDevice::Open();
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(output->isLoopback());
  ContextScope scope(output->context());

  const std::vector<int16_t> tone = SineTone(4410, 1, 44100, 440.0);  // 0.1 s
  ALuint buffer = 0;
  ALuint source = 0;
  alGenBuffers(1, &buffer);
  // The size is in bytes: 4410 mono samples of 2 bytes make 8820.
  alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), static_cast<ALsizei>(tone.size() * 2), 44100);
  alGenSources(1, &source);
  alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
  ASSERT_EQ(alGetError(), AL_NO_ERROR);

  EXPECT_LT(PeakLevel(output->Render(2048)), 100) << "nothing plays yet";
  alSourcePlay(source);
  EXPECT_GT(PeakLevel(output->Render(2048)), 4000);
  // With the 2048 frames already rendered this makes 10240, well beyond the tone's 4410, so the
  // source reaches its end and stops.
  output->Render(8192);  // past the end of the tone
  ALint state = 0;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  EXPECT_EQ(state, AL_STOPPED);
  EXPECT_LT(PeakLevel(output->Render(2048)), 100);

  // The source goes first, as OpenAL refuses to delete a buffer still attached to one.
  alDeleteSources(1, &source);
  alDeleteBuffers(1, &buffer);
}

TEST(AudioDeviceTest, APausedDeviceIsSilentAndItsSourcesWaitForTheResume) {
  LoopbackOutputScope loopback;
  std::shared_ptr<AudioDevice> output = AudioDevice::Open();
  ASSERT_NE(output, nullptr);
  ContextScope scope(output->context());
  const std::vector<int16_t> tone = SineTone(4410, 1, 44100, 440.0);  // 0.1 s
  ALuint buffer = 0;
  ALuint source = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), static_cast<ALsizei>(tone.size() * 2), 44100);
  alGenSources(1, &source);
  alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
  alSourcePlay(source);
  // Uses 1024 of the tone's 4410 frames, leaving 3386 for after the pause.
  output->Render(1024);

  PauseOutputDevice(output->device());
  PauseOutputDevice(output->device());  // twice is the same as once
  EXPECT_TRUE(IsOutputDevicePaused(output->device()));
  EXPECT_LT(PeakLevel(output->Render(44100)), 100);  // a whole second, yet the tone is not used up
  ResumeOutputDevice(output->device());
  EXPECT_FALSE(IsOutputDevicePaused(output->device()));
  // Loud only if the source stood still: had the paused second advanced it, the remaining 3386
  // frames would be long gone.
  EXPECT_GT(PeakLevel(output->Render(1024)), 4000);

  alDeleteSources(1, &source);
  alDeleteBuffers(1, &buffer);
}

TEST(AudioDeviceTest, PausingARealDeviceIsTrackedAndHarmless) {
  std::shared_ptr<AudioDevice> output = AudioDevice::Open();
  ASSERT_NE(output, nullptr);
  PauseOutputDevice(output->device());
  EXPECT_TRUE(IsOutputDevicePaused(output->device()));
  ResumeOutputDevice(output->device());
  ResumeOutputDevice(output->device());
  EXPECT_FALSE(IsOutputDevicePaused(output->device()));
  PauseOutputDevice(nullptr);
  EXPECT_FALSE(IsOutputDevicePaused(nullptr));
}

TEST(AudioDeviceTest, ContextScopeRestoresThePreviousContext) {
  LoopbackOutputScope loopback;
  std::shared_ptr<AudioDevice> a = AudioDevice::Open();
  std::shared_ptr<AudioDevice> b = AudioDevice::Open();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(alcMakeContextCurrent(a->context()));
  {
    ContextScope scope(b->context());
    ALuint source = 0;
    alGenSources(1, &source);  // made in b
    EXPECT_TRUE(alIsSource(source));
    {
      ContextScope inner(a->context());
      // Source names are looked up in the current context, so the same number is unknown once the
      // inner scope has switched to a.
      EXPECT_FALSE(alIsSource(source)) << "a has no sources";
    }
    EXPECT_TRUE(alIsSource(source));
    alDeleteSources(1, &source);
  }
  EXPECT_EQ(alcGetCurrentContext(), a->context());
  // Leaves no context current before both devices are released at the end of the test.
  alcMakeContextCurrent(nullptr);
}

}  // namespace
}  // namespace host::audio
