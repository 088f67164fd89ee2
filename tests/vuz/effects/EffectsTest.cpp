// Effect groups (the timed fade, the cached first child going back to its cache), the emitter tied
// to a source, and the environment's time-of-day colours.
#include <gtest/gtest.h>

#include "tests/vuz/scene/SceneTestSupport.h"
#include "vuz/effects/EnvironmentClass.h"
#include "vuz/effects/GSEFx.h"
#include "vuz/effects/MAXEffect.h"
#include "vuz/effects/ParticlesGenerator.h"
#include "vuz/render/VertexData.h"
#include "vuz/scene/AnimController.h"
#include "vuz/scene/ModelLoader.h"

namespace VUZ::Effects {
namespace {

using VUZ::Scene::Group;
using VUZ::Scene::UpdateInfo;

// A first child with a playing controller and one mesh.
Group* PlayingChild(VUZ::Scene::Geometry** mesh) {
  auto* child = new Group();
  auto* controller = new VUZ::Scene::AnimController();
  controller->m_nFrameCount = 100;
  controller->m_bPlaying = true;
  // Speed 0 keeps the playing animation from running to its end, so the effect goes on fading for
  // as long as the test updates it.
  controller->m_fSpeed = 0.0f;
  child->SetController(controller);
  *mesh = scenetest::MakeQuad(0, 0, 1, 1, 0);
  (*mesh)->SetParent(child);
  return child;
}

TEST(MAXEffectTest, FadesLinearlyOverItsDuration) {
  MAXEffect effect;
  effect.m_nDuration = 1000;
  VUZ::Scene::Geometry* mesh = nullptr;
  PlayingChild(&mesh)->SetParent(&effect);
  // Each update adds 250 ms of the 1000, a quarter of the fade. The steps count from 256: 256 -
  // 256 * 250 / 1000 = 192, where 255 cut to a whole number would give 191.
  const int expected[4] = {192, 128, 64, 0};
  for (int alpha : expected) {
    UpdateInfo info(250, 0, nullptr);
    effect.Update(info);
    EXPECT_EQ(mesh->GetVertexData()->GetVertexBuffer(0)[0].m_Color.a, alpha);
  }
  // Past the duration it stays transparent rather than wrapping round.
  UpdateInfo more(250, 0, nullptr);
  // The elapsed time would now be 1250 ms, beyond the duration; a negative alpha stored in a byte
  // would come out nearly opaque.
  effect.Update(more);
  EXPECT_EQ(mesh->GetVertexData()->GetVertexBuffer(0)[0].m_Color.a, 0);
  // A duration of 0 means no fade and gives full opacity, which also avoids dividing by zero.
  EXPECT_EQ(MAXEffect::FadeAlpha(100, 0), 255);
}

TEST(MAXEffectTest, HidesWhenTheAnimationStopsAndNoLongerFades) {
  MAXEffect effect;
  effect.m_nDuration = 1000;
  VUZ::Scene::Geometry* mesh = nullptr;
  Group* child = PlayingChild(&mesh);
  child->SetParent(&effect);
  // Stopped before the first update, so the effect finds no playing animation at all.
  child->GetController()->m_bPlaying = false;
  UpdateInfo info(250, 0, nullptr);
  effect.Update(info);
  EXPECT_FALSE(effect.IsVisible());
  EXPECT_EQ(mesh->GetVertexData()->GetVertexBuffer(0)[0].m_Color.a, 255);
  // No time was added, so the effect checks the controller before it advances the fade.
  EXPECT_EQ(effect.m_nElapsed, 0);
}

// A loader that records the groups handed back.
class CacheLoader : public VUZ::Scene::ModelLoader {
 public:
  bool LoadObject(const char*, Group*) override { return false; }
  // The group is detached first, so that an effect deleting its remaining children no longer
  // reaches it. The array holds plain pointers and deletes nothing; whoever reads it has to free
  // the groups.
  void ReleaseToCache(Group* group) override {
    group->SetParent(nullptr);
    returned.Add(group);
  }
  VUZ::Types::Array<Group*> returned;
};

TEST(GSEFxTest, ACachedFirstChildGoesBackAndTheRestIsDeleted) {
  CacheLoader loader;
  // The loader is a local object, so the previous one is saved here and made current again before
  // the test ends.
  VUZ::Scene::ModelLoader* previous = VUZ::Scene::ModelLoader::GetCurrent();
  VUZ::Scene::ModelLoader::SetCurrent(&loader);
  int deletions = 0;
  auto* content = new Group();
  {
    GSEFx fx;
    // Must be attached before the probe, because only the first child goes back to the cache.
    content->SetParent(&fx);
    (new scenetest::Probe(&deletions))->SetParent(&fx);
    // Read when fx is destroyed at the end of this scope, which is why the checks come after it.
    fx.m_bCached = true;
  }
  ASSERT_EQ(loader.returned.Length(), 1);
  EXPECT_EQ(loader.returned[0], content);
  EXPECT_EQ(content->GetParent(), nullptr);
  EXPECT_EQ(deletions, 1);
  // The effect gave the group up and the loader only recorded it, so the test has to delete it.
  delete content;
  {
    // Not cached: everything is deleted.
    GSEFx fx;
    (new scenetest::Probe(&deletions))->SetParent(&fx);
  }
  // The counter carries on from the first part: one probe deleted there and one here.
  EXPECT_EQ(deletions, 2);
  EXPECT_EQ(loader.returned.Length(), 1);
  VUZ::Scene::ModelLoader::SetCurrent(previous);
}

TEST(GSEFxTest, CloneIsAnEffectRootWithClonedChildren) {
  GSEFx fx;
  (new Group())->SetParent(&fx);
  (new ParticlesGenerator())->SetParent(&fx);
  VUZ::Scene::Entity* copy = fx.Clone();
  auto* root = dynamic_cast<GSEFx*>(copy);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetChildCount(), 2);
  // Checks index 1, so the children keep their order as well as their types.
  EXPECT_NE(dynamic_cast<ParticlesGenerator*>(root->GetChild(1)), nullptr);
  EXPECT_FALSE(root->m_bCached);
  // The clone has no parent, so the caller owns it.
  delete copy;
}

TEST(ParticlesGeneratorTest, ParticlesAreBornAtTheSourceAndRise) {
  Group effect;
  auto* source = new Group();
  // The source's height of 2 is where the particles start, so it is the first y expected below.
  source->GetLocalTransform().SetPosition(1.0f, 2.0f, 3.0f);
  source->SetParent(&effect);
  auto* emitter = new ParticlesGenerator();
  emitter->SetParent(&effect);
  emitter->_SetSource(source);
  EXPECT_EQ(emitter->GetSource(), source);
  // Four particles that live 1000 ms and rise 2 units a second. After 500 ms the first has gone
  // from y = 2 to 2 + 2 * 0.5 = 3.
  emitter->Emit(4, 1000, 2.0f);
  ASSERT_EQ(emitter->GetParticleCount(), 4);
  EXPECT_FLOAT_EQ(emitter->m_aPositions[0].y, 2.0f);
  EXPECT_EQ(emitter->m_aLifetimes[3], 1000);
  scenetest::FrameScope frame(5);
  // The position is checked only after both Update and Render have run, in that order.
  UpdateInfo info(500, 0, nullptr);
  emitter->Update(info);
  VUZ::Render::RenderInfo render;
  emitter->Render(render);
  // Particle 0 (age 0 -> 500) rose by a second's half of 2 units.
  EXPECT_NEAR(emitter->m_aPositions[0].y, 3.0f, 1e-4f);
  // The clone keeps velocities and lifetimes.
  VUZ::Scene::Entity* copy = emitter->Clone();
  auto* twin = dynamic_cast<ParticlesGenerator*>(copy);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->m_aVelocities.Length(), 4);
  EXPECT_EQ(twin->m_aLifetimes[2], 1000);
  delete copy;
}

