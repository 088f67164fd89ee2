// Running the skyvexer program from an end-to-end test: a run as the tests start it (ProgramRun:
// its command line and environment built in one place), or started with the arguments and extra
// environment given; its output (both streams) into a log file, and the bundle never inherited
// from the test's own environment (it is named on the command line or found by the program);
// in a window, on a virtual X server of its own; run until what it is to do has happened (a log
// line, a file, a peer's request) and then ended the way a player ends it. Also the PNG reader and
// the whole-file read the tests check its output with, the device classes the screen tests run
// on, and the lines of an input script.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/gl/GlDriver.h"

extern char** environ;

namespace e2e {

// A device class the program imitates (--device), as the screen tests see it.
struct DeviceClass {
  const char* id;
  int width;  // logical screen
  int height;
  int shotWidth;  // the screenshot's pixels
  int shotHeight;
  int dy;  // the menu's vertical layout offset
  // Touches come in the view's points: the screen's pixels on the classes that draw each point
  // as 1.5 or 2 pixels without a content scale, the screen's points on the others.
  float touchScale;
};

// Every class the program can imitate that has a screen of its own.
inline constexpr DeviceClass kDeviceClasses[] = {{"3", 480, 320, 480, 320, 0, 1.0f},
                                                 {"5", 568, 320, 1136, 640, 0, 1.0f},
                                                 {"6", 512, 384, 1024, 768, 32, 2.0f},
                                                 {"7", 533, 320, 800, 480, 0, 800.0f / 533.0f},
                                                 {"8", 512, 300, 1024, 600, 0, 2.0f}};

// A test's name suffix for its device class ("Class3").
template <typename Info>
std::string DeviceClassName(const Info& info) {
  return std::string("Class") + info.param.id;
}

// A row's name in a test's name: "shop-key" as "ShopKey" (letters and digits alone).
inline std::string TestName(const std::string& name) {
  std::string out;
  bool upper = true;
  for (const char ch : name) {
    const bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (!alnum) {
      upper = true;
      continue;
    }
    out += upper && ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    upper = false;
  }
  return out;
}

// Input script lines: a tap (down, and up 50 ms later) at view points, and the back key.
inline std::string Tap(int ms, int x, int y) {
  return std::to_string(ms) + " down 0 " + std::to_string(x) + " " + std::to_string(y) + "\n" +
         std::to_string(ms + 50) + " up 0 " + std::to_string(x) + " " + std::to_string(y) + "\n";
}
inline std::string Back(int ms) {
  return std::to_string(ms) + " back\n";
}
// A start on the small screen (480 x 320): the loading screen and the intro, each left by a tap;
// the main menu's home page shows from 5 s on.
inline std::string StartToTheHomePage() {
  return Tap(1500, 60, 160) + Tap(3500, 60, 160);
}
// On the small screen's home page (from `ms` on): the shop key, the shop's key to the battery page
// (shown 3 s later), and a tap on its pack of 150 then.
inline std::string BuyThePackOf150(int ms) {
  return Tap(ms, 450, 300) + Tap(ms + 1500, 450, 300) + Tap(ms + 3000, 290, 127);
}
// On the battery page after a purchase: a tap closes its notice, and one on the pack of 150 buys it
// again, at `ms`.
inline std::string BuyThePackOf150Again(int ms) {
  return Tap(ms - 600, 240, 20) + Tap(ms, 290, 127);
}
// The settings lines of a store that sells the products of the bundle's configuration (its battery
// packs of 50, 150 and 400, and the ad removal, which is no consumable) at 0.99 each.
inline std::string StoreCatalogue() {
  const char* const ids[] = {"50batteries", "150batteries", "400batteries", "noads"};
  std::string out = "services.store.products = ";
  for (const char* id : ids) out += std::string(id == ids[0] ? "" : ", ") + "org.skyvexer.game." + id;
  out += "\n";
  for (const char* id : ids)
    out += std::string("services.store.product.org.skyvexer.game.") + id + ".price = 0.99\n";
  return out + "services.store.product.org.skyvexer.game.noads.consumable = false\n";
}

// A box of screen points, edges included; empty until its first point.
struct Box {
  int minX = 0, minY = 0, maxX = -1, maxY = -1;
  bool Empty() const { return maxX < minX || maxY < minY; }
  void Add(int x, int y) {
    if (Empty()) {
      minX = maxX = x;
      minY = maxY = y;
      return;
    }
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  std::array<uint8_t, 4> At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

// Pixels that differ between two pictures of one size, outside `keepOut` (a rectangle of the
// screen's points with contains(); `pixelsPerPoint` maps the picture onto them).
template <typename Rect>
size_t DifferOutside(const Picture& a, const Picture& b, const Rect& keepOut, double pixelsPerPoint) {
  size_t n = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (keepOut.contains({x / pixelsPerPoint, y / pixelsPerPoint})) continue;
      const auto pa = a.At(x, y), pb = b.At(x, y);
      n += pa[0] != pb[0] || pa[1] != pb[1] || pa[2] != pb[2];
    }
  }
  return n;
}

// The sum of the colour channels over a rectangle of the picture, per pixel: how bright the area is.
inline double Brightness(const Picture& p, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const auto c = p.At(x, y);
      sum += c[0] + c[1] + c[2];
    }
  return sum / ((x1 - x0) * (y1 - y0));
}

