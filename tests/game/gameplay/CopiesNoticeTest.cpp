// The notice of copies that met: what each meeting of two copies of a save tells the player (this
// device's count that went down, and why; a copy of another file kept aside unmerged), and that the
// notice waits in Documents until it is told, once, whatever start reaches the menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/gameplay/CopiesNotice.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/Rms.h"
#include "game/gameplay/SaveCodec.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/Log.h"
#include "host/services/CloudKeyValueStore.h"
#include "tests/game/gameplay/LeWriter.h"
#include "tests/support/GameFixture.h"
#include "vuz/platform/PersistentStorage.h"
#include "vuz/platform/iCloudKeyValueStore.h"

namespace {

using gametest::ReadAll;
using gametest::WriteAll;
using savefile::CopiesNotice;

ExampleGame::PurchaseKey Key(int n) {
  ExampleGame::PurchaseKey k{};
  k.fill(static_cast<uint8_t>(n));
  return k;
}

host::Bytes Settings(int32_t batteries, std::vector<int> keys) {
  savefile::Settings s;
  s.batteries = batteries;
  s.firstRun = false;
  for (int n : keys) s.credited.push_back({Key(n), 150});
  return savefile::EncodeSettings(s);
}

class CopiesNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    copiesnotice::ForgetRun();
    storage_.m_bLocalStorageOnly = false;
    storage_.SetCopyRules(Rms::CopyRules());
    PersistentStorage::SetGameLoopStorage(&storage_);
    host_.Start();
  }
  void TearDown() override {
    host_.Stop();
    PersistentStorage::SetGameLoopStorage(nullptr);
    host::ReleaseHoldsForTesting();
    copiesnotice::ForgetRun();
  }
  ExampleGame* game() const { return host_.game(); }
  std::string Doc(const std::string& name) const { return host_.documents() + "/" + name; }
  std::string NoticeFile() const { return Doc(savefile::kCopiesNoticeFile); }

  testsupport::GameHost host_;
  PersistentStorage storage_;
};

// Another device went on from this one's copy (the copy last synced) and spent batteries: its copy,
// made on top of this one's, stands with its count, and the player is to be told the count went from
// 500 to 200. The notice is on disk before the menu: a start that ends first (a new run here) leaves it,
// the next menu takes it whole, once, and it is gone from Documents.
TEST_F(CopiesNoticeTest, ACountThatWentDownAtALoadIsToldAtTheNextMenuOnceWhateverStartReachesIt) {
  game()->batteries = 500;
  game()->creditedPurchases = {{Key(1), 150}};
  ASSERT_TRUE(Rms::SaveSettings(59));
  // The other device's copy, made on top of the one synced: one purchase more, batteries spent.
  host::services::CloudKeyValueStore& cloud = host::services::CloudKeyValueStore::Default();
  ASSERT_EQ(cloud.SetValue("save59.rms", iCloudKeyValueStore::EntryOf(Settings(200, {1, 2}), 40)), nullptr);
  Rms::LoadSettings(59);
  EXPECT_EQ(game()->batteries, 200) << "the newer copy's count does not stand";
  EXPECT_EQ(game()->creditedPurchases.size(), 2u);
  CopiesNotice waiting;
  std::string error;
  ASSERT_TRUE(savefile::DecodeCopiesNotice(ReadAll(NoticeFile()), waiting, error)) << error;
  EXPECT_EQ(waiting, (CopiesNotice{savefile::kCountFollowsNewer, 500, 200}));
  EXPECT_FALSE(std::filesystem::exists(Doc("save59.rms.unmerged"))) << "nothing was lost to keep aside";

  // The start ends before its menu; the next one's menu tells it.
  Rms::ForgetRun();
  EXPECT_EQ(copiesnotice::Take(), (CopiesNotice{savefile::kCountFollowsNewer, 500, 200}));
  EXPECT_FALSE(std::filesystem::exists(NoticeFile()));
  EXPECT_EQ(copiesnotice::Take(), CopiesNotice{}) << "told twice in a run";
  Rms::ForgetRun();
  EXPECT_EQ(copiesnotice::Take(), CopiesNotice{}) << "told again at a later start";
}

