#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "host/core/Ending.h"
#include "host/core/EndingForTesting.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/Log.h"
#include "host/core/Pasteboard.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/StoreFile.h"
#include "tests/support/HostilePlists.h"
#include "tests/support/PermissionsBind.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnreadableNow.h"
#include "tests/support/UnwritablePlists.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Every behaviour holds for both stores; the file store has a few more tests below.
class PasteboardStoreTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    store_ = GetParam() ? PasteboardStore::InFolder((dir_ / "boards").string()) : PasteboardStore::InMemory();
  }
  testsupport::TempDir dir_;
  std::shared_ptr<PasteboardStore> store_;
};

TEST_P(PasteboardStoreTest, OpensOnlyWhatExistsUnlessAskedToCreate) {
  EXPECT_EQ(store_->Named("com.velmora.session", false), nullptr);
  auto created = store_->Named("com.velmora.session", true);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->name(), "com.velmora.session");
  EXPECT_FALSE(created->string());
  EXPECT_TRUE(created->types().empty());
  EXPECT_FALSE(created->persistent());
  EXPECT_NE(store_->Named("com.velmora.session", false), nullptr);

  EXPECT_TRUE(store_->Remove("com.velmora.session"));
  EXPECT_FALSE(store_->Remove("com.velmora.session"));
  EXPECT_EQ(store_->Named("com.velmora.session", false), nullptr);
}

TEST_P(PasteboardStoreTest, ItemsAreSharedByEveryHandleOfOneName) {
  auto a = store_->Named("org.SlotUDID.slot.7", true);
  auto b = store_->Named("org.SlotUDID.slot.7", false);
  ASSERT_TRUE(a && b);
  a->setString("session-1");
  a->setData(Bytes{1, 2, 3}, "org.SlotUDID");
  a->setPersistent(true);
  EXPECT_EQ(b->string(), "session-1");
  EXPECT_EQ(b->dataForType("org.SlotUDID"), (Bytes{1, 2, 3}));
  EXPECT_FALSE(b->dataForType("other"));
  EXPECT_TRUE(b->persistent());
  EXPECT_EQ(b->types(), (std::vector<std::string>{Pasteboard::kStringType, "org.SlotUDID"}));
  b->setString("");
  EXPECT_EQ(a->string(), "");
  EXPECT_EQ(a->lastError(), nullptr);
  EXPECT_EQ(store_->Named("org.SlotUDID.slot.8", false), nullptr) << "names do not leak into each other";
}

TEST_P(PasteboardStoreTest, NamesThatCouldLeaveTheFolderAreRefused) {
  const std::string bad[] = {"",
                             ".",
                             "..",
                             "../escape",
                             "a/b",
                             "/etc/passwd",
                             ".hidden",
                             std::string("a\0b", 3),
                             "with space",
                             "tab\t",
                             std::string(201, 'a')};
  CaptureLog log;
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Pasteboard::IsValidName(name));
    EXPECT_EQ(store_->Named(name, true), nullptr);
    EXPECT_FALSE(store_->Remove(name));
  }
  EXPECT_FALSE(fs::exists(dir_ / "escape.pasteboard"));
  EXPECT_TRUE(Pasteboard::IsValidName(std::string(200, 'a')));
  EXPECT_TRUE(Pasteboard::IsValidName("com.ostrel.pasteboard"));
}

INSTANTIATE_TEST_SUITE_P(Stores, PasteboardStoreTest, ::testing::Values(true, false), [](const auto& info) {
  return info.param ? std::string("Folder") : std::string("Memory");
});