// A pixel within 3 of a colour whose channels run from 0 to 1.
template <typename Colour>
bool NearColour(const std::array<uint8_t, 4>& px, const Colour& colour) {
  auto near = [](int value, double channel) {
    return value - channel * 255 <= 3 && channel * 255 - value <= 3;
  };
  return near(px[0], colour.r) && near(px[1], colour.g) && near(px[2], colour.b);
}

// How often `line` occurs in a log.
inline size_t Occurrences(const std::string& log, const std::string& line) {
  size_t n = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
  return n;
}

inline bool ReadPicture(const std::filesystem::path& path, Picture& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

// The user a run that must not be the superuser drops to (nobody): permissions, such as a save
// made unreadable with chmod 000, do not bind the superuser.
inline constexpr uid_t kUnprivilegedUser = 65534;
inline constexpr gid_t kUnprivilegedGroup = 65534;

// Who runs the program: the test's own user, or, when the test runs as the superuser and the run
// asks for it, the unprivileged user above (the run's folders must then be theirs: GiveFolder).
enum class RunAs { kTestsUser, kUnprivileged };

// Whether a run asked to be unprivileged really drops privileges (the test runs as the superuser);
// otherwise the test's own user is already bound by permissions.
inline bool DropsPrivileges(RunAs who) {
  return who == RunAs::kUnprivileged && geteuid() == 0;
}

// Hands a folder and everything in it to the user of runs of `who`, so that such a run can write
// there; nothing is changed for the test's own user.
inline void GiveFolder(const std::filesystem::path& folder, RunAs who) {
  if (!DropsPrivileges(who)) return;
  std::error_code ec;
  if (chown(folder.c_str(), kUnprivilegedUser, kUnprivilegedGroup) != 0) return;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (lchown(it->path().c_str(), kUnprivilegedUser, kUnprivilegedGroup) != 0) break;
}

// The limit ctest puts on one test (the presets' execution time-out). A wait of a test ends by
// itself well inside it: every wait below ends at the running test's deadline, kWaitBudget after
// the test began, so that the waits of a test that runs the program several times cannot add up
// past its limit; what is left is the test's time to report what did not arrive and to clean up.
inline constexpr std::chrono::seconds kTestLimit{300};
inline constexpr std::chrono::seconds kWaitBudget{240};

// The budget in force: kWaitBudget, unless a test of these helpers lowers it for a while.
inline std::chrono::milliseconds& WaitBudget() {
  static std::chrono::milliseconds budget = kWaitBudget;
  return budget;
}

// When the running test's waits end (the budget after its start as GoogleTest took it; outside a
// test, the budget from now).
inline std::chrono::system_clock::time_point TestDeadline() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto began = test != nullptr ? std::chrono::system_clock::time_point(
                                           std::chrono::milliseconds(test->result()->start_timestamp()))
                                     : std::chrono::system_clock::now();
  return began + WaitBudget();
}
// How long the running test's waits may still take (none once its deadline has passed).
inline std::chrono::milliseconds TimeLeftForWaits() {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(TestDeadline() -
                                                                          std::chrono::system_clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}
// What a wait that ran out says of itself.
inline std::string OutOfTime() {
  return "the test's deadline for waits passed (" + std::to_string(WaitBudget().count() / 1000) +
         " s of its " + std::to_string(kTestLimit.count()) + " s limit)";
}

// How a wait for a running program ended.
enum class Waited { kReady, kEnded, kHung };

// How long a wait may last unless its caller bounds it further: the test's own deadline.
inline constexpr std::chrono::milliseconds kUntilTheDeadline = kWaitBudget;

// The one wait of these tests for a running program: until `ready` holds, or the program ends by
// itself (its waitpid status in `status`), or `bound` has passed, or the test's deadline for waits,
// whichever comes first (kHung: the caller ends the run, and says what did not arrive with
// NotArrived). `ready` is asked every few milliseconds.
inline Waited WaitFor(pid_t pid, const std::function<bool()>& ready, int* status,
                      std::chrono::milliseconds bound = kUntilTheDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + std::min(bound, TimeLeftForWaits());
  for (;;) {
    if (ready()) return Waited::kReady;
    if (waitpid(pid, status, WNOHANG) == pid) return Waited::kEnded;
    if (std::chrono::steady_clock::now() > deadline) return Waited::kHung;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// What a wait of at most `bound` (as WaitFor takes it) that ran out says: `notYet` (what had not
// arrived: "the run had not ended") and which limit passed, "within N s" or the test's deadline.
inline std::string NotArrived(const std::string& notYet, std::chrono::milliseconds bound) {
  if (bound < WaitBudget()) {
    std::ostringstream out;
    out << notYet << " within " << std::chrono::duration<double>(bound).count() << " s";
    return out.str();
  }
  return notYet + " when " + OutOfTime();
}

// Waits for a started program's end, at most `bound` and never past the test's deadline: a run
// still going then is killed, and a line saying so goes to the end of its log, where the test's
// failure message shows it. True when it ended by itself (its waitpid status in `status`).
inline bool WaitForEnd(pid_t pid, int* status, const std::filesystem::path& log,
                       std::chrono::milliseconds bound = kUntilTheDeadline) {
  const auto never = [] { return false; };
  if (WaitFor(pid, never, status, bound) == Waited::kEnded) return true;
  kill(pid, SIGKILL);
  waitpid(pid, status, 0);
  std::ofstream(log, std::ios::app) << "\ne2e: " << NotArrived("the run had not ended", bound)
                                    << "; it was killed\n";
  return false;
}

// Starts the program without waiting for it; the pid, or 0. A variable of `extraEnv` stands in for
// the test's own of that name.
inline pid_t SpawnProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                          const std::filesystem::path& log, const std::string& program = SKYVEXER_PROGRAM,
                          RunAs who = RunAs::kTestsUser) {
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  auto given = [&extraEnv](const std::string& variable) {
    const std::string name = variable.substr(0, variable.find('=') + 1);
    for (const std::string& extra : extraEnv) {
      if (extra.rfind(name, 0) == 0) return true;
    }
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("SKYVEXER_BUNDLE=", 0) != 0 && !given(*e)) envStore.emplace_back(*e);
  }
  envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (DropsPrivileges(who)) {
    // posix_spawn cannot change the user: fork, and only async-signal-safe calls in the child.
    const pid_t pid = fork();
    if (pid < 0) return 0;
    if (pid == 0) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(127);
      if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedGroup) != 0 || setuid(kUnprivilegedUser) != 0)
        _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : 0;
}

