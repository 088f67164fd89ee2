// The short-lived effects drawn over (or behind) every screen of the game: rising score texts
// (MsgEffect), pop-up banners (MsgBlow), feather bursts (EffFeather), particle bursts and the
// background leaves (EffParticle), sprite animations on a bird (AnimEffect), the zap beams along
// the player's drags (EffLaser) and short light beams (EffShortLight). One EffHandler owns every
// live effect (the game's effHandler); users create an effect with new and hand it to addEffect.
// Stands on the engine's 2D context, sprite banks, fonts, splines and the ribbon mesh, and on the
// particle systems of Particles.h.
#pragma once

#include <cstdint>

#include "vuz/types/Array.h"
#include "vuz/types/Color.h"
#include "vuz/types/String.h"

namespace VUZ::Legacy {
class Graphics;
class Object2D;
}  // namespace VUZ::Legacy
namespace VUZ::Math {
class NaturalCubicSpline;
}
namespace VUZ::SimpleMeshes {
class Ribbon;
}

class CParticle;
class CSnow;
class ExampleGame;

// A colour as the 0xAARRGGBB int it was set from.
inline int ArgbOf(const VUZ::Types::Color& c) {
  return static_cast<int>(static_cast<uint32_t>(c.a) << 24 | static_cast<uint32_t>(c.r) << 16 |
                          static_cast<uint32_t>(c.g) << 8 | c.b);
}

// The colour of a 0xAARRGGBB int.
inline VUZ::Types::Color ColorOf(int argb) {
  VUZ::Types::Color c;
  c.SetARGB(argb);
  return c;
}

// The kind of an effect, fixed at construction.
enum EffectType {
  EFF_MSG_LONG = 0,       // MsgEffect with more than 5 characters
  EFF_MSG_SHORT = 1,      // MsgEffect with at most 5 characters
  EFF_LASER = 2,          // zap beam of a touch slot
  EFF_PARTICLE = 3,       // EffParticle
  EFF_FEATHER = 4,        // feather puff of one bird
  EFF_FEATHER_BURST = 5,  // burst of 20 slower feathers
  EFF_BLOW = 6,           // MsgBlow
  EFF_ANIM = 7,           // AnimEffect
  EFF_SHORT_LIGHT = 8,    // EffShortLight
};

class BaseEffect {
 public:
  BaseEffect(float x, float y, float timeLeft, EffectType type, bool front);
  virtual ~BaseEffect() = default;
  BaseEffect(const BaseEffect&) = delete;
  BaseEffect& operator=(const BaseEffect&) = delete;

  // Counts the life down (ended once it is not above 0) and follows the card cell if asked to.
  virtual void Update(float seconds);
  virtual void Render(VUZ::Legacy::Graphics* graphics);
  // Follows the centre of cell [row][index] of the game's board from now on.
  virtual void followCard(int row, int index);
  virtual void Start();
  virtual void End();
  bool isEnded() const { return ended; }

  float timeLeft;
  bool ended = false;
  EffectType type;
  float x;
  float y;
  bool front;
  int followRow = 0;
  int followIndex = 0;
  bool following = false;

 protected:
  // The centre of a board cell; false when there is no game or the cell is out of range.
  static bool cellCentre(int row, int index, float& cx, float& cy);
};

// A text that rises at riseSpeed and blinks, swelling in and fading out over its last half
// second. Steps clear of the long messages already on screen.
class MsgEffect : public BaseEffect {
 public:
  MsgEffect(float x, float y, const VUZ::Types::String& text, float duration, int argb, float riseSpeed);
  void Update(float seconds) override;
  void Render(VUZ::Legacy::Graphics* graphics) override;
  VUZ::Types::String text;
  VUZ::Types::Color colour;
  VUZ::Types::Color baseColour;
  float duration;
  float riseSpeed;
};

// A text of the text packs blown up where it was placed (text 239, the battery banner, on its
// plate).
class MsgBlow : public BaseEffect {
 public:
  MsgBlow(float x, float y, int textId, float duration, int argb);
  void Render(VUZ::Legacy::Graphics* graphics) override;
  VUZ::Types::String text;
  int textId;
  VUZ::Types::Color colour;
  VUZ::Types::Color baseColour;
  float duration;
};

