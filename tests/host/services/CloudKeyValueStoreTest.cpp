// Tests of the cloud key-value stand-in: entries in a folder, the account switch, refused keys,
// damaged entries and change notifications.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "host/core/AtomicFile.h"
#include "host/core/AtomicFileForTesting.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/Log.h"
#include "host/core/NotificationCenter.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/StoreFile.h"
#include "host/core/Temporaries.h"
#include "host/services/CloudKeyValueStore.h"
#include "tests/support/FillTheBound.h"
#include "tests/support/PermissionsBind.h"
#include "tests/support/TempDir.h"

namespace host::services {
namespace {

namespace fs = std::filesystem;

// Opens in binary mode so that damaged bytes compare exactly; a file that cannot be opened gives
// an empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CloudKeyValueStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Change notifications are delivered on the main loop, so each test installs its own, driven
    // by a manual clock.
    RunLoop::SetMain(std::make_shared<RunLoop>(std::make_shared<ManualClock>()));
    // Only a path at this point: the tests rely on the store to create the folder.
    folder_ = (tmp_ / "cloud").string();
  }
  // All of this is process-wide state. The write hook and the observers capture locals of the test
  // body by reference, so they have to go even when a failed ASSERT leaves a test early.
  void TearDown() override {
    SetAtWriteStepForTesting(AtomicWriteStep::None, nullptr);
    NotificationCenter::Default().RemoveAllObservers();
    CloudKeyValueStore::SetDefault(nullptr);
    Settings::SetCurrent(nullptr);
    Paths::SetCurrent(nullptr);
    RunLoop::SetMain(nullptr);
  }

  testsupport::TempDir tmp_;
  std::string folder_;
};

