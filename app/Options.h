// Command-line options of the skyvexer program: where the bundle, the player's data and the
// settings are, which device class to imitate, windowed or headless, and the test controls
// (frame count, screenshot, seed, input script, launch wait, virtual time, drawing only the
// shots, a floor on the frame time); and where the bundle is when no option names it. Parsed by main();
// stands on the standard library and host/core's device classes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

struct Options {
  std::string bundleDir;     // empty: $SKYVEXER_BUNDLE, else FindDefaultBundle()
  std::string dataDir;       // empty: the default data folder of the host
  std::string deviceClass;   // a class 0 to 9 (host::Device); empty: the default device
  std::string settingsFile;  // empty: none (built-in defaults)
  bool headless = false;
  // The run's clock moves from frame to frame instead of with the wall: every frame, timer and
  // scripted touch falls due at its own time however slowly the machine draws, so a replay
  // gives the same frames on any machine. Meant for replays without network peers.
  bool virtualTime = false;
  // Only the frames the screenshots write are drawn; the others run whole but drop their clears
  // and draws (app/DrawGate.h). For tests that look at the screenshots alone.
  bool drawShotsOnly = false;
  // A frame ends no sooner than this many ms of wall time after the one before (0: no floor).
  // With virtual time, runs against network peers leave the peers real time between frames.
  int64_t minFrameMs = 0;
  int64_t frames = -1;     // -1: run until closed
  std::string screenshot;  // empty: none
  // Frames written as PNG on the way (--screenshot-at N:FILE, repeatable): frame N to FILE.
  std::vector<std::pair<int64_t, std::string>> screenshotsAt;
  // Memory reports on the way (--memory-at N:FILE, repeatable): after frame N, to FILE
  // (app/MemoryReport.h).
  std::vector<std::pair<int64_t, std::string>> memoryAt;
  std::optional<uint32_t> seed;
  std::string inputScript;                  // empty: none
  std::optional<double> launchWaitSeconds;  // unset: the setting's value (3 s by default)
  bool help = false;
  bool version = false;
};

// The largest --min-frame-ms: a second per frame.
inline constexpr int64_t kMaxMinFrameMs = 1000;

struct ParseResult {
  Options options;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

ParseResult ParseOptions(const std::vector<std::string>& args);
std::string UsageText(const std::string& program);

// The name of the file every bundle holds (the build writes it last): the bundle's information
// file, the first file the launch reads.
inline constexpr const char* kBundleMarker = "Info.plist";
// Whether folder holds a bundle: its information file is there, as a file.
bool HoldsBundle(const std::string& folder);
// The bundle of a program in `programDir` that names none: the first of "bundle" beside the
// program, "../bundle" (the build tree: the program in app/, the bundle the build writes at the
// top) and "../share/skyvexer/bundle" (the installed layout) that holds the bundle's
// information file. Empty when none does; `tried` (when given) receives the folders looked at.
std::string FindDefaultBundle(const std::string& programDir, std::vector<std::string>* tried = nullptr);

}  // namespace app
