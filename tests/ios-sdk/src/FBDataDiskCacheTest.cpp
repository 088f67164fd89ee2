// FBDataDiskCache and FBCacheIndex: bodies by URL, replacement, trimming on seeded databases,
// write-back on eviction, literal fragments, hostile rows and damaged databases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "SocialTestSupport.h"
#include "host/core/StoreFile.h"
#include "host/crypto/Uuid.h"
#include "ios-sdk/src/FBDataDiskCache.h"
#include "tests/support/PermissionsBind.h"
#include "tests/support/UnreadableNow.h"

using namespace fbsdk;
namespace fs = std::filesystem;

namespace {

// Unsigned 32-bit, which holds the sums used here: 12 * MiB is 12582912 and 64 * MiB is 67108864.
constexpr uint32_t MiB = 1024 * 1024;

// One cache_index row as Seed writes it. The fields are put in as given, valid or not, so a test
// can describe rows that a cache would not write itself. An empty key becomes a NULL key.
struct Row {
  std::string uuid;
  std::string key;
  double accessTime;
  // What the row claims, not the length of the file: Seed writes at most 16 bytes however large
  // this is. It is signed so that a test can also claim a negative size.
  int64_t size;
};

// The helpers look at cache.db through SQLite connections of their own and at the data files
// through the filesystem, not through the cache under test. The cache does its disk work in the
// background, so a test calls waitForPendingWork before it uses them; otherwise a row or file may
// not be there yet, or not yet be gone.
class FBDataDiskCacheTest : public ::testing::Test {
 protected:
  // The fixture does not prepare this folder. Tests that put something in it first create it
  // themselves, and the others leave that to the cache, which also has to manage after remove_all
  // has taken the folder away.
  std::string folder() const { return env.dir().str() + "/seeded"; }

