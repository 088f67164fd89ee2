// The animated-sprite player against the GL recorder: selecting animations in each play mode,
// restarting, ends, flags, and what a frame queues on the 2D context (positions moved, turned and
// scaled by the tracks, colours multiplied, hidden meshes, untextured and additive drawing).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

#include "host/gl/GlRecorder.h"
#include "tests/vuz/legacy/GraphicsTestSupport.h"
#include "tests/vuz/runny/RunnyFixtures.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/runny/RunnyAnim.h"
#include "vuz/runny/RunnyRunnableSynth.h"
#include "vuz/runny/RunnyTools.h"

namespace VUZ::Runny {
namespace {

using bundle::AnimatedSpriteKeyframe;
using bundle::AnimatedSpriteMesh;
using VUZ::Legacy::Graphics;
using VUZ::Types::Color;
using RenderPoint = Graphics::RenderPoint_t;
using runnytest::Key;
using runnytest::Load;
using runnytest::SpriteOf;
using runnytest::SquareMesh;

// Steps the sprite player by hand and looks at its track values and its drawing. Sprites are
// described in memory, encoded and read back, then SetAnim builds one synth per mesh, Update moves
// time on and Render draws the current moment. Most drawing lands in the 2D context's queue of
// appearances, while untextured drawing goes straight to GL and is read from the recorder. SetAnim
// must come first, because flags, updates and drawing have no effect without a selected animation.
// The player is given a plain pointer to the sprite, so each test declares the sprite before the
// player.
constexpr auto kOnce = VUZ::Legacy::ANIM_PLAY_ONCE;
constexpr auto kLoop = VUZ::Legacy::ANIM_PLAY_LOOP;
constexpr auto kOnceReverse = VUZ::Legacy::ANIM_PLAY_ONCE_REVERSE;
constexpr auto kLoopReverse = VUZ::Legacy::ANIM_PLAY_LOOP_REVERSE;

// A square whose x track runs 0 -> 10 in 1 s and 10 -> 30 in the next 2 s.
AnimatedSpriteMesh Moving() {
  // Both keyframes climb by 10 per second (10 in 1 s, 20 in 2 s), so x is ten times the elapsed
  // time. The tests use it as a clock: 5 means 0.5 s.
  AnimatedSpriteMesh mesh = SquareMesh(0, 0.025, 3.0);
  mesh.tracks[bundle::kTrackX] = {Key(0, 0, 1, 10), Key(1, 10, 3, 30)};
  return mesh;
}

// Reads the track's current value, so playback can be checked without drawing.
float X(RunnyAnim& anim, int synth = 0) {
  return anim.GetSynth(synth)->GetTrack(RunnyDataSynthMesh::TRACK_X).GetSimpleValue();
}

// Member order matters: the device class and the recorder exist before the Graphics context is
// built, and are destroyed after it.
class RunnyAnimTest : public testing::Test {
 protected:
  int QueueLength() { return Legacy::GetRenderAppearance(&g_)->Length(); }
  Legacy::Appearance& Entry(int k) { return (*Legacy::GetRenderAppearance(&g_))[k]; }

