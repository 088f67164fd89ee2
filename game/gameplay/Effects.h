// The on-screen effects of a round: the one owning list (EffHandler) and the effects the round
// starts (score pop-ups and messages, feathers, animations, particles, light beams). Each effect
// here carries what it was started with and lives for its duration; their drawing comes with the
// round's painting. Users create an effect with new and hand it to addEffect, which owns it.
// Stands on the engine's String and Array.
#pragma once

#include "vuz/types/Array.h"
#include "vuz/types/String.h"

namespace VUZ::Legacy {
class Graphics;
}

enum EffectType {
  EFF_MSG = 0,
  EFF_BLOW = 1,
  EFF_FEATHER = 2,
  EFF_ANIM = 3,
  EFF_PARTICLE = 4,
  EFF_SHORT_LIGHT = 5,
};

class BaseEffect {
 public:
  BaseEffect(EffectType type, float x, float y, float duration, int colour)
      : type(type), x(x), y(y), duration(duration), timeLeft(duration), colour(colour) {}
  virtual ~BaseEffect() = default;
  // Advances the effect; false once it has ended (the handler then deletes it).
  virtual bool update(float seconds);
  virtual void paint(VUZ::Legacy::Graphics* graphics);
  // The effect follows the card (row, card) of the board while it lives.
  void followCard(int row, int card) {
    followRow = row;
    followIndex = card;
  }

  EffectType type;
  float x;
  float y;
  float duration;
  float timeLeft;
  int colour;
  int followRow = -1;
  int followIndex = -1;
};

// A text that rises from (x, y) at `speed` pixels per second (score pop-ups, combo messages).
class MsgEffect : public BaseEffect {
 public:
  MsgEffect(float x, float y, const VUZ::Types::String& text, float duration, int colour, float speed);
  bool update(float seconds) override;
  VUZ::Types::String text;
  float speed;
};

// A text of the text packs blown up at (x, y) (start message, battery messages).
class MsgBlow : public BaseEffect {
 public:
  MsgBlow(float x, float y, int textId, float duration, int colour, int kind = 0)
      : BaseEffect(EFF_BLOW, x, y, duration, colour), textId(textId), kind(kind) {}
  int textId;
  int kind;
};

class EffFeather : public BaseEffect {
 public:
  EffFeather(float x, float y, int colour, float scale, int kind)
      : BaseEffect(EFF_FEATHER, x, y, 1.0f, colour), scale(scale), kind(kind) {}
  float scale;
  int kind;
};

class AnimEffect : public BaseEffect {
 public:
  AnimEffect(float x, float y, int anim, int colour) : BaseEffect(EFF_ANIM, x, y, 0.5f, colour), anim(anim) {}
  int anim;
};

class EffParticle : public BaseEffect {
 public:
  EffParticle(float x, float y, int kind, int count, int colour, float duration)
      : BaseEffect(EFF_PARTICLE, x, y, duration, colour), kind(kind), count(count) {}
  int kind;
  int count;
};

class EffShortLight : public BaseEffect {
 public:
  EffShortLight(float x1, float y1, float x2, float y2, float duration)
      : BaseEffect(EFF_SHORT_LIGHT, x1, y1, duration, -1), x2(x2), y2(y2) {}
  float x2;
  float y2;
};

class EffHandler {
 public:
  EffHandler() = default;
  ~EffHandler();
  EffHandler(const EffHandler&) = delete;
  EffHandler& operator=(const EffHandler&) = delete;

  // Takes ownership; null is ignored.
  void addEffect(BaseEffect* effect);
  void updateEffects(float seconds);
  void paintEffects(VUZ::Legacy::Graphics* graphics);
  void killEffects();
  int Count() const { return effects.Length(); }
  // The most recent effect of that type still alive, or null.
  BaseEffect* LastOf(EffectType type) const;

  VUZ::Types::Array<BaseEffect*> effects;
};