  // Writes cache.db with the rows (and data files of the given sizes for valid uuids).
  void Seed(const std::vector<Row>& rows, bool files = true) {
    fs::create_directories(folder());
    sqlite3* db = nullptr;
    // An ASSERT can stand here because Seed returns void. A failure leaves Seed but not the test
    // that called it, which goes on with whatever was written.
    ASSERT_EQ(sqlite3_open((folder() + "/cache.db").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS cache_index (uuid TEXT, key TEXT PRIMARY KEY, access_time REAL, "
                 "file_size INTEGER)",
                 nullptr, nullptr, nullptr);
    for (const Row& r : rows) {
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(db, "INSERT INTO cache_index VALUES (?, ?, ?, ?)", -1, &s, nullptr);
      // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the binding does not
      // depend on how long the row's string lives.
      sqlite3_bind_text(s, 1, r.uuid.c_str(), -1, SQLITE_TRANSIENT);
      // SQLite allows NULL in a primary key that is not INTEGER, so the insert below succeeds and
      // the cache meets a row without a key.
      if (r.key.empty())
        sqlite3_bind_null(s, 2);
      else
        sqlite3_bind_text(s, 2, r.key.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(s, 3, r.accessTime);
      sqlite3_bind_int64(s, 4, r.size);
      EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
      sqlite3_finalize(s);
      // The name check keeps Seed from writing outside the folder when a uuid is really a path,
      // and the size limits keep absurd claims from getting a file. A row that claims 4 MiB gets a
      // file of 16 bytes, since min(4 MiB, 16) is 16, so seeding large caches stays cheap.
      if (files && FBCacheIndex::isValidFileName(r.uuid) && r.size >= 0 && r.size < 64 * MiB)
        std::ofstream(folder() + "/" + r.uuid)
            << std::string(static_cast<size_t>(std::min<int64_t>(r.size, 16)), 'd');
    }
    sqlite3_close(db);
  }

  // Returns the keys in SQLite's default byte order, the order std::sort gives strings, so results
  // compare directly with a sorted vector. A NULL key shows as "<null>". If the table cannot be
  // read, the statement stays null, the first step is no SQLITE_ROW, and the list is empty.
  std::vector<std::string> KeysInDatabase() {
    std::vector<std::string> keys;
    sqlite3* db = nullptr;
    sqlite3_open((folder() + "/cache.db").c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT key FROM cache_index ORDER BY key", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
      keys.push_back(sqlite3_column_text(s, 0) ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0))
                                               : "<null>");
    sqlite3_finalize(s);
    sqlite3_close(db);
    return keys;
  }

  // Returns -1 when no row has the key. Access times written by the tests and the cache are
  // positive, so -1 cannot be mistaken for one.
  double AccessTimeInDatabase(const std::string& key) {
    sqlite3* db = nullptr;
    sqlite3_open((folder() + "/cache.db").c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT access_time FROM cache_index WHERE key = ?", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    const double t = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_double(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return t;
  }

  // The data files in the folder (UUID names) and their sizes.
  std::map<std::string, uint64_t> DataFiles() {
    // Keyed by file name, so cache.db, its journal and stray files such as notes.txt are left out,
    // and a test with one body can take its name from begin().
    std::map<std::string, uint64_t> files;
    for (const auto& e : fs::directory_iterator(folder()))
      if (FBCacheIndex::isValidFileName(e.path().filename().string()))
        files[e.path().filename().string()] = fs::file_size(e.path());
    return files;
  }
  // A file that cannot be opened reads as an empty string, not as an error, so a comparison with
  // non-empty content fails as it should.
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Sums real file lengths, while currentDiskUsage follows the sizes in the rows. The two agree
  // when the cache wrote the bodies itself, but not for files made by Seed, which are shorter than
  // their rows claim.
  uint64_t DataBytes() {
    uint64_t total = 0;
    for (const auto& [name, size] : DataFiles()) total += size;
    return total;
  }

  // Makes a file or folder that cannot be removed or moved until Unpin: immutable for the superuser, whom
  // permissions do not bind, else in a folder that cannot be written.
  static bool Pin(const std::string& file) {
    // Mode 0500 still lets the folder be listed and entered, but no entry can be created, renamed
    // or removed. This binds every file in the folder, not just the one named, while the immutable
    // flag binds that one alone.
    if (geteuid() != 0) return chmod(fs::path(file).parent_path().c_str(), 0500) == 0;
    return SetImmutable(file, true);
  }
  // Must take the same branch as Pin, so the effective user may not change between the two calls.
  static void Unpin(const std::string& file) {
    if (geteuid() != 0)
      chmod(fs::path(file).parent_path().c_str(), 0700);
    else
      SetImmutable(file, false);
  }
  static bool SetImmutable(const std::string& file, bool on) {
    // Read-only, because the pinned path may be a folder, which cannot be opened for writing. The
    // flag calls need no more than that.
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // Fails on a filesystem without inode flags. Pin then returns false and the test can skip
    // itself.
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // The flags are read first and only one bit is changed, since FS_IOC_SETFLAGS replaces the
    // whole set and would otherwise clear the file's other flags.
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
  }

  // Makes fixed names that pass for UUIDs, so a test can name a row's file in advance. U(3) gives
  // 00000000-0000-4000-8000-000000000003: 36 characters and the terminator, which fit in 40.
  static std::string U(int n) {
    char text[40];
    snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
  }

  // Owns the folder that everything here lives under. The caches are locals of the test bodies, so
  // they are gone before this member is destroyed.
  socialtest::ClientEnvironment env;
};

}  // namespace

// The inner block ends the first cache, so its memory is gone and the second one can answer only
// from the file and row left on disk.
TEST_F(FBDataDiskCacheTest, StoresAndReadsBackFromMemoryAndDisk) {
  {
    FBDataDiskCache cache(folder());
    ASSERT_TRUE(cache.cacheIndex());
    EXPECT_FALSE(cache.dataForURL("https://x.example/a"));
    cache.setData(host::Bytes{1, 2, 3}, "https://x.example/a");
    EXPECT_EQ(cache.dataForURL("https://x.example/a"), (host::Bytes{1, 2, 3}));
    cache.waitForPendingWork();
    EXPECT_EQ(cache.cacheIndex()->currentDiskUsage(), 3u);
    // Removing a URL that was never stored must not touch the total, so it stays at 3 bytes.
    cache.removeDataForUrl("https://never.example/");
    cache.waitForPendingWork();
    EXPECT_EQ(cache.cacheIndex()->currentDiskUsage(), 3u);
  }
  // The 3 bytes of usage expected below are also taken from the database, as this object has
  // stored nothing itself.
  FBDataDiskCache reopened(folder());
  EXPECT_EQ(reopened.dataForURL("https://x.example/a"), (host::Bytes{1, 2, 3}));
  reopened.waitForPendingWork();
  EXPECT_EQ(reopened.cacheIndex()->currentDiskUsage(), 3u);
  reopened.removeDataForUrl("https://x.example/a");
  reopened.waitForPendingWork();
  EXPECT_FALSE(reopened.dataForURL("https://x.example/a"));
  EXPECT_EQ(reopened.cacheIndex()->currentDiskUsage(), 0u);
}

// Works on the index directly, without the memory cache in front. Each store writes a file under a
// new name, so replacing a key has to remove the old file as well as change the row.
TEST_F(FBDataDiskCacheTest, StoringOverAKeyReplacesFileRowAndSize) {
  FBDataDiskCache cache(folder());
  FBCacheIndex& index = *cache.cacheIndex();
  const std::string first = index.storeFileForKey("k", host::Bytes(100, 'a'));
  cache.waitForPendingWork();
  ASSERT_TRUE(fs::exists(folder() + "/" + first));
  const std::string second = index.storeFileForKey("k", host::Bytes(40, 'b'));
  cache.waitForPendingWork();
  EXPECT_NE(first, second);
  EXPECT_FALSE(fs::exists(folder() + "/" + first));
  EXPECT_TRUE(fs::exists(folder() + "/" + second));
  // 40 and not 140: the 100 bytes of the replaced file are taken off when the new size is added.
  EXPECT_EQ(index.currentDiskUsage(), 40u);
  EXPECT_EQ(KeysInDatabase(), std::vector<std::string>{"k"});
}

// A body served from memory needs no read from disk, yet it must count as used, or trimming would
// treat a popular entry as old. The new access time is held in memory and reaches the database
// when the entry is evicted, so the test forces an eviction and reads the row.
TEST_F(FBDataDiskCacheTest, MemoryHitsStillRegisterAnAccess) {
  FBDataDiskCache cache(folder());
  cache.setData(host::Bytes{9}, "u");
  cache.waitForPendingWork();
  const double stored = AccessTimeInDatabase("u");
  // The clock stands still 500 seconds ahead of the real time. Little real time passes between the
  // store and this line, hence the tolerance of 1 second in the comparison below.
  auto clock = std::make_shared<host::ManualClock>(0.0, fbsdk::FBUtility::now() + 500.0);
  FBUtility::setClockForTesting(clock);
  EXPECT_TRUE(cache.dataForURL("u"));  // from memory
  // With room for one entry, storing "v" has to push out "u".
  cache.cacheIndex()->setEntryCacheCountLimit(1);
  cache.setData(host::Bytes{8}, "v");  // evicts "u", which is written back
  cache.waitForPendingWork();
  EXPECT_NEAR(AccessTimeInDatabase("u") - stored, 500.0, 1.0);
  // The clock is shared by the process, so it is put back for the tests that follow. The checks
  // above are EXPECTs, which do not return early and skip this.
  FBUtility::setClockForTesting(nullptr);
}

// Each case seeds 12 MiB and adds one byte, and trimming goes from the oldest entry as long as the
// running total stays within a target. The first case drops "a" at 4 MiB but not "b", which would
// make 6; the last keeps "a" at 5 MiB. So the target is at least 4 MiB and below 5 MiB. The first
// two cases end at 8 MiB + 1 byte, and the last stays over the budget at 12 MiB + 1 byte.
TEST_F(FBDataDiskCacheTest, TrimTargetsOnSeededDatabases) {
  const struct {
    const char* name;
    std::vector<Row> rows;
    std::vector<std::string> remaining;
  } cases[] = {
      {"oldest up to the target",
       {{U(1), "a", 1, 4 * MiB}, {U(2), "b", 2, 2 * MiB}, {U(3), "c", 3, 3 * MiB}, {U(4), "d", 4, 3 * MiB}},
       {"b", "c", "d", "new"}},
      {"equal access times do not count each other",
       {{U(1), "a", 1, 2 * MiB}, {U(2), "b", 1, 2 * MiB}, {U(3), "c", 3, 8 * MiB}},
       {"c", "new"}},
      {"an oversize oldest entry trims nothing",
       {{U(1), "a", 1, 5 * MiB}, {U(2), "b", 2, 4 * MiB}, {U(3), "c", 3, 3 * MiB}},
       {"a", "b", "c", "new"}},
  };
  for (const auto& c : cases) {
    // Removes the folder of the case before, whose cache was destroyed at the end of its round. On
    // the first round there is nothing to remove, which is no error.
    fs::remove_all(folder());
    Seed(c.rows);
    FBDataDiskCache cache(folder());
    cache.waitForPendingWork();
    // The total comes from the sizes in the rows: the seeded files hold just 16 bytes each.
    ASSERT_EQ(cache.cacheIndex()->currentDiskUsage(), 12 * MiB) << c.name;
    cache.setData(host::Bytes{1}, "new");  // 12 MiB + 1 byte over a 10 MiB budget
    cache.waitForPendingWork();
    std::vector<std::string> expected = c.remaining;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(KeysInDatabase(), expected) << c.name;
    // Starts at 1 for the single byte stored as "new". In the first case 2 + 3 + 3 MiB are added,
    // which makes 8388609.
    uint64_t usage = 1;
    for (const Row& r : c.rows) {
      const bool kept = std::find(expected.begin(), expected.end(), r.key) != expected.end();
      // The row and the file must share one fate: a row without its file would be a broken entry,
      // and a file without its row would take space that the total does not count.
      EXPECT_EQ(fs::exists(folder() + "/" + r.uuid), kept) << c.name << " " << r.key;
      if (kept) usage += static_cast<uint64_t>(r.size);
    }
    EXPECT_EQ(cache.cacheIndex()->currentDiskUsage(), usage) << c.name;
  }
}

TEST_F(FBDataDiskCacheTest, HostileRowsAreDroppedWithoutTouchingFiles) {
  // The file lies beside the cache folder, exactly where the first row's uuid leads when it is
  // joined to the folder's path. If the cache used that uuid as a file name, a removal would
  // delete it.
  fs::create_directories(env.dir().str() + "/outside");
  const std::string victim = env.dir().str() + "/outside/victim";
  std::ofstream(victim) << "keep me";
  // In turn: a path that climbs out of the folder, an absolute path, a NULL key, a negative size,
  // a size of 2^40 bytes, which does not fit in 32 bits, and one proper row. Seed writes no files
  // here, so the body of "good" is made by hand with the 4 bytes its row claims.
  Seed({{"../outside/victim", "k1", 1, 10},
        {"/etc/passwd", "k2", 1, 10},
        {U(3), "", 1, 10},
        {U(4), "k4", 1, -5},
        {U(5), "k5", 1, int64_t{1} << 40},
        {U(6), "good", 1, 4}},
       false);
  std::ofstream(folder() + "/" + U(6)) << "body";
  FBDataDiskCache cache(folder());
  for (const char* key : {"k1", "k2", "k4", "k5"}) EXPECT_FALSE(cache.dataForURL(key)) << key;
  // A null session is a valid argument and must leave "good" in place.
  cache.removeDataForSession(nullptr);
  // The fragment occurs in k1, k2, k4 and k5 but not in "good", so the removal path also meets the
  // bad rows while the proper one has to survive it.
  cache.cacheIndex()->removeEntries(std::string("k"), false);
  cache.waitForPendingWork();
  EXPECT_EQ(cache.dataForURL("good"), (host::Bytes{'b', 'o', 'd', 'y'}));
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_TRUE(fs::exists("/etc/passwd"));
  const std::vector<std::string> keys = KeysInDatabase();
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "k1"), 0);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "k4"), 0);
}

