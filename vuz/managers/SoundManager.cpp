/*
 * Turns effect files into OpenAL buffers and music files into streaming players, kept apart:
 * effects use the manager's context and device, music a map of handles. An effect file is decoded
 * into a PCM block, copied into a buffer and known from then on by its table position, which
 * playback uses to attach the buffer to a pooled source. The source stays busy until the per-frame
 * update or an explicit stop frees it, so update has to keep running for sources to be reused and
 * for an effect to start again. Teardown goes from sources to buffers, context and device.
 */
#include "vuz/managers/SoundManager.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/audio/MusicPlayer.h"
#include "host/core/Ending.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "vuz/types/Stream.h"

namespace VUZ::Managers {
namespace {

constexpr const char* kLogTag = "SoundManager";

using host::audio::AudioFormat;

}  // namespace

// ---- Audio-file functions ----

bool OpenAudioFile(char const* name, AudioFileID* out) {
  // The result is nulled before anything can fail, so a caller that gets false holds no stale
  // pointer.
  if (out == nullptr) return false;
  *out = nullptr;
  const char* path = name != nullptr ? Stream::GetPath(name) : nullptr;
  if (path == nullptr) return false;
  std::unique_ptr<host::audio::AudioFile> file = host::audio::AudioFile::Open(path);
  if (file == nullptr) return false;
  *out = file.release();
  return true;
}

bool GetALFormat(const AudioFormat& description, int* format) {
  if (format == nullptr || description.encoding != AudioFormat::Encoding::kLinearPcm) return false;
  const int channels = description.channels;
  const int bits = description.bitsPerChannel;
  // Other layouts, such as 24-bit or 6 channels, are refused and *format is left as it was. 2
  // channels of 16 bits pass and give AL_FORMAT_STEREO16.
  if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16)) return false;
  if (channels == 1) {
    *format = bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
  } else {
    *format = bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
  }
  return true;
}

bool LoadAudioFileData(char const* name, int* format, void*& data, int* size, int* frequency) {
  // Cleared first, so after a false result there is no block for the caller to free.
  data = nullptr;
  if (format == nullptr || size == nullptr || frequency == nullptr) return false;
  AudioFileID file = nullptr;
  if (!OpenAudioFile(name, &file)) return false;
  // Takes over the raw pointer, so each return below closes the file.
  std::unique_ptr<host::audio::AudioFile> closer(file);
  const AudioFormat& description = file->format();
  // OpenAL takes the samples as they are: only native-order PCM wider than a byte will do.
  const bool linearPcm = description.encoding == AudioFormat::Encoding::kLinearPcm;
  // Byte order has no meaning for single bytes, so 8-bit data passes here; 8-bit data that is not
  // linear PCM is turned away by GetALFormat on the next line.
  if ((!linearPcm || description.bigEndian) && description.bitsPerChannel > 8) return false;
  if (!GetALFormat(description, format)) return false;

  // The whole data, in chunks: the length a header announces is not trusted for the allocation.
  const int channels = description.channels;
  // GetALFormat has limited the depth to 8 or 16 bits, so this is 1 or 2 and picks the reader in
  // the loop. A 16-bit stereo chunk takes 4096 * 2 * 2 = 16384 bytes.
  const int bytesPerSample = description.bitsPerChannel / 8;
  constexpr int64_t kChunkFrames = 4096;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> chunk(static_cast<size_t>(kChunkFrames * channels * bytesPerSample));
  for (;;) {
    const int64_t got = bytesPerSample == 1
                            ? file->ReadPcm8(chunk.data(), kChunkFrames)
                            : file->ReadPcm16(reinterpret_cast<int16_t*>(chunk.data()), kChunkFrames);
    if (got <= 0) break;
    // The readers count frames, not bytes: 1000 frames of 16-bit stereo append 1000 * 2 * 2 = 4000
    // bytes, and the unused rest of the chunk is left out.
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got * channels * bytesPerSample);
    // The size goes back as an int, so data beyond INT_MAX bytes is refused before the cast could
    // overflow.
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return false;
  }
  if (bytes.empty() && description.frames > 0) return false;  // the announced data could not be read

  // malloc(0) may return null, which would look like a lack of memory, so an empty sound gets one
  // byte and a size of 0. The caller releases the block with std::free.
  data = std::malloc(bytes.empty() ? 1 : bytes.size());
  if (data == nullptr) return false;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  *size = static_cast<int>(bytes.size());
  *frequency = static_cast<int>(description.sampleRate);
  return true;
}

