// AudioWriter: writes 16-bit sample data as a sound file through libsndfile, as WAV, AIFF or CAF
// with 8- or 16-bit PCM in a chosen byte order, or as Ogg Vorbis. Bundle tools use it for
// synthesised sounds and tests for their fixtures. Stands on host::Error and libsndfile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/Error.h"

namespace host::audio {

struct AudioWriteFormat {
  enum class Container { kWav, kAiff, kCaf, kOgg };
  enum class Sample { kPcm8, kPcm16 };               // ignored for Ogg
  enum class Order { kFileDefault, kLittle, kBig };  // byte order of 16-bit data; ignored for Ogg
  Container container = Container::kWav;
  Sample sample = Sample::kPcm16;
  Order order = Order::kFileDefault;
  int channels = 1;
  int sampleRate = 44100;
};

// Writes interleaved samples (a whole number of frames) to path, replacing the file. False, with
// an error of kAudioErrorDomain when asked for, for a format the library refuses or a failed write.
bool WriteAudioFile(const std::string& path, const AudioWriteFormat& format,
                    const std::vector<int16_t>& samples, ErrorPtr* error = nullptr);

// A sine tone of `frames` frames at `hz`, the same on every channel, with the given peak level.
std::vector<int16_t> SineTone(int frames, int channels, int sampleRate, double hz, int16_t peak = 12000);

}  // namespace host::audio
