/*
 * Writes interleaved 16-bit samples to a sound file and makes sine tones to feed it.
 * WriteAudioFile checks the sample count, has LibraryFormat translate the request into
 * libsndfile's format word, lets the library approve that word, and only then creates the file.
 */
#include "host/audio/AudioWriter.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "host/audio/AudioFile.h"
#include "host/audio/SndfileApi.h"

namespace host::audio {
namespace {

int LibraryFormat(const AudioWriteFormat& format) {
  using Container = AudioWriteFormat::Container;
  using Sample = AudioWriteFormat::Sample;
  using Order = AudioWriteFormat::Order;
  if (format.container == Container::kOgg) return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  int major = SF_FORMAT_WAV;
  if (format.container == Container::kAiff) major = SF_FORMAT_AIFF;
  if (format.container == Container::kCaf) major = SF_FORMAT_CAF;
  int subtype = SF_FORMAT_PCM_16;
  // 8-bit samples are unsigned in WAV, but AIFF and CAF take them signed.
  if (format.sample == Sample::kPcm8)
    subtype = format.container == Container::kWav ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
  int order = SF_ENDIAN_FILE;
  if (format.order == Order::kLittle) order = SF_ENDIAN_LITTLE;
  if (format.order == Order::kBig) order = SF_ENDIAN_BIG;
  return major | subtype | order;
}

}  // namespace

bool WriteAudioFile(const std::string& path, const AudioWriteFormat& format,
                    const std::vector<int16_t>& samples, ErrorPtr* error) {
  auto fail = [&](AudioErrorCode code, const std::string& text) {
    if (error != nullptr) *error = Error::Make(kAudioErrorDomain, code, text);
    return false;
  };
  // The channel check comes first, as the remainder would otherwise divide by zero. Seven samples
  // for two channels are refused, since the last frame would be half there.
  if (format.channels <= 0 || format.sampleRate <= 0 ||
      samples.size() % static_cast<size_t>(format.channels) != 0) {
    return fail(kAudioErrorFormat, "sample data is not a whole number of frames of a valid format");
  }
  SF_INFO info;
  std::memset(&info, 0, sizeof(info));
  info.channels = format.channels;
  info.samplerate = format.sampleRate;
  info.format = LibraryFormat(format);
  if (!Sndfile().ok()) return fail(kAudioErrorWrite, "cannot create " + path + ": " + Sndfile().error);
  if (!Sndfile().format_check(&info)) return fail(kAudioErrorFormat, "the sound file library refuses this format");
  SNDFILE* file = Sndfile().open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return fail(kAudioErrorWrite, "cannot create " + path + ": " + Sndfile().strerror(nullptr));
  const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / format.channels;
  // With no samples the write is skipped, and the result is a valid call that leaves a file
  // without frames.
  const sf_count_t written = frames > 0 ? Sndfile().writef_short(file, samples.data(), frames) : 0;
  // Closes before looking at `written`, so the handle is released after a failed write too; an
  // error while closing also counts as failure.
  const int closed = Sndfile().close(file);
  if (written != frames || closed != 0) return fail(kAudioErrorWrite, "writing " + path + " failed");
  return true;
}

std::vector<int16_t> SineTone(int frames, int channels, int sampleRate, double hz, int16_t peak) {
  std::vector<int16_t> samples;
  if (frames <= 0 || channels <= 0 || sampleRate <= 0) return samples;
  samples.reserve(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    // The phase comes from the frame index, so rounding errors do not add up. At 441 Hz and 44100
    // frames a second one cycle takes 100 frames, and frame 25 reaches `peak`.
    const double v = peak * std::sin(2.0 * std::numbers::pi * hz * i / sampleRate);
    for (int c = 0; c < channels; ++c) samples.push_back(static_cast<int16_t>(std::lround(v)));
  }
  return samples;
}

}  // namespace host::audio