TEST(PasteboardFileTest, PasteboardsArePrivateFilesThatOutliveTheStore) {
  testsupport::TempDir dir;
  const fs::path folder = dir / "boards";
  {
    auto store = PasteboardStore::InFolder(folder.string());
    store->Named("com.ostrel.pasteboard", true)->setData(Bytes{'u', 'i', 'd'}, "com.ostrel.UID");
  }
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const fs::path file = folder / "com.ostrel.pasteboard.pasteboard";
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto again = PasteboardStore::InFolder(folder.string())->Named("com.ostrel.pasteboard", false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->dataForType("com.ostrel.UID"), (Bytes{'u', 'i', 'd'}));
}

TEST(PasteboardFileTest, ADamagedFileIsMovedAsideAndCountsAsAbsent) {
  testsupport::TempDir dir;
  fs::create_directory(dir / "boards");
  std::ofstream(dir / "boards" / "fb_app_attribution.pasteboard") << "junk";
  auto store = PasteboardStore::InFolder((dir / "boards").string());
  CaptureLog log;
  EXPECT_EQ(store->Named("fb_app_attribution", false), nullptr);
  EXPECT_TRUE(log.Contains("is damaged", "Pasteboard")) << log.text();
  EXPECT_TRUE(fs::exists(dir / "boards" / "fb_app_attribution.pasteboard.corrupt"));
  EXPECT_NE(store->Named("fb_app_attribution", true), nullptr);
}

// While its file cannot be read (no permission, or no descriptor to open it with, for the whole
// time), a pasteboard is there, empty but for the run's own changes; its file is never written,
// moved or removed, and one line says so.
TEST(PasteboardFileTest, APasteboardThatCannotBeReadNowKeepsItsFileAndTheRunsChangesInMemory) {
  for (const testsupport::UnreadableWay& way : testsupport::kUnreadableWays) {
    SCOPED_TRACE(way.name);
    ReleaseHoldsForTesting();
    testsupport::TempDir dir;
    auto store = PasteboardStore::InFolder((dir / "boards").string());
    ASSERT_NE(store->Named("com.ostrel.pasteboard", true), nullptr);
    store->Named("com.ostrel.pasteboard", false)->setData({'u', 'i', 'd'}, "com.ostrel.UID");
    const fs::path file = dir / "boards" / "com.ostrel.pasteboard.pasteboard";
    const std::map<std::string, std::string> before = testsupport::FilesOf(dir / "boards");

    CaptureLog log;
    {
      testsupport::Unreadable unreadable(way, file);
      ASSERT_TRUE(unreadable.made());
      auto board = store->Named("com.ostrel.pasteboard", false);
      ASSERT_NE(board, nullptr) << "it is there, though what it holds is not known";
      EXPECT_EQ(board->dataForType("com.ostrel.UID"), std::nullopt);
      board->setData({'r', 'u', 'n'}, "com.ostrel.UID");
      EXPECT_EQ(board->dataForType("com.ostrel.UID"), (Bytes{'r', 'u', 'n'}));
      ASSERT_NE(board->lastError(), nullptr);
      EXPECT_EQ(board->lastError()->code(), EBUSY);
      EXPECT_FALSE(store->Remove("com.ostrel.pasteboard"));
      EXPECT_NE(store->Named("com.ostrel.pasteboard", true), nullptr);
    }
    EXPECT_EQ(testsupport::FilesOf(dir / "boards"), before) << "nothing written, moved or removed";
    ASSERT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_TRUE(log.Contains(file.string() + " cannot be read now", "Pasteboard")) << log.text();

    // Readable again: what it held is back.
    EXPECT_EQ(store->Named("com.ostrel.pasteboard", false)->dataForType("com.ostrel.UID"),
              (Bytes{'u', 'i', 'd'}));
  }
  ReleaseHoldsForTesting();
}

