// Translation of SDL events into host events: synthetic SDL_Event structs handed to the pump
// on a manual-clock run loop, and a round trip through SDL's own queue.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>

#include "host/gl/EventPump.h"
#include "tests/host/gl/HostEventRecorder.h"

namespace host::gl {
namespace {

using Lines = std::vector<std::string>;
// The window the synthetic events belong to. The fixture's pump is bound to the same id, so an
// event with another id counts as foreign.
constexpr uint32_t kWindow = 7;

// Builds a mouse event. A `which` of SDL_TOUCH_MOUSEID marks one that SDL made up from a touch.
SDL_Event Mouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
  SDL_Event e{};
  e.type = type;
  // SDL_Event is a union: motion and button events lay out their fields differently, so the member
  // that matches the type must be filled. The button argument has no meaning for motion.
  if (type == SDL_MOUSEMOTION) {
    e.motion.windowID = kWindow;
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.windowID = kWindow;
    e.button.which = which;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    e.button.clicks = 1;
  }
  return e;
}

// Builds a touch event. SDL gives finger positions as fractions of the window, not in pixels:
// (0.25, 0.5) in a 200 by 100 window is (50, 50). A device of SDL_MOUSE_TOUCHID marks a touch made
// up from the mouse.
SDL_Event Finger(Uint32 type, SDL_FingerID finger, float x, float y, SDL_TouchID device = 4) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = device;
  e.tfinger.fingerId = finger;
  e.tfinger.x = x;
  e.tfinger.y = y;
  e.tfinger.windowID = kWindow;
  return e;
}

// Builds a key event; `repeat` marks the further key-down events that come while a key is held.
SDL_Event Key(Uint32 type, SDL_Keycode sym, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.windowID = kWindow;
  e.key.keysym.sym = sym;
  e.key.repeat = repeat ? 1 : 0;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

// Builds a window event. For SDL_WINDOWEVENT_SIZE_CHANGED, data1 and data2 are the new width and
// height.
SDL_Event WindowEvent(Uint8 event, int data1 = 0, int data2 = 0, Uint32 window = kWindow) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = window;
  e.window.event = event;
  e.window.data1 = data1;
  e.window.data2 = data2;
  return e;
}

// Options with a window size and, if wanted, a view size. With the view left at 0 the tests below
// get positions in plain window units.
EventPumpOptions Sized(int windowWidth, int windowHeight, int viewWidth = 0, int viewHeight = 0) {
  EventPumpOptions options;
  options.windowWidth = windowWidth;
  options.windowHeight = windowHeight;
  options.viewWidth = viewWidth;
  options.viewHeight = viewHeight;
  return options;
}

SDL_Event Plain(Uint32 type) {
  SDL_Event e{};
  e.type = type;
  return e;
}

// Gives each test a loop on a hand-set clock, a recorder that takes the host events and a pump
// between them. The pump holds plain pointers to the recorder and the loop, so it is declared last
// and destroyed first.
class EventPumpTest : public testing::Test {
 protected:
  EventPumpTest() : clock_(std::make_shared<ManualClock>()), loop_(clock_) {}

  // Creates the pump, bound to kWindow unless the options name a window. It must run before
  // Handle, which uses pump_ without a check.
  EventPump& Pump(EventPumpOptions options = {}) {
    if (!options.windowId) options.windowId = kWindow;
    pump_ = std::make_unique<EventPump>(&recorder_, options, &loop_);
    return *pump_;
  }
  void Handle(std::initializer_list<SDL_Event> events) {
    for (const SDL_Event& e : events) pump_->Handle(e);
  }

  std::shared_ptr<ManualClock> clock_;
  RunLoop loop_;
  HostEventRecorder recorder_;
  std::unique_ptr<EventPump> pump_;
};

TEST_F(EventPumpTest, LeftMouseButtonIsOneFinger) {
  Pump();
  Handle({Mouse(SDL_MOUSEMOTION, 1, 1), Mouse(SDL_MOUSEBUTTONDOWN, 10, 20)});
  // The recorded lines end with the loop clock's time, so what follows is stamped @16.
  clock_->SetMs(16);
  Handle({Mouse(SDL_MOUSEMOTION, 15, 25), Mouse(SDL_MOUSEMOTION, 15, 25),
          Mouse(SDL_MOUSEBUTTONDOWN, 15, 25, SDL_BUTTON_RIGHT), Mouse(SDL_MOUSEBUTTONUP, 16, 26)});
  // The finger was lifted above, so this motion and this second release have no touch to act on.
  Handle({Mouse(SDL_MOUSEMOTION, 30, 30), Mouse(SDL_MOUSEBUTTONUP, 30, 30)});
  EXPECT_EQ(recorder_.TakeLines(),
            (Lines{"began #1 (10,20) from (10,20) taps 1 @0", "moved #1 (15,25) from (10,20) taps 1 @16",
                   "ended #1 (16,26) from (15,25) taps 1 @16"}))
      << "motion without the button, repeated positions and other buttons send nothing";
}