bool LoadWAV(unsigned int* buffer, char const* name) {
  // Reading the error also resets it, so the check after the load does not report a failure left
  // by an earlier call.
  alGetError();
  if (buffer == nullptr || name == nullptr) return false;
  const size_t length = std::strlen(name);
  char* copy = new char[length + 5];
  std::memcpy(copy, name, length + 1);
  int format = 0;
  int size = 0;
  int frequency = 0;
  void* data = nullptr;
  bool loaded = false;
  if (LoadAudioFileData(copy, &format, data, &size, &frequency)) {
    // alBufferData copies the samples, so the block can be freed at once.
    alBufferData(*buffer, format, data, size, frequency);
    std::free(data);
    loaded = true;
  }
  const ALenum error = alGetError();
  if (error != AL_NO_ERROR) {
    host::Log::Errorf(kLogTag, "Error %d loading .wav: %s", error, copy);
    loaded = false;
  }
  delete[] copy;
  return loaded;
}

// ---- SoundManager ----

SoundManager::SoundManager() {
  m_nFrameSoundId = -1;
  m_bInit = false;
  InitSoundResources();
  init();
  m_pMusicPlayer = nullptr;
}

SoundManager::~SoundManager() {
  shutdown();
}

void SoundManager::clearBufferTable() {
  // Frees the table entries but not their OpenAL buffers; shutdown deletes those first, while the
  // buffer names are still known.
  for (BufferInfo* entry : m_aBuffers) delete entry;
  m_aBuffers.clear();
}

// Starts from empty tables and overwrites the device and context pointers, so a manager that is
// already running needs shutdown first.
void SoundManager::init() {
  clearBufferTable();
  m_aSources.clear();
  m_bSFXEnabled = true;
  m_bMusicEnabled = true;
  host::Log::Infof(kLogTag, "Creating OpenAL device.");
  m_pDevice = host::audio::OpenOutputDevice();
  if (m_pDevice != nullptr) {
    host::Log::Infof(kLogTag, "Device valid.");
    host::Log::Infof(kLogTag, "Creating OpenAL context.");
    m_pContext = host::audio::CreateOutputContext(m_pDevice);
    if (m_pContext != nullptr) {
      host::Log::Infof(kLogTag, "Context valid.");
      alcMakeContextCurrent(m_pContext);
    } else {
      host::Log::Warningf(kLogTag, "Invalid context. Closing device.");
      // A device without a context is of no use, so it is closed and both pointers end up null.
      // Load tests m_pContext to tell whether there is any output.
      host::audio::CloseOutputDevice(m_pDevice);
      m_pDevice = nullptr;
    }
  }
  alGetError();
  alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
  m_nFrameSoundId = -1;
  // Set even when no device or context could be opened, so it does not tell whether sound can be
  // heard.
  m_bInit = true;
  m_fGain = kDefaultGain;
}

void SoundManager::shutdown() {
  // Objects are deleted in the effects' context, also while it is suspended; sources go first, as a
  // buffer still attached to a source cannot be deleted.
  if (m_pContext != nullptr) alcMakeContextCurrent(m_pContext);
  for (SourceInfo& info : m_aSources) {
    alSourceStop(info.source);
    alDeleteSources(1, &info.source);
  }
  for (BufferInfo* entry : m_aBuffers) alDeleteBuffers(1, &entry->buffer);
  clearBufferTable();
  m_aSources.clear();
  if (m_pContext != nullptr) {
    // A context must not be current when it is destroyed, and it has to be gone before its device
    // is closed.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(m_pContext);
  }
  host::audio::CloseOutputDevice(m_pDevice);
  // With the pointers nulled and the tables empty, a second shutdown, such as the destructor's
  // after an explicit call, finds no context to destroy.
  m_pContext = nullptr;
  m_pDevice = nullptr;
  stopMusic();
  m_players.clear();  // every player made here, including those still held by callers
}

