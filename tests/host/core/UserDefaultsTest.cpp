#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

#include "host/core/AtomicFile.h"
#include "host/core/AtomicFileForTesting.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/StoreFile.h"
#include "host/core/Temporaries.h"
#include "host/core/UserDefaults.h"
#include "tests/support/CopiesNamedIn.h"
#include "tests/support/HostilePlists.h"
#include "tests/support/MisreadPlists.h"
#include "tests/support/PermissionsBind.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnreadableNow.h"
#include "tests/support/UnwritablePlists.h"

namespace host {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class UserDefaultsTest : public ::testing::Test {
 protected:
  void TearDown() override { SetAtomicWriteFailureForTesting(AtomicWriteStep::None); }
  std::string PrefsPath() const { return (dir_ / "Library" / "Preferences" / "app.plist").string(); }
  testsupport::TempDir dir_;
};

TEST_F(UserDefaultsTest, TypedGettersConvertLikeThePlatform) {
  auto d = UserDefaults::InMemory();
  d->setObject(Value("12 birds"), "text");
  d->setInteger(42, "int");
  d->setDouble(2.75, "double");
  d->setBool(true, "flag");
  d->setObject(Value("yes"), "yesText");
  d->setObject(Value::Data(Bytes{1, 2}), "blob");
  d->setObject(Value(ValueDictionary{{"a", Value(1)}}), "dict");
  d->setObject(Value(ValueArray{Value("ja")}), "languages");

  struct Case {
    const char* key;
    std::optional<std::string> string;
    int64_t integer;
    double real;
    bool flag;
  };
  const Case cases[] = {
      {"text", "12 birds", 12, 12.0, true},  {"int", "42", 42, 42.0, true},
      {"double", "2.75", 2, 2.75, true},     {"flag", "1", 1, 1.0, true},
      {"yesText", "yes", 0, 0.0, true},      {"blob", std::nullopt, 0, 0.0, false},
      {"dict", std::nullopt, 0, 0.0, false}, {"missing", std::nullopt, 0, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(d->stringForKey(c.key), c.string);
    EXPECT_EQ(d->integerForKey(c.key), c.integer);
    EXPECT_DOUBLE_EQ(d->doubleForKey(c.key), c.real);
    EXPECT_EQ(d->boolForKey(c.key), c.flag);
  }
  EXPECT_EQ(d->dataForKey("blob"), (Bytes{1, 2}));
  EXPECT_FALSE(d->dataForKey("text"));
  EXPECT_EQ(d->dictionaryForKey("dict")->get("a").intValue(), 1);
  EXPECT_FALSE(d->dictionaryForKey("languages"));
  EXPECT_EQ(d->arrayForKey("languages")->at(0).asString(), "ja");
  EXPECT_FALSE(d->arrayForKey("dict"));
  EXPECT_TRUE(d->objectForKey("missing").isNull());
}

TEST_F(UserDefaultsTest, NullRemovesAndRegisteredDefaultsAnswerUnsetKeys) {
  auto d = UserDefaults::InMemory();
  d->registerDefaults(ValueDictionary{{"VelmoraOptOutStatus", Value(false)}, {"volume", Value(int64_t{7})}});
  EXPECT_EQ(d->integerForKey("volume"), 7);
  d->setInteger(3, "volume");
  EXPECT_EQ(d->integerForKey("volume"), 3);
  d->setObject(Value(), "volume");
  EXPECT_EQ(d->integerForKey("volume"), 7) << "removing a key uncovers its registered default";
  EXPECT_TRUE(d->dictionaryRepresentation().empty()) << "registered defaults are not stored";
  d->setObject(Value("x"), "FBFirstName");
  d->removeObjectForKey("FBFirstName");
  EXPECT_FALSE(d->stringForKey("FBFirstName"));
}

TEST_F(UserDefaultsTest, SynchronizeSavesAPrivateFileThatReopens) {
  {
    UserDefaults d(PrefsPath());
    d.setObject(Value("abc"), "VelmoraGID");
    d.setObject(Value::Date(1.6e9), "lastPing");
    d.setInteger(-9, "score");
    EXPECT_FALSE(fs::exists(PrefsPath())) << "nothing is written before synchronize";
    ASSERT_TRUE(d.synchronize());
  }
  EXPECT_EQ(ModeOf(PrefsPath()), 0600u);
  EXPECT_EQ(ModeOf(fs::path(PrefsPath()).parent_path()), 0700u);

  UserDefaults again(PrefsPath());
  EXPECT_EQ(again.stringForKey("VelmoraGID"), "abc");
  EXPECT_TRUE(again.objectForKey("lastPing").isDate());
  EXPECT_DOUBLE_EQ(again.objectForKey("lastPing").asDate(), 1.6e9);
  EXPECT_EQ(again.integerForKey("score"), -9);
  EXPECT_EQ(again.lastError(), nullptr);
}

TEST_F(UserDefaultsTest, DamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
  struct Case {
    const char* name;
    std::string content;
  };
  Bytes array;
  ASSERT_EQ(PropertyList::Serialize(Value(ValueArray{Value(1)}), PropertyListFormat::Binary, array), nullptr);
  const Case cases[] = {
      {"garbage", "this is not a property list"},
      {"truncated binary", "bplist00\xd1\x01\x02"},
      {"root not a dictionary", std::string(array.begin(), array.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const fs::path path = dir / "prefs.plist";
    std::ofstream(path, std::ios::binary) << c.content;

    CaptureLog log;
    UserDefaults d(path.string());
    EXPECT_TRUE(d.dictionaryRepresentation().empty());
    EXPECT_NE(d.lastError(), nullptr);
    EXPECT_TRUE(log.Contains("kept as " + path.string() + ".corrupt", "UserDefaults")) << log.text();
    EXPECT_EQ(Slurp(path.string() + ".corrupt"), c.content);

    d.setBool(true, "fresh");
    ASSERT_TRUE(d.synchronize());
    EXPECT_TRUE(UserDefaults(path.string()).boolForKey("fresh"));
    EXPECT_EQ(Slurp(path.string() + ".corrupt"), c.content) << "the damaged copy survives the next save";
  }
}

TEST_F(UserDefaultsTest, HostileListsAreRefusedAndMovedAsideLikeOtherDamage) {
  for (const testsupport::HostilePlist& hostile : testsupport::HostilePlists()) {
    SCOPED_TRACE(hostile.name);
    testsupport::TempDir dir;
    const fs::path path = dir / "prefs.plist";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(hostile.bytes.data()),
               static_cast<std::streamsize>(hostile.bytes.size()));
    CaptureLog log;
    UserDefaults d(path.string());
    EXPECT_TRUE(d.dictionaryRepresentation().empty());
    ASSERT_NE(d.lastError(), nullptr);
    // Refused for what it expands to, or before that for its size (larger than any list written).
    EXPECT_TRUE(d.lastError()->code() == PropertyList::kTooDeep || d.lastError()->code() == EFBIG)
        << d.lastError()->description();
    EXPECT_TRUE(fs::exists(path.string() + ".corrupt"));
    EXPECT_FALSE(fs::exists(path));
  }
}

TEST_F(UserDefaultsTest, AFolderInTheFilesPlaceIsSetAsideLikeOtherDamage) {
  const fs::path path = dir_ / "prefs.plist";
  fs::create_directory(path);  // no file of ours
  std::ofstream(path / "inside") << "keep me";
  CaptureLog log;
  UserDefaults d(path.string());
  EXPECT_EQ(d.readOutcome(), ReadOutcome::kDamaged);
  ASSERT_NE(d.lastError(), nullptr);
  EXPECT_EQ(d.lastError()->code(), EISDIR);
  EXPECT_EQ(Slurp(path.string() + ".corrupt/inside"), "keep me");
  d.setBool(true, "fresh");
  EXPECT_TRUE(d.synchronize());
  EXPECT_TRUE(UserDefaults(path.string()).boolForKey("fresh"));
}

// A file that cannot be read now (no permission, or no descriptor to open it with) is neither
// moved nor written in that run: the store runs on its registered defaults and the run's own
// values, in memory, says so in one line, and the next store that can read the file finds every
// value it held.
TEST_F(UserDefaultsTest, AFileThatCannotBeReadNowIsNeverWrittenThatRun) {
  for (const testsupport::UnreadableWay& way : testsupport::kUnreadableWays) {
    SCOPED_TRACE(way.name);
    ReleaseHoldsForTesting();
    testsupport::TempDir dir;
    const fs::path path = dir / "prefs.plist";
    {
      UserDefaults first(path.string());
      first.setInteger(41, "sessions");
      first.setBool(true, "optedOut");
      ASSERT_TRUE(first.synchronize());
    }
    const std::string before = Slurp(path);
    CaptureLog log;
    std::unique_ptr<UserDefaults> d;
    {
      testsupport::Unreadable unreadable(way, path);
      ASSERT_TRUE(unreadable.made());
      d = std::make_unique<UserDefaults>(path.string());
      EXPECT_EQ(d->readOutcome(), ReadOutcome::kCannotReadNow);
      EXPECT_TRUE(d->dictionaryRepresentation().empty());
      d->registerDefaults({{"sessions", Value(0)}});
      EXPECT_EQ(d->integerForKey("sessions"), 0) << "the registered default stands in";
      d->setInteger(d->integerForKey("sessions") + 1, "sessions");
      EXPECT_EQ(d->integerForKey("sessions"), 1) << "the run's value lives in memory";
      EXPECT_FALSE(d->synchronize());
      ASSERT_NE(d->lastError(), nullptr);
      EXPECT_EQ(d->lastError()->code(), EBUSY);
    }
    EXPECT_FALSE(d->synchronize()) << "not on any later try either";
    EXPECT_EQ(Slurp(path), before);
    EXPECT_FALSE(fs::exists(path.string() + ".corrupt"));
    ASSERT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_TRUE(log.Contains(path.string() + " cannot be read now", "UserDefaults")) << log.text();

    UserDefaults later(path.string());
    EXPECT_EQ(later.readOutcome(), ReadOutcome::kRead);
    EXPECT_EQ(later.integerForKey("sessions"), 41);
    EXPECT_TRUE(later.boolForKey("optedOut"));
  }
  ReleaseHoldsForTesting();
}

TEST_F(UserDefaultsTest, ValuesAPropertyListCannotHoldAreRefusedAndDoNotBlockSaves) {
  // Nested as deep as a list may be on its own, and so one level too deep under its key.
  Value deepest(int64_t{1});
  for (int i = 0; i < PropertyList::kMaxDepth; ++i) deepest = Value(ValueArray{deepest});
  ASSERT_EQ(PropertyList::CheckWritable(deepest), nullptr);
  struct Case {
    const char* what;
    std::string key;
    Value value;
  };
  const Case cases[] = {
      {"a null in an array", "withNull", Value(ValueArray{Value(1), Value()})},
      {"a date far in the future", "farFuture", Value::Date(1e11)},
      {"the first second an int32 of seconds since 2001 holds", "firstSecond",
       Value::Date(PropertyList::kDateOffset + std::numeric_limits<int32_t>::min())},
      {"a string that is not UTF-8", "latin1", Value("caf\xE9")},
      {"a NUL in a string", "withNul", Value(std::string("a\0b", 3))},
      {"a key that is not UTF-8", testsupport::unwritableplist::kFlippedCountKey, Value(int64_t{7})},
      {"a key with a NUL", std::string("launch\0Count", 12), Value(int64_t{7})},
      {"nesting too deep under its key", "deep", deepest},
  };
  UserDefaults d(PrefsPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureLog log;
    d.setObject(c.value, c.key);
    EXPECT_TRUE(d.objectForKey(c.key).isNull());
    EXPECT_EQ(log.Count(LogLevel::kWarning), 1u) << log.text();
  }
  EXPECT_TRUE(d.dictionaryRepresentation().empty());
  d.setInteger(1, "ok");
  EXPECT_TRUE(d.synchronize());
  EXPECT_EQ(UserDefaults(PrefsPath()).integerForKey("ok"), 1);
}

// The other way: a file holding a value the store could not write back (bytes of its own file
// changed, as a flipped bit changes them) is damaged. It is set aside whole with one line, the
// store starts empty, and its saves go on.
TEST_F(UserDefaultsTest, AFileHoldingAValueTheStoreCannotWriteBackIsSetAsideAndSavesGoOn) {
  const std::vector<testsupport::UnwritablePlist> lists = testsupport::UnwritablePlists(
      {{"VLSessionCount", Value(int64_t{41})}, {"VelmoraOptOutStatus", Value(true)}});
  ASSERT_EQ(lists.size(), 8u);
  for (const testsupport::UnwritablePlist& list : lists) {
    SCOPED_TRACE(list.name);
    testsupport::TempDir dir;
    const fs::path path = dir / "prefs.plist";
    const std::string bytes(list.bytes.begin(), list.bytes.end());
    std::ofstream(path, std::ios::binary) << bytes;
    CaptureLog log;
    UserDefaults d(path.string());
    EXPECT_EQ(d.readOutcome(), ReadOutcome::kDamaged);
    EXPECT_TRUE(d.dictionaryRepresentation().empty());
    EXPECT_EQ(Slurp(path.string() + ".corrupt"), bytes);
    ASSERT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_TRUE(log.Contains(path.string() + " is damaged", "UserDefaults")) << log.text();
    d.setInteger(1, "launchCount");
    EXPECT_TRUE(d.synchronize()) << (d.lastError() ? d.lastError()->description() : "");
    d.setInteger(2, "launchCount");
    EXPECT_TRUE(d.synchronize()) << "and the next";
    EXPECT_EQ(UserDefaults(path.string()).integerForKey("launchCount"), 2);
    EXPECT_EQ(log.lines().size(), 1u) << log.text();
  }
}

// A file that a lenient reader would read as other than it holds (two keys merged into one, a number
// changed) is set aside whole with one line, never read and saved back as a different list; the
// store starts empty and saves again.
TEST_F(UserDefaultsTest, AFileAReaderCouldTakeAsOtherThanItHoldsIsSetAsideWhole) {
  const std::vector<testsupport::MisreadPlist> lists = testsupport::MisreadPlists();
  ASSERT_FALSE(lists.empty());
  for (const testsupport::MisreadPlist& list : lists) {
    SCOPED_TRACE(list.name);
    testsupport::TempDir dir;
    const fs::path path = dir / "skyvexer.plist";
    const std::string bytes(list.bytes.begin(), list.bytes.end());
    std::ofstream(path, std::ios::binary) << bytes;
    CaptureLog log;
    UserDefaults d(path.string());
    EXPECT_EQ(d.readOutcome(), ReadOutcome::kDamaged)
        << "read as " << Value(d.dictionaryRepresentation()).description();
    EXPECT_TRUE(d.dictionaryRepresentation().empty());
    EXPECT_EQ(Slurp(path.string() + ".corrupt"), bytes);
    ASSERT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_TRUE(log.Contains(path.string() + " is damaged", "UserDefaults")) << log.text();
    d.setInteger(3, "launchCount");
    EXPECT_TRUE(d.synchronize()) << (d.lastError() ? d.lastError()->description() : "");
    EXPECT_EQ(UserDefaults(path.string()).dictionaryRepresentation(),
              (ValueDictionary{{"launchCount", Value(int64_t{3})}}));
  }
}

// A list whose tags carry attributes that XML allows (a default namespace, xml:lang, a prefix declared
// and used, a value with references) is the store's like any other: read, not set aside, and saved back
// as the store writes it.
TEST_F(UserDefaultsTest, AListWhoseTagsCarryWellFormedAttributesIsRead) {
  const std::string list =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<plist version=\"1.0\" xmlns=\"http://www.example.com/plist-1.0\" xml:lang=\"en\" "
      "xmlns:n=\"urn:notes\">\n<dict n:by=\"Tom &amp; Jerry\">\n\t<key "
      "xml:space=\"preserve\">launchCount</key>\n"
      "\t<integer title=\"&lt;3 &#65;\">2</integer>\n</dict>\n</plist>\n";
  const fs::path path = dir_ / "skyvexer.plist";
  std::ofstream(path, std::ios::binary) << list;
  CaptureLog log;
  UserDefaults d(path.string());
  EXPECT_EQ(d.readOutcome(), ReadOutcome::kRead) << log.text();
  EXPECT_EQ(d.integerForKey("launchCount"), 2);
  EXPECT_FALSE(fs::exists(path.string() + ".corrupt")) << log.text();
  d.setInteger(3, "launchCount");
  ASSERT_TRUE(d.synchronize()) << (d.lastError() ? d.lastError()->description() : "");
  EXPECT_EQ(UserDefaults(path.string()).integerForKey("launchCount"), 3);
}

// A value that would take the store's file past its bound is not kept, with one line: the key
// keeps what it held, and every later save goes on. The bound is the whole file's: a value that
// fits alone is refused beside what the store already holds, and taken once room is made.
TEST_F(UserDefaultsTest, AValueThatWouldTakeTheFilePastItsBoundIsRefusedAndSavesGoOn) {
  const size_t bound = PropertyList::kMaxFileBytes;
  UserDefaults d(PrefsPath());
  d.setObject(Value("small reply"), "reply");
  d.setInteger(1, "launchCount");
  ASSERT_TRUE(d.synchronize());
  {
    CaptureLog log;
    d.setObject(Value(std::string(bound + (1u << 20), 'r')), "reply");  // one 5 MiB server reply
    EXPECT_TRUE(d.stringForKey("reply") == "small reply") << "the reply was kept";
    ASSERT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_TRUE(log.Contains("value for \"reply\" not stored", "UserDefaults")) << log.text();
    EXPECT_TRUE(log.Contains("more than the " + std::to_string(bound), "UserDefaults")) << log.text();
  }
  d.setInteger(2, "launchCount");
  EXPECT_TRUE(d.synchronize()) << (d.lastError() ? d.lastError()->description() : "");
  EXPECT_EQ(UserDefaults(PrefsPath()).integerForKey("launchCount"), 2);
  EXPECT_EQ(UserDefaults(PrefsPath()).stringForKey("reply"), "small reply");

  // Three quarters of the bound kept, then half of it under another key: refused; in the first
  // key's place it fits.
  const std::string threeQuarters(bound / 4 * 3, 'a'), half(bound / 2, 'b');
  d.setObject(Value(threeQuarters), "first");
  ASSERT_TRUE(d.stringForKey("first") == threeQuarters);
  {
    CaptureLog log;
    d.setObject(Value(half), "second");
    EXPECT_TRUE(d.objectForKey("second").isNull());
    EXPECT_EQ(log.lines().size(), 1u) << log.text();
  }
  d.setInteger(3, "launchCount");
  EXPECT_TRUE(d.synchronize()) << (d.lastError() ? d.lastError()->description() : "");
  d.setObject(Value(half), "first");
  EXPECT_TRUE(d.stringForKey("first") == half);
  EXPECT_TRUE(d.synchronize());
  UserDefaults reread(PrefsPath());
  EXPECT_TRUE(reread.stringForKey("first") == half);
  EXPECT_EQ(reread.integerForKey("launchCount"), 3);
}

TEST_F(UserDefaultsTest, FailedSaveKeepsValuesAndTheOldFile) {
  UserDefaults d(PrefsPath());
  d.setInteger(1, "level");
  ASSERT_TRUE(d.synchronize());
  d.setInteger(2, "level");
  SetAtomicWriteFailureForTesting(AtomicWriteStep::Rename);
  {
    CaptureLog log;
    EXPECT_FALSE(d.synchronize());
    EXPECT_TRUE(log.Contains("cannot save")) << log.text();
  }
  ASSERT_NE(d.lastError(), nullptr);
  EXPECT_EQ(d.integerForKey("level"), 2);
  EXPECT_EQ(UserDefaults(PrefsPath()).integerForKey("level"), 1);

  SetAtomicWriteFailureForTesting(AtomicWriteStep::None);
  EXPECT_TRUE(d.synchronize()) << "still dirty: the next synchronize writes";
  EXPECT_EQ(UserDefaults(PrefsPath()).integerForKey("level"), 2);
  EXPECT_EQ(d.lastError(), nullptr);
}

TEST_F(UserDefaultsTest, StandardLivesInThePreferencesOfTheCurrentPaths) {
  auto oldPaths = Paths::SetCurrent(std::make_shared<Paths>(dir_.str(), "/bundle"));
  auto oldStandard = UserDefaults::SetStandard(nullptr);
  UserDefaults::Standard().setObject(Value("u1"), "com.ostrel.appclouduser");
  EXPECT_TRUE(UserDefaults::Standard().synchronize());
  EXPECT_EQ(UserDefaults::Standard().path(),
            dir_.str() + "/Library/Preferences/" + UserDefaults::kStandardFileName);
  EXPECT_TRUE(fs::exists(UserDefaults::Standard().path()));

  auto memory = UserDefaults::InMemory();
  UserDefaults::SetStandard(memory);
  EXPECT_EQ(&UserDefaults::Standard(), memory.get());
  EXPECT_TRUE(memory->synchronize());
  EXPECT_TRUE(memory->path().empty());

  UserDefaults::SetStandard(oldStandard);
  Paths::SetCurrent(oldPaths);
}

// Two stores on one file (a second program on the data folder, or the file put back from a backup):
// no save writes over what its store did not read or write. The keys each store set or removed since
// it last read or wrote the file are applied over what the other wrote; the keys it did not touch
// keep the other's values, and the store goes on with the result.
// Two other programs each name their own copy of the file over it during one save, one at each of its
// namings: the save meets both, each merged into what the one before it made, and keeps the keys of both
// and its own.
TEST_F(UserDefaultsTest, TwoCopiesNamedInDuringOneSaveKeepTheirKeysBoth) {
  const std::string path = (dir_ / "prefs.plist").string();
  {
    UserDefaults made(path);
    made.setObject(Value("kept"), "shared");
    ASSERT_TRUE(made.synchronize());
  }
  UserDefaults store(path);
  store.setObject(Value("mine"), "mine");
  std::vector<Bytes> copies;
  for (const char* key : {"first other's", "second other's"}) {
    Bytes bytes;
    ASSERT_EQ(PropertyList::Serialize(Value(ValueDictionary{{"shared", Value("kept")}, {key, Value(key)}}),
                                      PropertyListFormat::Binary, bytes),
              nullptr);
    copies.push_back(std::move(bytes));
  }
  {
    testsupport::CopiesNamedIn others("prefs.plist", copies);
    ASSERT_TRUE(store.synchronize());
    ASSERT_EQ(others.named(), 2u);
  }
  for (const bool fromTheFile : {false, true}) {
    const ValueDictionary held =
        fromTheFile ? UserDefaults(path).dictionaryRepresentation() : store.dictionaryRepresentation();
    SCOPED_TRACE(fromTheFile ? "the file" : "the store");
    for (const char* key : {"shared", "mine", "first other's", "second other's"})
      EXPECT_NE(held.find(key), nullptr) << key << " was lost";
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1)
      << "a copy met was left beside the file";
}

// A run killed while it held another program's preferences left them beside the file to be met. That
// copy was made from an older file than the one there (the killed run's), and lacks keys of it: the next
// start's save keeps them, adds the copy's own and its own change, and the copy is gone.
TEST_F(UserDefaultsTest, ACopyLeftToBeMetIsMergedWithNoKeyItLacksTakenForRemoved) {
  const std::string path = (dir_ / "prefs.plist").string();
  {
    UserDefaults killed(path);
    killed.setObject(Value("kept"), "shared");
    killed.setObject(Value("mine"), "the killed run's");
    ASSERT_TRUE(killed.synchronize());
  }
  const fs::path left = dir_ / (std::string(".prefs.plist") + kCopyToMeetMark + "0-0-Ab12Cd");
  ASSERT_EQ(PropertyList::WriteToFile(
                left.string(),
                Value(ValueDictionary{{"shared", Value("kept")}, {"the other program's", Value("theirs")}}),
                PropertyListFormat::Binary),
            nullptr);
  UserDefaults next(path);
  next.setObject(Value("later"), "the next run's");
  ASSERT_TRUE(next.synchronize());
  const ValueDictionary held = UserDefaults(path).dictionaryRepresentation();
  for (const char* key : {"shared", "the killed run's", "the other program's", "the next run's"})
    EXPECT_NE(held.find(key), nullptr) << key << " was lost";
  EXPECT_FALSE(fs::exists(left)) << "the copy met is still there";
}

TEST_F(UserDefaultsTest, TwoStoresOnOneFileKeepTheKeysEachChanged) {
  const std::string path = (dir_ / "prefs.plist").string();
  {
    UserDefaults made(path);
    made.setObject(Value("kept"), "shared");
    made.setObject(Value("first's to remove"), "old");
    made.setObject(Value("second's to change"), "counter");
    ASSERT_TRUE(made.synchronize());
  }
  UserDefaults first(path);
  UserDefaults second(path);
  second.setObject(Value(int64_t{2}), "counter");
  second.setObject(Value("second's"), "second");
  ASSERT_TRUE(second.synchronize());
  first.setObject(Value("first's"), "first");
  first.removeObjectForKey("old");
  CaptureLog log;
  ASSERT_TRUE(first.synchronize());
  EXPECT_TRUE(log.Contains("is not the file this run last read or wrote")) << log.text();
  const ValueDictionary expected{{"shared", Value("kept")},
                                 {"counter", Value(int64_t{2})},
                                 {"second", Value("second's")},
                                 {"first", Value("first's")}};
  auto same = [&](const ValueDictionary& got) {
    if (got.size() != expected.size()) return false;
    for (const auto& [key, value] : expected) {
      const Value* held = got.find(key);
      if (held == nullptr || !(*held == value)) return false;
    }
    return true;
  };
  EXPECT_TRUE(same(UserDefaults(path).dictionaryRepresentation()))
      << "the file lost what the other store set";
  EXPECT_TRUE(same(first.dictionaryRepresentation())) << "the store did not go on with the merge";
  // The other store's next save keeps the first's changes too.
  second.setObject(Value(int64_t{3}), "counter");
  ASSERT_TRUE(second.synchronize());
  const ValueDictionary now = UserDefaults(path).dictionaryRepresentation();
  ASSERT_NE(now.find("first"), nullptr);
  EXPECT_EQ(now.find("old"), nullptr) << "a key the first removed came back";
  EXPECT_EQ(now.find("counter")->intValue(), 3);
  // And the first's next merge, against what it wrote last (its merge), leaves the counter it did not
  // change since as the second set it.
  first.setObject(Value("first's again"), "first");
  ASSERT_TRUE(first.synchronize());
  const ValueDictionary last = UserDefaults(path).dictionaryRepresentation();
  EXPECT_EQ(last.find("counter")->intValue(), 3) << "the first wrote its unchanged value over the second's";
  EXPECT_EQ(last.find("first")->asString(), "first's again");
  EXPECT_EQ(last.find("second")->asString(), "second's");
}

// What the two programs last shared moves on with each merge: a key the other program added (which
// this store then merged) and later removed stays removed at this store's next merge, though this
// store still holds it as it merged it.
TEST_F(UserDefaultsTest, AKeyTheOtherProgramAddedAndLaterRemovedStaysRemoved) {
  const std::string path = (dir_ / "prefs.plist").string();
  UserDefaults first(path);
  UserDefaults second(path);
  second.setObject(Value("the other's"), "added");
  ASSERT_TRUE(second.synchronize());
  first.setObject(Value("first's"), "first");
  ASSERT_TRUE(first.synchronize());
  ASSERT_EQ(first.objectForKey("added"), Value("the other's")) << "the first did not merge the other's key";
  second.removeObjectForKey("added");
  ASSERT_TRUE(second.synchronize());
  ASSERT_EQ(UserDefaults(path).objectForKey("added"), Value()) << "the other's removal was not written";
  first.setObject(Value("first's again"), "first");
  ASSERT_TRUE(first.synchronize());
  EXPECT_EQ(Value(UserDefaults(path).dictionaryRepresentation()).description(),
            Value(ValueDictionary{{"first", Value("first's again")}}).description())
      << "a key the other program removed came back";
  EXPECT_TRUE(first.objectForKey("added").isNull())
      << "the store goes on with a key the other removed: " << first.objectForKey("added").description();
}

// A set writes nothing: the file holds what the last synchronize() wrote until the next, however many
// keys the store holds. And a set is refused exactly where the write would be: a value past the values
// a list holds, or text that takes the file past its bound (ASCII text in a string that is not all
// ASCII, which the file holds as UTF-16, twice its bytes).
TEST_F(UserDefaultsTest, SetsWriteNothingAndAreRefusedWhereTheWriteWouldBe) {
  UserDefaults d(PrefsPath());
  for (int n = 0; n < 3000; ++n) d.setInteger(n, "key." + std::to_string(n));
  ASSERT_TRUE(d.synchronize());
  const std::string written = Slurp(PrefsPath());
  d.setInteger(-1, "key.7");
  d.setObject(Value("new"), "key.new");
  d.removeObjectForKey("key.8");
  EXPECT_EQ(Slurp(PrefsPath()), written) << "a set or a removal wrote the file";
  EXPECT_EQ(d.integerForKey("key.7"), -1);
  EXPECT_EQ(d.objectForKey("key.8"), Value());
  EXPECT_EQ(d.integerForKey("key.9"), 9) << "the removal moved another key";
  d.setInteger(-9, "key.9");
  EXPECT_EQ(d.integerForKey("key.9"), -9);
  ASSERT_TRUE(d.synchronize());
  UserDefaults reread(PrefsPath());
  EXPECT_EQ(reread.dictionaryRepresentation(), d.dictionaryRepresentation());
  EXPECT_EQ(reread.dictionaryRepresentation().size(), 3000u);

  {
    SCOPED_TRACE("values");
    // The dictionary and two values a key: as many keys as a list holds values for (all but one), then
    // one more.
    const int most = static_cast<int>((PropertyList::kMaxValues - 1) / 2);
    UserDefaults full((dir_ / "full.plist").string());
    for (int n = 0; n < most; ++n) full.setInteger(n, std::to_string(n));
    ASSERT_EQ(full.dictionaryRepresentation().size(), static_cast<size_t>(most));
    CaptureLog log;
    full.setInteger(1, "one more");
    EXPECT_TRUE(full.objectForKey("one more").isNull()) << "a key past the values a list holds was kept";
    EXPECT_TRUE(log.Contains("not stored")) << log.text();
    full.setObject(Value(ValueArray{Value(1), Value(2)}), "0");
    EXPECT_FALSE(full.objectForKey("0").isArray()) << "a value of three in the place of one was kept";
    full.setObject(Value(ValueArray{Value(1)}), "1");
    EXPECT_TRUE(full.objectForKey("1").isArray())
        << "a value of two in the place of one, at the bound, was refused";
    full.setInteger(-1, "0");
    EXPECT_EQ(full.integerForKey("0"), -1);
    EXPECT_TRUE(full.synchronize()) << (full.lastError() ? full.lastError()->description() : "");
  }

  auto text = [](size_t characters) {
    std::string t = "\xC3\xA9";
    t.resize(characters + 1, 'x');
    return Value(std::move(t));
  };
  auto fits = [&](size_t characters) {
    Bytes bytes;
    return PropertyList::Serialize(Value(ValueDictionary{{"wide", text(characters)}}),
                                   PropertyListFormat::Binary, bytes) == nullptr &&
           bytes.size() <= PropertyList::kMaxFileBytes;
  };
  // (Each character two bytes of the file, and less than 128 bytes besides.)
  size_t most = (PropertyList::kMaxFileBytes - 128) / 2, past = PropertyList::kMaxFileBytes / 2;
  ASSERT_TRUE(fits(most));
  ASSERT_FALSE(fits(past));
  while (past - most > 1) (fits((most + past) / 2) ? most : past) = (most + past) / 2;
  for (const size_t characters : {most, most + 1}) {
    SCOPED_TRACE(std::to_string(characters) + " characters");
    const fs::path file = dir_ / ("near" + std::to_string(characters) + ".plist");
    UserDefaults near(file.string());
    CaptureLog log;
    near.setObject(text(characters), "wide");
    EXPECT_EQ(near.objectForKey("wide").isString(), characters == most) << log.text();
    EXPECT_TRUE(near.synchronize()) << (near.lastError() ? near.lastError()->description() : "");
    if (characters == most) {
      EXPECT_EQ(UserDefaults(file.string()).objectForKey("wide"), text(characters));
    }
  }
}

// A file put in the store's place that cannot be read now is not written over.
TEST_F(UserDefaultsTest, AFileReplacedByOneThatCannotBeReadNowIsNotWrittenOver) {
  testsupport::PermissionsBind bind;
  ASSERT_TRUE(bind.binds());
  const fs::path path = dir_ / "prefs.plist";
  UserDefaults store(path.string());
  store.setObject(Value("mine"), "key");
  ASSERT_TRUE(store.synchronize());
  fs::remove(path);
  std::ofstream(path) << "another program's";
  fs::permissions(path, fs::perms::none);
  store.setObject(Value("mine again"), "key");
  EXPECT_FALSE(store.synchronize());
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Slurp(path), "another program's");
  ReleaseHoldsForTesting();
}

}  // namespace
}  // namespace host
