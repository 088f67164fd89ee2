// Tests of the save mirror: the iCloud choice and its question, saves and loads with and without
// the cloud, damaged cloud copies and choice files, and all-or-nothing writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "host/core/AtomicFile.h"
#include "host/core/AtomicFileForTesting.h"
#include "host/core/FileHolds.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/StoreFile.h"
#include "host/services/CloudKeyValueStore.h"
#include "tests/support/DescriptorsExhausted.h"
#include "tests/support/TempDir.h"
#include "vuz/platform/PersistentStorage.h"
#include "vuz/platform/iCloudAlertManager.h"

namespace {

namespace fs = std::filesystem;
using host::services::CloudKeyValueStore;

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
  std::string CloudCopy(const std::string& key) {
    host::Bytes out;
    if (!cloud_->DataForKey(key, out)) return "<none>";
    return std::string(out.begin(), out.end());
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

TEST_F(PersistentStorageTest, CloudChoiceMirrorsSavesAndLoadPrefersTheCloudCopy) {
  WriteConfig(std::string("\x01\x00", 2));
  PersistentStorage storage;
  host::CaptureLog log;
  char bytes[] = "v2";
  EXPECT_EQ(storage.Save("save59.rms", bytes, 2), 1);
  EXPECT_TRUE(log.Contains("mppers >> saving >>flie:save59.rms "));
  EXPECT_EQ(CloudCopy("save59.rms"), "v2");

  WriteLocal("save59.rms", "v1");
  int size = 0;
  EXPECT_EQ(LoadText(storage, "save59.rms", size), "v2");
  EXPECT_EQ(size, 2);
  EXPECT_TRUE(log.Contains("mppers >> loading >>flie:save59.rms "));

  WriteLocal("only-local.rms", "here");
  EXPECT_EQ(LoadText(storage, "only-local.rms", size), "here");
  EXPECT_TRUE(log.Contains("iCloud > No data found on iCloud"));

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

TEST_F(PersistentStorageTest, DamagedOrRefusedCloudCopyIsIgnoredInFavourOfTheLocalFile) {
  WriteConfig(std::string("\x01\x00", 2));
  PersistentStorage storage;
  WriteLocal("save.rms", "local");
  int size = 0;

  // The store's entry file is damaged.
  std::ofstream(tmp_ / "cloud" / "save.rms.kv", std::ios::binary | std::ios::trunc) << "bplist00 cut";
  EXPECT_EQ(LoadText(storage, "save.rms", size), "local");

  // The entry is intact but not what the game writes.
  ASSERT_EQ(cloud_->SetData("save.rms", "XX", 2), nullptr);
  storage.SetCloudCopyCheck(
      [](char const*, unsigned char const* data, int n) { return n > 0 && data[0] == 'S'; });
  EXPECT_EQ(LoadText(storage, "save.rms", size), "local");
  EXPECT_EQ(size, 5);
  ASSERT_EQ(cloud_->SetData("save.rms", "Sgood", 5), nullptr);
  EXPECT_EQ(LoadText(storage, "save.rms", size), "Sgood");
  EXPECT_EQ(ReadLocal("save.rms"), "local") << "Load never writes the local file";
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
  // Nothing of the new copy; the previous one is removed, as it is older than the local file.
  EXPECT_EQ(CloudCopy("save.rms"), "<none>") << "the failed mirror left a copy";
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

// The game has written its file before it mirrors it: a cloud copy that cannot be written leaves no
// older copy for the next start to take in the file's place, or the save does not stand (0). Either
// way one log line says so.
TEST_F(PersistentStorageTest, ACloudCopyThatCannotBeWrittenLeavesNoOlderCopyOrTheSaveDoesNotStand) {
  WriteConfig(std::string("\x01\x00", 2));
  PersistentStorage storage;
  char older[] = "older";
  char newer[] = "newer";
  const std::string entry = (tmp_ / "cloud" / "save.rms.kv").string();
  auto lines = [](const host::CaptureLog& log, const std::string& text) {
    int n = 0;
    for (const auto& line : log.lines()) n += line.message.find(text) != std::string::npos ? 1 : 0;
    return n;
  };
  ASSERT_EQ(storage.Save("save.rms", older, 5), 1);
  WriteLocal("save.rms", "newer");
  {
    // The entry's write finds the disk full: the older copy goes.
    host::CaptureLog log;
    host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::Write,
                                          [&entry](const std::string& path) { return path == entry; });
    EXPECT_EQ(storage.Save("save.rms", newer, 5), 1);
    host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::None);
    EXPECT_EQ(CloudCopy("save.rms"), "<none>");
    EXPECT_EQ(lines(log, "iCloud copy of save.rms not written"), 1) << log.text();
    EXPECT_EQ(lines(log, "no older copy is left in its place"), 1) << log.text();
    EXPECT_FALSE(log.Contains("iCloud > ")) << "more than one line\n" << log.text();
    int size = 0;
    EXPECT_EQ(LoadText(storage, "save.rms", size), "newer") << "the next start takes the local file";
  }
  {
    // The older copy cannot be removed either (its entry could not be read this run): it stays, and
    // the save does not stand.
    ASSERT_EQ(storage.Save("save.rms", older, 5), 1);
    host::CaptureLog log;
    host::Hold(entry);
    EXPECT_EQ(storage.Save("save.rms", newer, 5), 0);
    EXPECT_EQ(lines(log, "iCloud copy of save.rms not written"), 1) << log.text();
    EXPECT_EQ(lines(log, "the older copy could not be removed"), 1) << log.text();
    EXPECT_FALSE(log.Contains("iCloud > ")) << "more than one line\n" << log.text();
    host::Release(entry);
    EXPECT_EQ(CloudCopy("save.rms"), "older");
  }
  {
    // Written, the copy is the file's.
    host::CaptureLog log;
    EXPECT_EQ(storage.Save("save.rms", newer, 5), 1);
    EXPECT_EQ(CloudCopy("save.rms"), "newer");
    EXPECT_FALSE(log.Contains("not written")) << log.text();
  }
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