// Out of descriptors, no pasteboard file opens, whether it is there or not: a client that looks
// through many of them gets each as there and unknown, and the store says so in one line.
TEST(PasteboardFileTest, PasteboardsThatCannotBeReadNowAreSaidOnceForTheStore) {
  ReleaseHoldsForTesting();
  testsupport::TempDir dir;
  auto store = PasteboardStore::InFolder((dir / "boards").string());
  ASSERT_NE(store->Named("org.SlotUDID.slot.0", true), nullptr);
  CaptureLog log;
  {
    testsupport::Unreadable unreadable(testsupport::kUnreadableWays[0], dir / "boards");
    ASSERT_TRUE(unreadable.made());
    for (int slot = 0; slot < 10; ++slot) {
      auto board = store->Named("org.SlotUDID.slot." + std::to_string(slot), false);
      ASSERT_NE(board, nullptr) << slot;
      EXPECT_FALSE(board->dataForType("org.SlotUDID").has_value());
    }
  }
  ASSERT_EQ(log.lines().size(), 1u) << log.text();
  EXPECT_TRUE(log.Contains(
      (dir / "boards" / "org.SlotUDID.slot.0.pasteboard").string() + " cannot be read now", "Pasteboard"))
      << log.text();
  ReleaseHoldsForTesting();
}

// A pasteboard is a store's file: told to end, the program reads none (a client's look through its
// slots on a slow disk would hold the end up by a read each), as the other stores' reads give up:
// the pasteboard is there, unknown, its file neither read nor written, with no line of a fault. Once the end
// is taken, the end's own work reads it.
TEST(PasteboardFileTest, APasteboardIsNotReadOnceTheProgramIsToldToEnd) {
  struct Resume {
    ~Resume() {
      ResumeAfterEndingForTesting();
      ReleaseHoldsForTesting();
    }
  } resume;
  ReleaseHoldsForTesting();
  testsupport::TempDir dir;
  const fs::path folder = dir / "boards";
  PasteboardStore::InFolder(folder.string())->Named("org.SlotUDID.slot.0", true)->setString("before");
  const fs::path file = folder / "org.SlotUDID.slot.0.pasteboard";
  const std::map<std::string, std::string> before = testsupport::FilesOf(folder);

  CaptureLog log;
  BeginEnding();
  auto store = PasteboardStore::InFolder(folder.string());
  auto board = store->Named("org.SlotUDID.slot.0", false);
  ASSERT_NE(board, nullptr) << "it is there, though what it holds is not known";
  EXPECT_EQ(board->string(), std::nullopt) << "the pasteboard was read after the program was told to end";
  board->setString("during the end");
  EXPECT_EQ(testsupport::FilesOf(folder), before) << "nothing written over a pasteboard the run did not read";
  EXPECT_FALSE(log.Contains("cannot be read now")) << "a read given up for the end was taken for a fault\n"
                                                   << log.text();

  TakeTheEnd();
  EXPECT_EQ(PasteboardStore::InFolder(folder.string())->Named("org.SlotUDID.slot.0", false)->string(),
            "before");
}

TEST(PasteboardFileTest, AHostileFileIsRefusedAndMovedAside) {
  for (const testsupport::HostilePlist& hostile : testsupport::HostilePlists()) {
    SCOPED_TRACE(hostile.name);
    testsupport::TempDir dir;
    fs::create_directory(dir / "boards");
    std::ofstream(dir / "boards" / "deep.pasteboard", std::ios::binary)
        .write(reinterpret_cast<const char*>(hostile.bytes.data()),
               static_cast<std::streamsize>(hostile.bytes.size()));
    auto store = PasteboardStore::InFolder((dir / "boards").string());
    CaptureLog log;
    EXPECT_EQ(store->Named("deep", false), nullptr);
    EXPECT_TRUE(log.Contains("is damaged", "Pasteboard")) << log.text();
    EXPECT_TRUE(fs::exists(dir / "boards" / "deep.pasteboard.corrupt"));
  }
}

