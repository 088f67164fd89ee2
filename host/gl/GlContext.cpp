// Headless context of GlContext.h: EGL surfaceless platform, ES 1 context, pbuffer or FBO.
#include "host/gl/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "host/core/Ending.h"
#include "host/gl/GlDriver.h"
#include "host/gl/TextureStorage.h"

namespace host::gl {
namespace {

// Brings up an OpenGL ES 1 context without a window and takes it down again. CreateHeadless drives
// Init, which goes from the driver's display through config, context and drawing target to the
// function table, and installs that table last. Each handle is stored in its member as soon as it
// exists, so when a step fails the destructor can release whatever had been made by then. The EGL
// display is shared by the contexts and is not terminated here. A process-wide flag, once set,
// makes the destructor leave EGL alone.
std::string EglFailure(const char* what) {
  std::ostringstream out;
  // eglGetError reports on the thread's latest EGL call and resets the code as it is read, so this
  // must run straight after the call that failed, with no other EGL call between them.
  out << what << " failed (EGL error 0x" << std::hex << eglGetError() << ")";
  return out.str();
}

// The sizes are minimums, so a config with a deeper depth buffer also matches. With `pbuffer`
// false the surface type mask is 0, which asks for no surface kind at all: such a config serves a
// context that draws only into a framebuffer object.
EGLConfig ChooseConfig(EGLDisplay display, bool pbuffer) {
  const EGLint attributes[] = {EGL_SURFACE_TYPE,
                               pbuffer ? EGL_PBUFFER_BIT : 0,
                               EGL_RENDERABLE_TYPE,
                               EGL_OPENGL_ES_BIT,
                               EGL_RED_SIZE,
                               8,
                               EGL_GREEN_SIZE,
                               8,
                               EGL_BLUE_SIZE,
                               8,
                               EGL_ALPHA_SIZE,
                               8,
                               EGL_DEPTH_SIZE,
                               16,
                               EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig also succeeds when nothing matches and then gives a count of 0, so both
  // results are checked. Null tells Init to try the next choice or give up.
  if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) return nullptr;
  return config;
}

// glGetString may return null; an empty string stands in for it, because Init builds std::string
// values from the result and that is undefined for null. The table must be loaded and its context
// current.
const char* GetString(const GlApi& api, GLenum name) {
  const GLubyte* text = api.glGetString(name);
  return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

namespace {

// Set once the program has saved what it keeps and ends: contexts are left to the process's end.
std::atomic<bool> g_leftToTheEnd{false};

}  // namespace

// One way: nothing here clears the flag again. It is atomic, so contexts destroyed on other
// threads see it too.
void LeaveContextsToTheProcessEnd() {
  g_leftToTheEnd.store(true);
}

std::vector<std::string> SplitExtensions(const char* list) {
  std::vector<std::string> names;
  if (!list) return names;
  // Extraction by >> skips runs of whitespace, so doubled or trailing spaces give no empty names:
  // "GL_A  GL_B " yields GL_A and GL_B.
  std::istringstream in(list);
  std::string name;
  while (in >> name) names.push_back(name);
  return names;
}

// Decides first whether descriptors ran out, from the caller's errno or by a probe, then builds
// the longer message. With a limit of 1024 and EMFILE, "no surfaceless EGL display" becomes "the
// process has no file descriptor left (the process may have 1024 open at once), which the GL
// driver needs to start: no surfaceless EGL display".
std::string NameDescriptorShortage(const std::string& error, int errnoAtFailure) {
  bool exhausted = errnoAtFailure == EMFILE || errnoAtFailure == ENFILE;
  if (!exhausted) {
    // The errno handed in may have been overwritten since the driver ran short, so one descriptor
    // is asked for here. Getting it shows that descriptors are to be had, and the error then stays
    // as it was.
    const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe >= 0) {
      close(probe);
    } else {
      // errno here is the probe's own, read before any other call can change it. An open that
      // fails for another reason does not count as a shortage.
      exhausted = errno == EMFILE || errno == ENFILE;
    }
  }
  if (!exhausted) return error;
  rlimit limit{};
  std::string most;
  // The limit is named only where it explains something: not when the caller's errno says the
  // whole system is out, nor when the process has no limit, whose marker value would print as a
  // huge number. Otherwise `most` stays empty and the message goes without it.
  if (errnoAtFailure != ENFILE && getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    most = " (the process may have " + std::to_string(limit.rlim_cur) + " open at once)";
  return (errnoAtFailure == ENFILE ? std::string("the system has no file descriptor left")
                                   : "the process has no file descriptor left" + most) +
         ", which the GL driver needs to start: " + error;
}

std::unique_ptr<GlContext> GlContext::CreateHeadless(const HeadlessOptions& options, std::string* error) {
  // Init writes its message without testing the pointer, so a caller that passes null gets a local
  // string in its place.
  std::string ignored;
  std::string* message = error ? error : &ignored;
  // The constructor is private, which std::make_unique cannot reach; hence the plain new.
  std::unique_ptr<GlContext> context(new GlContext());
  // Cleared so that an EMFILE left by some earlier, unrelated call is not taken for the reason
  // this start failed.
  errno = 0;
  if (!context->Init(options, message)) {
    *message = NameDescriptorShortage(*message, errno);
    // The partly built context is destroyed on this return, after errno has been read, so the EGL
    // calls of its destructor cannot disturb the diagnosis.
    return nullptr;
  }
  return context;
}

// The order of steps matters: the strings and the extension list need a current context and a
// loaded table, and the framebuffer object needs the extension list. On failure `error` holds the
// message and the cleanup is left to the destructor.
bool GlContext::Init(const HeadlessOptions& options, std::string* error) {
  // Sizes past any GL's limits are refused here rather than by a failing allocation later.
  if (options.width <= 0 || options.height <= 0 || options.width > 16384 || options.height > 16384) {
    *error =
        "invalid framebuffer size " + std::to_string(options.width) + "x" + std::to_string(options.height);
    return false;
  }
  // Both the pbuffer and the framebuffer object take their size from these members, so they are
  // set before either is made. Sizes from 1 to 16384 get this far; 0 or 16385 on either side does
  // not.
  width_ = options.width;
  height_ = options.height;
  // May block while the driver starts. On failure it has already filled in `error`, and errno is
  // passed on untouched for CreateHeadless to look at.
  EGLDisplay display = static_cast<EGLDisplay>(StartGlDriver(error));
  if (display == EGL_NO_DISPLAY) return false;
  display_ = display;
  // From here on the destructor has EGL work to do; before this point it returns without calling
  // EGL.
  displayHeld_ = true;
  // A program told to end while the driver started makes no context.
  if (LookForEnding()) {
    *error = "the program is ending";
    return false;
  }
  // The bound API is a per-thread setting and decides which kind of context eglCreateContext
  // makes.
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    *error = EglFailure("eglBindAPI(EGL_OPENGL_ES_API)");
    return false;
  }

  // A config that supports pbuffers is preferred. When the options forbid it or none matches, the
  // second search drops the surface type, and usesPbuffer_ stays false so that a framebuffer
  // object is made further down.
  EGLConfig config = options.allowPbuffer ? ChooseConfig(display, true) : nullptr;
  usesPbuffer_ = config != nullptr;
  if (!config) config = ChooseConfig(display, false);
  if (!config) {
    *error = "no EGL config for OpenGL ES 1 with RGBA8 and a depth buffer";
    return false;
  }

  // Version 1 covers 1.0 as well as 1.1; the check of GL_VERSION below is what insists on 1.1.
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) {
    *error = EglFailure("eglCreateContext (OpenGL ES 1)");
    return false;
  }
  // Stored before the steps that can still fail, so that the destructor destroys the context on
  // their early returns.
  context_ = context;

