#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>

#include "host/core/AtomicFile.h"
#include "host/core/AtomicFileForTesting.h"
#include "host/core/Ending.h"
#include "host/core/EndingForTesting.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/FileIdentity.h"
#include "host/core/StoreFile.h"
#include "host/core/Temporaries.h"
#include "tests/support/KilledWriter.h"
#include "tests/support/TempDir.h"

namespace host {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

mode_t ModeOf(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

Bytes B(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetAtomicWriteFailureForTesting(AtomicWriteStep::None);
    SetAtWriteStepForTesting(AtomicWriteStep::None, nullptr);
    ReleaseHoldsForTesting();
  }
  testsupport::TempDir dir_;
};

TEST_F(AtomicFileTest, WritesNewAndReplacesWithTheModeAsked) {
  const fs::path path = dir_ / "save.dat";
  for (mode_t mode : {0600, 0644, 0400}) {
    SCOPED_TRACE(mode);
    const std::string text = "content " + std::to_string(mode);
    ASSERT_EQ(WriteFileAtomically(path.string(), B(text), mode), nullptr);
    EXPECT_EQ(Slurp(path), text);
    EXPECT_EQ(ModeOf(path), mode);
  }
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"save.dat"});

  ASSERT_EQ(WriteFileAtomically(path.string(), Bytes{}), nullptr);
  EXPECT_EQ(Slurp(path), "");
  EXPECT_EQ(ModeOf(path), 0600u);
}

TEST_F(AtomicFileTest, FailedWriteKeepsTheOldFileWholeAndLeavesNoTemporary) {
  const fs::path path = dir_ / "records.sav";
  ASSERT_EQ(WriteFileAtomically(path.string(), B("old records")), nullptr);
  for (AtomicWriteStep step : {AtomicWriteStep::Create, AtomicWriteStep::Write, AtomicWriteStep::Sync,
                               AtomicWriteStep::Close, AtomicWriteStep::Rename}) {
    SCOPED_TRACE(static_cast<int>(step));
    SetAtomicWriteFailureForTesting(step);
    ErrorPtr err = WriteFileAtomically(path.string(), B("new records that never land"));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->domain(), kPosixErrorDomain);
    EXPECT_EQ(err->code(), EIO);
    EXPECT_EQ(Slurp(path), "old records");
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"records.sav"});
  }
  SetAtomicWriteFailureForTesting(AtomicWriteStep::None);
  EXPECT_EQ(WriteFileAtomically(path.string(), B("new")), nullptr);
  EXPECT_EQ(Slurp(path), "new");
}

TEST_F(AtomicFileTest, AnInjectedFailureCanBeLimitedToSomePaths) {
  const fs::path kept = dir_ / "index.dat";
  const fs::path failing = dir_ / "block.dat";
  SetAtomicWriteFailureForTesting(AtomicWriteStep::Rename, [](const std::string& path) {
    return path.find("block") != std::string::npos;
  });
  EXPECT_NE(WriteFileAtomically(failing.string(), B("block")), nullptr);
  EXPECT_EQ(WriteFileAtomically(kept.string(), B("index")), nullptr);
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"index.dat"});
  SetAtomicWriteFailureForTesting(AtomicWriteStep::None);
  EXPECT_EQ(WriteFileAtomically(failing.string(), B("block")), nullptr);
}

// An encoder's output written as it comes: nothing shows at the target until Commit, and then all
// of it at once with the mode asked.
TEST_F(AtomicFileTest, AStreamedWriteLandsWholeAtCommit) {
  const fs::path path = dir_ / "picture.png";
  ASSERT_EQ(WriteFileAtomically(path.string(), B("old picture")), nullptr);
  AtomicWriter writer(path.string(), 0644);
  ASSERT_EQ(writer.error(), nullptr);
  for (const char* piece : {"new ", "picture ", "in ", "pieces"}) {
    ASSERT_EQ(writer.Write(piece, strlen(piece)), nullptr);
    EXPECT_EQ(Slurp(path), "old picture");
  }
  const fs::path temporary = writer.temporary();
  EXPECT_EQ(temporary.parent_path(), dir_.path());
  EXPECT_EQ(TargetOfTemporary(temporary.filename().string()), "picture.png") << temporary;
  EXPECT_EQ(Slurp(temporary), "new picture in pieces");
  ASSERT_EQ(writer.Commit(), nullptr);
  EXPECT_EQ(Slurp(path), "new picture in pieces");
  EXPECT_EQ(ModeOf(path), 0644u);
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"picture.png"});
  EXPECT_NE(writer.Write("more", 4), nullptr) << "a committed writer takes nothing more";
  EXPECT_EQ(Slurp(path), "new picture in pieces");
}