// Runs the program to its end; its exit status, or -1 when it could not run, died of a signal or
// had not ended by the test's deadline (killed then, and its log says so).
inline int RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                      const std::filesystem::path& log, const std::string& program = SKYVEXER_PROGRAM,
                      RunAs who = RunAs::kTestsUser) {
  const pid_t pid = SpawnProgram(args, extraEnv, log, program, who);
  if (pid == 0) return -1;
  int status = 0;
  if (!WaitForEnd(pid, &status, log) || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// One run of the program as the tests start it, and the command line and environment that say so.
// Unless a field says otherwise it is headless, on virtual time, draws only the frames it writes,
// has no launch wait, imitates the small screen (device class 3) and deals with seed 7; the
// bundle and the data folder are always named. Its environment: the GL driver's leak
// suppressions (when a file is named), no sound device, the rasteriser's threads, then `moreEnv`.
struct ProgramRun {
  ProgramRun(std::filesystem::path bundleFolder, std::filesystem::path dataFolder)
      : bundle(std::move(bundleFolder)), data(std::move(dataFolder)) {}

  std::filesystem::path bundle;
  std::filesystem::path data;
  std::filesystem::path settings;     // --settings, when named
  std::filesystem::path script;       // --input, when named
  std::string device = "3";           // --device; empty: the program's own default
  std::optional<uint32_t> seed = 7;   // --seed
  std::optional<int> launchWait = 0;  // --launch-wait in seconds; unset: the settings' wait
  bool headless = true;
  bool virtualTime = true;
  bool drawShotsOnly = true;
  int64_t frames = -1;                                           // --frames; -1: until it is ended
  int64_t minFrameMs = 0;                                        // --min-frame-ms, when above 0
  std::vector<std::pair<int64_t, std::filesystem::path>> shots;  // --screenshot-at=FRAME:FILE
  // After all the above; an option they name is left out of the above (the program refuses an
  // option of one value given twice), so they count over them.
  std::vector<std::string> moreArgs;
  std::filesystem::path leakSuppressions;  // LSAN_OPTIONS=suppressions=FILE, when named
  int rasterThreads = 1;                   // LP_NUM_THREADS
  std::vector<std::string> moreEnv;
  RunAs who = RunAs::kTestsUser;
  std::string program = SKYVEXER_PROGRAM;

  // A run that talks to loopback peers: on virtual time, each frame taking at least kPeerFrameMs
  // of wall time. The program's own time-outs (a request's ten seconds without progress) then
  // count frames, at most a sixth of the wall time, and never the time a loaded machine keeps its
  // main thread busy or the peer waiting; the peer's answer still has a frame's wall time to pass.
  static constexpr int64_t kPeerFrameMs = 100;
  void OnPeersClock() {
    virtualTime = true;
    minFrameMs = kPeerFrameMs;
  }

  std::vector<std::string> Args() const {
    std::vector<std::string> args;
    // Whether moreArgs name `option` (alone or as "option=value").
    auto more = [&](const std::string& option) {
      return std::any_of(moreArgs.begin(), moreArgs.end(),
                         [&](const std::string& a) { return a == option || a.rfind(option + "=", 0) == 0; });
    };
    auto add = [&](bool present, const std::string& option, const std::string& value) {
      if (present && !more(option)) args.insert(args.end(), {option, value});
    };
    if (headless) args.push_back("--headless");
    add(true, "--bundle", bundle.string());
    add(true, "--data", data.string());
    add(!settings.empty(), "--settings", settings.string());
    add(!device.empty(), "--device", device);
    add(launchWait.has_value(), "--launch-wait", std::to_string(launchWait.value_or(0)));
    add(seed.has_value(), "--seed", std::to_string(seed.value_or(0)));
    add(!script.empty(), "--input", script.string());
    add(frames >= 0, "--frames", std::to_string(frames));
    add(minFrameMs > 0, "--min-frame-ms", std::to_string(minFrameMs));
    if (virtualTime) args.push_back("--virtual-time");
    if (drawShotsOnly) args.push_back("--draw-shots-only");
    for (const auto& [frame, file] : shots)
      args.push_back("--screenshot-at=" + std::to_string(frame) + ":" + file.string());
    args.insert(args.end(), moreArgs.begin(), moreArgs.end());
    return args;
  }
  std::vector<std::string> Env() const {
    std::vector<std::string> env;
    if (!leakSuppressions.empty()) env.push_back("LSAN_OPTIONS=suppressions=" + leakSuppressions.string());
    env.insert(env.end(), {"ALSOFT_DRIVERS=null", "LP_NUM_THREADS=" + std::to_string(rasterThreads)});
    env.insert(env.end(), moreEnv.begin(), moreEnv.end());
    return env;
  }
};

inline pid_t SpawnProgram(const ProgramRun& run, const std::filesystem::path& log) {
  return SpawnProgram(run.Args(), run.Env(), log, run.program, run.who);
}
inline int RunProgram(const ProgramRun& run, const std::filesystem::path& log) {
  return RunProgram(run.Args(), run.Env(), log, run.program, run.who);
}

// How long a loopback peer that serves a test's runs of the program lives at most (its own cap,
// after which it stops by itself): a test runs the program several times, each start taking a
// minute or more on a loaded machine, and must never find its peer gone.
inline constexpr double kPeerLifetimeSeconds = 1800.0;

// A run ended by the test once what it was to do had happened.
struct RunEnded {
  int status = -1;     // the exit status; -1 when it could not run, died of a signal or hung
  bool ready = false;  // what it was to do had happened by its end
  bool hung = false;   // neither had happened by the test's deadline: killed (its log says so)
};
// Runs the program (with no --frames of its own, or enough) until `ready` holds, then ends it with
// `signal` (SIGTERM: as a player ends a session, the end saving what it saves) and waits for its
// end. A run that ends by itself first is waited for, and `ready` asked once more; one still going
// at the test's deadline is killed, and its log says so.
inline RunEnded RunUntil(const ProgramRun& run, const std::filesystem::path& log,
                         const std::function<bool()>& ready, int signal = SIGTERM) {
  RunEnded out;
  const pid_t pid = SpawnProgram(run, log);
  if (pid == 0) return out;
  int status = 0;
  const Waited waited = WaitFor(pid, ready, &status);
  if (waited == Waited::kReady) {
    // Ended as asked, or killed once the test's deadline has passed.
    kill(pid, signal);
    if (!WaitForEnd(pid, &status, log)) out.hung = true;
  } else if (waited == Waited::kHung) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    std::ofstream(log, std::ios::app)
        << "\ne2e: what the run was to do had not happened when " << OutOfTime() << "; it was killed\n";
    out.hung = true;
  }
  out.ready = waited == Waited::kReady || ready();
  out.status = !out.hung && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// The leak checker's suppressions for a run of the program: the GL driver keeps a few allocations
// until the process ends; nothing of ours is listed.
inline void WriteGlLeakSuppressions(const std::filesystem::path& file) {
  std::ofstream(file) << host::gl::kGlDriverLeakSuppressions;
}

// Starts a virtual X server on a free display for one test and stops it afterwards. The server
// picks the display itself and reports it once it accepts clients, so tests running side by
// side never share one.
class VirtualDisplay {
 public:
  bool Start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> store{"Xvfb", "-displayfd",  "3",         "-screen",
                                   "0",    "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid_ = 0;
      close(fds[0]);
      return false;
    }
    // The number arrives as a line once the server is ready; end of file means it gave up.
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&wait, 1, 60000) > 0) {
      char buffer[16];
      const ssize_t got = read(fds[0], buffer, sizeof buffer);
      if (got <= 0) break;
      number.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
      Stop();
      return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }
  ~VirtualDisplay() { Stop(); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

inline bool HaveXvfb() {
  const char* path = std::getenv("PATH");
  std::string paths = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= paths.size()) {
    size_t end = paths.find(':', start);
    if (end == std::string::npos) end = paths.size();
    if (access((paths.substr(start, end - start) + "/Xvfb").c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The environment of a run in a window on the virtual display.
inline std::vector<std::string> WindowedEnv(const std::vector<std::string>& base, const VirtualDisplay& x,
                                            const std::filesystem::path& dir) {
  std::vector<std::string> env = base;
  env.push_back("DISPLAY=" + x.display());
  env.push_back("SDL_VIDEODRIVER=x11");
  // No session message bus: without an address the windowing library's bus client forks a
  // launcher, and the child of this multi-threaded sanitized program can hang on a lock another
  // thread held at the fork.
  env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-session-bus").string());
  // The window system's message bus that the windowing library opens for a real display keeps a
  // few allocations past its shutdown, in frames that cannot be unwound; the leak check of a
  // whole run is the scripted headless test's.
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  return env;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `bytes` (a string or a vector of bytes) as the whole file at `path`, making its folder
// first.
template <typename Bytes>
requires requires(const Bytes& b) {
  b.data();
  b.size();
}
void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::error_code ignored;  // a folder that cannot be made fails the write below
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFile(const std::filesystem::path& path, const char* text) {
  WriteFile(path, std::string(text));
}

// The lines of `log` that hold every one of `parts`.
inline std::vector<std::string> LinesWith(const std::string& log, std::initializer_list<std::string> parts) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    bool all = true;
    for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
    if (all) out.push_back(line);
  }
  return out;
}

// A network interface with a hardware address ("" when there is none): the ad client's open report
// carries it unless the player opted out.
inline std::string InterfaceWithAddress() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec)) {
    const std::string address = ReadFile(entry.path() / "address").substr(0, 17);
    if (address.size() == 17 && address != "00:00:00:00:00:00") return entry.path().filename().string();
  }
  return {};
}

// The two ways a start finds a store's file unreadable: no permission (chmod 000, the program run
// unprivileged) and no descriptor (the failed-open preload).
enum class Unreadable { kNoPermission, kNoDescriptor };
inline void PrintTo(Unreadable way, std::ostream* os) {
  *os << (way == Unreadable::kNoPermission ? "without permission" : "without descriptors");
}

// A scripted run on a device class: the program plays `script` with the settings file's lines,
// the bundle given, seed 7 and no launch wait, on virtual time (a frame is kScriptFrameMs of the
// script's clock) until endMs, and writes a picture at each shot's moment into `kept`, named
// prefix + the shot's name + ".png". Headless it draws only those frames; otherwise it opens a
// window (extraEnv names the display). Its folder is `dir`'s. Run unprivileged, `dir` and `kept`
// are handed to that user.
inline constexpr int kScriptFrameMs = 30;
struct Shot {
  int ms;
  const char* name;
};
struct ScriptedRun {
  int status = -1;
  std::string log;
  std::vector<Picture> pictures;  // one a shot; fewer when one could not be read
};
// The run's pictures: one for each of `shots` shots, each of the class's screenshot size.
inline bool PicturesOfTheScreen(const ScriptedRun& run, const DeviceClass& c, size_t shots) {
  if (run.pictures.size() != shots) return false;
  for (const Picture& p : run.pictures) {
    if (p.width != c.shotWidth || p.height != c.shotHeight) return false;
  }
  return true;
}
// A scripted run made ready to start (RunScript's first step, for a test that starts it itself and
// acts while it runs): the program's run, its log, and the pictures it is to write, one a shot.
struct ScriptedStart {
  ProgramRun program;
  std::filesystem::path log;
  std::vector<std::filesystem::path> pictures;
};
inline ScriptedStart PrepareScript(const DeviceClass& c, const std::filesystem::path& bundle,
                                   const std::filesystem::path& dir, const std::string& script,
                                   const std::string& settings, int endMs, const std::vector<Shot>& shots,
                                   const std::filesystem::path& kept, const std::string& prefix,
                                   bool headless = true, const std::vector<std::string>& extraEnv = {},
                                   RunAs who = RunAs::kTestsUser) {
  std::ofstream(dir / (prefix + "play.txt")) << script;
  std::ofstream(dir / (prefix + "settings.cfg")) << settings;
  WriteGlLeakSuppressions(dir / "lsan.supp");
  std::filesystem::create_directories(kept);
  ScriptedStart start{ProgramRun(bundle, dir / (prefix + "data")), dir / (prefix + "log.txt"), {}};
  ProgramRun& program = start.program;
  program.settings = dir / (prefix + "settings.cfg");
  program.device = c.id;
  program.script = dir / (prefix + "play.txt");
  program.frames = endMs / kScriptFrameMs;
  program.headless = headless;
  program.drawShotsOnly = headless;
  for (const Shot& shot : shots) {
    start.pictures.push_back(kept / (prefix + shot.name + ".png"));
    program.shots.emplace_back(shot.ms / kScriptFrameMs, start.pictures.back());
  }
  program.leakSuppressions = dir / "lsan.supp";
  program.rasterThreads = 2;
  program.moreEnv = extraEnv;
  program.who = who;
  if (DropsPrivileges(who)) {
    // The run's own files (its data folder, the settings, the script) and the pictures it writes.
    std::filesystem::create_directories(dir / (prefix + "data"));
    GiveFolder(dir, who);
    GiveFolder(kept, who);
  }
  return start;
}
// What a scripted run that ended with `status` (its exit status, or -1) left: its log, and the
// pictures it wrote up to the first one missing.
inline ScriptedRun Finished(const ScriptedStart& start, int status) {
  ScriptedRun run;
  run.status = status;
  run.log = ReadFile(start.log);
  for (const std::filesystem::path& file : start.pictures) {
    Picture picture;
    if (!ReadPicture(file, picture)) break;
    run.pictures.push_back(std::move(picture));
  }
  return run;
}
inline ScriptedRun RunScript(const DeviceClass& c, const std::filesystem::path& bundle,
                             const std::filesystem::path& dir, const std::string& script,
                             const std::string& settings, int endMs, const std::vector<Shot>& shots,
                             const std::filesystem::path& kept, const std::string& prefix,
                             bool headless = true, const std::vector<std::string>& extraEnv = {},
                             RunAs who = RunAs::kTestsUser) {
  const ScriptedStart start =
      PrepareScript(c, bundle, dir, script, settings, endMs, shots, kept, prefix, headless, extraEnv, who);
  return Finished(start, RunProgram(start.program, start.log));
}

}  // namespace e2e
