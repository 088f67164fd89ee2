#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/core/AtomicFile.h"
#include "host/core/AtomicFileForTesting.h"
#include "host/core/DictionaryMerge.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/FileIdentity.h"
#include "host/core/FolderLock.h"
#include "host/core/Log.h"
#include "host/core/PlayerFile.h"
#include "host/core/Temporaries.h"
#include "tests/support/PermissionsBind.h"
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

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Runs `act` once, at `step` of the next atomic write of `path`.
void AtStepOfTheWriteOf(AtomicWriteStep step, const fs::path& path, std::function<void()> act) {
  SetAtWriteStepForTesting(step, [step, path, act = std::move(act)](const std::string& target) {
    if (fs::path(target).filename() != path.filename()) return;
    const std::function<void()> once = act;  // the hook's own copy goes with it
    SetAtWriteStepForTesting(step, nullptr);
    once();
  });
}

class PlayerFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetAfterRenameForTesting(nullptr);
    SetAtWriteStepForTesting(AtomicWriteStep::None, nullptr);
    SetAfterReadForTesting(nullptr);
    SetNoExchangeForTesting(false);
    SetAtomicWriteFailureForTesting(AtomicWriteStep::None);
    SetDataFolderLock(nullptr);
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

// Another program names its file into place at a step of this run's write: after the compare, as the
// temporary is flushed (a slow disk's long wait), or just before the naming. The compare and the
// naming are one step: its file is handed to the rule and the merge named into place, nothing of
// either side lost and nothing left beside the file. Where the file system cannot exchange two files,
// the last compare is just before the rename (a file named there between the two is all it misses).
TEST_F(PlayerFileTest, AFileNamedThereAtAnyStepOfTheWriteIsMergedNotReplaced) {
  const struct {
    const char* name;
    AtomicWriteStep step;
    bool exchange;
  } rows[] = {
      {"after the compare", AtomicWriteStep::Create, true},
      {"during the sync", AtomicWriteStep::Sync, true},
      {"just before the naming", AtomicWriteStep::Rename, true},
      {"after the compare, no exchange", AtomicWriteStep::Create, false},
      {"during the sync, no exchange", AtomicWriteStep::Sync, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::TempDir dir;
    const fs::path path = dir / "save";
    std::ofstream(path, std::ios::binary) << "start";
    PlayerFile file(path.string());
    Bytes read;
    ASSERT_EQ(file.Read(read, 1024, "test"), ReadOutcome::kRead);
    AtStepOfTheWriteOf(row.step, path, [&] { WriteAsAnotherProgram(path, "theirs"); });
    SetNoExchangeForTesting(!row.exchange);
    RecordingRule rule;
    const PlayerFileWrite w = file.Write(B("mine"), 1024, "test", rule.Rule());
    SetAtWriteStepForTesting(AtomicWriteStep::None, nullptr);
    SetNoExchangeForTesting(false);
    ASSERT_TRUE(w.written());
    EXPECT_TRUE(w.merged);
    ASSERT_EQ(rule.calls, 1);
    EXPECT_EQ(rule.base, B("start"));
    EXPECT_EQ(rule.ours, B("mine"));
    EXPECT_EQ(rule.theirs, B("theirs"));
    EXPECT_EQ(Slurp(path), "minetheirs") << "the other program's file was replaced unread";
    EXPECT_EQ(file.Known(), B("minetheirs"));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"save"});
    // What stands is this run's own: the next write goes over it.
    ASSERT_TRUE(file.Write(B("later"), 1024, "test", rule.Rule()).written());
    EXPECT_EQ(rule.calls, 1);
    EXPECT_EQ(Slurp(path), "later");
  }
}

// A file kept as a symbolic link is written where the link points, the link staying a link, and the
// compare and the naming are one step there too: a file named at the end of the link while the write
// is under way is merged.
TEST_F(PlayerFileTest, AFileKeptAsALinkIsComparedAndWrittenWhereTheLinkPoints) {
  fs::create_directories(dir_ / "there");
  const fs::path file = dir_ / "there" / "save";
  std::ofstream(file, std::ios::binary) << "start";
  const fs::path link = dir_ / "save";
  fs::create_symlink("there/save", link);
  PlayerFile player(link.string());
  Bytes read;
  ASSERT_EQ(player.Read(read, 1024, "test"), ReadOutcome::kRead);
  ASSERT_TRUE(player.Write(B("one"), 1024, "test", nullptr).written());
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Slurp(file), "one");
  AtStepOfTheWriteOf(AtomicWriteStep::Sync, file, [&] { WriteAsAnotherProgram(file, "theirs"); });
  RecordingRule rule;
  ASSERT_TRUE(player.Write(B("mine"), 1024, "test", rule.Rule()).written());
  EXPECT_EQ(rule.calls, 1);
  ASSERT_TRUE(fs::is_symlink(link)) << "the link was replaced";
  EXPECT_EQ(Slurp(file), "minetheirs");
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"save", "there"}));
  EXPECT_EQ(Names(dir_.path() / "there"), std::vector<std::string>{"save"});
}

