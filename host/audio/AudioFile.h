// AudioFile: reading sound files through libsndfile (WAV, CAF, AIFF, Ogg Vorbis, MP3 and the other
// formats the library knows). It describes the file's own data format, as stored, and delivers the
// samples converted to 16-bit or unsigned 8-bit PCM, in native byte order. A file is read whole into
// memory first, by a read loop of its own that looks for the program's end between its reads, and
// decoded from there: the decoder's many small reads of a header never reach a disk that may be
// slow. The sound manager loads effects with it and the music player streams with it. Stands on
// host::Error, host::Ending and libsndfile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/core/Error.h"

struct sf_private_tag;

namespace host::audio {

struct AudioBytes;  // a file's bytes in memory and the decoder's place in them (AudioFile.cpp)

// Error domain and codes of this folder.
inline constexpr const char* kAudioErrorDomain = "host.audio";
enum AudioErrorCode : int64_t {
  kAudioErrorOpen = 1,      // missing, unreadable or unrecognised file
  kAudioErrorFormat = 2,    // recognised, but a format this code does not handle
  kAudioErrorRead = 3,      // the sample data could not be read
  kAudioErrorNoOutput = 4,  // no output device or context
  kAudioErrorWrite = 5,     // a file could not be written
  kAudioErrorEnding = 6,    // the read was given up because the program is ending
};

// The most bytes a sound file may hold: far above the bundle's longest music (some 150 KB), so that
// a damaged or hostile file cannot take the memory it names.
inline constexpr uint64_t kMaxAudioFileBytes = 32u * 1024u * 1024u;
// How many bytes one read of a sound file asks for: a sound of the bundle is one read. The program
// looks for its end (host/core/Ending.h) before each read.
inline constexpr size_t kAudioReadSliceBytes = 1024u * 1024u;

// The data format of a file as stored.
struct AudioFormat {
  enum class Encoding { kLinearPcm, kFloat, kCompressed };
  std::string container;  // "wav", "aiff", "caf", "ogg", "mp3", ... (lower case)
  Encoding encoding = Encoding::kLinearPcm;
  int bitsPerChannel = 0;  // 8, 16, 24, 32 for PCM; 32 or 64 for float; 0 when compressed
  int channels = 0;
  double sampleRate = 0;
  bool bigEndian = false;     // stored big-endian (PCM and float wider than 8 bits only)
  bool signedSamples = true;  // PCM: false for unsigned 8-bit data
  int64_t frames = 0;         // as the file announces it; decoders may deliver fewer
};

class AudioFile {
 public:
  // Opens a file for reading: reads it whole (at most kMaxAudioFileBytes, a slice of
  // kAudioReadSliceBytes at a time) and decodes it from memory. Null, with an error of
  // kAudioErrorDomain when asked for, for a missing, unreadable, too large or unrecognised file, one
  // announcing no channels or no sample rate, or a read given up because the program is ending
  // (kAudioErrorEnding: looked for before each read, so that a slow disk holds the end up by one
  // read at most).
  static std::unique_ptr<AudioFile> Open(const std::string& path, ErrorPtr* error = nullptr);
  // The same for the bytes of a file already in memory; `name` is what errors call it.
  static std::unique_ptr<AudioFile> FromBytes(Bytes bytes, const std::string& name,
                                              ErrorPtr* error = nullptr);
  ~AudioFile();
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  const AudioFormat& format() const { return format_; }
  const std::string& path() const { return path_; }

  // Reads up to `frames` frames of interleaved samples from the current position; returns the
  // frames read: 0 at the end, on a read error or for frames <= 0.
  int64_t ReadPcm16(int16_t* out, int64_t frames);
  // The same as unsigned 8-bit samples (128 is silence), the form 8-bit OpenAL buffers take.
  int64_t ReadPcm8(uint8_t* out, int64_t frames);
  // Back to the first frame; false when the file cannot seek (the caller may reopen it).
  bool Rewind();

 private:
  AudioFile() = default;
  sf_private_tag* file_ = nullptr;
  // The file's bytes, which the decoder reads through callbacks.
  std::unique_ptr<AudioBytes> bytes_;
  std::string path_;
  AudioFormat format_;
};

// A whole file decoded to interleaved 16-bit samples.
struct DecodedAudio {
  std::vector<int16_t> samples;
  int channels = 0;
  int sampleRate = 0;
  int64_t frames() const { return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

// Decodes a whole file. False, with an error when asked for, when the file does not open or its
// data cannot be read.
bool DecodeAudioFile(const std::string& path, DecodedAudio* out, ErrorPtr* error = nullptr);

// The OpenAL buffer format for 16-bit samples of 1 or 2 channels (AL_FORMAT_MONO16 0x1101,
// AL_FORMAT_STEREO16 0x1103); 0 for any other channel count.
int AlFormatPcm16(int channels);

}  // namespace host::audio
