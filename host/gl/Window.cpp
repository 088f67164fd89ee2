// SDL2 window and GLES 1.1 context of Window.h.
#include "host/gl/Window.h"

#include <cerrno>

#include "host/core/Ending.h"
#include "host/gl/GlContext.h"
#include "host/gl/GlDriver.h"
#include "host/gl/SdlApi.h"
#include "host/gl/TextureStorage.h"

namespace host::gl {

std::unique_ptr<Window> Window::Create(const WindowOptions& options, std::string* error) {
  std::string ignored;
  std::string* message = error ? error : &ignored;
  std::unique_ptr<Window> window(new Window());
  errno = 0;
  if (!window->Init(options, message)) {
    *message = NameDescriptorShortage(*message, errno);
    return nullptr;
  }
  return window;
}

bool Window::Init(const WindowOptions& options, std::string* error) {
  if (options.width <= 0 || options.height <= 0 || options.width > 16384 || options.height > 16384) {
    *error = "invalid window size " + std::to_string(options.width) + "x" + std::to_string(options.height);
    return false;
  }
  if (!Sdl().ok()) {
    *error = "SDL video: " + Sdl().error;
    return false;
  }
  // The driver's start (seconds on a loaded machine) runs on a thread of its own, as a headless
  // context's does, while this one looks for the end: a program told to end meanwhile makes no
  // window. SDL's context then finds the driver loaded and the processor learnt. A driver that does
  // not start so (no surfaceless platform) is started by SDL's context, as it would be without this.
  std::string notStarted;
  if (StartGlDriver(&notStarted) == nullptr && LookForEnding()) {
    *error = "the program is ending";
    return false;
  }
  // Closing SDL should also close the message bus it may open for the window system.
  Sdl().SetHint("SDL_SHUTDOWN_DBUS_ON_QUIT", "1");
  if (Sdl().InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = std::string("SDL video: ") + Sdl().GetError();
    return false;
  }
  videoStarted_ = true;
  Sdl().GL_ResetAttributes();
  Sdl().GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  Sdl().GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
  Sdl().GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  Sdl().GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  Sdl().GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  Sdl().GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  Sdl().GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  Sdl().GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (options.highDpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
  window_ = Sdl().CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               options.width, options.height, flags);
  if (!window_) {
    *error = std::string("SDL window: ") + Sdl().GetError();
    return false;
  }
  context_ = Sdl().GL_CreateContext(window_);
  if (!context_) {
    *error = std::string("SDL GL ES 1.1 context: ") + Sdl().GetError();
    return false;
  }
  // SDL unloads the driver as the window's video closes: it stays mapped, so that what it kept
  // at the end is named by its library.
  KeepGlDriverLoaded();
  if (Sdl().GL_MakeCurrent(window_, context_) != 0) {
    *error = std::string("SDL make current: ") + Sdl().GetError();
    return false;
  }
  Sdl().GL_SetSwapInterval(options.swapInterval);

  auto loader = [](const char* name) { return Sdl().GL_GetProcAddress(name); };
  if (!LoadApi(&api_, loader, nullptr, error)) return false;
  const GLubyte* version = api_.glGetString(GL_VERSION);
  version_ = version ? reinterpret_cast<const char*>(version) : "";
  const GLubyte* extensions = api_.glGetString(GL_EXTENSIONS);
  extensions_ = SplitExtensions(reinterpret_cast<const char*>(extensions));
  if (version_.rfind(kRequiredGlVersion, 0) != 0) {
    *error = "window context reports \"" + version_ + "\", not \"" + kRequiredGlVersion + "\"";
    return false;
  }
  api_.glViewport(0, 0, width(), height());
  SetApi(&api_);
  return true;
}

void Window::Swap() {
  if (window_) Sdl().GL_SwapWindow(window_);
}

bool Window::MakeCurrent() {
  if (!window_ || !context_ || Sdl().GL_MakeCurrent(window_, context_) != 0) return false;
  SetApi(&api_);
  return true;
}

int Window::width() const {
  int w = 0, h = 0;
  if (window_) Sdl().GL_GetDrawableSize(window_, &w, &h);
  return w;
}

int Window::height() const {
  int w = 0, h = 0;
  if (window_) Sdl().GL_GetDrawableSize(window_, &w, &h);
  return h;
}

int Window::windowWidth() const {
  int w = 0, h = 0;
  if (window_) Sdl().GetWindowSize(window_, &w, &h);
  return w;
}

int Window::windowHeight() const {
  int w = 0, h = 0;
  if (window_) Sdl().GetWindowSize(window_, &w, &h);
  return h;
}

uint32_t Window::id() const {
  return window_ ? Sdl().GetWindowID(window_) : 0;
}

bool Window::HasExtension(const std::string& name) const {
  for (const std::string& extension : extensions_) {
    if (extension == name) return true;
  }
  return false;
}

Window::~Window() {
  if (&Api() == &api_) SetApi(nullptr);
  if (context_) {
    if (Sdl().GL_GetCurrentContext() == context_) Sdl().GL_MakeCurrent(window_, nullptr);
    Sdl().GL_DeleteContext(context_);
    ForgetTextureStorage();  // its textures went with it
  }
  if (window_) Sdl().DestroyWindow(window_);
  if (videoStarted_) Sdl().QuitSubSystem(SDL_INIT_VIDEO);
  // The last SDL user closes the library too, which also drops the message-bus connection
  // that the video subsystem opened.
  if (videoStarted_ && Sdl().WasInit(SDL_INIT_EVERYTHING) == 0) Sdl().Quit();
}

bool Window::PumpEvents() {
  SDL_Event event;
  bool open = true;
  while (Sdl().PollEvent(&event)) {
    if (event.type == SDL_QUIT) open = false;
    if (event.type == SDL_WINDOWEVENT && event.window.windowID == id() &&
        event.window.event == SDL_WINDOWEVENT_CLOSE) {
      open = false;
    }
  }
  return open;
}

}  // namespace host::gl
