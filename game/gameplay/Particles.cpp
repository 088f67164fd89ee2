/*
 * Moves and draws six kinds of particle burst on one shared base. A system's Init passes its bank,
 * emitter, colour and blending to begin, which stores them and lets the base Init allocate the
 * array and fill it through the system's own generateParticle. Each Update runs baseUpdate for
 * path, life and spin, then works out size and alpha again from the particle's age. Render leaves
 * the drawing to baseRender. Particles are reused in place, so the array keeps its size between
 * Inits.
 */
#include "game/gameplay/Particles.h"

#include <new>

#include "game/gameplay/ExampleGame.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/math/Rand.h"
#include "vuz/math/Utils.h"

using VUZ::Math::Rand;
using VUZ::Math::Utils;
using VUZ::Math::Vector2;
using VUZ::Types::Color;

namespace {

// The alpha byte takes the integer part of the value (256 wraps to 0, as a byte store does).
void SetAlpha(Particle& p, float value) {
  p.colour.a = static_cast<uint8_t>(static_cast<int>(value));
}

ExampleGame* Game() {
  return ExampleGame::Existing();
}

// Without a game object the bank is null, and baseRender then draws nothing.
VUZ::Legacy::Rarazuv* EffectsBank() {
  return Game() != nullptr ? Game()->effectsBank : nullptr;
}

VUZ::Legacy::Rarazuv* CardBank() {
  return Game() != nullptr ? Game()->cardBank : nullptr;
}

float Rnd(int n) {
  return static_cast<float>(Rand::GENERIC.getRand(n));
}

}  // namespace

// --- Base ---------------------------------------------------------------------------------------

CParticle::~CParticle() {
  delete[] particles;
}

// Ignores its position and colour arguments, since begin has stored them already. If the
// allocation fails, the old array and count stay in use. The new array and count must be in place
// before the loop, because generateParticle writes into them.
bool CParticle::Init(int n, float, float, int) {
  if (n < 0) n = 0;
  Particle* fresh = new (std::nothrow) Particle[n > 0 ? n : 1];
  if (fresh == nullptr) return false;
  // A second Init replaces the first array.
  delete[] particles;
  particles = fresh;
  count = n;
  for (int i = 0; i < count; ++i) generateParticle(i, colour);
  return true;
}

bool CParticle::begin(VUZ::Legacy::Rarazuv* from, VUZ::Math::Vector2 at, int c, bool add, int n) {
  bank = from;
  position = at;
  colour = c;
  additive = add;
  // The qualified call matters: a plain Init would reach the derived override, which calls begin
  // again without end.
  return CParticle::Init(n, at.x, at.y, c);
}

// The position is worked out afresh from origin and age, not added up step by step. Gravity has no
// factor of one half: velocity 20, gravity 10 and age 0.5 give 10 + 2.5 = 12.5 from the origin.
// Decay is taken off per call whatever dt is, so life lasts a number of updates, not a time.
void CParticle::baseUpdate(float dt) {
  for (int i = 0; i < count; ++i) {
    Particle& p = particles[i];
    p.position.x = p.origin.x + p.velocity.x * p.age + p.gravity.x * p.age * p.age;
    p.position.y = p.origin.y + p.velocity.y * p.age + p.gravity.y * p.age * p.age;
    p.life -= p.decay;
    p.age += dt;
    p.angle += p.spin * dt;
    if (p.life <= 0.0f) generateParticle(i, colour);
  }
}

void CParticle::baseRender(VUZ::Legacy::Graphics* g) {
  if (g == nullptr || bank == nullptr) return;
  if (additive) g->EnableAdditive(true);
  for (int i = 0; i < count; ++i) {
    const Particle& p = particles[i];
    if (p.life <= 0.0f) break;
    g->PushTransform(p.position.x, p.position.y, p.scale, p.scale, p.angle);
    bank->PaintFrame(g, p.frame, 0, 0, 0, ArgbOf(p.colour));
    g->PopTransform();
  }
  if (additive) g->EnableAdditive(false);
}

void CParticle::jitter(Particle& p, int j) {
  const float dx = Rnd(2 * j) - j;
  const float dy = Rnd(2 * j) - j;
  p.origin = Vector2(position.x + dx, position.y + dy);
}

// --- Fireworks ----------------------------------------------------------------------------------

bool CFireworks::Init(int n, float x, float y, int c) {
  return begin(EffectsBank(), Vector2(x, y), c, true, n);
}

void CFireworks::generateParticle(int i, int) {
  Particle& p = particles[i];
  p.age = 0.0f;
  jitter(p, 1);
  // A placeholder: the next baseUpdate works out the real position from origin.
  p.position = Vector2(0.0f, 0.0f);
  p.velocity = Vector2(Rnd(110) - 55.0f, Rnd(110) - 55.0f);
  p.gravity = Vector2(0.0f, 10.0f);
  // Random life makes the sparks end at different times: 110 at a decay of 5.5 lasts 20 updates.
  p.life = Rnd(200);
  p.decay = 5.5f;
  p.scale = 0.25f + Rnd(100) / 2000.0f;
  p.angle = Rnd(360);
  p.spin = 0.0f;
  p.colour = Color::Interpolate(Color::WHITE, ColorOf(static_cast<int>(0xFFFFFFAA)), Rnd(100) / 100.0f);
  p.frame = 14;
}

