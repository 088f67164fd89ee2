// CPU lighting against a small stand-in scene (lights, meshes and a camera answering through the
// scene access table): ambient sums, diffuse and specular terms in object space, the material
// colour, the 32-light limit and when the result must be recomputed.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/vuz/render/RenderTestSupport.h"
#include "vuz/render/Lighting.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/Renderer.h"
#include "vuz/render/SceneAccess.h"
#include "vuz/render/Tools.h"

namespace VUZ::Render {
namespace {

using VUZ::Math::Matrix;
using VUZ::Math::Vector3;
using VUZ::Types::Color;

struct FakeLight {
  Color ambient{50, 50, 50, 255};
  Color diffuse = Color::WHITE;
  Vector3 direction{0, 0, -1};
  bool isStatic = true;
};

struct FakeMesh {
  std::unique_ptr<VertexData> data;
  Matrix inverseWorld;
  bool isStatic = true;
};

struct FakeCamera {
  Vector3 direction{0, 0, -1};
};

// A scene entity of the stand-in: the meshes of its subtree.
struct FakeEntity {
  std::vector<FakeMesh*> meshes;
};

// Valid only for pointers that began as a FakeLight; a real Scene::Light passed here would be read
// with the wrong layout.
FakeLight* L(VUZ::Scene::Light* p) {
  return reinterpret_cast<FakeLight*>(p);
}
FakeMesh* M(VUZ::Scene::Geometry* p) {
  return reinterpret_cast<FakeMesh*>(p);
}
VUZ::Scene::Geometry* AsGeometry(FakeMesh* m) {
  return reinterpret_cast<VUZ::Scene::Geometry*>(m);
}

// The lambdas capture nothing, so whatever they answer comes from the object behind the pointer,
// and a test can change a light or mesh after the table is installed.
SceneAccess MakeAccess() {
  SceneAccess a;
  a.GetAmbientColor = [](VUZ::Scene::Light* l) { return L(l)->ambient; };
  a.GetDiffuseColor = [](VUZ::Scene::Light* l) { return L(l)->diffuse; };
  a.GetLightDirection = [](VUZ::Scene::Light* l) { return L(l)->direction; };
  a.IsLightStatic = [](VUZ::Scene::Light* l) { return L(l)->isStatic; };
  // Hands out a raw pointer; the FakeMesh keeps ownership, and the pointer dies when its data is
  // replaced.
  a.GetVertexData = [](VUZ::Scene::Geometry* g) { return M(g)->data.get(); };
  a.IsGeometryStatic = [](VUZ::Scene::Geometry* g) { return M(g)->isStatic; };
  a.GetInverseWorldMatrix = [](VUZ::Scene::Geometry* g) { return M(g)->inverseWorld; };
  a.GetCameraDirection = [](VUZ::Scene::Camera* c) { return reinterpret_cast<FakeCamera*>(c)->direction; };
  a.CollectGeometries = [](VUZ::Scene::Entity* e, VUZ::Types::Array<VUZ::Scene::Geometry*>& out) {
    for (FakeMesh* m : reinterpret_cast<FakeEntity*>(e)->meshes) out.Push(AsGeometry(m));
  };
  return a;
}

// Colour channels may be off by one to absorb rounding from float light sums to bytes; alpha must
// match exactly.
void ExpectColor(const Color& c, int r, int g, int b, int a) {
  EXPECT_NEAR(c.r, r, 1);
  EXPECT_NEAR(c.g, g, 1);
  EXPECT_NEAR(c.b, b, 1);
  EXPECT_EQ(c.a, a);
}

class LightingTest : public ::testing::Test {
 protected:
  void SetUp() override { SetSceneAccess(&access_); }
  // The table is a member of the fixture, so the global pointer has to be cleared before the
  // fixture is destroyed.
  void TearDown() override { SetSceneAccess(nullptr); }

  // A mesh of three vertices with normals +z, -z and +x.
  FakeMesh& Mesh() {
    // Every call replaces the vertex data with a fresh black mesh but leaves inverseWorld and
    // isStatic alone. Tests that prepared the vertices or flags of the current mesh therefore pass
    // mesh_ afterwards instead of calling Mesh() again.
    mesh_.data =
        testing::MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, Color::BLACK, VertexData::FACE_TRIANGLES);
    VertexData::Vertex* v = mesh_.data->GetVertexBuffer(0);
    v[0].m_vNormal = Vector3(0, 0, 1);
    v[1].m_vNormal = Vector3(0, 0, -1);
    v[2].m_vNormal = Vector3(1, 0, 0);
    return mesh_;
  }
  // Refills and returns the one member list, so a second call changes what an earlier reference
  // sees.
  VUZ::Types::Array<void*>& Lights(std::initializer_list<FakeLight*> lights) {
    list_.clear();
    for (FakeLight* l : lights) list_.Push(l);
    return list_;
  }
  Color Vertex(int i) const { return mesh_.data->GetVertexBuffer(0)[i].m_Color; }

