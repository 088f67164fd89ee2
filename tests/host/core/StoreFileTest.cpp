#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/core/Ending.h"
#include "host/core/EndingForTesting.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/Log.h"
#include "host/core/StoreFile.h"
#include "tests/support/DescriptorsExhausted.h"
#include "tests/support/PermissionsBind.h"
#include "tests/support/TempDir.h"

namespace host {
namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The undefined-behaviour checker checks the type of an object behind a virtual call the first
// time it meets it, and needs a descriptor to do so: an error made and dropped before descriptors
// run out spares it that check while they are out.
void WarmUpForExhaustion(const fs::path& folder) {
  Bytes bytes;
  ErrorPtr error;
  ReadStoreFile((folder / "never-there").string(), bytes, 1, "test", &error);
}

class StoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseHoldsForTesting();
    previous_ =
        Log::SetSink([this](LogLevel, std::string_view, std::string_view m) { lines_.emplace_back(m); });
  }
  void TearDown() override {
    Log::SetSink(previous_);
    ReleaseHoldsForTesting();
  }
  testsupport::TempDir dir_;
  std::vector<std::string> lines_;
  Log::Sink previous_;
};

// What stands at the path decides the outcome; the file itself is never changed by a read.
TEST_F(StoreFileTest, EachKindOfPathEndsInItsOwnOutcome) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    ReadOutcome outcome;
    const char* below = nullptr;  // the path read is this name below the one made, when given
  };
  const std::vector<Case> cases = {
      {"a regular file", [](const fs::path& p) { WriteText(p, "abc"); }, ReadOutcome::kRead},
      {"a path component that is no folder", [](const fs::path& p) { WriteText(p, "abc"); },
       ReadOutcome::kMissing, "save.rms"},
      {"nothing", [](const fs::path&) {}, ReadOutcome::kMissing},
      {"a dangling link", [](const fs::path& p) { fs::create_symlink(p.string() + ".nowhere", p); },
       ReadOutcome::kMissing},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, ReadOutcome::kDamaged},
      {"a folder without permissions",
       [](const fs::path& p) {
         fs::create_directory(p);
         chmod(p.c_str(), 0);
       },
       ReadOutcome::kDamaged},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, ReadOutcome::kDamaged},
      {"a socket",
       [](const fs::path& p) {
         int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         ASSERT_LT(p.string().size(), sizeof addr.sun_path);
         std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
         ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         close(s);
       },
       ReadOutcome::kDamaged},
      {"a link loop",
       [](const fs::path& p) {
         fs::create_symlink(p.string() + ".b", p);
         fs::create_symlink(p, p.string() + ".b");
       },
       ReadOutcome::kDamaged},
      {"a file larger than the store writes", [](const fs::path& p) { WriteText(p, std::string(100, 'x')); },
       ReadOutcome::kDamaged},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path made = dir_.path() / ("f" + std::to_string(i++));
    c.make(made);
    const fs::path p = c.below != nullptr ? made / c.below : made;
    Bytes bytes;
    ErrorPtr error;
    EXPECT_EQ(ReadStoreFile(p.string(), bytes, 64, "test", &error), c.outcome)
        << (error ? error->description() : "no error");
    EXPECT_EQ(error == nullptr, c.outcome == ReadOutcome::kRead);
    EXPECT_FALSE(IsHeld(p.string())) << "only a file that cannot be read now is held";
    // The probe tells the same apart without reading; it sets no bound on the size.
    std::error_code ec;
    const bool tooLarge = c.outcome == ReadOutcome::kDamaged && fs::is_regular_file(p, ec);
    EXPECT_EQ(ProbeStoreFile(p.string(), "test", &error), tooLarge ? ReadOutcome::kRead : c.outcome)
        << (error ? error->description() : "no error");
    EXPECT_FALSE(IsHeld(p.string()));
    chmod(made.c_str(), 0700);
  }
  EXPECT_TRUE(lines_.empty());
}

