// SndfileApi: the libsndfile entry points sound files are read and written with (AudioFile,
// AudioWriter), as a table filled the first time it is asked for. The program does not link
// libsndfile: with its codecs' libraries it is some eight shared objects the dynamic loader would
// map, relocate and search on every start (and again for each library loaded after, the GL
// driver among them), while the first sound is read only once the loading screen is up.
#pragma once

#include <sndfile.h>

#include <string>

namespace host::audio {

// The entry points, by their names less "sf_"; the types are the header's own.
#define HOST_SNDFILE_ENTRIES(X) \
  X(open)                       \
  X(open_virtual)               \
  X(close)                      \
  X(strerror)                   \
  X(command)                    \
  X(format_check)               \
  X(readf_short)                \
  X(writef_short)               \
  X(seek)

struct SndfileApi {
#define HOST_SNDFILE_POINTER(name) decltype(&::sf_##name) name = nullptr;
  HOST_SNDFILE_ENTRIES(HOST_SNDFILE_POINTER)
#undef HOST_SNDFILE_POINTER
  // Why the library cannot be used (not installed, an entry point missing); empty when it can.
  std::string error;
  bool ok() const {
    return error.empty();
  }
};

// The table; the first call, from any thread, opens libsndfile. It stays loaded for the life of
// the process.
const SndfileApi& Sndfile();

// The table of a library of another name (tests: one that is not installed).
SndfileApi LoadSndfileApi(const char* soname);

}  // namespace host::audio