void SoundManager::initSnd(int index) {
  if (index < 0 || index >= m_aBuffers.Length()) return;
  BufferInfo* entry = m_aBuffers[index];
  entry->loaded = false;
  // A placeholder: load writes the real position once the data is in.
  entry->index = 0;
  alGetError();
  alGenBuffers(1, &entry->buffer);
  const ALenum error = alGetError();
  if (error != AL_NO_ERROR) host::Log::Errorf(kLogTag, "alGenBuffers : %d", error);
}

bool SoundManager::loadSoundData(VUZ::Types::String name, BufferInfo* entry) {
  if (entry == nullptr) return false;
  const bool loaded = LoadWAV(&entry->buffer, name.toCharArray()) && alGetError() == AL_NO_ERROR;
  // A load cut short because the program is ending says nothing of the file.
  if (!loaded && !host::IsEnding()) {
    host::Log::Warningf(kLogTag, "sound effect %s could not be loaded (missing, unreadable or not PCM)",
                        name.toCharArray() != nullptr ? name.toCharArray() : "(null)");
  }
  return loaded;
}

int SoundManager::load(VUZ::Types::String name) {
  const int count = m_aBuffers.Length();
  for (int i = 0; i < count; ++i) {
    // An entry whose load failed still carries its name, so the loaded flag is tested too;
    // otherwise its id would be returned with no sound behind it.
    if (m_aBuffers[i]->loaded && m_aBuffers[i]->name.Equals(name)) return i;
  }
  // Without an output (no device, or no context on it) no effect can be kept or played: no file is
  // read and none is blamed. That the run is silent was said once, where the device failed to open.
  if (m_pContext == nullptr) return -1;
  // An entry left by a failed load is used again (with its buffer).
  for (int i = 0; i < count; ++i) {
    // If entry 1 of 0, 1 and 2 failed earlier, the next new name is loaded into entry 1 and gets
    // id 1. If that fails too, the entry stays unloaded and open to the following call.
    BufferInfo* entry = m_aBuffers[i];
    if (entry->loaded) continue;
    entry->name = name;
    entry->index = i;
    if (!loadSoundData(name, entry)) return -1;
    entry->loaded = true;
    return i;
  }
  // The entry joins the table before its load because initSnd reaches it by index. On failure it
  // stays there, so its buffer is not lost.
  m_aBuffers.Push(new BufferInfo());
  const int last = m_aBuffers.Length() - 1;
  initSnd(last);
  BufferInfo* entry = m_aBuffers[last];
  entry->name = name;
  if (!loadSoundData(name, entry)) return -1;
  entry->loaded = true;
  entry->index = last;
  return last;
}

