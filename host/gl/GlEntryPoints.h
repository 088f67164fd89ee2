// The list of GL entry points the engine may call, as X-macros: X(return type, name, (parameters)).
// GlApi.h expands it into the table of function pointers, GlApi.cpp into the no-op table and the
// dlsym / proc-address look-ups, GlRecorder.cpp into recording stand-ins. Callers use the
// expanded GlApi struct, not this list.
#pragma once

#include "host/gl/GlTypes.h"

// Every OpenGL ES 1.1 common-profile function, exported by libGLESv1_CM (glPointSizePointerOES,
// required by the 1.1 profile, is exported there too).
#define HOST_GL_CORE_ENTRIES(X)                                                                              \
  X(void, glActiveTexture, (GLenum texture))                                                                 \
  X(void, glAlphaFunc, (GLenum func, GLfloat ref))                                                           \
  X(void, glAlphaFuncx, (GLenum func, GLfixed ref))                                                          \
  X(void, glBindBuffer, (GLenum target, GLuint buffer))                                                      \
  X(void, glBindTexture, (GLenum target, GLuint texture))                                                    \
  X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor))                                                     \
  X(void, glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage))                    \
  X(void, glBufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data))              \
  X(void, glClear, (GLbitfield mask))                                                                        \
  X(void, glClearColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha))                           \
  X(void, glClearColorx, (GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha))                          \
  X(void, glClearDepthf, (GLfloat d))                                                                        \
  X(void, glClearDepthx, (GLfixed depth))                                                                    \
  X(void, glClearStencil, (GLint s))                                                                         \
  X(void, glClientActiveTexture, (GLenum texture))                                                           \
  X(void, glClipPlanef, (GLenum p, const GLfloat* eqn))                                                      \
  X(void, glClipPlanex, (GLenum plane, const GLfixed* equation))                                             \
  X(void, glColor4f, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha))                              \
  X(void, glColor4ub, (GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha))                             \
  X(void, glColor4x, (GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha))                              \
  X(void, glColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha))                    \
  X(void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer))                    \
  X(void, glCompressedTexImage2D,                                                                            \
    (GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLint border,         \
     GLsizei imageSize, const void* data))                                                                   \
  X(void, glCompressedTexSubImage2D,                                                                         \
    (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, \
     GLsizei imageSize, const void* data))                                                                   \
  X(void, glCopyTexImage2D,                                                                                  \
    (GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width, GLsizei height,     \
     GLint border))                                                                                          \
  X(void, glCopyTexSubImage2D,                                                                               \
    (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width,              \
     GLsizei height))                                                                                        \
  X(void, glCullFace, (GLenum mode))                                                                         \
  X(void, glDeleteBuffers, (GLsizei n, const GLuint* buffers))                                               \
  X(void, glDeleteTextures, (GLsizei n, const GLuint* textures))                                             \
  X(void, glDepthFunc, (GLenum func))                                                                        \
  X(void, glDepthMask, (GLboolean flag))                                                                     \
  X(void, glDepthRangef, (GLfloat n, GLfloat f))                                                             \
  X(void, glDepthRangex, (GLfixed n, GLfixed f))                                                             \
  X(void, glDisable, (GLenum cap))                                                                           \
  X(void, glDisableClientState, (GLenum array))                                                              \
  X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count))                                           \
  X(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices))                    \
  X(void, glEnable, (GLenum cap))                                                                            \
  X(void, glEnableClientState, (GLenum array))                                                               \
  X(void, glFinish, ())                                                                                      \
  X(void, glFlush, ())                                                                                       \
  X(void, glFogf, (GLenum pname, GLfloat param))                                                             \
  X(void, glFogfv, (GLenum pname, const GLfloat* params))                                                    \
  X(void, glFogx, (GLenum pname, GLfixed param))                                                             \
  X(void, glFogxv, (GLenum pname, const GLfixed* param))                                                     \
  X(void, glFrontFace, (GLenum mode))                                                                        \
  X(void, glFrustumf, (GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f))                    \
  X(void, glFrustumx, (GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f))                    \
  X(void, glGenBuffers, (GLsizei n, GLuint * buffers))                                                       \
  X(void, glGenTextures, (GLsizei n, GLuint * textures))                                                     \
  X(void, glGetBooleanv, (GLenum pname, GLboolean * data))                                                   \
  X(void, glGetBufferParameteriv, (GLenum target, GLenum pname, GLint * params))                             \
  X(void, glGetClipPlanef, (GLenum plane, GLfloat * equation))                                               \
  X(void, glGetClipPlanex, (GLenum plane, GLfixed * equation))                                               \
  X(GLenum, glGetError, ())                                                                                  \
  X(void, glGetFixedv, (GLenum pname, GLfixed * params))                                                     \
  X(void, glGetFloatv, (GLenum pname, GLfloat * data))                                                       \
  X(void, glGetIntegerv, (GLenum pname, GLint * data))                                                       \
  X(void, glGetLightfv, (GLenum light, GLenum pname, GLfloat * params))                                      \
  X(void, glGetLightxv, (GLenum light, GLenum pname, GLfixed * params))                                      \
  X(void, glGetMaterialfv, (GLenum face, GLenum pname, GLfloat * params))                                    \
  X(void, glGetMaterialxv, (GLenum face, GLenum pname, GLfixed * params))                                    \
  X(void, glGetPointerv, (GLenum pname, void** params))                                                      \
  X(const GLubyte*, glGetString, (GLenum name))                                                              \
  X(void, glGetTexEnvfv, (GLenum target, GLenum pname, GLfloat * params))                                    \
  X(void, glGetTexEnviv, (GLenum target, GLenum pname, GLint * params))                                      \
  X(void, glGetTexEnvxv, (GLenum target, GLenum pname, GLfixed * params))                                    \
  X(void, glGetTexParameterfv, (GLenum target, GLenum pname, GLfloat * params))                              \
  X(void, glGetTexParameteriv, (GLenum target, GLenum pname, GLint * params))                                \
  X(void, glGetTexParameterxv, (GLenum target, GLenum pname, GLfixed * params))                              \
  X(void, glHint, (GLenum target, GLenum mode))                                                              \
  X(GLboolean, glIsBuffer, (GLuint buffer))                                                                  \
  X(GLboolean, glIsEnabled, (GLenum cap))                                                                    \
  X(GLboolean, glIsTexture, (GLuint texture))                                                                \
  X(void, glLightf, (GLenum light, GLenum pname, GLfloat param))                                             \
  X(void, glLightfv, (GLenum light, GLenum pname, const GLfloat* params))                                    \
  X(void, glLightModelf, (GLenum pname, GLfloat param))                                                      \
  X(void, glLightModelfv, (GLenum pname, const GLfloat* params))                                             \
  X(void, glLightModelx, (GLenum pname, GLfixed param))                                                      \
  X(void, glLightModelxv, (GLenum pname, const GLfixed* param))                                              \
  X(void, glLightx, (GLenum light, GLenum pname, GLfixed param))                                             \
  X(void, glLightxv, (GLenum light, GLenum pname, const GLfixed* params))                                    \
  X(void, glLineWidth, (GLfloat width))                                                                      \
  X(void, glLineWidthx, (GLfixed width))                                                                     \
  X(void, glLoadIdentity, ())                                                                                \
  X(void, glLoadMatrixf, (const GLfloat* m))                                                                 \
  X(void, glLoadMatrixx, (const GLfixed* m))                                                                 \
  X(void, glLogicOp, (GLenum opcode))                                                                        \
  X(void, glMaterialf, (GLenum face, GLenum pname, GLfloat param))                                           \
  X(void, glMaterialfv, (GLenum face, GLenum pname, const GLfloat* params))                                  \
  X(void, glMaterialx, (GLenum face, GLenum pname, GLfixed param))                                           \
  X(void, glMaterialxv, (GLenum face, GLenum pname, const GLfixed* param))                                   \
  X(void, glMatrixMode, (GLenum mode))                                                                       \
  X(void, glMultiTexCoord4f, (GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q))                    \
  X(void, glMultiTexCoord4x, (GLenum texture, GLfixed s, GLfixed t, GLfixed r, GLfixed q))                   \
  X(void, glMultMatrixf, (const GLfloat* m))                                                                 \
  X(void, glMultMatrixx, (const GLfixed* m))                                                                 \
  X(void, glNormal3f, (GLfloat nx, GLfloat ny, GLfloat nz))                                                  \
  X(void, glNormal3x, (GLfixed nx, GLfixed ny, GLfixed nz))                                                  \
  X(void, glNormalPointer, (GLenum type, GLsizei stride, const void* pointer))                               \
  X(void, glOrthof, (GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f))                      \
  X(void, glOrthox, (GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f))                      \
  X(void, glPixelStorei, (GLenum pname, GLint param))                                                        \
  X(void, glPointParameterf, (GLenum pname, GLfloat param))                                                  \
  X(void, glPointParameterfv, (GLenum pname, const GLfloat* params))                                         \
  X(void, glPointParameterx, (GLenum pname, GLfixed param))                                                  \
  X(void, glPointParameterxv, (GLenum pname, const GLfixed* params))                                         \
  X(void, glPointSize, (GLfloat size))                                                                       \
  X(void, glPointSizePointerOES, (GLenum type, GLsizei stride, const void* pointer))                         \
  X(void, glPointSizex, (GLfixed size))                                                                      \
  X(void, glPolygonOffset, (GLfloat factor, GLfloat units))                                                  \
  X(void, glPolygonOffsetx, (GLfixed factor, GLfixed units))                                                 \
  X(void, glPopMatrix, ())                                                                                   \
  X(void, glPushMatrix, ())                                                                                  \
  X(void, glReadPixels,                                                                                      \
    (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels))             \
  X(void, glRotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z))                                       \
  X(void, glRotatex, (GLfixed angle, GLfixed x, GLfixed y, GLfixed z))                                       \
  X(void, glSampleCoverage, (GLfloat value, GLboolean invert))                                               \
  X(void, glSampleCoveragex, (GLclampx value, GLboolean invert))                                             \
  X(void, glScalef, (GLfloat x, GLfloat y, GLfloat z))                                                       \
  X(void, glScalex, (GLfixed x, GLfixed y, GLfixed z))                                                       \
  X(void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height))                                      \
  X(void, glShadeModel, (GLenum mode))                                                                       \
  X(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask))                                              \
  X(void, glStencilMask, (GLuint mask))                                                                      \
  X(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass))                                            \
  X(void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer))                 \
  X(void, glTexEnvf, (GLenum target, GLenum pname, GLfloat param))                                           \
  X(void, glTexEnvfv, (GLenum target, GLenum pname, const GLfloat* params))                                  \
  X(void, glTexEnvi, (GLenum target, GLenum pname, GLint param))                                             \
  X(void, glTexEnviv, (GLenum target, GLenum pname, const GLint* params))                                    \
  X(void, glTexEnvx, (GLenum target, GLenum pname, GLfixed param))                                           \
  X(void, glTexEnvxv, (GLenum target, GLenum pname, const GLfixed* params))                                  \
  X(void, glTexImage2D,                                                                                      \
    (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,          \
     GLenum format, GLenum type, const void* pixels))                                                        \
  X(void, glTexParameterf, (GLenum target, GLenum pname, GLfloat param))                                     \
  X(void, glTexParameterfv, (GLenum target, GLenum pname, const GLfloat* params))                            \
  X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param))                                       \
  X(void, glTexParameteriv, (GLenum target, GLenum pname, const GLint* params))                              \
  X(void, glTexParameterx, (GLenum target, GLenum pname, GLfixed param))                                     \
  X(void, glTexParameterxv, (GLenum target, GLenum pname, const GLfixed* params))                            \
  X(void, glTexSubImage2D,                                                                                   \
    (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, \
     GLenum type, const void* pixels))                                                                       \
  X(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z))                                                   \
  X(void, glTranslatex, (GLfixed x, GLfixed y, GLfixed z))                                                   \
  X(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer))                   \
  X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height))

