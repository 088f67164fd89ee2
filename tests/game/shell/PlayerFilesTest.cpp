// Every store that keeps a file of the player's writes it by one rule (host::PlayerFile): a table of
// each store (the game's settings save, the copy of it kept aside, the cloud choice, the store's state,
// the preferences, the game service's record, the failed-reports cache) against each way its file
// changes under a run that read it: another program's write, a backup of it put back, a read that
// fails once (of a file the run read, and of one it found missing and another program then made),
// another program's rename at each step of this run's write (after the compare, as the temporary is
// flushed to a slow disk, just before it is named into place), between this run's write and its note
// of what it wrote, and the file's folder put back from a backup between a read and its note. After
// the run's last save the file holds what the other program added and every change of the run that
// the store kept; a save while the file cannot be read writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/Rms.h"
#include "game/gameplay/SaveCodec.h"
#include "host/core/Archive.h"
#include "host/core/AtomicFileForTesting.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/PlayerFile.h"
#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/core/Temporaries.h"
#include "host/core/UserDefaults.h"
#include "host/services/GameService.h"
#include "host/services/Store.h"
#include "modules/GCManager.h"
#include "tests/support/GameFixture.h"
#include "tests/support/PermissionsBind.h"
#include "tests/support/TempDir.h"
#include "vuz/platform/PersistentStorage.h"

