/*
 * Draws and ages the short-lived visuals over the board: messages, sprite animations, feathers,
 * particle systems and light beams. EffHandler owns them: addEffect stores an effect and calls
 * Start, updateEffects advances the list and then removes what has ended, and the render calls
 * draw the back layer and the front layer. An effect ends by setting `ended`, normally when
 * BaseEffect::Update has used up its time; it never deletes itself. The flag busy_ covers updating
 * and drawing, so that killing effects from inside either only marks them. Message constructors
 * look through the handler's list to keep clear of long messages already there.
 */
#include "game/gameplay/Effects.h"

#include <cmath>

#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/GameApp.h"
#include "game/gameplay/Particles.h"
#include "game/gameplay/ThemePictures.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextManager.h"
#include "vuz/math/NaturalCubicSpline.h"
#include "vuz/math/Utils.h"
#include "vuz/render/RenderState.h"
#include "vuz/simplemeshes/Ribbon.h"

using VUZ::Math::Utils;
using VUZ::Math::Vector2;
using VUZ::Types::Color;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kBeamSegments = 50;
// The width of a short light, and a laser ribbon's width until its first Update sets one from the
// multiplier.
constexpr float kBeamWidth = 64.0f;
constexpr int kBeamRenderFlags = 176;

// White for the second half of every 160 ms of the life left, the base colour otherwise.
Color Blink(float timeLeft, const Color& base) {
  // With 1.0 s left, 1000 % 160 is 40 and the base colour shows; with 0.9 s left, 900 % 160 is 100
  // and it is white.
  return static_cast<int>(timeLeft * 1000.0f) % 160 >= 80 ? Color::WHITE : base;
}

VUZ::Legacy::Font* LargeFont() {
  GameApp* app = GameApp::Instance();
  return app != nullptr ? app->largeFont : nullptr;
}

// Gives 0 when there is no game, no handler or no long message. The constructors call it before
// their own effect is in the list, so a message does not meet itself.
float LowestLongMessage() {
  ExampleGame* game = ExampleGame::Existing();
  return game != nullptr && game->effHandler != nullptr ? game->effHandler->getLowest(EFF_MSG_LONG) : 0.0f;
}

// Without a text manager, or when the text is empty, the string is built from the id itself.
VUZ::Types::String PackText(int id) {
  VUZ::Legacy::TextManager* texts = VUZ::Legacy::TextManager::getInstance();
  VUZ::Types::String t = texts != nullptr ? texts->GetVUZString(id) : VUZ::Types::String();
  return t.Length() > 0 ? t : VUZ::Types::String(id);
}

}  // namespace

// --- Base ---------------------------------------------------------------------------------------

BaseEffect::BaseEffect(float x, float y, float timeLeft, EffectType type, bool front)
    : timeLeft(timeLeft), type(type), x(x), y(y), front(front) {}

// Writes cx and cy only when it returns true, so a caller passing its own position keeps the last
// good one for a cell off the board.
bool BaseEffect::cellCentre(int row, int index, float& cx, float& cy) {
  ExampleGame* game = ExampleGame::Existing();
  if (game == nullptr || row < 0 || row >= ExampleGame::MAX_ROWS || index < 0 ||
      index >= ExampleGame::ROW_CARDS)
    return false;
  const VUZ::Types::RRect& r = game->board[row][index].rect;
  cx = (r.left + r.right) / 2.0f;
  cy = (r.top + r.bottom) / 2.0f;
  return true;
}

void BaseEffect::Update(float dt) {
  timeLeft -= dt;
  // Written as a negated test so that a time that is not a number ends the effect as well.
  if (!(timeLeft > 0.0f)) ended = true;
  // Looked up again on each update, so the effect stays with its cell as the cell's rectangle
  // moves.
  if (following) cellCentre(followRow, followIndex, x, y);
}

void BaseEffect::Render(VUZ::Legacy::Graphics*) {}

void BaseEffect::followCard(int row, int index) {
  followRow = row;
  followIndex = index;
  following = true;
  cellCentre(row, index, x, y);
}

// Called by addEffect once the effect is in the list. Derived classes set up here what needs the
// final position.
void BaseEffect::Start() {}

// Called by removeWhere just before the effect leaves the list. Effects still there when the
// handler is destroyed are deleted without it.
void BaseEffect::End() {}

// --- Messages -----------------------------------------------------------------------------------

