// dlopen and dlsym for LibraryLoader.h.
#include "host/core/LibraryLoader.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <vector>

namespace host {

LibraryLoader::LibraryLoader(const char* soname) : soname_(soname) {
  library_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    const char* why = dlerror();
    error_ = "cannot load " + soname_ + ": " + (why != nullptr ? why : "unknown reason");
  }
}

void* LibraryLoader::Lookup(const char* symbol) {
  if (library_ == nullptr) return nullptr;
  void* entry = dlsym(library_, symbol);
  if (entry == nullptr) missing_ += (missing_.empty() ? "" : ", ") + std::string(symbol);
  return entry;
}

std::string LibraryLoader::Finish() {
  if (library_ == nullptr) return error_;
  if (missing_.empty()) return {};
  dlclose(library_);
  library_ = nullptr;
  return soname_ + " lacks " + missing_;
}

int KeepLoadedUntilExit(std::initializer_list<const char*> names) {
  struct Search {
    std::initializer_list<const char*> names;
    std::vector<std::string> paths;
  } search{names, {}};
  // The paths are gathered first: the loader's list is locked while it is walked.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* search = static_cast<Search*>(data);
        const char* path = info->dlpi_name;
        if (path == nullptr || path[0] == '\0') return 0;
        const char* slash = std::strrchr(path, '/');
        const char* file = slash != nullptr ? slash + 1 : path;
        for (const char* name : search->names) {
          if (std::strstr(file, name) != nullptr) {
            search->paths.emplace_back(path);
            break;
          }
        }
        return 0;
      },
      &search);
  int kept = 0;
  for (const std::string& path : search.paths) {
    // Opened again without loading it, with the mark that it is never unloaded; the reference this
    // takes is given back, the mark stays.
    void* again = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    if (again == nullptr) continue;
    dlclose(again);
    ++kept;
  }
  return kept;
}

}  // namespace host
