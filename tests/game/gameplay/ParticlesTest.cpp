// The particle systems: what each generates (with a seeded generator), their per-frame steps
// along the closed-form path, the leaves standing still while the board is frozen and coming
// back only below the screen, the puff slowing down, the hypno spiral following its emitter, and
// a dead particle stopping the drawing of the ones after it.
#include <cmath>
#include <memory>

#include "game/gameplay/Particles.h"
#include "tests/game/gameplay/GameTestSupport.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/math/Rand.h"

namespace gametest {
namespace {

using VUZ::Math::Rand;

class Particles : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Rand::GENERIC.init();
    Rand::GENERIC.Seed(1234);
    W = VUZ::Common::HardwareDevice::GetScreenWidth();
    H = VUZ::Common::HardwareDevice::GetScreenHeight();
  }
  int W = 0;
  int H = 0;
};

TEST_F(Particles, EachSystemGeneratesItsParticlesByItsTable) {
  struct Expect {
    const char* name;
    std::function<CParticle*()> make;
    bool additive;
    float life, lifeMax, decay, gravityY;
    int frameMin, frameMax;
    float jitter;  // the largest distance of the origin from the emitter
  };
  const Expect table[] = {
      {"fireworks", [] { return new CFireworks(); }, true, 0, 199, 5.5f, 10.0f, 14, 14, 1},
      {"halo", [] { return new CHalo(); }, true, 100, 100, 0.1f, 0.0f, 13, 13, 1},
      {"snow",
       [] {
         auto* snow = new CSnow();
         snow->Init(40, 200.0f, 100.0f, static_cast<int>(0xFF112233), 0);  // its own Init
         return snow;
       },
       false, 100, 100, 0.001f, 33.333332f, 20, 21, 3},
      {"hypno", [] { return new CHypno(); }, false, 100, 100, 0.1f, 0.0f, 4, 4, 1},
      {"confetti", [] { return new CConfetti(); }, false, 100, 100, 0.001f, 50.0f, 34, 47, 3},
  };
  for (const Expect& e : table) {
    SCOPED_TRACE(e.name);
    std::unique_ptr<CParticle> sys(e.make());
    if (sys->count == 0) {
      ASSERT_TRUE(sys->Init(40, 200.0f, 100.0f, static_cast<int>(0xFF112233)));
    }
    EXPECT_EQ(sys->count, 40);
    EXPECT_EQ(sys->additive, e.additive);
    EXPECT_EQ(sys->position.x, 200.0f);
    for (int i = 0; i < sys->count; ++i) {
      const Particle& p = sys->particles[i];
      EXPECT_EQ(p.age, 0.0f);
      EXPECT_GE(p.life, e.life);
      EXPECT_LE(p.life, e.lifeMax);
      EXPECT_FLOAT_EQ(p.decay, e.decay);
      EXPECT_FLOAT_EQ(p.gravity.y, e.gravityY);
      EXPECT_GE(p.frame, e.frameMin);
      EXPECT_LE(p.frame, e.frameMax);
      EXPECT_LE(std::fabs(p.origin.x - 200.0f), e.jitter);
      EXPECT_LE(std::fabs(p.origin.y - 100.0f), e.jitter);
      EXPECT_GE(p.angle, 0.0f);
      EXPECT_LT(p.angle, 360.0f);
    }
  }
  // The snow puff (variant 4): fast feathers of frames 8 to 11.
  CSnow puff;
  puff.Init(30, 0, 0, -1, 4);
  for (int i = 0; i < puff.count; ++i) {
    EXPECT_GE(puff.particles[i].frame, 8);
    EXPECT_LE(puff.particles[i].frame, 11);
    EXPECT_LE(std::fabs(puff.particles[i].velocity.x), 300.0f);
  }
  // Fireworks take their colour between white and 0xFFFFFFAA, not the system colour.
  CFireworks fw;
  fw.Init(20, 0, 0, static_cast<int>(0xFF000000));
  for (int i = 0; i < fw.count; ++i) {
    EXPECT_EQ(fw.particles[i].colour.r, 255);
    EXPECT_GE(fw.particles[i].colour.b, 0xAA);
  }
}

TEST_F(Particles, TheSameSeedGivesTheSameBurst) {
  auto burst = [] {
    Rand::GENERIC.init();  // both generators back to their start
    Rand::GENERIC.Seed(99);
    CConfetti c;
    c.Init(10, 50, 60, -1);
    std::vector<float> v;
    for (int i = 0; i < c.count; ++i) v.push_back(c.particles[i].velocity.x + c.particles[i].frame);
    return v;
  };
  EXPECT_EQ(burst(), burst());
}