MsgEffect::MsgEffect(float x, float y, const VUZ::Types::String& text, float duration, int argb,
                     float riseSpeed)
    : BaseEffect(x, y, duration, text.Length() <= 5 ? EFF_MSG_SHORT : EFF_MSG_LONG, true),
      text(text),
      colour(ColorOf(argb)),
      baseColour(ColorOf(argb)),
      duration(duration),
      riseSpeed(riseSpeed) {
  // Keeps 40 units between this message and the lowest long one: with that at 300, a message meant
  // for 320 moves to 340. With none, `lowest` is 0 and only a y within 40 of the top edge changes.
  // Short messages, of up to 5 characters, are moved too but are not counted as obstacles.
  const float lowest = LowestLongMessage();
  if (std::fabs(this->y - lowest) < 40.0f) this->y = lowest + 40.0f;
}

void MsgEffect::Update(float dt) {
  BaseEffect::Update(dt);
  // y grows downwards, so a positive speed makes the message rise.
  y -= riseSpeed * dt;
}

void MsgEffect::Render(VUZ::Legacy::Graphics* g) {
  VUZ::Legacy::Font* font = LargeFont();
  if (g == nullptr || text.Equals("0")) return;
  const float e = duration - timeLeft;
  // Grows quickly at first and then ever more slowly towards full size: 0.01 at the start, and
  // about 0.5 after 0.05 s, where atan(1) is half of the limit.
  const float s = 0.01f + 0.99f * std::atan(20.0f * e) / (kPi / 2.0f);
  colour = Blink(timeLeft, baseColour);
  // Alpha falls from 255 to 0 during the last half second. It is set after Blink, which replaces
  // the whole colour.
  colour.a =
      static_cast<uint8_t>(static_cast<int>(Utils::interpolate(255.0f, 0.0f, duration - 0.5f, e, duration)));
  if (font == nullptr) return;
  const int w = VUZ::Common::HardwareDevice::GetScreenWidth() - 50;
  // Shifts by half the scaled box, so the text grows around (x, y). On a screen 800 wide the box
  // is 750 by 100, and at scale 0.5 its corner lies 187.5 left of x and 25 above y.
  g->PushTransform(x - s * w / 2.0f, y - s * 100.0f / 2.0f, s, s, 0.0f);
  font->DrawTextInBox(g, text.toCharArray(), 0, 0, w, 100, 3, 0, ArgbOf(colour));
  g->PopTransform();
}

MsgBlow::MsgBlow(float x, float y, int textId, float duration, int argb)
    : BaseEffect(x, y, duration, EFF_BLOW, true),
      text(PackText(textId)),
      textId(textId),
      colour(ColorOf(argb)),
      baseColour(ColorOf(argb)),
      duration(duration) {
  // The same rule as in MsgEffect, with a gap of 20. Blows have a type of their own that is not
  // looked at here, so two of them do not push each other apart.
  const float lowest = LowestLongMessage();
  if (std::fabs(this->y - lowest) < 20.0f) this->y = lowest + 20.0f;
}

void MsgBlow::Render(VUZ::Legacy::Graphics* g) {
  if (g == nullptr || text.Equals("0")) return;
  VUZ::Legacy::Font* font = LargeFont();
  ExampleGame* game = ExampleGame::Existing();
  const float e = duration - timeLeft;
  colour = Blink(timeLeft, baseColour);
  // Text 239 has its own look: frame 40 of the background bank behind the words, half the scale in
  // multiplayer, and a fade.
  if (textId == 239) {
    float s = 0.01f + 1.24f * std::atan(5.0f * e) / (kPi / 2.0f);
    if (game != nullptr && game->isMultiplayer) s /= 2.0f;
    // Measured on the time left, not the time passed, so the message fades in: alpha is 0 at the
    // start and reaches 255 when 0.8 s remain. With a duration of 2 s it is about half at 1.4 s
    // left.
    colour.a =
        static_cast<uint8_t>(static_cast<int>(Utils::interpolate(255.0f, 0.0f, 0.8f, timeLeft, duration)));
    // Moves the origin to (x, y), so the picture and the words below are placed relative to it.
    g->PushTransform(x, y, s, s, 0.0f);
    if (game != nullptr && game->bgBank != nullptr)
      game->bgBank->PaintFramef(g, 40, 0.0f, 29.0f, 0, true, ArgbOf(colour));
    if (font != nullptr) font->DrawStringS(g, text, 0, 0, 3, s, ArgbOf(colour));
    g->PopTransform();
    return;
  }
  // The other texts grow towards twice the size and pass 1.0 after about 0.2 s. They are drawn at
  // screen coordinates, without a transform.
  const float s = 0.01f + 1.99f * std::atan(5.0f * e) / (kPi / 2.0f);
  if (font != nullptr)
    font->DrawStringS(g, text, static_cast<int>(x), static_cast<int>(y), 3, s, ArgbOf(colour));
}

