// Software fog: the fog colour and alpha each vertex gets from its depth in the fog's frame, the
// order of several fogs, the range rule, and the once-only fog of static subtrees.
#include <gtest/gtest.h>

#include <memory>

#include "host/gl/GlRecorder.h"
#include "tests/vuz/scene/SceneTestSupport.h"
#include "vuz/render/Renderer.h"
#include "vuz/scene/Fog.h"
#include "vuz/scene/Group.h"

namespace VUZ::Scene {
namespace {

using scenetest::MakeData;
using VUZ::Types::Color;

struct FogCase {
  float z;  // vertex depth in the fog's frame
  Color expected;
};

TEST(FogTest, VertexFogColourFollowsDepth) {
  const Color blue(0, 0, 255, 255);
  const FogCase cases[] = {
      {-5.0f, Color(0, 0, 255, 255)},                                     // behind the fog plane counts as 0
      {0.0f, Color(0, 0, 255, 255)},     {25.0f, Color(0, 0, 255, 191)},  // 0.75 x 255 = 191.25
      {100.0f, Color(0, 0, 255, 0)},      // at the range: the fog's colour, clear
      {150.0f, Color(255, 255, 255, 0)},  // beyond: white, clear
  };
  Geometry mesh;
  VUZ::Render::VertexData* data = MakeData({{0, 0, 0}});
  data->SetVertexCount(5);
  for (int i = 0; i < 5; ++i) data->GetVertexBuffer(0)[i].m_vPosition = VUZ::Math::Vector3(0, 0, cases[i].z);
  mesh.SetVertexData(data);
  Fog fog;
  fog.SetRange(100.0f);
  fog.SetColor(blue);
  VUZ::Types::Array<void*> fogs;
  fogs.Add(&fog);
  data->MarkAsUpdated();
  Fog::ComputeFogOnObject(&mesh, fogs);
  EXPECT_TRUE(data->IsUsingFogColors());
  EXPECT_TRUE(data->HasChanged());
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(cases[i].z);
    EXPECT_EQ(data->GetVertexBuffer(0)[i].m_FogColor, cases[i].expected);
  }

  // The fog's own placement counts: moved 25 along z, the vertex at 25 is on its plane.
  fog.GetLocalTransform().SetPosition(0, 0, 25);
  Fog::ComputeFogOnObject(&mesh, fogs);
  EXPECT_EQ(data->GetVertexBuffer(0)[2].m_FogColor, blue);

  VUZ::Types::Array<void*> none;
  Fog::ComputeFogOnObject(&mesh, none);
  EXPECT_FALSE(data->IsUsingFogColors());
  Fog::ComputeFogOnObject(nullptr, fogs);  // tolerated
}

TEST(FogTest, TheLastFogDecidesAndTheRangeMustBePositive) {
  Geometry mesh;
  mesh.SetVertexData(MakeData({{0, 0, 10}}));
  Fog near;
  near.SetRange(20.0f);
  near.SetColor(Color(255, 0, 0, 255));
  Fog far;
  far.SetRange(5.0f);
  far.SetColor(Color(0, 255, 0, 255));
  far.SetRange(0.0f);   // refused
  far.SetRange(-1.0f);  // refused
  EXPECT_FLOAT_EQ(far.GetRange(), 5.0f);
  VUZ::Types::Array<void*> fogs;
  fogs.Add(&near);
  fogs.Add(&far);
  Fog::ComputeFogOnObject(&mesh, fogs);
  EXPECT_EQ(mesh.GetVertexData()->GetVertexBuffer(0)[0].m_FogColor, Color(255, 255, 255, 0));
  far.m_fRange = 0.0f;  // set behind the setter's back: skipped instead of dividing by zero
  Fog::ComputeFogOnObject(&mesh, fogs);
  EXPECT_EQ(mesh.GetVertexData()->GetVertexBuffer(0)[0].m_FogColor, Color(255, 0, 0, 127));
}

TEST(FogTest, StaticSubtreesAreFoggedOnceOthersEveryRender) {
  host::gl::GlRecorder recorder;
  VUZ::Render::Renderer renderer;
  renderer.SetSoftwareFogEnabled(true);
  for (bool isStatic : {true, false}) {
    SCOPED_TRACE(isStatic);
    Group root;
    root.SetFlags(isStatic ? Entity::FLAG_STATIC : 0u);
    auto* fog = new Fog();
    fog->SetRange(10.0f);
    fog->SetParent(&root);
    auto* mesh = new Geometry();
    mesh->SetVertexData(MakeData({{0, 0, 5}}));
    mesh->SetParent(&root);
    VUZ::Render::RenderInfo info(&renderer);
    root.Render(info);
    EXPECT_EQ(mesh->m_bFoggedOnce, isStatic);
    EXPECT_EQ(mesh->GetVertexData()->GetVertexBuffer(0)[0].m_FogColor.a, 127);
    EXPECT_EQ(info.m_aFogs.Length(), 0);
    fog->SetRange(100.0f);
    root.Render(info);
    EXPECT_EQ(mesh->GetVertexData()->GetVertexBuffer(0)[0].m_FogColor.a, isStatic ? 127 : 242);
    renderer.GetManagerRender3d()->Flush(renderer.GetStats(), false);
  }
}

}  // namespace
}  // namespace VUZ::Scene
