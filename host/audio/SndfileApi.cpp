// Opening libsndfile for SndfileApi.h.
#include "host/audio/SndfileApi.h"

#include <dlfcn.h>

namespace host::audio {

SndfileApi LoadSndfileApi(const char* soname) {
  SndfileApi api;
  // Local: the library's symbols stay out of the scope later libraries are bound against.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    api.error = std::string("cannot load ") + soname + ": " + (why != nullptr ? why : "unknown reason");
    return api;
  }
  std::string missing;
#define HOST_SNDFILE_LOOKUP(name)                                               \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, "sf_" #name)); \
  if (api.name == nullptr) missing += std::string(missing.empty() ? "" : ", ") + "sf_" #name;
  HOST_SNDFILE_ENTRIES(HOST_SNDFILE_LOOKUP)
#undef HOST_SNDFILE_LOOKUP
  if (!missing.empty()) {
    api = SndfileApi{};
    api.error = std::string(soname) + " lacks " + missing;
    dlclose(library);
  }
  return api;
}

const SndfileApi& Sndfile() {
  static const SndfileApi api = LoadSndfileApi("libsndfile.so.1");
  return api;
}

}  // namespace host::audio