// --- Animation on a bird ------------------------------------------------------------------------

AnimEffect::AnimEffect(float x, float y, int anim, int argb)
    : BaseEffect(x, y, 3.0f, EFF_ANIM, true), anim(anim), colour(ColorOf(argb)), baseColour(ColorOf(argb)) {
  // Without a game or its card bank there is no sprite: the effect draws nothing and ends when its
  // 3 s are over.
  ExampleGame* game = ExampleGame::Existing();
  if (game != nullptr && game->cardBank != nullptr) {
    sprite = new VUZ::Legacy::Object2D(game->cardBank, game->cardBank->GetImage(), 0);
    sprite->SetAnim(anim);
    sprite->ResetAnim();
  }
}

AnimEffect::~AnimEffect() {
  delete sprite;
}

void AnimEffect::Update(float dt) {
  BaseEffect::Update(dt);
  if (sprite == nullptr) return;
  sprite->Update(dt);
  // The effect ends with its animation or after 3 s, whichever comes first.
  if (sprite->IsAnimEnded()) ended = true;
}

void AnimEffect::Render(VUZ::Legacy::Graphics* g) {
  if (sprite != nullptr && g != nullptr) sprite->Paint(g, x, y, ArgbOf(colour), 0.0f);
}

// --- Feathers and particles ---------------------------------------------------------------------

EffFeather::EffFeather(float x, float y, int argb, float scale, EffectType type)
    : BaseEffect(x, y, 3.5f, type, true), snow(new CSnow()), colour(ColorOf(argb)), scale(scale) {}

EffFeather::~EffFeather() {
  delete snow;
}

void EffFeather::Start() {
  // Render scales the whole system, so the start point is divided by the scale first: x = 300 at
  // scale 0.5 becomes 600, which is drawn at 300. A scale of 0 is replaced by 1 to avoid the
  // division. The point is read only here, so later changes of x and y do not move the feathers.
  const float s = scale != 0.0f ? scale : 1.0f;
  if (type == EFF_FEATHER)
    snow->Init(6, x / s, y / s, ArgbOf(colour), 4);
  else
    snow->Init(20, x / s, y / s, ArgbOf(colour), 0);
}

void EffFeather::Update(float dt) {
  BaseEffect::Update(dt);
  snow->Update(dt);
}

void EffFeather::Render(VUZ::Legacy::Graphics* g) {
  if (g == nullptr) return;
  g->PushScale(scale, scale);
  snow->Render(g);
  g->PopTransform();
}

// Kind 3 goes to the back layer, which killEffects passes over; the other kinds are drawn in
// front.
EffParticle::EffParticle(float x, float y, int kind, int count, int argb, float duration)
    : BaseEffect(x, y, duration, EFF_PARTICLE, kind != 3), colour(argb), count(count) {
  switch (kind) {
    case 1:
      system = new CHalo();
      break;
    case 2:
      system = new CFireworks();
      break;
    case 3:
      system = new CLeafs();
      break;
    case 5:
      system = new CHypno();
      break;
    case 6:
      system = new CConfetti();
      break;
    // A kind without a system, such as 4, leaves the pointer null; the effect then lives out its
    // duration and draws nothing.
    default:
      break;
  }
}

EffParticle::~EffParticle() {
  delete system;
}

void EffParticle::Start() {
  if (system != nullptr) system->Init(count, x, y, colour);
}

void EffParticle::Update(float dt) {
  BaseEffect::Update(dt);
  if (system == nullptr) return;
  float cx = 0.0f;
  float cy = 0.0f;
  // The base update has moved x and y already, but the system holds its own position and has to be
  // told. It stays where it is when the cell is off the board.
  if (following && cellCentre(followRow, followIndex, cx, cy)) system->setPosition(cx, cy);
  system->Update(dt);
}

void EffParticle::Render(VUZ::Legacy::Graphics* g) {
  if (system != nullptr) system->Render(g);
}

// Moves the system at once if it has one; x and y follow at the next Update.
void EffParticle::followCard(int row, int index) {
  followRow = row;
  followIndex = index;
  following = true;
  float cx = 0.0f;
  float cy = 0.0f;
  if (system != nullptr && cellCentre(row, index, cx, cy)) system->setPosition(cx, cy);
}

// --- Beams --------------------------------------------------------------------------------------

