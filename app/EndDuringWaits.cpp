#include "app/EndDuringWaits.h"

#include <thread>

#include "host/core/Ending.h"
#include "host/gl/SdlApi.h"

namespace app {

namespace {

// The thread whose waits look: SDL's events may be pumped only on the one that made the window.
std::thread::id g_lookingThread;
// How many of the window's waiting events are looked at: far more than a window gets in the few
// seconds of a start.
constexpr int kWindowEventsLooked = 256;

// Whether the window's queue holds a close request now (the window system's pending events are
// brought into it first); false when no window runs.
bool CloseRequestWaiting() {
  const host::gl::SdlApi* sdl = host::gl::SdlIfLoaded();
  if (sdl == nullptr || sdl->WasInit(SDL_INIT_VIDEO) == 0) return false;
  sdl->PumpEvents();
  SDL_Event events[kWindowEventsLooked];
  if (sdl->PeepEvents(events, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return true;
  const int count =
      sdl->PeepEvents(events, kWindowEventsLooked, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  for (int i = 0; i < count; ++i) {
    if (events[i].window.event == SDL_WINDOWEVENT_CLOSE) return true;
  }
  return false;
}

void LookForClose() {
  if (std::this_thread::get_id() != g_lookingThread) return;
  if (CloseRequestWaiting()) host::BeginEnding();
}

}  // namespace

void InstallEndDuringWaits() {
  g_lookingThread = std::this_thread::get_id();
  host::SetEndingLook(&LookForClose);
}

}  // namespace app