// A store whose file a library reads (a database) probes it first: a file that cannot be opened
// now is held and said once, like a read of it; a folder that holds it is not removed either.
TEST_F(StoreFileTest, AProbeThatCannotOpenTheFileNowHoldsItAndItsFolder) {
  const fs::path folder = dir_.path() / "cache";
  fs::create_directories(folder);
  const fs::path p = folder / "cache.db";
  WriteText(p, "rows");
  WarmUpForExhaustion(dir_.path());
  {
    testsupport::DescriptorsExhausted exhausted;
    ASSERT_TRUE(exhausted.exhausted());
    EXPECT_EQ(ProbeStoreFile(p.string(), "test"), ReadOutcome::kCannotReadNow);
  }
  EXPECT_EQ(NoteStoreReadAndLog(p.string(), MakePosixError(EIO, "disk I/O error"), "test"),
            ReadOutcome::kCannotReadNow);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(lines_[0].find(p.string() + " cannot be read now"), std::string::npos) << lines_[0];
  EXPECT_TRUE(IsHeld(p.string()));
  EXPECT_NE(RemoveFile(folder.string()), nullptr);
  EXPECT_NE(RemoveFile((dir_.path() / "cache" / "").string()), nullptr) << "the folder by another spelling";
  EXPECT_EQ(Slurp(p), "rows");
  // A folder beside it whose name begins the same is not held.
  fs::create_directories(dir_.path() / "cache2");
  EXPECT_EQ(RemoveFile((dir_.path() / "cache2").string()), nullptr);

  EXPECT_EQ(ProbeStoreFile(p.string(), "test"), ReadOutcome::kRead);
  EXPECT_FALSE(IsHeld(p.string()));
  EXPECT_EQ(NoteStoreReadAndLog(p.string(), Error::Make("sqlite", 26, "file is not a database"), "test"),
            ReadOutcome::kDamaged);
  EXPECT_FALSE(IsHeld(p.string()));
  EXPECT_EQ(RemoveFile(folder.string()), nullptr);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(lines_.size(), 1u);
}

TEST_F(StoreFileTest, AParsersErrorIsDamageAndAnyOtherFailureOfTheSystemIsCannotReadNow) {
  EXPECT_EQ(OutcomeOf(nullptr), ReadOutcome::kRead);
  EXPECT_EQ(OutcomeOf(Error::Make("host.plist", 1, "malformed")), ReadOutcome::kDamaged);
  for (int code : {EACCES, EPERM, EMFILE, ENFILE, ENOMEM, EIO, EAGAIN, EINTR})
    EXPECT_EQ(OutcomeOf(MakePosixError(code, "x")), ReadOutcome::kCannotReadNow) << code;
  // A file too large for the reader, by the store's bound or by the system's, is no file of ours.
  for (int code : {EFBIG, EOVERFLOW})
    EXPECT_EQ(OutcomeOf(MakePosixError(code, "x")), ReadOutcome::kDamaged) << code;
}

