// TextureStorage: the bytes of texture storage this process has handed to GL, counted in the
// entry-point table. LoadApi wraps the entries that give a texture level its storage
// (glTexImage2D, glCompressedTexImage2D, glCopyTexImage2D) or free it (glDeleteTextures); each
// level is charged to the texture bound at the time, and a level uploaded again replaces its old
// size. Levels the driver generates itself (GL_GENERATE_MIPMAP on when level 0 is uploaded) are
// counted apart: each a quarter of the one above, down to 1 x 1. Memory benchmarks read the
// figures; contexts forget them when they go (their textures go with them). Stands on GlApi.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/gl/GlApi.h"

namespace host::gl {

struct TextureStorageFigures {
  uint64_t liveBytes = 0;       // summed over every level uploaded and not deleted
  uint64_t generatedBytes = 0;  // the levels the driver generates below them, of live textures
  uint64_t peakBytes = 0;       // the most liveBytes has been
  uint64_t uploads = 0;         // level uploads since the count started (a replaced level too)
  uint64_t uploadedBytes = 0;   // their bytes
  int liveTextures = 0;         // textures holding at least one level
};

// One live texture: its name, the size of level 0 and the bytes of all its levels.
struct LiveTexture {
  GLuint name = 0;
  int width = 0;
  int height = 0;
  uint64_t bytes = 0;
  uint64_t generatedBytes = 0;
};

TextureStorageFigures TextureStorage();
// The live textures, largest first.
std::vector<LiveTexture> LiveTextures();
// Forgets every texture (their context is gone); the upload counts stay.
void ForgetTextureStorage();

// The bytes an uncompressed level of `width` x `height` takes in `format` / `type`; 0 for a
// pair GL does not take.
size_t TextureLevelBytes(GLenum format, GLenum type, int width, int height);

// Makes `api`'s texture entries count into the figures above, forwarding to the entries it held.
// LoadApi does this for every table it fills; a table counted once is left as it is.
void CountTextureStorage(GlApi* api);

}  // namespace host::gl