// What the exchange takes out of its place, when it is not the file compared, is kept until a copy
// that holds it stands. When the write cannot go on (the rule holds, the file cannot be read, the next
// naming fails, a file the rule refuses cannot be set aside), it is put back: the path holds the other
// program's file as it named it, and nothing is left beside it.
TEST_F(PlayerFileTest, AFileTakenOutOfItsPlaceIsPutBackWhenTheWriteCannotGoOn) {
  enum class Way { kRuleHolds, kUnreadable, kNextNamingFails, kRefusedWithNoNameToKeepIt };
  const struct {
    const char* name;
    Way way;
    PlayerFileWrite::Outcome outcome;
  } rows[] = {
      {"the rule holds", Way::kRuleHolds, PlayerFileWrite::Outcome::kHeld},
      {"it cannot be read", Way::kUnreadable, PlayerFileWrite::Outcome::kHeld},
      {"the next naming fails", Way::kNextNamingFails, PlayerFileWrite::Outcome::kFailed},
      {"refused, with no name to keep it", Way::kRefusedWithNoNameToKeepIt, PlayerFileWrite::Outcome::kHeld},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ReleaseHoldsForTesting();
    testsupport::TempDir dir;
    const fs::path path = dir / "save";
    std::ofstream(path, std::ios::binary) << "start";
    PlayerFile file(path.string());
    Bytes read;
    ASSERT_EQ(file.Read(read, 1024, "test"), ReadOutcome::kRead);
    std::vector<std::string> names{"save"};
    if (row.way == Way::kRefusedWithNoNameToKeepIt) {
      std::ofstream(dir / "save.corrupt") << "kept";
      names.push_back("save.corrupt");
      for (int i = 1; i <= 1000; ++i) {
        std::ofstream(dir / ("save.corrupt." + std::to_string(i))) << "kept";
        names.push_back("save.corrupt." + std::to_string(i));
      }
      std::sort(names.begin(), names.end());
    }
    AtStepOfTheWriteOf(AtomicWriteStep::Rename, path, [&] {
      WriteAsAnotherProgram(path, "theirs");
      if (row.way == Way::kUnreadable) chmod(path.c_str(), 0);
    });
    PlayerFileRule rule = [&](const Bytes*, const Bytes& ours, const Bytes& theirs) {
      switch (row.way) {
        case Way::kRuleHolds:
          return PlayerFileMerge::Hold("no room for both");
        case Way::kRefusedWithNoNameToKeepIt:
          return PlayerFileMerge::Refused("not ours");
        case Way::kNextNamingFails:
          SetAtomicWriteFailureForTesting(AtomicWriteStep::Create);
          break;
        case Way::kUnreadable:
          ADD_FAILURE() << "the rule was handed a file that could not be read";
          break;
      }
      Bytes both = ours;
      both.insert(both.end(), theirs.begin(), theirs.end());
      return PlayerFileMerge::Write(both);
    };
    CaptureLog log;
    PlayerFileWrite w;
    {
      testsupport::PermissionsBind bind;
      ASSERT_TRUE(bind.binds());
      w = file.Write(B("mine"), 1024, "test", rule);
    }
    SetAtomicWriteFailureForTesting(AtomicWriteStep::None);
    EXPECT_EQ(w.outcome, row.outcome);
    chmod(path.c_str(), 0600);
    EXPECT_EQ(Slurp(path), "theirs") << "the other program's file was not put back";
    EXPECT_EQ(Names(dir.path()), names) << "something of the write was left beside the file";
    if (row.way == Way::kRefusedWithNoNameToKeepIt) {
      EXPECT_TRUE(log.Contains("could not be moved aside")) << log.text();
    }
    // The next write meets it again, as another program's.
    SetAtWriteStepForTesting(AtomicWriteStep::None, nullptr);
    RecordingRule again;
    file.Write(B("mine"), 1024, "test", again.Rule());
    EXPECT_EQ(again.calls, 1) << "the file put back was taken for this run's own";
    EXPECT_EQ(again.theirs, B("theirs"));
  }
}