  SceneAccess access_ = MakeAccess();
  FakeMesh mesh_;
  VUZ::Types::Array<void*> list_;
  Renderer renderer_;
};

// The default white material leaves the light sum unscaled, so expected values can be read as
// plain ambient plus diffuse.
RenderState Lit(Color material = Color::WHITE) {
  RenderState state;
  state.SetRenderFlags(RenderState::FLAG_LIGHTING);
  state.SetColor(material);
  return state;
}

TEST_F(LightingTest, DirectionalLightAddsDiffuseToVerticesFacingIt) {
  FakeLight light;
  light.diffuse = Color(100, 50, 200, 255);
  // Unit length (0.36 + 0.64 = 1). The diffuse factor is the negated dot product with the normal:
  // 0.8 for +z, -0.8 for -z and -0.6 for +x; negative factors must add nothing rather than darken
  // the ambient term.
  light.direction = Vector3(0.6f, 0, -0.8f);
  Lighting lighting(&renderer_);
  lighting.SetActiveLights(Lights({&light}));
  lighting.ComputeLightsOnObject(AsGeometry(&Mesh()), Lit(), &renderer_);
  ExpectColor(Vertex(0), 50 + 80, 50 + 40, 50 + 160, 255);  // facing: d = 0.8
  ExpectColor(Vertex(1), 50, 50, 50, 255);                  // facing away: ambient only
  ExpectColor(Vertex(2), 50, 50, 50, 255);                  // d = -0.6
  EXPECT_TRUE(mesh_.data->HasChanged());
  EXPECT_FALSE(lighting.IsDynamic());
}

TEST_F(LightingTest, LightDirectionIsTurnedIntoTheMeshesObjectSpace) {
  FakeLight light;
  light.diffuse = Color(100, 100, 100, 255);
  light.direction = Vector3(0, 0, -1);
  // The offset must have no effect, because a direction is only rotated. The half turn about x
  // then maps (0, 0, -1) to (0, 0, 1), so the vertex with normal -z is the lit one: 50 + 100 =
  // 150.
  Mesh().inverseWorld.SetPosition(5, 5, 5);
  mesh_.inverseWorld.RotateX(static_cast<float>(M_PI));  // the mesh is turned over
  Lighting lighting(&renderer_);
  lighting.SetActiveLights(Lights({&light}));
  lighting.ComputeLightsOnObject(AsGeometry(&mesh_), Lit(), &renderer_);
  ExpectColor(Vertex(0), 50, 50, 50, 255);
  ExpectColor(Vertex(1), 150, 150, 150, 255);
}

TEST_F(LightingTest, MaterialColourScalesTheResultAndSetsAlpha) {
  FakeLight white;
  white.ambient = Color::WHITE;
  Lighting lighting(&renderer_);
  lighting.SetActiveLights(Lights({&white}));
  lighting.ComputeLightsOnObject(AsGeometry(&Mesh()), Lit(Color(128, 128, 128, 255)), &renderer_);
  // Vertex 0 collects 255 ambient plus 255 diffuse, the others only 255. All end at 128, so the
  // sum has to be capped at 255 before the material scales it; scaling 510 first would give 255 at
  // vertex 0.
  for (int i = 0; i < 3; ++i) ExpectColor(Vertex(i), 128, 128, 128, 255);

  lighting.ComputeLightsOnObject(AsGeometry(&Mesh()), Lit(Color(255, 0, 64, 100)), &renderer_);
  ExpectColor(Vertex(0), 255, 0, 64, 100);
}

TEST_F(LightingTest, OnlyTheFirst32LightsCount) {
  std::vector<FakeLight> lights(40);
  VUZ::Types::Array<void*> list;
  for (FakeLight& l : lights) {
    // 32 lights give 32, 64, 96, whereas all 40 would give 40, 80, 120. The lights' alpha of 0 is
    // not summed: the ambient result is expected to be opaque.
    l.ambient = Color(1, 2, 3, 0);
    list.Push(&l);
  }
  Lighting lighting(&renderer_);
  lighting.SetActiveLights(list);
  EXPECT_EQ(lighting.GetLightCount(), Lighting::kMaxLights);
  EXPECT_EQ(lighting.GetAmbient(), Color(32, 64, 96, 255));
}

TEST_F(LightingTest, NothingIsWrittenWithoutLightsOrWithoutTheLightingFlag) {
  FakeLight light;
  RenderState unlit;
  unlit.SetColor(Color::RED);
  RenderState secondTexture = Lit();
  // The light's address serves only as a non-null pointer; it is no Image, so nothing on this path
  // may read through it.
  secondTexture.SetSecondTexture(reinterpret_cast<VUZ::Legacy::Image*>(&light));
  renderer_.SetMultitexturing(2);
  struct Case {
    const char* name;
    // The arrays behind these lists live as long as cases because Case is an aggregate; giving it
    // a constructor would leave them dangling.
    std::initializer_list<FakeLight*> lights;
    const RenderState* state;
  } const cases[] = {{"no lights", {}, nullptr},
                     {"no flag", {&light}, &unlit},
                     {"second texture", {&light}, &secondTexture}};
  const RenderState lit = Lit();
  for (const Case& c : cases) {
    // Clears the changed flag on the fresh mesh, so a set flag after the call could only come from
    // the lighting.
    Mesh().data->MarkAsUpdated();
    Lighting lighting(&renderer_);
    lighting.SetActiveLights(Lights(c.lights));
    // A null state means the lit one, leaving the missing lights as the only reason for the first
    // case to write nothing.
    lighting.ComputeLightsOnObject(AsGeometry(&mesh_), c.state != nullptr ? *c.state : lit, &renderer_);
    EXPECT_EQ(Vertex(0), Color::BLACK) << c.name;
    EXPECT_FALSE(mesh_.data->HasChanged()) << c.name;
  }
}

TEST_F(LightingTest, DynamicUnlessTheMeshAndEveryLightAreStatic) {
  FakeLight fixed, moving;
  moving.isStatic = false;
  struct Case {
    bool meshStatic;
    std::initializer_list<FakeLight*> lights;
    bool dynamic;
  } const cases[] = {
      {true, {&fixed}, false}, {true, {&fixed, &moving}, true}, {false, {&fixed}, true}, {true, {}, false}};
  for (const Case& c : cases) {
    // Set for every case, since Mesh() does not reset the flag left by the previous one.
    Mesh().isStatic = c.meshStatic;
    Lighting lighting(&renderer_);
    lighting.SetActiveLights(Lights(c.lights));
    lighting.ComputeLightsOnObject(AsGeometry(&mesh_), Lit(), &renderer_);
    EXPECT_EQ(lighting.IsDynamic(), c.dynamic) << c.meshStatic << " " << c.lights.size();
  }
}

TEST_F(LightingTest, SpecularHighlightAddsOnTopOfAmbientAndDiffuse) {
  FakeLight light;
  // Black diffuse adds nothing, so whatever exceeds the ambient 50 is specular.
  light.diffuse = Color::BLACK;
  light.direction = Vector3(0, 0, -1);
  FakeCamera camera;  // looks along -z, the same way the light shines
  renderer_.SetCurrentCamera(reinterpret_cast<VUZ::Scene::Camera*>(&camera));
  RenderState shiny = Lit();
  shiny.SetSpecularColor(Color(40, 40, 40, 255));
  shiny.SetSpecularExponent(10);
  Lighting lighting(&renderer_);
  lighting.SetActiveLights(Lights({&light}));
  lighting.ComputeLightsOnObject(AsGeometry(&Mesh()), shiny, &renderer_);
  ExpectColor(Vertex(0), 90, 90, 90, 255);  // ambient 50 kept, full highlight 40
  ExpectColor(Vertex(1), 50, 50, 50, 255);  // facing away: no highlight
  ExpectColor(Vertex(2), 50, 50, 50, 255);  // side on: 0^10

  // A tilted normal gets a weaker highlight: cos(30 deg)^10 of 40.
  Mesh().data->GetVertexBuffer(0)[0].m_vNormal = Vector3(0.5f, 0, std::sqrt(3.0f) / 2);
  // Passes mesh_ because Mesh() would rebuild the vertices and lose the tilted normal.
  lighting.ComputeLightsOnObject(AsGeometry(&mesh_), shiny, &renderer_);
  // cos(30 deg)^10 is 0.75^5, about 0.237; times 40 and truncated that is 9, so 59 is expected.
  const int expected = 50 + static_cast<int>(40 * std::pow(std::sqrt(3.0) / 2, 10));
  ExpectColor(Vertex(0), expected, expected, expected, 255);
  // The renderer belongs to the fixture and outlives the local camera, so the pointer is taken
  // back here.
  renderer_.SetCurrentCamera(nullptr);
}

TEST_F(LightingTest, WithoutASceneTableNothingHappens) {
  SetSceneAccess(nullptr);
  FakeLight light;
  Lighting lighting(&renderer_);
  lighting.SetActiveLights(Lights({&light}));
  lighting.ComputeLightsOnObject(AsGeometry(&Mesh()), Lit(), &renderer_);
  EXPECT_EQ(Vertex(0), Color::BLACK);
  // Mesh and light are both static, but without the table their flags cannot be read, and the
  // result counts as dynamic.
  EXPECT_TRUE(lighting.IsDynamic());
  EXPECT_EQ(lighting.GetAmbient(), Color::BLACK);
}

TEST_F(LightingTest, SubtreeColouringReachesEveryMesh) {
  FakeMesh a, b;
  a.data = testing::MakeMesh({{0, 0, 0}}, Color::BLACK);
  b.data = testing::MakeMesh({{0, 0, 0}, {1, 1, 1}}, Color::BLACK);
  FakeEntity root{{&a, &b}};
  Tools::SetColors(reinterpret_cast<VUZ::Scene::Entity*>(&root), Color(9, 8, 7, 6), false);
  EXPECT_EQ(a.data->GetVertexBuffer(0)[0].m_Color, Color(9, 8, 7, 6));
  // Checks the last vertex of the second mesh, so stopping after one mesh or one vertex would
  // show.
  EXPECT_EQ(b.data->GetVertexBuffer(0)[1].m_Color, Color(9, 8, 7, 6));
}

}  // namespace
}  // namespace VUZ::Render
