// FreeTypeApi: the FreeType entry points text is measured and drawn with (TextMetrics), as a table
// filled the first time it is asked for. The program does not link FreeType: with its
// decompression libraries it is three shared objects the dynamic loader would map, relocate and
// search on every start (and again for each library loaded after, the GL driver among them),
// while only the host's own views (alerts, text fields, web pages) measure or draw text with it.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

namespace host::ui {

// The entry points, by their names less "FT_"; the types are the header's own.
#define HOST_FREETYPE_ENTRIES(X) \
  X(Init_FreeType)               \
  X(New_Face)                    \
  X(Set_Char_Size)               \
  X(Get_Char_Index)              \
  X(Get_Kerning)                 \
  X(Load_Glyph)

struct FreeTypeApi {
#define HOST_FREETYPE_POINTER(name) decltype(&::FT_##name) name = nullptr;
  HOST_FREETYPE_ENTRIES(HOST_FREETYPE_POINTER)
#undef HOST_FREETYPE_POINTER
  // Why the library cannot be used (not installed, an entry point missing); empty when it can.
  std::string error;
  bool ok() const { return error.empty(); }
};

// The table; the first call, from any thread, opens FreeType. It stays loaded for the life of the
// process.
const FreeTypeApi& FreeType();

// The table of a library of another name (tests: one that is not installed).
FreeTypeApi LoadFreeTypeApi(const char* soname);

}  // namespace host::ui
