/*
 * Loads a sound file into memory and lets libsndfile decode it from there through a table of
 * callbacks. Open reads the bytes and hands them to FromBytes, which opens the decoder, fills in
 * the format description and returns the AudioFile. The decoder and the callbacks share one
 * AudioBytes, which has to outlive the decoder's handle. All sample reads go through ReadPcm16:
 * ReadPcm8 narrows its output, and DecodeAudioFile repeats it until it gives nothing more.
 */
#include "host/audio/AudioFile.h"

#include <AL/al.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "host/audio/SndfileApi.h"
#include "host/core/Ending.h"

namespace host::audio {
namespace {

void SetError(ErrorPtr* error, AudioErrorCode code, const std::string& text) {
  if (error != nullptr) *error = Error::Make(kAudioErrorDomain, code, text);
}

// Takes the format word already masked with SF_FORMAT_TYPEMASK; with subtype bits left in, no case
// would match and the answer would be "other".
const char* ContainerName(int major) {
  switch (major) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
      return "wav";
    case SF_FORMAT_AIFF:
      return "aiff";
    case SF_FORMAT_CAF:
      return "caf";
    case SF_FORMAT_OGG:
      return "ogg";
    case SF_FORMAT_MPEG:
      return "mp3";
    case SF_FORMAT_FLAC:
      return "flac";
    case SF_FORMAT_AU:
      return "au";
    case SF_FORMAT_W64:
      return "w64";
    case SF_FORMAT_RF64:
      return "rf64";
    default:
      return "other";
  }
}

// Encoding, bits per channel and signedness of a libsndfile subtype.
void DescribeSubtype(int subtype, AudioFormat* format) {
  using Encoding = AudioFormat::Encoding;
  // Each case assigns a whole new AudioFormat that carries over only the container, so channels,
  // sample rate, frames and byte order go back to their defaults. FromBytes therefore sets the
  // container before this call and the rest after it.
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
      *format = {format->container, Encoding::kLinearPcm, 8};
      break;
    case SF_FORMAT_PCM_U8:
      *format = {format->container, Encoding::kLinearPcm, 8};
      // Has to follow the assignment above, which puts signedSamples back to true.
      format->signedSamples = false;
      break;
    case SF_FORMAT_PCM_16:
      *format = {format->container, Encoding::kLinearPcm, 16};
      break;
    case SF_FORMAT_PCM_24:
      *format = {format->container, Encoding::kLinearPcm, 24};
      break;
    case SF_FORMAT_PCM_32:
      *format = {format->container, Encoding::kLinearPcm, 32};
      break;
    case SF_FORMAT_FLOAT:
      *format = {format->container, Encoding::kFloat, 32};
      break;
    case SF_FORMAT_DOUBLE:
      *format = {format->container, Encoding::kFloat, 64};
      break;
    default:  // Vorbis, MPEG layers, ADPCM, A-law, ...: no fixed sample width in the file
      *format = {format->container, Encoding::kCompressed, 0};
      break;
  }
}

}  // namespace

// The decoder holds a plain pointer to this object, so it must stay at one address while the file
// is open. The position stays between 0 and the size of the bytes.
struct AudioBytes {
  Bytes bytes;
  sf_count_t position = 0;
};

