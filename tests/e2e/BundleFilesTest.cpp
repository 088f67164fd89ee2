// A bundle file the game needs to show its screens that is there and cannot be read is a failed
// start, as a missing bundle is: status 1 and one line naming the file, not a run on a blank
// screen (the sky without the texture pack, signs without the fonts or the texts). One row per
// kind of needed file, each made unreadable for the whole run the way a process out of
// descriptors finds it (every open of the file fails with EMFILE, through the preloaded OpenFails
// library), with the default bundle; and one with a FIFO in a font's place, in a copy of it (no
// file of the bundle's there: damaged). Headless.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

struct NeededFile {
  const char* kind;   // the row's name
  const char* file;   // the bundle file
  bool fifo = false;  // a FIFO in its place in a copy of the bundle, else its opens fail (EMFILE)
};

void PrintTo(const NeededFile& c, std::ostream* os) {
  *os << c.kind;
}

class BundleFiles : public ::testing::TestWithParam<NeededFile> {
 protected:
  testsupport::TempDir dir;
};

TEST_P(BundleFiles, ThatCannotBeReadFailTheStartNamingTheFile) {
  const NeededFile& c = GetParam();
  ASSERT_TRUE(fs::is_regular_file(testsupport::DefaultBundle() / c.file)) << c.file;
  e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
  fs::path bundle = testsupport::DefaultBundle();
  if (c.fifo) {
    bundle = dir.path() / "bundle";
    fs::copy(testsupport::DefaultBundle(), bundle, fs::copy_options::recursive);
    ASSERT_TRUE(fs::remove(bundle / c.file));
    ASSERT_EQ(mkfifo((bundle / c.file).c_str(), 0600), 0);
  }
  e2e::ProgramRun run(bundle, dir.path() / "data");
  // Enough frames for every step of the loading screen.
  run.frames = 60;
  run.leakSuppressions = dir.path() / "lsan.supp";
  const fs::path mark = dir.path() / "failed-opens.txt";
  if (!c.fifo) {
    run.moreEnv = {std::string("LD_PRELOAD=") + SKYVEXER_OPEN_FAILS, "ASAN_OPTIONS=verify_asan_link_order=0",
                   std::string("SKYVEXER_TEST_FAIL_OPEN=") + c.file,
                   "SKYVEXER_TEST_FAIL_OPEN_MARK=" + mark.string()};
  }
  const fs::path log = dir.path() / "log.txt";
  const int status = e2e::RunProgram(run, log);
  const std::string text = e2e::ReadFile(log);
  if (!c.fifo) {
    EXPECT_NE(e2e::ReadFile(mark).find(std::string(c.file) + "\n"), std::string::npos)
        << "no open of " << c.file << " failed\n"
        << text;
  }
  EXPECT_EQ(status, 1) << text;
  std::vector<std::string> failures;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("skyvexer: ", 0) == 0) failures.push_back(line);
  ASSERT_EQ(failures.size(), 1u) << text;
  EXPECT_EQ(failures[0], std::string("skyvexer: bundle file ") + c.file + " cannot be read (" +
                             (c.fifo ? "damaged" : "cannot be read now") + ")")
      << text;
  EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Needed, BundleFiles,
    ::testing::Values(NeededFile{"TexturePack", "0_iphone_textures.bin"},
                      NeededFile{"CharacterList", "fontdesc"}, NeededFile{"Font", "FONT_0.bin"},
                      NeededFile{"LanguageIndex", "I"}, NeededFile{"TextPack", "texts"},
                      NeededFile{"ThemeSpriteBank", "0_bg.bin"}, NeededFile{"SpriteBank", "interface.bin"},
                      NeededFile{"FontAsFifo", "FONT_1.bin", true}),
    [](const ::testing::TestParamInfo<NeededFile>& info) { return std::string(info.param.kind); });

// The intro's animated sprite is not needed to start: one that cannot be read (its opens failing
// as for a process out of descriptors), is missing or is empty skips the intro, and its one line
// says which of the three, in its own words, never another's. A copy of the default bundle stands
// for the missing and empty ones. The loading screen is left by a tap; the run goes on to its end.
struct IntroFile {
  const char* name;
  const char* says;  // the line's end after "animated sprite intro_1.runnybin "
};
void PrintTo(const IntroFile& c, std::ostream* os) {
  *os << c.name;
}

class IntroSprite : public ::testing::TestWithParam<IntroFile> {
 protected:
  testsupport::TempDir dir;
};

TEST_P(IntroSprite, ThatGivesNoSpriteIsSkippedSayingWhy) {
  const IntroFile& c = GetParam();
  constexpr const char* kIntro = "intro_1.runnybin";
  ASSERT_TRUE(fs::is_regular_file(testsupport::DefaultBundle() / kIntro));
  e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
  fs::path bundle = testsupport::DefaultBundle();
  const std::string name = c.name;
  if (name != "Unreadable") {
    bundle = dir.path() / "bundle";
    fs::copy(testsupport::DefaultBundle(), bundle, fs::copy_options::recursive);
    if (name == "Missing") {
      ASSERT_TRUE(fs::remove(bundle / kIntro));
    }
    if (name == "Empty") fs::resize_file(bundle / kIntro, 0);
  }
  e2e::ProgramRun run(bundle, dir.path() / "data");
  std::ofstream(dir.path() / "play.txt") << e2e::Tap(1500, 60, 160);
  run.script = dir.path() / "play.txt";
  run.frames = 120;
  run.leakSuppressions = dir.path() / "lsan.supp";
  const fs::path mark = dir.path() / "failed-opens.txt";
  if (name == "Unreadable") {
    run.moreEnv = {std::string("LD_PRELOAD=") + SKYVEXER_OPEN_FAILS, "ASAN_OPTIONS=verify_asan_link_order=0",
                   std::string("SKYVEXER_TEST_FAIL_OPEN=") + kIntro,
                   "SKYVEXER_TEST_FAIL_OPEN_MARK=" + mark.string()};
  }
  const fs::path log = dir.path() / "log.txt";
  EXPECT_EQ(e2e::RunProgram(run, log), 0) << e2e::ReadFile(log);
  const std::string text = e2e::ReadFile(log);
  if (name == "Unreadable") {
    EXPECT_NE(e2e::ReadFile(mark).find(std::string(kIntro) + "\n"), std::string::npos) << "no open failed\n"
                                                                                       << text;
  }
  const std::vector<std::string> lines = e2e::LinesWith(text, {"animated sprite"});
  ASSERT_EQ(lines.size(), 1u) << text;
  EXPECT_NE(lines[0].find(std::string("animated sprite ") + kIntro + " " + c.says), std::string::npos)
      << lines[0];
  for (const char* other : {"is missing", "is empty", "cannot be read", "missing or empty"}) {
    if (std::string(c.says).find(other) == 0) continue;
    EXPECT_EQ(lines[0].find(other), std::string::npos) << lines[0];
  }
  EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Intro, IntroSprite,
                         ::testing::Values(IntroFile{"Unreadable", "cannot be read (cannot be read now: "},
                                           IntroFile{"Missing", "is missing"},
                                           IntroFile{"Empty", "is empty"}),
                         [](const ::testing::TestParamInfo<IntroFile>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