// Both characters are wildcards in an SQL LIKE pattern, where "%" alone would match each key.
// Taken literally, "%" removes "a%b" and "A%B", "_" removes "a_b", and "axb" is left.
TEST_F(FBDataDiskCacheTest, FragmentsMatchLiterally) {
  FBDataDiskCache cache(folder());
  for (const char* key : {"a%b", "axb", "a_b", "A%B"}) cache.setData(host::Bytes{1}, key);
  cache.waitForPendingWork();
  cache.cacheIndex()->removeEntries(std::string("%"), false);
  cache.cacheIndex()->removeEntries(std::string("_"), false);
  cache.cacheIndex()->removeEntries(std::nullopt, true);  // nothing
  cache.waitForPendingWork();
  EXPECT_EQ(KeysInDatabase(), std::vector<std::string>{"axb"});
}

// Keys carry a digest of the access token instead of the token itself, so removal has to compute
// the same digest from the session's token to find them. The picture goes too, although its key
// names no token; what stays is the request made with another token.
TEST_F(FBDataDiskCacheTest, SessionRemovalUsesTheTokenDigest) {
  FBSession::setDefaultAppID(std::string("4242"));
  FBSessionPtr session = FBSession::initWithAppID(std::nullopt, std::nullopt, std::nullopt,
                                                  FBSessionTokenCachingStrategy::nullCacheInstance());
  // Gives the session the token "TOK", whose digest the keys below are built from.
  session->openFromAccessTokenData(
      std::make_shared<FBAccessTokenData>("TOK", std::nullopt, 4.0e9, FBLoginTypeNativeApp, 0.0), nullptr);
  const std::string digest = FBDataDiskCache::tokenDigest("TOK");
  EXPECT_EQ(digest.size(), 64u);
  FBDataDiskCache cache(folder());
  cache.setData(host::Bytes{1}, "FBRequestCache://c/https://g/me?access_token=" + digest);
  cache.setData(host::Bytes{1},
                "FBRequestCache://c/https://g/me?access_token=" + FBDataDiskCache::tokenDigest("OTHER"));
  cache.setData(host::Bytes{1}, "https://cdn.example/picture");
  cache.waitForPendingWork();
  cache.removeDataForSession(session.get());
  cache.waitForPendingWork();
  EXPECT_EQ(KeysInDatabase(), std::vector<std::string>{"FBRequestCache://c/https://g/me?access_token=" +
                                                       FBDataDiskCache::tokenDigest("OTHER")});
}