// A file that cannot be read now is never written over, moved aside or removed in that run, and
// says so once; a later read that succeeds lets it go.
TEST_F(StoreFileTest, AFileThatCannotBeReadNowIsHeldUntilItIsRead) {
  const fs::path p = dir_.path() / "save.rms";
  WriteText(p, "the player's own");
  Bytes bytes;
  // The undefined-behaviour checker checks a dynamic type the first time it meets it through a
  // pipe, which cannot be opened without descriptors: the error and the log line are met once here.
  OutcomeOf(MakePosixError(EMFILE, "warm-up"));
  Log::Errorf("test", "warm-up");
  lines_.clear();
  {
    testsupport::DescriptorsExhausted exhausted;
    ASSERT_TRUE(exhausted.exhausted());
    EXPECT_EQ(ReadStoreFile(p.string(), bytes, 1024, "test"), ReadOutcome::kCannotReadNow);
    EXPECT_EQ(ReadStoreFile(p.string(), bytes, 1024, "test"), ReadOutcome::kCannotReadNow);
  }
  ASSERT_EQ(lines_.size(), 1u) << "one line per file and run";
  EXPECT_NE(lines_[0].find(p.string() + " cannot be read now"), std::string::npos) << lines_[0];
  EXPECT_TRUE(IsHeld(p.string()));
  EXPECT_TRUE(IsHeld((dir_.path() / "." / "save.rms").string())) << "the same file by another spelling";

  const std::string defaults = "defaults";
  ErrorPtr write = WriteFileAtomically(p.string(), defaults.data(), defaults.size());
  ASSERT_NE(write, nullptr);
  EXPECT_EQ(write->code(), EBUSY);
  EXPECT_NE(MoveFileAside(p.string()), nullptr);
  EXPECT_NE(RemoveFile(p.string()), nullptr);
  EXPECT_EQ(Slurp(p), "the player's own");
  EXPECT_FALSE(fs::exists(p.string() + ".corrupt"));
  // Another file of the folder is not held.
  EXPECT_EQ(WriteFileAtomically((dir_.path() / "other").string(), defaults.data(), defaults.size()), nullptr);

  EXPECT_EQ(ReadStoreFile(p.string(), bytes, 1024, "test"), ReadOutcome::kRead);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the player's own");
  EXPECT_FALSE(IsHeld(p.string()));
  EXPECT_EQ(WriteFileAtomically(p.string(), defaults.data(), defaults.size()), nullptr);
  EXPECT_EQ(Slurp(p), "defaults");
}

// Once the program is told to end (host/core/Ending.h) a read reads nothing, so that a slow disk
// holds the end up by the read under way at most, until the end is taken (the application
// terminates) and its own work reads what it needs. Given up, a read ends as one that cannot be read
// now, with one line for them all and none of a fault; its file is held for the run (the store's
// defaults are never written over it), unless this run knows what stands there: its last read of it
// read it whole, or found none (what stands there now the run wrote), and the save at the end
// writes it.
TEST_F(StoreFileTest, AReadWhileTheProgramIsEndingIsGivenUpAndHoldsWhatTheRunHasNotRead) {
  struct EndTaken {
    ~EndTaken() { ResumeAfterEndingForTesting(); }
  } resume;
  const fs::path readBefore = dir_.path() / "save59.rms", readMissing = dir_.path() / "ghost.rms",
                 neverRead = dir_.path() / "versus.rms", readAgain = dir_.path() / "update.rms";
  WriteText(readBefore, "read before the end");
  WriteText(neverRead, "never read");
  WriteText(readAgain, "read before the end, but not whole since");
  Bytes bytes;
  ASSERT_EQ(ReadStoreFile(readBefore.string(), bytes, 1024, "test"), ReadOutcome::kRead);
  ASSERT_EQ(ReadStoreFile(readMissing.string(), bytes, 1024, "test"), ReadOutcome::kMissing);
  ASSERT_EQ(ReadStoreFile(readAgain.string(), bytes, 1024, "test"), ReadOutcome::kRead);
  ASSERT_EQ(ReadStoreFile(readAgain.string(), bytes, 8, "test"), ReadOutcome::kDamaged);
  WriteText(readMissing, "written by the run");
  lines_.clear();

  BeginEnding();
  for (const fs::path& p : {readBefore, readMissing, neverRead, readAgain}) {
    Bytes got = {1, 2, 3};
    ErrorPtr error;
    EXPECT_EQ(ReadStoreFile((dir_.path() / "." / p.filename()).string(), got, 1024, "test", &error),
              ReadOutcome::kCannotReadNow)
        << p;
    EXPECT_TRUE(got.empty()) << p;
    EXPECT_NE(error, nullptr) << p;
  }
  // One line for the reads given up: the process's first give-up says it (an earlier test of the
  // same process may have).
  ASSERT_LE(lines_.size(), 1u) << "more than one line for the reads given up";
  for (const std::string& line : lines_) {
    EXPECT_NE(line.find("left unread"), std::string::npos) << line;
    EXPECT_EQ(line.find("cannot be read"), std::string::npos) << line;
  }
  EXPECT_FALSE(IsHeld(readBefore.string())) << "the file the run read whole may be written at the end";
  EXPECT_FALSE(IsHeld(readMissing.string())) << "the file the run wrote may be written at the end";
  for (const fs::path& p : {neverRead, readAgain}) {
    EXPECT_TRUE(IsHeld(p.string())) << p << " is not held, though the run does not know what it holds";
    const std::string defaults = "defaults";
    EXPECT_NE(WriteFileAtomically(p.string(), defaults.data(), defaults.size()), nullptr) << p;
  }
  EXPECT_EQ(Slurp(neverRead), "never read");
  EXPECT_EQ(Slurp(readAgain), "read before the end, but not whole since");

  // The end taken, its own work reads.
  TakeTheEnd();
  EXPECT_EQ(ReadStoreFile(neverRead.string(), bytes, 1024, "test"), ReadOutcome::kRead);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "never read");
  EXPECT_FALSE(IsHeld(neverRead.string()));
}

