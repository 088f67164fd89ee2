// Window: an on-screen window with an OpenGL ES 1.1 context through SDL2, for the windowed
// program. The runtime creates one, draws through Api() and calls Swap() once a frame. Creating
// it makes its context current and installs its GL table. SDL headers stay inside host/.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/gl/GlApi.h"

struct SDL_Window;

namespace host::gl {

struct WindowOptions {
  std::string title = "Skyvexer!";
  int width = 320;
  int height = 480;
  bool resizable = false;
  bool highDpi = false;
  // 1: wait for the display's refresh on Swap(); 0: present at once.
  int swapInterval = 1;
};

class Window {
 public:
  // Returns null, with a message in `error`, when SDL video, the window or an
  // "OpenGL ES-CM 1.1" context cannot be had, and when the program is told to end
  // (host/core/Ending.h) while the GL driver starts (GlDriver.h: on a thread of its own, which the
  // caller waits for looking for the end): no window is made then.
  static std::unique_ptr<Window> Create(const WindowOptions& options, std::string* error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Presents the frame drawn since the last swap.
  void Swap();
  // Drains the window system's pending events, dropping them; false once the window was asked
  // to close. For programs that take no input; EventPump translates them instead.
  bool PumpEvents();
  bool MakeCurrent();

  // Drawable size in pixels (may exceed the window size on high-density screens).
  int width() const;
  int height() const;
  // Window size in the window system's units, the units of mouse positions (equal to the
  // drawable size unless the screen has a high density).
  int windowWidth() const;
  int windowHeight() const;
  // SDL's window id, to tell this window's events from others'.
  uint32_t id() const;
  SDL_Window* sdlWindow() const { return window_; }

  const GlApi& api() const { return api_; }
  const std::string& version() const { return version_; }
  const std::vector<std::string>& extensions() const { return extensions_; }
  bool HasExtension(const std::string& name) const;

 private:
  Window() = default;
  bool Init(const WindowOptions& options, std::string* error);

  bool videoStarted_ = false;
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  GlApi api_;
  std::string version_;
  std::vector<std::string> extensions_;
};

}  // namespace host::gl
