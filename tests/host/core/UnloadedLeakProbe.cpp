// The probe LibraryLoaderTest runs under the leak checker: loads the library named by its first
// argument, calls its SkyvexerLeakOnce, keeps it loaded until the process ends when the second
// argument is "keep" (KeepLoadedUntilExit, as the GL layer keeps the driver), and closes it. Prints
// "still loaded" or "unloaded" after the close. Exit status 3 when the library cannot be used; else
// the leak checker's at the process's end.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "host/core/LibraryLoader.h"

int main(int argc, char** argv) {
  if (argc < 2) return 3;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "probe: %s\n", dlerror());
    return 3;
  }
  auto leak = reinterpret_cast<void (*)()>(dlsym(library, "SkyvexerLeakOnce"));
  if (leak == nullptr) return 3;
  leak();
  if (argc > 2 && std::strcmp(argv[2], "keep") == 0) {
    std::printf("kept %d\n", host::KeepLoadedUntilExit({"skyvexer_unloaded_leak"}));
  }
  dlclose(library);
  void* again = dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD);
  std::printf("%s\n", again != nullptr ? "still loaded" : "unloaded");
  if (again != nullptr) dlclose(again);
  std::fflush(stdout);
  return 0;
}