void SoundManager::playSound(int id, bool loop) {
  if (!m_bSFXEnabled || id < 0 || id >= m_aBuffers.Length() || !m_aBuffers[id]->loaded) return;
  if (id == m_nFrameSoundId) return;
  // Recorded before a source is found, so an effect dropped for lack of one is not tried again on
  // a repeated request until update resets the mark.
  m_nFrameSoundId = id;

  int slot = -1;
  for (int i = 0; i < m_aSources.Length(); ++i) {
    // Free sources are reused before a new one is made, so the pool grows just to the number of
    // effects that have sounded together, up to kMaxSources.
    if (m_aSources[i].buffer == -1) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    if (m_aSources.Length() >= kMaxSources) return;  // every source busy: the effect is dropped
    SourceInfo info;
    alGenSources(1, &info.source);
    if (alGetError() != AL_NO_ERROR) return;  // no source was made, so none is kept
    m_aSources.Push(info);
    slot = m_aSources.Length() - 1;
  } else if (alGetError() != AL_NO_ERROR) {
    // An OpenAL error left pending drops this effect; reading it has cleared it, so a later call
    // can go through.
    return;
  }

  SourceInfo& info = m_aSources[slot];
  const uint32_t buffer = m_aBuffers[id]->buffer;
  // Stored as a signed number so that -1 can mark a free source.
  info.buffer = static_cast<int32_t>(buffer);
  // The -1 keeps update from freeing a looping source; stopSound is what frees it.
  info.loopMark = loop ? -1 : 1;
  alSourcei(info.source, AL_BUFFER, static_cast<ALint>(buffer));
  alSourcef(info.source, AL_PITCH, 1.0f);
  alSourcef(info.source, AL_GAIN, m_fGain);
  // The source sits where init put the listener, and a roll-off of 0 turns off distance
  // attenuation, so effects are not weakened by position.
  alSource3f(info.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSourcei(info.source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
  alSourcef(info.source, AL_ROLLOFF_FACTOR, 0.0f);
  alSourcePlay(info.source);
  // Discards any error from the calls above, which would otherwise make the next playSound give
  // up.
  alGetError();
}

// Stopping and polling address the manager's own context even while it is not current (the pause
// handler suspends first and stops after), so they take effect in every state.
void SoundManager::stopSound(int id) {
  if (id < 0 || id >= m_aBuffers.Length()) return;
  host::audio::ContextScope scope(m_pContext);
  // Sources are matched by buffer name, so overlapping plays of the same effect all stop, and
  // their sources are free at once without waiting for update.
  const int32_t buffer = static_cast<int32_t>(m_aBuffers[id]->buffer);
  for (SourceInfo& info : m_aSources) {
    if (info.buffer != buffer) continue;
    alSourceStop(info.source);
    info.buffer = -1;
  }
}

void SoundManager::stopAll() {
  host::audio::ContextScope scope(m_pContext);
  for (SourceInfo& info : m_aSources) {
    // The buffer mark is left in place: a one-shot source becomes free at the next update, while a
    // looping one stays taken until stopSound is called for its effect.
    if (info.buffer != -1) alSourceStop(info.source);
  }
}

void SoundManager::update(float dt) {
  (void)dt;
  m_nFrameSoundId = -1;
  host::audio::ContextScope scope(m_pContext);
  for (SourceInfo& info : m_aSources) {
    if (info.buffer == -1) continue;
    ALint state = AL_STOPPED;  // stays so when the query fails (no context)
    alGetSourcei(info.source, AL_SOURCE_STATE, &state);
    // Any state but playing counts as ended. A one-shot (loopMark 1) that has stopped is freed; a
    // loop (loopMark -1) keeps its source whatever the state.
    if (state != AL_PLAYING && info.loopMark >= 0) info.buffer = -1;
  }
}

void SoundManager::SuspendOpenAL() {
  if (m_pContext == nullptr) return;
  // With no context current, plain OpenAL calls have nothing to act on until ResumeOpenAL; code
  // that must work meanwhile uses ContextScope.
  alcMakeContextCurrent(nullptr);
  alcSuspendContext(m_pContext);
  // Suspending a context does not stop this back end's mixer; pausing the device does.
  host::audio::PauseOutputDevice(m_pDevice);
}

void SoundManager::ResumeOpenAL() {
  if (m_pContext == nullptr) return;
  // Undoes SuspendOpenAL in reverse order: the device runs again before the context is made
  // current and processed.
  host::audio::ResumeOutputDevice(m_pDevice);
  alcMakeContextCurrent(m_pContext);
  alcProcessContext(m_pContext);
}

// ---- Music ----

host::audio::MusicPlayer* SoundManager::MusicPlayerFor(void* handle) const {
  // A handle is a counter value cast to a pointer and must not be dereferenced. It serves as a map
  // key, so an unknown one is simply not found; counting starts at 1, so null matches no player.
  auto it = m_players.find(reinterpret_cast<uintptr_t>(handle));
  return it != m_players.end() ? it->second.player.get() : nullptr;
}

void SoundManager::releaseMusic(void* handle) {
  m_players.erase(reinterpret_cast<uintptr_t>(handle));
}

void SoundManager::playMusic(VUZ::Types::String name, unsigned int loops) {
  // The music flag is tested here alone; PlayMusic and PlayMusicPreloaded start music even while
  // it is off.
  if (!m_bMusicEnabled) return;
  PlayMusic(name.toCharArray(), name.Length(), static_cast<int>(loops));
}

void SoundManager::PlayMusic(char* name, int length, int loops) {
  void* player = LoadingMusic(name, length);
  if (player == nullptr) return;
  // Marked before playback because nobody else gets this handle: when other music takes over,
  // PlayMusicPreloaded sees the mark and erases the player.
  m_players[reinterpret_cast<uintptr_t>(player)].ownedByManager = true;
  PlayMusicPreloaded(player, loops);
}

void* SoundManager::LoadingMusic(char* name, int length) {
  // The name is read up to `length` characters (or its end), never written to.
  const size_t size = name != nullptr && length > 0 ? strnlen(name, static_cast<size_t>(length)) : 0;
  bool ascii = name != nullptr && length >= 0;
  // Stops at the first byte of 0x80 or above. With the name "theme.mp3" and length 5, size is 5,
  // so "theme" is checked and becomes the file name.
  for (size_t i = 0; ascii && i < size; ++i) ascii = static_cast<unsigned char>(name[i]) < 0x80;
  if (!ascii) {
    host::Log::Errorf(kLogTag, "ERROR SoundEngine: The music key could not be found");
    return nullptr;
  }
  const std::string path = host::Paths::Current().bundle() + "/" + std::string(name, size);
  host::ErrorPtr error;
  std::unique_ptr<host::audio::MusicPlayer> player = host::audio::MusicPlayer::Open(path, &error);
  if (player == nullptr) {
    host::Log::Debugf(kLogTag, "%s", error != nullptr ? error->description().c_str() : path.c_str());
    return nullptr;
  }
  player->PrepareToPlay();
  // Incremented before use, so the first handle is 1 and 0 stays free to mean no music.
  const uintptr_t handle = ++m_nLastMusicHandle;
  m_players[handle].player = std::move(player);
  return reinterpret_cast<void*>(handle);
}

void SoundManager::PlayMusicPreloaded(void* player, int loops) {
  host::audio::MusicPlayer* music = MusicPlayerFor(player);
  if (music == nullptr) {
    host::Log::Errorf(kLogTag, "ERROR SoundManager: Could not play music for key");
    return;
  }
  // A different current player would otherwise play on with nothing left to stop it.
  if (m_pMusicPlayer != nullptr && m_pMusicPlayer != player) {
    auto it = m_players.find(reinterpret_cast<uintptr_t>(m_pMusicPlayer));
    if (it != m_players.end()) {
      it->second.player->Stop();
      // A player made through LoadingMusic is stopped but kept, as its caller still holds the
      // handle and may start it again.
      if (it->second.ownedByManager) m_players.erase(it);
    }
  }
  music->setNumberOfLoops(loops);
  music->setVolume(1.0f);
  music->Play();
  m_pMusicPlayer = player;
}

void SoundManager::stopMusic() {
  // Releases the current player even if a caller obtained it from LoadingMusic; that caller's
  // handle is then refused on later use.
  StopPlayingMusic(true, nullptr);
}

void SoundManager::stopMusicDealloc(void*& player, bool release) {
  StopPlayingMusic(release, &player);
}

int SoundManager::StopPlayingMusic(bool release, void** slot) {
  // A given slot wins even when it holds null: then nothing is stopped, and the current music
  // plays on.
  void* target = slot != nullptr ? *slot : m_pMusicPlayer;
  if (target == m_pMusicPlayer) m_pMusicPlayer = nullptr;
  if (host::audio::MusicPlayer* music = MusicPlayerFor(target)) {
    music->Stop();
    // Releasing destroys the player, so it has to follow Stop. Without release the player stays in
    // the map and can be started again through its handle.
    if (release) releaseMusic(target);
  }
  if (release && slot != nullptr) *slot = nullptr;
  return 0;
}

void SoundManager::MusicVolume(int percent) {
  host::audio::MusicPlayer* music = MusicPlayerFor(m_pMusicPlayer);
  // 50 becomes 0.5; the value is not clamped here. It lasts until the next PlayMusicPreloaded,
  // which sets the volume back to 1.
  if (music != nullptr) music->setVolume(static_cast<float>(percent) / 100.0f);
}

}  // namespace VUZ::Managers
