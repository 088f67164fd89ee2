// The play head of one track: timing tables for each play mode (keyframes passed, wrapped, ended),
// tracks whose keyframes take no time (every update must finish), and keyframe evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/vuz/runny/RunnyFixtures.h"
#include "vuz/runny/RunnyKeyframeVertex.h"
#include "vuz/runny/RunnyRunnableTrack.h"
#include "vuz/runny/RunnyTrack.h"

namespace VUZ::Runny {
namespace {

using runnytest::FillTrack;
using runnytest::NewKey;
using VUZ::Legacy::AnimPlayMode;
using VUZ::Math::Vector2;

// Drives a play head over tracks built from lists of keyframe durations and compares where it
// comes to rest. Table rows go through RunTable, which builds a new track and head for each row,
// applies the row's steps in order and checks keyframe index, time and ended flag, so rows share
// no state. Tracks without duration and huge steps have their own loops, because there the main
// point is that Update returns at all. The last tests leave the head out and evaluate keyframes
// directly.
constexpr AnimPlayMode kOnce = VUZ::Legacy::ANIM_PLAY_ONCE;
constexpr AnimPlayMode kLoop = VUZ::Legacy::ANIM_PLAY_LOOP;
constexpr AnimPlayMode kOnceReverse = VUZ::Legacy::ANIM_PLAY_ONCE_REVERSE;
constexpr AnimPlayMode kLoopReverse = VUZ::Legacy::ANIM_PLAY_LOOP_REVERSE;

// The mode belongs to the step, not to the row, so a row can play forward to a position and then
// turn round or start looping from there.
struct Step {
  AnimPlayMode mode;
  float dt;
};

struct TimingCase {
  const char* name;
  std::vector<float> durations;
  std::vector<Step> steps;
  int keyframe;
  // Counted from the start of the current keyframe, not of the track: durations {1, 2} after 2.5 s
  // give keyframe 1 and time 1.5.
  float time;
  bool ended;
};

void RunTable(const std::vector<TimingCase>& cases) {
  for (const TimingCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    RunnyTrack track;
    FillTrack(track, tc.durations);
    RunnyRunnableTrack head(&track);
    for (const Step& s : tc.steps) head.Update(s.dt, s.mode, 1.0f);
    EXPECT_EQ(head.GetKeyframeIndex(), tc.keyframe);
    EXPECT_NEAR(head.GetTime(), tc.time, 1e-5);
    EXPECT_EQ(head.IsTrackEnded(), tc.ended);
  }
}

// A keyframe's end already belongs to the next one, so 1.0 s on {1, 2} gives keyframe 1 at 0. The
// last keyframe has no successor, so the head rests at its full duration, 2.0, instead.
TEST(RunnyRunnableTrackTest, ForwardOnceStopsOnTheLastKeyframesEnd) {
  RunTable({
      {"inside the first keyframe", {1, 2}, {{kOnce, 0.5f}}, 0, 0.5f, false},
      {"exactly at a keyframe's end", {1, 2}, {{kOnce, 1.0f}}, 1, 0.0f, false},
      {"two keyframes in one update", {1, 2}, {{kOnce, 2.5f}}, 1, 1.5f, false},
      {"past the end", {1, 2}, {{kOnce, 2.5f}, {kOnce, 2.0f}}, 1, 2.0f, true},
      {"ended stays ended", {1, 2}, {{kOnce, 9.0f}, {kOnce, 1.0f}}, 1, 2.0f, true},
      {"keyframe without duration is passed over", {1, 0, 1}, {{kOnce, 1.5f}}, 2, 0.5f, false},
      {"single keyframe plays through", {2}, {{kOnce, 1.0f}}, 0, 1.0f, false},
      {"single keyframe ends", {2}, {{kOnce, 3.0f}}, 0, 2.0f, true},
  });
}

// One cycle of {1, 2} takes 3 s, so 9.5 s is three cycles and 0.5 s. In the last row the head is
// parked at the end of keyframe 1; the looping step wraps from there and clears the ended flag.
TEST(RunnyRunnableTrackTest, ForwardLoopWrapsToTheFirstKeyframe) {
  RunTable({
      {"wraps once", {1, 2}, {{kLoop, 3.25f}}, 0, 0.25f, false},
      {"exactly one cycle", {1, 2}, {{kLoop, 3.0f}}, 0, 0.0f, false},
      {"many cycles in one update", {1, 2}, {{kLoop, 9.5f}}, 0, 0.5f, false},
      {"several updates", {1, 2}, {{kLoop, 0.5f}, {kLoop, 1.0f}, {kLoop, 2.0f}}, 0, 0.5f, false},
      {"an ended track runs again", {1, 2}, {{kOnce, 5.0f}, {kLoop, 0.5f}}, 0, 0.5f, false},
  });
}

// 2.9 s forward is keyframe 1 at 1.9. Going back 2.0 s uses up those 1.9 and takes the remaining
// 0.1 off the end of keyframe 0, which leaves 0.9.
TEST(RunnyRunnableTrackTest, BackwardOnceStopsAtTheStart) {
  RunTable({
      {"one keyframe back", {1, 2}, {{kOnce, 2.9f}, {kOnceReverse, 2.0f}}, 0, 0.9f, false},
      {"inside the last keyframe", {1, 2}, {{kOnce, 2.9f}, {kOnceReverse, 0.4f}}, 1, 1.5f, false},
      {"past the start", {1, 2}, {{kOnce, 2.9f}, {kOnceReverse, 5.0f}}, 0, 0.0f, true},
      {"from the very start", {1, 2}, {{kOnceReverse, 0.1f}}, 0, 0.0f, true},
      // Landing exactly on the start ends the run; it does not wrap round to the end.
      {"exactly on the start",
       {1, 2},
       {{kOnce, 2.0f}, {kOnceReverse, 1.0f}, {kOnceReverse, 1.0f}},
       0,
       0.0f,
       true},
  });
}

// 9.25 s back from the start is three cycles of 3 s and 0.25 s more, taken off the end of keyframe
// 1: 2 - 0.25 = 1.75.
TEST(RunnyRunnableTrackTest, BackwardLoopWrapsToTheLastKeyframe) {
  RunTable({
      {"from the start", {1, 2}, {{kLoopReverse, 0.25f}}, 1, 1.75f, false},
      {"one keyframe back", {1, 2}, {{kOnce, 2.9f}, {kLoopReverse, 2.0f}}, 0, 0.9f, false},
      {"many cycles in one update", {1, 2}, {{kLoopReverse, 9.25f}}, 1, 1.75f, false},
      {"an ended track runs again",
       {1, 2},
       {{kOnce, 2.9f}, {kOnceReverse, 9.0f}, {kLoopReverse, 0.5f}},
       1,
       1.5f,
       false},
  });
}

TEST(RunnyRunnableTrackTest, SpeedScalesTheStepAndEmptyTracksStayPut) {
  RunnyTrack track;
  FillTrack(track, {1, 2});
  RunnyRunnableTrack head(&track);
  // 0.5 s at speed 3 is a step of 1.5 s: one second for keyframe 0 and 0.5 s into keyframe 1.
  head.Update(0.5f, kOnce, 3.0f);
  EXPECT_EQ(head.GetKeyframeIndex(), 1);
  EXPECT_NEAR(head.GetTime(), 0.5f, 1e-6);

  RunnyTrack empty;
  RunnyRunnableTrack none(&empty);
  none.Update(1.0f, kLoop, 1.0f);
  EXPECT_EQ(none.GetSimpleValue(), 0.0f);
  EXPECT_FALSE(none.IsTrackEnded());
}

// A track whose keyframes take no time cannot be walked through time: every update must return,
// in every mode, whatever the step.
TEST(RunnyRunnableTrackTest, TrackWithoutDurationFinishesEveryUpdate) {
  struct Case {
    AnimPlayMode mode;
    int keyframe;
    bool ended;
  };
  const Case cases[] = {
      {kOnce, 2, true},
      {kLoop, 0, false},
      {kOnceReverse, 0, true},
      {kLoopReverse, 0, false},
  };
  const float steps[] = {0.0f,
                         0.016f,
                         1e30f,
                         -0.5f,
                         std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
  for (const Case& tc : cases) {
    for (float dt : steps) {
      SCOPED_TRACE(testing::Message() << "mode " << tc.mode << " dt " << dt);
      RunnyTrack track;
      FillTrack(track, {0, 0, 0});
      RunnyRunnableTrack head(&track);
      head.Update(dt, tc.mode, 1.0f);
      // The second update starts from the state the first one left, which in the once modes is an
      // ended track.
      head.Update(dt, tc.mode, 1.0f);
      if (!std::isfinite(dt)) {
        // A step that is not a number of seconds is ignored.
        EXPECT_EQ(head.GetKeyframeIndex(), 0);
        EXPECT_FALSE(head.IsTrackEnded());
      } else if (dt >= 0.0f) {
        // The step of -0.5 is finite but below zero, so it reaches neither branch; for it the test
        // asks only that both updates return.
        EXPECT_EQ(head.GetKeyframeIndex(), tc.keyframe);
        EXPECT_EQ(head.IsTrackEnded(), tc.ended);
        EXPECT_EQ(head.GetTime(), 0.0f);
      }
    }
  }
}

// The cycle is 50 * 0.001 = 0.05 s, so walking 1e9 s keyframe by keyframe would take about 1e12
// steps. It would not even advance: floats near 1e9 are 64 apart, and taking 0.001 away changes
// nothing. The whole cycles have to be removed first.
TEST(RunnyRunnableTrackTest, HugeStepsInLoopModesCostOneCycle) {
  for (AnimPlayMode mode : {kLoop, kLoopReverse}) {
    RunnyTrack track;
    FillTrack(track, std::vector<float>(50, 0.001f));
    RunnyRunnableTrack head(&track);
    head.Update(1e9f, mode, 1.0f);
    EXPECT_GE(head.GetTime(), 0.0f);
    EXPECT_LE(head.GetTime(), 0.001f + 1e-6f);
  }
}

// --- Keyframe evaluation ---------------------------------------------------------------------------

TEST(RunnyKeyframeTest, ValuesAreLinearAndInstantKeyframesGiveTheirEndValue) {
  // Starts at 1 s with 10 and ends at 3 s with 20. The argument counts from the keyframe's start,
  // so 1.0 is half of the 2 s and gives 15, and 4.0 gives 10 + 2 * 10 = 30.
  std::unique_ptr<RunnyKeyframe> k(NewKey(1.0f, 10.0f, 3.0f, 20.0f));
  EXPECT_FLOAT_EQ(k->GetSimpleValue(0.0f), 10.0f);
  EXPECT_FLOAT_EQ(k->GetSimpleValue(1.0f), 15.0f);
  EXPECT_FLOAT_EQ(k->GetSimpleValue(4.0f), 30.0f);  // not clamped
  std::unique_ptr<RunnyKeyframe> instant(NewKey(2.0f, 5.0f, 2.0f, 9.0f));
  EXPECT_FLOAT_EQ(instant->GetSimpleValue(0.0f), 9.0f);
  EXPECT_FLOAT_EQ(instant->GetSimpleValue(1.0f), 9.0f);
}

TEST(RunnyKeyframeTest, VertexKeyframesInterpolateFromThePreviousKeyframe) {
  RunnyKeyframeVertex from;
  from.m_vStart = {0.0f, 0.0f};
  from.m_vEnd = {1.0f, 0.0f};
  from.m_Vertices.Push(Vector2(0.0f, 0.0f));
  from.m_Vertices.Push(Vector2(2.0f, 4.0f));
  RunnyKeyframeVertex to;
  to.m_vStart = {1.0f, 0.0f};
  to.m_vEnd = {3.0f, 0.0f};
  to.m_Vertices.Push(Vector2(10.0f, 0.0f));
  to.m_Vertices.Push(Vector2(2.0f, 8.0f));

  VUZ::Types::Array<Vector2> out;
  to.GetMeshValue(1.0f, out);  // no previous keyframe: its own positions
  ASSERT_EQ(out.Length(), 2);
  EXPECT_EQ(out[0], Vector2(10.0f, 0.0f));

  to.SetPrevRKFV(&from);
  to.GetMeshValue(1.0f, out);  // half way
  // The keyframe lasts 3 - 1 = 2 s, so time 1 is the fraction 0.5: x goes from 0 to 10 and gives
  // 5, and the second vertex's y goes from 4 to 8 and gives 6.
  EXPECT_EQ(out[0], Vector2(5.0f, 0.0f));
  EXPECT_EQ(out[1], Vector2(2.0f, 6.0f));
  EXPECT_FLOAT_EQ(to.GetSimpleValue(1.0f), 0.5f);

  std::unique_ptr<RunnyKeyframe> copy(to.Clone());
  auto* vertexCopy = dynamic_cast<RunnyKeyframeVertex*>(copy.get());
  ASSERT_NE(vertexCopy, nullptr);
  // The link is not cloned, so a copy shows its own positions until SetPrevRKFV is called on it.
  EXPECT_EQ(vertexCopy->m_pPrevious, nullptr);
  EXPECT_EQ(vertexCopy->m_Vertices.Length(), 2);
  EXPECT_EQ(vertexCopy->m_vEnd, to.m_vEnd);

  // Instant keyframes show their own positions; the fraction of an instant keyframe is complete.
  RunnyKeyframeVertex instant;
  instant.m_vStart = instant.m_vEnd = {2.0f, 0.0f};
  instant.m_Vertices.Push(Vector2(7.0f, 7.0f));
  instant.SetPrevRKFV(&from);
  instant.GetMeshValue(0.0f, out);
  // The previous keyframe has two vertices and the array still held two; the length now follows
  // this keyframe's single vertex.
  ASSERT_EQ(out.Length(), 1);
  EXPECT_EQ(out[0], Vector2(7.0f, 7.0f));
  EXPECT_FLOAT_EQ(instant.GetSimpleValue(0.0f), 1.0f);
}

}  // namespace
}  // namespace VUZ::Runny
