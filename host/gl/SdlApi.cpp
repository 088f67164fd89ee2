// Opening libSDL2 for SdlApi.h.
#include "host/gl/SdlApi.h"

#include <dlfcn.h>

namespace host::gl {
namespace {

constexpr const char* kSoname = "libSDL2-2.0.so.0";

}  // namespace

SdlApi LoadSdlApi(const char* soname) {
  SdlApi api;
  // Local: the library's symbols stay out of the scope later libraries are bound against.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    api.error = std::string("cannot load ") + soname + ": " + (why != nullptr ? why : "unknown reason");
    return api;
  }
  std::string missing;
#define HOST_SDL_LOOKUP(name)                                                 \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, "SDL_" #name)); \
  if (api.name == nullptr) missing += std::string(missing.empty() ? "" : ", ") + "SDL_" #name;
  HOST_SDL_ENTRIES(HOST_SDL_LOOKUP)
#undef HOST_SDL_LOOKUP
  if (!missing.empty()) {
    api = SdlApi{};
    api.error = std::string(soname) + " lacks " + missing;
    dlclose(library);
  }
  return api;
}

const SdlApi& Sdl() {
  static const SdlApi api = LoadSdlApi(kSoname);
  return api;
}

const SdlApi* SdlIfLoaded() {
  void* present = dlopen(kSoname, RTLD_NOW | RTLD_NOLOAD);
  if (present == nullptr) return nullptr;
  dlclose(present);  // drops the reference RTLD_NOLOAD took
  const SdlApi& api = Sdl();
  return api.ok() ? &api : nullptr;
}

}  // namespace host::gl
