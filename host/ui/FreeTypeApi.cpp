// Opening FreeType for FreeTypeApi.h.
#include "host/ui/FreeTypeApi.h"

#include <utility>

#include "host/core/LibraryLoader.h"

namespace host::ui {

// Fills a table of FreeType functions by name at run time and keeps one shared copy, built on
// first use.
FreeTypeApi LoadFreeTypeApi(const char* soname) {
  host::LibraryLoader loader(soname);
  FreeTypeApi api;
#define HOST_FREETYPE_LOOKUP(name) loader.Find(api.name, "FT_" #name);
  HOST_FREETYPE_ENTRIES(HOST_FREETYPE_LOOKUP)
#undef HOST_FREETYPE_LOOKUP
  if (std::string error = loader.Finish(); !error.empty()) {
    // Drops the pointers already found, so a failed table holds nothing but nulls and the error.
    api = FreeTypeApi{};
    api.error = std::move(error);
  }
  return api;
}

const FreeTypeApi& FreeType() {
  static const FreeTypeApi api = LoadFreeTypeApi("libfreetype.so.6");
  return api;
}

}  // namespace host::ui
