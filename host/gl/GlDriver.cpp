// The driver's libraries of GlDriver.h kept loaded.
#include "host/gl/GlDriver.h"

#include "host/core/LibraryLoader.h"

namespace host::gl {

int KeepGlDriverLoaded() {
#define HOST_GL_DRIVER_NAME(name) name,
  return host::KeepLoadedUntilExit({HOST_GL_DRIVER_LIBRARIES(HOST_GL_DRIVER_NAME)});
#undef HOST_GL_DRIVER_NAME
}

}  // namespace host::gl