// Other programs name their files there at every naming of one write: past its namings the write holds
// with one line. The last of them stands at the path, put back as it was named, and each of the others
// lies beside it as a copy to be met (no temporary, nothing set aside as damaged); the next write meets
// every one of them, and once its copy stands none is left. Each answer of the rule is made on the one
// before it, and every answer's `then` runs once the copy stands, in order.
TEST_F(PlayerFileTest, AWriteRacedAtEveryNamingHoldsAndTheNextWriteMeetsEveryOtherFile) {
  const fs::path path = dir_ / "save";
  std::ofstream(path, std::ios::binary) << "start";
  PlayerFile file(path.string());
  Bytes read;
  ASSERT_EQ(file.Read(read, 1024, "test"), ReadOutcome::kRead);
  int named = 0;
  SetAtWriteStepForTesting(AtomicWriteStep::Rename, [&](const std::string& target) {
    if (fs::path(target).filename() == "save") {
      NextClockTick();
      WriteAsAnotherProgram(path, "<theirs" + std::to_string(++named) + ">");
    }
  });
  std::vector<std::string> thens;
  const PlayerFileRule concatenating = [&](const Bytes*, const Bytes& ours, const Bytes& theirs) {
    Bytes both = ours;
    both.insert(both.end(), theirs.begin(), theirs.end());
    PlayerFileMerge answer = PlayerFileMerge::Write(both);
    answer.then = [&thens, both] { thens.emplace_back(both.begin(), both.end()); };
    return answer;
  };
  CaptureLog log;
  const PlayerFileWrite w = file.Write(B("mine"), 1024, "test", concatenating);
  SetAtWriteStepForTesting(AtomicWriteStep::None, nullptr);
  EXPECT_EQ(w.outcome, PlayerFileWrite::Outcome::kHeld);
  EXPECT_TRUE(thens.empty()) << "a write that holds did what its answers do once they stand";
  ASSERT_GE(named, 2);
  EXPECT_TRUE(log.Contains("other programs named their copies there")) << log.text();
  EXPECT_EQ(Slurp(path), "<theirs" + std::to_string(named) + ">");
  std::set<std::string> kept;
  for (const std::string& name : Names(dir_.path())) {
    if (name == "save") continue;
    EXPECT_EQ(TargetOfCopyToMeet(name), "save") << name << " is no copy to be met";
    kept.insert(Slurp(dir_ / name));
  }
  std::set<std::string> others;
  for (int i = 1; i < named; ++i) others.insert("<theirs" + std::to_string(i) + ">");
  EXPECT_EQ(kept, others) << "another program's file was lost, or set aside where no write meets it";

  // The next write meets the one at the path, then each copy left beside it, the first taken out first.
  ASSERT_TRUE(file.Write(B("mine"), 1024, "test", concatenating).written());
  std::string expected = "mine<theirs" + std::to_string(named) + ">";
  for (int i = 1; i < named; ++i) expected += "<theirs" + std::to_string(i) + ">";
  EXPECT_EQ(Slurp(path), expected) << "a copy met in the write was merged over, not merged in";
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"save"});
  ASSERT_EQ(thens.size(), static_cast<size_t>(named));
  EXPECT_EQ(thens.back(), expected);
}