TEST_F(FBDataDiskCacheTest, DamagedDatabasesAreMadeAnew) {
  const struct {
    const char* name;
    // Used as it stands by the first two cases; the last two build their databases in the loop,
    // chosen by name. The random bytes contain a zero, so their string is made with an explicit
    // length of 14, without which it would end at that zero.
    std::string content;
  } cases[] = {
      {"random bytes", std::string("\x13\x37\xfe\x00\x01garbage\xff\x10", 14) + std::string(5000, '\x7f')},
      {"text file", "this is not a database at all\n"},
      {"wrong table", ""},
      {"truncated", ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder());
    fs::create_directories(folder());
    // A body from before the damage. The new database has no row for it, so it must be removed, or
    // it would take space uncounted.
    std::ofstream(folder() + "/" + U(9)) << "old body";
    if (std::string(c.name) == "wrong table") {
      sqlite3* db = nullptr;
      sqlite3_open((folder() + "/cache.db").c_str(), &db);
      // A sound SQLite file with a table of the right name but none of the expected columns.
      // CREATE TABLE IF NOT EXISTS would accept it, so the fault shows when the columns are used.
      sqlite3_exec(db, "CREATE TABLE cache_index (something TEXT)", nullptr, nullptr, nullptr);
      sqlite3_close(db);
    } else if (std::string(c.name) == "truncated") {
      std::vector<Row> rows;
      // The keys alone come to more than 60000 bytes, so the database spans many pages, and
      // cutting it in half loses pages that its header still counts.
      for (int i = 0; i < 300; ++i)
        rows.push_back({U(100 + i), "key" + std::to_string(i) + std::string(200, 'k'), 1.0 * i, 10});
      Seed(rows, false);
      fs::resize_file(folder() + "/cache.db", fs::file_size(folder() + "/cache.db") / 2);
    } else {
      std::ofstream(folder() + "/cache.db", std::ios::binary) << c.content;
    }
    // Read before the cache opens, since opening moves the damaged file aside.
    const std::string damaged = ReadAll(folder() + "/cache.db");
    // Has to exist before the cache does: the replacement happens, and is logged, while the cache
    // is being opened.
    host::CaptureLog log;
    FBDataDiskCache cache(folder());
    ASSERT_TRUE(cache.cacheIndex()) << c.name;
    EXPECT_TRUE(log.Contains("made anew")) << c.name;
    // The damaged database is kept beside the new one, byte for byte.
    EXPECT_TRUE(log.Contains("kept as " + folder() + "/cache.db.corrupt")) << c.name;
    // Compared inside EXPECT_TRUE, so a mismatch does not print thousands of binary bytes.
    EXPECT_TRUE(ReadAll(folder() + "/cache.db.corrupt") == damaged) << c.name;
    EXPECT_FALSE(fs::exists(folder() + "/" + U(9))) << c.name;
    cache.setData(host::Bytes{4, 2}, "after");
    cache.waitForPendingWork();
    // Opened while the first cache still exists. Finding the body shows that the new database is
    // readable to a fresh connection and is not made anew a second time.
    FBDataDiskCache reopened(folder());
    EXPECT_EQ(reopened.dataForURL("after"), (host::Bytes{4, 2})) << c.name;
  }
}

