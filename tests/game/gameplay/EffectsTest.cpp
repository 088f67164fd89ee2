// The effect handler and its effects: ownership and the order kept by removal, killEffects
// sparing the beams and the leaves, message stacking, "0" never drawn, the beams' widths and
// their spline through the drag (a two-point drag folded back without NaN), the freeze hiding
// them, and an AnimEffect ending with its animation or after 3 s.
#include <cmath>
#include <string>
#include <vector>

#include "game/gameplay/Effects.h"
#include "game/gameplay/Particles.h"
#include "tests/game/gameplay/GameTestSupport.h"
#include "tests/support/RoundArt.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/math/NaturalCubicSpline.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/VertexData.h"
#include "vuz/simplemeshes/Ribbon.h"

namespace gametest {
namespace {

// Gives the tests direct access to the game's effect handler, so they can add effects, step time
// by chosen amounts and compare the list that is left. An added effect belongs to the handler,
// which deletes it when it ends or is killed, so a raw pointer kept by a test is good only until
// then. An effect that is built but not added stays with the test. Types() reads the list front to
// back and so shows its order as well as its content.
class Effects : public GameTest {
 protected:
  EffHandler& handler() { return *game()->effHandler; }
  std::vector<int> Types() {
    std::vector<int> t;
    for (int i = 0; i < handler().effects.Length(); ++i) t.push_back(handler().effects[i]->type);
    return t;
  }
};

// An effect that records its End and can kill the others from inside its own Update.
class Probe : public BaseEffect {
 public:
  // Passes itself off as a long message, a type killEffects does not spare. The flag behind
  // `ended` has to outlive the probe, because End writes through it whenever the handler lets the
  // probe go.
  Probe(float life, bool* ended, EffHandler* killer = nullptr)
      : BaseEffect(0.0f, 0.0f, life, EFF_MSG_LONG, true), ended_(ended), killer_(killer) {}
  void Update(float dt) override {
    BaseEffect::Update(dt);
    // Runs while the handler is still inside its own update loop, so the list changes under the
    // iteration, this probe included.
    if (killer_ != nullptr) killer_->killEffects();
  }
  void End() override { *ended_ = true; }

