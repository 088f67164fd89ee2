// The build's layering check (cmake/SkyvexerTargets.cmake and cmake/CheckIncludes.cmake) run on
// small projects laid out like the repository: host/core, vuz/common, vuz/gui, game/shell, net and
// net/service, each one library target. A project that keeps the layers configures and passes its
// include checks; a DEPS entry against the order of the layers, a cycle (through DEPS or through a
// link a folder adds on its own), a library on one that only tests link, and an include of a folder
// the target does not depend on each stop the build with a line that names the fault.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

// The project that keeps the layers.
Files LayeredProject() {
  // Keys are paths under the project's root and values are whole files, so a case can swap one
  // file by its key and leave the rest as they are. The project enables no language, so
  // configuring it needs no compiler. The layering check comes after the loop, when each folder
  // has declared its target.
  return {
      {"CMakeLists.txt",
       "cmake_minimum_required(VERSION 3.25)\n"
       "project(Layers NONE)\n"
       "list(APPEND CMAKE_MODULE_PATH ${CMAKE_SOURCE_DIR}/cmake)\n"
       "include(SkyvexerTargets)\n"
       "foreach(_folder host/core vuz/common vuz/gui game/shell net net/service)\n"
       "  add_subdirectory(${_folder})\n"
       "endforeach()\n"
       "skyvexer_check_layering()\n"},
      {"host/core/CMakeLists.txt", "skyvexer_library(host_core)\n"},
      {"host/core/Value.h", "#pragma once\n#include <string>\n"},
      {"vuz/common/CMakeLists.txt", "skyvexer_library(vuz_common DEPS host_core)\n"},
      {"vuz/common/Timer.h", "#pragma once\n#include \"host/core/Value.h\"\n"},
      {"vuz/gui/CMakeLists.txt", "skyvexer_library(vuz_gui DEPS vuz_common)\n"},
      {"vuz/gui/Desktop.h", "#pragma once\n#include \"vuz/common/Timer.h\"\n#include \"Desktop.h\"\n"},
      {"game/shell/CMakeLists.txt", "skyvexer_library(game_shell DEPS vuz_gui)\n"},
      // host/core through vuz_gui's DEPS.
      {"game/shell/App.h", "#pragma once\n#include \"vuz/gui/Desktop.h\"\n#include \"host/core/Value.h\"\n"},
      {"net/CMakeLists.txt", "skyvexer_library(net DEPS host_core)\n"},
      {"net/Address.h", "#pragma once\n#include \"host/core/Value.h\"\n"},
      {"net/service/CMakeLists.txt", "skyvexer_library(net_service DEPS net)\n"},
      {"net/service/Account.h", "#pragma once\n#include \"net/Address.h\"\n"},
  };
}

// The status is the command's exit code, or -1 when the command could not be started or did not
// exit normally. A failure to run therefore never reads as 0.
struct Run {
  int status = -1;
  std::string output;
};