// Here the database is sound when the cache opens and is spoilt under its open connection, so the
// damage surfaces in an ordinary read, and recovery has to work from there too.
TEST_F(FBDataDiskCacheTest, DamageFoundLaterAlsoMakesTheDatabaseAnew) {
  FBDataDiskCache cache(folder());
  // Leaves at most one index entry in memory, so looking up "key3" later has to go to the
  // database.
  cache.cacheIndex()->setEntryCacheCountLimit(1);
  for (int i = 0; i < 50; ++i) cache.setData(host::Bytes{static_cast<uint8_t>(i)}, "key" + std::to_string(i));
  cache.waitForPendingWork();
  // Shrinks the memory cache as well; a body still held there would be returned without the read
  // that is meant to find the damage.
  cache.setCacheSizeMemory(1);
  {
    // Opening for both reading and writing keeps the file from being truncated. It is overwritten
    // in place at its old length, so the cache's connection goes on using the very file that is
    // now garbage.
    std::fstream db(folder() + "/cache.db", std::ios::in | std::ios::out | std::ios::binary);
    const std::string garbage(static_cast<size_t>(fs::file_size(folder() + "/cache.db")), '\xa5');
    db.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  host::CaptureLog log;
  EXPECT_FALSE(cache.dataForURL("key3"));  // the read finds the damage
  EXPECT_TRUE(log.Contains("made anew"));
  cache.setData(host::Bytes{7, 7}, "fresh");
  cache.waitForPendingWork();
  EXPECT_EQ(cache.dataForURL("fresh"), (host::Bytes{7, 7}));
  EXPECT_EQ(KeysInDatabase(), std::vector<std::string>{"fresh"});
  // The total starts again with the new database: 2 bytes for "fresh", with nothing carried over
  // from the 50 bodies stored before.
  EXPECT_EQ(cache.cacheIndex()->currentDiskUsage(), 2u);
}

// A lock is a passing state and not damage. If it were treated as damage, a database in use
// elsewhere would be set aside and its bodies lost. The same cache object must also recover once
// the lock is gone, without being opened again.
TEST_F(FBDataDiskCacheTest, ADatabaseLockedAtOpenIsLeftWholeAndUsedOnceFree) {
  const std::string url = "https://x.example/a";
  std::string file;
  {
    FBDataDiskCache cache(folder());
    cache.setData(host::Bytes{1, 2, 3}, url);
    cache.waitForPendingWork();
    // One body was stored, so the first name in the map is its file.
    file = DataFiles().begin()->first;
  }
  // Another connection holds the database while the cache opens.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open((folder() + "/cache.db").c_str(), &holder), SQLITE_OK);
  // An exclusive transaction keeps other connections from reading as well as writing, so both the
  // lookup and the store below run into it.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  host::CaptureLog log;
  FBDataDiskCache cache(folder());
  ASSERT_TRUE(cache.cacheIndex());
  EXPECT_FALSE(cache.dataForURL(url));                      // the call fails after the wait
  cache.setData(host::Bytes{4, 5}, "https://x.example/b");  // no row can be written: its file goes
  cache.waitForPendingWork();
  EXPECT_TRUE(log.Contains("locked by another connection"));
  EXPECT_FALSE(log.Contains("made anew"));
  EXPECT_TRUE(fs::exists(folder() + "/" + file));
  // Just the first body: the file for "b" was removed again when its row could not be written.
  EXPECT_EQ(DataFiles().size(), 1u);

  ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  // Read through the cache that was opened during the lock, which shows that it tries the database
  // again.
  EXPECT_EQ(cache.dataForURL(url), (host::Bytes{1, 2, 3}));
  cache.setData(host::Bytes{6}, "https://x.example/c");
  cache.waitForPendingWork();
  EXPECT_EQ(KeysInDatabase(), (std::vector<std::string>{url, "https://x.example/c"}));
  EXPECT_EQ(DataFiles().size(), 2u);
  // 3 bytes for the first body and 1 for "c"; "b" has no row and is not counted.
  EXPECT_EQ(cache.cacheIndex()->currentDiskUsage(), 4u);
  EXPECT_FALSE(log.Contains("made anew"));
}

TEST_F(FBDataDiskCacheTest, ADatabaseEmptiedOrDeletedWhileOpenIsMadeAnewAndTheBudgetHolds) {
  // Ten bodies of 1024 bytes fill this exactly, so the 29 stored after the damage must cause
  // trimming in the new database.
  constexpr uint32_t kBudget = 10 * 1024;
  const host::Bytes body(1024, 'b');
  const struct {
    const char* name;
    // Run while the cache holds the database open. On POSIX systems a deleted or renamed file
    // stays usable through an open descriptor, so for the last two cases writes could go on
    // succeeding in a file that is no longer at the path. The cache has to notice that.
    std::function<void(const std::string& db)> damage;
  } cases[] = {
      {"emptied", [](const std::string& db) { fs::resize_file(db, 0); }},
      {"table dropped by another connection",
       [](const std::string& db) {
         // A second connection is enough: the file stays a sound database, and just the table
         // disappears from under the cache.
         sqlite3* other = nullptr;
         sqlite3_open(db.c_str(), &other);
         EXPECT_EQ(sqlite3_exec(other, "DROP TABLE cache_index", nullptr, nullptr, nullptr), SQLITE_OK);
         sqlite3_close(other);
       }},
      {"deleted", [](const std::string& db) { fs::remove(db); }},
      {"moved", [](const std::string& db) { fs::rename(db, db + ".moved"); }},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder());
    host::CaptureLog log;
    {
      FBDataDiskCache cache(folder());
      cache.cacheIndex()->setDiskCapacity(kBudget);
      for (int i = 0; i < 3; ++i) cache.setData(body, "before" + std::to_string(i));
      cache.waitForPendingWork();
      c.damage(folder() + "/cache.db");
      // Waiting after each store lets it finish its row and any trimming before the next one
      // begins, so the newest body, "after28", can be expected to stay.
      for (int i = 0; i < 29; ++i) {
        cache.setData(body, "after" + std::to_string(i));
        cache.waitForPendingWork();
      }
      EXPECT_TRUE(log.Contains("made anew")) << c.name;
      const std::vector<std::string> keys = KeysInDatabase();
      EXPECT_NE(std::find(keys.begin(), keys.end(), "after28"), keys.end()) << c.name;
      EXPECT_LE(cache.cacheIndex()->currentDiskUsage(), kBudget) << c.name;
      // Equality shows that the bodies stored before the damage, whose rows are lost, do not
      // linger on disk uncounted.
      EXPECT_EQ(DataBytes(), cache.cacheIndex()->currentDiskUsage()) << c.name;
    }
    // Files that a killed run wrote without their rows, and a file that is not cache.
    for (int i = 0; i < 29; ++i)
      std::ofstream(folder() + "/" + host::crypto::Uuid::Random().ToString()) << std::string(1024, 'o');
    std::ofstream(folder() + "/notes.txt") << "not a data file";
    // 29 files without rows and at least the body of "after28" are there now, so the total is more
    // than 29 KiB, nearly three times the budget.
    ASSERT_GT(DataBytes(), 29u * 1024) << c.name;
    FBDataDiskCache reopened(folder());
    reopened.cacheIndex()->setDiskCapacity(kBudget);
    reopened.waitForPendingWork();
    // The files without rows have valid UUID names, so it is the missing row that marks them for
    // removal. notes.txt has no such name and is left alone.
    EXPECT_LE(DataBytes(), kBudget) << c.name;
    EXPECT_EQ(DataBytes(), reopened.cacheIndex()->currentDiskUsage()) << c.name;
    EXPECT_TRUE(fs::exists(folder() + "/notes.txt")) << c.name;
    EXPECT_EQ(reopened.dataForURL("after28"), body) << c.name;
  }
}