// Each step of a streamed write can fail (the test failures cover them as they cover a whole
// write), a held path is refused, and a writer dropped without Commit changes nothing: the old
// file stays whole, no temporary is left, and the first failure is what every later call returns.
TEST_F(AtomicFileTest, AStreamedWriteThatFailsOrIsDroppedKeepsTheOldFileAndLeavesNoTemporary) {
  const fs::path path = dir_ / "records.sav";
  struct Case {
    const char* what;
    AtomicWriteStep step;
    bool held;
    int code;  // what Commit returns; 0: the writer is dropped instead
  };
  const Case cases[] = {
      {"create fails", AtomicWriteStep::Create, false, EIO},
      {"a write fails", AtomicWriteStep::Write, false, EIO},
      {"the sync fails", AtomicWriteStep::Sync, false, EIO},
      {"the close fails", AtomicWriteStep::Close, false, EIO},
      {"the rename fails", AtomicWriteStep::Rename, false, EIO},
      {"the path is held", AtomicWriteStep::None, true, EBUSY},
      {"dropped without Commit", AtomicWriteStep::None, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetAtomicWriteFailureForTesting(AtomicWriteStep::None);
    ReleaseHoldsForTesting();
    ASSERT_EQ(WriteFileAtomically(path.string(), B("old records")), nullptr);
    SetAtomicWriteFailureForTesting(c.step);
    if (c.held) Hold(path.string());
    {
      AtomicWriter writer(path.string());
      const ErrorPtr first = writer.Write("new ", 4);
      const ErrorPtr second = writer.Write("records", 7);
      if (c.step == AtomicWriteStep::Create || c.step == AtomicWriteStep::Write || c.held) {
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(second, first) << "the first failure sticks";
      } else {
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(second, nullptr);
      }
      if (c.code != 0) {
        const ErrorPtr err = writer.Commit();
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(err->domain(), kPosixErrorDomain);
        EXPECT_EQ(err->code(), c.code);
        EXPECT_EQ(writer.error(), err);
        EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"records.sav"}) << "before the writer goes";
      }
    }
    EXPECT_EQ(Slurp(path), "old records");
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"records.sav"});
  }
}

// A writer killed in the middle of its write leaves its temporary; the next write of the same path
// removes it, and leaves those of other paths to their own next writes (or to a sweep of the
// folder at start).
TEST_F(AtomicFileTest, WhatAKilledWriterLeftIsRemovedByTheNextWriteOfItsPath) {
  const Bytes big(256 * 1024, 0x5a);
  for (const char* name : {"save1.dat", "save2.dat"}) {
    const fs::path path = dir_ / name;
    ASSERT_EQ(WriteFileAtomically(path.string(), B("kept")), nullptr);
    ASSERT_EQ(testsupport::KillMidWrite([&] { WriteFileAtomically(path.string(), big); }, 4096), "");
  }
  const std::vector<std::string> left = Names(dir_.path());
  ASSERT_EQ(left.size(), 4u) << ::testing::PrintToString(left);
  EXPECT_EQ(TargetOfTemporary(left[0]), "save1.dat") << left[0];
  EXPECT_EQ(TargetOfTemporary(left[1]), "save2.dat") << left[1];
  EXPECT_EQ(fs::file_size(dir_ / left[0]), 4096u) << "killed in the middle of its write";
  EXPECT_EQ(Slurp(dir_ / "save1.dat"), "kept");

  ASSERT_EQ(WriteFileAtomically((dir_ / "save1.dat").string(), B("next")), nullptr);
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{left[1], "save1.dat", "save2.dat"}));
  EXPECT_EQ(RemoveLeftoverTemporaries(dir_.str(), [](const std::string&) { return true; }), 1);
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"save1.dat", "save2.dat"}));
  EXPECT_EQ(Slurp(dir_ / "save1.dat"), "next");
  EXPECT_EQ(Slurp(dir_ / "save2.dat"), "kept");
}

