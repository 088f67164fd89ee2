// Tests of the save mirror: the iCloud choice and its question, saves and loads with and without
// the cloud, damaged cloud copies and choice files, and all-or-nothing writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "host/core/AtomicFile.h"
#include "host/core/AtomicFileForTesting.h"
#include "host/core/FileHolds.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/core/StoreFile.h"
#include "host/core/Temporaries.h"
#include "host/crypto/Digest.h"
#include "host/crypto/Hex.h"
#include "host/services/CloudKeyValueStore.h"
#include "tests/support/DescriptorsExhausted.h"
#include "tests/support/PermissionsBind.h"
#include "tests/support/TempDir.h"
#include "vuz/platform/PersistentStorage.h"
#include "vuz/platform/iCloudAlertManager.h"
#include "vuz/platform/iCloudKeyValueStore.h"

namespace {

namespace fs = std::filesystem;
using host::services::CloudKeyValueStore;
using namespace std::chrono_literals;
constexpr const char* kRecordName = PersistentStorage::kRecordFileName;

struct Question {
  std::string title;
  std::string message;
  std::vector<std::string> buttons;
  std::function<void(int)> clicked;
};

class PersistentStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>()));
    host::Paths::SetCurrent(std::make_shared<host::Paths>(tmp_.str()));
    cloud_ = std::make_shared<CloudKeyValueStore>((tmp_ / "cloud").string(), true);
    CloudKeyValueStore::SetDefault(cloud_);
    iCloudAlertManager::SetPresenter([this](const std::string& title, const std::string& message,
                                            const std::vector<std::string>& buttons,
                                            std::function<void(int)> clicked) {
      questions_.push_back({title, message, buttons, std::move(clicked)});
    });
  }
  void TearDown() override {
    questions_.clear();
    iCloudAlertManager::SetPresenter(nullptr);
    host::SetAtWriteStepForTesting(host::AtomicWriteStep::None, nullptr);
    host::SetAfterReadForTesting(nullptr);
    host::SetNoExchangeForTesting(false);
    PersistentStorage::SetGameLoopStorage(nullptr);
    CloudKeyValueStore::SetDefault(nullptr);
    host::Paths::SetCurrent(nullptr);
    host::RunLoop::SetMain(nullptr);
    host::ReleaseHoldsForTesting();
  }

  fs::path Documents() const { return fs::path(host::Paths::Current().documents()); }
  void WriteLocal(const std::string& name, const std::string& bytes) {
    std::ofstream(Documents() / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string ReadLocal(const std::string& name) {
    std::ifstream in(Documents() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteConfig(const std::string& bytes) { WriteLocal(PersistentStorage::kConfigFileName, bytes); }
  std::string Config() { return ReadLocal(PersistentStorage::kConfigFileName); }
  // The file's bytes in the cloud's entry, whichever version wrote it.
  std::string CloudCopy(const std::string& key) {
    host::Value value;
    if (cloud_->ReadValue(key, value) != host::ReadOutcome::kRead) return "<none>";
    iCloudKeyValueStore::Copy copy;
    iCloudKeyValueStore::ReadEntry(value, copy);
    if (copy.form == iCloudKeyValueStore::Form::kNotOurs) return "<no copy of ours>";
    return std::string(copy.bytes.begin(), copy.bytes.end());
  }
  static host::Bytes Bytes(const std::string& text) { return host::Bytes(text.begin(), text.end()); }
  // A merge that joins the newer copy, '+' and the older one, so that the result tells which was taken
  // for the newer.
  static PersistentStorage::CopyRules Joining() {
    return {
        nullptr,
        [](const std::string&, const host::Bytes& newer, const host::Bytes& older, PersistentStorage::Lineage,
           host::Bytes& merged, std::string&, PersistentStorage::MergeShort&) {
          merged = newer;
          merged.push_back('+');
          merged.insert(merged.end(), older.begin(), older.end());
          return PersistentStorage::Merge::kMerged;
        },
        nullptr};
  }
  // Load as the game does, owning the result.
  std::string LoadText(PersistentStorage& storage, const char* name, int& size) {
    std::unique_ptr<unsigned char[]> data(storage.Load(name, size));
    if (!data) return "<null>";
    return std::string(reinterpret_cast<char*>(data.get()), size > 0 ? size : 0);
  }

  testsupport::TempDir tmp_;
  std::shared_ptr<CloudKeyValueStore> cloud_;
  std::vector<Question> questions_;
};

TEST_F(PersistentStorageTest, WithoutTheCloudEverythingStaysLocalAndTheChoiceFileIsDeleted) {
  cloud_->SetAvailable(false);
  WriteConfig(std::string("\x01\x00", 2));
  PersistentStorage storage;
  EXPECT_FALSE(fs::exists(Documents() / PersistentStorage::kConfigFileName));
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(storage.m_bLocalStorageOnly);
  EXPECT_FALSE(storage.m_bCloudStorageOnly);
  EXPECT_EQ(storage.CheckState(), PersistentStorage::STATE_IDLE);

  WriteLocal("save.rms", "local");
  char data[] = "local";
  EXPECT_EQ(storage.Save("save.rms", data, 5), 1);
  cloud_->SetAvailable(true);
  EXPECT_EQ(CloudCopy("save.rms"), "<none>");
  int size = 0;
  EXPECT_EQ(LoadText(storage, "save.rms", size), "local");
  EXPECT_EQ(size, 5);
}

TEST_F(PersistentStorageTest, FirstStartWithTheCloudAsksAndTheAnswerIsStored) {
  struct Case {
    int index;
    std::string config;  // after the answer
    int state;
  };
  const Case cases[] = {
      {0, std::string("\x01\x00", 2), PersistentStorage::STATE_IDLE},
      {1, std::string("\x00\x01", 2), PersistentStorage::STATE_IDLE},
      {7, std::string("\x00\x01", 2), PersistentStorage::STATE_WAITING},  // not a button: no change
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    fs::remove(Documents() / PersistentStorage::kConfigFileName);
    questions_.clear();
    PersistentStorage storage;
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].title, "iCloud service usage");
    EXPECT_EQ(questions_[0].message, "Would you like this application to use the iCloud service?");
    EXPECT_EQ(questions_[0].buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(storage.CheckState(), PersistentStorage::STATE_WAITING);
    EXPECT_EQ(Config(), std::string("\x00\x01", 2)) << "the unanswered choice is stored first";
    questions_[0].clicked(c.index);
    EXPECT_EQ(Config(), c.config);
    EXPECT_EQ(storage.CheckState(), c.state);
  }
}

TEST_F(PersistentStorageTest, StoredChoiceSkipsTheQuestion) {
  WriteConfig(std::string("\x01\x00", 2));
  PersistentStorage storage;
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(storage.m_bCloudStorageOnly);
  EXPECT_FALSE(storage.m_bLocalStorageOnly);

  WriteConfig(std::string("\x00\x05", 2));  // any non-zero byte is true
  PersistentStorage local;
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(local.m_bLocalStorageOnly);
}

TEST_F(PersistentStorageTest, ChoiceFileOfAnotherSizeIsNoChoiceSoTheQuestionComesBack) {
  for (const std::string& bytes : {std::string(), std::string("\x01", 1), std::string("\x01\x00\x00", 3),
                                   std::string(1 << 20, '\x01')}) {
    SCOPED_TRACE(bytes.size());
    questions_.clear();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Documents(), ec)) fs::remove(entry.path());
    WriteConfig(bytes);
    host::CaptureLog log;
    PersistentStorage storage;
    // Not what this program wrote: kept aside, one log line.
    EXPECT_TRUE(log.Contains("config.cfg is damaged")) << log.text();
    if (bytes.size() < 64) {
      EXPECT_TRUE(log.Contains("holds " + std::to_string(bytes.size()) + " bytes instead of 2"))
          << log.text();
    }
    EXPECT_EQ(ReadLocal("config.cfg.corrupt"), bytes);
    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_TRUE(storage.m_bLocalStorageOnly) << "nothing is mirrored without an answer";
    EXPECT_EQ(Config(), std::string("\x00\x01", 2));
  }
}