namespace {

namespace fs = std::filesystem;
using Labels = std::set<std::string>;

host::Bytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return host::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts `bytes` at `path` as another program would: its own file renamed into place.
void PutAsAnotherProgram(const fs::path& path, const host::Bytes& bytes) {
  const fs::path made = path.string() + ".another";
  std::ofstream(made, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  fs::rename(made, path);
}

// Puts `bytes` back over the file in place, as `cp` puts a backup back.
void PutBackInPlace(const fs::path& path, const host::Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Run() {
  for (int i = 0; i < 20; ++i) host::RunLoop::Main().RunUntilIdle();
}

// One store of a file of the player's, as the table drives it.
class StoreUnderTest {
 public:
  virtual ~StoreUnderTest() = default;
  virtual fs::path Path() const = 0;
  // The store reads its file, as at the start of a run.
  virtual void Open() = 0;
  // The run's change `n` (1, 2, ...), made and saved as the store saves it; whether it was written.
  virtual bool ChangeAndSave(int n) = 0;
  // What another program that read the file as it stands now writes there: the file with its change.
  virtual host::Bytes Theirs() = 0;
  // What of the changes the file's bytes hold: "ours<n>" and "theirs".
  virtual Labels Holds(const host::Bytes& file) = 0;
  // Whether a change made while its save could not be written stays with the store for its next save
  // (true), or is refused with the save (a payment not taken, a report not recorded).
  virtual bool KeepsChangesNotWritten() const = 0;
  // Whether the file keeps every side's changes (false: the latest choice stands whole).
  virtual bool JoinsBothSides() const { return true; }
};

// The settings save: a purchase credited a change (its key in the ledger, its batteries counted).
class SettingsSave : public StoreUnderTest {
 public:
  explicit SettingsSave(testsupport::GameHost& host) : host_(host) {}
  fs::path Path() const override { return Rms::DocumentPath(Rms::SettingsName(Rms::SETTINGS_SLOT)); }
  void Open() override { Rms::LoadSettings(Rms::SETTINGS_SLOT); }
  bool ChangeAndSave(int n) override {
    ExampleGame* game = host_.game();
    if (!savefile::AddCreditedPurchase(game->creditedPurchases, Key(n), 150)) return false;
    game->batteries += 150;
    return Rms::SaveSettings(Rms::SETTINGS_SLOT);
  }
  host::Bytes Theirs() override {
    savefile::Settings s;
    std::string error;
    const host::Bytes now = ReadAll(Path());
    if (!now.empty()) {
      EXPECT_TRUE(savefile::DecodeSettings(now, s, error)) << error;
    }
    EXPECT_TRUE(savefile::AddCreditedPurchase(s.credited, Key(99), 150));
    s.batteries += 150;
    return savefile::EncodeSettings(s);
  }
  Labels Holds(const host::Bytes& file) override {
    Labels labels;
    savefile::Settings s;
    std::string error;
    if (!savefile::DecodeSettings(file, s, error)) return {"unreadable: " + error};
    for (int n = 1; n < 99; ++n)
      if (savefile::HoldsPurchase(s.credited, Key(n))) labels.insert("ours" + std::to_string(n));
    if (savefile::HoldsPurchase(s.credited, Key(99))) labels.insert("theirs");
    // Every purchase named is counted once, on the 10 batteries the file started with.
    if (s.batteries != 10 + 150 * static_cast<int32_t>(s.credited.size()))
      labels.insert("count " + std::to_string(s.batteries));
    return labels;
  }
  bool KeepsChangesNotWritten() const override { return true; }

 protected:
  static ExampleGame::PurchaseKey Key(int n) {
    ExampleGame::PurchaseKey key{};
    key[0] = static_cast<uint8_t>(n);
    key[19] = 0x5a;
    return key;
  }
  testsupport::GameHost& host_;
};

// The copy of the settings kept aside when copies met past the ledger's bound: a meeting kept a copy
// aside (a purchase credited in it). A copy kept while the one there cannot be read is kept beside it.
class KeptAside : public SettingsSave {
 public:
  explicit KeptAside(testsupport::GameHost& host) : SettingsSave(host) {}
  fs::path Path() const override {
    return SettingsSave::Path().string() + PersistentStorage::kUnmergedSuffix;
  }
  void Open() override { Rms::ForgetRun(); }
  bool ChangeAndSave(int n) override {
    savefile::Settings s;
    s.firstRun = false;
    s.batteries = 10 + 150;
    s.credited = {{Key(n), 150}};
    const std::string settings = SettingsSave::Path().string();
    return PersistentStorage::KeepUnmerged(Rms::CopyRules(), Rms::SettingsName(Rms::SETTINGS_SLOT), settings,
                                           savefile::EncodeSettings(s)) == Path().string();
  }
  bool KeepsChangesNotWritten() const override { return false; }
};

// The cloud choice: the latest choice stands whole.
class CloudChoice : public StoreUnderTest {
 public:
  fs::path Path() const override { return Rms::DocumentPath(PersistentStorage::kConfigFileName); }
  void Open() override {
    storage_ = std::make_unique<PersistentStorage>();
    storage_->ReadConfig();
  }
  bool ChangeAndSave(int n) override {
    latest_ = n;
    const bool cloud = n % 2 == 1;
    if (cloud) {
      storage_->SetCloudStorageOnly(true);
    } else {
      storage_->SetLocalStorageOnly(true);
    }
    return ReadAll(Path()) == Choice(n);
  }
  host::Bytes Theirs() override { return Choice(latest_ + 1); }
  Labels Holds(const host::Bytes& file) override {
    if (file == Choice(latest_)) return {"ours" + std::to_string(latest_)};
    return {file == Choice(latest_ + 1) ? "theirs" : "neither"};
  }
  bool KeepsChangesNotWritten() const override { return true; }
  bool JoinsBothSides() const override { return false; }

 private:
  static host::Bytes Choice(int n) { return n % 2 == 1 ? host::Bytes{1, 0} : host::Bytes{0, 1}; }
  std::unique_ptr<PersistentStorage> storage_;
  int latest_ = 0;
};

// The store's state: a payment made a change (its transaction unfinished until the game credits it).
class StoreState : public StoreUnderTest {
 public:
  explicit StoreState(fs::path folder) : folder_(std::move(folder)) {}
  fs::path Path() const override { return folder_ / host::services::Store::kStateFileName; }
  void Open() override { store_ = Make(folder_); }
  bool ChangeAndSave(int n) override {
    const size_t before = store_->UnfinishedTransactions().size();
    store_->AddPayment("pack" + std::to_string(n));
    Run();
    const auto& now = store_->UnfinishedTransactions();
    return now.size() > before && now.back().state == host::services::TransactionState::kPurchased;
  }
  host::Bytes Theirs() override {
    testsupport::TempDir scratch;
    if (fs::exists(Path())) fs::copy_file(Path(), scratch / host::services::Store::kStateFileName);
    auto other = Make(scratch.path());
    other->AddPayment("pack99");
    Run();
    return ReadAll(scratch / host::services::Store::kStateFileName);
  }
  Labels Holds(const host::Bytes& file) override {
    Labels labels;
    host::Value root;
    if (host::PropertyList::Parse(file, root) != nullptr) return {"unreadable"};
    for (const host::Value& t : root["unfinished"].asArray()) {
      if (t["state"].intValue() != static_cast<int>(host::services::TransactionState::kPurchased)) continue;
      const std::string product = t["product"].stringValue();
      labels.insert(product == "pack99" ? "theirs" : "ours" + product.substr(4));
    }
    return labels;
  }
  bool KeepsChangesNotWritten() const override { return false; }

 private:
  static std::shared_ptr<host::services::Store> Make(const fs::path& folder) {
    auto store = host::services::Store::Create(folder.string());
    for (int n = 1; n <= 99; ++n) {
      const std::string id = "pack" + std::to_string(n);
      store->AddProduct({id, "Pack", "Batteries", 0.99, "en_US", true});
    }
    return store;
  }
  fs::path folder_;
  std::shared_ptr<host::services::Store> store_;
};

// The preferences: a key set a change.
class Preferences : public StoreUnderTest {
 public:
  explicit Preferences(fs::path path) : path_(std::move(path)) {}
  fs::path Path() const override { return path_; }
  void Open() override { defaults_ = std::make_unique<host::UserDefaults>(path_.string()); }
  bool ChangeAndSave(int n) override {
    defaults_->setInteger(n, "ours" + std::to_string(n));
    return defaults_->synchronize();
  }
  host::Bytes Theirs() override {
    host::UserDefaults other(path_.string());
    other.setInteger(99, "theirs");
    host::Bytes bytes;
    EXPECT_EQ(host::PropertyList::Serialize(host::Value(other.dictionaryRepresentation()),
                                            host::PropertyListFormat::Binary, bytes),
              nullptr);
    return bytes;
  }
  Labels Holds(const host::Bytes& file) override {
    host::Value root;
    if (host::PropertyList::Parse(file, root) != nullptr) return {"unreadable"};
    Labels labels;
    for (const auto& [key, value] : root.asDictionary()) labels.insert(key);
    return labels;
  }
  bool KeepsChangesNotWritten() const override { return true; }

 private:
  fs::path path_;
  std::unique_ptr<host::UserDefaults> defaults_;
};

// The game service's record: a score reported a change.
class ServiceRecord : public StoreUnderTest {
 public:
  explicit ServiceRecord(fs::path folder) : folder_(std::move(folder)) {}
  fs::path Path() const override { return folder_ / host::services::GameService::kReportsFileName; }
  void Open() override { service_ = Make(folder_); }
  bool ChangeAndSave(int n) override {
    bool written = false;
    service_->ReportScore(n, "ours" + std::to_string(n), [&](const host::ErrorPtr& e) { written = !e; });
    Run();
    return written;
  }
  host::Bytes Theirs() override {
    testsupport::TempDir scratch;
    if (fs::exists(Path())) fs::copy_file(Path(), scratch / host::services::GameService::kReportsFileName);
    auto other = Make(scratch.path());
    other->ReportScore(99, "theirs", {});
    Run();
    return ReadAll(scratch / host::services::GameService::kReportsFileName);
  }
  Labels Holds(const host::Bytes& file) override {
    host::Value root;
    if (host::PropertyList::Parse(file, root) != nullptr) return {"unreadable"};
    Labels labels;
    for (const host::Value& s : root["scores"].asArray()) labels.insert(s["category"].stringValue());
    return labels;
  }
  bool KeepsChangesNotWritten() const override { return false; }

 private:
  static std::shared_ptr<host::services::GameService> Make(const fs::path& folder) {
    auto service = host::services::GameService::Create(folder.string(), "Ada");
    service->Authenticate();
    Run();
    return service;
  }
  fs::path folder_;
  std::shared_ptr<host::services::GameService> service_;
};

// The failed-reports cache: a report that failed a change.
class FailedReports : public StoreUnderTest {
 public:
  fs::path Path() const override { return GCManager::DocumentsFile(GCManager::kScoresCacheFile); }
  void Open() override {
    service_ = host::services::GameService::Create((Path().parent_path() / "service").string(), "Ada");
    // Nobody signs in: every report fails and is kept.
    manager_ = std::make_unique<GCManager>(service_);
  }
  bool ChangeAndSave(int n) override {
    manager_->reportScore(n, "ours" + std::to_string(n));
    Run();
    return Holds(ReadAll(Path())).count("ours" + std::to_string(n)) != 0;
  }
  host::Bytes Theirs() override {
    host::Value root;
    host::ValueArray entries;
    if (fs::exists(Path()) && host::Archive::Decode(ReadAll(Path()), root) == nullptr)
      entries = root["ScoresCache"].asArray();
    entries.emplace_back(host::ValueDictionary{{"theirs", host::Value(99)}});
    return host::Archive::Encode(host::Value(host::ValueDictionary{{"ScoresCache", host::Value(entries)}}));
  }
  Labels Holds(const host::Bytes& file) override {
    host::Value root;
    if (host::Archive::Decode(file, root) != nullptr) return {"unreadable"};
    Labels labels;
    for (const host::Value& entry : root["ScoresCache"].asArray())
      for (const auto& [category, value] : entry.asDictionary()) labels.insert(category);
    return labels;
  }
  bool KeepsChangesNotWritten() const override { return true; }

 private:
  std::shared_ptr<host::services::GameService> service_;
  std::unique_ptr<GCManager> manager_;
};

enum class Way {
  kAnotherProgramWrites,
  kBackupPutBack,
  kReadFailsOnce,
  kRenameBetweenWriteAndNote,
  kRenameAfterTheCompare,
  kRenameDuringTheSync,
  kRenameJustBeforeTheNaming,
  kFolderPutBackBetweenReadAndNote,
  kReadFailsOnceOfAFileMadeSinceItWasMissing,
};

struct Row {
  const char* store;
  Way way;
};

const char* const kWays[] = {"AnotherProgramWrites",
                             "BackupPutBack",
                             "ReadFailsOnce",
                             "RenameBetweenWriteAndNote",
                             "RenameAfterTheCompare",
                             "RenameDuringTheSync",
                             "RenameJustBeforeTheNaming",
                             "FolderPutBackBetweenReadAndNote",
                             "ReadFailsOnceOfAFileMadeSinceItWasMissing"};

// The step of the write at which each row's other program names its file into place.
host::AtomicWriteStep StepOf(Way way) {
  switch (way) {
    case Way::kRenameAfterTheCompare:
      return host::AtomicWriteStep::Create;
    case Way::kRenameDuringTheSync:
      return host::AtomicWriteStep::Sync;
    default:
      return host::AtomicWriteStep::Rename;
  }
}

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.store << ", " << kWays[static_cast<int>(row.way)];
}

std::string NameOf(const ::testing::TestParamInfo<Row>& info) {
  return std::string(info.param.store) + "_" + kWays[static_cast<int>(info.param.way)];
}

class PlayerFiles : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    host_.Start();
    const std::string store = GetParam().store;
    if (store == "Settings") {
      file_ = std::make_unique<SettingsSave>(host_);
    } else if (store == "KeptAside") {
      file_ = std::make_unique<KeptAside>(host_);
    } else if (store == "CloudChoice") {
      file_ = std::make_unique<CloudChoice>();
    } else if (store == "StoreState") {
      file_ = std::make_unique<StoreState>(dir_ / "store");
    } else if (store == "Preferences") {
      file_ = std::make_unique<Preferences>(dir_ / "prefs" / "prefs.plist");
    } else if (store == "ServiceRecord") {
      file_ = std::make_unique<ServiceRecord>(dir_ / "service");
    } else {
      file_ = std::make_unique<FailedReports>();
    }
  }
  void TearDown() override {
    host::SetAfterRenameForTesting(nullptr);
    host::SetAtWriteStepForTesting(host::AtomicWriteStep::None, nullptr);
    host::SetAfterReadForTesting(nullptr);
    host::ReleaseHoldsForTesting();
  }
  testsupport::TempDir dir_;
  testsupport::GameHost host_;
  std::unique_ptr<StoreUnderTest> file_;
};