// A writer that is still writing holds its temporary: another process's write of the same path
// and its sweep of the folder pass it by, and the writer's Commit still lands.
TEST_F(AtomicFileTest, ALiveWritersTemporaryIsNeverTakenForALeftover) {
  const fs::path path = dir_ / "shared.dat";
  AtomicWriter live(path.string());
  ASSERT_EQ(live.Write("the live writer's", 17), nullptr);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    const bool wrote = WriteFileAtomically(path.string(), B("another writer's")) == nullptr;
    const int removed = RemoveLeftoverTemporaries(dir_.str(), [](const std::string&) { return true; });
    _exit(wrote ? removed : 100);
  }
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "removed (or, at 100, failed to write)";
  EXPECT_TRUE(fs::exists(live.temporary()));
  EXPECT_EQ(Slurp(path), "another writer's");
  ASSERT_EQ(live.Commit(), nullptr);
  EXPECT_EQ(Slurp(path), "the live writer's");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"shared.dat"});
}

// A file kept as a symbolic link (on another disk, say) is written where the link points: the link
// stays a link and what it points at holds the new file. Relative links are read from their own
// folder, chains are followed to their end, a dangling link makes its file when the folder is
// there; a chain that never ends is refused and left as it is.
TEST_F(AtomicFileTest, AFileKeptAsALinkIsWrittenWhereTheLinkPoints) {
  struct Case {
    const char* what;
    // Makes the link at `link` (in folder "here"), with "there" a folder beside it; returns the
    // file that is to get the write ("" when the write is refused).
    std::function<fs::path(const fs::path& link, const fs::path& there)> make;
    int refusal;  // the error when refused
  };
  const std::vector<Case> cases = {
      {"an absolute link",
       [](const fs::path& link, const fs::path& there) {
         std::ofstream(there / "save.rms") << "old";
         fs::create_symlink(there / "save.rms", link);
         return there / "save.rms";
       },
       0},
      {"a relative link",
       [](const fs::path& link, const fs::path& there) {
         std::ofstream(there / "save.rms") << "old";
         fs::create_symlink("../there/save.rms", link);
         return there / "save.rms";
       },
       0},
      {"a chain of links",
       [](const fs::path& link, const fs::path& there) {
         fs::create_directories(there / "deeper");
         std::ofstream(there / "deeper" / "save.rms") << "old";
         fs::create_symlink("deeper/save.rms", there / "middle");
         fs::create_symlink(there / "middle", link);
         return there / "deeper" / "save.rms";
       },
       0},
      {"a dangling link whose folder is there",
       [](const fs::path& link, const fs::path& there) {
         fs::create_symlink(there / "new.rms", link);
         return there / "new.rms";
       },
       0},
      {"a dangling link whose folder is not there",
       [](const fs::path& link, const fs::path& there) {
         fs::create_symlink(there / "unmounted" / "save.rms", link);
         return fs::path();
       },
       ENOENT},
      {"a link loop",
       [](const fs::path& link, const fs::path& there) {
         fs::create_symlink(there / "b", link);
         fs::create_symlink(link, there / "b");
         return fs::path();
       },
       ELOOP},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = dir_ / ("case" + std::to_string(i++));
    const fs::path here = root / "here", there = root / "there";
    fs::create_directories(here);
    fs::create_directories(there);
    const fs::path link = here / "save.rms";
    const fs::path file = c.make(link, there);
    const fs::path pointsAt = fs::read_symlink(link);
    ErrorPtr err = WriteFileAtomically(link.string(), B("new"));
    ASSERT_TRUE(fs::is_symlink(link)) << "the link was replaced";
    EXPECT_EQ(fs::read_symlink(link), pointsAt);
    if (c.refusal == 0) {
      ASSERT_EQ(err, nullptr) << err->description();
      EXPECT_EQ(Slurp(link), "new");
      EXPECT_EQ(Slurp(file), "new");
      EXPECT_EQ(Names(file.parent_path()), std::vector<std::string>{file.filename().string()});
    } else {
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->code(), c.refusal) << err->description();
    }
    EXPECT_EQ(Names(here), std::vector<std::string>{"save.rms"}) << "no temporary beside the link";
  }
}