TEST_F(EventPumpTest, TouchScreenMouseEmulationAndMouseTouchEmulationAreNotDoubled) {
  Pump(Sized(100, 100));
  // Either event is an echo of input that SDL also reports in its original form; passing it on
  // would produce two touches for one contact.
  Handle({Mouse(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID),
          Finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f, SDL_MOUSE_TOUCHID)});
  EXPECT_TRUE(recorder_.TakeLines().empty());
}

TEST_F(EventPumpTest, FingersKeepStableIdsAndReuseOnlyReleasedOnes) {
  Pump(Sized(200, 100));
  // Ids go out as 11 to #1, 22 to #2 and the mouse to #3. When finger 11 lifts, #1 becomes free
  // and finger 33 gets it, while #2 stays with finger 22 until that one lifts.
  Handle({Finger(SDL_FINGERDOWN, 11, 0.25f, 0.5f), Finger(SDL_FINGERDOWN, 22, 0.75f, 0.5f),
          Mouse(SDL_MOUSEBUTTONDOWN, 100, 10), Finger(SDL_FINGERMOTION, 22, 0.5f, 0.25f),
          Finger(SDL_FINGERUP, 11, 0.25f, 0.75f), Finger(SDL_FINGERDOWN, 33, 0.0f, 0.0f),
          Finger(SDL_FINGERUP, 22, 0.5f, 0.25f), Finger(SDL_FINGERMOTION, 99, 0.1f, 0.1f)});
  EXPECT_EQ(recorder_.TakeLines(),
            (Lines{"began #1 (50,50) from (50,50) taps 1 @0", "began #2 (150,50) from (150,50) taps 1 @0",
                   "began #3 (100,10) from (100,10) taps 1 @0", "moved #2 (100,25) from (150,50) taps 1 @0",
                   "ended #1 (50,75) from (50,50) taps 1 @0", "began #1 (0,0) from (0,0) taps 1 @0",
                   "ended #2 (100,25) from (100,25) taps 1 @0"}))
      << "a finger that never went down sends nothing";
}

TEST_F(EventPumpTest, PositionsAreConvertedFromWindowUnitsToViewPoints) {
  // The window is twice the view in both directions, so mouse position (101, 51) becomes (50.5,
  // 25.5). A finger is scaled straight to the view: 0.5 * 320 = 160 and 0.25 * 480 = 120.
  Pump(Sized(640, 960, 320, 480));
  Handle({Mouse(SDL_MOUSEBUTTONDOWN, 101, 51), Mouse(SDL_MOUSEBUTTONUP, 101, 51),
          Finger(SDL_FINGERDOWN, 1, 0.5f, 0.25f), Finger(SDL_FINGERUP, 1, 0.5f, 0.25f)});
  // The window is made twice as large: positions still land on the same points.
  Handle({WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1280, 1920), Mouse(SDL_MOUSEBUTTONDOWN, 202, 102)});
  std::vector<Touch>& t = recorder_.touches;
  // Two presses with their releases, then the press after the resize. Even indexes are therefore
  // the presses.
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].x, 50.5);
  EXPECT_EQ(t[0].y, 25.5);
  EXPECT_EQ(t[2].x, 160);
  EXPECT_EQ(t[2].y, 120);
  // After the resize the factor is 320 / 1280, a quarter: 202 becomes 50.5 and 102 becomes 25.5.
  EXPECT_EQ(t[4].x, 50.5);
  EXPECT_EQ(t[4].y, 25.5);
}

TEST_F(EventPumpTest, TapCountsFollowTimeAndDistanceOnTheLoopClock) {
  Pump();
  std::vector<int> counts;
  // One press and its release 60 ms later. The count is read right after the press, while that
  // touch is still the last one recorded.
  auto tap = [&](double atMs, int x) {
    clock_->SetMs(atMs);
    Handle({Mouse(SDL_MOUSEBUTTONDOWN, x, 40)});
    counts.push_back(recorder_.touches.back().tapCount);
    clock_->SetMs(atMs + 60);
    Handle({Mouse(SDL_MOUSEBUTTONUP, x, 40)});
  };
  // Measured from the previous release, the third press comes 1000 - 260 = 740 ms later at the
  // same place, and the fourth 1300 - 1060 = 240 ms later but 25 points away. Either one starts
  // again at 1.
  tap(0, 40);
  tap(200, 45);   // 140 ms after release, 5 points away
  tap(1000, 45);  // too late
  tap(1300, 70);  // too far
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 1, 1}));
}