// An animation of the card bank played once at a point (or on a followed card); ends with its
// animation or after 3 seconds.
class AnimEffect : public BaseEffect {
 public:
  AnimEffect(float x, float y, int anim, int argb);
  ~AnimEffect() override;
  void Update(float seconds) override;
  void Render(VUZ::Legacy::Graphics* graphics) override;
  int anim;
  VUZ::Legacy::Object2D* sprite = nullptr;
  VUZ::Types::Color colour;
  VUZ::Types::Color baseColour;
};

// Feathers of one bird (type 4: six fast ones) or a burst of twenty slower ones (type 5).
class EffFeather : public BaseEffect {
 public:
  EffFeather(float x, float y, int argb, float scale, EffectType type);
  ~EffFeather() override;
  void Start() override;
  void Update(float seconds) override;
  void Render(VUZ::Legacy::Graphics* graphics) override;
  CSnow* snow = nullptr;
  VUZ::Types::Color colour;
  float scale;
};

// One particle system by kind: 1 halo, 2 fireworks, 3 leaves (back layer), 5 hypno, 6 confetti;
// any other kind has no system and draws nothing.
class EffParticle : public BaseEffect {
 public:
  EffParticle(float x, float y, int kind, int count, int argb, float duration);
  ~EffParticle() override;
  void Start() override;
  void Update(float seconds) override;
  void Render(VUZ::Legacy::Graphics* graphics) override;
  // Moves the system (not x, y) onto the cell and keeps it there.
  void followCard(int row, int index) override;
  CParticle* system = nullptr;
  int colour;
  int count;
};

// The zap beam of one touch slot: a textured ribbon along a spline through the slot's drag path,
// rebuilt in place every frame. Never ends.
class EffLaser : public BaseEffect {
 public:
  EffLaser(ExampleGame* game, int touch);
  ~EffLaser() override;
  void Start() override;
  void Update(float seconds) override;
  void Render(VUZ::Legacy::Graphics* graphics) override;
  // The width of the beams at a score multiplier: 48 at 1 to 64 at 4 and above.
  static float widthFor(int multiplier);
  // Whether the beam shows this frame (a path, and not hidden by a freeze).
  bool visible() const;
  // The clock all beams share for their texture cycle.
  static float s_animClock;

  int touch;
  ExampleGame* game;
  VUZ::Math::NaturalCubicSpline* spline = nullptr;
  VUZ::SimpleMeshes::Ribbon* ribbon = nullptr;
};

// A straight light beam from (x, y) to (x2, y2) for a short while (the score light).
class EffShortLight : public BaseEffect {
 public:
  EffShortLight(float x1, float y1, float x2, float y2, float duration);
  ~EffShortLight() override;
  void Start() override;
  void Update(float seconds) override;
  void Render(VUZ::Legacy::Graphics* graphics) override;
  VUZ::Math::NaturalCubicSpline* spline = nullptr;
  VUZ::SimpleMeshes::Ribbon* ribbon = nullptr;
  float x2;
  float y2;
  float animClock = 0.0f;
};

inline bool IsMessage(const BaseEffect* e) {
  return e != nullptr && (e->type == EFF_MSG_LONG || e->type == EFF_MSG_SHORT);
}

class EffHandler {
 public:
  EffHandler() = default;
  ~EffHandler();
  EffHandler(const EffHandler&) = delete;
  EffHandler& operator=(const EffHandler&) = delete;

  // Appends the effect and starts it; the handler owns it from now on. Null is ignored.
  void addEffect(BaseEffect* effect);
  // Updates every effect, then ends and deletes those that ended (order kept).
  void updateEffects(float seconds);
  // Ends and deletes every front effect that is not a zap beam (the beams and the leaves stay).
  void killEffects();
  // The largest y among the effects of that type, from 0.
  float getLowest(int kind) const;
  void renderFrontEffects(VUZ::Legacy::Graphics* graphics);
  void renderBackEffects(VUZ::Legacy::Graphics* graphics);
  // Both layers, back first (screens that draw no background between them).
  void paintEffects(VUZ::Legacy::Graphics* graphics);
  int Count() const { return effects.Length(); }
  // The most recent effect of that type still in the list, or null.
  BaseEffect* LastOf(EffectType type) const;
  // The most recent text pop-up (long or short), or null.
  MsgEffect* LastMessage() const;

  VUZ::Types::Array<BaseEffect*> effects;

 private:
  // Removes the first effect `pick` selects, ends and deletes it, and starts again, until none.
  template <typename Pick>
  void removeWhere(Pick pick);
  // The handler being updated or rendered, so that effects removed meanwhile are not touched.
  bool busy_ = false;
};
