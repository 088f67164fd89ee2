// GL types and constants for everyone who draws: the plain Khronos OpenGL ES 1.1 headers
// (<GLES/gl.h>, <GLES/glext.h>), which name no window system. Engine code includes this, never
// EGL or SDL, and calls GL only through the table of host/gl/GlApi.h (host::gl::Api()).
// The functions the system header declares are marked deprecated here, so a direct call
// (which would bypass the table and the recorder) shows up as a warning.
#pragma once

#ifndef __gl_h_
#define GL_API __attribute__((visibility("default"), deprecated("call GL through host::gl::Api()")))
#endif

#include <GLES/gl.h>
#include <GLES/glext.h>

// Guarded by the Khronos header, listed again in case an older copy lacks them: the compressed
// formats of the texture packs, decoded on the CPU where the driver lacks them.
#ifndef GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG
#define GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG 0x8C00
#define GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG 0x8C01
#define GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG 0x8C02
#define GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG 0x8C03
#endif