// CommitOver names a file into place only over the file its caller compared. What an exchange takes out
// of its place lies beside the target, held from every sweep of leftovers (a later writer's of the
// same file among them), until its owner removes it or puts it back; one dropped is put back. A file
// named there after the compare (before the naming's last look) is not replaced at all, nor is one
// made where nothing was expected.
TEST_F(AtomicFileTest, CommitOverReplacesOnlyTheFileComparedAndKeepsWhatItTakesOut) {
  const fs::path path = dir_ / "save";
  std::ofstream(path, std::ios::binary) << "old";
  const auto renameInto = [&](const std::string& text) {
    std::ofstream(dir_ / "made", std::ios::binary) << text;
    fs::rename(dir_ / "made", path);
  };
  const auto once = [](AtomicWriteStep step, std::function<void()> act) {
    SetAtWriteStepForTesting(step, [step, act](const std::string&) {
      const std::function<void()> run = act;
      SetAtWriteStepForTesting(step, nullptr);
      run();
    });
  };

  // The file compared goes.
  AtomicWriter::Over over = AtomicWriter::Over::kOther;
  {
    SwappedOut out;
    AtomicWriter writer(path.string());
    writer.Write("new", 3);
    ASSERT_EQ(writer.CommitOver(IdentityOf(path.string()), &over, &out), nullptr);
    EXPECT_EQ(over, AtomicWriter::Over::kSwapped);
    ASSERT_TRUE(out.present());
    EXPECT_TRUE(out.identity().SameFileApartFromChangeTime(IdentityOf(out.path())));
    Bytes old;
    ASSERT_EQ(out.Read(old, 64), nullptr);
    EXPECT_EQ(old, B("old"));
    out.Remove();
  }
  EXPECT_EQ(Slurp(path), "new");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"save"});

  // Another file named there just before the naming comes out, and is held.
  const FileIdentity compared = IdentityOf(path.string());
  once(AtomicWriteStep::Rename, [&] { renameInto("theirs"); });
  SwappedOut out;
  {
    AtomicWriter writer(path.string());
    writer.Write("mine", 4);
    ASSERT_EQ(writer.CommitOver(compared, &over, &out), nullptr);
  }
  EXPECT_EQ(over, AtomicWriter::Over::kSwapped);
  EXPECT_EQ(Slurp(path), "mine");
  ASSERT_TRUE(out.present());
  EXPECT_FALSE(out.identity().SameFileApartFromChangeTime(compared));
  EXPECT_EQ(Slurp(out.path()), "theirs");
  EXPECT_EQ(RemoveLeftoverTemporaries(dir_.str(), [](const std::string&) { return true; }), 0);
  { AtomicWriter sweeps(path.string()); }
  ASSERT_TRUE(fs::exists(out.path())) << "a sweep took the file taken out of its place";
  ASSERT_EQ(out.PutBack(), nullptr);
  EXPECT_EQ(Slurp(path), "theirs");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"save"});

  // Named there during the flush, or made where nothing was: nothing is named.
  once(AtomicWriteStep::Sync, [&] { renameInto("third"); });
  {
    AtomicWriter writer(path.string());
    writer.Write("mine", 4);
    ASSERT_EQ(writer.CommitOver(IdentityOf(path.string()), &over, &out), nullptr);
  }
  EXPECT_EQ(over, AtomicWriter::Over::kOther);
  EXPECT_FALSE(out.present());
  EXPECT_EQ(Slurp(path), "third");
  fs::remove(path);
  once(AtomicWriteStep::Rename, [&] { renameInto("fourth"); });
  {
    AtomicWriter writer(path.string());
    writer.Write("mine", 4);
    ASSERT_EQ(writer.CommitOver(FileIdentity{}, &over, &out), nullptr);
  }
  EXPECT_EQ(over, AtomicWriter::Over::kOther);
  EXPECT_EQ(Slurp(path), "fourth");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"save"});

  // One dropped by its owner is put back.
  once(AtomicWriteStep::Rename, [&] { renameInto("fifth"); });
  {
    SwappedOut dropped;
    AtomicWriter writer(path.string());
    writer.Write("mine", 4);
    ASSERT_EQ(writer.CommitOver(IdentityOf(path.string()), &over, &dropped), nullptr);
    EXPECT_EQ(over, AtomicWriter::Over::kSwapped);
  }
  EXPECT_EQ(Slurp(path), "fifth");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"save"});
  SetAtWriteStepForTesting(AtomicWriteStep::None, nullptr);
}