TEST_F(StoreFileTest, AFileWithoutPermissionCannotBeReadNow) {
  const fs::path p = dir_.path() / "achieve.rms";
  WriteText(p, "earned");
  chmod(p.c_str(), 0);
  Bytes bytes;
  {
    testsupport::PermissionsBind bind;  // as for any user but the superuser
    ASSERT_TRUE(bind.binds());
    EXPECT_EQ(ReadStoreFile(p.string(), bytes, 1024, "test"), ReadOutcome::kCannotReadNow);
  }
  EXPECT_TRUE(IsHeld(p.string()));
  chmod(p.c_str(), 0600);
  EXPECT_EQ(Slurp(p), "earned");
}

TEST_F(StoreFileTest, ADamagedFileIsSetAsideWithOneLineAndRemoveFileTakesFilesAndFolders) {
  const fs::path p = dir_.path() / "user.plist";
  WriteText(p, "not ours");
  const std::string kept = SetAsideDamaged(p.string(), "no property list", "test");
  EXPECT_EQ(kept, p.string() + ".corrupt");
  EXPECT_EQ(Slurp(kept), "not ours");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(lines_[0].find("is damaged (no property list); kept as " + kept), std::string::npos) << lines_[0];

  const fs::path folder = dir_.path() / "1_bg.bin";
  fs::create_directories(folder / "inner");
  WriteText(folder / "inner" / "x", "x");
  EXPECT_EQ(RemoveFile(folder.string()), nullptr);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(RemoveFile(kept), nullptr);
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_EQ(RemoveFile((dir_.path() / "never-there").string()), nullptr);
}

// A store that reads its file by other means (in slices, through a loader of its own) reads it
// through the same door and has how the read ended noted by the same rule: a file that cannot be
// read now is held with no line of the rule's own (the store says what it does), a damaged or
// missing one is not held, and a read that succeeds lets the hold go.
TEST_F(StoreFileTest, AReadByOtherMeansIsNotedByTheSameRule) {
  const fs::path p = dir_.path() / "1_iphone_textures.bin";
  WriteText(p, "pictures");
  WarmUpForExhaustion(dir_.path());
  ErrorPtr error;
  {
    testsupport::DescriptorsExhausted exhausted;
    ASSERT_TRUE(exhausted.exhausted());
    EXPECT_EQ(ReadStoreFileBy(
                  p.string(), "test", [&] { return ReadFileInSlices(p.string(), 1024, nullptr); }, &error),
              ReadOutcome::kCannotReadNow);
  }
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(IsHeld(p.string()));
  EXPECT_TRUE(lines_.empty()) << lines_[0];
  ASSERT_NE(RemoveFile(p.string()), nullptr);
  EXPECT_EQ(Slurp(p), "pictures");

  std::string read;
  const auto inSlicesOfThree = [&] {
    return ReadFileInSlices(
        p.string(), 1024, [&read](const uint8_t* data, size_t n) { read.append(data, data + n); }, nullptr,
        3);
  };
  EXPECT_EQ(ReadStoreFileBy(p.string(), "test", inSlicesOfThree), ReadOutcome::kRead);
  EXPECT_EQ(read, "pictures") << "in slices of three bytes, in order";
  EXPECT_FALSE(IsHeld(p.string()));
  EXPECT_EQ(ReadStoreFileBy(p.string(), "test", [] { return MakePosixError(ELOOP, "a link loop"); }),
            ReadOutcome::kDamaged);
  EXPECT_EQ(ReadStoreFileBy(p.string(), "test", [] { return MakePosixError(ENOENT, "gone"); }),
            ReadOutcome::kMissing);
  EXPECT_FALSE(IsHeld(p.string()));
  EXPECT_TRUE(lines_.empty());
}

