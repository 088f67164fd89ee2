// Object2D: one playing animation of a sprite bank: a position, the current animation and step,
// timers advanced in seconds, flip flags, a scale and a visibility switch. Screens, widgets and the
// game make one per animated sprite, call Update with the frame time and Paint with the 2D context.
// Stands on Rarazuv (not owned; it must outlive the sprite) and Graphics.
#pragma once

#include <cstdint>

namespace VUZ::Legacy {

class Graphics;
class Rarazuv;

class Object2D {
 public:
  // Frames per second of the banks' step durations: a duration d lasts d / m_mmgfps seconds.
  static float m_mmgfps;

  Object2D(Rarazuv* bank, int textureIndex, int remap);
  ~Object2D();
  Object2D(const Object2D&) = delete;
  Object2D& operator=(const Object2D&) = delete;

  // Animation a from its first step; nothing when a is already playing.
  void SetAnim(int a);
  // The current animation from its first step.
  void ResetAnim();
  int GetAnim() const { return m_nAnim; }
  int GetStep() const { return m_nStep; }

  // Advances the timers by seconds and moves through the steps.
  void Update(float seconds);
  // The animation has run past its last step (or holds on a step without duration) and no time
  // has been added since.
  bool IsAnimEnded() const { return m_bEnded && m_fAnimTime == 0.0f; }

  void MoveTo(float x, float y) {
    m_fX = x;
    m_fY = y;
  }
  void UpdatePositionFromOffset() {}

  // Draws the current step, or with timeOffset != 0 the step the animation would show that many
  // seconds later; the frame's anchor lands on the position, scaled about it.
  void Paint(Graphics* graphics, int color, float timeOffset);
  void Paint(Graphics* graphics, float x, float y, int color);
  void Paint(Graphics* graphics, float x, float y, int color, float timeOffset);

  // The step `seconds` ahead of the current one; changes nothing.
  int getAnimFrameByOffsetTime(float seconds) const;

  void SetFlag(int bits) { m_nFlags |= static_cast<uint32_t>(bits); }
  void ClearFlag(int bits) { m_nFlags &= ~static_cast<uint32_t>(bits); }
  uint32_t GetFlags() const { return m_nFlags; }
  void SetScaling(float sx, float sy) {
    m_fScaleX = sx;
    m_fScaleY = sy;
  }
  float GetScaleX() const { return m_fScaleX; }
  float GetScaleY() const { return m_fScaleY; }
  void SetVisible(bool visible) { m_bVisible = visible; }
  bool IsVisible() const { return m_bVisible; }

  // Bounds of the current step's frame (left, top, right, bottom), computed on the first call and
  // kept from then on.
  const float* GetRect();

  float m_fX = 0.0f;
  float m_fY = 0.0f;
  float m_fPrevX = 0.0f;
  float m_fPrevY = 0.0f;
  bool m_bEnded = false;
  Rarazuv* m_pBank = nullptr;
  uint32_t m_nTexture = 0;
  int32_t m_nAnim = -1;
  float m_fStepTime = 0.0f;
  float m_fAnimTime = 0.0f;
  uint32_t m_nRemap = 0;
  uint32_t m_nFlags = 0;
  bool m_bRectDirty = true;
  float* m_pRect = nullptr;
  float m_fScaleX = 1.0f;
  float m_fScaleY = 1.0f;
  bool m_bVisible = true;
  int32_t m_nStep = 0;

 private:
  // Duration of a step of the current animation in seconds; -1 when it does not exist.
  float stepSeconds(int step) const;
  int stepCount() const;
};

}  // namespace VUZ::Legacy