// What an exchange takes out of its place lies at once under the name of a copy to be met, which no
// sweep takes. Put back, it goes where the writer's file took its place; another program's file named
// there in the moment between the look that found the writer's file and the exchange that puts the
// first back comes out in its turn, and is kept beside the file as a copy to be met: neither is lost.
TEST_F(AtomicFileTest, PuttingBackKeepsAFileNamedThereJustBeforeItsExchange) {
  const fs::path path = dir_ / "save";
  std::ofstream(path, std::ios::binary) << "old";
  const auto renameInto = [&](const std::string& text) {
    std::ofstream(dir_ / "made", std::ios::binary) << text;
    fs::rename(dir_ / "made", path);
  };
  const auto once = [](AtomicWriteStep step, std::function<void()> act) {
    SetAtWriteStepForTesting(step, [step, act](const std::string&) {
      const std::function<void()> run = act;
      SetAtWriteStepForTesting(step, nullptr);
      run();
    });
  };
  once(AtomicWriteStep::Rename, [&] { renameInto("theirs"); });
  SwappedOut out;
  AtomicWriter::Over over = AtomicWriter::Over::kOther;
  {
    AtomicWriter writer(path.string());
    writer.Write("mine", 4);
    ASSERT_EQ(writer.CommitOver(IdentityOf(path.string()), &over, &out), nullptr);
  }
  ASSERT_EQ(over, AtomicWriter::Over::kSwapped);
  EXPECT_EQ(TargetOfCopyToMeet(fs::path(out.path()).filename().string()), "save") << out.path();
  EXPECT_EQ(RemoveLeftoverTemporariesBelow({dir_.str()}), 0);
  ASSERT_EQ(Slurp(out.path()), "theirs");

  once(AtomicWriteStep::PutBack, [&] { renameInto("third"); });
  std::string keptAs;
  ASSERT_EQ(out.PutBack(&keptAs), nullptr);
  EXPECT_FALSE(out.present());
  EXPECT_EQ(Slurp(path), "theirs");
  ASSERT_FALSE(keptAs.empty()) << "the file named there in the moment before the exchange was not kept";
  EXPECT_EQ(TargetOfCopyToMeet(fs::path(keptAs).filename().string()), "save") << keptAs;
  EXPECT_EQ(Slurp(keptAs), "third");
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{fs::path(keptAs).filename().string(), "save"}));
  SetAtWriteStepForTesting(AtomicWriteStep::None, nullptr);
}

