// The small particle systems that the effects drive: sparkle bursts (CFireworks), a spinning glow
// (CHalo), the leaves drifting across the background (CLeafs), feather bursts (CSnow), a spinning
// spiral of the card bank (CHypno) and confetti (CConfetti). Each owns a fixed array of particles
// that move along a closed-form path in their age, are regenerated in place when their life runs
// out, and are drawn as one frame of a sprite bank each. EffParticle and EffFeather (Effects.h)
// create, update and draw them. Stands on the engine's sprite banks, maths and random generator;
// the banks come from the game object.
#pragma once

#include "vuz/math/Vector2.h"
#include "vuz/types/Color.h"

namespace VUZ::Legacy {
class Graphics;
class Rarazuv;
}  // namespace VUZ::Legacy

struct Particle {
  VUZ::Math::Vector2 origin;
  VUZ::Math::Vector2 velocity;
  VUZ::Math::Vector2 gravity;
  VUZ::Math::Vector2 position;
  float angle = 0.0f;
  float spin = 0.0f;
  float life = 0.0f;
  float decay = 0.0f;
  float age = 0.0f;
  float scale = 1.0f;
  VUZ::Types::Color colour;
  int frame = 0;
};

class CParticle {
 public:
  CParticle() = default;
  virtual ~CParticle();
  CParticle(const CParticle&) = delete;
  CParticle& operator=(const CParticle&) = delete;

  // Sets the count, allocates the particles and generates each; false when the array cannot be
  // had. The position and colour are the systems' own business (their Init sets them first).
  virtual bool Init(int count, float x, float y, int colour);
  virtual void Render(VUZ::Legacy::Graphics* graphics) = 0;
  virtual void Update(float seconds) = 0;
  virtual void generateParticle(int index, int colour) = 0;
  virtual void setPosition(float x, float y) { position = VUZ::Math::Vector2(x, y); }

  int count = 0;
  Particle* particles = nullptr;
  VUZ::Math::Vector2 position;
  int colour = -1;
  bool additive = false;
  VUZ::Legacy::Rarazuv* bank = nullptr;

 protected:
  // What every system's Init does: its bank, emitter, colour and blending, then the base Init.
  bool begin(VUZ::Legacy::Rarazuv* bank, VUZ::Math::Vector2 position, int colour, bool additive, int count);
  // The shared step: the closed-form path, life, age and spin; a dead particle is regenerated.
  void baseUpdate(float seconds);
  // Each particle as one frame, up to the first dead one.
  void baseRender(VUZ::Legacy::Graphics* graphics);
  // origin = the emitter position plus (rand(2j) - j, rand(2j) - j).
  void jitter(Particle& p, int j);
};

class CFireworks : public CParticle {
 public:
  bool Init(int count, float x, float y, int colour) override;
  void Render(VUZ::Legacy::Graphics* graphics) override;
  void Update(float seconds) override;
  void generateParticle(int index, int colour) override;
};

class CHalo : public CParticle {
 public:
  bool Init(int count, float x, float y, int colour) override;
  void Render(VUZ::Legacy::Graphics* graphics) override;
  void Update(float seconds) override;
  void generateParticle(int index, int colour) override;
};

class CLeafs : public CParticle {
 public:
  bool Init(int count, float x, float y, int colour) override;
  void Render(VUZ::Legacy::Graphics* graphics) override;
  void Update(float seconds) override;
  void generateParticle(int index, int colour) override;
};

class CSnow : public CParticle {
 public:
  using CParticle::Init;
  // The only way a feather burst starts: variant 4 is the fast puff of one bird, 0 the burst.
  bool Init(int count, float x, float y, int colour, int variant);
  void Render(VUZ::Legacy::Graphics* graphics) override;
  void Update(float seconds) override;
  void generateParticle(int index, int colour) override;
  int variant = 0;
};

class CHypno : public CParticle {
 public:
  bool Init(int count, float x, float y, int colour) override;
  void Render(VUZ::Legacy::Graphics* graphics) override;
  void Update(float seconds) override;
  void generateParticle(int index, int colour) override;
  // Moves the emitter and drags every particle with it.
  void setPosition(float x, float y) override;
};

class CConfetti : public CParticle {
 public:
  bool Init(int count, float x, float y, int colour) override;
  void Render(VUZ::Legacy::Graphics* graphics) override;
  void Update(float seconds) override;
  void generateParticle(int index, int colour) override;
};