  legacytest::DeviceClassScope device_{"3"};
  host::gl::GlRecorder recorder_;
  Graphics g_{480, 320};
};

// --- Selecting and playing ----------------------------------------------------------------------

TEST_F(RunnyAnimTest, NothingHappensBeforeAnAnimationIsSelected) {
  auto sprite = Load(SpriteOf({{Moving()}}));
  RunnyAnim anim(sprite.get());
  EXPECT_FALSE(anim.IsSetAnim());
  EXPECT_TRUE(anim.IsAnimEnded());
  EXPECT_EQ(anim.GetDuration(), 0.0f);
  EXPECT_EQ(anim.GetFlags(), 0);
  // With no synths selected there is nothing to carry the flags, so they do not read back.
  anim.SetFlags(3);
  EXPECT_EQ(anim.GetFlags(), 0);
  anim.Update(1.0f);
  anim.Render(&g_, Color::WHITE);
  EXPECT_EQ(QueueLength(), 0);
  EXPECT_EQ(anim.GetAnimIndex(), -1);
  EXPECT_EQ(anim.GetPlayMode(), -1);
}

TEST_F(RunnyAnimTest, InvalidIndexIsIgnored) {
  auto sprite = Load(SpriteOf({{Moving()}, {Moving(), Moving()}}));
  RunnyAnim anim(sprite.get());
  anim.SetAnim(5, kOnce, true);
  anim.SetAnim(-1, kOnce, true);
  EXPECT_FALSE(anim.IsSetAnim());

  anim.SetAnim(1, kOnce, true);
  anim.Update(0.5f);
  // With two animations, index 2 is one past the end. The call is refused as a whole: index, mode,
  // synths and time all stay, and even the force argument does not restart the running animation.
  anim.SetAnim(2, kLoop, true);
  EXPECT_EQ(anim.GetAnimIndex(), 1);
  EXPECT_EQ(anim.GetPlayMode(), kOnce);
  EXPECT_EQ(anim.GetSynthCount(), 2);
  EXPECT_FLOAT_EQ(X(anim), 5.0f);  // still playing where it was

  // A player without a sprite accepts the call and stays unselected.
  RunnyAnim orphan(nullptr);
  orphan.SetAnim(0, kOnce, true);
  EXPECT_FALSE(orphan.IsSetAnim());
}

TEST_F(RunnyAnimTest, SelectingTheCurrentAnimationRestartsOnlyInModeZeroOrWhenForced) {
  auto sprite = Load(SpriteOf({{Moving()}}));
  RunnyAnim anim(sprite.get());
  struct Case {
    const char* name;
    VUZ::Legacy::AnimPlayMode mode;
    bool force;
    // 10 means time ran on for the full second, 5 means the second SetAnim went back to the start.
    float x;  // after 0.5 s, another SetAnim and another 0.5 s
  };
  const Case cases[] = {
      {"loop keeps playing", kLoop, false, 10.0f},
      {"backward loop keeps playing", kLoopReverse, false, 10.0f},
      {"once restarts", kOnce, false, 5.0f},
      {"forced loop restarts", kLoop, true, 5.0f},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // One player serves all the cases, so this forced start wipes out whatever the previous case
    // left.
    anim.SetAnim(0, kLoop, true);
    anim.Update(0.5f);
    // The requested mode decides, not the running one: the player is looping each time, yet asking
    // for a single play restarts it without force.
    anim.SetAnim(0, tc.mode, tc.force);
    anim.Update(0.5f);
    if (tc.mode == kLoopReverse && !tc.force) {
      // The mode of the running players is kept too.
      EXPECT_EQ(anim.GetPlayMode(), kLoop);
    }
    EXPECT_FLOAT_EQ(X(anim), tc.x);
  }
}

TEST_F(RunnyAnimTest, OnceEndsAndLoopsNeverDo) {
  // The meshes last 3 s and 1 s, and the animation takes the longer one as its duration.
  auto sprite = Load(SpriteOf({{Moving(), SquareMesh(0, 0.025, 1.0)}}));
  RunnyAnim anim(sprite.get());
  EXPECT_FLOAT_EQ(sprite->GetAnim(0)->GetDuration(), 3.0f);

  anim.SetAnim(0, kOnce, true);
  EXPECT_FLOAT_EQ(anim.GetDuration(), 3.0f);
  anim.Update(2.9f);
  EXPECT_FALSE(anim.IsAnimEnded());
  // Time reaches 3.1 s, past the end, and x stays at its final 30.
  anim.Update(0.2f);
  EXPECT_TRUE(anim.IsAnimEnded());
  EXPECT_FLOAT_EQ(X(anim), 30.0f);

  for (auto mode : {kLoop, kLoopReverse}) {
    anim.SetAnim(0, mode, true);
    anim.Update(100.0f);
    EXPECT_FALSE(anim.IsAnimEnded());
  }

  anim.SetAnim(0, kOnceReverse, true);
  // Standing on the last value is not the end for a backward play. It ends once the 3 s have been
  // run down to x = 0.
  EXPECT_FALSE(anim.IsAnimEnded());
  anim.Update(3.0f);
  EXPECT_TRUE(anim.IsAnimEnded());
  EXPECT_FLOAT_EQ(X(anim), 0.0f);
}

TEST_F(RunnyAnimTest, BackwardOnceStartsOnTheLastValue) {
  auto sprite = Load(SpriteOf({{Moving()}}));
  RunnyAnim anim(sprite.get());
  anim.SetAnim(0, kOnceReverse, true);
  EXPECT_EQ(anim.GetPlayMode(), kOnceReverse);
  // The backward start sits slightly before the end. At 10 units per second a margin in seconds
  // becomes ten times as much in x, and the 1e-4 allows for rounding.
  EXPECT_NEAR(X(anim), 30.0f, 10.0f * RunnyAnim::kReverseStartMargin + 1e-4f);
  // One second back from 3 s is 2 s, where x is 20.
  anim.Update(1.0f);
  EXPECT_NEAR(X(anim), 20.0f, 0.01f);
}

TEST_F(RunnyAnimTest, AnimationWithoutDurationEndsAtOnceOrHoldsInLoops) {
  AnimatedSpriteMesh instant = SquareMesh(0, 0.025, 0.0);
  auto sprite = Load(SpriteOf({{instant}}));
  RunnyAnim anim(sprite.get());
  for (auto mode : {kOnce, kLoop, kOnceReverse, kLoopReverse}) {
    SCOPED_TRACE(mode);
    anim.SetAnim(0, mode, true);
    anim.Update(0.016f);
    // A zero step on a zero duration must return as well, in loops too, where there is no length
    // to wrap by.
    anim.Update(0.0f);
    EXPECT_EQ(anim.IsAnimEnded(), !RunnyAnim::IsLoopMode(mode));
  }
}

TEST_F(RunnyAnimTest, FlagsAreAddedNeverClearedAndSurviveSetAnim) {
  auto sprite = Load(SpriteOf({{Moving(), Moving()}, {Moving()}}));
  RunnyAnim anim(sprite.get());
  anim.SetAnim(0, kLoop, true);
  // Bit 4 does not stick: 2 | 4 reads back as 2.
  anim.SetFlags(2 | 4);
  EXPECT_EQ(anim.GetFlags(), 2);
  // The new bit joins the old one, 2 | 1 = 3, and the second mesh's synth carries the same flags.
  anim.SetFlags(1);
  EXPECT_EQ(anim.GetFlags(), 3);
  EXPECT_EQ(anim.GetSynth(1)->GetFlags(), 3);
  anim.SetFlags(0);
  EXPECT_EQ(anim.GetFlags(), 3);
  // The other animation has a single mesh, so the synths are replaced, yet the new one starts with
  // the flags already gathered.
  anim.SetAnim(1, kOnce, false);
  EXPECT_EQ(anim.GetSynthCount(), 1);
  EXPECT_EQ(anim.GetFlags(), 3);
}

// --- Drawing ------------------------------------------------------------------------------------

TEST_F(RunnyAnimTest, FrameQueuesTheMeshScaledThenTurnedThenMovedInTheTrackColour) {
  AnimatedSpriteMesh mesh = SquareMesh(0, 0.025, 1.0);
  // Position tracks count in steps of 8 drawing units, so 30 and 20 become (240, 160). Scales are
  // percentages: 200 and 50 turn the corner (20, -20) into (40, -10). Visibility, track 9, keeps
  // the helper's 1.
  const double values[9] = {30, 20, 90, 200, 50, 255, 128, 0, 128};  // tracks 0 to 8
  for (int t = 0; t < 9; ++t) mesh.tracks[t] = {Key(0, values[t], 1, values[t])};
  auto sprite = Load(SpriteOf({{mesh}}));
  RunnyAnim anim(sprite.get());
  anim.SetAnim(0, kOnce, true);
  g_.PushTranslate(100.0f, 0.0f);  // the caller's transform applies last
  anim.Render(&g_, Color(255, 255, 255, 255));
  // Render undoes its own transforms, leaving just the caller's translation on the stack.
  EXPECT_EQ(g_.GetTransformDepth(), 1);
  ASSERT_EQ(QueueLength(), 1);
  // Two triangles need 6 indices, while the four distinct corners are stored once each.
  EXPECT_EQ(Entry(0).m_nEndIndex - Entry(0).m_nFirstIndex, 6);

  // Vertex 1 is the square's top-right corner (20, -20): scaled to (40, -10), turned by -90
  // degrees, moved by (240, 160) and by the caller's (100, 0).
  Graphics reference(480, 320);
  // A fresh context with only the turn on it supplies the expected direction. Position is added by
  // hand below, where 340 is 240 + 100.
  reference.PushRotate(-static_cast<float>(M_PI) / 2.0f);
  RenderPoint corner;
  corner.x = 40.0f;
  corner.y = -10.0f;
  reference.TransformVertices(&corner, 1);
  const RenderPoint* p = Entry(0).GetRenderPoints();
  EXPECT_NEAR(p[1].x, 340.0f + corner.x, 1e-3);
  EXPECT_NEAR(p[1].y, 160.0f + corner.y, 1e-3);
  // Guards the reference itself: had it not turned the corner, x would still be 40.
  EXPECT_NEAR(std::fabs(corner.x), 10.0f, 1e-4);  // turned a quarter: x and y swap places
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p[i].r, 255);
    EXPECT_EQ(p[i].g, 128);
    EXPECT_EQ(p[i].b, 0);
    EXPECT_EQ(p[i].a, 128);
  }