  if (usesPbuffer_) {
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width_, EGL_HEIGHT, height_, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (surface == EGL_NO_SURFACE) {
      usesPbuffer_ = false;  // fall back to drawing into a framebuffer object
    } else {
      surface_ = surface;
    }
  }
  // Without a pbuffer the context is made current with no surface at all. Framebuffer 0 then has
  // nothing behind it, and drawing needs the framebuffer object made below.
  EGLSurface surface = surface_ ? static_cast<EGLSurface>(surface_) : EGL_NO_SURFACE;
  if (!eglMakeCurrent(display, surface, surface, context)) {
    *error = EglFailure("eglMakeCurrent");
    return false;
  }

  auto loader = [](const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); };
  if (!LoadApi(&api_, loader, nullptr, error)) return false;
  // glGetString answers only for the current context, so these reads follow both eglMakeCurrent
  // and LoadApi.
  version_ = GetString(api_, GL_VERSION);
  renderer_ = GetString(api_, GL_RENDERER);
  extensions_ = SplitExtensions(GetString(api_, GL_EXTENSIONS));
  // rfind with position 0 can match only at the start, which makes this a prefix test: "OpenGL
  // ES-CM 1.1 Mesa" passes, while "OpenGL ES-CM 1.0" is refused.
  if (version_.rfind(kRequiredGlVersion, 0) != 0) {
    *error = "context reports \"" + version_ + "\", not \"" + kRequiredGlVersion + "\"";
    return false;
  }
  if (!usesPbuffer_ && !CreateOffscreenFramebuffer(error)) return false;
  // GL takes its first viewport from the surface the context is made current with. With no surface
  // that gives no usable size, so it is set here for both kinds of target.
  api_.glViewport(0, 0, width_, height_);
  // Installed only once every step has succeeded, so a failed Init leaves the table that was in
  // use before in its place.
  SetApi(&api_);
  return true;
}

