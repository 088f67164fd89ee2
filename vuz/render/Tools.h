// Tools: colouring of vertex data (one mesh, or every mesh of a scene subtree) and the power-of-two
// size of textures. Used by the lighting, the effects and the 2D image code. Stands on VertexData
// and, for subtrees, on the scene through SceneAccess.
#pragma once

#include <cstdint>

#include "vuz/types/Color.h"

namespace VUZ::Scene {
class Entity;
}

namespace VUZ::Render {

class VertexData;

class Tools {
 public:
  // Every vertex takes the colour's red, green and blue, and its alpha unless keepAlpha; marked
  // changed. Null or vertex-less data is left alone.
  static void SetColors(VertexData* data, const VUZ::Types::Color& color, bool keepAlpha);
  // The same for every mesh in the entity's subtree.
  static void SetColors(VUZ::Scene::Entity* entity, const VUZ::Types::Color& color, bool keepAlpha);
  // The smallest power of two not below n, from 1 (so 1 for n up to 1); capped at 2^30.
  static int32_t NPO2(int32_t n);
};

}  // namespace VUZ::Render
