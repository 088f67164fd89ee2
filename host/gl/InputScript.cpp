// Parser and player of InputScript.h.
#include "host/gl/InputScript.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "host/core/AtomicFile.h"

namespace host::gl {

namespace {

using Kind = ScriptEvent::Kind;

// Turns script text into a checked list of events and replays that list into a listener through
// run loop timers. Parse rejects times that go back and fingers used out of turn, so the player
// does not check for either. Playback alternates between ScheduleNext, which sets one timer for
// the next event, and Fire, which delivers everything due through Deliver and then schedules
// again. Between those turns next_ holds the position, clockMs_ the script time reached and epoch_
// tells whether the replay was stopped or restarted.
struct Command {
  const char* name;
  Kind kind;
};

constexpr Command kCommands[] = {
    {"down", Kind::kDown},     {"move", Kind::kMove},   {"up", Kind::kUp},         {"cancel", Kind::kCancel},
    {"tilt", Kind::kTilt},     {"pause", Kind::kPause}, {"resume", Kind::kResume}, {"back", Kind::kBack},
    {"memory", Kind::kMemory}, {"quit", Kind::kQuit},
};

std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The whole word must be a number, so "12ms" fails, as does a leading plus sign. from_chars also
// reads "inf" and "nan", which the isfinite test turns away. On failure *out keeps its value.
bool ParseNumber(std::string_view word, double* out) {
  double value = 0.0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

// Whole numbers only: "1.0" fails because parsing stops at the point, and a value above 2147483647
// fails as out of range.
bool ParseFinger(std::string_view word, int32_t* out) {
  int32_t value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || value < 0) return false;
  *out = value;
  return true;
}

// The script time at which an event fires: its time rounded up to a whole millisecond.
int64_t DueMs(const ScriptEvent& event) {
  // 10.2 gives 11 and 10.0 stays 10. The cast cannot overflow, as Parse caps times at 2^53.
  return static_cast<int64_t>(std::ceil(event.timeMs));
}

std::string Quote(std::string_view word) {
  std::string quoted;
  quoted.reserve(word.size() + 2);
  quoted += '"';
  quoted += word;
  quoted += '"';
  return quoted;
}

}  // namespace

std::optional<InputScript> InputScript::Parse(std::string_view text, std::string* error) {
  std::string ignored;
  std::string& message = error ? *error : ignored;
  InputScript script;
  // Where each finger stands at this point of the script. A pause takes the fingers that are down
  // away (cancels them); the script may still move and lift them, which then does nothing.
  enum class Finger { kUp, kDown, kTakenAway };
  std::map<int32_t, Finger> fingers;
  double lastTime = 0.0;
  bool quit = false;
  int lineNumber = 0;
  size_t pos = 0;
  // Empty text, or a final newline, gives one last empty line at pos == text.size(); it holds no
  // words and ends the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    // SplitWords does not split at a carriage return, so one left by a CRLF ending would stick to
    // the last word.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> words = SplitWords(line);
    if (words.empty()) {
      if (end == text.size()) break;
      continue;
    }
    auto fail = [&](const std::string& what) {
      message = "line " + std::to_string(lineNumber) + ": " + what;
      return std::nullopt;
    };
    ScriptEvent event;
    event.line = lineNumber;
    if (!ParseNumber(words[0], &event.timeMs) || event.timeMs < 0.0) {
      return fail("expected a time in milliseconds, not " + Quote(words[0]));
    }
    if (event.timeMs > kMaxScriptTimeMs) return fail("time " + std::string(words[0]) + " is too late");
    if (words.size() < 2) return fail("expected a command after the time");
    const Command* command = nullptr;
    for (const Command& c : kCommands) {
      if (words[1] == c.name) command = &c;
    }
    if (!command) return fail("unknown command " + Quote(words[1]));
    const std::string name = command->name;
    event.kind = command->kind;
    if (quit) return fail(name + ": nothing may follow quit");
    // Equal times pass, and such events keep their script order.
    if (event.timeMs < lastTime) {
      std::ostringstream out;
      out << name << ": time " << event.timeMs << " is before the previous line's " << lastTime;
      return fail(out.str());
    }
    const std::vector<std::string_view> args(words.begin() + 2, words.end());
    auto numbers = [&](size_t from, size_t count, double* a, double* b, double* c) -> bool {
      double* outs[3] = {a, b, c};
      for (size_t i = 0; i < count; ++i) {
        if (!ParseNumber(args[from + i], outs[i])) return false;
      }
      return true;
    };
    switch (event.kind) {
      case Kind::kDown:
      case Kind::kMove:
      case Kind::kUp:
      case Kind::kCancel: {
        // "up 1" takes one argument and no position. "up 1 5" has two, so it counts as positioned,
        // wants three and fails with the usage text.
        const bool position = event.kind != Kind::kCancel && !(event.kind == Kind::kUp && args.size() == 1);
        const size_t want = position ? 3 : 1;
        const char* usage = event.kind == Kind::kUp       ? "<finger> [<x> <y>]"
                            : event.kind == Kind::kCancel ? "<finger>"
                                                          : "<finger> <x> <y>";
        if (args.size() != want) return fail(name + ": expected " + usage);
        if (!ParseFinger(args[0], &event.finger)) {
          return fail(name + ": " + Quote(args[0]) + " is not a finger number");
        }
        if (position) {
          if (!numbers(1, 2, &event.x, &event.y, nullptr)) return fail(name + ": bad position");
          event.hasPosition = true;
        }
        // A finger not seen before is inserted as kUp, since that enumerator is zero; a move
        // before its first down is therefore rejected. kTakenAway passes both checks below, so
        // such a finger may be moved, lifted or put down again.
        Finger& finger = fingers[event.finger];
        if (event.kind == Kind::kDown && finger == Finger::kDown) {
          return fail(name + ": finger " + std::to_string(event.finger) + " is already down");
        }
        if (event.kind != Kind::kDown && finger == Finger::kUp) {
          return fail(name + ": finger " + std::to_string(event.finger) + " is not down");
        }
        // This holds between pause and resume too, where the player drops the down: the script
        // must still lift or cancel the finger, or pause again, before its next down.
        if (event.kind == Kind::kDown) finger = Finger::kDown;
        if (event.kind == Kind::kUp || event.kind == Kind::kCancel) finger = Finger::kUp;
        break;
      }
      case Kind::kPause:
        if (!args.empty()) return fail(name + ": unexpected " + Quote(args[0]));
        for (auto& [number, finger] : fingers) {
          if (finger == Finger::kDown) finger = Finger::kTakenAway;
        }
        break;
      case Kind::kTilt:
        if (args.size() != 3) return fail(name + ": expected <x> <y> <z>");
        if (!numbers(0, 3, &event.x, &event.y, &event.z)) return fail(name + ": bad reading");
        break;
      default:
        if (!args.empty()) return fail(name + ": unexpected " + Quote(args[0]));
        break;
    }
    quit = event.kind == Kind::kQuit;
    lastTime = event.timeMs;
    script.events_.push_back(event);
    if (end == text.size()) break;
  }
  return script;
}