TEST_F(EventPumpTest, BackKeys) {
  Pump();
  Handle({Key(SDL_KEYDOWN, SDLK_ESCAPE), Key(SDL_KEYDOWN, SDLK_ESCAPE, true), Key(SDL_KEYUP, SDLK_ESCAPE),
          Key(SDL_KEYDOWN, SDLK_BACKSPACE), Key(SDL_KEYDOWN, SDLK_AC_BACK), Key(SDL_KEYDOWN, SDLK_q)});
  EXPECT_EQ(recorder_.TakeLines(), (Lines{"key back", "key back", "key back"})) << "repeats are not presses";
  // From here Backspace no longer means back, P does not pause and Left does not tilt. Escape
  // still goes back, so the user can leave a text field.
  pump_->SetKeyboardCaptured(true);
  Handle({Key(SDL_KEYDOWN, SDLK_BACKSPACE), Key(SDL_KEYDOWN, SDLK_p), Key(SDL_KEYDOWN, SDLK_LEFT),
          Key(SDL_KEYDOWN, SDLK_ESCAPE)});
  EXPECT_EQ(recorder_.TakeLines(), (Lines{"key back"})) << "a text field owns the typing keys";
}

// One event sequence and the lines it must produce. GoogleTest finds PrintTo through the
// argument's type and prints the case name in place of the raw bytes.
struct LifecycleCase {
  const char* name;
  std::vector<SDL_Event> events;
  Lines expected;
  friend void PrintTo(const LifecycleCase& c, std::ostream* os) { *os << c.name; }
};

class EventPumpLifecycle : public EventPumpTest, public testing::WithParamInterface<LifecycleCase> {};

TEST_P(EventPumpLifecycle, Sequence) {
  Pump();
  // The clock is not moved during a sequence, so the touch lines are stamped @0.
  for (const SDL_Event& e : GetParam().events) pump_->Handle(e);
  EXPECT_EQ(recorder_.TakeLines(), GetParam().expected);
}

// Pausing by key and losing focus are separate reasons to be inactive: a second focus loss adds
// nothing, and a paused app stays paused when focus returns until P is pressed again. Open touches
// are cancelled before the resign line, and the late release then finds no touch to end. The
// finger lands on (0,0) because no window size was given. Closing another window is ignored, and
// after termination no event is translated. The case names become part of the test names, so they
// must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    EventPump, EventPumpLifecycle,
    testing::Values(
        LifecycleCase{"PauseKeyToggles",
                      {Key(SDL_KEYDOWN, SDLK_p), Key(SDL_KEYUP, SDLK_p), Key(SDL_KEYDOWN, SDLK_p, true),
                       Key(SDL_KEYDOWN, SDLK_p)},
                      {"resign active", "become active"}},
        LifecycleCase{"FocusLostAndGained",
                      {WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
                       WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)},
                      {"resign active", "become active"}},
        LifecycleCase{"PausedStaysPausedWhenFocusReturns",
                      {Key(SDL_KEYDOWN, SDLK_p), WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
                       WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), Key(SDL_KEYDOWN, SDLK_p)},
                      {"resign active", "become active"}},
        LifecycleCase{
            "SystemBackgroundAndMemory",
            {Plain(SDL_APP_WILLENTERBACKGROUND), Plain(SDL_APP_LOWMEMORY), Plain(SDL_APP_DIDENTERFOREGROUND)},
            {"resign active", "memory warning", "become active"}},
        LifecycleCase{"ResigningCancelsFingersAndInactiveAppGetsNoTouches",
                      {Mouse(SDL_MOUSEBUTTONDOWN, 5, 5), Finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f),
                       Key(SDL_KEYDOWN, SDLK_p), Mouse(SDL_MOUSEBUTTONUP, 5, 5),
                       Mouse(SDL_MOUSEBUTTONDOWN, 6, 6), Mouse(SDL_MOUSEBUTTONUP, 6, 6)},
                      {"began #1 (5,5) from (5,5) taps 1 @0", "began #2 (0,0) from (0,0) taps 1 @0",
                       "cancelled #1 (5,5) from (5,5) taps 1 @0", "cancelled #2 (0,0) from (0,0) taps 1 @0",
                       "resign active"}},
        LifecycleCase{"CloseTerminatesOnceAndEndsTranslation",
                      {WindowEvent(SDL_WINDOWEVENT_CLOSE, 0, 0, kWindow + 1), Key(SDL_KEYDOWN, SDLK_ESCAPE),
                       WindowEvent(SDL_WINDOWEVENT_CLOSE), Plain(SDL_QUIT), Key(SDL_KEYDOWN, SDLK_ESCAPE),
                       Mouse(SDL_MOUSEBUTTONDOWN, 1, 1)},
                      {"key back", "terminate"}},
        LifecycleCase{"QuitTerminates", {Plain(SDL_QUIT), Plain(SDL_APP_TERMINATING)}, {"terminate"}}),
    [](const testing::TestParamInfo<LifecycleCase>& info) { return info.param.name; });