  // The caller's colour multiplies the track colour.
  Legacy::GetRenderAppearance(&g_)->SetLength(0);
  anim.Render(&g_, Color(255, 128, 255, 128));
  // The queue was emptied and filled again, so the points are fetched anew. Green and alpha both
  // come to 128 * 128 / 255, which is 64 as a whole number.
  p = Entry(0).GetRenderPoints();
  EXPECT_EQ(p[0].g, 64);
  EXPECT_EQ(p[0].a, 64);
}

TEST_F(RunnyAnimTest, VisibilityZeroHidesTheMesh) {
  AnimatedSpriteMesh mesh = SquareMesh();
  // Shown until 0.5 s and hidden from there on, so the frame at 0 s queues one entry and the one
  // at 0.75 s queues none.
  mesh.tracks[bundle::kTrackVisibility] = {Key(0, 1, 0.5, 1), Key(0.5, 0, 1, 0)};
  auto sprite = Load(SpriteOf({{mesh}}));
  RunnyAnim anim(sprite.get());
  anim.SetAnim(0, kOnce, true);
  anim.Render(&g_, Color::WHITE);
  EXPECT_EQ(QueueLength(), 1);
  anim.Update(0.75f);
  Legacy::GetRenderAppearance(&g_)->SetLength(0);
  anim.Render(&g_, Color::WHITE);
  EXPECT_EQ(QueueLength(), 0);
}

