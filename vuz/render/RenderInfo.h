// RenderInfo: the record the render walk hands down the scene tree: the view matrix, the renderer,
// the lights and fogs active for the nodes still to render, the combined render state of the path
// from the root and a flags word (bit 0: the subtree is static). The code that starts a walk fills
// it (usually from a Renderer); entities read and extend it. Stands on Renderer and RenderState.
#pragma once

#include <cstdint>

#include "vuz/math/Matrix.h"
#include "vuz/render/RenderState.h"
#include "vuz/types/Array.h"

namespace VUZ::Render {

class Renderer;

struct RenderInfo {
  // Bit of m_nFlags: the subtree being rendered is static (entity flag 0x01 above it).
  static constexpr int32_t FLAG_STATIC = 0x01;

  RenderInfo() = default;
  // Takes the renderer's view matrix.
  explicit RenderInfo(Renderer* renderer);

  VUZ::Math::Matrix m_mView;           // world to eye; depth-sorted meshes are pushed in eye space
  Renderer* m_pRenderer = nullptr;     // null: nothing is pushed, culled or flushed
  VUZ::Types::Array<void*> m_aLights;  // VUZ::Scene::Light*, in render order
  VUZ::Types::Array<void*> m_aFogs;    // VUZ::Scene::Fog*, in render order
  RenderState m_RenderState;           // combined state of the current path
  int32_t m_nFlags = 0;
};

}  // namespace VUZ::Render
