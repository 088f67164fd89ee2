// Opening libcurl for CurlApi.h.
#include "host/net/CurlApi.h"

#include <dlfcn.h>

#include <atomic>

namespace host::net {
namespace {

std::atomic<const CurlApi*> gLoaded{nullptr};

}  // namespace

CurlApi LoadCurlApi(const char* soname) {
  CurlApi api;
  // Local: the library's symbols stay out of the scope later libraries are bound against.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    api.error = std::string("cannot load ") + soname + ": " + (why != nullptr ? why : "unknown reason");
    return api;
  }
  std::string missing;
#define HOST_CURL_LOOKUP(name)                                                  \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, "curl_" #name)); \
  if (api.name == nullptr) missing += std::string(missing.empty() ? "" : ", ") + "curl_" #name;
  HOST_CURL_ENTRIES(HOST_CURL_LOOKUP)
#undef HOST_CURL_LOOKUP
  if (!missing.empty()) {
    api = CurlApi{};
    api.error = std::string(soname) + " lacks " + missing;
    dlclose(library);
    return api;
  }
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    api = CurlApi{};
    api.error = std::string(soname) + " failed its global initialisation";
  }
  return api;
}

const CurlApi& Curl() {
  static const CurlApi api = LoadCurlApi("libcurl.so.4");
  static const bool published = (gLoaded.store(&api, std::memory_order_release), true);
  (void)published;
  return api;
}

const CurlApi* CurlIfLoaded() {
  return gLoaded.load(std::memory_order_acquire);
}

}  // namespace host::net