TEST_P(PlayerFiles, TheFileKeepsWhatAnotherProgramAddedAndEveryChangeTheRunKept) {
  StoreUnderTest& f = *file_;
  // The file as this run finds it: written by an earlier run of the store.
  f.Open();
  ASSERT_TRUE(f.ChangeAndSave(1));
  f.Open();
  Labels expected = {"ours1"};
  switch (GetParam().way) {
    case Way::kAnotherProgramWrites: {
      PutAsAnotherProgram(f.Path(), f.Theirs());
      ASSERT_TRUE(f.ChangeAndSave(2));
      expected.insert({"ours2", "theirs"});
      break;
    }
    case Way::kBackupPutBack: {
      // A backup with another program's change in it, taken now, put back after the run saved twice.
      const host::Bytes backup = f.Theirs();
      ASSERT_TRUE(f.ChangeAndSave(2));
      ASSERT_TRUE(f.ChangeAndSave(3));
      PutBackInPlace(f.Path(), backup);
      ASSERT_TRUE(f.ChangeAndSave(4));
      expected.insert({"ours2", "ours3", "ours4", "theirs"});
      break;
    }
    case Way::kReadFailsOnce: {
      const host::Bytes theirs = f.Theirs();
      PutAsAnotherProgram(f.Path(), theirs);
      {
        ASSERT_EQ(chmod(f.Path().c_str(), 0), 0);
        testsupport::PermissionsBind bind;
        ASSERT_TRUE(bind.binds());
        EXPECT_FALSE(f.ChangeAndSave(2)) << "written while it could not be read";
      }
      ASSERT_EQ(chmod(f.Path().c_str(), 0600), 0);
      EXPECT_EQ(ReadAll(f.Path()), theirs) << "the file that could not be read was written over";
      // Readable again: the next save merges it, and saves go on.
      ASSERT_TRUE(f.ChangeAndSave(3)) << "one failed read stopped the file's saves";
      expected.insert({"ours3", "theirs"});
      if (f.KeepsChangesNotWritten()) expected.insert("ours2");
      break;
    }
    case Way::kRenameAfterTheCompare:
    case Way::kRenameDuringTheSync:
    case Way::kRenameJustBeforeTheNaming: {
      // Another program, which read the file as it stands, names its copy into place while the run's
      // save is under way.
      const host::Bytes theirs = f.Theirs();
      const host::AtomicWriteStep step = StepOf(GetParam().way);
      bool landed = false;
      host::SetAtWriteStepForTesting(step, [&, step](const std::string& target) {
        if (fs::path(target).filename() != f.Path().filename()) return;
        host::SetAtWriteStepForTesting(step, nullptr);
        PutAsAnotherProgram(target, theirs);
        landed = true;
      });
      ASSERT_TRUE(f.ChangeAndSave(2));
      host::SetAtWriteStepForTesting(step, nullptr);
      ASSERT_TRUE(landed) << "the save never came to the step";
      expected.insert({"ours2", "theirs"});
      break;
    }
    case Way::kFolderPutBackBetweenReadAndNote: {
      // The file's folder is put back from a backup that holds another program's copy, just after the
      // run's read of the file and before the run notes which file it read (the file read stays as it
      // was, in the folder moved away).
      const host::Bytes theirs = f.Theirs();
      bool landed = false;
      host::SetAfterReadForTesting([&](const std::string& path) {
        if (fs::path(path).filename() != f.Path().filename()) return;
        host::SetAfterReadForTesting(nullptr);
        const fs::path folder = fs::path(path).parent_path();
        const fs::path backup = folder.string() + ".backup";
        fs::copy(folder, backup, fs::copy_options::recursive);
        PutAsAnotherProgram(backup / f.Path().filename(), theirs);
        fs::rename(folder, folder.string() + ".replaced");
        fs::rename(backup, folder);
        landed = true;
      });
      // (A store that reads its file only as it saves meets the folder put back inside that save.)
      f.Open();
      ASSERT_TRUE(f.ChangeAndSave(2));
      host::SetAfterReadForTesting(nullptr);
      ASSERT_TRUE(landed) << "no read of the store took the identity of the file it read";
      expected.insert({"ours2", "theirs"});
      break;
    }
    case Way::kReadFailsOnceOfAFileMadeSinceItWasMissing: {
      // The file is gone (removed by hand) and the store reads it as missing; another program then
      // makes it, and the run's next save cannot read it. Once it reads again, the save after merges.
      fs::remove(f.Path());
      f.Open();
      const host::Bytes theirs = f.Theirs();
      PutAsAnotherProgram(f.Path(), theirs);
      {
        ASSERT_EQ(chmod(f.Path().c_str(), 0), 0);
        testsupport::PermissionsBind bind;
        ASSERT_TRUE(bind.binds());
        EXPECT_FALSE(f.ChangeAndSave(2)) << "written while it could not be read";
      }
      ASSERT_EQ(chmod(f.Path().c_str(), 0600), 0);
      EXPECT_EQ(ReadAll(f.Path()), theirs) << "the file that could not be read was written over";
      ASSERT_TRUE(f.ChangeAndSave(3))
          << "one failed read of a file the store found missing stopped its saves";
      expected = {"ours3", "theirs"};
      if (f.KeepsChangesNotWritten()) expected.insert("ours2");
      // What the run held before its file was removed may stay with it (the settings in memory do).
      if (f.Holds(ReadAll(f.Path())).count("ours1") != 0) expected.insert("ours1");
      break;
    }
    case Way::kRenameBetweenWriteAndNote: {
      const host::Bytes theirs = f.Theirs();
      host::SetAfterRenameForTesting([&](const std::string& target) {
        if (fs::path(target).filename() != f.Path().filename()) return;
        host::SetAfterRenameForTesting(nullptr);
        PutAsAnotherProgram(target, theirs);
      });
      f.ChangeAndSave(2);
      host::SetAfterRenameForTesting(nullptr);
      ASSERT_TRUE(f.ChangeAndSave(3));
      expected.insert({"ours2", "ours3", "theirs"});
      break;
    }
  }
  const Labels held = f.Holds(ReadAll(f.Path()));
  if (f.JoinsBothSides()) {
    EXPECT_EQ(held, expected) << "the file lost a side's change";
  } else {
    // The latest choice stands whole.
    EXPECT_EQ(held.size(), 1u);
    EXPECT_TRUE(held.count("ours2") || held.count("ours3") || held.count("ours4"))
        << "the run's latest choice did not stand: " << *held.begin();
  }
  // Nothing of a write is left beside the file: no temporary, nothing taken out of its place.
  for (const auto& entry : fs::directory_iterator(f.Path().parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find(host::kTemporaryMark), std::string::npos) << entry.path();
  }
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (const char* store : {"Settings", "KeptAside", "CloudChoice", "StoreState", "Preferences",
                            "ServiceRecord", "FailedReports"}) {
    for (Way way : {Way::kAnotherProgramWrites, Way::kBackupPutBack, Way::kReadFailsOnce,
                    Way::kRenameBetweenWriteAndNote, Way::kRenameAfterTheCompare, Way::kRenameDuringTheSync,
                    Way::kRenameJustBeforeTheNaming, Way::kFolderPutBackBetweenReadAndNote,
                    Way::kReadFailsOnceOfAFileMadeSinceItWasMissing}) {
      rows.push_back({store, way});
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(EveryStore, PlayerFiles, ::testing::ValuesIn(Rows()), NameOf);

}  // namespace
