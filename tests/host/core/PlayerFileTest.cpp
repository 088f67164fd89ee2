#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/core/AtomicFile.h"
#include "host/core/AtomicFileForTesting.h"
#include "host/core/DictionaryMerge.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/FileIdentity.h"
#include "host/core/Log.h"
#include "host/core/PlayerFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnreadableNow.h"

namespace host {
namespace {

namespace fs = std::filesystem;

Bytes B(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `text` at `path` as another program would: a file of its own renamed into place.
void WriteAsAnotherProgram(const fs::path& path, const std::string& text) {
  const fs::path made = path.string() + ".other";
  std::ofstream(made, std::ios::binary) << text;
  fs::rename(made, path);
}

// Waits until the clock that stamps the files' change times has moved on, so that a change made
// now cannot carry the change time of the one before.
void NextClockTick() {
  timespec start{};
  clock_gettime(CLOCK_REALTIME_COARSE, &start);
  for (int i = 0; i < 1000; ++i) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec != start.tv_sec || now.tv_nsec != start.tv_nsec) return;
    usleep(1000);
  }
  FAIL() << "the coarse clock did not move in a second";
}

// A rule that records what it was handed and answers `answer` (the concatenation of ours and theirs
// when none is given).
struct RecordingRule {
  int calls = 0;
  std::optional<Bytes> base;
  Bytes ours;
  Bytes theirs;
  std::optional<PlayerFileMerge> answer;

  PlayerFileRule Rule() {
    return [this](const Bytes* b, const Bytes& o, const Bytes& t) {
      ++calls;
      base = b != nullptr ? std::optional<Bytes>(*b) : std::nullopt;
      ours = o;
      theirs = t;
      if (answer) return *answer;
      Bytes both = o;
      both.insert(both.end(), t.begin(), t.end());
      return PlayerFileMerge::Write(std::move(both));
    };
  }
};

class PlayerFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetAfterRenameForTesting(nullptr);
    ReleaseHoldsForTesting();
  }
  testsupport::TempDir dir_;
};

TEST(FileIdentityTest, TellsAFileRewrittenInPlaceWithItsSizeAndWriteTimePutBack) {
  testsupport::TempDir dir;
  const fs::path path = dir / "save";
  std::ofstream(path, std::ios::binary) << "first";
  const FileIdentity before = IdentityOf(path.string());
  ASSERT_TRUE(before.present);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  NextClockTick();
  // The same number of bytes written in place, and the write time set back as it was: only the
  // change time, which no writer can set, tells the two apart.
  std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << "other";
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const FileIdentity after = IdentityOf(path.string());
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.size, before.size);
  EXPECT_EQ(after.writtenNs, before.writtenNs);
  EXPECT_NE(after, before) << "a file rewritten in place with its size and write time put back";

  // Renamed over by another file, or removed: another identity, or none.
  WriteAsAnotherProgram(path, "other");
  EXPECT_NE(IdentityOf(path.string()), after);
  fs::remove(path);
  EXPECT_FALSE(IdentityOf(path.string()).present);
  // A descriptor tells the identity of its own file whatever the path names since.
  std::ofstream(path, std::ios::binary) << "mine";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const FileIdentity mine = IdentityOfDescriptor(fd);
  WriteAsAnotherProgram(path, "theirs");
  EXPECT_EQ(IdentityOfDescriptor(fd).inode, mine.inode);
  EXPECT_NE(IdentityOf(path.string()).inode, mine.inode);
  close(fd);
}

TEST_F(PlayerFileTest, AFileAsThisRunLeftItIsWrittenOverAndAnyOtherIsHandedToTheRule) {
  const fs::path path = dir_ / "save";
  std::ofstream(path, std::ios::binary) << "start";
  PlayerFile file(path.string());
  Bytes read;
  ASSERT_EQ(file.Read(read, 1024, "test"), ReadOutcome::kRead);
  EXPECT_EQ(read, B("start"));
  RecordingRule rule;

  // The same file: written over, no rule.
  PlayerFileWrite w = file.Write(B("one"), 1024, "test", rule.Rule());
  ASSERT_TRUE(w.written());
  EXPECT_FALSE(w.merged);
  EXPECT_EQ(rule.calls, 0);
  EXPECT_EQ(Slurp(path), "one");

  // Another program's file: the rule has what this run last wrote, its copy and the file's.
  WriteAsAnotherProgram(path, "theirs");
  w = file.Write(B("two"), 1024, "test", rule.Rule());
  ASSERT_TRUE(w.written());
  EXPECT_TRUE(w.merged);
  ASSERT_EQ(rule.calls, 1);
  ASSERT_TRUE(rule.base.has_value());
  EXPECT_EQ(*rule.base, B("one"));
  EXPECT_EQ(rule.ours, B("two"));
  EXPECT_EQ(rule.theirs, B("theirs"));
  EXPECT_EQ(w.stands, B("twotheirs"));
  EXPECT_EQ(Slurp(path), "twotheirs");
  EXPECT_EQ(file.Known(), B("twotheirs"));

  // What the merge wrote is this run's own now: the next write goes over it.
  w = file.Write(B("three"), 1024, "test", rule.Rule());
  EXPECT_EQ(rule.calls, 1);
  EXPECT_EQ(Slurp(path), "three");

  // The bytes this run knew, put back as another file (a backup of them): nothing to merge.
  WriteAsAnotherProgram(path, "three");
  w = file.Write(B("four"), 1024, "test", rule.Rule());
  EXPECT_EQ(rule.calls, 1);
  EXPECT_EQ(Slurp(path), "four");

  // Removed: nothing to keep.
  fs::remove(path);
  w = file.Write(B("five"), 1024, "test", rule.Rule());
  EXPECT_EQ(rule.calls, 1);
  EXPECT_EQ(Slurp(path), "five");
}