// A write removes what killed writers of its own file left beside it, and nothing else: not the
// leftovers of other files (the start's sweep takes those, by its folders' lists), not a person's
// hidden files whatever their names, not files of the form an earlier version gave its temporaries.
TEST_F(AtomicFileTest, AWriteRemovesOnlyTheMarkedLeftoversOfItsOwnFile) {
  const fs::path folder = dir_ / "Documents";
  fs::create_directories(folder);
  const std::vector<std::string> stay = {".block.skyvexer-tmp-Ab12Cd", ".index.info.xY98zQ", ".notes.backup",
                                         ".notes.txt.tmp", ".thesis.draft1"};
  for (const std::string& name : stay) std::ofstream(folder / name) << "keep";
  std::ofstream(folder / ".index.info.skyvexer-tmp-xY98zQ") << "half an index";

  ASSERT_EQ(WriteFileAtomically((folder / "index.info").string(), B("index")), nullptr);
  std::vector<std::string> names = stay;
  names.push_back("index.info");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Names(folder), names);
  for (const std::string& name : stay) EXPECT_EQ(Slurp(folder / name), "keep") << name;
}

TEST_F(AtomicFileTest, RealFailuresReportAnErrorAndLeaveNoTemporary) {
  // A folder in the way of the target: the rename fails.
  const fs::path busy = dir_ / "busy";
  fs::create_directory(busy);
  std::ofstream(busy / "inside") << "x";
  ErrorPtr err = WriteFileAtomically(busy.string(), B("data"));
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(Slurp(busy / "inside"), "x");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"busy"});

  // A missing folder.
  err = WriteFileAtomically((dir_ / "no" / "such" / "file").string(), B("data"));
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code(), ENOENT);

  // A path naming a folder.
  EXPECT_NE(WriteFileAtomically((dir_ / "busy/").string(), B("data")), nullptr);
  EXPECT_NE(WriteFileAtomically("", B("data")), nullptr);
}

TEST_F(AtomicFileTest, ReadOnlyFolderKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const fs::path folder = dir_ / "locked";
  fs::create_directory(folder);
  const fs::path path = folder / "f";
  ASSERT_EQ(WriteFileAtomically(path.string(), B("old")), nullptr);
  chmod(folder.c_str(), 0500);
  ErrorPtr err = WriteFileAtomically(path.string(), B("new"));
  chmod(folder.c_str(), 0700);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code(), EACCES);
  EXPECT_EQ(Slurp(path), "old");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"f"});
}

TEST_F(AtomicFileTest, ReadFileChecksKindAndSize) {
  const fs::path path = dir_ / "ten";
  ASSERT_EQ(WriteFileAtomically(path.string(), B("0123456789")), nullptr);
  ASSERT_EQ(WriteFileAtomically((dir_ / "empty").string(), Bytes{}), nullptr);

  struct Case {
    const char* name;
    fs::path path;
    size_t max;
    int err;  // 0: success
    std::string content;
  };
  const Case cases[] = {
      {"whole file", path, kDefaultMaxReadBytes, 0, "0123456789"},
      {"exactly the limit", path, 10, 0, "0123456789"},
      {"one byte over the limit", path, 9, EFBIG, ""},
      {"empty file", dir_ / "empty", 10, 0, ""},
      {"missing", dir_ / "missing", 10, ENOENT, ""},
      {"a folder", dir_.path(), 10, EISDIR, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out = B("stale");
    ErrorPtr err = ReadFile(c.path.string(), out, c.max);
    if (c.err == 0) {
      ASSERT_EQ(err, nullptr) << err->description();
    } else {
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->code(), c.err);
    }
    EXPECT_EQ(std::string(out.begin(), out.end()), c.content);
  }
}

// A FIFO where a file is expected (a save or a record) has no writer: the read refuses it at once
// instead of waiting for one. Should the read wait, the test gives it a writer after a watchdog
// far beyond any machine's load, so the wait fails the test instead of hanging it.
TEST_F(AtomicFileTest, ReadFileRefusesAFifoWithoutWaitingForAWriter) {
  const fs::path fifo = dir_ / "record";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&] {
    Bytes out = B("stale");
    ErrorPtr err = ReadFile(fifo.string(), out, 1024);
    return std::make_pair(err ? err->code() : 0, out.size());
  });
  if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the read waits for a writer of the FIFO";
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  }
  const auto [code, size] = read.get();
  EXPECT_EQ(code, EINVAL);
  EXPECT_EQ(size, 0u);
}

