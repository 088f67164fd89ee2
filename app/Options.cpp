/*
 * Turns the argument list into an Options record, and finds the bundle folder when no option names
 * it. Options with a value go through a table from name to a storing function, which checks the
 * text and writes into the result; plain flags are set directly in the loop. Parsing stops at the
 * first bad argument with a message in the error, and the options read before it stay filled in,
 * so callers must test ok() first. A rule that spans several options is checked after the loop,
 * because they may come in any order.
 */
#include "app/Options.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "host/core/Device.h"

namespace app {

namespace {

// Takes a decimal number within min and max, both included, and leaves out untouched on failure.
// errno is cleared first because strtoll sets it on overflow but does not reset it on success. The
// test of the end pointer refuses trailing text, so "12x" fails rather than giving 12.
bool ParseInt(const std::string& text, int64_t min, int64_t max, int64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

bool ParseSeconds(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  // Written as a negation so that "nan", which strtod accepts, is refused too: every ordered
  // comparison with it is false. "inf" fails the upper limit of 3600, one hour.
  if (errno != 0 || *end != '\0' || !(v >= 0.0) || v > 3600.0) return false;
  out = v;
  return true;
}

// "N:FILE" (a frame from 1 and a file name) added to `to`.
bool ParseFrameFile(const std::string& v, std::vector<std::pair<int64_t, std::string>>& to) {
  // Only the first colon separates, so the file name may hold more of them: "12:a:b.png" gives
  // frame 12 and "a:b.png". "12:" is refused for want of a name, and "0:a.png" because frames
  // count from 1.
  const size_t colon = v.find(':');
  int64_t frame = 0;
  if (colon == std::string::npos || colon + 1 >= v.size()) return false;
  if (!ParseInt(v.substr(0, colon), 1, INT64_MAX, frame)) return false;
  to.emplace_back(frame, v.substr(colon + 1));
  return true;
}

}  // namespace

ParseResult ParseOptions(const std::vector<std::string>& args) {
  ParseResult r;
  Options& o = r.options;
  // Options that take a value: name -> how to store it (false when the value is bad).
  const std::map<std::string, std::function<bool(const std::string&)>> valued = {
      {"--bundle",
       [&](const std::string& v) {
         o.bundleDir = v;
         // "--bundle=" arrives here as an empty value. It is refused because an empty field in
         // Options means that the option was not given; the other file and folder options follow
         // the same rule.
         return !v.empty();
       }},
      {"--data",
       [&](const std::string& v) {
         o.dataDir = v;
         return !v.empty();
       }},
      {"--device",
       [&](const std::string& v) {
         o.deviceClass = v;
         // The check answers with a text, and an empty one counts as acceptance.
         return host::Device::ClassProblem(v, /*emptyMeansNone=*/false).empty();
       }},
      {"--settings",
       [&](const std::string& v) {
         o.settingsFile = v;
         return !v.empty();
       }},
      {"--screenshot",
       [&](const std::string& v) {
         o.screenshot = v;
         return !v.empty();
       }},
      {"--screenshot-at", [&](const std::string& v) { return ParseFrameFile(v, o.screenshotsAt); }},
      {"--memory-at", [&](const std::string& v) { return ParseFrameFile(v, o.memoryAt); }},
      {"--input",
       [&](const std::string& v) {
         o.inputScript = v;
         return !v.empty();
       }},
      {"--frames", [&](const std::string& v) { return ParseInt(v, 0, INT64_MAX, o.frames); }},
      {"--min-frame-ms", [&](const std::string& v) { return ParseInt(v, 0, kMaxMinFrameMs, o.minFrameMs); }},
      {"--seed",
       [&](const std::string& v) {
         int64_t s = 0;
         // The upper limit makes the narrowing below lossless. The optional is set only after a
         // good parse, so a seed of 0 stays distinct from no seed.
         if (!ParseInt(v, 0, UINT32_MAX, s)) return false;
         o.seed = static_cast<uint32_t>(s);
         return true;
       }},
      {"--launch-wait",
       [&](const std::string& v) {
         double s = 0;
         if (!ParseSeconds(v, s)) return false;
         o.launchWaitSeconds = s;
         return true;
       }},
  };
  // The options that may be given again, each time adding to a list; any other option holds one
  // value, and a second one is refused rather than taken over the first.
  const std::set<std::string> repeatable = {"--screenshot-at", "--memory-at"};
  std::map<std::string, std::string> given;  // option -> the value it was given first
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool inlineValue = false;
    if (arg.rfind("--", 0) == 0) {
      // Splits at the first equals sign only: "--data=a=b" becomes "--data" with the value "a=b".
      // The flag inlineValue is kept apart from the value so that "--data=" counts as an empty
      // value and does not take the next argument.
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        inlineValue = true;
      }
    }
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--virtual-time") {
      o.virtualTime = true;
    } else if (arg == "--draw-shots-only") {
      o.drawShotsOnly = true;
    } else if (auto it = valued.find(arg); it != valued.end()) {
      if (!inlineValue) {
        if (i + 1 >= args.size()) {
          r.error = "option " + arg + " needs a value";
          return r;
        }
        // Advancing i here keeps the loop from reading the value as an option of its own.
        value = args[++i];
      }
      if (!repeatable.count(arg)) {
        // emplace leaves an existing entry alone, so first still points to the earlier value for
        // the message. Giving the same value twice is refused as well, and the check runs before
        // the new value is stored.
        if (const auto [first, isNew] = given.emplace(arg, value); !isNew) {
          r.error = arg + " given twice ('" + first->second + "', then '" + value + "'): it takes one value";
          return r;
        }
      }
      if (!it->second(value)) {
        r.error = "bad value for " + arg + ": '" + value + "'";
        return r;
      }
    } else {
      // Shows the argument as typed, since arg has lost any "=value" part by now. A bare word
      // without dashes ends here too.
      r.error = "unknown option: " + args[i];
      return r;
    }
  }
  // The last frame is drawn only when its number is known before the run.
  if (o.drawShotsOnly && !o.screenshot.empty() && o.frames < 0) {
    // --frames accepts nothing below 0, so a negative count can only be the default, meaning not
    // given. --screenshot-at needs no such check, as it names its frames itself.
    r.error = "--draw-shots-only with --screenshot needs --frames: only frames known beforehand are drawn";
  }
  return r;
}