TEST_F(CloudKeyValueStoreTest, StoresReadsListsAndRemovesEntries) {
  CloudKeyValueStore store(folder_, true);
  // The zero in the middle shows that data is kept by its length and not cut like a C string.
  const uint8_t bytes[] = {1, 2, 0, 255};
  ASSERT_EQ(store.SetData("save59.rms", bytes, sizeof bytes), nullptr);
  ASSERT_EQ(store.SetValue("achievements", Value("text")), nullptr);
  // Null with length 0 is a valid empty entry. It reads back as present with no bytes, unlike
  // "missing", for which DataForKey returns false.
  ASSERT_EQ(store.SetData("empty", nullptr, 0), nullptr);

  Bytes out;
  ASSERT_TRUE(store.DataForKey("save59.rms", out));
  EXPECT_EQ(out, Bytes(bytes, bytes + sizeof bytes));
  ASSERT_TRUE(store.DataForKey("empty", out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(store.DataForKey("achievements", out)) << "an entry of another type is not data";
  EXPECT_FALSE(store.DataForKey("missing", out));
  // Listed in alphabetical order, although they were written in another.
  EXPECT_EQ(store.Keys(), (std::vector<std::string>{"achievements", "empty", "save59.rms"}));

  ASSERT_EQ(store.RemoveValue("achievements"), nullptr);
  EXPECT_TRUE(store.ValueForKey("achievements").isNull());
  EXPECT_EQ(store.RemoveValue("never-set"), nullptr) << "removing an absent entry is not an error";
  EXPECT_TRUE(store.Synchronize());

  // Another store on the same folder (another device) sees the same entries.
  CloudKeyValueStore other(folder_, true);
  EXPECT_EQ(other.Keys(), (std::vector<std::string>{"empty", "save59.rms"}));
}

// An entry reads back at the largest its writer takes: a file of exactly the property-list bound.
// One byte more is refused and the entry on disk stays as it was.
TEST_F(CloudKeyValueStoreTest, AnEntryReadsBackAtTheLargestItsWriterTakes) {
  CloudKeyValueStore store(folder_, true);
  auto write = [&](size_t size) {
    const Bytes bytes(size, 0x61);
    return store.SetData("save59.rms", bytes.data(), bytes.size()) == nullptr;
  };
  const fs::path file = fs::path(folder_) / ("save59.rms" + std::string(CloudKeyValueStore::kEntrySuffix));
  // The property list adds bytes of its own around the data, so the payload that fills the file
  // bound exactly has to be found by trial writes.
  const size_t size = testsupport::FillTheBound(write, file, PropertyList::kMaxFileBytes);
  ASSERT_GT(size, 0u);
  Bytes back;
  // Read through a new store, so that the result comes from the file and not from anything the
  // writing store remembers.
  ASSERT_TRUE(CloudKeyValueStore(folder_, true).DataForKey("save59.rms", back));
  EXPECT_EQ(back.size(), size);
  EXPECT_FALSE(write(size + 1));
  EXPECT_EQ(fs::file_size(file), PropertyList::kMaxFileBytes);
  // Emptied first, so that the size check below cannot pass on bytes left from the earlier read.
  back.clear();
  ASSERT_TRUE(CloudKeyValueStore(folder_, true).DataForKey("save59.rms", back));
  EXPECT_EQ(back.size(), size);
}

// A key becomes a file name in the folder with a suffix added, so separators, the names "." and
// "..", an embedded NUL and keys longer than kMaxKeyBytes are refused. A refused key gives kBadKey
// on a write and a null value on a read.
TEST_F(CloudKeyValueStoreTest, RefusesKeysThatCouldLeaveTheFolder) {
  CloudKeyValueStore store(folder_, true);
  // The explicit length keeps the NUL and the "b" after it; built from the literal alone, the
  // string would be just "a".
  const std::string nul("a\0b", 3);
  for (const std::string& key :
       {std::string(), std::string("."), std::string(".."), std::string("../escape"), std::string("a/b"),
        std::string("/etc/passwd"), nul, std::string(CloudKeyValueStore::kMaxKeyBytes + 1, 'k')}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(CloudKeyValueStore::IsValidKey(key));
    ErrorPtr err = store.SetData(key, "x", 1);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->code(), CloudKeyValueStore::kBadKey);
    EXPECT_TRUE(store.ValueForKey(key).isNull());
  }
  // Where "../escape" would have landed: one level above folder_, with the entry suffix.
  EXPECT_FALSE(fs::exists(tmp_ / "escape.kv"));
  EXPECT_TRUE(store.Keys().empty());
  EXPECT_FALSE(store.Synchronize()) << "a refused write is reported by the next synchronize";

  // Near misses that must stay allowed: dots are refused only as the exact names "." and "..", and
  // a backslash is an ordinary character in a POSIX file name.
  for (const char* key : {"...", ".hidden", "config.cfg", "a b", "save\\59"}) {
    EXPECT_TRUE(CloudKeyValueStore::IsValidKey(key)) << key;
    EXPECT_EQ(store.SetData(key, "x", 1), nullptr) << key;
  }
  EXPECT_EQ(store.Keys().size(), 5u);
}

TEST_F(CloudKeyValueStoreTest, SignedOutStoreNeitherWritesNorReads) {
  CloudKeyValueStore store(folder_, true);
  ASSERT_EQ(store.SetData("k", "1", 1), nullptr);
  store.SetAvailable(false);
  EXPECT_FALSE(store.HasContainer(nullptr));
  // This write must be refused outright and not queued: after signing in again below, the entry
  // still holds "1".
  ErrorPtr err = store.SetData("k", "2", 1);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code(), CloudKeyValueStore::kUnavailable);
  EXPECT_TRUE(store.ValueForKey("k").isNull());
  EXPECT_TRUE(store.Keys().empty());
  EXPECT_FALSE(store.Synchronize());

  store.SetAvailable(true);
  Bytes out;
  ASSERT_TRUE(store.DataForKey("k", out));
  EXPECT_EQ(out, Bytes{'1'}) << "the entry written while signed in is kept";
}

// Null stands for the default container, which is there whenever the store is available; another
// name is known only once it has been added.
TEST_F(CloudKeyValueStoreTest, KnowsTheDefaultContainerAndAddedOnes) {
  CloudKeyValueStore store(folder_, true);
  EXPECT_TRUE(store.HasContainer(nullptr));
  EXPECT_TRUE(store.HasContainer(""));
  EXPECT_FALSE(store.HasContainer("team.other"));
  store.AddContainer("team.other");
  EXPECT_TRUE(store.HasContainer("team.other"));
}