TEST_F(PlayerFileTest, AFileRenamedInBetweenTheWriteAndItsNoteIsAnotherProgramsFile) {
  const fs::path path = dir_ / "save";
  PlayerFile file(path.string());
  Bytes read;
  ASSERT_EQ(file.Read(read, 1024, "test"), ReadOutcome::kMissing);
  // Another program puts its file in place just after this write's rename.
  SetAfterRenameForTesting([&](const std::string& target) {
    SetAfterRenameForTesting(nullptr);
    WriteAsAnotherProgram(target, "theirs");
  });
  ASSERT_TRUE(file.Write(B("mine"), 1024, "test", nullptr).written());
  ASSERT_EQ(Slurp(path), "theirs");
  RecordingRule rule;
  const PlayerFileWrite w = file.Write(B("mine again"), 1024, "test", rule.Rule());
  ASSERT_TRUE(w.written());
  EXPECT_EQ(rule.calls, 1) << "the other program's file was taken for this run's own, and written over";
  EXPECT_EQ(rule.theirs, B("theirs"));
  EXPECT_EQ(Slurp(path), "mine againtheirs");
}

TEST_F(PlayerFileTest, AReadThatFailsHoldsTheFileUntilAWriteReadsItAndMergesIt) {
  for (const testsupport::UnreadableWay& way : testsupport::kUnreadableWays) {
    SCOPED_TRACE(way.name);
    ReleaseHoldsForTesting();
    testsupport::TempDir dir;
    const fs::path path = dir / "save";
    std::ofstream(path, std::ios::binary) << "start";
    PlayerFile file(path.string());
    Bytes read;
    ASSERT_EQ(file.Read(read, 1024, "test"), ReadOutcome::kRead);
    WriteAsAnotherProgram(path, "theirs");
    RecordingRule rule;
    CaptureLog log;
    {
      testsupport::Unreadable unreadable(way, path);
      ASSERT_TRUE(unreadable.made());
      const PlayerFileWrite w = file.Write(B("mine"), 1024, "test", rule.Rule());
      EXPECT_EQ(w.outcome, PlayerFileWrite::Outcome::kHeld);
      EXPECT_EQ(rule.calls, 0);
      // Read again (the loading screen reads the saves twice): it cannot be read now either.
      EXPECT_EQ(file.Read(read, 1024, "test"), ReadOutcome::kCannotReadNow);
    }
    // The one line says what a save does then, not what a start does.
    EXPECT_TRUE(log.Contains("cannot be read now")) << log.text();
    EXPECT_TRUE(log.Contains("it is not written over, and the next save reads it again")) << log.text();
    EXPECT_FALSE(log.Contains("the defaults are used")) << log.text();
    EXPECT_EQ(Slurp(path), "theirs");
    // Readable again: the next write merges it, and writes go on.
    PlayerFileWrite w = file.Write(B("mine"), 1024, "test", rule.Rule());
    ASSERT_TRUE(w.written());
    EXPECT_EQ(rule.calls, 1);
    ASSERT_TRUE(rule.base.has_value()) << "what this run read before the failed read still stands";
    EXPECT_EQ(*rule.base, B("start"));
    EXPECT_EQ(Slurp(path), "minetheirs");
    w = file.Write(B("later"), 1024, "test", rule.Rule());
    ASSERT_TRUE(w.written());
    EXPECT_EQ(Slurp(path), "later");
  }
}