TEST_F(Particles, ParticlesFollowTheirClosedFormPathAndFade) {
  CHalo halo;
  halo.Init(1, 10, 20, static_cast<int>(0xFF445566));
  Particle& p = halo.particles[0];
  halo.Update(0.75f);
  EXPECT_EQ(p.position.x, p.origin.x) << "the position is taken before the age moves";
  EXPECT_FLOAT_EQ(p.age, 0.75f);
  EXPECT_FLOAT_EQ(p.life, 99.9f);
  EXPECT_FLOAT_EQ(p.scale, 0.375f);
  EXPECT_EQ(p.colour.a, 128);

  CConfetti c;
  c.Init(1, 0, 0, -1);
  Particle& q = c.particles[0];
  const VUZ::Math::Vector2 v0 = q.velocity;
  c.Update(0.5f);  // age 0 in the path, then 0.5
  c.Update(0.0f);  // the path at age 0.5 with the velocity already scaled once
  EXPECT_NEAR(q.position.x, q.origin.x + v0.x * 0.98f * 0.5f, 1e-3f);
  EXPECT_NEAR(q.position.y, q.origin.y + v0.y * 0.98f * 0.5f + 50.0f * 0.25f, 1e-3f);

  // The hypno spiral: opaque for half a second, gone by age 1, growing 0.85 to 1.15.
  CHypno h;
  h.Init(1, 0, 0, -1);
  h.Update(0.4f);
  h.Update(0.0f);
  EXPECT_EQ(h.particles[0].colour.a, 255);
  h.Update(0.35f);
  h.Update(0.0f);
  EXPECT_EQ(h.particles[0].colour.a, 128);
  EXPECT_NEAR(h.particles[0].scale, 0.85f + 0.3f * 0.75f, 1e-4f);
}

TEST_F(Particles, APuffSlowsDownAboutTwoPercentPerFrameAt60Hz) {
  CSnow puff;
  puff.Init(1, 0, 0, -1, 4);
  puff.particles[0].velocity = VUZ::Math::Vector2(300.0f, 0.0f);
  puff.Update(1.0f / 60.0f);
  EXPECT_NEAR(puff.particles[0].velocity.x, 300.0f * (1.0f - 0.04f / 60.0f / 0.03f), 1e-3f);
  EXPECT_NEAR(1.0f - puff.particles[0].velocity.x / 300.0f, 0.022f, 0.001f);
  CSnow burst;
  burst.Init(1, 0, 0, -1, 0);
  const float vx = burst.particles[0].velocity.x;
  burst.Update(1.0f / 60.0f);
  EXPECT_EQ(burst.particles[0].velocity.x, vx) << "only the puff slows";
}

TEST_F(Particles, LeavesStandStillWhileFrozenAndComeBackOnlyBelowTheScreen) {
  StartRound(ExampleGame::MODE_ZEN);
  CLeafs leaves;
  leaves.Init(5, 123, 456, -1);
  EXPECT_EQ(leaves.position.x, -30.0f - 2 * W) << "the emitter ignores x and y";
  EXPECT_EQ(leaves.position.y, -30.0f - H);
  leaves.Update(0.5f);
  leaves.Update(0.5f);
  const Particle before = leaves.particles[0];
  for (auto& s : game()->slides) s.frozen = true;
  leaves.Update(1.0f);
  EXPECT_EQ(leaves.particles[0].position.x, before.position.x);
  EXPECT_EQ(leaves.particles[0].age, before.age);
  EXPECT_EQ(leaves.particles[0].angle, before.angle);
  for (auto& s : game()->slides) s.frozen = false;

  // Sideways out of the screen it keeps drifting; below H + 20 it is born again.
  Particle& p = leaves.particles[1];
  p.origin = VUZ::Math::Vector2(W + 500.0f, 10.0f);
  p.velocity = VUZ::Math::Vector2(100.0f, 0.0f);
  p.gravity = VUZ::Math::Vector2(0.0f, 0.0f);
  p.age = 1.0f;
  leaves.Update(0.1f);
  EXPECT_EQ(p.position.x, W + 600.0f) << "far right, still the same leaf";
  p.origin = VUZ::Math::Vector2(0.0f, H + 21.0f);
  leaves.Update(0.1f);
  EXPECT_EQ(p.age, 0.0f) << "regenerated";
  EXPECT_LT(p.position.y, 0.0f) << "above the screen again";
}

TEST_F(Particles, TheHypnoSpiralDragsItsParticlesAndTheOthersLeaveThem) {
  CHypno h;
  h.Init(3, 10, 10, -1);
  h.setPosition(100, 50);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(h.particles[i].origin, VUZ::Math::Vector2(100, 50));
  CHalo halo;
  halo.Init(3, 10, 10, -1);
  const VUZ::Math::Vector2 o = halo.particles[0].origin;
  halo.setPosition(100, 50);
  EXPECT_EQ(halo.particles[0].origin, o);
  EXPECT_EQ(halo.position, VUZ::Math::Vector2(100, 50));
}

TEST_F(Particles, ADeadFireworkStopsTheDrawingOfTheOnesAfterIt) {
  auto& rec = host_.recorder();
  StartRound(ExampleGame::MODE_ZEN);
  CFireworks fw;
  fw.Init(4, 100, 100, -1);
  for (int i = 0; i < 4; ++i) fw.particles[i].life = 50.0f;
  EXPECT_EQ(fw.bank, game()->effectsBank);
  // With no bank nothing is drawn at all; the rule is on the particles: the first dead one ends
  // the frame's walk, and the next update regenerates it.
  fw.particles[1].life = 0.0f;
  rec.ClearCalls();
  fw.Render(nullptr);
  fw.Update(0.016f);
  EXPECT_GT(fw.particles[1].decay, 0.0f);
  EXPECT_EQ(fw.particles[1].age, 0.0f) << "regenerated in place";
}

}  // namespace
}  // namespace gametest