// A choice file that cannot be read now (here: no descriptor left) holds a choice nobody knows: the
// run mirrors nothing, asks nothing and keeps the file as it is, whatever it is asked to write or
// delete; one log line says so. A later start that reads it has the choice again.
TEST_F(PersistentStorageTest, AChoiceThatCannotBeReadNowIsKeptAndNothingIsMirrored) {
  WriteConfig(std::string("\x01\x00", 2));
  WriteLocal("save.rms", "local");
  host::CaptureLog log;
  std::unique_ptr<PersistentStorage> storage;
  {
    // The undefined-behaviour checker checks an object's type the first time it meets it and needs
    // a descriptor to do so: the types a start goes through are met once while there are some.
    { PersistentStorage warmUp; }
    log.Clear();
    testsupport::DescriptorsExhausted none;
    ASSERT_TRUE(none.exhausted());
    storage = std::make_unique<PersistentStorage>();
  }
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(storage->CheckState(), PersistentStorage::STATE_IDLE);
  EXPECT_TRUE(storage->m_bLocalStorageOnly);
  char data[] = "local";
  storage->Save("save.rms", data, 5);
  EXPECT_EQ(CloudCopy("save.rms"), "<none>");
  storage->SetLocalStorageOnly(true);
  storage->DeleteConfigFile();
  EXPECT_EQ(Config(), std::string("\x01\x00", 2));
  int lines = 0;
  for (const auto& line : log.lines()) lines += line.message.find("config.cfg") != std::string::npos;
  EXPECT_EQ(lines, 1) << log.text();
  EXPECT_TRUE(log.Contains("config.cfg cannot be read now")) << log.text();

  host::ReleaseHoldsForTesting();
  PersistentStorage next;
  EXPECT_TRUE(next.m_bCloudStorageOnly);
  EXPECT_FALSE(next.m_bLocalStorageOnly);
}

// The flags a failed read left are no choice: when a later read of the file (the game reads its
// switch from it too) lets the file go, they are still not written over the choice it holds. A
// whole choice the player makes is written.
TEST_F(PersistentStorageTest, FlagsLeftByAFailedReadAreNotWrittenOnceALaterReadLetsTheFileGo) {
  const std::string cloudChosen("\x01\x00", 2);
  WriteConfig(cloudChosen);
  { PersistentStorage warmUp; }  // the types a start meets, met once with descriptors to spare
  std::unique_ptr<PersistentStorage> storage;
  {
    testsupport::DescriptorsExhausted none;
    ASSERT_TRUE(none.exhausted());
    storage = std::make_unique<PersistentStorage>();
  }
  const std::string path = (Documents() / PersistentStorage::kConfigFileName).string();
  host::Bytes bytes;
  ASSERT_EQ(host::ReadStoreFile(path, bytes, 64, "test"), host::ReadOutcome::kRead);
  ASSERT_FALSE(host::IsHeld(path));

  storage->SetCloudStorageOnly(false);
  storage->WriteConfig();
  EXPECT_EQ(Config(), cloudChosen);
  EXPECT_TRUE(storage->ReadConfig());  // read again, the flags are the file's
  EXPECT_TRUE(storage->m_bCloudStorageOnly);

  // The next failed read leaves flags again; a whole choice replaces them and is kept.
  {
    testsupport::DescriptorsExhausted none;
    ASSERT_TRUE(none.exhausted());
    EXPECT_EQ(storage->ReadConfigFile(), host::ReadOutcome::kCannotReadNow);
  }
  ASSERT_EQ(host::ReadStoreFile(path, bytes, 64, "test"), host::ReadOutcome::kRead);
  storage->SetLocalStorageOnly(true);
  EXPECT_EQ(Config(), std::string("\x00\x01", 2));
}

TEST_F(PersistentStorageTest, WithoutAPresenterNothingWaitsForAnAnswer) {
  iCloudAlertManager::SetPresenter(nullptr);
  host::CaptureLog log;
  PersistentStorage storage;
  EXPECT_EQ(storage.CheckState(), PersistentStorage::STATE_IDLE);
  EXPECT_TRUE(storage.m_bLocalStorageOnly);
  EXPECT_TRUE(log.Contains("iCloud question"));
}

TEST_F(PersistentStorageTest, AnswerArrivingAfterTheStorageIsGoneIsDropped) {
  {
    PersistentStorage storage;
    ASSERT_EQ(questions_.size(), 1u);
  }
  questions_[0].clicked(0);
  EXPECT_EQ(Config(), std::string("\x00\x01", 2));
}

TEST_F(PersistentStorageTest, CloudChoiceMirrorsSavesAndLoadTakesACopyWrittenElsewhereSince) {
  WriteConfig(std::string("\x01\x00", 2));
  PersistentStorage storage;
  host::CaptureLog log;
  WriteLocal("save59.rms", "v2");
  char bytes[] = "v2";
  EXPECT_EQ(storage.Save("save59.rms", bytes, 2), 1);
  EXPECT_TRUE(log.Contains("mppers >> saving >>flie:save59.rms "));
  EXPECT_EQ(CloudCopy("save59.rms"), "v2");

  // Another device writes the file after this one synced it: its copy stands, here too.
  ASSERT_EQ(cloud_->SetData("save59.rms", "v3", 2), nullptr);
  int size = 0;
  EXPECT_EQ(LoadText(storage, "save59.rms", size), "v3");
  EXPECT_EQ(size, 2);
  EXPECT_EQ(ReadLocal("save59.rms"), "v3") << "the copy that stands replaces the local file";
  EXPECT_TRUE(log.Contains("mppers >> loading >>flie:save59.rms "));

  WriteLocal("only-local.rms", "here");
  EXPECT_EQ(LoadText(storage, "only-local.rms", size), "here");
  EXPECT_TRUE(log.Contains("iCloud > No data found on iCloud"));
  EXPECT_EQ(CloudCopy("only-local.rms"), "here") << "a file the mirror lacks is mirrored";

  size = 1234;
  EXPECT_EQ(LoadText(storage, "nowhere.rms", size), "<null>");
  EXPECT_EQ(size, -1);

  ASSERT_EQ(cloud_->SetData("empty.rms", nullptr, 0), nullptr);
  unsigned char* empty = storage.Load("empty.rms", size);
  EXPECT_NE(empty, nullptr) << "an empty cloud entry is an empty array, not nothing";
  EXPECT_EQ(size, 0);
  delete[] empty;
}

TEST_F(PersistentStorageTest, LocalChoiceNeitherWritesNorReadsTheCloud) {
  WriteConfig(std::string("\x00\x01", 2));
  PersistentStorage storage;
  ASSERT_EQ(cloud_->SetData("save.rms", "cloud", 5), nullptr);
  char bytes[] = "new";
  EXPECT_EQ(storage.Save("save.rms", bytes, 3), 1);
  EXPECT_EQ(CloudCopy("save.rms"), "cloud");
  WriteLocal("save.rms", "local");
  int size = 0;
  EXPECT_EQ(LoadText(storage, "save.rms", size), "local");
}

// Signed out of the cloud during a run, the storage reads the local file and tries no mirror.
TEST_F(PersistentStorageTest, SignedOutTheLocalFileStandsAndNothingIsMirrored) {
  WriteConfig(std::string("\x01\x00", 2));
  PersistentStorage storage;
  WriteLocal("save.rms", "local");
  cloud_->SetAvailable(false);
  host::CaptureLog log;
  int size = 0;
  EXPECT_EQ(LoadText(storage, "save.rms", size), "local");
  EXPECT_FALSE(log.Contains("not written")) << log.text();
  cloud_->SetAvailable(true);
  EXPECT_EQ(CloudCopy("save.rms"), "<none>");
}