 private:
  bool* ended_;
  EffHandler* killer_;
};

// Checks that the survivors are the same objects in the same places, not fresh ones of the same
// types.
TEST_F(Effects, KillEffectsKeepsTheFiveBeamsAndTheLeavesInTheirOrder) {
  handler().killEffects();
  game()->createStandingEffects();
  game()->createStandingEffects();  // once only
  handler().addEffect(new MsgEffect(10, 300, "Combo!", 1.0f, -1, 120.0f));
  handler().addEffect(new MsgEffect(10, 100, "+5", 1.0f, -1, 120.0f));
  handler().addEffect(new EffFeather(40, 40, -1, 1.0f, EFF_FEATHER_BURST));
  std::vector<BaseEffect*> standing;
  for (int i = 0; i < 6; ++i) standing.push_back(handler().effects[i]);
  // The 2s are the five beams and 3 is the leaves. "Combo!" has six characters and becomes the
  // long type 0, "+5" the short type 1, and the feather burst is 5. Only the last three go in the
  // kill below.
  EXPECT_EQ(Types(), (std::vector<int>{2, 2, 2, 2, 2, 3, 0, 1, 5}));
  handler().killEffects();
  ASSERT_EQ(handler().Count(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(handler().effects[i], standing[i]) << i;
  // The cast is unchecked; it relies on the type list above having shown beams in the first five
  // places. Each beam serves the touch slot of its own index.
  for (int t = 0; t < 5; ++t) EXPECT_EQ(static_cast<EffLaser*>(standing[t])->touch, t);
  EXPECT_FALSE(standing[5]->front) << "the leaves are the back layer";
}

TEST_F(Effects, EndedEffectsGoInTheSameUpdateAndTheRestKeepTheirOrder) {
  handler().killEffects();
  bool endedA = false, endedB = false, endedC = false;
  auto* a = new Probe(1.0f, &endedA);
  auto* b = new Probe(0.0f, &endedB);  // no life: goes in its first update
  auto* c = new Probe(2.0f, &endedC);
  handler().addEffect(a);
  handler().addEffect(b);
  handler().addEffect(c);
  // Effects spared by killEffects may already be in the list, so positions are counted from behind
  // them.
  const int base = handler().Count() - 3;
  handler().updateEffects(0.5f);
  EXPECT_TRUE(endedB);
  ASSERT_EQ(handler().Count(), base + 2);
  EXPECT_EQ(handler().effects[base], a);
  EXPECT_EQ(handler().effects[base + 1], c);
  // The second half second uses up the 1.0 s of a, while c still has 1.0 s of its 2.0 left. From
  // here on a is deleted and must not be read.
  handler().updateEffects(0.5f);
  EXPECT_TRUE(endedA);
  EXPECT_FALSE(endedC);
  // Adding null is ignored: the count below is base + 1, which is c alone.
  handler().addEffect(nullptr);
  EXPECT_EQ(handler().Count(), base + 1);
  handler().killEffects();  // c ends while its flag still exists
  EXPECT_TRUE(endedC);
}

TEST_F(Effects, AnEffectKillingTheOthersDuringTheUpdateTouchesNoDeletedOne) {
  handler().killEffects();
  bool ended[3] = {};
  handler().addEffect(new Probe(5.0f, &ended[0]));
  // The killer sits in the middle, so one victim has already been updated and the other is still
  // to come when the list is emptied. Its own flag is expected to be set too.
  handler().addEffect(new Probe(5.0f, &ended[1], &handler()));
  handler().addEffect(new Probe(5.0f, &ended[2]));
  handler().updateEffects(0.1f);  // under ASan a touched deleted effect fails here
  EXPECT_TRUE(ended[0] && ended[1] && ended[2]);
  // An empty list passes as well. The leaves would fail here, so this holds only while nothing has
  // called createStandingEffects in this test.
  for (int i = 0; i < handler().Count(); ++i) EXPECT_EQ(handler().effects[i]->type, EFF_LASER);
}

TEST_F(Effects, MessagesStepClearOfTheLongOnesAndTakeTheirTypeFromTheirLength) {
  handler().killEffects();
  struct Case {
    const char* text;
    int type;
  };
  // The two texts sit on either side of the limit: five characters are still short, six are long.
  for (const Case& c : {Case{"12345", EFF_MSG_SHORT}, Case{"123456", EFF_MSG_LONG}}) {
    // Lives on the stack and is never added, since the handler would delete it.
    MsgEffect m(0, 0, c.text, 1.0f, -1, 0.0f);
    EXPECT_EQ(m.type, c.type) << c.text;
  }
  // The constructor settles y against the long messages in the handler at that moment, so the
  // order of building and adding matters throughout this test.
  auto* first = new MsgEffect(0, 10, "+5", 1.0f, -1, 0.0f);
  EXPECT_EQ(first->y, 40.0f) << "no long message: lowest is 0, and 10 lies within 40 of it";
  handler().addEffect(first);
  // A blow keeps a gap of 20 instead of 40: from a lowest of 0, 10 is pushed to 20 and 25 is
  // already clear. The "+5" standing at 40 is short and does not count, or 25 would have been
  // moved.
  auto* blow = new MsgBlow(0, 10, 239, 1.0f, -1);
  EXPECT_EQ(blow->y, 20.0f);
  auto* blowClear = new MsgBlow(0, 25, 239, 1.0f, -1);
  EXPECT_EQ(blowClear->y, 25.0f);
  handler().addEffect(blow);
  handler().addEffect(blowClear);
  handler().addEffect(new MsgEffect(0, 100, "Long message", 1.0f, -1, 0.0f));
  EXPECT_EQ(handler().getLowest(EFF_MSG_LONG), 100.0f);
  // 90 lies within 40 of the long message at 100, so it goes to 100 + 40 = 140.
  auto* next = new MsgEffect(0, 90, "Another one", 1.0f, -1, 0.0f);
  EXPECT_EQ(next->y, 140.0f) << "stacked below the long one";
  handler().addEffect(next);
  // The lowest long message is now at 140, and 300 is well clear of it, so y stays as given.
  auto* far = new MsgEffect(0, 300, "Far below", 1.0f, -1, 0.0f);
  EXPECT_EQ(far->y, 300.0f);
  // Never handed to the handler, so the test has to delete it.
  delete far;
  // A type with no effect in the list reports 0, the same value the first message above was
  // stacked against.
  EXPECT_EQ(handler().getLowest(EFF_ANIM), 0.0f);
}

TEST_F(Effects, BeamWidthFollowsTheMultiplier) {
  const struct {
    int multiplier;
    float width;
  } cases[] = {{1, 48.0f}, {2, 53.333f}, {3, 58.667f}, {4, 64.0f}, {6, 64.0f}, {0, 48.0f}};
  // The width grows by 16/3 per multiplier step from 48, so 3 gives 48 + 2 * 5.333 = 58.667. It is
  // held between 48 and 64: 0 gives the width of 1, and 6 that of 4.
  for (const auto& c : cases) EXPECT_NEAR(EffLaser::widthFor(c.multiplier), c.width, 0.01f) << c.multiplier;
}

TEST_F(Effects, FeathersAndParticleEffectsStartTheirSystems) {
  handler().killEffects();
  // A puff of one bird and a burst: their snow starts at the position divided by the scale.
  const struct {
    EffectType type;
    int count, variant;
  } feathers[] = {{EFF_FEATHER, 6, 4}, {EFF_FEATHER_BURST, 20, 0}};
  for (const auto& f : feathers) {
    // With scale 0.5 the position (60, 90) becomes (120, 180) for the snow. The colour has its top
    // bit set and does not fit a positive int, hence the cast.
    auto* e = new EffFeather(60, 90, static_cast<int>(0xFF336699), 0.5f, f.type);
    handler().addEffect(e);
    EXPECT_EQ(e->snow->count, f.count) << f.type;
    EXPECT_EQ(e->snow->variant, f.variant);
    EXPECT_EQ(e->snow->position, VUZ::Math::Vector2(120, 180));
    EXPECT_FLOAT_EQ(e->timeLeft, 3.5f);
  }
  // The particle effects by kind: their system, their layer.
  const struct {
    int kind;
    const char* system;  // null: no system
    bool front;
  } kinds[] = {{1, "halo", true},  {2, "fireworks", true}, {3, "leaves", false}, {4, nullptr, true},
               {5, "hypno", true}, {6, "confetti", true}};
  for (const auto& k : kinds) {
    auto* e = new EffParticle(30, 40, k.kind, 7, -1, 2.0f);
    handler().addEffect(e);
    EXPECT_EQ(e->front, k.front) << k.kind;
    // Has to leave the loop body before the name is built, as a std::string cannot be made from a
    // null pointer.
    if (k.system == nullptr) {
      EXPECT_EQ(e->system, nullptr) << k.kind;
      handler().updateEffects(0.01f);  // a wrapper without a system is harmless
      continue;
    }
    ASSERT_NE(e->system, nullptr) << k.kind;
    EXPECT_EQ(e->system->count, 7) << k.kind;
    const std::string name = k.system;
    // Both sides are compared as booleans, so each line also demands that the system is not that
    // class when another one is named.
    EXPECT_EQ(dynamic_cast<CHalo*>(e->system) != nullptr, name == "halo");
    EXPECT_EQ(dynamic_cast<CFireworks*>(e->system) != nullptr, name == "fireworks");
    EXPECT_EQ(dynamic_cast<CLeafs*>(e->system) != nullptr, name == "leaves");
    EXPECT_EQ(dynamic_cast<CHypno*>(e->system) != nullptr, name == "hypno");
    EXPECT_EQ(dynamic_cast<CConfetti*>(e->system) != nullptr, name == "confetti");
  }
}

TEST_F(Effects, AnEffectFollowsItsCellAndAParticleEffectMovesOnlyItsSystem) {
  StartRound(ExampleGame::MODE_ZEN);
  NeutralBoard();
  handler().killEffects();
  auto* follower = new AnimEffect(0, 0, 84, -1);
  handler().addEffect(follower);
  // Takes effect at once: the position is checked before any update has run.
  follower->followCard(1, 2);
  EXPECT_EQ(follower->x, CX(1, 2));
  EXPECT_EQ(follower->y, CY(1, 2));
  auto* sparks = new EffParticle(5, 6, 2, 4, -1, 2.0f);
  handler().addEffect(sparks);
  sparks->followCard(1, 2);
  EXPECT_EQ(sparks->system->position, VUZ::Math::Vector2(CX(1, 2), CY(1, 2)));
  EXPECT_EQ(sparks->x, 5.0f) << "the effect itself stays";
  // The row moves: both go with the cell.
  game()->slides[1].scroll = 30.0f;
  // A step of zero recomputes the card rectangles from the new scroll without moving anything
  // further. It must come before updateEffects, because the effects follow those rectangles and CX
  // and CY read them too.
  game()->updateCards(0.0f);
  handler().updateEffects(0.01f);
  EXPECT_EQ(follower->x, CX(1, 2));
  EXPECT_EQ(sparks->system->position, VUZ::Math::Vector2(CX(1, 2), CY(1, 2)));
}

// Works on the beam of touch slot 0 in a running round. Path writes a drag straight into that
// slot, bypassing input handling, so a test controls the exact points the beam sees.
class Beams : public Effects {
 protected:
  void SetUp() override {
    Effects::SetUp();
    StartRound(ExampleGame::MODE_ZEN);
    NeutralBoard();
    game()->createStandingEffects();
    beam_ = static_cast<EffLaser*>(handler().effects[0]);
    // A fatal failure in SetUp keeps the test body from running, so no test uses a wrongly cast
    // beam.
    ASSERT_EQ(beam_->type, EFF_LASER);
  }
  // Replaces the slot's drag from index 0 and sets the count to match. The list has to fit the
  // slot's path array, as the length is not checked here.
  void Path(std::initializer_list<VUZ::Math::Vector2> points) {
    int n = 0;
    for (const auto& p : points) game()->touchPaths[0][n++] = p;
    game()->touchSlot[0].count = n;
  }
  EffLaser* beam_ = nullptr;
};

TEST_F(Beams, TheSplineRunsThroughTheDragAndATwoPointDragFoldsBackWithoutNaN) {
  Path({{50, 100}});
  beam_->Update(0.016f);
  EXPECT_EQ(beam_->spline->GetNumControlPoints(), 1);

  Path({{50, 100}, {250, 120}});
  game()->multiplier = 2;
  beam_->Update(0.016f);
  // Two points get a third, their midpoint (150, 110), placed after the second. The curve
  // therefore runs from x 50 to 250 and back to 150, and that sharp turn is where the vertices
  // must stay finite.
  ASSERT_EQ(beam_->spline->GetNumControlPoints(), 3);
  EXPECT_EQ(beam_->spline->GetControlPoint(2).x, 150.0f) << "the midpoint appended after the second point";
  EXPECT_NEAR(beam_->ribbon->GetWidth(), 53.333f, 0.01f);
  const VUZ::Render::VertexData* data = beam_->ribbon->GetVertexData();
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->GetVertexCount(), 102);
  for (int i = 0; i < data->GetVertexCount(); ++i) {
    const auto& v = data->GetVertexBuffer()[i].m_vPosition;
    ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << "vertex " << i;
  }

  // Four points are enough for the spline as they are: each becomes a control point unchanged and
  // no midpoint is added.
  Path({{50, 100}, {150, 140}, {250, 100}, {350, 140}});
  beam_->Update(0.016f);
  ASSERT_EQ(beam_->spline->GetNumControlPoints(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(beam_->spline->GetControlPoint(i), game()->touchPaths[0][i]);
}

TEST_F(Beams, TheBeamDrawsAdditivelyWithItsTextureAndHidesOverAFrozenRow) {
  const float rowY = CY(1, 2);
  // Only the address is used, as the identity of the touch, so the same variable must serve the
  // press, the moves and the release.
  char finger = 0;
  const int y = static_cast<int>(rowY);
  Input(IA::IA_PRESSED, 50, y, &finger);
  Input(IA::IA_MOVED, 150, y + 5, &finger);
  frames_.Frame();
  auto& rec = host_.recorder();
  // The recorder is emptied after the first part of the drag, so the blend calls examined below
  // all come from the one frame that follows.
  rec.ClearCalls();
  Input(IA::IA_MOVED, 250, y - 5, &finger);
  frames_.Frame();
  ASSERT_GE(game()->touchSlot[0].count, 2);
  EXPECT_TRUE(beam_->visible());
  const auto blends = rec.Find("glBlendFunc");
  bool additive = false;
  // Argument 1 is the destination factor, counting from 0. One such call anywhere in the frame is
  // enough.
  for (const auto* call : blends) additive |= call->Int(1) == 1;  // GL_ONE
  EXPECT_TRUE(additive) << "the ribbon is drawn with additive blending";
  ASSERT_TRUE(beam_->ribbon->HasRenderState());
  Input(IA::IA_RELEASED, 250, y - 5, &finger);
  frames_.Frame();
  // The finger is lifted before the drag is written by hand, and no frame runs afterwards, so the
  // points stay as set for the visibility checks.
  Path({{50, rowY}, {150, rowY + 5}, {250, rowY}});

  for (auto& s : game()->slides) {
    s.frozen = true;
    s.freezeLeft = 5.0f;
  }
  EXPECT_FALSE(beam_->visible()) << "over a row that is not frosted";
  // Only row 1 is frosted, the row this path runs along; the others stay frozen without frost.
  game()->slides[1].frost = 100.0f;
  EXPECT_TRUE(beam_->visible()) << "over a frosted row";
  game()->slides[1].frost = 0.0f;
  // The first point still lies on the frozen row without frost, yet a last point at y 2, outside
  // the rows, is enough to show the beam.
  Path({{50, rowY}, {150, 2.0f}});
  EXPECT_TRUE(beam_->visible()) << "outside the rows";
}

class ArtEffects : public WithRoundArt<Effects> {};

TEST_F(ArtEffects, AnAnimEffectEndsWithItsAnimationOrAfterThreeSeconds) {
  handler().killEffects();
  auto* shortOne = new AnimEffect(100, 100, 84, -1);
  handler().addEffect(shortOne);
  ASSERT_NE(shortOne->sprite, nullptr);
  float t = 0.0f;
  // Asks the handler instead of the pointer, which dangles once the effect has ended. The 5 s cap
  // keeps a never-ending effect from hanging the test.
  while (handler().LastOf(EFF_ANIM) != nullptr && t < 5.0f) {
    handler().updateEffects(0.05f);
    t += 0.05f;
  }
  EXPECT_LT(t, 3.0f) << "the zap animation ends before the time limit";

  // A looping animation never ends by itself: the limit takes it.
  auto* looping = new AnimEffect(100, 100, 0, -1);
  // Done before the effect gets its first update, so the animation loops from the start.
  looping->sprite->SetFlag(0);
  handler().addEffect(looping);
  t = 0.0f;
  while (handler().LastOf(EFF_ANIM) != nullptr && t < 5.0f) {
    handler().updateEffects(0.1f);
    t += 0.1f;
  }
  // The steps are 0.1 s and their sum carries rounding error, so the end may be seen one step off.
  EXPECT_NEAR(t, 3.0f, 0.11f);
}

TEST_F(ArtEffects, BeamsCycleTheirTexturesOnTheirClocks) {
  StartRound(ExampleGame::MODE_ZEN);
  NeutralBoard();
  auto* textures = app()->GetTextureManager();
  auto* beam = static_cast<EffLaser*>(handler().effects[0]);
  ASSERT_EQ(beam->type, EFF_LASER);
  EXPECT_EQ(beam->ribbon->GetRenderState()->GetRenderFlags(), 176);
  game()->touchPaths[0][0] = VUZ::Math::Vector2(50, 100);
  game()->touchPaths[0][1] = VUZ::Math::Vector2(150, 110);
  game()->touchPaths[0][2] = VUZ::Math::Vector2(250, 100);
  game()->touchSlot[0].count = 3;
  // 45 frames of beam time a second over textures 15 to 19; every shown beam advances the clock.
  EffLaser::s_animClock = 0.0f;
  const struct {
    float dt;
    int texture;
  } steps[] = {{0.5f / 45, 15}, {0.6f / 45, 16}, {1.0f / 45, 17}, {2.0f / 45, 19}, {1.0f / 45, 15}};
  // In frames the clock reads 0.5, 1.1, 2.1, 4.1 and 5.1, which gives textures 15, 16, 17, 19 and,
  // wrapped after five, 15 again. The half-frame start keeps every reading away from a whole
  // number, where rounding could tip it.
  for (const auto& st : steps) {
    beam->Update(st.dt);
    EXPECT_EQ(beam->ribbon->GetRenderState()->GetTexture(), textures->GetImage(st.texture)) << st.texture;
  }
  // Without points the beam is not shown, and even a whole second must not move the clock. It is
  // static and shared by the beams, so a hidden one would otherwise speed up the rest.
  game()->touchSlot[0].count = 0;
  const float clock = EffLaser::s_animClock;
  beam->Update(1.0f);
  EXPECT_EQ(EffLaser::s_animClock, clock) << "a beam without a drag leaves the clock";

  // The short light: a straight three-point beam, textures 10 to 12 at 25 a second.
  auto* light = new EffShortLight(10, 20, 110, 60, 1.0f);
  handler().addEffect(light);
  EXPECT_EQ(light->ribbon->GetRenderState()->GetRenderFlags(), 176);
  const struct {
    float dt;
    int texture;
  } lightSteps[] = {{0.5f / 25, 10}, {0.6f / 25, 11}, {1.0f / 25, 12}, {1.0f / 25, 10}};
  for (const auto& st : lightSteps) {
    // Called directly, not through the handler. The readings are 0.5, 1.1, 2.1 and 3.1 frames,
    // wrapping after three textures; together they take about 0.12 s of the light's 1 s.
    light->Update(st.dt);
    EXPECT_EQ(light->ribbon->GetRenderState()->GetTexture(), textures->GetImage(st.texture)) << st.texture;
  }
  ASSERT_EQ(light->spline->GetNumControlPoints(), 3);
  // The middle control point is halfway between the ends: (10 + 110) / 2 = 60 and (20 + 60) / 2 =
  // 40.
  EXPECT_EQ(light->spline->GetControlPoint(1), VUZ::Math::Vector2(60, 40));
  EXPECT_EQ(light->spline->GetControlPoint(2), VUZ::Math::Vector2(110, 60));
  EXPECT_EQ(light->ribbon->GetWidth(), 64.0f);
}

TEST_F(ArtEffects, AZeroIsNeverDrawnButLivesItsTime) {
  StartRound(ExampleGame::MODE_ZEN);
  NeutralBoard();
  handler().killEffects();
  auto& rec = host_.recorder();
  // What a frame draws, in triangle indices (draws under one clip share a call).
  auto draws = [&] {
    rec.ClearCalls();
    frames_.Frame();
    int64_t indices = 0;
    // Argument 1 of glDrawElements is the index count. Summing it notices extra triangles even
    // when they join an existing call, which a count of calls would miss.
    for (const auto* call : rec.Find("glDrawElements")) indices += call->Int(1);
    return indices + static_cast<int64_t>(rec.Count("glDrawArrays"));
  };
  // The baseline for the comparisons below, which need the rest of the scene to draw the same
  // amount in every frame.
  const int64_t none = draws();
  auto* zero = new MsgEffect(100, 100, "0", 0.5f, -1, 10.0f);
  handler().addEffect(zero);
  handler().updateEffects(0.1f);
  EXPECT_EQ(draws(), none) << "the text 0 draws nothing";
  auto* blowZero = new MsgBlow(100, 150, 1, 0.5f, -1);
  // The text is replaced after construction, so it is the drawing that has to skip "0", whatever
  // number the blow was built with.
  blowZero->text = "0";
  handler().addEffect(blowZero);
  EXPECT_EQ(draws(), none);
  handler().addEffect(new MsgEffect(100, 200, "10", 0.5f, -1, 10.0f));
  EXPECT_GT(draws(), none) << "any other text is drawn";
  // 20 steps of 0.016 s make 0.32 s, short of the 0.5 s life. The 0.2 s step below brings the
  // total to at least 0.52 s and ends all three messages, the undrawn zeros included.
  for (int i = 0; i < 20; ++i) handler().updateEffects(0.016f);
  EXPECT_NE(handler().LastOf(EFF_MSG_SHORT), nullptr) << "alive until its half second is over";
  handler().updateEffects(0.2f);
  EXPECT_EQ(handler().LastMessage(), nullptr);
}

}  // namespace
}  // namespace gametest
