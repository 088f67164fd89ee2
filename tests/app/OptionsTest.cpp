/*
 * Checks how the command line becomes options, and how the default bundle folder is found. Most
 * tests hand a list of arguments to the parser and look at the result, which carries either the
 * filled-in options or an error text. The last test builds folders in a temporary directory and
 * asks the finder which one it picks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Options.h"
#include "tests/support/TempDir.h"

namespace {

// The two forms are a value as the next argument ("--bundle b") and a value after an equals sign
// ("--data=d"); flags such as --headless take none.
TEST(OptionsTest, ParsesEveryOptionInBothForms) {
  auto r = app::ParseOptions({"--bundle",
                              "b",
                              "--data=d",
                              "--device",
                              "6",
                              "--settings",
                              "s.cfg",
                              "--headless",
                              "--frames",
                              "120",
                              "--screenshot=out.png",
                              "--seed",
                              "42",
                              "--input",
                              "touches.txt",
                              "--launch-wait",
                              "0",
                              "--virtual-time",
                              "--draw-shots-only",
                              "--min-frame-ms",
                              "1000"});
  ASSERT_TRUE(r.ok()) << r.error;
  const auto& o = r.options;
  EXPECT_EQ(o.bundleDir, "b");
  EXPECT_EQ(o.dataDir, "d");
  EXPECT_EQ(o.deviceClass, "6");
  EXPECT_EQ(o.settingsFile, "s.cfg");
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.frames, 120);
  EXPECT_EQ(o.screenshot, "out.png");
  ASSERT_TRUE(o.seed.has_value());
  EXPECT_EQ(*o.seed, 42u);
  EXPECT_EQ(o.inputScript, "touches.txt");
  // An optional keeps a given 0 apart from no value at all, which a plain number could not.
  ASSERT_TRUE(o.launchWaitSeconds.has_value());
  EXPECT_EQ(*o.launchWaitSeconds, 0.0);
  EXPECT_TRUE(o.virtualTime);
  EXPECT_TRUE(o.drawShotsOnly);
  // 1000 is the largest value taken, so this also pins the bound as inclusive; 1001 is among the
  // refused ones below.
  EXPECT_EQ(o.minFrameMs, app::kMaxMinFrameMs);
}

TEST(OptionsTest, FramesWrittenOnTheWayAreRepeatableAndNeedAFrameAndAFile) {
  auto r = app::ParseOptions(
      {"--screenshot-at", "10:a.png", "--memory-at=150:menu.txt", "--memory-at", "9:b:c.txt"});
  ASSERT_TRUE(r.ok()) << r.error;
  using Shots = std::vector<std::pair<int64_t, std::string>>;
  EXPECT_EQ(r.options.screenshotsAt, (Shots{{10, "a.png"}}));
  // The split is at the first colon, so "9:b:c.txt" is frame 9 and file "b:c.txt". Entries keep
  // the order given: 150 stays ahead of 9.
  EXPECT_EQ(r.options.memoryAt, (Shots{{150, "menu.txt"}, {9, "b:c.txt"}}));
  for (const char* option : {"--screenshot-at", "--memory-at"}) {
    // In turn: no colon, no file, no frame, frame zero, a negative frame, and a frame that is not
    // a number. Frames count from 1 here.
    for (const char* bad : {"12", "12:", ":f", "0:f", "-3:f", "x:f"})
      EXPECT_FALSE(app::ParseOptions({option, bad}).ok()) << option << " " << bad;
  }
}

TEST(OptionsTest, DefaultsWhenNothingIsGiven) {
  auto r = app::ParseOptions({});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.options.headless);
  EXPECT_FALSE(r.options.virtualTime);
  EXPECT_FALSE(r.options.drawShotsOnly);
  EXPECT_EQ(r.options.minFrameMs, 0);
  // -1 marks that no count was given. It cannot be mistaken for a given one, as "--frames -1" is
  // refused.
  EXPECT_EQ(r.options.frames, -1);
  EXPECT_FALSE(r.options.seed.has_value());
  EXPECT_FALSE(r.options.launchWaitSeconds.has_value());
}

// Each row has to fail on its own. 4294967296 is 2^32, one past the largest 32-bit unsigned seed,
// and must not wrap to 0; "nan" compares false with any bound, so a plain range check would let it
// through.
TEST(OptionsTest, RejectsBadInput) {
  const std::vector<std::vector<std::string>> bad = {
      {"--frames"},
      {"--frames", "-1"},
      {"--frames", "12x"},
      {"--seed", "4294967296"},
      {"--launch-wait", "-1"},
      {"--launch-wait", "nan"},
      {"--min-frame-ms", "1001"},
      {"--min-frame-ms", "-1"},
      {"--bundle", ""},
      {"--wat"},
      {"extra"},
      {"--data="},
      // A device class is one of 0 to 9.
      {"--device", ""},
      {"--device", "ipad"},
      {"--device", "42"},
      {"--device", "-1"},
      // The last frame is drawn under --draw-shots-only only when its number is known.
      {"--draw-shots-only", "--screenshot", "out.png"},
  };
  for (const auto& args : bad) {
    auto r = app::ParseOptions(args);
    EXPECT_FALSE(r.ok()) << args[0] << (args.size() > 1 ? " " + args[1] : "");
  }
}

// An option that holds one value, given twice (in either form, with the same value or another), is
// refused, naming both values, rather than taken silently with the last; the options that add to
// a list take any number.
TEST(OptionsTest, AnOptionOfOneValueGivenTwiceIsRefused) {
  const struct {
    const char* option;
    const char* first;
    const char* second;
  } rows[] = {
      {"--device", "3", "6"},        {"--device", "3", "3"},           {"--bundle", "a", "b"},
      {"--data", "a", "b"},          {"--settings", "a.cfg", "b.cfg"}, {"--screenshot", "a.png", "b.png"},
      {"--input", "a.txt", "b.txt"}, {"--frames", "1", "2"},           {"--min-frame-ms", "1", "2"},
      {"--seed", "1", "2"},          {"--launch-wait", "0", "1"},
  };
  for (const auto& row : rows) {
    const std::string option = row.option;
    // For the first row this reads: --device given twice ('3', then '6'): it takes one value.
    const std::string expected =
        option + " given twice ('" + row.first + "', then '" + row.second + "'): it takes one value";
    // The second list mixes the two forms and puts a flag between them, so a check that compares
    // just neighbouring arguments, or one form, would miss the repeat.
    for (const auto& args :
         {std::vector<std::string>{option, row.first, option, row.second},
          std::vector<std::string>{option + "=" + row.first, "--headless", option, row.second}}) {
      SCOPED_TRACE(args[0] + " ... " + args.back());
      const auto r = app::ParseOptions(args);
      EXPECT_EQ(r.error, expected);
    }
  }
  // The two --memory-at entries are identical and both stay, so lists are not stripped of
  // duplicates. A repeated flag holds no value to disagree about and is accepted.
  const auto r = app::ParseOptions({"--screenshot-at", "1:a.png", "--screenshot-at=2:b.png", "--memory-at",
                                    "1:a.txt", "--memory-at", "1:a.txt", "--headless", "--headless"});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.options.screenshotsAt.size(), 2u);
  EXPECT_EQ(r.options.memoryAt.size(), 2u);
}

TEST(OptionsTest, LaunchWaitIsBoundedLikeItsSetting) {
  EXPECT_TRUE(app::ParseOptions({"--launch-wait", "3600"}).ok());
  // 3600.5 would slip through if the value were cut to a whole number before the bound is checked.
  EXPECT_FALSE(app::ParseOptions({"--launch-wait", "3600.5"}).ok());
  EXPECT_FALSE(app::ParseOptions({"--launch-wait", "1e9"}).ok());
}

// The bundles are made from the last place searched to the first, so each new one has to win over
// those already there: share/skyvexer/bundle under the prefix, then bundle under the prefix, then
// bundle beside the program.
TEST(OptionsTest, TheDefaultBundleIsTheFirstFolderThatHoldsABundle) {
  namespace fs = std::filesystem;
  testsupport::TempDir dir;
  const fs::path programDir = fs::path(dir.path()) / "prefix" / "bin";
  fs::create_directories(programDir);
  auto makeBundle = [](const fs::path& folder) {
    fs::create_directories(folder);
    // The stream is a temporary that closes at the end of the statement, so the marker is on disk
    // before the next search.
    std::ofstream(folder / app::kBundleMarker) << "<plist/>";
  };
  std::vector<std::string> tried;
  EXPECT_EQ(app::FindDefaultBundle(programDir.string(), &tried), "");
  // The places tried are reported even when none holds a bundle.
  ASSERT_EQ(tried.size(), 3u);
  EXPECT_EQ(tried[1], (fs::path(dir.path()) / "prefix" / "bundle").string());

  // An empty folder named bundle is not a bundle.
  fs::create_directories(programDir / "bundle");
  makeBundle(fs::path(dir.path()) / "prefix" / "share" / "skyvexer" / "bundle");
  EXPECT_EQ(app::FindDefaultBundle(programDir.string()),
            (fs::path(dir.path()) / "prefix" / "share" / "skyvexer" / "bundle").string());
  makeBundle(fs::path(dir.path()) / "prefix" / "bundle");
  EXPECT_EQ(app::FindDefaultBundle(programDir.string()),
            (fs::path(dir.path()) / "prefix" / "bundle").string());
  makeBundle(programDir / "bundle");
  EXPECT_EQ(app::FindDefaultBundle(programDir.string()), (programDir / "bundle").string());
}

}  // namespace