// A run killed while it holds another program's file, at any step of its write (taking the file out of
// its place, reading and merging it, making and flushing the copy that holds it, just before naming
// that copy): the file lies beside the path as a copy to be met, which neither the next start's sweep
// of leftovers nor the next writer's removes, and the next write of the file merges it. What a run
// killed just before or just after an exchange that took out nothing of another program's leaves (its
// own copy, never named; the file it compared, which its copy holds) is removed unmerged.
TEST_F(PlayerFileTest, ARunKilledWhileItHoldsAnotherProgramsFileLeavesItForTheNextWriteToMeet) {
  enum class Moment {
    kBeforeTheExchange,
    kAfterTheExchange,
    kInTheMerge,
    kAtTheNextCreate,
    kInTheNextSync,
    kBeforeTheNextExchange
  };
  const struct {
    const char* name;
    bool another;  // another program names its file there before the first exchange
    Moment moment;
  } rows[] = {
      {"just after the exchange took it out", true, Moment::kAfterTheExchange},
      {"in the merge", true, Moment::kInTheMerge},
      {"as the merged copy's temporary is made", true, Moment::kAtTheNextCreate},
      {"in the merged copy's flush", true, Moment::kInTheNextSync},
      {"just before the merged copy's exchange", true, Moment::kBeforeTheNextExchange},
      {"just before an exchange, nothing else named there", false, Moment::kBeforeTheExchange},
      {"just after an exchange, nothing else named there", false, Moment::kAfterTheExchange},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::TempDir dir;
    const fs::path path = dir / "save";
    std::ofstream(path, std::ios::binary) << "start";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The run: it reads the file, and another program names its own there after the write's last look.
      PlayerFile file(path.string());
      Bytes read;
      if (file.Read(read, 1024, "test") != ReadOutcome::kRead) _exit(2);
      int namings = 0;
      SetAtWriteStepForTesting(AtomicWriteStep::Rename, [&](const std::string&) {
        ++namings;
        if (namings == 1 && row.another) WriteAsAnotherProgram(path, "theirs");
        if ((namings == 1 && row.moment == Moment::kBeforeTheExchange) ||
            (namings == 2 && row.moment == Moment::kBeforeTheNextExchange))
          raise(SIGKILL);
      });
      const auto killAtTheSecond = [&](AtomicWriteStep step) {
        SetAtWriteStepForTesting(step, [&](const std::string&) {
          if (namings == 1) raise(SIGKILL);
        });
      };
      if (row.moment == Moment::kAtTheNextCreate) killAtTheSecond(AtomicWriteStep::Create);
      if (row.moment == Moment::kInTheNextSync) killAtTheSecond(AtomicWriteStep::Sync);
      if (row.moment == Moment::kAfterTheExchange)
        SetAfterRenameForTesting([](const std::string&) { raise(SIGKILL); });
      file.Write(B("mine"), 1024, "test", [&](const Bytes*, const Bytes& ours, const Bytes& theirs) {
        if (row.moment == Moment::kInTheMerge) raise(SIGKILL);
        Bytes both = ours;
        both.insert(both.end(), theirs.begin(), theirs.end());
        return PlayerFileMerge::Write(both);
      });
      _exit(3);  // not killed
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the run was not killed, status " << status;

    // The next start sweeps what killed writers left, and so does the next writer of the file.
    RemoveLeftoverTemporariesBelow({dir.str()});
    { AtomicWriter sweeps(path.string()); }
    if (row.another) {
      bool held = false;
      for (const std::string& name : Names(dir.path())) held = held || Slurp(dir / name) == "theirs";
      ASSERT_TRUE(held) << "the other program's file was lost with the run";
    }
    PlayerFile next(path.string());
    Bytes read;
    ASSERT_EQ(next.Read(read, 1024, "test"), ReadOutcome::kRead);
    RecordingRule rule;
    ASSERT_TRUE(next.Write(B("later"), 1024, "test", rule.Rule()).written());
    if (row.another) {
      EXPECT_NE(Slurp(path).find("theirs"), std::string::npos) << Slurp(path);
    } else {
      EXPECT_EQ(rule.calls, 0) << "the run's own copy, or the file it compared, was merged as another's: "
                               << std::string(rule.theirs.begin(), rule.theirs.end());
      EXPECT_EQ(Slurp(path), "later");
    }
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"save"});
    EXPECT_FALSE(next.HasCopiesToMeet());
  }
}

