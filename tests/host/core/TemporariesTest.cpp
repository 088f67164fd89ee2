// The one rule of the program's temporaries: the mark in their names, their creation under a lock,
// and the sweeps, which remove nothing but marked temporaries of kept files that no writer holds,
// wherever a folder's links lead.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/core/AtomicFile.h"
#include "host/core/Temporaries.h"
#include "tests/support/TempDir.h"

namespace host {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void Put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Whether another process can lock the file at path (as a sweep would).
bool AnotherProcessCanLock(const fs::path& path) {
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Temporaries, TheMarkNamesTheTargetAndNothingElseLooksLikeIt) {
  struct Case {
    const char* name;
    const char* target;  // "" : not a temporary of ours
  };
  const Case cases[] = {
      {".save59.rms.skyvexer-tmp-Ab12Cd", "save59.rms"},
      {".state.plist.skyvexer-tmp-000000", "state.plist"},
      {".a.skyvexer-tmp-zzzzzz", "a"},
      {".0C1D5E7A-8F1B-4B6E-9E3A-2F0D6C4B1A99.skyvexer-tmp-Q1w2E3", "0C1D5E7A-8F1B-4B6E-9E3A-2F0D6C4B1A99"},
      // A player's hidden files, and the form an earlier version gave its temporaries.
      {".notes.backup", ""},
      {".thesis.draft1", ""},
      {".save59.rms.Ab12Cd", ""},
      // Near misses: the suffix too short, too long or not letters and digits, no leading dot, no
      // target, a target no file can have.
      {".save59.rms.skyvexer-tmp-Ab12C", ""},
      {".save59.rms.skyvexer-tmp-Ab12Cd7", ""},
      {".save59.rms.skyvexer-tmp-ab-cd!", ""},
      {"save59.rms.skyvexer-tmp-Ab12Cd", ""},
      {".skyvexer-tmp-Ab12Cd", ""},
      {"..skyvexer-tmp-Ab12Cd", ""},
      {"...skyvexer-tmp-Ab12Cd", ""},
      {".save59.rms.skyvexer_tmp-Ab12Cd", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TargetOfTemporary(c.name), c.target) << c.name;
}

// A temporary is made beside its target under the mark, and held: no other process can lock it
// (and so take it for a leftover) while its writer lives.
TEST(Temporaries, ATemporaryIsMadeBesideItsTargetUnderTheMarkAndHeld) {
  testsupport::TempDir dir;
  int fd = -1;
  std::string path;
  ASSERT_EQ(CreateTemporary((dir / "state.plist").string(), &fd, &path), nullptr);
  EXPECT_EQ(fs::path(path).parent_path(), dir.path());
  EXPECT_EQ(TargetOfTemporary(fs::path(path).filename().string()), "state.plist") << path;
  EXPECT_FALSE(AnotherProcessCanLock(path));
  // The lock stays with a duplicate of the descriptor when the first one closes.
  const int hold = dup(fd);
  close(fd);
  EXPECT_FALSE(AnotherProcessCanLock(path));
  close(hold);
  EXPECT_TRUE(AnotherProcessCanLock(path));

  AtomicWriter writer((dir / "save59.rms").string());
  ASSERT_EQ(writer.error(), nullptr);
  EXPECT_EQ(TargetOfTemporary(fs::path(writer.temporary()).filename().string()), "save59.rms");
  EXPECT_FALSE(AnotherProcessCanLock(writer.temporary()));

  EXPECT_NE(CreateTemporary((dir / "no-such-folder" / "f").string(), &fd, &path), nullptr);
}

// A folder shared with a person: only the marked temporaries of the files the program keeps there
// go, and only those that are regular files no writer holds. A marked name that is a link (to a
// file of the person's elsewhere), a FIFO or a folder stays, and so does what a link leads to.
TEST(Temporaries, ASweepOfASharedFolderRemovesOnlyTheMarkedLeftoversOfKeptFiles) {
  testsupport::TempDir dir;
  const fs::path shared = dir / "Documents";
  const fs::path elsewhere = dir / "elsewhere" / "precious.txt";
  Put(elsewhere, "precious");
  fs::create_directories(shared);
  // A writer still writing (its own start removes what a killed writer of its file left, so it
  // starts first).
  AtomicWriter live((shared / "scores.rms").string());
  ASSERT_EQ(live.error(), nullptr);
  const std::string held = fs::path(live.temporary()).filename().string();
  const std::vector<std::string> leftovers = {".setup.txt.skyvexer-tmp-Ab12Cd",
                                              ".scores.rms.skyvexer-tmp-Xy98Zq"};
  const std::vector<std::string> players = {".notes.backup",
                                            ".thesis.draft1",
                                            ".setup.txt.Ab12Cd",
                                            ".setup.txt.backup",
                                            ".notes.skyvexer-tmp-Ab12Cd",
                                            "setup.txt"};
  for (const std::string& name : leftovers) Put(shared / name, "half a file");
  for (const std::string& name : players) Put(shared / name, "the player's");
  fs::create_symlink(elsewhere, shared / ".setup.txt.skyvexer-tmp-Link01");
  ASSERT_EQ(mkfifo((shared / ".setup.txt.skyvexer-tmp-Fifo01").c_str(), 0600), 0);
  fs::create_directory(shared / ".setup.txt.skyvexer-tmp-Dir001");
  const auto kept = [](const std::string& target) { return target == "setup.txt" || target == "scores.rms"; };
  EXPECT_EQ(RemoveLeftoverTemporaries(shared.string(), kept), 2);

  std::vector<std::string> stay = players;
  stay.insert(stay.end(), {".setup.txt.skyvexer-tmp-Link01", ".setup.txt.skyvexer-tmp-Fifo01",
                           ".setup.txt.skyvexer-tmp-Dir001", held});
  std::sort(stay.begin(), stay.end());
  EXPECT_EQ(Names(shared), stay);
  for (const std::string& name : players) EXPECT_EQ(Slurp(shared / name), "the player's") << name;
  EXPECT_EQ(Slurp(elsewhere), "precious");
  ASSERT_EQ(live.Commit(), nullptr) << "the live writer's temporary was taken";
}

// The program's own trees are swept through, of any target; a root that is a link is swept where it
// leads, a link below a root is not followed, a folder left out stays as it is however it is
// reached, and a folder that two roots reach is swept once.
TEST(Temporaries, ASweepOfTheProgramsTreesGoesThroughThemAndFollowsNoLinkBelowARoot) {
  testsupport::TempDir dir;
  const fs::path data = dir / "data";
  const fs::path outside = dir / "outside";
  const fs::path boards = dir / "boards-disk";
  const fs::path players = dir / "players-documents";
  const std::vector<fs::path> leftovers = {
      data / "Library" / "Application Support" / "Store" / ".state.plist.skyvexer-tmp-Q1w2E3",
      data / "Library" / "Caches" / "VLURLCache" / "a" / "b" / ".entry.skyvexer-tmp-a1B2c3",
      data / "tmp" / ".live_crash_report.skyvexer-tmp-b2C3d4",
      boards / ".general.skyvexer-tmp-e5F6g7",
  };
  const std::vector<fs::path> stay = {
      data / "Library" / "Caches" / ".notes.backup",
      data / "Library" / "Caches" / ".cache.db.Ab12Cd",
      outside / ".entry.skyvexer-tmp-d4E5f6",
      players / ".notes.skyvexer-tmp-c3D4e5",
      data / "Documents" / ".notes.skyvexer-tmp-c3D4e5",
  };
  for (const fs::path& p : leftovers) Put(p, "half a file");
  for (const fs::path& p : stay) Put(p, "keep");
  fs::create_directory_symlink(outside, data / "Library" / "Linked");
  fs::create_directory_symlink(boards, data / "Pasteboards");
  fs::create_directory_symlink(players, data / "Library" / "Documents");

  const int removed = RemoveLeftoverTemporariesBelow(
      {data.string(), (data / "Pasteboards").string(), (data / "Library" / "Caches").string()},
      {(data / "Documents").string(), (data / "Library" / "Documents").string()});
  EXPECT_EQ(removed, 4);
  for (const fs::path& p : leftovers) EXPECT_FALSE(fs::exists(p)) << p;
  for (const fs::path& p : stay) EXPECT_EQ(Slurp(p), "keep") << p;
  EXPECT_TRUE(fs::is_symlink(data / "Library" / "Linked"));
  EXPECT_EQ(RemoveLeftoverTemporariesBelow({(dir / "missing").string()}), 0);
}

}  // namespace
}  // namespace host
