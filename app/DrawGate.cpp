/*
 * Copies the current GL table, swaps the clear and draw entries of the copy for functions that
 * forward or drop each call, and makes the copy current. Those functions carry no object, so the
 * open flag, the counts and the wrapped table live in file-level variables shared with the gate's
 * methods.
 */
#include "app/DrawGate.h"

#include <cstdio>
#include <cstdlib>

namespace app {

namespace {

// The gate's state, read by the plain entry points below (a GL entry cannot carry a pointer).
const host::gl::GlApi* g_wrapped = nullptr;
bool g_open = true;
uint64_t g_passed = 0;
uint64_t g_dropped = 0;

// The entries that write pixels: the framebuffer clear and every draw.
#define APP_GATED_ENTRY(name, params, args) \
  void GL_APIENTRY Gated_##name params {    \
    if (g_open) {                           \
      ++g_passed;                           \
      g_wrapped->name args;                 \
    } else {                                \
      ++g_dropped;                          \
    }                                       \
  }
APP_GATED_ENTRY(glClear, (GLbitfield mask), (mask))
APP_GATED_ENTRY(glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))
APP_GATED_ENTRY(glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices),
                (mode, count, type, indices))
APP_GATED_ENTRY(glDrawTexfOES, (GLfloat x, GLfloat y, GLfloat z, GLfloat w, GLfloat h), (x, y, z, w, h))
APP_GATED_ENTRY(glDrawTexfvOES, (const GLfloat* coords), (coords))
APP_GATED_ENTRY(glDrawTexiOES, (GLint x, GLint y, GLint z, GLint w, GLint h), (x, y, z, w, h))
APP_GATED_ENTRY(glDrawTexivOES, (const GLint* coords), (coords))
APP_GATED_ENTRY(glDrawTexsOES, (GLshort x, GLshort y, GLshort z, GLshort w, GLshort h), (x, y, z, w, h))
APP_GATED_ENTRY(glDrawTexsvOES, (const GLshort* coords), (coords))
APP_GATED_ENTRY(glDrawTexxOES, (GLfixed x, GLfixed y, GLfixed z, GLfixed w, GLfixed h), (x, y, z, w, h))
APP_GATED_ENTRY(glDrawTexxvOES, (const GLfixed* coords), (coords))
#undef APP_GATED_ENTRY

}  // namespace

// api_ starts as a full copy, so an entry not replaced below still points straight at the wrapped
// function. The wrapped table itself is kept by pointer and must outlive the gate.
DrawGate::DrawGate() : api_(host::gl::Api()), wrapped_(&host::gl::Api()) {
  // A second gate would wrap the first one's table: g_wrapped->glClear would then be Gated_glClear
  // itself, and a clear while open would call itself without end.
  if (g_wrapped != nullptr) {
    std::fputs("DrawGate: a second gate while one lives\n", stderr);
    std::abort();
  }
  g_wrapped = wrapped_;
  g_open = true;
  g_passed = 0;
  g_dropped = 0;
#define APP_GATE(name) api_.name = &Gated_##name;
  APP_GATE(glClear)
  APP_GATE(glDrawArrays)
  APP_GATE(glDrawElements)
  APP_GATE(glDrawTexfOES)
  APP_GATE(glDrawTexfvOES)
  APP_GATE(glDrawTexiOES)
  APP_GATE(glDrawTexivOES)
  APP_GATE(glDrawTexsOES)
  APP_GATE(glDrawTexsvOES)
  APP_GATE(glDrawTexxOES)
  APP_GATE(glDrawTexxvOES)
#undef APP_GATE
  host::gl::SetApi(&api_);
}

DrawGate::~DrawGate() {
  if (&host::gl::Api() == &api_) host::gl::SetApi(wrapped_);
  // Null here lets the next gate be made; the counts keep their values until its constructor
  // zeroes them.
  g_wrapped = nullptr;
  g_open = true;
}

void DrawGate::SetOpen(bool open) {
  g_open = open;
}

bool DrawGate::open() const {
  return g_open;
}

uint64_t DrawGate::passed() const {
  return g_passed;
}

uint64_t DrawGate::dropped() const {
  return g_dropped;
}

}  // namespace app