// A damaged entry is set aside whole with one line and the key has no entry: the save written
// next (by this device or another) does not replace the bytes it held.
TEST_F(CloudKeyValueStoreTest, ADamagedEntryIsSetAsideAndTheNextWriteLeavesItThere) {
  // Starts with the header of a binary property list, so the damage shows only when the rest is
  // parsed.
  const std::string garbage("bplist00\x01garbage", 16);
  const struct {
    const char* what;
    std::function<void(const fs::path&)> damage;
  } cases[] = {
      {"cut short", [&](const fs::path& entry) { std::ofstream(entry, std::ios::binary) << garbage; }},
      {"no property list", [](const fs::path& entry) { std::ofstream(entry, std::ios::binary) << "save"; }},
      {"a folder in its place",
       [](const fs::path& entry) {
         // The file has to go before a folder can take its name. The inner folder makes it
         // non-empty, so setting it aside must keep the contents too.
         fs::remove(entry);
         fs::create_directories(entry / "inside");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the .corrupt copy of the previous case, so that every case starts from an empty
    // folder.
    fs::remove_all(folder_);
    CloudKeyValueStore store(folder_, true);
    ASSERT_EQ(store.SetData("save", "ok", 2), nullptr);
    const fs::path entry = fs::path(folder_) / "save.kv";
    c.damage(entry);
    // Taken before the read, because reading a damaged entry moves it away.
    const bool folder = fs::is_directory(entry);
    const std::string damaged = folder ? "" : ReadText(entry);

    CaptureLog log;
    Value v;
    // The read itself sets the entry aside: this first one reports kDamaged, and the same read
    // further down finds nothing and reports kMissing.
    EXPECT_EQ(store.ReadValue("save", v), ReadOutcome::kDamaged);
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_TRUE(log.Contains("save.kv is damaged", "cloud")) << log.text();
    const fs::path aside = fs::path(folder_) / "save.kv.corrupt";
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_FALSE(fs::exists(entry));
    if (folder) {
      EXPECT_TRUE(fs::is_directory(aside / "inside"));
    } else {
      EXPECT_EQ(ReadText(aside), damaged);
    }
    EXPECT_EQ(store.ReadValue("save", v), ReadOutcome::kMissing) << "the store starts from nothing";
    EXPECT_TRUE(store.Keys().empty()) << "what is set aside is no entry";

    ASSERT_EQ(store.SetData("save", "new", 3), nullptr);
    Bytes out;
    ASSERT_TRUE(store.DataForKey("save", out));
    EXPECT_EQ(out, (Bytes{'n', 'e', 'w'}));
    if (!folder) {
      EXPECT_EQ(ReadText(aside), damaged) << "the next save leaves the damaged copy";
    }
    EXPECT_EQ(store.Keys(), std::vector<std::string>{"save"});
  }
}

// Each way a read of an entry ends; an entry that cannot be read now (no permission) is
// neither written over nor removed by this device in that run, until it is read again.
TEST_F(CloudKeyValueStoreTest, AnEntryThatCannotBeReadNowIsNeitherWrittenNorRemoved) {
  // Holds on unreadable files outlive a single store, so they are released at both ends of the
  // test to keep them from reaching other tests.
  ReleaseHoldsForTesting();
  CloudKeyValueStore store(folder_, true);
  ASSERT_EQ(store.SetData("save", "mine", 4), nullptr);
  Value v;
  EXPECT_EQ(store.ReadValue("save", v), ReadOutcome::kRead);
  EXPECT_EQ(v.asData(), (Bytes{'m', 'i', 'n', 'e'}));
  EXPECT_EQ(store.ReadValue("absent", v), ReadOutcome::kMissing);
  EXPECT_TRUE(v.isNull());
  // A key that is not valid reads as missing, with no outcome of its own.
  EXPECT_EQ(store.ReadValue("../escape", v), ReadOutcome::kMissing);
  fs::create_directories(fs::path(folder_) / "folder.kv");
  EXPECT_EQ(store.ReadValue("folder", v), ReadOutcome::kDamaged);

  CaptureLog log;
  const fs::path entry = fs::path(folder_) / "save.kv";
  chmod(entry.c_str(), 0);
  {
    testsupport::PermissionsBind bind;
    // A process that may bypass file modes, such as one running as root, would read the file in
    // spite of mode 0, and the next check would mean nothing.
    ASSERT_TRUE(bind.binds());
    EXPECT_EQ(store.ReadValue("save", v), ReadOutcome::kCannotReadNow);
  }
  // Readable and writable again before the writes below, so their refusal cannot come from the
  // file mode. It comes from the earlier failed read: the device does not know what the entry
  // holds and must not replace it with defaults.
  chmod(entry.c_str(), 0600);
  EXPECT_TRUE(v.isNull());
  EXPECT_TRUE(log.Contains("save.kv cannot be read now", "cloud")) << log.text();
  ErrorPtr write = store.SetData("save", "defaults", 8);
  ASSERT_NE(write, nullptr);
  EXPECT_EQ(write->code(), CloudKeyValueStore::kUnwritable);
  ASSERT_NE(store.RemoveValue("save"), nullptr);
  EXPECT_FALSE(store.Synchronize());
  // A successful read returns the original bytes, which shows that neither the refused write nor
  // the refused removal touched the file.
  EXPECT_EQ(store.ReadValue("save", v), ReadOutcome::kRead) << "read again: what it held";
  EXPECT_EQ(v.asData(), (Bytes{'m', 'i', 'n', 'e'}));
  ReleaseHoldsForTesting();
}

TEST_F(CloudKeyValueStoreTest, FailedWriteKeepsTheOldEntryAndIsReportedBySynchronize) {
  CloudKeyValueStore store(folder_, true);
  ASSERT_EQ(store.SetData("save", "old", 3), nullptr);
  // Fails the write at its last step, when the new bytes are to be renamed over the entry; until
  // then the old file is untouched.
  SetAtomicWriteFailureForTesting(AtomicWriteStep::Rename);
  ErrorPtr err = store.SetData("save", "new!", 4);
  // Cleared before the assertions, since one that fails leaves the test and would skip this line.
  SetAtomicWriteFailureForTesting(AtomicWriteStep::None);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code(), CloudKeyValueStore::kUnwritable);
  Bytes out;
  ASSERT_TRUE(store.DataForKey("save", out));
  EXPECT_EQ(out, (Bytes{'o', 'l', 'd'}));
  // The first call returns false and clears the recorded failure, so the second returns true.
  EXPECT_FALSE(store.Synchronize());
  EXPECT_TRUE(store.Synchronize()) << "the failure is reported once";
}

TEST_F(CloudKeyValueStoreTest, ChangesFromAnotherDeviceAreAnnouncedOnTheMainLoop) {
  // Starts signed out, so that SetAvailable(true) below is a real change of account state and
  // causes the second notification.
  CloudKeyValueStore store(folder_, false);
  std::vector<Notification> seen;
  NotificationCenter::Default().AddObserver(CloudKeyValueStore::kDidChangeExternallyNotification, &store,
                                            [&](const Notification& n) { seen.push_back(n); });
  ASSERT_EQ(store.WriteFromAnotherDevice("save", Value::Data("abc", 3)), nullptr);
  store.SetAvailable(true);
  EXPECT_TRUE(seen.empty()) << "delivered at the loop's next turn, not inside the call";
  // Delivers both queued notifications in the order of their causes: first the other device's
  // write, then the account change.
  RunLoop::Main().RunUntilIdle();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].userInfo.get(CloudKeyValueStore::kChangeReasonKey).intValue(),
            CloudKeyValueStore::kServerChange);
  EXPECT_EQ(seen[0].userInfo.get(CloudKeyValueStore::kChangedKeysKey), Value(ValueArray{Value("save")}));
  EXPECT_EQ(seen[1].userInfo.get(CloudKeyValueStore::kChangeReasonKey).intValue(),
            CloudKeyValueStore::kAccountChange);
  Bytes out;
  ASSERT_TRUE(store.DataForKey("save", out));
  EXPECT_EQ(out, (Bytes{'a', 'b', 'c'}));
}