// Which copy stands is decided from the record of the copy last synced and the generations the
// copies carry, never from the bytes alone nor from the clocks of their writes. A copy here is a set
// of letters (what the player owns); copies starting with 'X' are no files of the game's. The merge
// (for every name but "whole.rms") keeps the newer copy in its order and adds each letter of the
// older one that it lacks, so the order tells which one was taken as the newer; "whole.rms" has no
// merge, and its newer copy stands whole.
// The merge is told whether the newer copy was made on top of the older: only where the older is the
// copy last synced and the newer the cloud's or this device's own write (a local file put there, such as
// a backup, is concurrent with the cloud's copy).
// How a row's cloud copy came to be there, besides another device's entry of a given generation.
constexpr int kSyncedEntry = -2;     // the entry the earlier start wrote: the record's copy
constexpr int kEarlierVersion = -1;  // the bytes alone, as an earlier version wrote them
struct DecisionRow {
  const char* name;
  const char* record;  // the copy an earlier start synced, as generation 1 (null: none)
  const char* local;   // null: no local file
  bool localSaved;     // this device saved it since (its mirror failed): else it was put there
  const char* cloud;   // null: no cloud copy
  int cloudGeneration;
  int cloudHoursLater;  // when the cloud's copy was written, in hours after the local file
  const char* file;     // the file's name
  const char* stands;   // what Load gives (null: nothing)
  const char* localAfter;
  const char* cloudAfter;
  const char* lineage = nullptr;  // what the merge was told ("on top", "apart"; null: no merge)
};

constexpr int kADayAhead = 24;
constexpr int kAYearBehind = -24 * 365;

const DecisionRow kDecisionRows[] = {
    {"NoCloudCopyTheLocalFileIsMirrored", nullptr, "a", false, nullptr, 0, 0, "a.rms", "a", "a", "a"},
    {"TheSameCopyOnBothSides", "a", "ab", false, "ab", kEarlierVersion, 0, "a.rms", "ab", "ab", "ab"},
    {"TheCloudChangedSinceTheSync", "a", "a", false, "ab", 2, 1, "a.rms", "ab", "ab", "ab", "on top"},
    {"TheCloudChangedSinceTheSyncThoughTheLocalFileIsLater", "a", "a", false, "b", 2, -1, "whole.rms", "b",
     "b", "b", "on top"},
    {"AnEarlierVersionChangedTheCloudSinceTheSyncThoughTheLocalFileIsLater", "a", "a", false, "b",
     kEarlierVersion, -1, "whole.rms", "b", "b", "b", "on top"},
    // Another device wrote over this one's copy without having read it: what this one synced stays.
    {"ACopyWrittenOverTheSyncedOneKeepsItsLetters", "ab", "ab", false, "ac", 2, 1, "a.rms", "acb", "acb",
     "acb", "on top"},
    {"TheLocalFileSavedSinceTheSyncIsMirroredAgain", "a", "ab", true, "a", kSyncedEntry, 1, "a.rms", "ab",
     "ab", "ab", "on top"},
    {"TheLocalFileSavedSinceTheSyncStandsWholeThoughTheCloudCopyIsLater", "a", "b", true, "a", kSyncedEntry,
     1, "whole.rms", "b", "b", "b", "on top"},
    // A local copy older than the recorded cloud copy (a backup put back): it takes nothing from the
    // cloud's, and keeps what it alone holds.
    {"ALocalCopyOlderThanTheRecordedCloudCopyTakesNothingFromIt", "ab", "a", false, "ab", kSyncedEntry, 1,
     "a.rms", "ab", "ab", "ab", "apart"},
    {"ALocalCopyOlderThanTheRecordedCloudCopyKeepsWhatItAloneHolds", "ab", "ac", false, "ab", kSyncedEntry, 1,
     "a.rms", "acb", "acb", "acb", "apart"},
    // Both changed since the sync: the further generation is the newer, whatever the clocks say.
    {"BothChangedTheCloudCopyIsFurtherThoughItsClockIsAYearBehind", "a", "ab", true, "ac", 5, kAYearBehind,
     "a.rms", "acb", "acb", "acb", "apart"},
    {"BothChangedTheLocalFileIsFurtherThoughTheCloudsClockIsADayAhead", "a", "ab", true, "ac", 1, kADayAhead,
     "a.rms", "abc", "abc", "abc", "apart"},
    {"BothChangedWithoutAMergeTheNewerWinsWhole", "a", "ab", true, "ac", 3, -1, "whole.rms", "ac", "ac", "ac",
     "apart"},
    {"NoRecordACountedCopyIsNewerThanOneOfAnEarlierVersion", nullptr, "ab", false, "ac", 3, -1, "a.rms",
     "acb", "acb", "acb", "apart"},
    // Copies of an earlier version with nothing recorded of them: their writes' times are all there is.
    {"NoRecordAndBothOfAnEarlierVersion", nullptr, "ab", false, "ac", kEarlierVersion, 1, "a.rms", "acb",
     "acb", "acb", "apart"},
    {"NoLocalFile", "a", nullptr, false, "ab", 2, -1, "a.rms", "ab", "ab", "ab"},
    {"ARefusedCloudCopyReplacesNothing", "a", "a", false, "Xb", 2, 1, "a.rms", "a", "a", "Xb"},
    {"ARefusedCloudCopyAndANewerLocalFile", "a", "ab", true, "Xb", 2, 1, "a.rms", "ab", "ab", "ab"},
    {"ARefusedCloudCopyAndNoLocalFile", "a", nullptr, false, "Xb", 2, 1, "a.rms", nullptr, nullptr, "Xb"},
    // An earlier version's entry (the bytes alone, no digest to judge it by) is judged by the file's
    // reader alone: one it refuses replaces nothing, however much later it was written.
    {"AnEarlierVersionsEntryTheReaderRefusesReplacesNothing", "a", "a", false, "Xb", kEarlierVersion, 1,
     "a.rms", "a", "a", "Xb"},
    {"AnEarlierVersionsEntryTheReaderRefusesAndANewerLocalFile", "a", "ab", true, "Xb", kEarlierVersion, 1,
     "whole.rms", "ab", "ab", "ab"},
    {"AnEarlierVersionsEntryTheReaderRefusesAndNoRecord", nullptr, "ab", false, "Xc", kEarlierVersion, 1,
     "a.rms", "ab", "ab", "ab"},
    {"ARefusedLocalFileGivesWayToTheCloudCopy", "a", "Xl", false, "a", kSyncedEntry, -1, "a.rms", "a", "a",
     "a"},
};
void PrintTo(const DecisionRow& row, std::ostream* os) {
  *os << row.name;
}

class CopyDecision : public PersistentStorageTest, public ::testing::WithParamInterface<DecisionRow> {
 protected:
  // Rules that tell `told` each lineage the merge was given.
  static PersistentStorage::CopyRules Rules(std::vector<std::string>* told = nullptr) {
    PersistentStorage::CopyRules rules;
    rules.accepts = [](const std::string&, const host::Bytes& copy) {
      return copy.empty() || copy[0] != 'X';
    };
    rules.merge = [told](const std::string& name, const host::Bytes& newer, const host::Bytes& older,
                         PersistentStorage::Lineage lineage, host::Bytes& merged, std::string&,
                         PersistentStorage::MergeShort&) {
      if (told != nullptr)
        told->push_back(lineage == PersistentStorage::Lineage::kNewerDescends ? "on top" : "apart");
      if (name == "whole.rms") return PersistentStorage::Merge::kNewerStands;
      merged = newer;
      for (unsigned char letter : older) {
        if (std::find(merged.begin(), merged.end(), letter) == merged.end()) merged.push_back(letter);
      }
      return PersistentStorage::Merge::kMerged;
    };
    return rules;
  }
};

