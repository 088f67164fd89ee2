// Obj2DGroup: a group that paints a 2D sprite (or a region of an image) through its own 2D graphics
// context and turns the batch into meshes that become its children, optionally over a vertical
// gradient background. While active it advances the sprite and repaints on every update. The
// creator sets the graphics, the sprite or image and the sizes. Stands on Group, Graphics (and
// its scene flush), Object2D and Image.
#pragma once

#include <cstdint>

#include "vuz/scene/Group.h"
#include "vuz/types/Color.h"

namespace VUZ::Legacy {
class Graphics;
class Image;
class Object2D;
}  // namespace VUZ::Legacy

namespace VUZ::Scene {

class Obj2DGroup : public Group {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "Obj2DGroup", parent "Group"
  static void* InstantiateClass();

  Obj2DGroup();
  // Deletes the graphics and the sprite, then the group's clean-up.
  ~Obj2DGroup() override;

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  // When active: the sprite advances by the elapsed time and Paint runs; then the children's update.
  void OnUpdate(UpdateInfo& info) override;
  void OnRender(VUZ::Render::RenderInfo& info) override { Group::OnRender(info); }

  // Paints the image region, or the sprite (and the background), into meshes under this group.
  // Nothing without a graphics context.
  void Paint();

  VUZ::Legacy::Graphics* m_pGraphics = nullptr;  // owned
  VUZ::Legacy::Object2D* m_pSprite = nullptr;    // owned
  VUZ::Legacy::Image* m_pImage = nullptr;        // not owned
  int32_t m_nSrcX = 0;
  int32_t m_nSrcY = 0;
  int32_t m_nSrcW = 0;
  int32_t m_nSrcH = 0;
  VUZ::Types::Color m_TopColor;
  VUZ::Types::Color m_MiddleColor;
  VUZ::Types::Color m_BottomColor;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  bool m_bBackground = false;
  bool m_bImageMode = false;
  bool m_bActive = false;
};

}  // namespace VUZ::Scene