// The read calls the calling thread has made before this one, as the system counts them
// (/proc/thread-self/io); nothing where the system keeps no such count.
std::optional<uint64_t> ReadCallsOfThisThread() {
  const int fd = open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[1024];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  const char* field = std::strstr(text, "syscr:");
  if (field == nullptr) return std::nullopt;
  return std::strtoull(field + 6, nullptr, 10);
}

// The read calls `fn` makes on the calling thread.
uint64_t ReadCallsOf(const std::function<void()>& fn) {
  const std::optional<uint64_t> before = ReadCallsOfThisThread();
  fn();
  const std::optional<uint64_t> after = ReadCallsOfThisThread();
  // The second count holds the read that took the first.
  return *after - *before - 1;
}

// Once the program is told to end (the mark a signal sets, or the window's close that the
// program's look finds), a whole read takes what the file held when it was opened without the read
// that finds its end: on a slow disk that read holds the end up as long again. Until then it reads
// to the end, and so does a read that the end does not concern. Counted, not timed.
TEST_F(AtomicFileTest, AReadOnceTheProgramIsEndingMakesNoReadToFindTheFilesEnd) {
  if (!ReadCallsOfThisThread()) GTEST_SKIP() << "the system counts no read calls of a thread here";
  struct Resume {
    ~Resume() {
      SetEndingLook(nullptr);
      ResumeAfterEndingForTesting();
    }
  } resume;
  static std::atomic<int> looks{0};
  struct Case {
    const char* what;
    std::string bytes;
    void (*end)();  // tells the program to end before the read; null: it is not told
    uint64_t reads;
    bool looks = false;  // the end is found by the program's look, which the read must make
  };
  const Case cases[] = {
      {"a file, the program going on", "twelve bytes", nullptr, 2},
      {"an empty file, the program going on", "", nullptr, 1},
      {"a file once the mark is set", "twelve bytes", [] { BeginEnding(); }, 1},
      {"an empty file once the mark is set", "", [] { BeginEnding(); }, 0},
      {"a file once the program's look finds the end", "twelve bytes",
       [] {
         SetEndingLook([] {
           looks.fetch_add(1);
           BeginEnding();
         });
       },
       1, true},
      {"a file the end's own work reads", "twelve bytes", [] { TakeTheEnd(); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetEndingLook(nullptr);
    ResumeAfterEndingForTesting();
    looks = 0;
    const fs::path p = dir_ / "save59.rms";
    ASSERT_EQ(WriteFileAtomically(p.string(), c.bytes.data(), c.bytes.size()), nullptr);
    if (c.end != nullptr) c.end();
    Bytes out = B("stale");
    ErrorPtr error;
    const uint64_t reads = ReadCallsOf([&] { error = ReadFile(p.string(), out, 1024); });
    ASSERT_EQ(error, nullptr) << error->description();
    EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes);
    EXPECT_EQ(reads, c.reads) << "read calls made by the read of " << c.bytes.size() << " bytes";
    if (c.looks) EXPECT_GT(looks.load(), 0) << "the read never looked for the end";
  }
}

TEST_F(AtomicFileTest, MoveFileAsideNeverOverwritesAnEarlierCopy) {
  const fs::path path = dir_ / "prefs.plist";
  std::vector<std::string> moved;
  for (const char* content : {"first", "second", "third"}) {
    std::ofstream(path) << content;
    std::string to;
    ASSERT_EQ(MoveFileAside(path.string(), &to), nullptr);
    moved.push_back(to);
  }
  EXPECT_EQ(moved, (std::vector<std::string>{path.string() + ".corrupt", path.string() + ".corrupt.1",
                                             path.string() + ".corrupt.2"}));
  EXPECT_EQ(Slurp(moved[0]), "first");
  EXPECT_EQ(Slurp(moved[2]), "third");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_NE(MoveFileAside(path.string()), nullptr);
}

}  // namespace
}  // namespace host