TEST_P(CopyDecision, TheCopyThatStandsIsKnownFromTheRecordAndTheGenerations) {
  const DecisionRow& row = GetParam();
  WriteConfig(std::string("\x01\x00", 2));
  const std::string file = row.file;
  const fs::path entry = tmp_ / "cloud" / (file + ".kv");
  if (row.record != nullptr) {
    // An earlier start synced the record's copy.
    PersistentStorage earlier;
    WriteLocal(file, row.record);
    std::string copy = row.record;
    ASSERT_EQ(earlier.Save(file.c_str(), copy.data(), static_cast<int>(copy.size())), 1);
    ASSERT_EQ(CloudCopy(file), row.record);
  }
  fs::remove(Documents() / file);
  if (row.local != nullptr) WriteLocal(file, row.local);
  if (row.local != nullptr && row.localSaved) {
    // This device saved it since, and its mirror could not be written.
    PersistentStorage saving;
    std::string copy = row.local;
    host::SetAtomicWriteFailureForTesting(
        host::AtomicWriteStep::Write, [&entry](const std::string& path) { return path == entry.string(); });
    ASSERT_EQ(saving.Save(file.c_str(), copy.data(), static_cast<int>(copy.size())), 1);
    host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::None);
  }
  if (row.cloudGeneration == kSyncedEntry) {
    ASSERT_EQ(CloudCopy(file), row.cloud);
  } else if (row.cloud == nullptr) {
    ASSERT_EQ(cloud_->RemoveValue(file), nullptr);
  } else if (row.cloudGeneration == kEarlierVersion) {
    ASSERT_EQ(cloud_->SetData(file, row.cloud, std::strlen(row.cloud)), nullptr);
  } else {
    ASSERT_EQ(cloud_->SetValue(file, iCloudKeyValueStore::EntryOf(Bytes(row.cloud), row.cloudGeneration)),
              nullptr);
  }
  // The clocks of the writes.
  const auto now = fs::file_time_type::clock::now();
  if (row.local != nullptr) fs::last_write_time(Documents() / file, now);
  if (row.cloud != nullptr) fs::last_write_time(entry, now + std::chrono::hours(row.cloudHoursLater));

  PersistentStorage storage;
  std::vector<std::string> told;
  storage.SetCopyRules(Rules(&told));
  int size = 0;
  EXPECT_EQ(LoadText(storage, file.c_str(), size), row.stands != nullptr ? row.stands : "<null>");
  EXPECT_EQ(told, row.lineage != nullptr ? std::vector<std::string>{row.lineage} : std::vector<std::string>{})
      << "what the merge was told of how the copies came to be";
  EXPECT_EQ(fs::exists(Documents() / file) ? ReadLocal(file) : "<none>",
            row.localAfter != nullptr ? row.localAfter : "<none>");
  EXPECT_EQ(CloudCopy(file), row.cloudAfter != nullptr ? row.cloudAfter : "<none>");
  if (row.local != nullptr && row.local[0] == 'X') {
    EXPECT_EQ(ReadLocal(file + ".corrupt"), row.local) << "the refused local file is kept aside";
  }
  // Read again (the loading screen does), and at the next start, the same copy stands.
  EXPECT_EQ(LoadText(storage, file.c_str(), size), row.stands != nullptr ? row.stands : "<null>");
  PersistentStorage next;
  next.SetCopyRules(Rules());
  EXPECT_EQ(LoadText(next, file.c_str(), size), row.stands != nullptr ? row.stands : "<null>");
}

INSTANTIATE_TEST_SUITE_P(Copies, CopyDecision, ::testing::ValuesIn(kDecisionRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A damaged cloud entry (no property list) is set aside by the store: the local file stands and is
// mirrored in its place.
TEST_F(PersistentStorageTest, ADamagedCloudEntryGivesWayToTheLocalFile) {
  WriteConfig(std::string("\x01\x00", 2));
  PersistentStorage storage;
  WriteLocal("save.rms", "local");
  fs::create_directories(tmp_ / "cloud");
  std::ofstream(tmp_ / "cloud" / "save.rms.kv", std::ios::binary | std::ios::trunc) << "bplist00 cut";
  int size = 0;
  EXPECT_EQ(LoadText(storage, "save.rms", size), "local");
  EXPECT_EQ(size, 5);
  EXPECT_EQ(CloudCopy("save.rms"), "local");
}

// A local file that cannot be read now may hold anything: no copy is taken over it, and nothing is
// mirrored from it.
TEST_F(PersistentStorageTest, ALocalFileThatCannotBeReadNowKeepsEveryCopyAsItIs) {
  WriteConfig(std::string("\x01\x00", 2));
  PersistentStorage storage;
  WriteLocal("save.rms", "local");
  ASSERT_EQ(cloud_->SetData("save.rms", "cloud", 5), nullptr);
  { PersistentStorage warmUp; }
  int size = 0;
  unsigned char* loaded = nullptr;
  {
    testsupport::DescriptorsExhausted none;
    ASSERT_TRUE(none.exhausted());
    loaded = storage.Load("save.rms", size);
  }
  EXPECT_EQ(loaded, nullptr);
  delete[] loaded;
  EXPECT_EQ(size, -1);
  EXPECT_EQ(ReadLocal("save.rms"), "local");
  EXPECT_EQ(CloudCopy("save.rms"), "cloud");
}

TEST_F(PersistentStorageTest, NamesThatWouldLeaveTheStoreAreNotMirrored) {
  WriteConfig(std::string("\x01\x00", 2));
  PersistentStorage storage;
  char bytes[] = "x";
  EXPECT_EQ(storage.Save("../escape", bytes, 1), 1);
  EXPECT_FALSE(fs::exists(tmp_ / "escape.kv"));
  EXPECT_TRUE(cloud_->Keys().empty());
  EXPECT_EQ(storage.Save("save.rms", bytes, -5), 1) << "a negative size is refused, not read";
  EXPECT_TRUE(cloud_->Keys().empty());
  int size = 0;
  EXPECT_EQ(storage.Load(nullptr, size), nullptr);
  EXPECT_EQ(size, -1);
}

TEST_F(PersistentStorageTest, WritesAreAllOrNothing) {
  WriteConfig(std::string("\x01\x00", 2));
  PersistentStorage storage;
  char v1[] = "v1";
  char v2[] = "v2-longer";
  storage.Save("save.rms", v1, 2);
  host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::Write);
  storage.Save("save.rms", v2, 9);
  storage.SetLocalStorageOnly(true);
  host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::None);
  EXPECT_EQ(CloudCopy("save.rms"), "v1") << "the failed mirror left part of a copy";
  EXPECT_EQ(Config(), std::string("\x01\x00", 2)) << "the failed choice write left the previous choice whole";
  for (const fs::path& folder : {Documents(), tmp_ / "cloud"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name.rfind(".config.cfg", 0) == std::string::npos &&
                  name.rfind(".save.rms", 0) == std::string::npos)
          << "a temporary left: " << name;
    }
  }
}

