// SoundManager: the engine's sound. Short effects are loaded once by file name into OpenAL buffers
// and played by id on a pool of at most 6 OpenAL sources, each effect starting at most once per
// frame; background music is one current streaming player. The Desktop creates and owns the one
// instance; the game loads its effects at start-up, plays them by id and flips the enable flags.
// Stands on host/audio (output device, file decoding, music player), Stream paths, String, Array.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "host/audio/AudioDevice.h"
#include "host/audio/AudioFile.h"
#include "vuz/types/Array.h"
#include "vuz/types/String.h"

namespace host::audio {
class MusicPlayer;
}

namespace VUZ::Managers {

class SoundManager {
 public:
  // One loaded effect; the table owns it. Its id is its position in the table.
  struct BufferInfo {
    int32_t index = 0;
    VUZ::Types::String name;  // the file name it was loaded from: the key for reuse
    bool loaded = false;
    uint32_t buffer = 0;  // OpenAL buffer name
  };

  // One pool source, held by value.
  struct SourceInfo {
    int32_t buffer = 0;    // OpenAL buffer it plays; -1 when the source is free
    int32_t loopMark = 0;  // -1 looping, 1 once, 0 just created
    uint32_t source = 0;   // OpenAL source name
    float pitch = 1.0f;
  };

  static constexpr int kMaxSources = 6;
  static constexpr float kDefaultGain = 100.0f;

  // Builds the tables, runs InitSoundResources and init (device, context, listener).
  SoundManager();
  virtual ~SoundManager();
  SoundManager(const SoundManager&) = delete;
  SoundManager& operator=(const SoundManager&) = delete;

  // Effects.
  // The id of the effect in file `name` (a bundle file name), loading it unless an entry of that
  // name is loaded already; -1 when the file cannot be loaded, and at once, with no file read and
  // no line, while the manager has no output context (no sound device).
  int load(VUZ::Types::String name);
  // Starts effect `id` once or looping; nothing for effects disabled, an id outside the table, an
  // entry not loaded, an effect already started this frame, or all 6 sources busy.
  void playSound(int id, bool loop);
  // Stops every source playing effect `id` and frees it; nothing for an id outside the table.
  void stopSound(int id);
  // Stops every busy source; update frees those that do not loop.
  void stopAll();
  // Once per frame: opens the next frame for playSound and frees sources whose one-shot effect ended.
  void update(float dt);
  void toggleSFX() { m_bSFXEnabled = !m_bSFXEnabled; }
  void toggleMusic() { m_bMusicEnabled = !m_bMusicEnabled; }
  // Pause and resume of the effects' context and output device (music has its own output and is
  // not affected).
  void SuspendOpenAL();
  void ResumeOpenAL();

  void init();
  void shutdown();
  // Prepares entry `index`: clears it and gives it a fresh OpenAL buffer.
  void initSnd(int index);
  // Reads file `name` into the entry's buffer; true when the file was loaded without an error.
  bool loadSoundData(VUZ::Types::String name, BufferInfo* entry);
  // Hook run by the constructor before init; nothing here.
  void InitSoundResources() {}

  // Music. Players are opaque handles made by LoadingMusic; a handle that was released (or never
  // made here) is refused, so stale handles are harmless.
  // Nothing while music is disabled; otherwise plays bundle file `name` with `loops` repeats.
  void playMusic(VUZ::Types::String name, unsigned int loops);
  void PlayMusic(char* name, int length, int loops);
  // A player for the first `length` characters of `name` (a bundle file name), prepared to play;
  // null when the name is null or not ASCII, or the file does not open. The name is not modified.
  void* LoadingMusic(char* name, int length);
  // Makes `player` the current music and starts it with `loops` repeats at full volume. A different
  // player that was current is stopped (and released when the manager made it for PlayMusic).
  void PlayMusicPreloaded(void* player, int loops);
  // Stops and releases the current player.
  void stopMusic();
  // Stops `player` (and releases it, nulling the slot, when `release` is set).
  void stopMusicDealloc(void*& player, bool release);
  // Stops *slot, or the current player when no slot is given; the current player is forgotten when
  // it is the one stopped. Returns 0.
  int StopPlayingMusic(bool release, void** slot);
  void setVolume(int percent) { MusicVolume(percent); }
  // The current player's volume becomes percent / 100; nothing without a current player.
  void MusicVolume(int percent);
  // The player behind a handle; null for a released or unknown handle.
  host::audio::MusicPlayer* MusicPlayerFor(void* handle) const;

  // Fields, read and written directly by the game and by tests.
  bool m_bInit = false;
  VUZ::Types::Array<BufferInfo*> m_aBuffers;
  VUZ::Types::Array<SourceInfo> m_aSources;
  int m_nFrameSoundId = -1;  // effect last started in this frame, -1 for none
  float m_fGain = kDefaultGain;
  void* m_pMusicPlayer = nullptr;  // handle of the current music, null for none
  bool m_bSFXEnabled = true;
  bool m_bMusicEnabled = true;
  ALCcontext* m_pContext = nullptr;
  ALCdevice* m_pDevice = nullptr;

 private:
  struct MusicEntry {
    std::unique_ptr<host::audio::MusicPlayer> player;
    bool ownedByManager = false;  // made by PlayMusic, so no caller holds the handle
  };
  void releaseMusic(void* handle);
  void clearBufferTable();

  // Live players by handle; handles count up and are never reused.
  std::map<uintptr_t, MusicEntry> m_players;
  uintptr_t m_nLastMusicHandle = 0;
};

// Audio-file functions: the file reading under the effects, on host/audio.
using AudioFileID = host::audio::AudioFile*;

// Opens bundle file `name` for reading into *out (the caller deletes it); false when it does not open.
bool OpenAudioFile(char const* name, AudioFileID* out);
// The OpenAL format for linear PCM of 1 or 2 channels and 8 or 16 bits: AL_FORMAT_MONO8 (0x1100),
// AL_FORMAT_MONO16 (0x1101), AL_FORMAT_STEREO8 (0x1102), AL_FORMAT_STEREO16 (0x1103); false otherwise.
bool GetALFormat(const host::audio::AudioFormat& description, int* format);
// The whole sample data of bundle file `name` in a malloc'ed block (unsigned 8-bit or native 16-bit
// samples) with its OpenAL format, byte count and rate; false for a file that does not open, is
// compressed, floating point, big-endian wider than 8 bits, or not 8/16-bit mono/stereo PCM.
bool LoadAudioFileData(char const* name, int* format, void*& data, int* size, int* frequency);
// Loads bundle file `name` into OpenAL buffer *buffer; true when the data was read and OpenAL took
// it. OpenAL errors are logged as "Error %d loading .wav: %s".
bool LoadWAV(unsigned int* buffer, char const* name);

}  // namespace VUZ::Managers