// Runs the command through the shell and blocks until it ends. Standard error is joined to the
// output, because CMake writes its errors there and the tests search for them.
Run RunCommand(const std::string& command) {
  Run run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  // The loop above has read to the end of the output, so the command can't be stuck on a full pipe
  // here. The value is a wait status, not an exit code: on Linux an exit with 1 arrives as 256,
  // and the macros below turn it back into 1. A command killed by a signal gives -1.
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Single quotes keep spaces and shell characters in a path literal. A path that itself holds a
// single quote would end the quoting early.
std::string Quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

struct Outcome {
  Run configure;
  // Stays at -1 with no output when the configuration failed.
  Run build;  // of every target's include check, when the configuration passed
};

// The root must be a fresh folder: copying a helper script throws if it is already there, and an
// old build folder would bring its CMake cache along.
Outcome ConfigureAndCheck(const fs::path& root, const Files& files) {
  for (const auto& [name, text] : files) {
    fs::create_directories((root / name).parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before CMake reads it.
    std::ofstream(root / name) << text;
  }
  fs::create_directories(root / "cmake");
  // The scripts come from the source tree itself, so the small projects are held to the same rules
  // as the real build.
  for (const char* helper : {"SkyvexerTargets.cmake", "CheckIncludes.cmake"}) {
    fs::copy_file(fs::path(SKYVEXER_SOURCE_DIR) / "cmake" / helper, root / "cmake" / helper);
  }
  Outcome outcome;
  outcome.configure = RunCommand(std::string("'") + SKYVEXER_CMAKE_COMMAND + "' -G Ninja -DCMAKE_MAKE_PROGRAM='" +
                                 SKYVEXER_MAKE_PROGRAM + "' -S " + Quoted(root) + " -B " + Quoted(root / "build"));
  if (outcome.configure.status == 0) {
    // Only the include checks are built, each named after its library with _includes added. A
    // library added to the project needs its target listed here, or its includes go unchecked.
    outcome.build = RunCommand(std::string("'") + SKYVEXER_CMAKE_COMMAND + "' --build " + Quoted(root / "build") +
                               " --target host_core_includes vuz_common_includes vuz_gui_includes "
                               "game_shell_includes net_includes net_service_includes");
  }
  return outcome;
}

TEST(LayeringCheckTest, AProjectThatKeepsTheLayersConfiguresAndPassesItsIncludeChecks) {
  testsupport::TempDir dir;
  const Outcome outcome = ConfigureAndCheck(dir.path(), LayeredProject());
  ASSERT_EQ(outcome.configure.status, 0) << outcome.configure.output;
  EXPECT_EQ(outcome.build.status, 0) << outcome.build.output;
}

TEST(LayeringCheckTest, EachBreakOfTheLayersStopsTheBuild) {
  const struct {
    const char* name;
    // Files that replace those of the same path in the layered project, or join them.
    Files changes;
    bool configureFails;  // else the include check of a target fails
    // Text that must appear somewhere in the output of the step that fails.
    const char* expected;
  } cases[] = {
      {"a cycle through DEPS",
       {{"vuz/common/CMakeLists.txt", "skyvexer_library(vuz_common DEPS vuz_gui host_core)\n"}},
       true,
       "vuz_common depends on itself through its DEPS (a cycle)"},
      {"a cycle through a link the folder adds on its own",
       {{"vuz/common/CMakeLists.txt",
         "skyvexer_library(vuz_common DEPS host_core)\ntarget_link_libraries(vuz_common INTERFACE vuz_gui)\n"}},
       true,
       "vuz_common links vuz_gui, which is not among its DEPS"},
      {"the engine on a client library",
       {{"vuz/common/CMakeLists.txt", "skyvexer_library(vuz_common DEPS net host_core)\n"}},
       true,
       "vuz_common (engine, vuz/common) may not depend on net (clients, net)"},
      {"a library on one that only tests link",
       {{"host/core/CMakeLists.txt",
         "skyvexer_library(host_core EXCLUDE Seam.h)\n"
         "skyvexer_library(host_core_testing TESTING FILES Seam.h DEPS host_core)\n"},
        {"host/core/Seam.h", "#pragma once\n#include \"host/core/Value.h\"\n"},
        {"vuz/common/CMakeLists.txt", "skyvexer_library(vuz_common DEPS host_core_testing)\n"}},
       true,
       "vuz_common depends on host_core_testing, a library that only tests may link"},
      {"host on the engine",
       {{"host/core/CMakeLists.txt", "skyvexer_library(host_core DEPS vuz_common)\n"}},
       true,
       "host_core (host, host/core) may not depend on vuz_common (engine, vuz/common)"},
      {"the engine includes the game",
       {{"vuz/common/Timer.h", "#pragma once\n#include \"game/shell/App.h\"\n"}},
       false,
       "includes game/shell/App.h; vuz_common does not depend on the target of game/shell"},
      {"host includes the engine",
       {{"host/core/Value.h", "#pragma once\n#  include \"vuz/common/Timer.h\"\n"}},
       false,
       "includes vuz/common/Timer.h; host_core does not depend on the target of vuz/common"},
      {"a layer includes what stands above it in the same layer",
       {{"vuz/common/Timer.h", "#pragma once\n#include \"vuz/gui/Desktop.h\"\n"}},
       false,
       "includes vuz/gui/Desktop.h; vuz_common does not depend on the target of vuz/gui"},
      {"a folder includes the folder nested in it",
       {{"net/Address.h", "#pragma once\n#include \"net/service/Account.h\"\n"}},
       false,
       "includes net/service/Account.h; net does not depend on the target of net/service"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that no cache or file of the case before it is left.
    testsupport::TempDir dir;
    Files files = LayeredProject();
    // Assigning by key both replaces and adds: the case with Seam.h replaces two of the 13 files
    // and adds one, which makes 14.
    for (const auto& [name, text] : c.changes) files[name] = text;
    const Outcome outcome = ConfigureAndCheck(dir.path(), files);
    if (c.configureFails) {
      // A non-zero status alone would also fit a CMake that never ran (-1) or a mistake in the
      // project's own files, so the message is checked too.
      EXPECT_NE(outcome.configure.status, 0);
      EXPECT_NE(outcome.configure.output.find(c.expected), std::string::npos) << outcome.configure.output;
    } else {
      // A fault in an include must get past the configuration and be caught by the build. If the
      // configuration fails, the assertion leaves the whole test, and the cases after this one
      // don't run.
      ASSERT_EQ(outcome.configure.status, 0) << outcome.configure.output;
      EXPECT_NE(outcome.build.status, 0);
      EXPECT_NE(outcome.build.output.find(c.expected), std::string::npos) << outcome.build.output;
    }
  }
}

}  // namespace
