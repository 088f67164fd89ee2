// AudioDevice: the OpenAL output the program plays through. Helpers open the default device (or,
// while tests ask for it, a loopback device that mixes into memory only when rendered, so audio
// tests are deterministic), create its context, and switch contexts for a scope. The sound
// manager and the music player stand on these; this header brings in the OpenAL API itself.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace host::audio {

// Process-wide switch, tests only: while on, OpenOutputDevice gives loopback devices that mix
// stereo 16-bit frames at `rate` Hz whenever RenderOutput asks for them, and at no other time.
void SetLoopbackOutput(bool on, int rate = 44100);
bool LoopbackOutput();

// alcOpenDevice(NULL), or a loopback device while loopback output is on. Null when no device
// opens (OpenAL Soft opens none without a sound card unless a null driver is configured): the
// first such open says so in one line, that the run goes on silent, and every later open of the
// default device in the run gives null at once, without a line or another probe.
ALCdevice* OpenOutputDevice();
// Starts opening the default device on a worker thread; the next OpenOutputDevice without
// loopback output takes that device, waiting for it if need be. Opening one can take several
// milliseconds (the library probes the sound servers and cards): the program's start-up calls
// this first and opens its window and GL context meanwhile. Nothing while loopback output is on
// or a device is already being prepared.
void PrepareOutputDevice();
// Closes the device PrepareOutputDevice opened when nothing took it (waiting for the worker
// first), for a program that ends before its sound manager starts.
void DiscardPreparedOutputDevice();
// A context on a device from OpenOutputDevice: no attributes for a real device, the mixing
// format for a loopback device. Null on failure or for a null device.
ALCcontext* CreateOutputContext(ALCdevice* device);
// Closes a device from OpenOutputDevice (null is ignored).
void CloseOutputDevice(ALCdevice* device);
bool IsLoopbackDevice(ALCdevice* device);
// Mixes `frames` stereo frames of a loopback device into `out` (2 * frames samples). False, with
// nothing written, for any other device.
bool RenderOutput(ALCdevice* device, int16_t* out, int frames);

// Stops and restarts the mixing of a device from OpenOutputDevice, for an application that is
// not active: suspending a context alone leaves the mixer running. A paused loopback device renders
// silence and its sources do not advance. Null devices are ignored.
void PauseOutputDevice(ALCdevice* device);
void ResumeOutputDevice(ALCdevice* device);
bool IsOutputDevicePaused(ALCdevice* device);

// One output device with its context, closed when the last owner lets go.
class AudioDevice {
 public:
  // Opens an output device (see OpenOutputDevice) and a context on it; null when either fails.
  // The context is not made current.
  static std::shared_ptr<AudioDevice> Open();
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  ALCdevice* device() const { return device_; }
  ALCcontext* context() const { return context_; }
  bool isLoopback() const { return IsLoopbackDevice(device_); }
  // Loopback devices: the next `frames` stereo frames, interleaved; empty for a real device.
  std::vector<int16_t> Render(int frames);

 private:
  AudioDevice(ALCdevice* device, ALCcontext* context) : device_(device), context_(context) {}
  ALCdevice* device_;
  ALCcontext* context_;
};

// Makes a context the calling thread's OpenAL context while it lives and puts the previous one
// back afterwards. Uses the thread-local context extension where the library has it, so the
// process-wide current context (the effects' context) is left alone; otherwise it swaps the
// process-wide current context.
class ContextScope {
 public:
  explicit ContextScope(ALCcontext* context);
  ~ContextScope();
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  ALCcontext* previous_ = nullptr;
  bool threadLocal_ = false;
};

// Largest absolute sample of interleaved 16-bit audio: a simple loudness test for mixes.
int PeakLevel(const std::vector<int16_t>& samples);

}  // namespace host::audio
