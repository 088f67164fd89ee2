// The overlay's profile store: the achievement record string, parse and merge, the pair list
// handed to the service client, the profile file (unknown keys kept, a corrupt file set aside and
// replaced, one that cannot be read now left as it is, no password ever written, private mode),
// the 64-byte login limit and the high score.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "host/core/FileHoldsForTesting.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/Settings.h"
#include "host/core/StoreFile.h"
#include "net/service/PraxaClient.h"
#include "overlay/VadivOVO.h"
#include "tests/support/FillTheBound.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnreadableNow.h"

namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class ProfileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousPaths_ = host::Paths::SetCurrent(std::make_shared<host::Paths>(dir_.str()));
    AchievementManager::ResetForTests();
    vadivOVO.ResetForTests();
    Praxa_ResetForTests();
  }
  void TearDown() override {
    AchievementManager::ResetForTests();
    vadivOVO.ResetForTests();
    Praxa_ResetForTests();
    host::Paths::SetCurrent(previousPaths_);
  }
  host::ValueDictionary ReadFile() {
    host::Value root;
    EXPECT_FALSE(host::PropertyList::ReadFromFile(ConvyrSave::FilePath(), root));
    return root.asDictionary();
  }

  testsupport::TempDir dir_;
  std::shared_ptr<host::Paths> previousPaths_;
};

TEST_F(ProfileStoreTest, RecordStringOfAllLockedAndOfUnlocks) {
  vadivOVO.clearAchievements();
  EXPECT_EQ(vadivOVO.getSerializedString(), Repeat("0,", 25));
  // Unlocks keep their times in number order whatever the list order.
  auto* manager = AchievementManager::GetInstance();
  std::list<AchievementInfo> other;
  for (int i = 0; i < 25; ++i) other.push_back({i, i == 3 ? 9u : (i == 24 ? 18446744073709551615u : 0u)});
  manager->MergeAchievements(other);
  EXPECT_EQ(vadivOVO.getSerializedString(), "0,0,0,9," + Repeat("0,", 20) + "18446744073709551615,");
}

TEST_F(ProfileStoreTest, ParsingTable) {
  struct Case {
    const char* text;
    std::vector<uint64_t> values;
  } cases[] = {
      {"", {}},
      {"1,2,3,", {1, 2, 3}},
      {"1,2,3", {1, 2}},                // no trailing separator: the last value is lost
      {"5,x,7,", {5}},                  // reading stops at the first non-number
      {"18446744073709551616,1,", {}},  // too large for 64 bits
      {"7;8;", {7, 8}},                 // any one character separates
      {",1,", {}},
  };
  for (const Case& c : cases) {
    auto parsed = AchievementManager::ParseRecordString(c.text);
    std::vector<uint64_t> values;
    int expectedNumber = 0;
    for (const auto& a : parsed) {
      values.push_back(a.unlockTime);
      EXPECT_EQ(a.number, expectedNumber++);
    }
    EXPECT_EQ(values, c.values) << c.text;
  }
}

TEST_F(ProfileStoreTest, MergeKeepsTheEarliestUnlockAndListsLatestFirst) {
  vadivOVO.clearAchievements();
  // Local: achievement 3 at 9, achievement 5 at 4.
  std::list<AchievementInfo> local;
  for (int i = 0; i < 25; ++i) local.push_back({i, i == 3 ? 9u : (i == 5 ? 4u : 0u)});
  AchievementManager::GetInstance()->MergeAchievements(local);
  // The text: 3 at 5 (earlier), 5 at 0 (never clears), 7 at 2 (new).
  std::string text;
  for (int i = 0; i < 25; ++i) text += std::to_string(i == 3 ? 5 : (i == 7 ? 2 : 0)) + ",";
  vadivOVO.deserializeString(text);
  EXPECT_EQ(vadivOVO.getSerializedString(), "0,0,0,5,0,4,0,2," + Repeat("0,", 17));

  int pairs[50];
  vadivOVO.getList(pairs);
  // Latest unlock first (3 at 5, 5 at 4, 7 at 2), then the locked ones in number order.
  EXPECT_EQ(pairs[0], 3);
  EXPECT_EQ(pairs[1], 1);
  EXPECT_EQ(pairs[2], 5);
  EXPECT_EQ(pairs[4], 7);
  EXPECT_EQ(pairs[6], 0);
  EXPECT_EQ(pairs[7], 0);
  EXPECT_EQ(pairs[8], 1);
  // The service client received the same list.
  EXPECT_EQ(Praxa_getAchievNum(0), 3);
  EXPECT_EQ(Praxa_getAchievOwn(0), 1);
  EXPECT_EQ(Praxa_getAchievOwn(3), 0);
}

