// Opening libcurl for CurlApi.h.
#include "host/net/CurlApi.h"

#include <atomic>
#include <utility>

#include "host/core/LibraryLoader.h"

namespace host::net {
namespace {

// Resolves libcurl's entry points at run time into a table that Curl() builds on first use and
// publishes through an atomic, which CurlIfLoaded() can read without loading anything.
std::atomic<const CurlApi*> gLoaded{nullptr};

}  // namespace

CurlApi LoadCurlApi(const char* soname) {
  host::LibraryLoader loader(soname);
  CurlApi api;
#define HOST_CURL_LOOKUP(name) loader.Find(api.name, "curl_" #name);
  HOST_CURL_ENTRIES(HOST_CURL_LOOKUP)
#undef HOST_CURL_LOOKUP
  if (std::string error = loader.Finish(); !error.empty()) {
    // Drops the pointers already found, so a failed table holds only nulls and its error.
    api = CurlApi{};
    api.error = std::move(error);
  } else if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    api = CurlApi{};
    api.error = std::string(soname) + " failed its global initialisation";
  }
  return api;
}

const CurlApi& Curl() {
  static const CurlApi api = LoadCurlApi("libcurl.so.4");
  // Initialised after api, so the release store publishes a complete table to the acquire load in
  // CurlIfLoaded().
  static const bool published = (gLoaded.store(&api, std::memory_order_release), true);
  (void)published;
  return api;
}

const CurlApi* CurlIfLoaded() {
  return gLoaded.load(std::memory_order_acquire);
}

}  // namespace host::net
