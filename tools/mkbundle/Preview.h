// Preview: contact sheets of a sprite bank (every frame, numbered, on a checkerboard) so a person
// can look at the art without running the game. Used by BundleContext when mkbundle runs with
// --preview. Stands on Canvas (Cairo).
#pragma once

#include "tools/bundle/SpriteBank.h"
#include "tools/mkbundle/Canvas.h"

namespace mkbundle {

// Every frame of the bank drawn from the atlas image, one numbered cell each, with a cross at the
// frame's anchor.
Pixels ContactSheet(const bundle::SpriteBankDescription& bank, const Pixels& atlas);

}  // namespace mkbundle
