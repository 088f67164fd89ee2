// The GL driver's start (GlDriver.h) on a thread of its own, and its libraries kept loaded.
#include "host/gl/GlDriver.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

#include "host/core/Ending.h"
#include "host/core/LibraryLoader.h"

namespace host::gl {

namespace {

// The surfaceless display is initialised once and kept for the life of the process. Terminating
// it would unload the driver while Mesa still holds allocations of its own, and two live contexts
// must never have the display pulled from under them.
//
// The driver's start (eglInitialize) is the slow step of a context: it loads and links the
// driver's libraries and, on some processors, moves its thread to each core in turn to learn the
// caches, each move waiting for that core (seconds on a loaded machine). It runs on a thread of
// its own, which the process never waits for: the caller waits for it looking for the end, and a
// program told to end meanwhile goes on to its end (WorkersEnd ends the process without its exit
// handlers while the start still runs, DriverStartRunning).
struct DriverStart {
  std::mutex mutex;
  std::condition_variable finished;
  bool begun = false;
  bool done = false;
  EGLDisplay display = EGL_NO_DISPLAY;
  std::string error;
  int errnoAtFailure = 0;
};

// Never freed: the start's thread may still use it while the process ends.
DriverStart& TheDriverStart() {
  static DriverStart* const start = new DriverStart;
  return *start;
}

// The driver's start itself: the surfaceless display, initialised.
EGLDisplay StartDisplay(std::string* error) {
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!clientExtensions || !std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless")) {
    *error = "EGL offers no surfaceless platform (EGL_MESA_platform_surfaceless)";
    return EGL_NO_DISPLAY;
  }
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    *error = "eglGetPlatformDisplayEXT is missing";
    return EGL_NO_DISPLAY;
  }
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) {
    *error = "no surfaceless EGL display";
    return EGL_NO_DISPLAY;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    std::ostringstream out;
    out << "eglInitialize failed (EGL error 0x" << std::hex << eglGetError() << ")";
    *error = out.str();
    return EGL_NO_DISPLAY;
  }
  KeepGlDriverLoaded();
  return display;
}

void RunDriverStart() {
  DriverStart& start = TheDriverStart();
  errno = 0;
  std::string error;
  const EGLDisplay display = StartDisplay(&error);
  const int failure = errno;
  std::lock_guard<std::mutex> lock(start.mutex);
  start.display = display;
  start.error = std::move(error);
  start.errnoAtFailure = failure;
  start.done = true;
  start.finished.notify_all();
}

// The display, once the driver has started; EGL_NO_DISPLAY with a message in `error` when it
// could not (errno then as the start left it), or "the program is ending" when the end came first.
// A start that failed is tried again by the next call.
EGLDisplay AcquireDisplay(std::string* error) {
  DriverStart& start = TheDriverStart();
  std::unique_lock<std::mutex> lock(start.mutex);
  if (start.done && start.display == EGL_NO_DISPLAY) start.begun = start.done = false;
  if (!start.begun) {
    start.begun = true;
    pthread_t thread;
    pthread_attr_t attributes;
    bool detached = pthread_attr_init(&attributes) == 0;
    if (detached) {
      pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
      detached = pthread_create(
                     &thread, &attributes,
                     [](void*) -> void* {
                       RunDriverStart();
                       return nullptr;
                     },
                     nullptr) == 0;
      pthread_attr_destroy(&attributes);
    }
    if (!detached) {
      // No thread to be had (the process is short of memory or threads): the start runs here.
      lock.unlock();
      RunDriverStart();
      lock.lock();
    }
  }
  const auto slice = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::duration<double, std::milli>(kEndingLookMs));
  while (!start.finished.wait_for(lock, slice, [&] { return start.done; })) {
    // The look may pump the window's events: not under the lock.
    lock.unlock();
    const bool ending = LookForEnding();
    lock.lock();
    if (ending && !start.done) {
      *error = "the program is ending";
      return EGL_NO_DISPLAY;
    }
  }
  if (start.display == EGL_NO_DISPLAY) {
    *error = start.error;
    errno = start.errnoAtFailure;
  }
  return start.display;
}

}  // namespace

void* StartGlDriver(std::string* error) {
  std::string ignored;
  return AcquireDisplay(error != nullptr ? error : &ignored);
}

bool DriverStartRunning() {
  DriverStart& start = TheDriverStart();
  std::lock_guard<std::mutex> lock(start.mutex);
  return start.begun && !start.done;
}

int KeepGlDriverLoaded() {
#define HOST_GL_DRIVER_NAME(name) name,
  return host::KeepLoadedUntilExit({HOST_GL_DRIVER_LIBRARIES(HOST_GL_DRIVER_NAME)});
#undef HOST_GL_DRIVER_NAME
}

}  // namespace host::gl