TEST_F(ProfileStoreTest, ShortRecordsChangeNothingButStillReachTheClient) {
  vadivOVO.clearAchievements();
  vadivOVO.deserializeString("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,");  // 24 values
  EXPECT_EQ(vadivOVO.getSerializedString(), Repeat("0,", 25));
  EXPECT_EQ(Praxa_getAchievNum(1), 1);
  // An empty local list merges nothing even from a full record.
  AchievementManager::ResetForTests();
  vadivOVO.deserializeString(Repeat("1,", 25));
  EXPECT_TRUE(AchievementManager::GetInstance()->list().empty());
}

TEST_F(ProfileStoreTest, LoginIsSavedWithoutItsPassword) {
  host::CaptureLog log;
  vadivOVO.SetConvyrLogin("ann@example.invalid", "s3cret-pw");
  EXPECT_TRUE(log.Contains("login name:ann@example.invalid"));
  host::ValueDictionary file = ReadFile();
  EXPECT_EQ(file.get("ConvyrLogin").asString(), "ann@example.invalid");
  ASSERT_TRUE(file.contains("ConvyrPassword"));
  EXPECT_EQ(file.get("ConvyrPassword").asString(), "");
  EXPECT_EQ(file.get("ConvyrFace").intValue(), 0);
  EXPECT_TRUE(file.get("ConvyrEarnedAchievements").isArray());
  EXPECT_EQ(std::string(vadivOVO.record().GetPassword()), "");
  for (const auto& line : log.lines())
    EXPECT_EQ(line.message.find("s3cret"), std::string::npos) << line.message;
  struct stat st {};
  ASSERT_EQ(stat(ConvyrSave::FilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProfileStoreTest, LoginTextsOfSixtyFourBytesAreRefused) {
  vadivOVO.SetConvyrLogin("first@example.invalid", "pw");
  const std::string fits(63, 'a'), tooLong(64, 'b');
  vadivOVO.SetConvyrLogin(tooLong.c_str(), "pw");
  vadivOVO.SetConvyrLogin("x@example.invalid", tooLong.c_str());
  vadivOVO.SetConvyrLogin(nullptr, "pw");
  EXPECT_EQ(std::string(vadivOVO.record().GetLoginName()), "first@example.invalid");
  vadivOVO.SetConvyrLogin(fits.c_str(), "pw");
  EXPECT_EQ(std::string(vadivOVO.record().GetLoginName()), fits);
  EXPECT_EQ(ReadFile().get("ConvyrLogin").asString(), fits);
}

TEST_F(ProfileStoreTest, UnknownKeysAreKeptAndACorruptFileIsSetAsideAndReplaced) {
  host::ValueDictionary existing;
  existing.set("SomethingElse", host::Value("kept"));
  ASSERT_FALSE(host::PropertyList::WriteToFile(ConvyrSave::FilePath(), host::Value(existing),
                                               host::PropertyListFormat::Xml));
  vadivOVO.setFace(4);
  host::ValueDictionary file = ReadFile();
  EXPECT_EQ(file.get("SomethingElse").asString(), "kept");
  EXPECT_EQ(file.get("ConvyrFace").intValue(), 4);

  std::ofstream(ConvyrSave::FilePath(), std::ios::trunc) << "\x01garbage not a plist";
  vadivOVO.setFace(5);
  file = ReadFile();
  EXPECT_EQ(file.size(), 1u);
  EXPECT_EQ(file.get("ConvyrFace").intValue(), 5);
  std::ifstream aside(ConvyrSave::FilePath() + ".corrupt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), std::istreambuf_iterator<char>()),
            "\x01garbage not a plist");
  // Setting the same face again writes nothing.
  std::remove(ConvyrSave::FilePath().c_str());
  vadivOVO.setFace(5);
  EXPECT_FALSE(std::ifstream(ConvyrSave::FilePath()).good());
}

// The profile reads back at the largest its writer takes: a file of exactly its bound (an unknown
// key it keeps holding the rest). One byte more is refused and the file on disk stays as it was.
TEST_F(ProfileStoreTest, TheProfileReadsBackAtTheLargestItsWriterTakes) {
  ConvyrSave save;
  auto profile = [](size_t size) {
    host::ValueDictionary d;
    d.set("ConvyrFace", host::Value(int64_t{4}));
    d.set("SomethingElse", host::Value(std::string(size, 'k')));
    return d;
  };
  const size_t size = testsupport::FillTheBound([&](size_t n) { return save.SaveDictionary(profile(n)); },
                                                ConvyrSave::FilePath(), ConvyrSave::kMaxFileBytes);
  ASSERT_GT(size, 0u);
  host::ValueDictionary back;
  ASSERT_TRUE(save.GetDictionary(back));
  EXPECT_EQ(back.get("SomethingElse").asString().size(), size);
  EXPECT_FALSE(save.SaveDictionary(profile(size + 1)));
  EXPECT_EQ(std::filesystem::file_size(ConvyrSave::FilePath()), ConvyrSave::kMaxFileBytes);
  ASSERT_TRUE(save.GetDictionary(back));
  EXPECT_EQ(back.get("SomethingElse").asString().size(), size);
}

// A profile that cannot be read when a login or a face is stored (no descriptor, no permission)
// is not taken for none: nothing is written over it, one line names it, and once it can be read
// again the next store keeps what it held.
TEST_F(ProfileStoreTest, AProfileThatCannotBeReadNowIsNotWrittenOver) {
  const std::string path = ConvyrSave::FilePath();
  for (const testsupport::UnreadableWay& way : testsupport::kUnreadableWays) {
    SCOPED_TRACE(way.name);
    if (auto why = testsupport::CannotMakeUnreadable(way)) {
      std::cout << "[ SKIPPED  ] " << way.name << ": " << *why << "\n";
      continue;
    }
    std::remove(path.c_str());
    host::ReleaseHoldsForTesting();
    vadivOVO.ResetForTests();
    host::ValueDictionary existing;
    existing.set("SomethingElse", host::Value("kept"));
    ASSERT_FALSE(host::PropertyList::WriteToFile(path, host::Value(existing), host::PropertyListFormat::Xml));
    vadivOVO.SetConvyrLogin("ann@example.invalid", "pw");
    const auto before = testsupport::FilesOf(dir_.path());

    host::CaptureLog log;
    {
      testsupport::Unreadable unreadable(way, path);
      ASSERT_TRUE(unreadable.made());
      vadivOVO.SetConvyrLogin("bob@example.invalid", "pw");
      vadivOVO.setFace(3);
    }
    EXPECT_EQ(testsupport::FilesOf(dir_.path()), before);
    size_t naming = 0;
    for (const auto& line : log.lines()) naming += line.message.find(path) != std::string::npos;
    EXPECT_EQ(naming, 1u) << log.text();
    EXPECT_TRUE(log.Contains(path + " cannot be read now")) << log.text();

    vadivOVO.setFace(4);  // readable again: read, then written with everything it held
    host::ValueDictionary file = ReadFile();
    EXPECT_EQ(file.get("SomethingElse").asString(), "kept");
    EXPECT_EQ(file.get("ConvyrFace").intValue(), 4);
    EXPECT_FALSE(std::ifstream(path + ".corrupt").good());
  }
  host::ReleaseHoldsForTesting();
}

TEST_F(ProfileStoreTest, HighScoreNeedsALogin) {
  vadivOVO.record().newHighScore = 120;
  EXPECT_EQ(vadivOVO.getHS(), 0u);
  vadivOVO.SetConvyrLogin("ann", "pw");
  EXPECT_EQ(vadivOVO.getHS(), 120u);
  EXPECT_EQ(vadivOVO.record().lastHighScore, 120);
  EXPECT_EQ(ReadFile().get("ConvyrLastHighScore").intValue(), 120);
}

TEST_F(ProfileStoreTest, FormDefaultsAndThePasswordSetting) {
  auto previous = host::Settings::SetCurrent(std::make_shared<host::Settings>());
  ZUZInterface form;
  EXPECT_EQ(form.name, "Test Name");
  EXPECT_EQ(form.password, "Eofm Vrupksyz");
  EXPECT_EQ(form.lastName, "Test Last Name");
  host::Settings::Current().Set(ZUZInterface::kPasswordSetting, "other");
  EXPECT_EQ(ZUZInterface().password, "other");
  host::Settings::SetCurrent(previous);
}

}  // namespace
