// Opening libsndfile for SndfileApi.h.
#include "host/audio/SndfileApi.h"

#include <utility>

#include "host/core/LibraryLoader.h"

namespace host::audio {

SndfileApi LoadSndfileApi(const char* soname) {
  host::LibraryLoader loader(soname);
  SndfileApi api;
#define HOST_SNDFILE_LOOKUP(name) loader.Find(api.name, "sf_" #name);
  HOST_SNDFILE_ENTRIES(HOST_SNDFILE_LOOKUP)
#undef HOST_SNDFILE_LOOKUP
  if (std::string error = loader.Finish(); !error.empty()) {
    // Resetting drops pointers found before the failure, so a table with an error holds only null
    // entries.
    api = SndfileApi{};
    api.error = std::move(error);
  }
  return api;
}

const SndfileApi& Sndfile() {
  // A failed load is kept too, so later calls return the same error without trying again.
  static const SndfileApi api = LoadSndfileApi("libsndfile.so.1");
  return api;
}

}  // namespace host::audio