// A pasteboard file holding a value the store could not write back (its own file with a few bytes
// changed) is damaged like any other: set aside whole with one line, the pasteboard absent; made
// again, it saves.
TEST(PasteboardFileTest, AFileHoldingAValueTheStoreCannotWriteBackIsSetAside) {
  const std::vector<testsupport::UnwritablePlist> lists = testsupport::UnwritablePlists(
      {{"persistent", Value(true)},
       {"items", Value(ValueDictionary{{"org.SlotUDID", Value::Data({1, 2})}})}});
  ASSERT_EQ(lists.size(), 8u);
  for (const testsupport::UnwritablePlist& list : lists) {
    SCOPED_TRACE(list.name);
    testsupport::TempDir dir;
    fs::create_directory(dir / "boards");
    const fs::path file = dir / "boards" / "org.SlotUDID.slot.0.pasteboard";
    const std::string bytes(list.bytes.begin(), list.bytes.end());
    std::ofstream(file, std::ios::binary) << bytes;
    auto store = PasteboardStore::InFolder((dir / "boards").string());
    CaptureLog log;
    EXPECT_EQ(store->Named("org.SlotUDID.slot.0", false), nullptr);
    ASSERT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_TRUE(log.Contains(file.string() + " is damaged", "Pasteboard")) << log.text();
    std::ifstream in(file.string() + ".corrupt", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bytes);
    auto board = store->Named("org.SlotUDID.slot.0", true);
    ASSERT_NE(board, nullptr);
    board->setData({3}, "org.SlotUDID");
    EXPECT_EQ(board->lastError(), nullptr);
    EXPECT_EQ(PasteboardStore::InFolder((dir / "boards").string())
                  ->Named("org.SlotUDID.slot.0", false)
                  ->dataForType("org.SlotUDID"),
              (Bytes{3}));
  }
}

// A change that would take a pasteboard's file past its bound is not kept, with one line: the
// pasteboard holds what it held, and the next change saves (each change is written as it is made,
// so none is left in memory to stop a later save).
TEST(PasteboardFileTest, AChangeTooLargeForTheFileIsNotKeptAndLaterChangesSave) {
  testsupport::TempDir dir;
  auto store = PasteboardStore::InFolder((dir / "boards").string());
  auto board = store->Named("com.ostrel.pasteboard", true);
  ASSERT_NE(board, nullptr);
  board->setData({1}, "com.ostrel.UID");
  ASSERT_EQ(board->lastError(), nullptr);
  {
    CaptureLog log;
    board->setData(Bytes(PropertyList::kMaxFileBytes + 1, 0x55), "com.ostrel.reply");
    ASSERT_NE(board->lastError(), nullptr);
    EXPECT_EQ(board->lastError()->code(), PropertyList::kTooLarge);
    ASSERT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_TRUE(log.Contains("cannot save pasteboard com.ostrel.pasteboard", "Pasteboard")) << log.text();
  }
  EXPECT_FALSE(board->dataForType("com.ostrel.reply").has_value());
  board->setData({2}, "com.ostrel.UID");
  EXPECT_EQ(board->lastError(), nullptr);
  auto again = PasteboardStore::InFolder((dir / "boards").string())->Named("com.ostrel.pasteboard", false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->dataForType("com.ostrel.UID"), (Bytes{2}));
  EXPECT_EQ(again->types().size(), 1u);
}

TEST(PasteboardFileTest, TheCurrentStoreDefaultsToThePathsFolder) {
  testsupport::TempDir dir;
  auto oldPaths = Paths::SetCurrent(std::make_shared<Paths>(dir.str(), "/bundle"));
  auto oldStore = PasteboardStore::SetCurrent(nullptr);
  auto board = Pasteboard::Named("com.velmora.session", true);
  ASSERT_NE(board, nullptr);
  board->setString("s");
  EXPECT_TRUE(fs::exists(dir / "Pasteboards" / "com.velmora.session.pasteboard"));
  EXPECT_TRUE(Pasteboard::Remove("com.velmora.session"));
  PasteboardStore::SetCurrent(oldStore);
  Paths::SetCurrent(oldPaths);
}

}  // namespace
}  // namespace host