// The copies to be met that a write finds beside the file are met as a file found at the compare is:
// one the rule holds is kept and nothing is written; one the rule refuses is set aside as damaged; one
// that cannot be read now is kept for a later write, and the write goes on; one another program's
// write holds (its lock) is that write's, and left alone.
TEST_F(PlayerFileTest, ACopyLeftToBeMetIsMetAsAFileFoundAtTheCompare) {
  enum class Way { kHeld, kRefused, kUnreadable, kLockedByAnotherWrite };
  const struct {
    const char* name;
    Way way;
    PlayerFileWrite::Outcome outcome;
    const char* file;      // what the file holds after the write
    bool keptToBeMet;      // the copy still lies beside it as a copy to be met
    const char* setAside;  // what "save.corrupt" holds, or null
  } rows[] = {
      {"the rule holds", Way::kHeld, PlayerFileWrite::Outcome::kHeld, "start", true, nullptr},
      {"the rule refuses it", Way::kRefused, PlayerFileWrite::Outcome::kWritten, "mine", false, "theirs"},
      {"it cannot be read now", Way::kUnreadable, PlayerFileWrite::Outcome::kWritten, "mine", true, nullptr},
      {"another write holds it", Way::kLockedByAnotherWrite, PlayerFileWrite::Outcome::kWritten, "mine", true,
       nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::TempDir dir;
    const fs::path path = dir / "save";
    std::ofstream(path, std::ios::binary) << "start";
    const fs::path copy = dir / (std::string(".save") + kCopyToMeetMark + "0-0-Ab12Cd");
    std::ofstream(copy, std::ios::binary) << "theirs";
    PlayerFile file(path.string());
    Bytes read;
    ASSERT_EQ(file.Read(read, 1024, "test"), ReadOutcome::kRead);
    RecordingRule rule;
    if (row.way == Way::kHeld) rule.answer = PlayerFileMerge::Hold("no room for both");
    if (row.way == Way::kRefused) rule.answer = PlayerFileMerge::Refused("not ours");
    int locked = -1;
    if (row.way == Way::kLockedByAnotherWrite) {
      locked = open(copy.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(flock(locked, LOCK_EX), 0);
    }
    PlayerFileWrite w;
    {
      testsupport::PermissionsBind bind;
      ASSERT_TRUE(bind.binds());
      if (row.way == Way::kUnreadable) chmod(copy.c_str(), 0);
      w = file.Write(B("mine"), 1024, "test", rule.Rule());
      chmod(copy.c_str(), 0600);
    }
    if (locked >= 0) close(locked);
    EXPECT_EQ(w.outcome, row.outcome);
    EXPECT_EQ(Slurp(path), row.file);
    EXPECT_EQ(fs::exists(copy), row.keptToBeMet);
    if (row.keptToBeMet) {
      EXPECT_EQ(Slurp(copy), "theirs");
    }
    if (row.setAside != nullptr) {
      EXPECT_EQ(Slurp(dir / "save.corrupt"), row.setAside);
    } else {
      EXPECT_FALSE(fs::exists(dir / "save.corrupt"));
    }
    // Once it can be met, the next write merges it.
    if (row.keptToBeMet) {
      RecordingRule again;
      ASSERT_TRUE(file.Write(B("mine"), 1024, "test", again.Rule()).written());
      EXPECT_EQ(again.theirs, B("theirs"));
      EXPECT_FALSE(fs::exists(copy));
    }
  }
}

// What comes out of the exchange is told from the file compared by its inode: another program's file
// of the same size, mode and write time (the exchange sets the change time of both) is merged, not
// taken for the one compared and removed.
TEST_F(PlayerFileTest, AFileOfTheSameSizeModeAndWriteTimeIsToldFromTheOneComparedByItsInode) {
  const fs::path path = dir_ / "save";
  std::ofstream(path, std::ios::binary) << "abcdef";
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  PlayerFile file(path.string());
  Bytes read;
  ASSERT_EQ(file.Read(read, 1024, "test"), ReadOutcome::kRead);
  AtStepOfTheWriteOf(AtomicWriteStep::Rename, path, [&] {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const fs::path made = dir_ / "made";
    std::ofstream(made, std::ios::binary) << "ABCDEF";
    ASSERT_EQ(chmod(made.c_str(), st.st_mode & 07777), 0);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, made.c_str(), times, 0), 0);
    fs::rename(made, path);
  });
  RecordingRule rule;
  ASSERT_TRUE(file.Write(B("mine"), 1024, "test", rule.Rule()).written());
  EXPECT_EQ(rule.calls, 1);
  EXPECT_EQ(Slurp(path), "mineABCDEF") << "another program's file was taken for the one compared";
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"save"});
}

// In a folder another program holds the lock of (its lock file replaced under this run, and the other
// program's taken), every write reads the file first, and reads what its naming replaces too: another
// program's write in place between the last compare and the naming, which keeps the file's inode, size
// and write time, is merged.
TEST_F(PlayerFileTest, InAFolderSharedWhatTheNamingReplacesIsReadAndMerged) {
  FolderLock lock;
  ASSERT_EQ(lock.Take(dir_.str()), nullptr);
  ASSERT_TRUE(lock.held());
  SetDataFolderLock(&lock);
  fs::remove(dir_ / kFolderLockName);
  FolderLock other;
  ASSERT_EQ(other.Take(dir_.str()), nullptr);
  ASSERT_EQ(lock.Recheck(), FolderLock::Standing::kLost);

  const fs::path path = dir_ / "save";
  std::ofstream(path, std::ios::binary) << "abcdef";
  PlayerFile file(path.string());
  Bytes read;
  ASSERT_EQ(file.Read(read, 1024, "test"), ReadOutcome::kRead);
  AtStepOfTheWriteOf(AtomicWriteStep::Rename, path, [&] {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "ABCDEF", 6, 0), 6);
    close(fd);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  });
  RecordingRule rule;
  ASSERT_TRUE(file.Write(B("mine"), 1024, "test", rule.Rule()).written());
  EXPECT_EQ(Slurp(path), "mineABCDEF") << "another program's write in place was replaced unread";
  SetDataFolderLock(nullptr);
}

