// AssetsFolder: where the sources of the bundle's data stages (texts, sound recipes, music scores)
// live: $SKYVEXER_ASSETS when set, else the repository's assets/ folder that the build compiles in
// (SKYVEXER_ASSETS_DIR). Used by the texts, sounds and music stages of mkbundle and by their tests.
#pragma once

#include <string>

namespace mkbundle {

std::string AssetsFolder();

}  // namespace mkbundle