// The game has written its file before it mirrors it, and the save stands whatever the mirror does.
// A copy that cannot be written leaves the record on the copy last synced (one log line): a read
// later in the run, and the next start, take the local file and mirror it again; no older copy takes
// its place, though it stays in the cloud.
TEST_F(PersistentStorageTest, ASaveWhoseMirrorFailedIsNeverUndoneAndIsMirroredAgain) {
  WriteConfig(std::string("\x01\x00", 2));
  const std::string entry = (tmp_ / "cloud" / "save.rms.kv").string();
  auto lines = [](const host::CaptureLog& log, const std::string& text) {
    int n = 0;
    for (const auto& line : log.lines()) n += line.message.find(text) != std::string::npos ? 1 : 0;
    return n;
  };
  // The steps of the entry's write that fail: the disk is full, or the folder takes no new name.
  for (const host::AtomicWriteStep step : {host::AtomicWriteStep::Write, host::AtomicWriteStep::Rename}) {
    SCOPED_TRACE(static_cast<int>(step));
    {
      PersistentStorage earlier;
      WriteLocal("save.rms", "older");
      char older[] = "older";
      ASSERT_EQ(earlier.Save("save.rms", older, 5), 1);
    }
    PersistentStorage storage;
    WriteLocal("save.rms", "newer");
    char newer[] = "newer";
    int size = 0;
    {
      host::CaptureLog log;
      host::SetAtomicWriteFailureForTesting(step,
                                            [&entry](const std::string& path) { return path == entry; });
      EXPECT_EQ(storage.Save("save.rms", newer, 5), 1) << "the save stands";
      EXPECT_EQ(CloudCopy("save.rms"), "older");
      EXPECT_EQ(lines(log, "iCloud copy of save.rms not written"), 1) << log.text();
      EXPECT_FALSE(log.Contains("iCloud > ")) << "more than one line\n" << log.text();
      // Read again in the same run, the mirror still failing: the save stands.
      EXPECT_EQ(LoadText(storage, "save.rms", size), "newer");
      EXPECT_EQ(ReadLocal("save.rms"), "newer");
      host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::None);
    }
    EXPECT_EQ(CloudCopy("save.rms"), "older");
    // The next start takes the local file and mirrors it.
    PersistentStorage next;
    EXPECT_EQ(LoadText(next, "save.rms", size), "newer");
    EXPECT_EQ(CloudCopy("save.rms"), "newer");
    EXPECT_EQ(ReadLocal("save.rms"), "newer");
  }
}

// A save never goes over a copy another device wrote since this one last synced (one log line): the
// next read takes the newer progress of the two, with what the game's merge keeps of the other.
TEST_F(PersistentStorageTest, ASaveLeavesACopyWrittenElsewhereSinceTheSyncForTheNextReadToMerge) {
  WriteConfig(std::string("\x01\x00", 2));
  PersistentStorage storage;
  storage.SetCopyRules(Joining());
  WriteLocal("save.rms", "r");
  char synced[] = "r";
  ASSERT_EQ(storage.Save("save.rms", synced, 1), 1);
  ASSERT_EQ(cloud_->SetData("save.rms", "other", 5), nullptr);
  fs::last_write_time(tmp_ / "cloud" / "save.rms.kv", fs::file_time_type::clock::now() - 1h);
  host::CaptureLog log;
  WriteLocal("save.rms", "mine");
  char mine[] = "mine";
  EXPECT_EQ(storage.Save("save.rms", mine, 4), 1);
  EXPECT_EQ(CloudCopy("save.rms"), "other");
  EXPECT_TRUE(log.Contains("iCloud copy of save.rms not written: the cloud holds a copy written elsewhere"))
      << log.text();
  int size = 0;
  EXPECT_EQ(LoadText(storage, "save.rms", size), "mine+other");
  EXPECT_EQ(CloudCopy("save.rms"), "mine+other");
  // Agreed now, the next save is mirrored.
  WriteLocal("save.rms", "again");
  char again[] = "again";
  EXPECT_EQ(storage.Save("save.rms", again, 5), 1);
  EXPECT_EQ(CloudCopy("save.rms"), "again");
}

// Another device writes its entry of a file (its generation 3) while this device's save writes its own
// (generation 2): between the save's read of the entry and its note, after the compare, as the entry's
// temporary is flushed, or just before it is named into place. The other device's entry is never
// replaced: the save's mirror is not written (one line), the copy synced stays, and the next start
// meets the newer entry and merges the two, so neither device's change is lost. (Where the file system
// cannot exchange two files, the compare just before the rename is the last: the rows that land before
// it hold there too.)
TEST_F(PersistentStorageTest, AnotherDevicesEntryWrittenWhileThisDeviceWritesItsOwnIsNeverReplaced) {
  enum class When { kBetweenTheReadAndItsNote, kAfterTheCompare, kDuringTheSync, kJustBeforeTheNaming };
  const struct {
    const char* name;
    When when;
    bool exchange;
  } rows[] = {
      {"between the read and its note", When::kBetweenTheReadAndItsNote, true},
      {"after the compare", When::kAfterTheCompare, true},
      {"during the sync", When::kDuringTheSync, true},
      {"just before the naming", When::kJustBeforeTheNaming, true},
      {"after the compare, no exchange", When::kAfterTheCompare, false},
      {"during the sync, no exchange", When::kDuringTheSync, false},
  };
  WriteConfig(std::string("\x01\x00", 2));
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string name = "save" + std::to_string(++n) + ".rms";
    const std::string entry = name + CloudKeyValueStore::kEntrySuffix;
    PersistentStorage storage;
    storage.SetCopyRules(Joining());
    WriteLocal(name, "g1");
    char first[] = "g1";
    ASSERT_EQ(storage.Save(name.c_str(), first, 2), 1);
    ASSERT_EQ(CloudCopy(name), "g1");

    bool landed = false;
    const auto otherDevice = [&] {
      landed = true;
      ASSERT_EQ(cloud_->WriteFromAnotherDevice(name, iCloudKeyValueStore::EntryOf(Bytes("theirs"), 3)),
                nullptr);
    };
    const auto ofTheEntry = [entry](const std::string& path) { return fs::path(path).filename() == entry; };
    if (row.when == When::kBetweenTheReadAndItsNote) {
      host::SetAfterReadForTesting([&](const std::string& path) {
        if (!ofTheEntry(path)) return;
        host::SetAfterReadForTesting(nullptr);
        otherDevice();
      });
    } else {
      const host::AtomicWriteStep step = row.when == When::kAfterTheCompare ? host::AtomicWriteStep::Create
                                         : row.when == When::kDuringTheSync ? host::AtomicWriteStep::Sync
                                                                            : host::AtomicWriteStep::Rename;
      host::SetAtWriteStepForTesting(step, [&, step](const std::string& target) {
        if (!ofTheEntry(target)) return;
        host::SetAtWriteStepForTesting(step, nullptr);
        otherDevice();
      });
    }
    host::SetNoExchangeForTesting(!row.exchange);
    host::CaptureLog log;
    WriteLocal(name, "mine");
    char mine[] = "mine";
    EXPECT_EQ(storage.Save(name.c_str(), mine, 4), 1);
    host::SetAfterReadForTesting(nullptr);
    host::SetAtWriteStepForTesting(host::AtomicWriteStep::None, nullptr);
    host::SetNoExchangeForTesting(false);
    ASSERT_TRUE(landed) << "the save never came to that step";
    EXPECT_EQ(CloudCopy(name), "theirs")
        << "this device's generation 2 was written over another's generation 3";
    EXPECT_TRUE(log.Contains("iCloud copy of " + name + " not written")) << log.text();
    for (const auto& each : fs::directory_iterator(tmp_ / "cloud")) {
      EXPECT_EQ(each.path().filename().string().find(host::kTemporaryMark), std::string::npos) << each.path();
    }

    // The next start meets the newer entry, and keeps both changes.
    PersistentStorage next;
    next.SetCopyRules(Joining());
    host::CaptureLog later;
    int size = 0;
    EXPECT_EQ(LoadText(next, name.c_str(), size), "theirs+mine");
    EXPECT_TRUE(later.Contains(name + ": the iCloud copy is the newer")) << later.text();
    EXPECT_EQ(CloudCopy(name), "theirs+mine");
    EXPECT_EQ(ReadLocal(name), "theirs+mine");
  }
}

