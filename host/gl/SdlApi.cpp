// Opening libSDL2 for SdlApi.h.
#include "host/gl/SdlApi.h"

#include <dlfcn.h>

#include <utility>

#include "host/core/LibraryLoader.h"

namespace host::gl {
namespace {

// Resolves a fixed list of library functions into a table of pointers at run time, once per
// process for the default library. A table is either complete or reset to null pointers with the
// reason in its error, so ok() answers for every entry at once.
constexpr const char* kSoname = "libSDL2-2.0.so.0";

}  // namespace

SdlApi LoadSdlApi(const char* soname) {
  host::LibraryLoader loader(soname);
  SdlApi api;
#define HOST_SDL_LOOKUP(name) loader.Find(api.name, "SDL_" #name);
  HOST_SDL_ENTRIES(HOST_SDL_LOOKUP)
#undef HOST_SDL_LOOKUP
  if (std::string error = loader.Finish(); !error.empty()) {
    api = SdlApi{};
    api.error = std::move(error);
  }
  return api;
}

const SdlApi& Sdl() {
  static const SdlApi api = LoadSdlApi(kSoname);
  return api;
}

const SdlApi* SdlIfLoaded() {
  // With RTLD_NOLOAD, dlopen returns null instead of mapping a library that is absent from the
  // process.
  void* present = dlopen(kSoname, RTLD_NOW | RTLD_NOLOAD);
  if (present == nullptr) return nullptr;
  dlclose(present);  // drops the reference RTLD_NOLOAD took
  const SdlApi& api = Sdl();
  return api.ok() ? &api : nullptr;
}

}  // namespace host::gl
