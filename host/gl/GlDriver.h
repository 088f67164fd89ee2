// GlDriver: the GL driver itself. Its start (the surfaceless EGL display initialised: the driver's
// libraries loaded and linked and, on some processors, its thread moved to each core in turn to
// learn the caches, each move waiting for that core: seconds on a loaded machine) runs once for the
// process on a thread of its own, which the process never waits for: the caller waits for it
// looking for the end (host/core/Ending.h), and a program told to end meanwhile goes on to its end
// (app/WorkersEnd ends the process without its exit handlers while the start still runs). A headless
// context is made on that display; a window starts the driver the same way before the window system's
// library makes its context, which then finds the driver's libraries loaded and the processor learnt.
// The driver's own libraries (Mesa's EGL and GLX vendor libraries, its DRI driver, the LLVM it
// compiles with, its dispatch table) are named once: the host's GL layer keeps them loaded until the
// process ends, and the sanitizer builds' leak suppressions name them and nothing else. EGL may
// unload the driver before the end (SDL's windows terminate their display as they close), and what
// it kept would then be reported with frames of no module. Window and the driver's start call
// KeepGlDriverLoaded once the driver is up; the test main and the end-to-end runs take the
// suppressions.
#pragma once

#include <string>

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

// Starts the driver (the first call; later ones wait for the same start) and waits for it on the
// calling thread, looking for the end every kEndingLookMs. Returns the surfaceless display (an
// EGLDisplay) once the driver has started; null, with a message in `error`, when it could not (errno
// then as the start left it: a start that failed is made again by the next call), or with "the
// program is ending" when the end came first: the start then runs on without a waiter.
void* StartGlDriver(std::string* error);

// Whether the driver's start still runs on its own thread (a start given up for the end leaves it
// so): the process then ends without its exit handlers, which would unload and free what that thread
// is using.
bool DriverStartRunning();

}  // namespace host::gl