void CFireworks::Update(float dt) {
  baseUpdate(dt);
  for (int i = 0; i < count; ++i) {
    Particle& p = particles[i];
    // Replaces the scale from generateParticle; baseUpdate must run first so that the age is
    // current.
    p.scale = Utils::interpolate(0.25f, 1.5f, 0.0f, p.age, 1.5f);
    SetAlpha(p, Utils::interpolate(256.0f, 0.0f, 0.0f, p.age, 2.0f));
  }
}

void CFireworks::Render(VUZ::Legacy::Graphics* g) {
  baseRender(g);
}

// --- Halo ---------------------------------------------------------------------------------------

bool CHalo::Init(int n, float x, float y, int c) {
  return begin(EffectsBank(), Vector2(x, y), c, true, n);
}

void CHalo::generateParticle(int i, int c) {
  Particle& p = particles[i];
  p.age = 0.0f;
  jitter(p, 1);
  p.position = Vector2(0.0f, 0.0f);
  p.velocity = Vector2(0.0f, 0.0f);
  p.gravity = Vector2(0.0f, 0.0f);
  // At a decay of 0.1 this lasts about 1000 updates, so the fade over 1.5 seconds of age ends the
  // glow long before its life does.
  p.life = 100.0f;
  p.decay = 0.1f;
  p.scale = 1.0f;
  p.angle = Rnd(360);
  p.spin = Rnd(10) - 5.0f;
  p.colour = ColorOf(c);
  p.frame = 13;
}

void CHalo::Update(float dt) {
  baseUpdate(dt);
  for (int i = 0; i < count; ++i) {
    Particle& p = particles[i];
    p.scale = Utils::interpolate(0.25f, 0.5f, 0.0f, p.age, 1.5f);
    SetAlpha(p, Utils::interpolate(256.0f, 0.0f, 0.0f, p.age, 1.5f));
  }
}

void CHalo::Render(VUZ::Legacy::Graphics* g) {
  baseRender(g);
}

// --- Leaves -------------------------------------------------------------------------------------

bool CLeafs::Init(int n, float x, float y, int c) {
  const float W = static_cast<float>(VUZ::Common::HardwareDevice::GetScreenWidth());
  const float H = static_cast<float>(VUZ::Common::HardwareDevice::GetScreenHeight());
  (void)x;
  (void)y;
  // The emitter lies up and left of the screen whatever x and y say. On a 480 by 800 screen it is
  // at (-990, -830), and generateParticle spreads the leaves from there over one screen width and
  // two heights, so they drift in from the left at about 100 a second.
  return begin(EffectsBank(), Vector2(-30.0f - 2.0f * W, -30.0f - H), c, false, n);
}

void CLeafs::generateParticle(int i, int) {
  const int W = VUZ::Common::HardwareDevice::GetScreenWidth();
  const int H = VUZ::Common::HardwareDevice::GetScreenHeight();
  Particle& p = particles[i];
  p.age = 0.0f;
  p.origin = Vector2(position.x + Rnd(W > 0 ? W : 1), position.y + Rnd(2 * H > 0 ? 2 * H : 1));
  p.position = p.origin;
  p.velocity = Vector2(100.0f + Rnd(20) - 10.0f, 5.0f + Rnd(20) - 10.0f);
  p.gravity = Vector2(0.0f, 4.0f);
  p.life = 100.0f;
  // With no decay, baseUpdate does not renew a leaf; Update does so once it has fallen 20 below
  // the screen.
  p.decay = 0.0f;
  p.scale = 0.8f + Rnd(100) / 2000.0f;
  p.angle = Rnd(360);
  p.spin = Rnd(4) - 2.0f;
  p.colour = Color::WHITE;
  p.frame = 16 + Rand::GENERIC.getRand(4);
}

void CLeafs::Update(float dt) {
  ExampleGame* game = Game();
  // Age stands still during a freeze, so the leaves hang in place and later go on from there.
  if (game != nullptr && game->isFrozen()) return;
  baseUpdate(dt);
  const float H = static_cast<float>(VUZ::Common::HardwareDevice::GetScreenHeight());
  for (int i = 0; i < count; ++i) {
    if (particles[i].position.y > H + 20.0f) generateParticle(i, static_cast<int>(0xFFFFFFFF));
  }
}

void CLeafs::Render(VUZ::Legacy::Graphics* g) {
  baseRender(g);
}

// --- Snow (feathers) ----------------------------------------------------------------------------

bool CSnow::Init(int n, float x, float y, int c, int v) {
  // Must be set before begin, which already generates particles that read it.
  variant = v;
  return begin(EffectsBank(), Vector2(x, y), c, false, n);
}