// A file damaged or refused that cannot be set aside (every name it could be kept as is taken) is not
// written over: the write holds with one line, and the next write, once a name is free, sets it aside
// and writes.
TEST_F(PlayerFileTest, AFileThatCannotBeSetAsideIsNotWrittenOverAndTheNextWriteTriesAgain) {
  const struct {
    const char* name;
    bool tooLarge;      // the reader finds it damaged (else the rule refuses it)
    bool asItComesOut;  // named there just before the naming (else found at the compare)
  } rows[] = {
      {"damaged at the compare", true, false},
      {"refused at the compare", false, false},
      {"refused as it comes out of the exchange", false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::TempDir dir;
    const fs::path path = dir / "save";
    std::ofstream(path, std::ios::binary) << "start";
    PlayerFile file(path.string());
    Bytes read;
    ASSERT_EQ(file.Read(read, 16, "test"), ReadOutcome::kRead);
    std::ofstream(dir / "save.corrupt") << "kept";
    for (int i = 1; i <= 1000; ++i) std::ofstream(dir / ("save.corrupt." + std::to_string(i))) << "kept";
    const std::string theirs = row.tooLarge ? std::string(64, 'x') : "theirs";
    if (row.asItComesOut) {
      AtStepOfTheWriteOf(AtomicWriteStep::Rename, path, [&] { WriteAsAnotherProgram(path, theirs); });
    } else {
      WriteAsAnotherProgram(path, theirs);
    }
    RecordingRule rule;
    rule.answer = PlayerFileMerge::Refused("not ours");
    CaptureLog log;
    const PlayerFileWrite w = file.Write(B("mine"), 16, "test", rule.Rule());
    EXPECT_EQ(w.outcome, PlayerFileWrite::Outcome::kHeld);
    EXPECT_EQ(Slurp(path), theirs) << "written over a file that could not be set aside";
    ASSERT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_TRUE(log.Contains("could not be moved aside")) << log.text();
    EXPECT_TRUE(log.Contains("it is not written over")) << log.text();
    fs::remove(dir / "save.corrupt.1000");
    ASSERT_TRUE(file.Write(B("mine"), 16, "test", rule.Rule()).written())
        << "one failed set-aside stopped the writes";
    EXPECT_EQ(Slurp(path), "mine");
    EXPECT_EQ(Slurp(dir / "save.corrupt.1000"), theirs);
  }
}

// The folder of a file is put back from a backup holding another program's copy, between this run's
// read of the file and its note of the file it read (the file read is not changed by that: its own
// identity stays). The run notes the file it read, by the descriptor that read it, not what the path
// names after the read: the other program's copy is handed to the rule at the next write.
TEST_F(PlayerFileTest, AFileNamedThereBetweenAReadAndItsNoteIsAnotherProgramsFile) {
  const fs::path folder = dir_ / "data";
  fs::create_directories(folder);
  const fs::path path = folder / "save";
  std::ofstream(path, std::ios::binary) << "start";
  PlayerFile file(path.string());
  SetAfterReadForTesting([&](const std::string& read) {
    if (fs::path(read).filename() != "save") return;
    SetAfterReadForTesting(nullptr);
    const fs::path backup = dir_ / "backup";
    fs::create_directories(backup);
    std::ofstream(backup / "save", std::ios::binary) << "theirs";
    fs::rename(folder, dir_ / "data.replaced");
    fs::rename(backup, folder);
  });
  Bytes read;
  ASSERT_EQ(file.Read(read, 1024, "test"), ReadOutcome::kRead);
  SetAfterReadForTesting(nullptr);
  EXPECT_EQ(read, B("start"));
  RecordingRule rule;
  ASSERT_TRUE(file.Write(B("mine"), 1024, "test", rule.Rule()).written());
  EXPECT_EQ(rule.calls, 1) << "the other program's file was noted as the one read, and written over";
  EXPECT_EQ(Slurp(path), "minetheirs");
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