TEST(EnvironmentClassTest, HoldsTwentyFourHourColours) {
  VUZ::Environment::EnvironmentClass env;
  ASSERT_EQ(env.m_aHourColors.Length(), 24);
  // The constructor has already made 24 colours. Calling this again must fill them afresh and not
  // append another 24.
  env.CreateHourColors();
  EXPECT_EQ(env.m_aHourColors.Length(), 24);
  const VUZ::Types::Color day(229, 229, 255, 255);
  const VUZ::Types::Color night(55, 65, 100, 255);
  EXPECT_EQ(env.m_aHourColors[12].GetARGB(), day.GetARGB());
  EXPECT_EQ(env.m_aHourColors[15].GetARGB(), day.GetARGB());
  EXPECT_EQ(env.m_aHourColors[5].GetARGB(), night.GetARGB());
  EXPECT_EQ(env.m_aHourColors[22].GetARGB(), night.GetARGB());
  // The evening mirrors the morning.
  for (int h = 6; h <= 11; ++h)
    EXPECT_EQ(env.m_aHourColors[h].GetARGB(), env.m_aHourColors[27 - h].GetARGB()) << h;
  // Hours wrap round the day: 36 - 24 = 12, the noon colour.
  EXPECT_EQ(env.GetHourColor(36).GetARGB(), day.GetARGB());
  // Wraps below zero too, where the plain C++ remainder of -1 by 24 would stay -1.
  EXPECT_EQ(env.GetInfo(-1).hour, 23);
  EXPECT_TRUE(env.GetDescription().Equals("EnvironmentClass Management"));
  // Creates the object from its class name alone. It arrives with its 24 colours in place, and the
  // caller has to delete it.
  auto* made =
      static_cast<VUZ::Metadata::Marshal*>(VUZ::Metadata::ClassLib::InvokeConstructor("EnvironmentClass"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(static_cast<VUZ::Environment::EnvironmentClass*>(made)->m_aHourColors.Length(), 24);
  delete made;
}

}  // namespace
}  // namespace VUZ::Effects