// The record is this device's own: a file beside the data, never in the cloud. Trusted, it says which
// copy changed since the last sync. A record of another mirror's folder says nothing of this one's
// copies (only of what this device wrote to its own files), and a damaged one (set aside) nothing at
// all: then the generations decide. The three give three answers here.
TEST_F(PersistentStorageTest, TheRecordIsThisDevicesAndOnlyOfItsMirror) {
  WriteConfig(std::string("\x01\x00", 2));
  const fs::path record =
      fs::path(host::Paths::Current().applicationSupport()) / PersistentStorage::kRecordFileName;
  const std::string damaged = "not a list";
  struct Case {
    const char* name;
    std::function<void()> after;  // what happens after the earlier start synced "r" as generation 1
    const char* local;
    const char* stands;
  };
  const Case cases[] = {
      // The cloud holds the copy synced, the local file was put there since: the local file is the
      // one changed (taken for the older, the cloud's counted copy would stand first).
      {"this mirror's folder", [] {}, "s", "s+r"},
      // Another mirror's copy of a generation behind what this device wrote: the local file is the
      // further (taken for the copy synced, the cloud's would stand first).
      {"another mirror's folder",
       [this] {
         auto other = std::make_shared<CloudKeyValueStore>((tmp_ / "elsewhere").string(), true);
         CloudKeyValueStore::SetDefault(other);
         ASSERT_EQ(other->SetValue("save.rms", iCloudKeyValueStore::EntryOf(Bytes("c"), 0)), nullptr);
       },
       "r", "r+c"},
      {"damaged",
       [this, &record, &damaged] {
         std::ofstream(record, std::ios::binary | std::ios::trunc) << damaged;
         ASSERT_EQ(cloud_->SetValue("save.rms", iCloudKeyValueStore::EntryOf(Bytes("c"), 0)), nullptr);
       },
       "r", "c+r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloudKeyValueStore::SetDefault(cloud_);
    fs::remove(record);
    ASSERT_EQ(cloud_->RemoveValue("save.rms"), nullptr);
    {
      PersistentStorage earlier;
      WriteLocal("save.rms", "r");
      char synced[] = "r";
      ASSERT_EQ(earlier.Save("save.rms", synced, 1), 1);
    }
    ASSERT_TRUE(fs::exists(record));
    EXPECT_EQ(cloud_->Keys(), std::vector<std::string>{"save.rms"}) << "the record is not mirrored";
    c.after();
    WriteLocal("save.rms", c.local);
    PersistentStorage storage;
    storage.SetCopyRules(Joining());
    int size = 0;
    EXPECT_EQ(LoadText(storage, "save.rms", size), c.stands);
  }
  EXPECT_EQ(ReadLocal(std::string("../Library/Application Support/") + PersistentStorage::kRecordFileName +
                      ".corrupt"),
            damaged);
}

// The record is a file of the player's: another program's record found in its place (a second program
// that saved another file, or a backup put back) is merged with at the next write, what each records
// kept, and one line says so, once.
TEST_F(PersistentStorageTest, ARecordAnotherProgramWroteIsMergedWithAndSaidSo) {
  WriteConfig(std::string("\x01\x00", 2));
  const fs::path record = fs::path(host::Paths::Current().applicationSupport()) / kRecordName;
  PersistentStorage storage;
  WriteLocal("save.rms", "r");
  char first[] = "r";
  ASSERT_EQ(storage.Save("save.rms", first, 1), 1);
  {
    PersistentStorage other;  // another program on the same folder: its record names its own file
    WriteLocal("other.rms", "o");
    char theirs[] = "o";
    ASSERT_EQ(other.Save("other.rms", theirs, 1), 1);
  }
  host::CaptureLog log;
  WriteLocal("save.rms", "s");
  char second[] = "s";
  ASSERT_EQ(storage.Save("save.rms", second, 1), 1);
  WriteLocal("save.rms", "t");
  char third[] = "t";
  ASSERT_EQ(storage.Save("save.rms", third, 1), 1);
  host::Value root;
  std::ifstream in(record, std::ios::binary);
  const host::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(host::PropertyList::Parse(bytes, root), nullptr);
  for (const char* name : {"save.rms", "other.rms"}) {
    EXPECT_TRUE(root[PersistentStorage::kRecordWrittenKey].asDictionary().contains(name)) << name;
    EXPECT_TRUE(root[PersistentStorage::kRecordCopiesKey].asDictionary().contains(name)) << name;
  }
  size_t said = 0;
  for (const auto& line : log.lines())
    said += line.message.find(record.string() + " is not the record this device last read or wrote") !=
            std::string::npos;
  EXPECT_EQ(said, 1u) << log.text();
}

// A record that cannot be read now says nothing of the last sync, and is never written over that run:
// the next start reads it as it was.
TEST_F(PersistentStorageTest, ARecordThatCannotBeReadNowIsLeftAsItIs) {
  WriteConfig(std::string("\x01\x00", 2));
  {
    PersistentStorage earlier;
    WriteLocal("save.rms", "r");
    char synced[] = "r";
    ASSERT_EQ(earlier.Save("save.rms", synced, 1), 1);
  }
  const std::string before = ReadLocal("../Library/Application Support/" + std::string(kRecordName));
  ASSERT_FALSE(before.empty());
  { PersistentStorage warmUp; }
  PersistentStorage storage;
  char other[] = "o";
  {
    testsupport::DescriptorsExhausted none;
    ASSERT_TRUE(none.exhausted());
    storage.Save("other.rms", other, 1);
  }
  host::CaptureLog log;
  WriteLocal("save.rms", "s");
  char changed[] = "s";
  EXPECT_EQ(storage.Save("save.rms", changed, 1), 1);
  EXPECT_EQ(CloudCopy("save.rms"), "r") << "a copy not known to be the one last synced was written over";
  // Said once for the run, as what it is: not that another device wrote the copy, which nothing knows.
  WriteLocal("save.rms", "t");
  char again[] = "t";
  EXPECT_EQ(storage.Save("save.rms", again, 1), 1);
  EXPECT_EQ(CloudCopy("save.rms"), "r");
  int lines = 0;
  for (const auto& line : log.lines()) lines += line.message.find("not written over") != std::string::npos;
  EXPECT_EQ(lines, 1) << log.text();
  EXPECT_TRUE(log.Contains("the mirror's record (CloudMirror.plist) cannot be read now")) << log.text();
  EXPECT_FALSE(log.Contains("written elsewhere")) << log.text();
  WriteLocal("save.rms", "s");
  ASSERT_EQ(storage.Save("save.rms", changed, 1), 1);
  // Copies that agree are not recorded either: the record would lose what it holds of the others.
  WriteLocal("same.rms", "x");
  ASSERT_EQ(cloud_->SetData("same.rms", "x", 1), nullptr);
  int agreed = 0;
  EXPECT_EQ(LoadText(storage, "same.rms", agreed), "x");
  EXPECT_EQ(ReadLocal("../Library/Application Support/" + std::string(kRecordName)), before);
  EXPECT_FALSE(log.Contains(std::string(kRecordName) + " not written")) << "it was tried\n" << log.text();
  // The next start knows the cloud's copy as the one last synced: the local file is newer.
  PersistentStorage next;
  int size = 0;
  EXPECT_EQ(LoadText(next, "save.rms", size), "s");
  EXPECT_EQ(CloudCopy("save.rms"), "s");
  EXPECT_NE(ReadLocal("../Library/Application Support/" + std::string(kRecordName)), before);
}

// Two devices that each changed a file as many times since a common copy meet the same two copies,
// each with its own on its side and its clock far from the other's: both take the same one for the
// newer (by the copies' digests), so that the two converge on one copy.
TEST_F(PersistentStorageTest, EqualGenerationsAreDecidedAlikeOnEveryDevice) {
  WriteConfig(std::string("\x01\x00", 2));
  const fs::path entry = tmp_ / "cloud" / "whole.rms.kv";
  std::string first;
  for (const auto& [mine, theirs, hours] :
       {std::tuple{"b", "c", kADayAhead}, std::tuple{"c", "b", kAYearBehind}}) {
    SCOPED_TRACE(mine);
    fs::remove_all(tmp_ / "Library");
    ASSERT_EQ(cloud_->RemoveValue("whole.rms"), nullptr);
    {
      PersistentStorage earlier;
      WriteLocal("whole.rms", "a");
      char synced[] = "a";
      ASSERT_EQ(earlier.Save("whole.rms", synced, 1), 1);
      // This device's own change (generation 2), its mirror failing.
      WriteLocal("whole.rms", mine);
      std::string copy = mine;
      host::SetAtomicWriteFailureForTesting(
          host::AtomicWriteStep::Write, [&entry](const std::string& path) { return path == entry.string(); });
      ASSERT_EQ(earlier.Save("whole.rms", copy.data(), 1), 1);
      host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::None);
    }
    // The other device's change, generation 2 too.
    ASSERT_EQ(cloud_->SetValue("whole.rms", iCloudKeyValueStore::EntryOf(Bytes(theirs), 2)), nullptr);
    fs::last_write_time(entry, fs::file_time_type::clock::now() + std::chrono::hours(hours));
    PersistentStorage storage;
    int size = 0;
    const std::string stands = LoadText(storage, "whole.rms", size);
    EXPECT_TRUE(stands == "b" || stands == "c") << stands;
    EXPECT_EQ(CloudCopy("whole.rms"), stands);
    if (first.empty()) {
      first = stands;
    } else {
      EXPECT_EQ(stands, first) << "the two devices took different copies for the newer";
    }
  }
}

