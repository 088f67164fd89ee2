// The GL driver's libraries, once kept, stay mapped until the process ends whoever closes them: the
// window system's library closes its GL library with its last window (and the driver with it), and
// what the driver kept would then be reported at the end with frames of no module, which the leak
// checker's suppressions (by library name) no longer match. Seen on a driver library the test loads
// and closes itself, in a process that had not loaded it: the headless display, never closed, would
// keep the driver loaded in any case.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/gl/GlDriver.h"

namespace host::gl {
namespace {

bool Loaded(const char* soname) {
  void* present = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
  if (present == nullptr) return false;
  dlclose(present);
  return true;
}

TEST(GlDriver, ItsLibrariesOnceKeptStayLoadedWhoeverClosesThem) {
  std::vector<std::string> seen;
  for (const char* soname : {"libGLX_mesa.so.0", "libEGL_mesa.so.0"}) {
    SCOPED_TRACE(soname);
    // One already loaded would stay for other reasons: nothing to see with it.
    if (Loaded(soname)) continue;
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) continue;
    EXPECT_GE(KeepGlDriverLoaded(), 1) << "the driver's library loaded was not found";
    dlclose(library);
    EXPECT_TRUE(Loaded(soname)) << soname << " was unloaded as its last user closed it";
    seen.push_back(soname);
  }
  if (seen.empty()) GTEST_SKIP() << "no driver library of Mesa's to load here";
}

}  // namespace
}  // namespace host::gl