TEST_F(FBDataDiskCacheTest, ADatabaseThatCannotBeReplacedIsReportedSoAndUsedOnceItCan) {
  // A folder in its place is no database, and it cannot be moved aside.
  fs::create_directories(folder() + "/cache.db/inside");
  std::ofstream(folder() + "/" + U(7)) << "old body";
  // Declared before the guard below, which keeps a pointer to it, so it is destroyed after the
  // guard has used it.
  const std::string pinned = folder() + "/cache.db";
  if (!Pin(pinned)) GTEST_SKIP() << "no way here to make a file that cannot be moved";
  // Unpinned however the test ends, so that its folder can go.
  std::unique_ptr<const std::string, void (*)(const std::string*)> unpin(
      &pinned, [](const std::string* f) { Unpin(*f); });
  host::CaptureLog log;
  FBDataDiskCache cache(folder());
  ASSERT_TRUE(cache.cacheIndex());
  EXPECT_TRUE(log.Contains("could not be replaced"));
  EXPECT_FALSE(log.Contains("made anew"));
  EXPECT_FALSE(cache.dataForURL("k"));
  cache.setData(host::Bytes{1}, "k");
  cache.waitForPendingWork();
  EXPECT_EQ(DataFiles().size(), 1u);  // only the old one: no row names the new one
  // Runs Unpin now and leaves the guard empty, so it does not run again at the end of the test.
  unpin.reset();
  // This store makes the cache try again to replace the database, with no reopening. "k" does not
  // come back: its row could not be written, and its store is not repeated.
  cache.setData(host::Bytes{2, 2}, "k2");
  cache.waitForPendingWork();
  EXPECT_EQ(KeysInDatabase(), std::vector<std::string>{"k2"});
  EXPECT_EQ(DataBytes(), 2u);  // the unnamed old body went when the index opened
  EXPECT_EQ(cache.cacheIndex()->currentDiskUsage(), 2u);
}

