// Object2D: timed playback of one sprite bank animation. See Object2D.h.
#include "vuz/legacy/Object2D.h"

#include <cmath>

#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/types/String.h"

namespace VUZ::Legacy {

// Steps a sprite through one animation of a Rarazuv bank and draws the step it has reached. Update
// adds frame time to two timers and moves m_nStep on, wrapping to step 0 after the last; Paint
// hands the current step, or one predicted from a time offset, to the bank. Durations, frames and
// step flags are looked up in the bank on each call, while position, timers and scale live in the
// sprite.
float Object2D::m_mmgfps = 30.0f;

Object2D::Object2D(Rarazuv* bank, int textureIndex, int remap)
    : m_pBank(bank), m_nTexture(static_cast<uint32_t>(textureIndex)), m_nRemap(static_cast<uint32_t>(remap)) {
  m_pRect = new float[4]();
  // m_nAnim starts at -1, so this call passes SetAnim's equality test and resets the timers.
  SetAnim(0);
}

Object2D::~Object2D() {
  SAFE_DEL_ARR(m_pRect);
}

void Object2D::SetAnim(int a) {
  if (a == m_nAnim) return;
  m_nAnim = a;
  ResetAnim();
}

void Object2D::ResetAnim() {
  m_nStep = 0;
  m_fStepTime = 0.0f;
  m_fAnimTime = 0.0f;
  m_bEnded = false;
}

int Object2D::stepCount() const {
  return m_pBank != nullptr ? m_pBank->GetAnimStepCount(m_nAnim) : 0;
}

float Object2D::stepSeconds(int step) const {
  if (m_pBank == nullptr || !m_pBank->IsValidStep(m_nAnim, step)) return -1.0f;
  return static_cast<float>(m_pBank->GetAnimStepDuration(m_nAnim, step)) / m_mmgfps;
}

void Object2D::Update(float seconds) {
  m_fPrevX = m_fX;
  m_fPrevY = m_fY;
  // An animation without steps has nothing to advance.
  if (m_pBank == nullptr || !m_pBank->IsValidStep(m_nAnim, m_nStep)) return;
  const int duration = m_pBank->GetAnimStepDuration(m_nAnim, m_nStep);
  if (duration == 0) {
    // A step without duration holds for ever.
    m_fAnimTime = 0.0f;
    // With m_fAnimTime at 0, IsAnimEnded stays true for as long as the step holds.
    m_bEnded = true;
    return;
  }
  m_fAnimTime += seconds;
  m_fStepTime += seconds;
  // At most one step passes per call and the surplus is dropped: at 30 frames per second a
  // duration of 3 lasts 0.1 s, yet Update(0.25) moves on by one step.
  if (m_fStepTime >= static_cast<float>(duration) / m_mmgfps) {
    m_fStepTime = 0.0f;
    m_nStep += 1;
    if (m_nStep >= stepCount()) {
      m_nStep = 0;
      m_fStepTime = 0.0f;
      m_fAnimTime = 0.0f;
      // m_bEnded stays set while the animation loops; IsAnimEnded turns false once an Update
      // leaves time in m_fAnimTime.
      m_bEnded = true;
    }
  }
}

int Object2D::getAnimFrameByOffsetTime(float seconds) const {
  const int count = stepCount();
  if (count <= 0 || m_nStep < 0 || m_nStep >= count) return m_nStep;
  // A whole pass over the steps ends where it started: only the remainder needs walking.
  float total = 0.0f;
  for (int s = 0; s < count; ++s) total += stepSeconds(s);
  if (total > 0.0f && seconds > total) seconds = std::fmod(seconds, total);

  int step = m_nStep;
  float stepTime = m_fStepTime;
  // Steps passed without taking time; a whole pass of them means no step lasts at all.
  int idle = 0;
  while (seconds > 0.0f && idle < count) {
    const float d = stepSeconds(step);
    // With two steps of 0.1 s, 0.05 s spent in step 0 and 0.1 s to look ahead, stepTime becomes
    // 0.15, so step 1 is returned.
    const float take = seconds < d ? seconds : d;
    stepTime += take;
    seconds -= take;
    idle = take > 0.0f ? 0 : idle + 1;
    if (stepTime >= d) {
      stepTime -= d;
      step = step + 1 < count ? step + 1 : 0;
    }
  }
  return step;
}

void Object2D::Paint(Graphics* graphics, int color, float timeOffset) {
  if (!m_bVisible || m_pBank == nullptr || graphics == nullptr) return;
  // The bank keeps one current image, so each sprite sets its own before drawing.
  m_pBank->SetImage(static_cast<int>(m_nTexture));
  graphics->PushScale(m_fScaleX, m_fScaleY);
  const int step = timeOffset == 0.0f ? m_nStep : getAnimFrameByOffsetTime(timeOffset);
  // Dividing by the scale keeps the anchor on the position while the frame scales about it.
  m_pBank->PaintAnimFrame(graphics, m_nAnim, step, m_fX / m_fScaleX, m_fY / m_fScaleY,
                          static_cast<int>(m_nFlags), color);
  graphics->PopTransform();
}

void Object2D::Paint(Graphics* graphics, float x, float y, int color) {
  MoveTo(x, y);
  Paint(graphics, color, 0.0f);
}

void Object2D::Paint(Graphics* graphics, float x, float y, int color, float timeOffset) {
  MoveTo(x, y);
  Paint(graphics, color, timeOffset);
}

const float* Object2D::GetRect() {
  if (m_bRectDirty) {
    m_bRectDirty = false;
    float left = m_fX;
    float top = m_fY;
    float width = 0.0f;
    float height = 0.0f;
    if (m_pBank != nullptr && m_pBank->IsValidStep(m_nAnim, m_nStep)) {
      const int f = m_pBank->GetAnimStepFrame(m_nAnim, m_nStep);
      // Flips on the sprite and on the step cancel out. Mirrored, the anchor counts from the right
      // edge: width 40, anchor 10 and x 100 give left 70, against 90 unflipped.
      const bool flipped =
          ((m_nFlags ^ static_cast<uint32_t>(m_pBank->GetAnimStepFlags(m_nAnim, m_nStep))) & 1) != 0;
      width = static_cast<float>(m_pBank->GetFrameWidth(f));
      height = static_cast<float>(m_pBank->GetFrameHeight(f));
      const float anchorX = static_cast<float>(m_pBank->GetFramePosX(f));
      left = flipped ? m_fX - (width - anchorX) : m_fX - anchorX;
      top = m_fY - static_cast<float>(m_pBank->GetFramePosY(f));
    }
    m_pRect[0] = left;
    m_pRect[1] = top;
    m_pRect[2] = left + width;
    m_pRect[3] = top + height;
  }
  return m_pRect;
}

}  // namespace VUZ::Legacy