std::optional<InputScript> InputScript::Load(const std::string& path, std::string* error) {
  std::string ignored;
  std::string& message = error ? *error : ignored;
  // A regular file only: a folder or a device is no script (not an empty one).
  Bytes bytes;
  if (ErrorPtr err = ReadFile(path, bytes)) {
    message = path + ": cannot read: " + err->localizedDescription();
    return std::nullopt;
  }
  std::string parseError;
  auto script = Parse(std::string(bytes.begin(), bytes.end()), &parseError);
  if (!script) message = path + ": " + parseError;
  return script;
}

InputScriptPlayer::InputScriptPlayer(InputScript script, HostEventListener* listener, RunLoop* loop,
                                     TapRules taps)
    : script_(std::move(script)),
      listener_(listener),
      loop_(loop ? loop : &RunLoop::Main()),
      taps_(taps),
      fingers_(taps) {}

InputScriptPlayer::~InputScriptPlayer() {
  // The pending timer's callback holds a bare pointer to this player, so it must be cancelled
  // before the object goes.
  Stop();
}

// May be called from inside an event: the changed epoch_ makes the running Fire return without
// touching the new replay. The fresh tracker forgets fingers still down, and the listener gets no
// cancel for them.
void InputScriptPlayer::Start() {
  Stop();
  ++epoch_;
  fingers_ = FingerTracker(taps_);
  paused_ = false;
  next_ = 0;
  startMs_ = loop_->NowMs();
  clockMs_ = 0;
  ScheduleNext();
}

// Leaves next_ alone, so delivered() still tells how far the replay came. Nothing is sent to the
// listener.
void InputScriptPlayer::Stop() {
  ++epoch_;
  if (timer_) loop_->CancelTimer(timer_);
  timer_ = 0;
}