TEST_F(PlayerFileTest, WhatTheRuleOrTheReaderRefusesIsSetAsideAndAHoldWritesNothing) {
  struct Row {
    const char* name;
    std::optional<PlayerFileMerge> answer;
    bool tooLarge;             // the file on disk is larger than any the store writes
    const char* expectedFile;  // what the file holds after the write
    const char* aside;         // what "<file>.corrupt" holds, or null when nothing was set aside
  };
  const Row rows[] = {
      {"the rule refuses it", PlayerFileMerge::Refused("not ours"), false, "mine", "theirs"},
      {"the rule holds", PlayerFileMerge::Hold("no room for both"), false, "theirs", nullptr},
      {"larger than the store's bound", std::nullopt, true, "mine", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::TempDir dir;
    const fs::path path = dir / "save";
    PlayerFile file(path.string());
    ASSERT_TRUE(file.Write(B("start"), 16, "test", nullptr).written());
    const std::string theirs = row.tooLarge ? std::string(64, 'x') : "theirs";
    WriteAsAnotherProgram(path, theirs);
    RecordingRule rule;
    rule.answer = row.answer;
    CaptureLog log;
    const PlayerFileWrite w = file.Write(B("mine"), 16, "test", rule.Rule());
    EXPECT_EQ(Slurp(path), row.expectedFile);
    const fs::path corrupt = path.string() + ".corrupt";
    if (row.tooLarge) {
      ASSERT_TRUE(fs::exists(corrupt)) << "a damaged file found at save time was replaced without a copy";
      EXPECT_EQ(Slurp(corrupt), theirs);
      EXPECT_EQ(rule.calls, 0);
    } else if (row.aside != nullptr) {
      ASSERT_TRUE(fs::exists(corrupt));
      EXPECT_EQ(Slurp(corrupt), row.aside);
    } else {
      EXPECT_FALSE(fs::exists(corrupt));
      EXPECT_EQ(w.outcome, PlayerFileWrite::Outcome::kHeld);
      EXPECT_TRUE(log.Contains("no room for both")) << log.text();
      // Held, the file is not taken for this run's own: the next write asks the rule again.
      file.Write(B("mine"), 16, "test", rule.Rule());
      EXPECT_EQ(rule.calls, 2);
    }
  }
}

TEST(DictionaryMergeTest, KeepsTheKeysEachSideChangedSinceTheBase) {
  const ValueDictionary base{{"shared", Value("kept")},
                             {"mineToChange", Value(1)},
                             {"theirsToChange", Value(1)},
                             {"mineToRemove", Value(1)},
                             {"theirsToRemove", Value(1)},
                             {"removedHereChangedThere", Value(1)},
                             {"nested", Value(ValueDictionary{{"a", Value(1)}, {"b", Value(1)}})}};
  ValueDictionary ours = base;
  ours.set("mineToChange", Value(2));
  ours.erase("mineToRemove");
  ours.erase("removedHereChangedThere");
  ours.set("mine", Value("new"));
  ours.set("nested", Value(ValueDictionary{{"a", Value(2)}, {"b", Value(1)}}));
  ValueDictionary theirs = base;
  theirs.set("theirsToChange", Value(3));
  theirs.erase("theirsToRemove");
  theirs.set("removedHereChangedThere", Value(3));
  theirs.set("theirs", Value("new"));
  theirs.set("nested", Value(ValueDictionary{{"a", Value(1)}, {"b", Value(3)}}));
  const ValueDictionary expected{{"shared", Value("kept")},
                                 {"mineToChange", Value(2)},
                                 {"theirsToChange", Value(3)},
                                 {"removedHereChangedThere", Value(3)},
                                 {"nested", Value(ValueDictionary{{"a", Value(2)}, {"b", Value(3)}})},
                                 {"theirs", Value("new")},
                                 {"mine", Value("new")}};
  // The other's copy was made from the base: what it lacks of it, it removed.
  EXPECT_EQ(Value(MergeDictionaries(&base, ours, theirs, &base)), Value(expected));
  // Twice is once: merging the result with the other side again changes nothing.
  const ValueDictionary once = MergeDictionaries(&base, ours, theirs, &base);
  EXPECT_EQ(Value(MergeDictionaries(&theirs, once, theirs, &theirs)), Value(once));
  // Nothing known of what the other's copy was made from: a key it lacks may be one it never saw (a
  // backup from before it), and stays.
  EXPECT_EQ(MergeDictionaries(&base, ours, theirs).get("theirsToRemove"), Value(1));
  ValueDictionary older = theirs;
  older.erase("shared");
  older.erase("mineToChange");
  const ValueDictionary fromOlder = MergeDictionaries(&base, ours, older, &base);
  EXPECT_EQ(fromOlder.get("mineToChange"), Value(2)) << "a change of this run went with a copy that lacks it";
  // Nothing known of the base: every key of this side stands over the other's (one the other lacks is
  // this side's addition), key by key inside dictionaries, and nothing is removed.
  const ValueDictionary unknown = MergeDictionaries(nullptr, ours, theirs);
  EXPECT_EQ(unknown.get("theirsToChange"), Value(1));
  EXPECT_EQ(unknown.get("theirsToRemove"), Value(1));
  EXPECT_EQ(unknown.get("removedHereChangedThere"), Value(3));
  EXPECT_EQ(unknown.get("nested"), Value(ValueDictionary{{"a", Value(2)}, {"b", Value(1)}}));
  EXPECT_EQ(unknown.get("theirs"), Value("new"));
}

}  // namespace
}  // namespace host
