// Sprite animations: step timing (advance, dropped excess, wrap and the ended flag, steps that
// hold), the look-ahead used for time-offset painting, painting with scale and flips through the
// recorder, and the cached bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/gl/GlRecorder.h"
#include "tests/vuz/legacy/GraphicsTestSupport.h"
#include "tests/vuz/legacy/SpriteFixtures.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextureManager.h"

namespace VUZ::Legacy {
namespace {

using spritefixtures::Encode;
using spritefixtures::SampleBank;

// Runs sprites against a small sample bank and checks both halves of their behaviour: how Update
// turns seconds into steps, and what Paint queues for the current or a later step. The base
// fixture decodes the bank afresh for each test, so the image that Paint selects in it cannot leak
// into another test. Object2DPaintTest adds a texture pack, the texture manager and a graphics
// context, then reads the queued quads back before a flush empties the queue. The expected numbers
// rest on the sample bank, so changing that bank means recomputing them here.
class Object2DTest : public testing::Test {
 protected:
  void SetUp() override {
    const host::Bytes bytes = Encode(SampleBank());
    ASSERT_TRUE(bank_.LoadAnims(bytes.data(), static_cast<int>(bytes.size())));
  }
  Rarazuv bank_;
};

TEST_F(Object2DTest, StartsOnTheFirstStepOfAnimationZero) {
  // 5 and 2 differ so that a texture and a remap table stored the wrong way round would show.
  Object2D sprite(&bank_, 5, 2);
  EXPECT_EQ(sprite.GetAnim(), 0);
  EXPECT_EQ(sprite.GetStep(), 0);
  EXPECT_FALSE(sprite.IsAnimEnded());
  EXPECT_EQ(sprite.m_nTexture, 5u);
  EXPECT_EQ(sprite.m_nRemap, 2u);
  EXPECT_FLOAT_EQ(sprite.GetScaleX(), 1.0f);
  EXPECT_TRUE(sprite.IsVisible());
}

TEST_F(Object2DTest, UpdatesWalkTheStepsByTheirDurations) {
  // Animation 0: durations 3, 6, 1 frames of 1/30 s (0.1 s, 0.2 s, 1/30 s).
  struct Tick {
    float seconds;
    int step;
    bool ended;
  };
  struct Case {
    const char* name;
    std::vector<Tick> ticks;
  };
  const Case cases[] = {
      // The second 0.06 s reaches 0.12 >= 0.1: next step, and the 0.02 s beyond is dropped.
      {"advances when the step time reaches the duration", {{0.06f, 0, false}, {0.06f, 1, false}}},
      {"one update advances one step at most", {{1.0f, 1, false}, {1.0f, 2, false}}},
      {"excess is dropped", {{0.15f, 1, false}, {0.15f, 1, false}, {0.06f, 2, false}}},
      // Past the last step: back to step 0 with the ended flag; IsAnimEnded until time is added.
      {"wraps to the first step and ends", {{0.1f, 1, false}, {0.2f, 2, false}, {0.04f, 0, true}}},
      {"adding time clears IsAnimEnded",
       {{0.1f, 1, false}, {0.2f, 2, false}, {0.04f, 0, true}, {0.01f, 0, false}}},
      {"no time keeps the step", {{0.0f, 0, false}, {0.0f, 0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own sprite, since step and step time carry over from tick to tick.
    Object2D sprite(&bank_, 0, 0);
    for (size_t i = 0; i < c.ticks.size(); ++i) {
      SCOPED_TRACE("tick " + std::to_string(i));
      sprite.Update(c.ticks[i].seconds);
      EXPECT_EQ(sprite.GetStep(), c.ticks[i].step);
      EXPECT_EQ(sprite.IsAnimEnded(), c.ticks[i].ended);
    }
  }
}

// A step of duration 0 does not time out: half a second is longer than any step of animation 0,
// yet the sprite stays where it is and counts as ended after each update.
TEST_F(Object2DTest, StepWithoutDurationHoldsAndEnds) {
  Object2D sprite(&bank_, 0, 0);
  sprite.SetAnim(1);  // one step of duration 0
  for (int i = 0; i < 3; ++i) {
    sprite.Update(0.5f);
    EXPECT_EQ(sprite.GetStep(), 0);
    EXPECT_TRUE(sprite.IsAnimEnded());
  }
}

// Update copies the current position into the previous one. Moves between two updates leave that
// copy alone, so it stays at 10 until the second update takes over 30.
TEST_F(Object2DTest, UpdateRemembersThePreviousPosition) {
  Object2D sprite(&bank_, 0, 0);
  sprite.MoveTo(10, 20);
  sprite.Update(0.01f);
  sprite.MoveTo(30, 40);
  EXPECT_FLOAT_EQ(sprite.m_fPrevX, 10);
  EXPECT_FLOAT_EQ(sprite.m_fPrevY, 20);
  sprite.Update(0.01f);
  EXPECT_FLOAT_EQ(sprite.m_fPrevX, 30);
}

TEST_F(Object2DTest, SetAnimRestartsOnlyAnotherAnimation) {
  Object2D sprite(&bank_, 0, 0);
  sprite.Update(0.1f);
  sprite.Update(0.05f);
  // Animation 0 is already current, so this call must keep step 1 and the 0.05 s spent in it.
  sprite.SetAnim(0);
  EXPECT_EQ(sprite.GetStep(), 1);
  EXPECT_FLOAT_EQ(sprite.m_fStepTime, 0.05f);
  sprite.SetAnim(1);
  EXPECT_EQ(sprite.GetStep(), 0);
  EXPECT_FLOAT_EQ(sprite.m_fStepTime, 0.0f);
  // Animation 1 was current, so this starts animation 0 over. The update then moves it to step 1,
  // which gives ResetAnim something to undo.
  sprite.SetAnim(0);
  sprite.Update(0.1f);
  sprite.ResetAnim();
  EXPECT_EQ(sprite.GetStep(), 0);
  EXPECT_FLOAT_EQ(sprite.m_fAnimTime, 0.0f);
}

TEST_F(Object2DTest, LookAheadFindsTheStepWithoutChangingAnything) {
  struct Case {
    float before;  // seconds of updates first
    float offset;
    int step;
  };
  const Case cases[] = {
      {0.0f, 0.05f, 0},  {0.0f, 0.1f, 1},  {0.0f, 0.29f, 1},          {0.0f, 0.31f, 2}, {0.0f, 0.34f, 0},
      {0.05f, 0.06f, 1}, {0.0f, 3.38f, 0}, {0.0f, 1000.0f + 0.2f, 1},  // many whole passes: only the
                                                                       // remainder is walked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " + " + std::to_string(c.offset));
    Object2D sprite(&bank_, 0, 0);
    // Time already spent in the step counts: 0.05 s here and an offset of 0.06 s make 0.11 s, past
    // the 0.1 s of step 0.
    if (c.before > 0) sprite.Update(c.before);
    const float stepTime = sprite.m_fStepTime;
    EXPECT_EQ(sprite.getAnimFrameByOffsetTime(c.offset), c.step);
    EXPECT_EQ(sprite.GetStep(), 0);
    EXPECT_FLOAT_EQ(sprite.m_fStepTime, stepTime);
  }
}

TEST_F(Object2DTest, LookAheadOverStepsThatAllHoldStops) {
  Object2D sprite(&bank_, 0, 0);
  // A pass over this animation takes no time, so a walk that waited for the offset to be used up
  // would not finish.
  sprite.SetAnim(3);  // two steps of duration 0
  EXPECT_EQ(sprite.getAnimFrameByOffsetTime(1.0f), 0);
}

// Four ways to have no step to show: a bank that was not loaded, an animation without steps, an
// index past the table and no bank pointer.
TEST_F(Object2DTest, AnimationsWithoutStepsAndEmptyBanksDoNothing) {
  Rarazuv empty;
  Object2D onEmpty(&empty, 0, 0);
  Object2D noSteps(&bank_, 0, 0);
  noSteps.SetAnim(2);
  Object2D missing(&bank_, 0, 0);
  missing.SetAnim(40);
  Object2D noBank(nullptr, 0, 0);
  for (Object2D* sprite : {&onEmpty, &noSteps, &missing, &noBank}) {
    sprite->MoveTo(3, 4);
    sprite->Update(1.0f);
    EXPECT_EQ(sprite->GetStep(), 0);
    EXPECT_FALSE(sprite->IsAnimEnded());
    EXPECT_EQ(sprite->getAnimFrameByOffsetTime(1.0f), 0);
    const float* r = sprite->GetRect();
    // Without a frame the bounds shrink to the position: left is its x and bottom its y.
    EXPECT_FLOAT_EQ(r[0], 3);
    EXPECT_FLOAT_EQ(r[3], 4);
  }
}

TEST_F(Object2DTest, RectIsTheStepFrameBoundsAndIsKept) {
  // Mirroring turns the bounds about the anchor: frame 1 spans 100 - 5 = 95 to 125 plain and 100 +
  // 5 - 30 = 75 to 105 mirrored. The step's own offset of (2, -1) is not part of them.
  struct Case {
    const char* name;
    int anim;
    float seconds;  // update first
    int flags;
    float rect[4];
  };
  // At (100, 50). Frame 0: 20 x 10, anchor (0, 0); frame 1: 30 x 20, anchor (5, 4), its step flipped.
  const Case cases[] = {
      {"frame 0", 0, 0.0f, 0, {100, 50, 120, 60}},
      {"frame 0 mirrored by the sprite", 0, 0.0f, 1, {80, 50, 100, 60}},
      {"frame 1 mirrored by its step", 0, 0.1f, 0, {75, 46, 105, 66}},
      {"both flips cancel", 0, 0.1f, 1, {95, 46, 125, 66}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object2D sprite(&bank_, 0, 0);
    sprite.MoveTo(100, 50);
    sprite.SetFlag(c.flags);
    // Position, flags and step have to be in place before the first GetRect, because that call
    // fixes the result.
    if (c.seconds > 0) sprite.Update(c.seconds);
    const float* r = sprite.GetRect();
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r[i], c.rect[i]) << i;
    // Computed once: moving afterwards does not change it.
    sprite.MoveTo(0, 0);
    EXPECT_FLOAT_EQ(sprite.GetRect()[0], c.rect[0]);
  }
}

TEST_F(Object2DTest, FlagsSetAndClear) {
  Object2D sprite(&bank_, 0, 0);
  sprite.SetFlag(Rarazuv::FLAG_FLIP_X | Rarazuv::FLAG_FLIP_Y);
  sprite.ClearFlag(Rarazuv::FLAG_FLIP_X);
  EXPECT_EQ(sprite.GetFlags(), static_cast<uint32_t>(Rarazuv::FLAG_FLIP_Y));
}

// --- Painting -----------------------------------------------------------------------------------

class Object2DPaintTest : public Object2DTest {
 protected:
  void SetUp() override {
    Object2DTest::SetUp();
    ASSERT_EQ(bundle::WriteBundleFile(folders_.documents() + "/pack.bin",
                                      bundle::EncodeTexturePack(spritefixtures::SpritePack())),
              nullptr);
    ASSERT_TRUE(textures_.OpenBinaryPack("pack.bin", Stream::FT_DOCUMENTS));
    textures_.LoadTexture(0);
    Graphics::SetTextureManager(&textures_);
  }
  void TearDown() override {
    // The queue is drained while the textures are still registered. The static pointer is cleared
    // next, as it would dangle once textures_ is destroyed.
    g_.Flush();
    Graphics::SetTextureManager(nullptr);
  }

  // Top-left corner of queued quad k.
  std::pair<float, float> TopLeft(int k) {
    // Corners come as bottom-left, bottom-right, top-left, top-right, so index 2 is the top-left
    // one and index 3 the top-right.
    const Graphics::RenderPoint_t* p = (*GetRenderAppearance(&g_))[k].GetRenderPoints();
    return {p[2].x, p[2].y};
  }
  // Width of queued quad k.
  float Width(int k) {
    const Graphics::RenderPoint_t* p = (*GetRenderAppearance(&g_))[k].GetRenderPoints();
    return p[3].x - p[2].x;
  }
  int Queued() { return GetRenderAppearance(&g_)->Length(); }

  // Members are destroyed in reverse order, so the folders and the recorder outlive the textures
  // and the context declared below them.
  legacytest::DeviceClassScope device_{"3"};
  legacytest::FoldersScope folders_;
  host::gl::GlRecorder recorder_;
  TextureManager textures_;
  Graphics g_{480, 320};
};

TEST_F(Object2DPaintTest, PaintsTheCurrentStepWithItsTextureAndFlags) {
  Object2D sprite(&bank_, 0, 0);
  sprite.Paint(&g_, 100.0f, 50.0f, Rarazuv::kWhite);
  EXPECT_EQ(bank_.GetImage(), 0);
  ASSERT_EQ(Queued(), 1);
  EXPECT_EQ(TopLeft(0), std::make_pair(100.0f, 50.0f));
  g_.Flush();
  sprite.SetFlag(Rarazuv::FLAG_FLIP_X);
  // This overload takes no position and paints where the call above left the sprite, at (100, 50);
  // mirrored, the module starts at 100 - 16 = 84.
  sprite.Paint(&g_, Rarazuv::kWhite, 0.0f);
  ASSERT_EQ(Queued(), 1);
  EXPECT_EQ(TopLeft(0), std::make_pair(84.0f, 50.0f));  // the 16-wide module mirrored about x
  EXPECT_EQ(g_.GetTransformDepth(), 0);
}

TEST_F(Object2DPaintTest, ScaledPaintKeepsTheAnchorOnThePosition) {
  Object2D sprite(&bank_, 0, 0);
  sprite.SetAnim(0);
  sprite.Update(0.1f);  // step 1: frame 1, anchor (5, 4), step offset (2, -1), flipped
  // This flip cancels the step's own, so the parts keep their plain layout.
  sprite.SetFlag(Rarazuv::FLAG_FLIP_X);
  sprite.SetScaling(2.0f, 2.0f);
  sprite.Paint(&g_, 100.0f, 50.0f, Rarazuv::kWhite);
  ASSERT_EQ(Queued(), 2);
  // Unscaled, the parts' top-left corners lie step offset - anchor + part offset from the position:
  // (2 - 5 + 2, -1 - 4 + 3) and (2 - 5 + 10, -1 - 4 - 2); scaled, every distance doubles.
  EXPECT_EQ(TopLeft(1), std::make_pair(100.0f + 2 * (2 + 2 - 5), 50.0f + 2 * (-1 - 4 + 3)));
  // Parts are queued last first: quad 0 is the second part, at (114, 36), and quad 1 the first, at
  // (98, 46).
  EXPECT_EQ(TopLeft(0), std::make_pair(100.0f + 2 * (2 - 5 + 10), 50.0f + 2 * (-1 - 4 - 2)));
  EXPECT_FLOAT_EQ(Width(0), 32.0f);
  EXPECT_EQ(g_.GetTransformDepth(), 0);
}

TEST_F(Object2DPaintTest, TimeOffsetPaintsALaterStep) {
  Object2D sprite(&bank_, 0, 0);
  sprite.Paint(&g_, 0.0f, 0.0f, Rarazuv::kWhite, 0.31f);  // step 2: frame 3, two modules
  EXPECT_EQ(Queued(), 2);
  EXPECT_EQ(sprite.GetStep(), 0);
}

TEST_F(Object2DPaintTest, InvisibleSpriteDrawsNothing) {
  Object2D sprite(&bank_, 0, 0);
  sprite.SetVisible(false);
  sprite.Paint(&g_, 10.0f, 10.0f, Rarazuv::kWhite);
  EXPECT_EQ(Queued(), 0);
  // The bank's image is still unset, so an invisible sprite leaves the bank alone as well as the
  // queue.
  EXPECT_EQ(bank_.GetImage(), -1);
}

}  // namespace
}  // namespace VUZ::Legacy
