// PVRTC 1 texture decoding (2 and 4 bits per pixel) to RGBA8 on the CPU, for drivers without
// GL_IMG_texture_compression_pvrtc (Mesa has none). The texture loader calls it level by level
// and uploads the result with glTexImage2D. Stands on nothing but the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host::gl {

enum class PvrtcBits { k2, k4 };

// Bytes of one level of width x height: blocks of 8 x 4 (2 bpp) or 4 x 4 (4 bpp) texels, at
// least 2 x 2 blocks, 8 bytes each. 0 when the size is not one PVRTC can hold.
size_t PvrtcLevelSize(int width, int height, PvrtcBits bits);

// Decodes one level. Width and height must be powers of two (1 to 4096); `data` must hold at
// least PvrtcLevelSize bytes. Returns width x height x 4 bytes of RGBA, rows in the order the
// data stores them (the order glTexImage2D takes). On bad input returns an empty vector and says
// why in `error`.
std::vector<uint8_t> DecodePvrtc(const uint8_t* data, size_t size, int width, int height, PvrtcBits bits,
                                 std::string* error);

}  // namespace host::gl
