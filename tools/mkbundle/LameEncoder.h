// LameEncoder: encodes 16-bit samples as an MP3 file with the lame command-line encoder, the way
// the music stage of mkbundle builds the bundle's music at build time. The samples go to lame as a
// temporary WAV file; lame runs as a child process (no shell) with settings that keep its output
// the same for the same samples: constant bit rate, a fixed sample rate, no replay-gain analysis
// and no ID3 tags. Stands on host/audio's AudioWriter and POSIX process spawning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkbundle {

struct Mp3Settings {
  std::string program = "lame";  // looked up on PATH unless it holds a '/'
  int bitrateKbps = 64;          // constant bit rate
  int quality = 5;               // lame's -q: 0 best and slowest, 9 fastest
};

// Writes `samples` (interleaved, `channels` of 1 or 2, `rate` Hz) as the MP3 file `path`. The file
// appears only when lame succeeded. False, with the reason in *error, when the temporary file cannot
// be written, lame cannot be started or reports a failure.
bool EncodeMp3(const std::vector<int16_t>& samples, int channels, int rate, const std::string& path,
               const Mp3Settings& settings, std::string* error);

}  // namespace mkbundle
