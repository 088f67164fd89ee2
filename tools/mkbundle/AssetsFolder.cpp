/*
 * Reads the environment on each call and treats an empty SKYVEXER_ASSETS as unset, falling back to
 * the compiled-in path.
 */
#include "tools/mkbundle/AssetsFolder.h"

#include <cstdlib>

#ifndef SKYVEXER_ASSETS_DIR
#define SKYVEXER_ASSETS_DIR "assets"
#endif

namespace mkbundle {

std::string AssetsFolder() {
  const char* env = std::getenv("SKYVEXER_ASSETS");
  return env != nullptr && *env != '\0' ? std::string(env) : std::string(SKYVEXER_ASSETS_DIR);
}

}  // namespace mkbundle