TEST_F(RunnyAnimTest, VertexTrackMovesTheCornersBetweenKeyframes) {
  AnimatedSpriteMesh mesh = SquareMesh(0, 0.01, 2.0);
  AnimatedSpriteKeyframe small = Key(0, 0, 1, 0), large = Key(1, 0, 2, 0);
  small.corners = runnytest::SquareCorners(0.01);
  large.corners = runnytest::SquareCorners(0.03);
  mesh.tracks[bundle::kTrackVertices] = {small, large};
  auto sprite = Load(SpriteOf({{mesh}}));
  RunnyAnim anim(sprite.get());
  anim.SetAnim(0, kOnce, true);
  // 1.5 s is the middle of the second keyframe. The corners move from the first keyframe's shape
  // to the second's during that time, so the second shape is reached only at its end.
  anim.Update(1.5f);
  anim.Render(&g_, Color::WHITE);
  ASSERT_EQ(QueueLength(), 1);
  const RenderPoint* p = Entry(0).GetRenderPoints();
  // Point 3 is the bottom-right corner, the one with both coordinates positive.
  EXPECT_NEAR(p[3].x, 16.0f, 1e-3);  // half way from 8 to 24 drawing units
  EXPECT_NEAR(p[3].y, 16.0f, 1e-3);
}

