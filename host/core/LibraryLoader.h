// LibraryLoader: opens a shared library at run time and looks its entry points up, for the host's
// tables of libraries the program opens on first use rather than links (SDL2, libcurl,
// libsndfile): every linked library is mapped, relocated and searched by the dynamic loader on
// each start, and searched again for each library loaded after. The library is opened with its
// symbols bound now and kept local (out of the scope later libraries are bound against); it stays
// loaded for the life of the process once its entry points are in use. KeepLoadedUntilExit pins
// libraries that someone else loaded (the GL driver, which EGL opens and may close again).
#pragma once

#include <initializer_list>
#include <string>

namespace host {

class LibraryLoader {
 public:
  explicit LibraryLoader(const char* soname);
  LibraryLoader(const LibraryLoader&) = delete;
  LibraryLoader& operator=(const LibraryLoader&) = delete;

  // Sets `entry` to the library's `symbol`; it stays null, and the name is noted, when the
  // library lacks it (or did not open).
  template <typename F>
  void Find(F& entry, const char* symbol) {
    entry = reinterpret_cast<F>(Lookup(symbol));
  }

  // Empty when the library opened and had every entry point looked up; else why not (the library
  // is then closed again, and the entries found must not be used).
  std::string Finish();

 private:
  void* Lookup(const char* symbol);

  std::string soname_;
  void* library_ = nullptr;
  std::string error_;    // why the library did not open
  std::string missing_;  // the entry points it lacks, comma-separated
};

// Keeps every library loaded now whose file name contains one of `names` mapped until the process
// ends, whoever closes it later: a library unloaded before the end leaves the leak checker's
// report of what it kept with frames of no module, which no suppression can name. Returns how many
// libraries it kept.
int KeepLoadedUntilExit(std::initializer_list<const char*> names);

}  // namespace host
