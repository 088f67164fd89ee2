#include "game/gameplay/Effects.h"

bool BaseEffect::update(float seconds) {
  timeLeft -= seconds;
  return timeLeft > 0.0f;
}

void BaseEffect::paint(VUZ::Legacy::Graphics*) {}

MsgEffect::MsgEffect(float x, float y, const VUZ::Types::String& text, float duration, int colour,
                     float speed)
    : BaseEffect(EFF_MSG, x, y, duration, colour), text(text), speed(speed) {}

bool MsgEffect::update(float seconds) {
  y -= speed * seconds;
  return BaseEffect::update(seconds);
}

EffHandler::~EffHandler() {
  killEffects();
}

void EffHandler::addEffect(BaseEffect* effect) {
  if (effect != nullptr) effects.Add(effect);
}

void EffHandler::updateEffects(float seconds) {
  for (int i = 0; i < effects.Length();) {
    if (!effects[i]->update(seconds)) {
      delete effects[i];
      effects.RemoveNo(i);
    } else {
      ++i;
    }
  }
}

void EffHandler::paintEffects(VUZ::Legacy::Graphics* graphics) {
  for (int i = 0; i < effects.Length(); ++i) effects[i]->paint(graphics);
}

void EffHandler::killEffects() {
  for (int i = 0; i < effects.Length(); ++i) delete effects[i];
  effects.clear();
}

BaseEffect* EffHandler::LastOf(EffectType type) const {
  for (int i = effects.Length() - 1; i >= 0; --i) {
    if (effects[i]->type == type) return effects[i];
  }
  return nullptr;
}