TEST_F(RunnyAnimTest, UntexturedFlagDrawsAtOnceInTheCallersColour) {
  auto sprite = Load(SpriteOf({{SquareMesh()}}));
  RunnyAnim anim(sprite.get());
  anim.SetAnim(0, kOnce, true);
  anim.SetFlags(RunnyRunnableSynth::FLAG_UNTEXTURED);
  // Drops the calls made so far, so those found below belong to this Render.
  recorder_.ClearCalls();
  anim.Render(&g_, Color(10, 20, 30, 40));
  EXPECT_EQ(QueueLength(), 0);
  auto colours = recorder_.Find("glColor4ub");
  ASSERT_FALSE(colours.empty());
  EXPECT_EQ(colours.back()->Int(0), 10);
  EXPECT_EQ(colours.back()->Int(3), 40);
  auto draws = recorder_.Find("glDrawElements");
  ASSERT_EQ(draws.size(), 1u);
  // Argument 1 of glDrawElements is the index count, two triangles' worth.
  EXPECT_EQ(draws[0]->Int(1), 6);
}

TEST_F(RunnyAnimTest, AdditiveFlagBlendsOnlyTheMesh) {
  auto sprite = Load(SpriteOf({{SquareMesh()}}));
  RunnyAnim anim(sprite.get());
  anim.SetAnim(0, kOnce, true);
  anim.SetFlags(RunnyRunnableSynth::FLAG_ADDITIVE);
  anim.Render(&g_, Color::WHITE);
  ASSERT_EQ(QueueLength(), 1);
  EXPECT_EQ(Entry(0).GetAdditiveBlend(), Graphics::BLEND_ADDITIVE);
  // The blend mode travels with the queued entry and the context's own switch is off again, so
  // what the caller draws next is not blended additively.
  EXPECT_FALSE(g_.IsAdditiveEnable());
}

TEST_F(RunnyAnimTest, TextureCoordinatesCoverOnlyThePictureInsideItsTexture) {
  bundle::AnimatedSpriteDescription description = SpriteOf({{SquareMesh()}});
  description.textures[0].width = 6;    // in an 8-wide texture
  description.textures[0].height = 16;  // fills its texture
  auto sprite = Load(description);
  RunnyAnim anim(sprite.get());
  anim.SetAnim(0, kOnce, true);
  RunnyRunnableSynth* synth = anim.GetSynth(0);
  // The points are already filled by SetAnim, without Update or Render. The six listed corners
  // have become four, with the one at texture coordinates (1, 1) last.
  ASSERT_EQ(synth->m_Points.Length(), 4);
  // The picture's share of its texture scales the coordinate: 6 / 8 = 0.75 across and 16 / 16 = 1
  // down.
  EXPECT_FLOAT_EQ(synth->m_Points[3].u, 0.75f);
  EXPECT_FLOAT_EQ(synth->m_Points[3].v, 1.0f);
  EXPECT_EQ(synth->m_Points[3].r, 255);
}

TEST(RunnyToolsTest, LegalTextureSizeIsTheNextPowerOfTwo) {
  // Sizes below 1 give -1, and so do sizes above 1 << 30, whose next power of two does not fit an
  // int. Callers must check for -1, unlike with Tools::NPO2, which answers 1 and 1 << 30 there.
  const int cases[][2] = {{-3, -1},
                          {0, -1},
                          {1, 1},
                          {2, 2},
                          {3, 4},
                          {6, 8},
                          {8, 8},
                          {1025, 2048},
                          {1 << 30, 1 << 30},
                          {(1 << 30) + 1, -1},
                          {INT_MAX, -1}};
  for (const auto& c : cases) EXPECT_EQ(GetLegalTexSize(c[0]), c[1]) << c[0];
}

}  // namespace
}  // namespace VUZ::Runny