// Extension entries. libGLESv1_CM does not export them; they come from the context's
// proc-address look-up (eglGetProcAddress or SDL_GL_GetProcAddress).
#define HOST_GL_EXTENSION_ENTRIES(X)                                                                        \
  /* framebuffer objects (GL_OES_framebuffer_object) */                                                     \
  X(void, glBindFramebufferOES, (GLenum target, GLuint framebuffer))                                        \
  X(void, glBindRenderbufferOES, (GLenum target, GLuint renderbuffer))                                      \
  X(GLenum, glCheckFramebufferStatusOES, (GLenum target))                                                   \
  X(void, glDeleteFramebuffersOES, (GLsizei n, const GLuint* framebuffers))                                 \
  X(void, glDeleteRenderbuffersOES, (GLsizei n, const GLuint* renderbuffers))                               \
  X(void, glFramebufferRenderbufferOES,                                                                     \
    (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer))                     \
  X(void, glFramebufferTexture2DOES,                                                                        \
    (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level))                      \
  X(void, glGenerateMipmapOES, (GLenum target))                                                             \
  X(void, glGenFramebuffersOES, (GLsizei n, GLuint * framebuffers))                                         \
  X(void, glGenRenderbuffersOES, (GLsizei n, GLuint * renderbuffers))                                       \
  X(void, glGetFramebufferAttachmentParameterivOES,                                                         \
    (GLenum target, GLenum attachment, GLenum pname, GLint * params))                                       \
  X(void, glGetRenderbufferParameterivOES, (GLenum target, GLenum pname, GLint * params))                   \
  X(GLboolean, glIsFramebufferOES, (GLuint framebuffer))                                                    \
  X(GLboolean, glIsRenderbufferOES, (GLuint renderbuffer))                                                  \
  X(void, glRenderbufferStorageOES, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height))  \
  /* drawing textured screen rectangles (GL_OES_draw_texture) */                                            \
  X(void, glDrawTexfOES, (GLfloat x, GLfloat y, GLfloat z, GLfloat width, GLfloat height))                  \
  X(void, glDrawTexfvOES, (const GLfloat* coords))                                                          \
  X(void, glDrawTexiOES, (GLint x, GLint y, GLint z, GLint width, GLint height))                            \
  X(void, glDrawTexivOES, (const GLint* coords))                                                            \
  X(void, glDrawTexsOES, (GLshort x, GLshort y, GLshort z, GLshort width, GLshort height))                  \
  X(void, glDrawTexsvOES, (const GLshort* coords))                                                          \
  X(void, glDrawTexxOES, (GLfixed x, GLfixed y, GLfixed z, GLfixed width, GLfixed height))                  \
  X(void, glDrawTexxvOES, (const GLfixed* coords))                                                          \
  /* mapped buffers (GL_OES_mapbuffer) */                                                                   \
  X(void*, glMapBufferOES, (GLenum target, GLenum access))                                                  \
  X(GLboolean, glUnmapBufferOES, (GLenum target))                                                           \
  X(void, glGetBufferPointervOES, (GLenum target, GLenum pname, void** params))                             \
  /* blend equations (GL_OES_blend_subtract, GL_OES_blend_equation_separate, GL_OES_blend_func_separate) */ \
  X(void, glBlendEquationOES, (GLenum mode))                                                                \
  X(void, glBlendEquationSeparateOES, (GLenum modeRGB, GLenum modeAlpha))                                   \
  X(void, glBlendFuncSeparateOES, (GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha))

// Hands the same X to both lists, core entries first, so expansions of this macro share one order
// and an entry added to either list reaches them all. Nothing is put between entries: X must bring
// its own semicolon or comma. The parameter list arrives as one argument because its parentheses
// shield the commas. For example, an X(R, N, P) defined as R (*N) P; turns the glFlush entry into
// void (*glFlush)(); as a struct member. Code that must treat the two groups differently, as their
// look-ups do, has to expand the two lists separately.
#define HOST_GL_ALL_ENTRIES(X) HOST_GL_CORE_ENTRIES(X) HOST_GL_EXTENSION_ENTRIES(X)
