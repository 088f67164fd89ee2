// What the log says of the sound, as a player's start shows it: without a sound device (an
// OpenAL driver list that opens nothing, as a machine without a sound card) one line says so and
// that the game goes on silent, and no sound file is blamed, neither for the effects the loading
// screen loads nor for the menu's music; with a device (the null driver) a sound file that really
// is damaged is named, and only that one. One row a case; each run goes from the loading screen
// over the intro to the main menu, which starts its music. Headless, on virtual time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSilentLine = "no sound device could be opened: the game goes on silent";
constexpr const char* kEffectNotLoaded = "could not be loaded (missing, unreadable or not PCM)";
constexpr const char* kOpenAlRefused = "loading .wav";
constexpr const char* kNoBuffers = "alGenBuffers";

struct SoundCase {
  const char* name;
  const char* drivers;  // ALSOFT_DRIVERS
  const char* damaged;  // an effect of the bundle replaced by bytes that are no sound file, or null
  size_t silentLines;   // lines saying that the run is silent
  size_t effectLines;   // lines naming an effect that could not be loaded
};

void PrintTo(const SoundCase& c, std::ostream* os) {
  *os << c.name;
}

const SoundCase kCases[] = {
    // "none" names no driver of the library: no device opens, whatever the machine has.
    {"no-device", "none", nullptr, 1, 0},
    {"no-device-damaged-effect", "none", "tap.wav", 1, 0},
    {"null-device-damaged-effect", "null", "tap.wav", 0, 1},
    {"null-device", "null", nullptr, 0, 0},
};

class SoundDevice : public ::testing::TestWithParam<SoundCase> {
 protected:
  testsupport::TempDir dir;
};

TEST_P(SoundDevice, TheLogSaysOnceThatThereIsNoneAndNamesOnlyADamagedFileWhenThereIsOne) {
  const SoundCase& c = GetParam();
  fs::path bundle = testsupport::DefaultBundle();
  if (c.damaged != nullptr) {
    ASSERT_TRUE(fs::is_regular_file(bundle / c.damaged)) << c.damaged;
    bundle = dir.path() / "bundle";
    fs::copy(testsupport::DefaultBundle(), bundle, fs::copy_options::recursive);
    e2e::WriteFile(bundle / c.damaged, "RIFF? these bytes are no sound of the game's\n");
  }
  e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
  e2e::WriteFile(dir.path() / "play.txt", e2e::StartToTheHomePage());
  e2e::ProgramRun run(bundle, dir.path() / "data");
  run.script = dir.path() / "play.txt";
  run.frames = 6000 / e2e::kScriptFrameMs;  // the home page and its music from 5 s on
  run.leakSuppressions = dir.path() / "lsan.supp";
  // The run's own driver list (the null driver) gives way to the row's.
  std::vector<std::string> env;
  for (const std::string& variable : run.Env()) {
    if (variable.rfind("ALSOFT_DRIVERS=", 0) != 0) env.push_back(variable);
  }
  env.push_back(std::string("ALSOFT_DRIVERS=") + c.drivers);
  const fs::path logFile = dir.path() / "log.txt";
  ASSERT_EQ(e2e::RunProgram(run.Args(), env, logFile), 0) << e2e::ReadFile(logFile);
  const std::string log = e2e::ReadFile(logFile);
  // The intro, whose music opens the music's output first, was left for the main menu.
  ASSERT_EQ(e2e::Occurrences(log, "Intro Cleanup"), 1u) << "the main menu was not reached:\n" << log;

  EXPECT_EQ(e2e::Occurrences(log, kSilentLine), c.silentLines) << log;
  const std::vector<std::string> named = e2e::LinesWith(log, {kEffectNotLoaded});
  EXPECT_EQ(named.size(), c.effectLines) << log;
  const std::string damaged = std::string("sound effect ") + (c.damaged != nullptr ? c.damaged : "?") + " ";
  for (const std::string& line : named) {
    EXPECT_TRUE(c.damaged != nullptr && line.find(damaged) != std::string::npos)
        << "a sound file the bundle holds whole is blamed: " << line;
  }
  if (c.silentLines > 0) {
    EXPECT_EQ(e2e::Occurrences(log, kOpenAlRefused), 0u) << log;
    EXPECT_EQ(e2e::Occurrences(log, kNoBuffers), 0u) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundDevice, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SoundCase>& info) {
                           return e2e::TestName(info.param.name);
                         });

}  // namespace
