// Tools: vertex colouring and power-of-two sizes.
#include "vuz/render/Tools.h"

#include "vuz/render/SceneAccess.h"
#include "vuz/render/VertexData.h"

namespace VUZ::Render {

using VUZ::Types::Color;

void Tools::SetColors(VertexData* data, const Color& color, bool keepAlpha) {
  if (data == nullptr || data->GetVertexCount() == 0) return;
  VertexData::Vertex* vertices = data->GetVertexBuffer(0);
  for (int i = 0; i < data->GetVertexCount(); ++i) {
    Color& c = vertices[i].m_Color;
    c.r = color.r;
    c.g = color.g;
    c.b = color.b;
    if (!keepAlpha) c.a = color.a;
  }
  data->MarkAsChanged();
}

void Tools::SetColors(VUZ::Scene::Entity* entity, const Color& color, bool keepAlpha) {
  const SceneAccess* access = GetSceneAccess();
  if (entity == nullptr || access == nullptr || access->CollectGeometries == nullptr ||
      access->GetVertexData == nullptr) {
    return;
  }
  VUZ::Types::Array<VUZ::Scene::Geometry*> meshes;
  access->CollectGeometries(entity, meshes);
  // A mesh without vertex data yields null here, which the other overload skips, so one empty mesh
  // does not stop the rest of the subtree from being coloured.
  for (VUZ::Scene::Geometry* mesh : meshes) SetColors(access->GetVertexData(mesh), color, keepAlpha);
}

int32_t Tools::NPO2(int32_t n) {
  constexpr int32_t kLargest = 1 << 30;
  // Testing the cap first keeps the loop below within int32_t: p never has to pass 2^30, where
  // another shift would overflow. For n = 100, p doubles from 1 to 64 and stops at 128; n = 64
  // stays 64.
  if (n >= kLargest) return kLargest;
  int32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace VUZ::Render
