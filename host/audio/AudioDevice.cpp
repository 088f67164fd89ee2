/*
 * Opens, pauses and closes OpenAL output devices, either the default sound device or a loopback
 * device whose mix is rendered into memory. LoopbackState, guarded by its mutex, records which
 * kind to open next, which open devices are loopback ones and which are paused.
 * PrepareOutputDevice may start opening the default device early, and OpenOutputDevice then
 * collects it. AudioDevice ties one device to one context, and ContextScope makes a context
 * current for the length of a block. The mutex is not recursive, so it is released before calling
 * a function that takes it again.
 */
#include "host/audio/AudioDevice.h"

#include <AL/alext.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>

#include "host/core/Log.h"
#include "host/core/Threads.h"

namespace host::audio {
namespace {

constexpr const char* kLogTag = "audio";

struct LoopbackState {
  std::mutex mutex;
  bool on = false;
  int rate = 44100;
  std::set<ALCdevice*> devices;      // loopback devices opened and not yet closed
  std::set<ALCdevice*> paused;       // devices of either kind that PauseOutputDevice paused
  std::future<ALCdevice*> prepared;  // the default device PrepareOutputDevice is opening
  // The default device could not be opened: the run goes on silent, and no later open probes the
  // sound servers and cards again (each probe costs milliseconds and the sound library's own lines).
  bool noDevice = false;
};

LoopbackState& Loopback() {
  static LoopbackState* state = new LoopbackState();  // lives until exit; devices may close late
  return *state;
}

struct LoopbackEntries {
  LPALCLOOPBACKOPENDEVICESOFT open = nullptr;
  LPALCRENDERSAMPLESSOFT render = nullptr;
};

// Looked up once, without a device, since no loopback device exists yet. Both pointers stay null
// without the extension, and OpenOutputDevice tests them.
const LoopbackEntries& LoopbackApi() {
  static const LoopbackEntries entries = [] {
    LoopbackEntries e;
    if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
      e.open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
          alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
      e.render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    }
    return e;
  }();
  return entries;
}

struct PauseEntries {
  LPALCDEVICEPAUSESOFT pause = nullptr;
  LPALCDEVICERESUMESOFT resume = nullptr;
};

// The lookup runs once, with the first device passed in, and later calls get the same entries.
// Without the extension both stay null, and pausing an ordinary device is then only a mark in
// LoopbackState::paused.
const PauseEntries& PauseApi(ALCdevice* device) {
  static const PauseEntries entries = [device] {
    PauseEntries e;
    if (alcIsExtensionPresent(device, "ALC_SOFT_pause_device")) {
      e.pause = reinterpret_cast<LPALCDEVICEPAUSESOFT>(alcGetProcAddress(device, "alcDevicePauseSOFT"));
      e.resume = reinterpret_cast<LPALCDEVICERESUMESOFT>(alcGetProcAddress(device, "alcDeviceResumeSOFT"));
    }
    return e;
  }();
  return entries;
}

struct ThreadContextEntries {
  PFNALCSETTHREADCONTEXTPROC set = nullptr;
  PFNALCGETTHREADCONTEXTPROC get = nullptr;
};

const ThreadContextEntries& ThreadContextApi() {
  static const ThreadContextEntries entries = [] {
    ThreadContextEntries e;
    if (alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context")) {
      e.set = reinterpret_cast<PFNALCSETTHREADCONTEXTPROC>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
      e.get = reinterpret_cast<PFNALCGETTHREADCONTEXTPROC>(alcGetProcAddress(nullptr, "alcGetThreadContext"));
    }
    return e;
  }();
  return entries;
}

}  // namespace

// Applies to devices opened from now on; those already open keep their kind. The rate is read when
// a context is created, and a rate of 0 or less keeps the earlier one.
void SetLoopbackOutput(bool on, int rate) {
  LoopbackState& state = Loopback();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.on = on;
  if (rate > 0) state.rate = rate;
}

bool LoopbackOutput() {
  LoopbackState& state = Loopback();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.on;
}

void PrepareOutputDevice() {
  LoopbackState& state = Loopback();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Does nothing when loopback is on, when the default device is known to be missing, or while a
  // prepared device is waiting to be collected.
  if (state.on || state.noDevice || state.prepared.valid()) return;
  state.prepared = StartAsync([] { return alcOpenDevice(nullptr); });
}

void DiscardPreparedOutputDevice() {
  std::future<ALCdevice*> prepared;
  {
    LoopbackState& state = Loopback();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Only the future is taken under the lock. Waiting for it could take long, and
    // CloseOutputDevice locks the same mutex. An opening that failed yields null, which
    // CloseOutputDevice ignores.
    prepared = std::move(state.prepared);
  }
  if (!prepared.valid()) return;
  CloseOutputDevice(prepared.get());
}

ALCdevice* OpenOutputDevice() {
  LoopbackState& state = Loopback();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.on) {
    if (state.noDevice) return nullptr;
    // get() waits for an opening still under way and empties the future, so a prepared device is
    // handed out once and the next call opens another.
    ALCdevice* device = state.prepared.valid() ? state.prepared.get() : alcOpenDevice(nullptr);
    if (device == nullptr) {
      // Said once for the run: the effects and the music that then find no device say nothing more.
      state.noDevice = true;
      Log::Warningf(kLogTag, "no sound device could be opened: the game goes on silent");
    }
    return device;
  }
  const LoopbackEntries& api = LoopbackApi();
  if (api.open == nullptr || api.render == nullptr) {
    Log::Errorf(kLogTag, "loopback output asked for, but the OpenAL library has no loopback devices");
    return nullptr;
  }
  ALCdevice* device = api.open(nullptr);
  // Being in this set is what makes a device a loopback one for CreateOutputContext, RenderOutput
  // and the pause functions.
  if (device != nullptr) state.devices.insert(device);
  return device;
}

