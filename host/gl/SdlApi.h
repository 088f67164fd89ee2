// SdlApi: the SDL2 entry points of the windowed program (the window and its context, events,
// text input, message boxes), as a table filled the first time it is asked for. The program does
// not link SDL2: with the window systems' and sound servers' libraries behind it that is some
// thirty shared objects the dynamic loader would map, relocate and search on every start (and
// again for each library loaded after, the GL driver among them), though a headless run never
// opens a window. Window, EventPump and host/ui's text input and message boxes call it.
#pragma once

#include <SDL.h>

#include <string>

namespace host::gl {

// The entry points, by their names less "SDL_"; the types are the header's own.
#define HOST_SDL_ENTRIES(X) \
  X(SetHint)                \
  X(InitSubSystem)          \
  X(QuitSubSystem)          \
  X(WasInit)                \
  X(Quit)                   \
  X(GetError)               \
  X(CreateWindow)           \
  X(DestroyWindow)          \
  X(GetWindowID)            \
  X(GetWindowSize)          \
  X(GL_ResetAttributes)     \
  X(GL_SetAttribute)        \
  X(GL_CreateContext)       \
  X(GL_DeleteContext)       \
  X(GL_MakeCurrent)         \
  X(GL_GetCurrentContext)   \
  X(GL_SetSwapInterval)     \
  X(GL_SwapWindow)          \
  X(GL_GetDrawableSize)     \
  X(GL_GetProcAddress)      \
  X(PumpEvents)             \
  X(PollEvent)              \
  X(PeepEvents)             \
  X(SetTextInputRect)       \
  X(StartTextInput)         \
  X(StopTextInput)          \
  X(ShowMessageBox)

struct SdlApi {
#define HOST_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
  HOST_SDL_ENTRIES(HOST_SDL_POINTER)
#undef HOST_SDL_POINTER
  // Why the library cannot be used (not installed, an entry point missing); empty when it can.
  std::string error;
  bool ok() const { return error.empty(); }
};

// The table; the first call, from any thread, opens libSDL2. It stays loaded for the life of the
// process.
const SdlApi& Sdl();

// The table when libSDL2 is in the process already (opened by Sdl(), or linked by whoever runs
// us), else null: for questions such as "is video running?" whose answer without the library is
// no, and that must not load it to find out.
const SdlApi* SdlIfLoaded();

// The table of a library of another name (tests: one that is not installed).
SdlApi LoadSdlApi(const char* soname);

}  // namespace host::gl