// Needs the context current, api_ loaded and extensions_ filled. On success the new framebuffer is
// left bound, which makes it the drawing target.
bool GlContext::CreateOffscreenFramebuffer(std::string* error) {
  if (!HasExtension("GL_OES_framebuffer_object")) {
    *error = "no pbuffer and no GL_OES_framebuffer_object: nothing to draw into";
    return false;
  }
  // RGB565 is the fallback when the driver lacks 8-bit renderbuffers: colours are then coarser and
  // no alpha is stored, so pixels read back can differ from those of a pbuffer.
  const GLenum colorFormat = HasExtension("GL_OES_rgb8_rgba8") ? GL_RGBA8_OES : GL_RGB565_OES;
  // The names go straight into members, so the destructor can delete them even when the
  // completeness check below fails.
  api_.glGenFramebuffersOES(1, &framebuffer_);
  api_.glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer_);
  api_.glGenRenderbuffersOES(1, &colorRenderbuffer_);
  api_.glBindRenderbufferOES(GL_RENDERBUFFER_OES, colorRenderbuffer_);
  api_.glRenderbufferStorageOES(GL_RENDERBUFFER_OES, colorFormat, width_, height_);
  api_.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES,
                                    colorRenderbuffer_);
  api_.glGenRenderbuffersOES(1, &depthRenderbuffer_);
  api_.glBindRenderbufferOES(GL_RENDERBUFFER_OES, depthRenderbuffer_);
  api_.glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, width_, height_);
  api_.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES,
                                    depthRenderbuffer_);
  // Leaves the colour renderbuffer bound instead of the depth one. This changes only the binding,
  // not what is attached to the framebuffer.
  api_.glBindRenderbufferOES(GL_RENDERBUFFER_OES, colorRenderbuffer_);
  // Storage that could not be allocated or a format the driver will not draw to shows up here, as
  // none of the calls above is checked by itself.
  const GLenum status = api_.glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
  if (status != GL_FRAMEBUFFER_COMPLETE_OES) {
    std::ostringstream out;
    out << "off-screen framebuffer incomplete (status 0x" << std::hex << status << ")";
    *error = out.str();
    return false;
  }
  return true;
}

// On failure it returns before SetApi, so the installed table does not change.
bool GlContext::MakeCurrent() {
  EGLSurface surface = surface_ ? static_cast<EGLSurface>(surface_) : EGL_NO_SURFACE;
  if (!eglMakeCurrent(display_, surface, surface, context_)) return false;
  if (!usesPbuffer_) api_.glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer_);
  SetApi(&api_);
  return true;
}

// Compares whole names, so "GL_OES_framebuffer" does not match "GL_OES_framebuffer_object" as a
// substring search would.
bool GlContext::HasExtension(const std::string& name) const {
  for (const std::string& extension : extensions_) {
    if (extension == name) return true;
  }
  return false;
}

GlContext::~GlContext() {
  // The installed table is a member of this object and would dangle once it is gone. This comes
  // before the early returns because it is needed even when the EGL objects are left to the
  // process. Another context's table stays installed.
  if (&Api() == &api_) SetApi(nullptr);
  if (!displayHeld_) return;
  // At the program's end the system takes the context with the process: destroying it would wait
  // for the driver's threads (each on a core of a loaded machine) for nothing.
  if (g_leftToTheEnd.load()) return;
  EGLDisplay display = display_;
  // Whatever other context is current stays current once this one is gone.
  EGLContext previousContext = eglGetCurrentContext();
  // Making a context current takes display, draw surface, read surface and context together, so
  // all four are saved, and before the cleanup below switches contexts.
  EGLSurface previousDraw = eglGetCurrentSurface(EGL_DRAW);
  EGLSurface previousRead = eglGetCurrentSurface(EGL_READ);
  EGLDisplay previousDisplay = eglGetCurrentDisplay();
  if (context_) {
    // These names mean something only in their own context, so it must be current for the deletes.
    // No surface is needed, since the framebuffer object exists only where there is no pbuffer. If
    // the switch fails, the objects are left to go with the context.
    if (framebuffer_ && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
      // The calls go through this object's own api_, as the installed table may be another
      // context's or already removed.
      api_.glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
      api_.glDeleteFramebuffersOES(1, &framebuffer_);
      GLuint renderbuffers[] = {colorRenderbuffer_, depthRenderbuffer_};
      api_.glDeleteRenderbuffersOES(2, renderbuffers);
    }
    // If another context was current, it is put back. Otherwise this context, if still current, is
    // released: EGL puts off destroying a context for as long as it is current on a thread.
    if (previousContext != EGL_NO_CONTEXT && previousContext != context_) {
      eglMakeCurrent(previousDisplay, previousDraw, previousRead, previousContext);
    } else if (eglGetCurrentContext() == context_) {
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display, context_);
    ForgetTextureStorage();  // its textures went with it
  }
  // Comes after the context was released, since EGL likewise keeps a surface alive while it is
  // current.
  if (surface_) eglDestroySurface(display, surface_);
}

}  // namespace host::gl
