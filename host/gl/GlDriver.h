// GlDriver: the GL driver's own libraries (Mesa's EGL and GLX vendor libraries, its DRI driver,
// the LLVM it compiles with, its dispatch table), named once: the host's GL layer keeps them
// loaded until the process ends, and the sanitizer builds' leak suppressions name them and
// nothing else. EGL may unload the driver before the end (SDL's windows terminate their display
// as they close), and what it kept would then be reported with frames of no module. Window and
// GlContext call KeepGlDriverLoaded once the driver is up; the test main and the end-to-end runs
// take the suppressions.
#pragma once

namespace host::gl {

// The parts of the driver libraries' file names that name them.
#define HOST_GL_DRIVER_LIBRARIES(X) \
  X("libEGL_mesa.so")               \
  X("libGLX_mesa.so")               \
  X("swrast_dri.so")                \
  X("libgallium")                   \
  X("libLLVM")                      \
  X("libglapi.so")

// The leak checker's suppressions for the driver: one "leak:<library>" line each.
#define HOST_GL_DRIVER_LEAK_LINE(name) "leak:" name "\n"
inline constexpr const char kGlDriverLeakSuppressions[] = HOST_GL_DRIVER_LIBRARIES(HOST_GL_DRIVER_LEAK_LINE);
#undef HOST_GL_DRIVER_LEAK_LINE

// Keeps the driver's libraries loaded now mapped until the process ends, whoever closes them;
// returns how many it kept.
int KeepGlDriverLoaded();

}  // namespace host::gl
