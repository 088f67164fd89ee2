// Input scripts: the parser's events and line-numbered errors, loading from a file, and the
// replay's timing on a manual-clock run loop.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "host/gl/InputScript.h"
#include "tests/host/gl/HostEventRecorder.h"
#include "tests/support/TempDir.h"

namespace host::gl {
namespace {

using Kind = ScriptEvent::Kind;
using Lines = std::vector<std::string>;

// Leaves the position and reading fields at their ScriptEvent defaults, so a comparison against
// such an event also proves that the parser filled none in. The line is the one in the script
// text, counted from 1 with comments and blank lines included.
ScriptEvent Event(double t, Kind kind, int line, int32_t finger = 0) {
  ScriptEvent e;
  e.timeMs = t;
  e.kind = kind;
  e.line = line;
  e.finger = finger;
  return e;
}

ScriptEvent At(ScriptEvent e, double x, double y, double z = 0.0) {
  // A tilt uses x, y and z for its reading, which is no position on the screen, so the flag stays
  // off for it although the same fields are filled.
  e.hasPosition = e.kind != Kind::kTilt;
  e.x = x;
  e.y = y;
  e.z = z;
  return e;
}

TEST(InputScript, ParsesEveryCommandWithCommentsBlankLinesAndCrlf) {
  const char* text =
      "# a double tap, a drag and the rest\r\n"
      "0 down 1 10 20\r\n"
      "\n"
      "  50\tup 1   # lifted where it was\n"
      "100 down 2 -0.5 10.9\n"
      "100 move 2 30.25 40\n"
      "150 up 2 31 41\n"
      "160 down 0 1 1\n"
      "170 cancel 0\n"
      "200.5 tilt 0.1 -0.2 -0.97\n"
      "300 pause\n"
      "300 resume\n"
      "310 back\n"
      "320 memory\n"
      "400 quit\n"
      "# trailing comment";
  std::string error;
  auto script = InputScript::Parse(text, &error);
  ASSERT_TRUE(script) << error;
  // The lift at 50 goes without At: the script gives it no position, and the parser must not copy
  // the one from the finger's down. Both events at 100 and both at 300 keep their order in the
  // text.
  std::vector<ScriptEvent> expected = {At(Event(0, Kind::kDown, 2, 1), 10, 20),
                                       Event(50, Kind::kUp, 4, 1),
                                       At(Event(100, Kind::kDown, 5, 2), -0.5, 10.9),
                                       At(Event(100, Kind::kMove, 6, 2), 30.25, 40),
                                       At(Event(150, Kind::kUp, 7, 2), 31, 41),
                                       At(Event(160, Kind::kDown, 8, 0), 1, 1),
                                       Event(170, Kind::kCancel, 9, 0),
                                       At(Event(200.5, Kind::kTilt, 10), 0.1, -0.2, -0.97),
                                       Event(300, Kind::kPause, 11),
                                       Event(300, Kind::kResume, 12),
                                       Event(310, Kind::kBack, 13),
                                       Event(320, Kind::kMemory, 14),
                                       Event(400, Kind::kQuit, 15)};
  EXPECT_EQ(script->events(), expected);
  // The duration is the time of the last event; the comment line after it adds nothing.
  EXPECT_EQ(script->durationMs(), 400);
}

TEST(InputScript, EmptyScriptsAreValid) {
  // The third text holds a line of only spaces and a tab, which must count as blank and not as a
  // missing time.
  for (const char* text : {"", "\n\n", "# nothing\n   \t\n"}) {
    std::string error;
    auto script = InputScript::Parse(text, &error);
    ASSERT_TRUE(script) << error;
    EXPECT_TRUE(script->events().empty());
  }
}

// One script and the whole message expected for it, compared exactly, so a change of wording in
// the parser has to be repeated in the table.
struct BadScript {
  const char* text;
  const char* error;
  // GoogleTest finds this overload by argument-dependent lookup and prints the script itself in a
  // failure, not the bytes of the two pointers.
  friend void PrintTo(const BadScript& c, std::ostream* os) { *os << c.text; }
};

class InputScriptErrors : public testing::TestWithParam<BadScript> {};

TEST_P(InputScriptErrors, NameTheLine) {
  std::string error;
  EXPECT_FALSE(InputScript::Parse(GetParam().text, &error));
  EXPECT_EQ(error, GetParam().error);
}

// Each script breaks one rule, and its message names the line where the rule is broken. The parser
// follows which fingers are down through the text alone: in the script that pauses at 20 the
// finger still counts as down, so the lift at 30 is accepted and only the move at 40 is refused.
// Times may repeat but not go back, hence 10 after 20 fails. The generated names are "Case" plus
// the row's index, so a row inserted in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    InputScript, InputScriptErrors,
    testing::Values(
        BadScript{"down 1 2 3", "line 1: expected a time in milliseconds, not \"down\""},
        BadScript{"# c\n-5 pause", "line 2: expected a time in milliseconds, not \"-5\""},
        BadScript{"inf pause", "line 1: expected a time in milliseconds, not \"inf\""},
        BadScript{"1e16 pause", "line 1: time 1e16 is too late"},
        BadScript{"10", "line 1: expected a command after the time"},
        BadScript{"10 jump", "line 1: unknown command \"jump\""},
        BadScript{"10 DOWN 1 2 3", "line 1: unknown command \"DOWN\""},
        BadScript{"10 down 1 2", "line 1: down: expected <finger> <x> <y>"},
        BadScript{"10 down 1 2 3 4", "line 1: down: expected <finger> <x> <y>"},
        BadScript{"10 down x 2 3", "line 1: down: \"x\" is not a finger number"},
        BadScript{"10 down -1 2 3", "line 1: down: \"-1\" is not a finger number"},
        BadScript{"10 down 99999999999 2 3", "line 1: down: \"99999999999\" is not a finger number"},
        BadScript{"10 down 1 2 3z", "line 1: down: bad position"},
        BadScript{"10 down 1 nan 3", "line 1: down: bad position"},
        BadScript{"10 down 1 2 3\n20 down 1 2 3", "line 2: down: finger 1 is already down"},
        BadScript{"10 move 1 2 3", "line 1: move: finger 1 is not down"},
        BadScript{"10 down 1 2 3\n20 up 1\n30 up 1", "line 3: up: finger 1 is not down"},
        BadScript{"10 down 1 2 3\n20 up 1 5", "line 2: up: expected <finger> [<x> <y>]"},
        BadScript{"10 cancel 1", "line 1: cancel: finger 1 is not down"},
        BadScript{"10 down 1 2 3\n20 cancel 1 2 3", "line 2: cancel: expected <finger>"},
        BadScript{"10 tilt 0 0", "line 1: tilt: expected <x> <y> <z>"},
        BadScript{"10 tilt 0 0 -1e999", "line 1: tilt: bad reading"},
        BadScript{"10 pause now", "line 1: pause: unexpected \"now\""},
        BadScript{"10 down 1 2 3\n20 pause\n30 up 1\n40 move 1 2 3", "line 4: move: finger 1 is not down"},
        BadScript{"20 pause\n10 resume", "line 2: resume: time 10 is before the previous line's 20"},
        BadScript{"10 quit\n20 back", "line 2: back: nothing may follow quit"}),
    [](const testing::TestParamInfo<BadScript>& info) { return "Case" + std::to_string(info.index); });

TEST(InputScript, LoadPrefixesErrorsWithThePath) {
  testsupport::TempDir dir;
  const std::string good = (dir / "good.txt").string();
  const std::string bad = (dir / "bad.txt").string();
  // Each stream is a temporary that is destroyed at the end of its statement, which flushes and
  // closes the file before Load opens it.
  std::ofstream(good) << "5 back\n";
  std::ofstream(bad) << "5 back\n6 fly\n";
  std::string error;
  auto script = InputScript::Load(good, &error);
  ASSERT_TRUE(script) << error;
  EXPECT_EQ(script->events().size(), 1u);
  EXPECT_FALSE(InputScript::Load(bad, &error));
  EXPECT_EQ(error, bad + ": line 2: unknown command \"fly\"");
  EXPECT_FALSE(InputScript::Load((dir / "missing.txt").string(), &error));
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix
  // and leaves the rest of the message open.
  EXPECT_EQ(error.rfind((dir / "missing.txt").string() + ": cannot read", 0), 0u) << error;
  // A folder is no script, not an empty one.
  error.clear();
  EXPECT_FALSE(InputScript::Load(dir.str(), &error));
  EXPECT_EQ(error.rfind(dir.str() + ": cannot read", 0), 0u) << error;
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// Runs a replay on a clock that the test moves by hand from 1000, so expected timestamps are exact
// sums. A player made in a test body is a local and dies before these members, which keeps the
// recorder and loop pointers it was given valid for its whole life.
class InputScriptPlayerTest : public testing::Test {
 protected:
  InputScriptPlayerTest() : clock_(std::make_shared<ManualClock>(1000.0)), loop_(clock_) {}

  // Returns a value, so it cannot use ASSERT_TRUE, which needs a void function. A script that
  // fails to parse is reported and replaced by an empty one, and the test goes on to fail without
  // dereferencing nothing.
  std::unique_ptr<InputScriptPlayer> Player(const char* text) {
    std::string error;
    auto script = InputScript::Parse(text, &error);
    EXPECT_TRUE(script) << error;
    return std::make_unique<InputScriptPlayer>(script ? *script : InputScript(), &recorder_, &loop_);
  }

  // Declared before the loop because members are built in declaration order and the loop's
  // constructor takes this clock.
  std::shared_ptr<ManualClock> clock_;
  RunLoop loop_;
  HostEventRecorder recorder_;
};

TEST_F(InputScriptPlayerTest, DeliversEachEventAtItsTimeAfterStart) {
  auto player = Player(
      "0 down 4 10 10\n"
      "40 up 4\n"
      "100 down 9 12 10\n"
      "100 tilt 0 0.5 -0.8\n"
      "130 move 9 40 10\n"
      "250 up 9 40 12\n"
      "300 back\n");
  // Moves the clock to 1500 before the start, so the timestamps below show that script times count
  // from Start and not from the player's construction.
  loop_.Advance(500);
  EXPECT_TRUE(recorder_.lines.empty()) << "nothing before Start";
  player->Start();  // at 1500
  EXPECT_TRUE(player->running());
  loop_.Advance(99);
  // At 99 ms only the events at 0 and 40 are due; the two at 100 are still waiting.
  EXPECT_EQ(player->delivered(), 2u);
  // One advance runs far past the end, yet each remaining event must carry its own time: the one
  // at 100 gives 1600 and the one at 250 gives 1750.
  loop_.Advance(1000);
  EXPECT_TRUE(player->finished());
  EXPECT_FALSE(player->running());
  // Script fingers 4 and 9 both appear as #1, since the first is lifted before the second goes
  // down. The second down comes 60 ms after the lift and 2 units away, so it counts as tap 2, and
  // its move and lift keep that count.
  EXPECT_EQ(recorder_.lines,
            (Lines{"began #1 (10,10) from (10,10) taps 1 @1500", "ended #1 (10,10) from (10,10) taps 1 @1540",
                   "began #1 (12,10) from (12,10) taps 2 @1600", "tilt (0,0.5,-0.8) @1600",
                   "moved #1 (40,10) from (12,10) taps 2 @1630", "ended #1 (40,12) from (40,10) taps 2 @1750",
                   "key back"}))
      << "script fingers get host ids and tap counts like real ones";
}

TEST_F(InputScriptPlayerTest, LifecycleCommandsAndQuitEndsTheReplay) {
  // Pause and resume share one time, so the expected lines also check that events of equal time go
  // out in script order.
  auto player = Player("10 pause\n10 resume\n20 memory\n30 quit\n");
  player->Start();
  loop_.Advance(100);
  EXPECT_EQ(recorder_.lines, (Lines{"resign active", "become active", "memory warning", "terminate"}));
  EXPECT_TRUE(player->finished());
}

// A pause cancels the fingers that are down before the application resigns, as the window losing
// focus does; until "resume" a finger that goes down is not delivered. The script may still move
// and lift the fingers it took away (nothing comes of it), or put them down again.
TEST_F(InputScriptPlayerTest, APauseCancelsTheFingersThatAreDownAndTakesNoneUntilResume) {
  auto player = Player(
      "0 down 1 5 5\n"
      "10 down 2 7 7\n"
      "20 pause\n"
      "30 move 1 9 9\n"
      "40 up 1\n"
      "50 down 3 1 1\n"
      "60 up 3\n"
      "70 resume\n"
      "80 down 2 4 4\n"
      "90 up 2\n");
  player->Start();
  loop_.Advance(100);
  // Both fingers are cancelled at 1020 where they last were, ahead of "resign active". The script
  // lines from 30 to 60 leave no trace, finger 3 included, as it went down and up during the
  // pause. Finger 2 then starts a new touch at 1080 and gets #1, because no other touch is down.
  EXPECT_EQ(recorder_.lines,
            (Lines{"began #1 (5,5) from (5,5) taps 1 @1000", "began #2 (7,7) from (7,7) taps 1 @1010",
                   "cancelled #1 (5,5) from (5,5) taps 1 @1020", "cancelled #2 (7,7) from (7,7) taps 1 @1020",
                   "resign active", "become active", "began #1 (4,4) from (4,4) taps 1 @1080",
                   "ended #1 (4,4) from (4,4) taps 1 @1090"}));
}

TEST_F(InputScriptPlayerTest, StopCancelsAndStartReplaysFromTheBeginning) {
  auto player = Player("0 down 1 5 5\n50 up 1\n100 back\n");
  player->Start();
  // Delivers the events at 0 and 50 and leaves "back" at 100 pending, so Stop has something to
  // cancel.
  loop_.Advance(60);
  player->Stop();
  loop_.Advance(200);
  // Taking the lines also empties the recorder, so the next comparison sees the second run alone.
  EXPECT_EQ(recorder_.TakeLines().size(), 2u);
  player->Start();
  loop_.Advance(200);
  // The second start is at 1000 + 60 + 200 = 1260, which puts the lift at 1310.
  EXPECT_EQ(recorder_.TakeLines(), (Lines{"began #1 (5,5) from (5,5) taps 1 @1260",
                                          "ended #1 (5,5) from (5,5) taps 1 @1310", "key back"}))
      << "a restart begins with fresh fingers and tap counts";
}

TEST_F(InputScriptPlayerTest, ListenerMayStopTheReplayFromInsideAnEvent) {
  auto player = Player("10 pause\n10 back\n20 resume\n");
  // The recorder writes its line before it calls this, so "resign active" is kept. "back" is due
  // at the same 10 ms and must not follow: the player has to notice the stop between two events of
  // one time.
  recorder_.onLifecycle = [&](LifecycleEvent event) {
    if (event == LifecycleEvent::kResignActive) player->Stop();
  };
  player->Start();
  loop_.Advance(100);
  EXPECT_EQ(recorder_.lines, (Lines{"resign active"}));
  // A replay that was stopped early is not a finished one, even though nothing more will come.
  EXPECT_FALSE(player->finished());
}

TEST_F(InputScriptPlayerTest, DestroyingThePlayerCancelsWhatIsLeft) {
  auto player = Player("10 back\n");
  player->Start();
  player.reset();
  // Passes the time of the pending event; a timer left on the loop would now call into a destroyed
  // player.
  loop_.Advance(100);
  EXPECT_TRUE(recorder_.lines.empty());
}

// The replay keeps its clock in whole milliseconds from its start. The loop's clock may read
// anything (a real one counts from boot): near a power of two of milliseconds its floating-point
// time cannot hold every sum, yet the replay moves on and delivers each event once, on time. The
// loop runs as the program's virtual time does: due work first, then a jump to the next timer.
TEST(InputScriptPlayerClock, EveryEventFiresOnceOnTimeFromAnyClockOrigin) {
  // Times in ms from the start, whole and with fractions; from each origin near a power of two
  // they cross it.
  struct Script {
    const char* name;
    std::vector<double> times;
  };
  const Script scripts[] = {{"whole", {0, 1, 2, 3, 7, 16, 17, 33, 100, 1000, 5000}},
                            {"fractions", {0, 0.25, 0.3, 0.7, 1, 1.5, 16.7, 33, 1000.5, 5000}}};
  // Below 2^21 doubles are 2^-32 apart, above it 2^-31. The origin 0x1p21 - 3 * 0x1p-32 is
  // therefore exact, but adding 1 ms crosses the power and the sum has to be rounded. The last
  // origin lies where doubles are exactly 1 apart, so only whole milliseconds can be told from
  // each other.
  const double origins[] = {
      1000.0,        0x1p21 - 0.7,         0x1p21 - 0.3, 0x1p21 - 16.700000001, 0x1p21 - 3 * 0x1p-32,
      0x1p22 - 1e-7, 0x1p22 - 3 * 0x1p-31, 0x1p40 - 0.3, 0x1p53 - 8192.0};
  // Notes the loop's time at the call and not the timestamp inside the reading, so it measures
  // when the event really fired.
  struct Delivered : HostEventListener {
    explicit Delivered(RunLoop& loop) : loop(loop) {}
    void OnAcceleration(const Acceleration& reading) override { at.emplace_back(reading.x, loop.NowMs()); }
    RunLoop& loop;
    std::vector<std::pair<double, double>> at;  // event index, loop time
  };
  // A stuck replay fires its timer at one instant turn after turn; a working one needs a few
  // turns per event.
  constexpr int kMaxTurns = 1000;
  for (const Script& s : scripts) {
    const std::vector<double>& times = s.times;
    std::string text;
    // Puts the event's index into the tilt's x, which lets the listener tell which event arrived.
    // std::to_string writes six decimals, enough for these times: 0.25 becomes "0.250000 tilt 1 0
    // 0".
    for (size_t i = 0; i < times.size(); ++i)
      text += std::to_string(times[i]) + " tilt " + std::to_string(i) + " 0 0\n";
    std::string error;
    const auto script = InputScript::Parse(text, &error);
    ASSERT_TRUE(script) << error;
    for (double origin : origins) {
      SCOPED_TRACE(testing::Message() << s.name << " from " << std::hexfloat << origin);
      auto clock = std::make_shared<ManualClock>(origin);
      RunLoop loop(clock);
      Delivered delivered(loop);
      InputScriptPlayer player(*script, &delivered, &loop);
      player.Start();
      int turns = 0;
      // Each check that finds the replay unfinished counts a turn, and the 1001st ends the run, so
      // a stuck replay fails the test instead of hanging it.
      loop.RunUntil([&] { return player.finished() || ++turns > kMaxTurns; }, 10000);
      EXPECT_TRUE(player.finished()) << "stuck after " << delivered.at.size() << " events";
      EXPECT_EQ(delivered.at.size(), times.size());
      // The size check above does not end the test, so the loop also stops at the shorter list.
      // Rounding up sends 0.25, 0.3, 0.7 and 1 all to 1 ms, and 16.7 to 17.
      for (size_t i = 0; i < times.size() && i < delivered.at.size(); ++i) {
        EXPECT_EQ(delivered.at[i].first, static_cast<double>(i));
        // Fired at its time rounded up to a whole millisecond, as near as the clock can tell.
        EXPECT_NEAR(delivered.at[i].second - origin, std::ceil(times[i]), 1e-3) << "event " << i;
      }
    }
  }
}

}  // namespace
}  // namespace host::gl