// ReplaceValue writes an entry only in place of the one this device last read or replaced (or where
// there is none, when it found none), in one step with that compare: another device's entry written
// since, even while the write is under way, stands, and the caller is told (kChanged); read again, it
// is replaced.
TEST_F(CloudKeyValueStoreTest, ReplaceValueNeverWritesOverAnEntryThisDeviceDidNotRead) {
  // Two stores on one folder play two devices; what was last read is remembered per store, not per
  // folder.
  CloudKeyValueStore store(folder_, true);
  CloudKeyValueStore other(folder_, true);
  Value v;
  EXPECT_EQ(store.ReadValue("save", v), ReadOutcome::kMissing);
  ASSERT_EQ(store.ReplaceValue("save", Value("one")), nullptr) << "none found, none there";
  // A successful replace counts as knowing the entry, so a second one needs no read in between.
  ASSERT_EQ(store.ReplaceValue("save", Value("two")), nullptr) << "over its own";
  EXPECT_EQ(store.ValueForKey("save"), Value("two"));

  // WriteFromAnotherDevice makes no comparison: this store has never read the entry and still
  // replaces it.
  ASSERT_EQ(other.WriteFromAnotherDevice("save", Value("theirs")), nullptr);
  ErrorPtr err = store.ReplaceValue("save", Value("three"));
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code(), CloudKeyValueStore::kChanged);
  EXPECT_EQ(other.ValueForKey("save"), Value("theirs"));
  EXPECT_FALSE(store.Synchronize());

  // Written while this device's write is under way: after the compare, or as it is named into place.
  for (AtomicWriteStep step : {AtomicWriteStep::Sync, AtomicWriteStep::Rename}) {
    // This read is needed as well as checked: it makes "theirs" the entry this store last saw.
    // Without it ReplaceValue would be refused at its first compare, and the hook below would
    // never run.
    EXPECT_EQ(store.ValueForKey("save"), Value("theirs"));
    SetAtWriteStepForTesting(step, [&, step](const std::string&) {
      // Unhooks itself first, because the other store's write passes through the same steps and
      // would call the hook again.
      SetAtWriteStepForTesting(step, nullptr);
      ASSERT_EQ(other.WriteFromAnotherDevice("save", Value("theirs again")), nullptr);
    });
    err = store.ReplaceValue("save", Value("mine"));
    // Also covers a replace that ended before reaching the hooked step.
    SetAtWriteStepForTesting(AtomicWriteStep::None, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->code(), CloudKeyValueStore::kChanged);
    EXPECT_EQ(other.ValueForKey("save"), Value("theirs again"));
    // Puts back the value that the read at the top of the next pass expects.
    ASSERT_EQ(other.WriteFromAnotherDevice("save", Value("theirs")), nullptr);
  }

  // Another device makes the entry where this one found none.
  EXPECT_EQ(store.ReadValue("new", v), ReadOutcome::kMissing);
  ASSERT_EQ(other.WriteFromAnotherDevice("new", Value("theirs")), nullptr);
  // Having found no entry is remembered too, so one that has appeared since counts as a change.
  err = store.ReplaceValue("new", Value("mine"));
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code(), CloudKeyValueStore::kChanged);
  EXPECT_EQ(other.ValueForKey("new"), Value("theirs"));
  // An entry a device never read is not replaced either.
  CloudKeyValueStore third(folder_, true);
  // With no earlier read there is nothing to compare against, so an existing entry is refused just
  // like a changed one.
  err = third.ReplaceValue("new", Value("blind"));
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code(), CloudKeyValueStore::kChanged);
  // Refused replacements, including those stopped halfway through a write, must not leave their
  // temporary files in the folder.
  for (const auto& entry : fs::directory_iterator(folder_)) {
    EXPECT_EQ(entry.path().filename().string().find(kTemporaryMark), std::string::npos) << entry.path();
  }
}

TEST_F(CloudKeyValueStoreTest, DefaultStoreFollowsTheSettings) {
  auto settings = std::make_shared<Settings>();
  settings->Set(CloudKeyValueStore::kFolderSetting, folder_);
  settings->Set(CloudKeyValueStore::kEnabledSetting, "off");
  Settings::SetCurrent(settings);
  // Drops the current default store so that the next Default() builds one from the settings just
  // installed; it has to come after SetCurrent.
  CloudKeyValueStore::SetDefault(nullptr);
  EXPECT_EQ(CloudKeyValueStore::Default().folder(), folder_);
  EXPECT_FALSE(CloudKeyValueStore::Default().IsAvailable());

  Settings::SetCurrent(nullptr);
  Paths::SetCurrent(std::make_shared<Paths>(tmp_.str()));
  CloudKeyValueStore::SetDefault(nullptr);
  // With no folder setting the location is derived from the base path, and with no enabled setting
  // the store is available.
  EXPECT_EQ(CloudKeyValueStore::Default().folder(), tmp_.str() + "/Cloud/KeyValue");
  EXPECT_TRUE(CloudKeyValueStore::Default().IsAvailable());
}

}  // namespace
}  // namespace host::services