int64_t InputScriptPlayer::LoopElapsedMs() const {
  const double elapsed = std::floor(loop_->NowMs() - startMs_);
  // Written as a negation so that a NaN also yields 0. The cap on the next line keeps the cast
  // within range.
  if (!(elapsed > 0.0)) return 0;
  return elapsed >= kMaxScriptTimeMs ? static_cast<int64_t>(kMaxScriptTimeMs) : static_cast<int64_t>(elapsed);
}

void InputScriptPlayer::ScheduleNext() {
  if (finished()) return;
  // Whole milliseconds: an event not yet due is at least 1 ms away, so the loop's clock moves
  // on before the timer fires, however coarse its floating-point time is where it stands.
  const int64_t due = DueMs(script_.events()[next_]);
  // The greater of the two, because clockMs_ can stand ahead of the loop's rounded-down reading.
  // With an event due at 11, a clock at 4 gives a delay of 7; a clock at 15 gives 0, so a late
  // event still goes through a timer.
  const int64_t now = std::max(clockMs_, LoopElapsedMs());
  const int64_t delay = due > now ? due - now : 0;
  timer_ = loop_->AddTimer(static_cast<double>(delay), [this, due] { Fire(due); });
}

void InputScriptPlayer::Fire(int64_t dueMs) {
  // Cleared before any delivery, so a Stop from a listener finds no timer to cancel; running() is
  // false meanwhile.
  timer_ = 0;
  const uint64_t epoch = epoch_;
  // The loop fires a timer only once its time has come: the script's clock stands at least at
  // the time the timer was set for, whatever the subtraction of two large clock readings gives.
  clockMs_ = std::max({clockMs_, dueMs, LoopElapsedMs()});
  // Compares rounded times, so events at 10.2 and 10.9 are both due at 11 and go out in the same
  // turn.
  while (!finished() && DueMs(script_.events()[next_]) <= clockMs_) {
    // next_ moves on before delivery: a Start from the listener resets it to 0, and advancing it
    // afterwards would skip the new replay's first event.
    const ScriptEvent event = script_.events()[next_++];
    Deliver(event);
    // A listener may stop or restart the replay from inside an event.
    if (epoch != epoch_) return;
    if (event.kind == Kind::kQuit) {
      next_ = script_.events().size();
      return;
    }
  }
  ScheduleNext();
}

void InputScriptPlayer::Deliver(const ScriptEvent& event) {
  // Touches and readings are stamped with the loop's clock, not the script's time; all the cancels
  // of one pause share this reading.
  const double now = loop_->NowMs();
  const FingerKey key{FingerKey::Source::kScript, 0, event.finger};
  std::optional<Touch> touch;
  switch (event.kind) {
    case Kind::kDown:
      // While the application is not active no new finger comes in (as in the window).
      if (!paused_) touch = fingers_.Begin(key, event.x, event.y, now);
      break;
    case Kind::kMove:
      touch = fingers_.Move(key, event.x, event.y, now);
      break;
    case Kind::kUp:
      // Without a position the tracker ends the finger where it last was. The final argument is
      // false for a lift and true for a cancel.
      touch =
          event.hasPosition ? fingers_.End(key, event.x, event.y, now, false) : fingers_.End(key, now, false);
      break;
    case Kind::kCancel:
      touch = fingers_.End(key, now, true);
      break;
    case Kind::kTilt:
      listener_->OnAcceleration(Acceleration{event.x, event.y, event.z, now});
      break;
    case Kind::kPause:
      // As when the window loses focus: the fingers that are down are cancelled first.
      for (const Touch& cancelled : fingers_.CancelAll(now)) listener_->OnTouch(cancelled);
      // Set before the listener hears of it, and only after the cancels have gone out; from here
      // until resume, kDown never reaches the tracker.
      paused_ = true;
      listener_->OnLifecycle(LifecycleEvent::kResignActive);
      break;
    case Kind::kResume:
      paused_ = false;
      listener_->OnLifecycle(LifecycleEvent::kBecomeActive);
      break;
    case Kind::kBack:
      listener_->OnKey(HostKey::kBack);
      break;
    case Kind::kMemory:
      listener_->OnLifecycle(LifecycleEvent::kMemoryWarning);
      break;
    case Kind::kQuit:
      listener_->OnLifecycle(LifecycleEvent::kTerminate);
      break;
  }
  // Stays empty for a down during a pause and for events that are not touches.
  if (touch) listener_->OnTouch(*touch);
}

}  // namespace host::gl
