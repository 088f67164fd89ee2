// dlopen and dlsym for LibraryLoader.h.
#include "host/core/LibraryLoader.h"

#include <dlfcn.h>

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

}  // namespace host