float EffLaser::s_animClock = 0.0f;

// The one second of life given here does not run down, because Update leaves out the base class's.
EffLaser::EffLaser(ExampleGame* game, int touch)
    : BaseEffect(0.0f, 0.0f, 1.0f, EFF_LASER, true),
      touch(touch),
      game(game),
      spline(new VUZ::Math::NaturalCubicSpline()),
      ribbon(new VUZ::SimpleMeshes::Ribbon(spline, kBeamSegments, kBeamWidth)) {}

EffLaser::~EffLaser() {
  // The ribbon was built on the spline, so it goes first.
  delete ribbon;
  delete spline;
}

void EffLaser::Start() {
  ribbon->GetRenderState()->SetRenderFlags(kBeamRenderFlags);
}

// Multiplier 1 gives 48 and 4 gives 64; 2 lies a third of the way, at about 53.3.
float EffLaser::widthFor(int multiplier) {
  return Utils::interpolate(48.0f, 64.0f, 1.0f, static_cast<float>(multiplier), 4.0f);
}

bool EffLaser::visible() const {
  if (game == nullptr || touch < 0 || touch >= ExampleGame::TOUCH_SLOTS) return false;
  const int n = game->touchSlot[touch].count;
  if (n <= 0) return false;
  const int row = game->getSlideAt(game->touchPaths[touch][n - 1].y);
  // While the game is frozen, the beam shows only if its latest touch point is on a frosted row or
  // on no row at all.
  return !(game->isFrozen() && row >= 0 && !game->isFrosted(row));
}

void EffLaser::Update(float dt) {
  if (!visible()) return;
  const int n = game->touchSlot[touch].count;
  const auto& path = game->touchPaths[touch];
  // The curve is rebuilt from the touch path each time, as the path can grow, shrink or start anew
  // between updates.
  spline->ClearAllPoints();
  for (int i = 0; i < n && i < path.Length(); ++i) spline->AddPoint(path[i], false);
  if (n == 2) {
    // Folded back onto the midpoint: the curve runs to the second point and returns halfway.
    spline->AddPoint(Vector2((path[0].x + path[1].x) / 2.0f, (path[0].y + path[1].y) / 2.0f));
  }
  spline->RegenerateSplines();
  ribbon->SetSpline(spline, kBeamSegments, widthFor(game->multiplier), -1);
  // One clock serves all lasers: each visible one advances it, and each takes its picture from it.
  s_animClock += 45.0f * dt;
  ribbon->GetRenderState()->CreateTexture(theme::kZapBeamFirst +
                                          static_cast<int>(s_animClock) % theme::kZapBeamFrames);
}

void EffLaser::Render(VUZ::Legacy::Graphics* g) {
  // Visibility is asked again because the touch may have ended since the last Update.
  if (g == nullptr || !visible()) return;
  g->EnableAdditive(true);
  g->Flush(ribbon);
  g->EnableAdditive(false);
}

EffShortLight::EffShortLight(float x1, float y1, float x2, float y2, float duration)
    : BaseEffect(x1, y1, duration, EFF_SHORT_LIGHT, true),
      spline(new VUZ::Math::NaturalCubicSpline()),
      ribbon(new VUZ::SimpleMeshes::Ribbon(spline, kBeamSegments, kBeamWidth)),
      x2(x2),
      y2(y2) {}

EffShortLight::~EffShortLight() {
  delete ribbon;
  delete spline;
}

void EffShortLight::Start() {
  ribbon->GetRenderState()->SetRenderFlags(kBeamRenderFlags);
}

void EffShortLight::Update(float dt) {
  // The base update runs the time down and, when a card is followed, moves the first end; x2 and
  // y2 stay where they were given.
  BaseEffect::Update(dt);
  spline->ClearAllPoints();
  spline->AddPoint(Vector2(x, y), false);
  // The midpoint gives the spline a third point on the straight line: from (0, 0) to (100, 40) it
  // is (50, 20).
  spline->AddPoint(Vector2((x + x2) / 2.0f, (y + y2) / 2.0f));
  spline->AddPoint(Vector2(x2, y2), false);
  spline->RegenerateSplines();
  ribbon->SetSpline(spline, kBeamSegments, kBeamWidth, -1);
  // Each short light has its own clock, so its pictures start from the first one.
  animClock += 25.0f * dt;
  ribbon->GetRenderState()->CreateTexture(theme::kShortLightFirst +
                                          static_cast<int>(animClock) % theme::kShortLightFrames);
}