// Copies that differ always end as one that both sides share. A merge that cannot be made
// (kNewerStandsOlderAside) lets the newer stand whole and keeps the older aside; a merge that cannot hold
// all of one copy (MergeShort) stands as it is, the copy it is short of kept aside (short of both, the
// local one: the other device keeps its own). It is kept beside the local file as "<name>.unmerged", said
// in one line that names it, and the game is told once; the merge is mirrored, so the next start finds
// the copies agreeing and keeps nothing more aside. A later meeting that keeps another copy aside
// never writes over the one kept before.
struct AsideRow {
  const char* name;
  PersistentStorage::Merge how;
  bool shortOfNewer;  // kMerged: the merge is short of the newer copy
  bool shortOfOlder;  // and of the older
  std::string stands;
  std::string aside;
  const char* newerCloud = nullptr;  // another device's copy since the sync (else the local one changed)
};
void PrintTo(const AsideRow& row, std::ostream* os) {
  *os << row.name;
}
class CopiesThatCannotBeHeldWhole : public PersistentStorageTest,
                                    public ::testing::WithParamInterface<AsideRow> {};

TEST_P(CopiesThatCannotBeHeldWhole, EndAsOneCopyWithTheOtherKeptAsideOnce) {
  const AsideRow& row = GetParam();
  WriteConfig(std::string("\x01\x00", 2));
  std::vector<std::pair<int, std::string>> told;
  PersistentStorage::CopyRules rules;
  rules.merge = [&row](const std::string&, const host::Bytes& newer, const host::Bytes& older,
                       PersistentStorage::Lineage, host::Bytes& merged, std::string& why,
                       PersistentStorage::MergeShort& shortOf) {
    if (row.how == PersistentStorage::Merge::kNewerStandsOlderAside) {
      why = "they do not fit one file";
      return row.how;
    }
    merged = newer;
    merged.insert(merged.end(), older.begin(), older.end());
    shortOf = {row.shortOfNewer, row.shortOfOlder, 7, "some of it does not fit"};
    return row.how;
  };
  rules.keptAside = [&told](const std::string& name, int kind, const std::string& keptAs) {
    told.emplace_back(kind, name + " " + keptAs);
  };
  {
    PersistentStorage earlier;
    WriteLocal("save.rms", "cloud");
    char synced[] = "cloud";
    ASSERT_EQ(earlier.Save("save.rms", synced, 5), 1);
  }
  if (row.newerCloud != nullptr) {
    ASSERT_EQ(cloud_->SetValue("save.rms", iCloudKeyValueStore::EntryOf(Bytes(row.newerCloud), 5)), nullptr);
  } else {
    WriteLocal("save.rms", "local");  // changed since the sync: the newer
  }
  const fs::path kept = Documents() / ("save.rms" + std::string(PersistentStorage::kUnmergedSuffix));
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    host::CaptureLog log;
    PersistentStorage storage;
    storage.SetCopyRules(rules);
    int size = 0;
    EXPECT_EQ(LoadText(storage, "save.rms", size), row.stands);
    EXPECT_EQ(LoadText(storage, "save.rms", size), row.stands) << "read again";
    EXPECT_EQ(ReadLocal("save.rms"), row.stands);
    EXPECT_EQ(CloudCopy("save.rms"), row.stands) << "the copy that stands is not shared";
    EXPECT_EQ(ReadLocal(kept.filename().string()), row.aside);
    size_t said = 0;
    for (const auto& line : log.lines())
      said += line.message.find("that copy is kept as") != std::string::npos;
    EXPECT_EQ(said, start == 0 ? 1u : 0u) << log.text();
    if (start == 0) {
      EXPECT_TRUE(log.Contains("that copy is kept as " + kept.string())) << log.text();
    }
  }
  ASSERT_EQ(told.size(), 1u) << "the game is told once";
  EXPECT_EQ(told[0], std::make_pair(row.how == PersistentStorage::Merge::kNewerStandsOlderAside
                                        ? PersistentStorage::kNotMerged
                                        : 7,
                                    "save.rms " + kept.string()));
  // Another device's copy met later: the copy kept aside is never written over. These rules hold no two
  // copies whole, so the later one is kept beside it, under a name of its own.
  ASSERT_EQ(cloud_->SetValue("save.rms", iCloudKeyValueStore::EntryOf(Bytes("other"), 99)), nullptr);
  PersistentStorage later;
  later.SetCopyRules(rules);
  int size = 0;
  LoadText(later, "save.rms", size);
  EXPECT_EQ(ReadLocal(kept.filename().string()), row.aside) << "the copy kept before was written over";
  int unmerged = 0;
  for (const auto& file : fs::directory_iterator(Documents()))
    unmerged += file.path().filename().string().find(".unmerged") != std::string::npos;
  EXPECT_EQ(unmerged, 2);
}