// The first key sends a tilt at once and starts the 50 ms beat. Up, pressed at 120, waits for the
// beat at 150, and the release of Right at 160 shows at 200. Releasing the last arrow sends the
// level tilt at once and stops the beat, so the final 500 ms add nothing. The vector keeps length
// 1: z is -sqrt(1 - 0.25) = -0.866 with one arrow and -sqrt(1 - 0.5) = -0.707 with two.
TEST_F(EventPumpTest, ArrowsTiltEveryFiftyMillisecondsWhileHeldThenLevel) {
  Pump();
  Handle({Key(SDL_KEYDOWN, SDLK_RIGHT)});
  loop_.Advance(120);
  Handle({Key(SDL_KEYDOWN, SDLK_RIGHT, true), Key(SDL_KEYDOWN, SDLK_UP)});
  loop_.Advance(40);
  Handle({Key(SDL_KEYUP, SDLK_RIGHT)});
  loop_.Advance(40);
  Handle({Key(SDL_KEYUP, SDLK_UP), Key(SDL_KEYUP, SDLK_UP)});
  loop_.Advance(500);
  EXPECT_EQ(recorder_.TakeLines(),
            (Lines{"tilt (0.5,0,-0.866) @0", "tilt (0.5,0,-0.866) @50", "tilt (0.5,0,-0.866) @100",
                   "tilt (0.5,0.5,-0.707) @150", "tilt (0,0.5,-0.866) @200", "tilt (0,0,-1) @200"}));
}

TEST_F(EventPumpTest, OpposingArrowsCancelAndLosingFocusLevelsTheTilt) {
  EventPumpOptions options;
  options.tiltG = 0.25;
  Pump(options);
  // Left is sent at once. Right then cancels it on the x axis, so the beat at 50 carries just
  // Down, with z = -sqrt(1 - 0.0625) = -0.968.
  Handle({Key(SDL_KEYDOWN, SDLK_LEFT), Key(SDL_KEYDOWN, SDLK_RIGHT), Key(SDL_KEYDOWN, SDLK_DOWN)});
  loop_.Advance(50);
  // Losing focus levels the tilt before the app resigns active. The Up key comes while the app is
  // inactive and must not start the beat again.
  Handle({WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), Key(SDL_KEYDOWN, SDLK_UP)});
  loop_.Advance(200);
  EXPECT_EQ(recorder_.TakeLines(), (Lines{"tilt (-0.25,0,-0.968) @0", "tilt (0,-0.25,-0.968) @50",
                                          "tilt (0,0,-1) @50", "resign active"}));
}

TEST_F(EventPumpTest, DestroyingThePumpStopsTheTiltTimer) {
  Pump();
  Handle({Key(SDL_KEYDOWN, SDLK_DOWN)});
  // The loop outlives the pump here. A timer left on it would fire at 50 ms and call into a
  // destroyed object.
  pump_.reset();
  loop_.Advance(200);
  EXPECT_EQ(recorder_.TakeLines(), (Lines{"tilt (0,-0.5,-0.866) @0"}));
}

TEST(EventPump, DrainsSdlsQueueUntilQuit) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  RunLoop loop(std::make_shared<ManualClock>());
  HostEventRecorder recorder;
  // No window id is given, and the events marked with kWindow still get through.
  EventPump pump(&recorder, {}, &loop);
  std::vector<Uint32> raw;
  // The raw handler sees events whether or not the pump translates them, which the text input
  // event below shows.
  pump.SetRawEventHandler([&](const SDL_Event& e) { raw.push_back(e.type); });
  // Starting SDL can queue events of its own; they would show up in `raw` and break the exact
  // comparison.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  for (SDL_Event e : {Mouse(SDL_MOUSEBUTTONDOWN, 3, 4), text, Key(SDL_KEYDOWN, SDLK_ESCAPE)}) {
    // SDL_PushEvent copies the event into the queue, so the loop variable may go. It returns 1 on
    // success, 0 if a filter dropped the event and a negative value on error.
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  // Pump empties the queue and returns true while the app should go on; once a quit has been
  // handled it returns false.
  EXPECT_TRUE(pump.Pump());
  SDL_Event quit = Plain(SDL_QUIT);
  SDL_PushEvent(&quit);
  EXPECT_FALSE(pump.Pump());
  EXPECT_TRUE(pump.terminated());
  EXPECT_EQ(recorder.lines, (Lines{"began #1 (3,4) from (3,4) taps 1 @0", "key back", "terminate"}));
  EXPECT_EQ(raw, (std::vector<Uint32>{SDL_MOUSEBUTTONDOWN, SDL_TEXTINPUT, SDL_KEYDOWN, SDL_QUIT}))
      << "text input reaches the raw handler though the pump does not translate it";
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
}  // namespace host::gl