void CSnow::generateParticle(int i, int c) {
  Particle& p = particles[i];
  const int v = variant == 4 ? 300 : 70;
  p.age = 0.0f;
  jitter(p, 3);
  p.position = p.origin;
  p.velocity = Vector2(Rnd(2 * v) - v, Rnd(2 * v) - v);
  p.gravity = Vector2(0.0f, 33.333332f);
  p.life = 100.0f;
  p.decay = 0.001f;
  p.scale = 1.0f;
  p.angle = Rnd(360);
  p.spin = Rnd(10) - 5.0f;
  p.colour = ColorOf(c);
  p.frame = variant == 4 ? 8 + Rand::GENERIC.getRand(4) : 20 + Rand::GENERIC.getRand(2);
}

void CSnow::Update(float dt) {
  baseUpdate(dt);
  for (int i = 0; i < count; ++i) {
    Particle& p = particles[i];
    p.scale = Utils::interpolate(0.66f, 1.1f, 0.0f, p.age, 1.5f);
    SetAlpha(p, Utils::interpolate(256.0f, 0.0f, 0.0f, p.age, variant == 4 ? 2.5f : 5.5f));
    if (variant == 4) {
      // Damping scaled to the step: 0.96 at 0.03 seconds, 0.92 at 0.06. As the path is velocity
      // times age, a smaller velocity also shortens the distance already covered.
      const float k = 1.0f - 0.04f * dt / 0.03f;
      p.velocity = Vector2(p.velocity.x * k, p.velocity.y * k);
    }
  }
}

void CSnow::Render(VUZ::Legacy::Graphics* g) {
  baseRender(g);
}

// --- Hypno --------------------------------------------------------------------------------------

bool CHypno::Init(int n, float x, float y, int c) {
  return begin(CardBank(), Vector2(x, y), c, false, n);
}

void CHypno::generateParticle(int i, int c) {
  Particle& p = particles[i];
  p.age = 0.0f;
  jitter(p, 1);
  p.position = Vector2(0.0f, 0.0f);
  p.velocity = Vector2(0.0f, 0.0f);
  p.gravity = Vector2(0.0f, 0.0f);
  p.life = 100.0f;
  p.decay = 0.1f;
  p.scale = 1.0f;
  p.angle = Rnd(360);
  p.spin = 25.0f + Rnd(5) / 10.0f;
  p.colour = ColorOf(c);
  p.frame = 4;
}

void CHypno::Update(float dt) {
  baseUpdate(dt);
  for (int i = 0; i < count; ++i) {
    Particle& p = particles[i];
    p.scale = Utils::interpolate(0.85f, 1.15f, 0.0f, p.age, 1.0f);
    // Fully opaque for the first half second, then fading until age 1.0.
    SetAlpha(p, p.age < 0.5f ? 255.0f : Utils::interpolate(256.0f, 0.0f, 0.5f, p.age, 1.0f));
  }
}

void CHypno::Render(VUZ::Legacy::Graphics* g) {
  baseRender(g);
}

void CHypno::setPosition(float x, float y) {
  CParticle::setPosition(x, y);
  // baseUpdate starts from each origin, so moving the emitter alone would leave living particles
  // behind. Their jitter is lost here.
  for (int i = 0; i < count; ++i) particles[i].origin = Vector2(x, y);
}

// --- Confetti -----------------------------------------------------------------------------------

bool CConfetti::Init(int n, float x, float y, int c) {
  return begin(EffectsBank(), Vector2(x, y), c, false, n);
}

void CConfetti::generateParticle(int i, int c) {
  Particle& p = particles[i];
  p.age = 0.0f;
  jitter(p, 3);
  p.position = p.origin;
  p.velocity = Vector2(Rand::GENERIC.Gen(-300.0f, 300.0f), Rand::GENERIC.Gen(-300.0f, 300.0f));
  p.gravity = Vector2(0.0f, 50.0f);
  p.life = 100.0f;
  p.decay = 0.001f;
  p.scale = 1.0f;
  p.angle = Rnd(360);
  p.spin = Rnd(10) - 5.0f;
  p.colour = ColorOf(c);
  p.frame = 34 + Rand::GENERIC.getRand(14);
}

void CConfetti::Update(float dt) {
  baseUpdate(dt);
  for (int i = 0; i < count; ++i) {
    Particle& p = particles[i];
    p.scale = Utils::interpolate(0.66f, 1.1f, 0.0f, p.age, 2.5f);
    SetAlpha(p, Utils::interpolate(256.0f, 0.0f, 0.0f, p.age, 2.5f));
    // Unlike the damping in CSnow this is per call, not per second: about 35 updates halve the
    // velocity.
    p.velocity = Vector2(p.velocity.x * 0.98f, p.velocity.y * 0.98f);
  }
}

void CConfetti::Render(VUZ::Legacy::Graphics* g) {
  baseRender(g);
}