const AsideRow kAsideRows[] = {
    {"NoMergeTheNewerStandsWhole", PersistentStorage::Merge::kNewerStandsOlderAside, false, false, "local",
     "cloud"},
    {"AMergeShortOfTheOlder", PersistentStorage::Merge::kMerged, false, true, "localcloud", "cloud"},
    {"AMergeShortOfTheNewer", PersistentStorage::Merge::kMerged, true, false, "localcloud", "local"},
    {"AMergeShortOfBothKeepsTheLocalOne", PersistentStorage::Merge::kMerged, true, true, "othercloud",
     "cloud", "other"},
};
INSTANTIATE_TEST_SUITE_P(Rows, CopiesThatCannotBeHeldWhole, ::testing::ValuesIn(kAsideRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A copy kept aside is a file of the player's: a later copy kept aside of the same file joins the one
// kept there (every letter of either stays, here), whoever kept it (this run, another program, a backup
// put back); where the two do not join whole (here: more than six letters), or the one there cannot be
// read now, the later is kept beside it under a name its digest gives, and nothing is written over
// either; one its reader refuses is set aside first.
TEST_F(PersistentStorageTest, ACopyKeptAsideJoinsTheOneKeptBeforeAndNeverReplacesIt) {
  PersistentStorage::CopyRules rules;
  rules.accepts = [](const std::string&, const host::Bytes& copy) {
    return std::all_of(copy.begin(), copy.end(), [](uint8_t c) { return c >= 'a' && c <= 'z'; });
  };
  rules.merge = [](const std::string&, const host::Bytes& newer, const host::Bytes& older,
                   PersistentStorage::Lineage, host::Bytes& merged, std::string&,
                   PersistentStorage::MergeShort& shortOf) {
    std::set<uint8_t> letters(newer.begin(), newer.end());
    letters.insert(older.begin(), older.end());
    merged.assign(letters.begin(), letters.end());
    if (merged.size() > 6) {
      shortOf = {false, true, 7, "more than six letters"};
      merged.resize(6);
    }
    return PersistentStorage::Merge::kMerged;
  };
  const std::string path = (Documents() / "save.rms").string();
  const std::string kept = path + PersistentStorage::kUnmergedSuffix;
  auto keep = [&](const std::string& copy) {
    return PersistentStorage::KeepUnmerged(rules, "save.rms", path, Bytes(copy));
  };
  auto beside = [&](const std::string& copy) {
    const host::Bytes digest =
        host::crypto::Digest::Compute(host::crypto::DigestAlgorithm::Sha1, Bytes(copy));
    return kept + "-" + host::crypto::HexEncode(digest.data(), 8);
  };
  auto another = [&](const std::string& copy) {  // another program's copy renamed into place
    std::ofstream(kept + ".another", std::ios::binary) << copy;
    fs::rename(kept + ".another", kept);
  };
  fs::create_directories(Documents());
  EXPECT_EQ(keep("ab"), kept);
  EXPECT_EQ(keep("bc"), kept);
  EXPECT_EQ(ReadLocal("save.rms.unmerged"), "abc") << "the copy kept before was written over";
  another("abx");
  EXPECT_EQ(keep("c"), kept);
  EXPECT_EQ(ReadLocal("save.rms.unmerged"), "abcx") << "another program's copy was written over";
  std::ofstream(kept, std::ios::binary | std::ios::trunc) << "ad";  // a backup put back in place
  EXPECT_EQ(keep("e"), kept);
  EXPECT_EQ(ReadLocal("save.rms.unmerged"), "abcdex");
  // No room for both: the later kept beside, the one there as it was; the same copy again is one file.
  EXPECT_EQ(keep("yz"), beside("yz"));
  EXPECT_EQ(keep("yz"), beside("yz"));
  EXPECT_EQ(ReadLocal("save.rms.unmerged"), "abcdex");
  EXPECT_EQ(ReadLocal(fs::path(beside("yz")).filename().string()), "yz");
  // The one there cannot be read now: not written over, the later kept beside.
  ASSERT_EQ(chmod(kept.c_str(), 0), 0);
  {
    testsupport::PermissionsBind bind;
    ASSERT_TRUE(bind.binds());
    EXPECT_EQ(keep("q"), beside("q"));
  }
  ASSERT_EQ(chmod(kept.c_str(), 0600), 0);
  EXPECT_EQ(ReadLocal("save.rms.unmerged"), "abcdex");
  EXPECT_EQ(ReadLocal(fs::path(beside("q")).filename().string()), "q");
  // One its reader refuses is set aside, and the copy kept in its place.
  another("AB");
  EXPECT_EQ(keep("a"), kept);
  EXPECT_EQ(ReadLocal("save.rms.unmerged"), "abcdex");
  EXPECT_EQ(ReadLocal("save.rms.unmerged.corrupt"), "AB");
}

// A cloud entry that is no copy this program wrote (bytes of the right kind inside an entry whose
// digest does not match them: random bytes, a copy damaged) replaces nothing, whatever the file's
// reader would say of the bytes; the local file stands and is mirrored over it.
TEST_F(PersistentStorageTest, ACloudEntryThatIsNoCopyOfOursReplacesNothing) {
  WriteConfig(std::string("\x01\x00", 2));
  {
    PersistentStorage earlier;
    WriteLocal("save.rms", "a");
    char synced[] = "a";
    ASSERT_EQ(earlier.Save("save.rms", synced, 1), 1);
  }
  host::Value entry = iCloudKeyValueStore::EntryOf(Bytes("ab"), 2);
  host::ValueDictionary changed = entry.asDictionary();
  changed.set(iCloudKeyValueStore::kBytesKey, host::Value::Data(Bytes("\x37\x9a\x02\xfe")));
  ASSERT_EQ(cloud_->SetValue("save.rms", host::Value(changed)), nullptr);
  host::CaptureLog log;
  PersistentStorage storage;
  int size = 0;
  EXPECT_EQ(LoadText(storage, "save.rms", size), "a");
  EXPECT_EQ(ReadLocal("save.rms"), "a");
  EXPECT_EQ(CloudCopy("save.rms"), "a");
  EXPECT_TRUE(log.Contains("iCloud copy of save.rms is no copy this program wrote")) << log.text();
}

// A mirror that cannot be written (here the cloud's folder is a file, so it cannot be made) says so in
// one line for its cause in a run, however many files and saves fail for it, and in one more line when
// copies are written again.
TEST_F(PersistentStorageTest, AMirrorThatCannotBeWrittenSaysSoOnceForEachCauseAndOnceWhenItClears) {
  WriteConfig(std::string("\x01\x00", 2));
  PersistentStorage storage;
  fs::remove_all(tmp_ / "cloud");
  std::ofstream(tmp_ / "cloud") << "a file";
  host::CaptureLog log;
  auto lines = [&log](const std::string& text) {
    int n = 0;
    for (const auto& line : log.lines()) n += line.message.find(text) != std::string::npos ? 1 : 0;
    return n;
  };
  for (int save = 0; save < 5; ++save) {
    for (const char* name : {"save59.rms", "saveUpdate.rms", "achieve.rms"}) {
      std::string copy = name + std::to_string(save);
      WriteLocal(name, copy);
      EXPECT_EQ(storage.Save(name, copy.data(), static_cast<int>(copy.size())), 1);
    }
  }
  EXPECT_EQ(lines("not written"), 1) << log.text();
  EXPECT_TRUE(log.Contains("cannot create the store's folder")) << log.text();
  EXPECT_EQ(lines("written again"), 0) << log.text();
  fs::remove(tmp_ / "cloud");
  for (int save = 0; save < 3; ++save) {
    std::string copy = "save59.rms again " + std::to_string(save);
    WriteLocal("save59.rms", copy);
    EXPECT_EQ(storage.Save("save59.rms", copy.data(), static_cast<int>(copy.size())), 1);
  }
  EXPECT_EQ(CloudCopy("save59.rms"), "save59.rms again 2");
  EXPECT_EQ(lines("not written"), 1) << log.text();
  EXPECT_EQ(lines("iCloud copies are written again"), 1) << log.text();
}

TEST_F(PersistentStorageTest, FreeFunctionsGoThroughTheGameLoopsStorage) {
  int size = 0;
  char bytes[] = "abc";
  EXPECT_EQ(GameLoopSave(bytes, bytes, 3), 0);
  EXPECT_EQ(GameLoopLoad("abc", size), nullptr);
  EXPECT_EQ(size, -1);
  EXPECT_EQ(CheckStorageState(), PersistentStorage::STATE_IDLE);
  EXPECT_TRUE(isCloudConfigured());

  auto storage = std::make_unique<PersistentStorage>();
  PersistentStorage::SetGameLoopStorage(storage.get());
  EXPECT_EQ(CheckStorageState(), PersistentStorage::STATE_WAITING);
  GameloopSetCloudStorage(true);
  EXPECT_EQ(Config(), std::string("\x01\x00", 2));
  char name[] = "save.rms";
  EXPECT_EQ(GameLoopSave(name, bytes, 3), 1);
  std::unique_ptr<unsigned char[]> loaded(GameLoopLoad(name, size));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(size, 3);
  GameloopSetCloudStorage(false);
  EXPECT_EQ(Config(), std::string("\x00\x01", 2));
  cloud_->SetAvailable(false);
  EXPECT_FALSE(isCloudConfigured());

  storage.reset();
  EXPECT_EQ(PersistentStorage::GetGameLoopStorage(), nullptr) << "a storage unregisters itself when deleted";
}

}  // namespace