namespace {

ErrorPtr EndingError() {
  return Error::Make(kAudioErrorDomain, kAudioErrorEnding, "given up: the program is ending");
}

// Reads the regular file at `path` whole into `out`, at most kMaxAudioFileBytes, a slice of
// kAudioReadSliceBytes at a time, looking for the program's end before each read. A file whose
// size changed while it was read gives what its size was at the open (less where it shrank).
ErrorPtr ReadSoundFile(const std::string& path, Bytes& out) {
  out.clear();
  if (LookForEnding()) return EndingError();
  const auto openError = [&path](const std::string& why) {
    return Error::Make(kAudioErrorDomain, kAudioErrorOpen, "cannot open audio file " + path + ": " + why);
  };
  // What is no file is never waited on (a FIFO's open would wait for a writer).
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return openError(std::strerror(errno));
  struct stat info {};
  ErrorPtr failed;
  // Asks the open descriptor rather than the path, so the check and the reads concern the same
  // file even if the path is replaced meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    failed = openError("not a file");
  } else if (static_cast<uint64_t>(info.st_size) > kMaxAudioFileBytes) {
    failed = openError("larger than " + std::to_string(kMaxAudioFileBytes) + " bytes");
  }
  // The buffer gets its full size once; bytes appended to the file later are not read.
  if (failed == nullptr) out.resize(static_cast<size_t>(info.st_size));
  size_t got = 0;
  // A file of 2.5 MiB takes reads of 1 MiB, 1 MiB and 0.5 MiB when none comes back short; a short
  // read only moves `got` less far, and the next one continues from there.
  while (failed == nullptr && got < out.size()) {
    // The first pass skips this, as the function has already looked before opening the file.
    if (got > 0 && LookForEnding()) {
      failed = EndingError();
      break;
    }
    const ssize_t n = read(fd, out.data() + got, std::min(kAudioReadSliceBytes, out.size() - got));
    // A signal interrupted the read before it delivered anything: `got` is unchanged, so the same
    // range is asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = openError(std::string("cannot be read: ") + std::strerror(errno));
    // Zero means the file ended earlier than its size promised; that is no error, and what has
    // arrived is kept.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  // A failure leaves no partial bytes behind; a file that shrank is cut to what was really read.
  out.resize(failed != nullptr ? 0 : got);
  return failed;
}

// libsndfile's reads of a file in memory (an AudioBytes); it never writes.
sf_count_t BytesLength(void* user) {
  return static_cast<sf_count_t>(static_cast<AudioBytes*>(user)->bytes.size());
}

// The new place may be the end itself but not beyond it: with 100 bytes and the position at 40,
// SEEK_CUR with 60 gives 100, while 61 is refused because only 100 - 40 remain. A refused seek
// leaves the position alone. Comparing with size - base keeps a huge positive offset from
// overflowing the sum.
sf_count_t BytesSeek(sf_count_t offset, int whence, void* user) {
  auto* source = static_cast<AudioBytes*>(user);
  const auto size = static_cast<sf_count_t>(source->bytes.size());
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = source->position;
  if (whence == SEEK_END) base = size;
  // A place before the start or past the end is refused (a header's offsets are not trusted).
  if ((offset < 0 && -offset > base) || (offset > 0 && offset > size - base)) return -1;
  source->position = base + offset;
  return source->position;
}

// Copies no more than what is left, so a request for 50 bytes with 20 remaining returns 20, and
// the next one returns 0, which the decoder takes as the end.
sf_count_t BytesRead(void* data, sf_count_t count, void* user) {
  auto* source = static_cast<AudioBytes*>(user);
  const auto size = static_cast<sf_count_t>(source->bytes.size());
  if (count <= 0 || source->position >= size) return 0;
  const sf_count_t taken = std::min(count, size - source->position);
  std::memcpy(data, source->bytes.data() + source->position, static_cast<size_t>(taken));
  source->position += taken;
  return taken;
}

sf_count_t BytesWrite(const void*, sf_count_t, void*) {
  return 0;
}

sf_count_t BytesTell(void* user) {
  return static_cast<AudioBytes*>(user)->position;
}

// The entries are positional: length, seek, read, write, tell. The table holds no state of its
// own, so all open files share it, each passing its own AudioBytes as the user pointer.
SF_VIRTUAL_IO gBytesIo = {&BytesLength, &BytesSeek, &BytesRead, &BytesWrite, &BytesTell};

}  // namespace

std::unique_ptr<AudioFile> AudioFile::Open(const std::string& path, ErrorPtr* error) {
  Bytes bytes;
  // The error is passed on unchanged, so a caller can tell kAudioErrorEnding from a file that does
  // not open.
  if (ErrorPtr failed = ReadSoundFile(path, bytes)) {
    if (error != nullptr) *error = failed;
    return nullptr;
  }
  return FromBytes(std::move(bytes), path, error);
}