void EffShortLight::Render(VUZ::Legacy::Graphics* g) {
  if (g == nullptr) return;
  // Additive drawing is switched off again after the flush, so that what is drawn next is not
  // affected.
  g->EnableAdditive(true);
  g->Flush(ribbon);
  g->EnableAdditive(false);
}

// --- Handler ------------------------------------------------------------------------------------

EffHandler::~EffHandler() {
  killEffects();
  // The beams and the back layer go with the handler.
  for (int i = 0; i < effects.Length(); ++i) delete effects[i];
  effects.clear();
}

// Takes ownership of the effect. One added during updateEffects gets its first Update in the same
// pass, since the loop reads the length afresh.
void EffHandler::addEffect(BaseEffect* effect) {
  if (effect == nullptr) return;
  effects.Add(effect);
  effect->Start();
}

template <typename Pick>
void EffHandler::removeWhere(Pick pick) {
  // The search starts again after each removal, so no index is used on a list that has shifted.
  // End() runs while `found` is still needed, so it must not add or remove effects ahead of that
  // place.
  for (;;) {
    int found = -1;
    for (int i = 0; i < effects.Length(); ++i) {
      if (effects[i] != nullptr && pick(effects[i])) {
        found = i;
        break;
      }
    }
    if (found < 0) return;
    BaseEffect* effect = effects[found];
    effect->End();
    effects.RemoveNo(found);
    delete effect;
  }
}

void EffHandler::updateEffects(float dt) {
  // A call from inside an update or a drawing is ignored, so effects are not aged twice.
  if (busy_) return;
  busy_ = true;
  // Bounds are read afresh each step: an effect's update may add effects (or kill some, which
  // then only marks them, see killEffects).
  for (int i = 0; i < effects.Length(); ++i) {
    if (effects[i] != nullptr) effects[i]->Update(dt);
  }
  busy_ = false;
  // Removal waits until the loop is over and busy_ is cleared; deleting earlier could free an
  // effect whose Update is still running.
  removeWhere([](BaseEffect* e) { return e->isEnded(); });
}

void EffHandler::killEffects() {
  // Lasers and the back layer survive: a laser follows a touch, not a lifetime.
  auto selected = [](BaseEffect* e) { return e->front && e->type != EFF_LASER; };
  if (busy_) {
    // Called from inside an update or a drawing: the effects are marked and go after it.
    for (int i = 0; i < effects.Length(); ++i) {
      if (effects[i] != nullptr && selected(effects[i])) effects[i]->ended = true;
    }
    return;
  }
  removeWhere(selected);
}

// The lowest on screen is the largest y. The search starts at 0, so effects above the top edge do
// not count and an empty result is 0.
float EffHandler::getLowest(int kind) const {
  float lowest = 0.0f;
  for (int i = 0; i < effects.Length(); ++i) {
    if (effects[i] != nullptr && effects[i]->type == kind && effects[i]->y > lowest) lowest = effects[i]->y;
  }
  return lowest;
}

void EffHandler::renderFrontEffects(VUZ::Legacy::Graphics* g) {
  // The old value is put back instead of false, so drawing from within an update does not lift
  // that update's guard.
  const bool was = busy_;
  busy_ = true;
  for (int i = 0; i < effects.Length(); ++i) {
    if (effects[i] != nullptr && effects[i]->front && !effects[i]->isEnded()) effects[i]->Render(g);
  }
  busy_ = was;
}

void EffHandler::renderBackEffects(VUZ::Legacy::Graphics* g) {
  const bool was = busy_;
  busy_ = true;
  for (int i = 0; i < effects.Length(); ++i) {
    if (effects[i] != nullptr && !effects[i]->front && !effects[i]->isEnded()) effects[i]->Render(g);
  }
  busy_ = was;
}

void EffHandler::paintEffects(VUZ::Legacy::Graphics* g) {
  // The back layer is drawn first, so the front effects cover it.
  renderBackEffects(g);
  renderFrontEffects(g);
}

// Searches from the end, so the effect added last is found first; null when there is none of the
// type.
BaseEffect* EffHandler::LastOf(EffectType type) const {
  for (int i = effects.Length() - 1; i >= 0; --i) {
    if (effects[i] != nullptr && effects[i]->type == type) return effects[i];
  }
  return nullptr;
}

MsgEffect* EffHandler::LastMessage() const {
  for (int i = effects.Length() - 1; i >= 0; --i) {
    // IsMessage has to come first: the cast itself checks nothing.
    if (IsMessage(effects[i])) return static_cast<MsgEffect*>(effects[i]);
  }
  return nullptr;
}