// The ranges and defaults in this text are typed by hand: a change to kMaxMinFrameMs or to the
// options in the table above must be repeated here.
std::string UsageText(const std::string& program) {
  return "usage: " + program +
         " [options]\n"
         "  --bundle DIR           folder of the application bundle\n"
         "  --data DIR             folder for saves, caches and settings of this player\n"
         "  --device CLASS         device class (0 to 9) whose screen geometry to use\n"
         "  --settings FILE        file of hosts, keys and secrets (key = value lines)\n"
         "  --headless             run without a window\n"
         "  --frames N             stop after N frames\n"
         "  --screenshot FILE      write the last frame as PNG\n"
         "  --screenshot-at N:FILE write frame N as PNG (repeatable)\n"
         "  --memory-at N:FILE     write a report of the memory held after frame N (repeatable)\n"
         "  --seed N               seed of the random generator\n"
         "  --input FILE           script of timed touches to play back\n"
         "  --launch-wait SECONDS  wait before the first frame (default 3)\n"
         "  --virtual-time         time moves with the frames, not the wall (replays)\n"
         "  --draw-shots-only      draw only the frames that --screenshot and --screenshot-at write;\n"
         "                         the others run the game and its GL state calls but skip their\n"
         "                         clears and draws (tests that look at the screenshots alone)\n"
         "  --min-frame-ms N       a frame takes at least N ms of wall time (0 to 1000; with\n"
         "                         --virtual-time, for runs against network peers)\n"
         "  --help, --version\n";
}

std::string FindDefaultBundle(const std::string& programDir, std::vector<std::string>* tried) {
  const std::string base = programDir.empty() ? std::string(".") : programDir;
  for (const char* relative : {"bundle", "../bundle", "../share/skyvexer/bundle"}) {
    const std::filesystem::path folder = std::filesystem::path(base) / relative;
    // Normalising works on the text alone, without the disk: "/opt/app" with "../bundle" is shown
    // as "/opt/bundle", and an empty programDir gives "bundle" first.
    const std::string shown = folder.lexically_normal().string();
    // Recorded before the test, so the list also holds the folder that is then returned.
    if (tried != nullptr) tried->push_back(shown);
    if (HoldsBundle(folder.string())) return shown;
  }
  return {};
}

bool HoldsBundle(const std::string& folder) {
  std::error_code ignored;
  // The overload with an error code returns false for a missing or unreadable path instead of
  // throwing, so FindDefaultBundle can go on to its next candidate.
  return std::filesystem::is_regular_file(std::filesystem::path(folder) / kBundleMarker, ignored);
}

}  // namespace app