// A database that cannot be read at start (no descriptor, no permission) is not a new database:
// it, its data files and its rows stay as they are for the whole run, the cache keeps what it is
// given in memory only, one line names the file, and the next run finds every body again.
TEST_F(FBDataDiskCacheTest, ADatabaseThatCannotBeReadNowIsLeftAsItIsForTheRun) {
  const std::string kept = "https://x.example/kept";
  const host::Bytes body{1, 2, 3, 4};
  for (const testsupport::UnreadableWay& way : testsupport::kUnreadableWays) {
    SCOPED_TRACE(way.name);
    // Not each way works for each user or system, so one that cannot be set up is reported and
    // passed over while the others still run.
    if (auto why = testsupport::CannotMakeUnreadable(way, /*readsOnItsOwnThread=*/true)) {
      std::cout << "[ SKIPPED  ] " << way.name << ": " << *why << "\n";
      continue;
    }
    fs::remove_all(folder());
    // A store file found unreadable is held for the rest of the run, in state that outlives the
    // cache object. Without this, the hold from the round before would still apply to the same
    // path.
    host::ReleaseHoldsForTesting();
    {
      FBDataDiskCache cache(folder());
      cache.setData(body, kept);
      cache.waitForPendingWork();
    }
    const auto before = testsupport::FilesOf(folder());
    ASSERT_EQ(before.size(), 2u);  // cache.db and the body

    host::CaptureLog log;
    // Declared outside the block so that the cache outlives the unreadable state. Just its opening
    // happens while the file cannot be read.
    std::unique_ptr<FBDataDiskCache> cache;
    {
      testsupport::Unreadable unreadable(way, folder() + "/cache.db");
      ASSERT_TRUE(unreadable.made());
      cache = std::make_unique<FBDataDiskCache>(folder());
    }
    // The rest of the run can open files again; the database stays untouched all the same.
    EXPECT_FALSE(cache->dataForURL(kept));
    cache->setData(host::Bytes{9}, "https://x.example/new");
    EXPECT_EQ(cache->dataForURL("https://x.example/new"), (host::Bytes{9}));  // from memory
    // Removals are the telling case: they must not reach the files on disk, even though the file
    // could be read again by now.
    cache->removeDataForUrl(kept);
    cache->cacheIndex()->removeEntries(std::string("x.example"), false);
    cache->waitForPendingWork();
    // Destroyed before the folder is compared, so that anything written on closing would show up
    // too.
    cache.reset();
    EXPECT_EQ(testsupport::FilesOf(folder()), before);
    // Counts the lines that hold the path, each adding 0 or 1. Exactly one is wanted: the lookup,
    // store and removals above must not each report the same file again.
    size_t naming = 0;
    for (const auto& line : log.lines())
      naming += line.message.find(folder() + "/cache.db") != std::string::npos;
    EXPECT_EQ(naming, 1u) << log.text();
    EXPECT_TRUE(log.Contains(folder() + "/cache.db cannot be read now")) << log.text();
    EXPECT_FALSE(log.Contains("made anew")) << log.text();

    host::ReleaseHoldsForTesting();  // the next run
    FBDataDiskCache next(folder());
    EXPECT_EQ(next.dataForURL(kept), body);
    next.waitForPendingWork();
    EXPECT_EQ(next.cacheIndex()->currentDiskUsage(), body.size());
  }
}