// Every door of a store's read looks for the end before its read begins, the quiet ones (a store of
// many files that says once for them all what it does) as much as the others: told to end, none
// opens its file, and each ends as a read given up for the end (no fault of the file), with no line
// but the end's one. Once the end is taken each reads again.
TEST_F(StoreFileTest, EveryDoorOfAStoresReadLooksForTheEndBeforeTheReadBegins) {
  struct EndTaken {
    ~EndTaken() { ResumeAfterEndingForTesting(); }
  } resume;
  const fs::path p = dir_.path() / "org.SlotUDID.slot.0.pasteboard";
  WriteText(p, "on a slow disk");
  struct Door {
    const char* name;
    std::function<ReadOutcome(ErrorPtr*, int& opened)> read;
  };
  const std::string path = p.string();
  // Each door's read, counting the opens its reader made.
  const auto opening = [path](int& opened) {
    ++opened;
    Bytes bytes;
    return ReadFile(path, bytes, 1024);
  };
  const std::vector<Door> doors = {
      {"ReadStoreFile",
       [&](ErrorPtr* error, int& opened) {
         Bytes bytes;
         const ReadOutcome outcome = ReadStoreFile(path, bytes, 1024, "test", error);
         opened += bytes.empty() ? 0 : 1;
         return outcome;
       }},
      {"ReadStoreFileQuietly",
       [&](ErrorPtr* error, int& opened) {
         Bytes bytes;
         const ReadOutcome outcome = ReadStoreFileQuietly(path, bytes, 1024, "test", error);
         opened += bytes.empty() ? 0 : 1;
         return outcome;
       }},
      {"ReadStoreFileBy",
       [&](ErrorPtr* error, int& opened) {
         return ReadStoreFileBy(
             path, "test", [&] { return opening(opened); }, error);
       }},
      {"ProbeStoreFile",
       [&](ErrorPtr* error, int& opened) {
         const ReadOutcome outcome = ProbeStoreFile(path, "test", error);
         // A probe that went through opened the file.
         opened += outcome == ReadOutcome::kRead ? 1 : 0;
         return outcome;
       }},
  };
  BeginEnding();
  for (const Door& door : doors) {
    SCOPED_TRACE(door.name);
    ErrorPtr error;
    int opened = 0;
    EXPECT_EQ(door.read(&error, opened), ReadOutcome::kCannotReadNow);
    EXPECT_EQ(opened, 0) << door.name << " read the file after the program was told to end";
    EXPECT_TRUE(GivenUpForTheEnd(error)) << (error ? error->description() : "no error");
  }
  // (The one line for them all is the process's first give-up's: an earlier test may have said it.)
  EXPECT_LE(lines_.size(), 1u) << "more than one line for the reads given up";
  for (const std::string& line : lines_) EXPECT_NE(line.find("left unread"), std::string::npos) << line;
  EXPECT_EQ(Slurp(p), "on a slow disk");

  TakeTheEnd();
  for (const Door& door : doors) {
    SCOPED_TRACE(door.name);
    ErrorPtr error;
    int opened = 0;
    EXPECT_EQ(door.read(&error, opened), ReadOutcome::kRead) << (error ? error->description() : "");
    EXPECT_EQ(opened, 1) << door.name << " did not read once the end was taken";
  }
  EXPECT_FALSE(GivenUpForTheEnd(MakePosixError(EIO, "an I/O error")));
  EXPECT_FALSE(GivenUpForTheEnd(nullptr));
}

}  // namespace
}  // namespace host