std::unique_ptr<AudioFile> AudioFile::FromBytes(Bytes bytes, const std::string& name, ErrorPtr* error) {
  const std::string& path = name;
  const SndfileApi& sndfile = Sndfile();
  if (!sndfile.ok()) {
    SetError(error, kAudioErrorOpen, "cannot open audio file " + path + ": " + sndfile.error);
    return nullptr;
  }
  // On the heap because the decoder keeps this address: moving the unique_ptr into the result
  // below does not move the object.
  auto source = std::make_unique<AudioBytes>();
  source->bytes = std::move(bytes);
  SF_INFO info;
  // libsndfile expects a zero format field when it opens a file for reading, and fills the
  // structure in itself.
  std::memset(&info, 0, sizeof(info));
  SNDFILE* file = sndfile.open_virtual(&gBytesIo, SFM_READ, &info, source.get());
  if (file == nullptr) {
    // There is no handle to ask after a failed open; a null one gives the library's message for
    // the last failure.
    SetError(error, kAudioErrorOpen, "cannot open audio file " + path + ": " + Sndfile().strerror(nullptr));
    return nullptr;
  }
  if (info.channels <= 0 || info.samplerate <= 0) {
    // Closed while `source` is still alive, since the decoder may use its callbacks until then.
    Sndfile().close(file);
    SetError(error, kAudioErrorFormat, "audio file " + path + " announces no channels or no sample rate");
    return nullptr;
  }
  std::unique_ptr<AudioFile> result(new AudioFile());
  result->file_ = file;
  result->bytes_ = std::move(source);
  result->path_ = path;
  AudioFormat& format = result->format_;
  format.container = ContainerName(info.format & SF_FORMAT_TYPEMASK);
  DescribeSubtype(info.format & SF_FORMAT_SUBMASK, &format);
  format.channels = info.channels;
  format.sampleRate = info.samplerate;
  format.frames = info.frames;
  // The library tells only whether the data must be swapped for this machine, so the stored order
  // is worked out from that. On a little-endian machine, 16-bit data that needs swapping is
  // big-endian, and data that does not is little-endian. Single bytes and compressed data have no
  // such order.
  if (format.encoding != AudioFormat::Encoding::kCompressed && format.bitsPerChannel > 8) {
    const bool swapped = Sndfile().command(file, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
    const bool nativeBig = std::endian::native == std::endian::big;
    format.bigEndian = swapped ? !nativeBig : nativeBig;
  }
  // Float and decoded data come out as full-scale integers rather than clipped to -1..1.
  Sndfile().command(file, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
  return result;
}

// The body runs before the members are destroyed, so the decoder is closed while bytes_ still
// exists.
AudioFile::~AudioFile() {
  if (file_ != nullptr) Sndfile().close(file_);
}

// Counts are in frames, so `out` needs room for frames * channels samples.
int64_t AudioFile::ReadPcm16(int16_t* out, int64_t frames) {
  if (out == nullptr || frames <= 0) return 0;
  sf_count_t got = Sndfile().readf_short(file_, out, frames);
  return got > 0 ? got : 0;
}

int64_t AudioFile::ReadPcm8(uint8_t* out, int64_t frames) {
  if (out == nullptr || frames <= 0) return 0;
  const int channels = format_.channels;
  constexpr int64_t kChunkFrames = 1024;
  std::vector<int16_t> chunk(static_cast<size_t>(kChunkFrames * channels));
  int64_t done = 0;
  while (done < frames) {
    const int64_t want = std::min(kChunkFrames, frames - done);
    const int64_t got = ReadPcm16(chunk.data(), want);
    if (got <= 0) break;
    for (int64_t i = 0; i < got * channels; ++i) {
      // Keeps the high byte and moves the middle from 0 to 128: -32768 becomes 0, 0 becomes 128
      // and 32767 becomes 255.
      out[done * channels + i] = static_cast<uint8_t>((chunk[static_cast<size_t>(i)] >> 8) + 128);
    }
    done += got;
    // A short chunk is taken as the end of the data, which saves a further read.
    if (got < want) break;
  }
  return done;
}

bool AudioFile::Rewind() {
  return Sndfile().seek(file_, 0, SEEK_SET) == 0;
}

bool DecodeAudioFile(const std::string& path, DecodedAudio* out, ErrorPtr* error) {
  if (out == nullptr) return false;
  std::unique_ptr<AudioFile> file = AudioFile::Open(path, error);
  if (file == nullptr) return false;
  const int channels = file->format().channels;
  constexpr int64_t kChunkFrames = 4096;
  std::vector<int16_t> samples;
  // The announced length is only a hint: corrupt headers may claim anything.
  const int64_t announced = file->format().frames;
  // Reserves for at most 16777216 samples, or 8388608 stereo frames; a longer file still decodes,
  // with the vector growing as it goes. Dividing the limit keeps a huge announced count from
  // overflowing a product.
  if (announced > 0 && announced <= (int64_t{1} << 24) / channels) {
    samples.reserve(static_cast<size_t>(announced * channels));
  }
  std::vector<int16_t> chunk(static_cast<size_t>(kChunkFrames * channels));
  for (;;) {
    const int64_t got = file->ReadPcm16(chunk.data(), kChunkFrames);
    if (got <= 0) break;
    samples.insert(samples.end(), chunk.begin(), chunk.begin() + got * channels);
  }
  // No samples is a failure only if the header promised some; a file announcing zero frames
  // decodes to an empty result. `out` is untouched on failure.
  if (samples.empty() && file->format().frames > 0) {
    SetError(error, kAudioErrorRead, "no sample data could be read from " + path);
    return false;
  }
  out->samples = std::move(samples);
  out->channels = channels;
  out->sampleRate = static_cast<int>(file->format().sampleRate);
  return true;
}

int AlFormatPcm16(int channels) {
  if (channels == 1) return AL_FORMAT_MONO16;
  if (channels == 2) return AL_FORMAT_STEREO16;
  return 0;
}

}  // namespace host::audio
