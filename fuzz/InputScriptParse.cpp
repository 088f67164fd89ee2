// Fuzz target for input scripts (the program's --input file): any text must parse into events
// in time order or fail with a line-numbered error, and a parsed script must replay to its end
// without a crash.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/RunLoop.h"
#include "host/gl/InputScript.h"

namespace {

// Checks what the listener sees while a script replays.
class Checker : public host::gl::HostEventListener {
 public:
  void OnTouch(const host::gl::Touch& touch) override {
    if (touch.id == 0 || touch.tapCount < 1) abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto script = host::gl::InputScript::Parse(text, &error);
  if (!script) {
    if (error.rfind("line ", 0) != 0) abort();
    return 0;
  }
  decltype(host::gl::ScriptEvent::timeMs) last{};
  for (const host::gl::ScriptEvent& event : script->events()) {
    if (event.timeMs < last || event.line < 1) abort();
    last = event.timeMs;
  }
  host::RunLoop loop(std::make_shared<host::ManualClock>());
  Checker checker;
  host::gl::InputScriptPlayer player(*script, &checker, &loop);
  player.Start();
  // The last event is due at durationMs() from the start. The loop's clock counts milliseconds in
  // a double: past 2^53 ms, "one more millisecond" is no step at all (and the end itself may lie
  // between two values the clock can hold), so the clock moves to the end and then on by at
  // least one step it can represent.
  loop.Advance(static_cast<double>(script->durationMs()));
  const double now = loop.NowMs();
  loop.Advance(std::max(1.0, std::nextafter(now, std::numeric_limits<double>::infinity()) - now));
  if (!player.finished()) abort();
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  const char* seeds[] = {
      "0 down 1 10 20\n50 up 1\n100 down 1 12 20\n120 move 1 40 20\n150 up 1 40 21\n",
      "# tilt and lifecycle\n10 tilt 0.1 -0.2 -0.97\r\n20 pause\n30 resume\n40 back\n45 memory\n50 quit\n",
      "0 down 0 1 1\n0 down 1 2 2\n5 cancel 0\n6 up 1 3 3 # two fingers\n",
      // Times past 2^53 ms, where the clock's doubles are more than a millisecond apart.
      "0 down 1 5 5\n9007199254740993 up 1 5 5\n18014398509481985 back\n",
  };
  std::vector<std::vector<uint8_t>> out;
  for (const char* seed : seeds) out.emplace_back(seed, seed + std::char_traits<char>::length(seed));
  return out;
}