// SQLite's own open can fail for the system's reasons after the file itself opened for the probe:
// a journal left beside the database that cannot be opened now (no permission) makes SQLite's first
// read of the database fail with SQLITE_CANTOPEN. That is no damage: the database is left as it is
// for the run, one line names it, and the next run, with the journal readable, finds every body.
TEST_F(FBDataDiskCacheTest, ADatabaseSQLiteCannotOpenNowIsLeftAsItIsForTheRun) {
  const std::string kept = "https://x.example/kept";
  const host::Bytes body{1, 2, 3, 4};
  {
    FBDataDiskCache cache(folder());
    cache.setData(body, kept);
    cache.waitForPendingWork();
  }
  // The journal of a transaction that ended: nothing to roll back, which SQLite must open it to see.
  const std::string db = folder() + "/cache.db";
  const std::string journal = db + "-journal";
  std::ofstream(journal, std::ios::binary) << std::string(512, '\0');
  // The body and the database keep their permissions; just the journal is closed off, so the fault
  // lies beside the database and not in it.
  ASSERT_EQ(chmod(journal.c_str(), 0), 0);
  const auto before = testsupport::FilesOf(folder());
  ASSERT_EQ(before.size(), 3u);  // the database, its journal and the body

  host::CaptureLog log;
  std::unique_ptr<FBDataDiskCache> cache;
  {
    // The cache's threads start while permissions bind, and keep it so.
    testsupport::PermissionsBind bind;
    ASSERT_TRUE(bind.binds());
    // The door: the file opens for the probe, and SQLite itself cannot open the database.
    ASSERT_EQ(host::ProbeStoreFile(db, "test"), host::ReadOutcome::kRead);
    sqlite3* direct = nullptr;
    // This succeeds because SQLite does not read the database when it opens it. The first
    // statement looks for a journal to roll back, and that is where the failure appears.
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &direct, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(direct, "SELECT count(*) FROM cache_index", nullptr, nullptr, nullptr),
              SQLITE_CANTOPEN);
    sqlite3_close(direct);
    cache = std::make_unique<FBDataDiskCache>(folder());
  }
  EXPECT_FALSE(cache->dataForURL(kept));
  cache->setData(host::Bytes{9}, "https://x.example/new");
  EXPECT_EQ(cache->dataForURL("https://x.example/new"), (host::Bytes{9}));  // from memory
  cache->removeDataForUrl(kept);
  cache->waitForPendingWork();
  cache.reset();
  // The journal belongs to this comparison as well, so neither removing it nor moving it aside
  // would pass.
  EXPECT_EQ(testsupport::FilesOf(folder()), before);
  size_t naming = 0;
  for (const auto& line : log.lines()) naming += line.message.find(db) != std::string::npos;
  EXPECT_EQ(naming, 1u) << log.text();
  EXPECT_TRUE(log.Contains(db + " cannot be read now")) << log.text();
  EXPECT_FALSE(log.Contains("made anew")) << log.text();

  ASSERT_EQ(chmod(journal.c_str(), 0600), 0);
  host::ReleaseHoldsForTesting();  // the next run
  FBDataDiskCache next(folder());
  EXPECT_EQ(next.dataForURL(kept), body);
}