ALCcontext* CreateOutputContext(ALCdevice* device) {
  if (device == nullptr) return nullptr;
  int rate = 0;
  {
    LoopbackState& state = Loopback();
    std::lock_guard<std::mutex> lock(state.mutex);
    // An ordinary device takes the library's own choice of format and rate.
    if (state.devices.count(device) == 0) return alcCreateContext(device, nullptr);
    rate = state.rate;
  }
  // A loopback context has to be told its render format. Stereo 16-bit samples are what
  // RenderOutput relies on when it counts two int16_t a frame. The list is made of name and value
  // pairs, ended by 0.
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                               ALC_STEREO_SOFT,
                               ALC_FORMAT_TYPE_SOFT,
                               ALC_SHORT_SOFT,
                               ALC_FREQUENCY,
                               rate,
                               0};
  return alcCreateContext(device, attributes);
}

void CloseOutputDevice(ALCdevice* device) {
  if (device == nullptr) return;
  {
    LoopbackState& state = Loopback();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Forgotten before it is closed: afterwards the library may give the same address to a new
    // device, which must neither inherit these marks nor lose its own.
    state.devices.erase(device);
    state.paused.erase(device);
  }
  alcCloseDevice(device);
}

bool IsLoopbackDevice(ALCdevice* device) {
  if (device == nullptr) return false;
  LoopbackState& state = Loopback();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.devices.count(device) != 0;
}

// out must have room for frames * 2 samples, so 512 frames need 1024. A paused device gives
// silence and its mix does not advance, so the sound goes on from the same place after a resume.
// The render entry needs no null test, because a loopback device is opened only when that entry
// was found.
bool RenderOutput(ALCdevice* device, int16_t* out, int frames) {
  if (out == nullptr || frames < 0 || !IsLoopbackDevice(device)) return false;
  if (IsOutputDevicePaused(device)) {
    std::fill(out, out + static_cast<size_t>(frames) * 2, int16_t{0});
  } else if (frames > 0) {
    LoopbackApi().render(device, out, frames);
  }
  return true;
}

void PauseOutputDevice(ALCdevice* device) {
  if (device == nullptr) return;
  const bool loopback = IsLoopbackDevice(device);
  {
    LoopbackState& state = Loopback();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Pauses do not nest: a second one ends here, and a single resume undoes them all.
    if (!state.paused.insert(device).second) return;
  }
  // A loopback device mixes only when rendered; holding back the rendering pauses it.
  if (!loopback && PauseApi(device).pause != nullptr) PauseApi(device).pause(device);
}

void ResumeOutputDevice(ALCdevice* device) {
  if (device == nullptr) return;
  const bool loopback = IsLoopbackDevice(device);
  {
    LoopbackState& state = Loopback();
    std::lock_guard<std::mutex> lock(state.mutex);
    // A device that was not paused through PauseOutputDevice is left alone.
    if (state.paused.erase(device) == 0) return;
  }
  if (!loopback && PauseApi(device).resume != nullptr) PauseApi(device).resume(device);
}

bool IsOutputDevicePaused(ALCdevice* device) {
  if (device == nullptr) return false;
  LoopbackState& state = Loopback();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.paused.count(device) != 0;
}

std::shared_ptr<AudioDevice> AudioDevice::Open() {
  ALCdevice* device = OpenOutputDevice();
  if (device == nullptr) return nullptr;
  ALCcontext* context = CreateOutputContext(device);
  if (context == nullptr) {
    Log::Warningf(kLogTag, "no audio context could be created on the output device");
    CloseOutputDevice(device);
    return nullptr;
  }
  return std::shared_ptr<AudioDevice>(new AudioDevice(device, context));
}

AudioDevice::~AudioDevice() {
  // A context may not be destroyed while it is current anywhere.
  const ThreadContextEntries& api = ThreadContextApi();
  if (api.get != nullptr && api.get() == context_) api.set(nullptr);
  if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
  // The context goes before its device, because alcCloseDevice refuses a device that still has
  // contexts.
  alcDestroyContext(context_);
  CloseOutputDevice(device_);
}

// The samples are interleaved, left then right, two for each frame. An ordinary device gives an
// empty vector, as it plays its mix itself.
std::vector<int16_t> AudioDevice::Render(int frames) {
  if (frames <= 0 || !isLoopback()) return {};
  std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
  RenderOutput(device_, samples.data(), frames);
  return samples;
}

// Prefers the thread's own context, which leaves other threads undisturbed, and otherwise switches
// the one of the whole process. threadLocal_ keeps that choice, so that the destructor restores
// previous_ the same way. Nested scopes must end in reverse order.
ContextScope::ContextScope(ALCcontext* context) {
  const ThreadContextEntries& api = ThreadContextApi();
  if (api.set != nullptr && api.get != nullptr) {
    threadLocal_ = true;
    previous_ = api.get();
    api.set(context);
  } else {
    previous_ = alcGetCurrentContext();
    alcMakeContextCurrent(context);
  }
}

ContextScope::~ContextScope() {
  if (threadLocal_) {
    ThreadContextApi().set(previous_);
  } else {
    alcMakeContextCurrent(previous_);
  }
}

int PeakLevel(const std::vector<int16_t>& samples) {
  int peak = 0;
  // Widened to int before abs, since the peak of -32768 is 32768, which an int16_t cannot hold. No
  // samples give 0.
  for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

}  // namespace host::audio