// What one meeting, or several before the menu, tells: a settings count that went down (the kind kept
// aside with it says why; none: the newer copy stands with its count), nothing when it did not, and a copy
// of another file kept aside because no merge could be made. Meetings before the menu make one notice:
// from the first count to the last, saying a copy was kept aside when one was.
TEST_F(CopiesNoticeTest, EachMeetingTellsWhatItTookOfThisDevice) {
  struct Meeting {
    const char* name;
    host::Bytes own;
    host::Bytes stands;
    int keptAside;  // -1: none
  };
  struct Row {
    const char* what;
    std::vector<Meeting> meetings;
    CopiesNotice told;
  };
  savefile::Achievement records[savefile::kAchievementRecords];
  const host::Bytes achievements = savefile::EncodeAchievements(records);
  const Row rows[] = {
      {"the newer copy's count",
       {{"save59.rms", Settings(500, {1}), Settings(300, {1, 2}), -1}},
       {savefile::kCountFollowsNewer, 500, 300}},
      {"purchases past the file's room",
       {{"save59.rms", Settings(500, {1}), Settings(300, {2}), savefile::kShortOfRoom}},
       {savefile::kShortOfRoom, 500, 300}},
      {"no merge, the newer whole",
       {{"save59.rms", Settings(500, {}), Settings(20, {}), savefile::kNotMerged}},
       {savefile::kNotMerged, 500, 20}},
      {"a count that went up", {{"save59.rms", Settings(300, {}), Settings(500, {}), -1}}, {}},
      {"purchases past the room, the count up",
       {{"save59.rms", Settings(300, {1}), Settings(500, {2}), savefile::kShortOfRoom}},
       {}},
      {"another file's copy kept aside unmerged",
       {{"achieve.rms", achievements, achievements, savefile::kNotMerged}},
       {savefile::kNotMerged, -1, -1}},
      {"the settings kept aside unmerged, the count the same",
       {{"save59.rms", Settings(300, {}), Settings(300, {}), savefile::kNotMerged}},
       {savefile::kNotMerged, -1, -1}},
      {"two meetings",
       {{"save59.rms", Settings(500, {1}), Settings(300, {1, 2}), -1},
        {"save59.rms", Settings(300, {1, 2}), Settings(200, {3}), savefile::kShortOfRoom}},
       {savefile::kShortOfRoom, 500, 200}},
      {"a copy kept aside, then the newer's count",
       {{"save59.rms", Settings(500, {1}), Settings(300, {2}), savefile::kShortOfRoom},
        {"save59.rms", Settings(300, {2}), Settings(250, {2, 3}), -1}},
       {savefile::kShortOfRoom, 500, 250}},
      {"the count's notice says more than another file's",
       {{"save59.rms", Settings(500, {1}), Settings(300, {1, 2}), -1},
        {"achieve.rms", achievements, achievements, savefile::kNotMerged}},
       {savefile::kCountFollowsNewer, 500, 300}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(NoticeFile());
    copiesnotice::ForgetRun();
    for (const Meeting& m : row.meetings) {
      if (m.keptAside >= 0) copiesnotice::NoteKeptAside(m.name, m.keptAside);
      copiesnotice::NoteMet(m.name, m.own, m.stands);
    }
    copiesnotice::ForgetRun();  // told at the next start's menu
    EXPECT_EQ(copiesnotice::Take(), row.told);
    EXPECT_FALSE(std::filesystem::exists(NoticeFile()));
  }
}

// A notice file that is not what its writer writes is set aside and tells nothing; the writer writes
// no notice its reader would refuse.
TEST_F(CopiesNoticeTest, ANoticeFileOfAnotherFormIsSetAsideAndTellsNothing) {
  WriteAll(NoticeFile(), {3, 1, 2});
  host::CaptureLog log;
  EXPECT_EQ(copiesnotice::Take(), CopiesNotice{});
  EXPECT_TRUE(std::filesystem::exists(NoticeFile() + ".corrupt")) << log.text();
  EXPECT_TRUE(log.Contains("copies notice of another size")) << log.text();
  for (const CopiesNotice& refused :
       {CopiesNotice{1, -1, -1}, CopiesNotice{3, 5, -1}, CopiesNotice{3, -2, -2}})
    EXPECT_TRUE(savefile::EncodeCopiesNotice(refused).empty()) << refused.kind << " " << refused.before;
}

}  // namespace
