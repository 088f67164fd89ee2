// GlContext: a headless OpenGL ES 1.1 context from Mesa through EGL's surfaceless platform, with
// a pbuffer of a given size as its framebuffer, or, where the driver offers no pbuffer, an
// off-screen framebuffer object of that size bound as the drawing target. Used by headless runs
// of the program and by pixel tests. Creating one makes it current and installs its GL table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/gl/GlApi.h"

namespace host::gl {

struct HeadlessOptions {
  int width = 320;
  int height = 480;
  // Off: skip the pbuffer and draw into an off-screen framebuffer object even when pbuffers exist.
  bool allowPbuffer = true;
};

// Puts the cause first when a context could not be made because the process had no file
// descriptor left: the driver opens its libraries, its vendor files and its devices as it starts,
// and out of descriptors EGL or SDL reports only what it then lacks (no platform, no display).
// `errnoAtFailure` is errno as the failing call left it; a free descriptor is also looked for.
// Returns `error` unchanged when descriptors were not short.
std::string NameDescriptorShortage(const std::string& error, int errnoAtFailure);

class GlContext {
 public:
  // Creates the display, the ES 1 context and its drawing target, makes it current and installs
  // its table as Api(). Returns null, with a message in `error`, when any step fails or the
  // context is not "OpenGL ES-CM 1.1", and when the program is told to end (host/core/Ending.h)
  // while the display comes up: no context is made then. The driver's start runs on a thread of
  // its own (GlDriver.h); the caller waits for it looking for the end, and gives it up at the end.
  static std::unique_ptr<GlContext> CreateHeadless(const HeadlessOptions& options, std::string* error);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Makes this context current on the calling thread and installs its table as Api().
  bool MakeCurrent();

  int width() const { return width_; }
  int height() const { return height_; }
  // True when drawing goes to a pbuffer (framebuffer 0); false when to the off-screen framebuffer.
  bool usesPbuffer() const { return usesPbuffer_; }
  // The framebuffer that stands for the screen: 0 with a pbuffer, else the off-screen one.
  GLuint screenFramebuffer() const { return framebuffer_; }

  const GlApi& api() const { return api_; }
  const std::string& version() const { return version_; }
  const std::string& renderer() const { return renderer_; }
  const std::vector<std::string>& extensions() const { return extensions_; }
  bool HasExtension(const std::string& name) const;

 private:
  GlContext() = default;
  bool Init(const HeadlessOptions& options, std::string* error);
  bool CreateOffscreenFramebuffer(std::string* error);

  void* display_ = nullptr;
  void* context_ = nullptr;
  void* surface_ = nullptr;
  bool displayHeld_ = false;
  int width_ = 0;
  int height_ = 0;
  bool usesPbuffer_ = false;
  GLuint framebuffer_ = 0;
  GLuint colorRenderbuffer_ = 0;
  GLuint depthRenderbuffer_ = 0;
  GlApi api_;
  std::string version_;
  std::string renderer_;
  std::vector<std::string> extensions_;
};

// The program ends: from now on a GlContext that goes leaves its EGL context and surface to the
// system, which takes them with the process (their destruction joins the driver's threads, a
// wait the end does not make). Called once what the program keeps is saved.
void LeaveContextsToTheProcessEnd();

// The prefix every context of ours must report as GL_VERSION.
inline constexpr const char* kRequiredGlVersion = "OpenGL ES-CM 1.1";

// Splits a GL_EXTENSIONS string into names.
std::vector<std::string> SplitExtensions(const char* list);

}  // namespace host::gl
