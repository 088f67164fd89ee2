// FBDataDiskCache and FBCacheIndex: bodies in memory and in UUID-named files, their SQLite
// index, write-back of access times, trimming, and recovery from a damaged database.
#include "ios-sdk/src/FBDataDiskCache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <set>

#include "host/core/AtomicFile.h"
#include "host/core/Clock.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/StoreFile.h"
#include "host/crypto/Digest.h"
#include "host/crypto/Hex.h"
#include "host/crypto/Uuid.h"
#include "ios-sdk/src/FBSession.h"
#include "ios-sdk/src/FBUtility.h"

namespace fbsdk {

namespace {

// Stores bodies by URL in memory and in files named by UUID, with a SQLite table that maps each
// key to its file, size and last access. FBDataDiskCache owns the memory cache and the file queue;
// FBCacheIndex owns the table, a cache of entries and the database queue, and asks for file writes
// and deletions through its delegate. A store queues the file, then the row, and trims once usage
// passes the capacity. Database work goes through the database queue, where a failed statement may
// lead to the whole database being replaced; generation_ tells callers that this happened.
constexpr const char* kTag = "FBCacheIndex";
constexpr double kAbsoluteTimeOffset = 978307200.0;  // 2001-01-01 in seconds since 1970
constexpr int64_t kMaxEntrySize = int64_t{1} << 31;  // larger sizes are not believed
// How long a statement waits for another connection's lock before its call fails. The caller's
// thread may be waiting for the database queue meanwhile.
constexpr int kBusyTimeoutMs = 200;

constexpr const char* kCreateSQL =
    "CREATE TABLE IF NOT EXISTS cache_index (uuid TEXT, key TEXT PRIMARY KEY, access_time REAL, file_size "
    "INTEGER)";
// The values follow the column order of kCreateSQL, while kUpdateSQL takes the key last; the
// parameter numbers bound in writeEntryOnce and updateEntryInDatabaseForKey depend on this.
constexpr const char* kInsertSQL = "INSERT INTO cache_index VALUES (?, ?, ?, ?)";
constexpr const char* kUpdateSQL = "UPDATE cache_index SET uuid=?, access_time=?, file_size=? WHERE key=?";
constexpr const char* kSelectByKeySQL =
    "SELECT uuid, key, access_time, file_size FROM cache_index WHERE key = ?";
// Fragments match literally and case-sensitively (LIKE would treat "%" and "_" as wildcards).
constexpr const char* kSelectByFragmentSQL =
    "SELECT uuid, key, access_time, file_size FROM cache_index WHERE instr(key, ?) > 0";
constexpr const char* kSelectExcludingFragmentSQL =
    "SELECT uuid, key, access_time, file_size FROM cache_index WHERE instr(key, ?) = 0";
constexpr const char* kDeleteSQL = "DELETE FROM cache_index WHERE key=?";
// IS matches NULL where an equals sign would not, so a row with a NULL key or uuid can be deleted
// too.
constexpr const char* kDeleteRowSQL = "DELETE FROM cache_index WHERE key IS ? AND uuid IS ?";
constexpr const char* kUsageSQL = "SELECT SUM(file_size) FROM cache_index";
constexpr const char* kDropTrimmedSQL = "DROP TABLE IF EXISTS trimmed";
// Joins each row with itself and all rows accessed earlier, so running_total is the size of
// everything up to that row, oldest first. Sizes 10, 20 and 30 give totals 10, 30 and 60; a bound
// of 35 selects the first two. The choice is kept in a table because the file deletions and the
// row deletion must both work from the same list.
constexpr const char* kTrimSQL =
    "CREATE TABLE trimmed AS SELECT uuid, key, access_time, file_size, running_total FROM ( SELECT a1.uuid, "
    "a1.key, "
    "a1.access_time, a1.file_size, SUM(a2.file_size) running_total FROM cache_index a1, cache_index a2 WHERE "
    "a1.access_time > a2.access_time OR (a1.access_time = a2.access_time AND a1.uuid = a2.uuid) GROUP BY "
    "a1.uuid "
    "ORDER BY a1.access_time) rt WHERE rt.running_total <= ?";
constexpr const char* kTrimSelectSQL = "SELECT uuid, key, file_size FROM trimmed";
constexpr const char* kTrimDeleteSQL = "DELETE FROM cache_index WHERE key IN (SELECT key from trimmed)";
constexpr const char* kNamedFilesSQL = "SELECT uuid FROM cache_index";
constexpr const char* kTableExistsSQL =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'cache_index'";

// Another connection holds the lock: the call fails, nothing is wrong with the file.
bool IsBusy(int result) {
  // The low byte of an extended result is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
  // 0xff is 5, SQLITE_BUSY.
  const int primary = result & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// A NULL column gives an empty string. The length is asked for after the text, the order SQLite
// wants, and keeps zero bytes inside the value.
std::string ColumnText(sqlite3_stmt* s, int column) {
  const unsigned char* text = sqlite3_column_text(s, column);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<size_t>(sqlite3_column_bytes(s, column)))
              : std::string();
}

// A size column: a non-negative integer below kMaxEntrySize, else nothing.
std::optional<uint32_t> ColumnSize(sqlite3_stmt* s, int column) {
  // Read before any value, since the type is undefined once SQLite has converted the column.
  const int type = sqlite3_column_type(s, column);
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return std::nullopt;
  if (type == SQLITE_FLOAT) {
    const double d = sqlite3_column_double(s, column);
    // The negated comparison refuses NaN as well. 12.0 is taken as 12, while 12.5, negative
    // numbers and anything from 2^31 up are refused, so the cast always fits.
    if (!(d >= 0) || d >= static_cast<double>(kMaxEntrySize) || d != std::floor(d)) return std::nullopt;
    return static_cast<uint32_t>(d);
  }
  const int64_t v = sqlite3_column_int64(s, column);
  if (v < 0 || v >= kMaxEntrySize) return std::nullopt;
  return static_cast<uint32_t>(v);
}

std::string BadRowWhy() {
  return "a row with a bad uuid, key or size";
}

}  // namespace

// Changes only the object in memory; the dirty flag makes onEvict write the new time to the table
// later. Times are stored as seconds since 2001: 978307260 since 1970 becomes 60.
void FBCacheEntityInfo::registerAccess() {
  accessTime_ = FBUtility::now() - kAbsoluteTimeOffset;
  dirty_ = true;
}

// --- FBCacheIndex ---

bool FBCacheIndex::isValidFileName(const std::string& name) {
  // Names must parse as a UUID before they are joined to the cache folder. This keeps the sweep
  // away from cache.db and keeps a damaged row from naming some other path.
  return host::crypto::Uuid::Parse(name).has_value();
}

FBCacheIndex::FBCacheIndex(std::string folder)
    : folder_(std::move(folder)), databaseQueue_(std::make_unique<host::SerialQueue>("Data Cache queue")) {}

// Waits for the database to open, then queues the slower sweep so that the caller need not wait
// for it. An index is returned even when opening failed, as later calls try again through
// ensureOpen.
std::shared_ptr<FBCacheIndex> FBCacheIndex::initWithCacheFolder(const std::string& folder) {
  std::shared_ptr<FBCacheIndex> index(new FBCacheIndex(folder));
  bool open = false;
  index->databaseQueue_->Sync([&] { open = index->openOrRepair(); });
  // A plain pointer is enough: the destructor runs its closing step after everything queued, so
  // the index outlives the task.
  FBCacheIndex* raw = index.get();
  if (open)
    index->databaseQueue_->Async([raw] { raw->sweepAndRecount(); });
  else  // every later call tries to open it again
    host::Log::Errorf(kTag, "SQL Lite open/exec error.");
  index->cachedEntries_.setCountLimit(500);
  // The callback lives inside the index's own member, so a shared_ptr in it would form a cycle and
  // the index would never be destroyed.
  std::weak_ptr<FBCacheIndex> weak = index;
  index->cachedEntries_.setEvictionCallback([weak](const std::string&, const FBCacheEntityInfoPtr& entry) {
    if (std::shared_ptr<FBCacheIndex> self = weak.lock()) self->onEvict(entry);
  });
  return index;
}

FBCacheIndex::~FBCacheIndex() {
  cachedEntries_.setEvictionCallback(nullptr);
  // After everything queued; on this thread once the queue's worker has ended.
  databaseQueue_->Sync([this] { closeDatabase(); });
  databaseQueue_.reset();
}

void FBCacheIndex::waitForDatabaseQueue() {
  // An empty step on a serial queue returns only when everything queued before it has run.
  databaseQueue_->Sync([] {});
}

bool FBCacheIndex::stopDatabaseQueue(double deadlineMs) {
  return databaseQueue_->Stop(deadlineMs, *host::Clock::Real());
}

// Gives a compiled statement in the slot, or false. The database is opened first because
// openDatabase fills the slots and closeDatabase empties them; compiling here is for a slot that
// is still empty after that. Callers must reset the statement before binding.
bool FBCacheIndex::prepare(sqlite3_stmt** statement, const char* sql) {
  if (!ensureOpen()) return false;
  if (*statement) return true;
  const int rc = sqlite3_prepare_v2(database_, sql, -1, statement, nullptr);
  if (rc != SQLITE_OK) {
    expect(SQLITE_OK, rc);
    *statement = nullptr;
    return false;
  }
  return true;
}

// Compares and logs, nothing more. Whether a failure means damage is left to the caller, which
// passes the code on to repairIfDamaged.
bool FBCacheIndex::expect(int expected, int actual) {
  if (expected == actual) return true;
  host::Log::Warningf(kTag, "FBCacheIndex: Expecting result %d, actual %d", expected, actual);
  if (database_) host::Log::Warningf(kTag, "FBCacheIndex: SQLite error: %s", sqlite3_errmsg(database_));
  return false;
}

// True only when a new database took the place of the old. Even on false the old one may have been
// closed, so local copies of the cached statements must not be used afterwards, and a caller's own
// statements must be finalized before the call, or the database cannot close.
bool FBCacheIndex::repairIfDamaged(int result) {
  if (!database_) return false;
  const int primary = result & 0xff;
  // SQLITE_ERROR covers many ordinary failures, so it counts as damage only when the table is
  // really gone.
  const char* why = nullptr;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
    why = "cache.db reported damage";
  else if (primary == SQLITE_READONLY && sqlite3_extended_errcode(database_) == SQLITE_READONLY_DBMOVED)
    why = "cache.db was deleted or moved";
  else if (primary == SQLITE_ERROR && !tableExists())
    why = "cache.db lost its table";
  if (!why) return false;  // busy or a failure of this call only
  return resetDatabase(why);
}

bool FBCacheIndex::tableExists() {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(database_, kTableExistsSQL, -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return true;  // cannot tell: not taken for damage
  }
  const int rc = sqlite3_step(s);
  sqlite3_finalize(s);
  // Only SQLITE_DONE, a query that ran and found no row, proves the table missing; a row or a
  // failed step both count as present.
  return rc != SQLITE_DONE;
}

// Expects no open database. Each step runs only while rc is still SQLITE_OK: open, create the
// table, compile the eight statements, check the file. On kOpen everything is ready for use; on
// any other result the handle and all statements are null again.
FBCacheIndex::OpenResult FBCacheIndex::openDatabase() {
  const std::string path = folder_ + "/cache.db";
  // What stands at the path is told apart before SQLite opens it: a file that cannot be read now
  // is never handed to it (it would take it for a new database), and one found there is opened
  // without creating one.
  int flags = SQLITE_OPEN_READWRITE;
  switch (host::ProbeStoreFile(path, kTag)) {
    case host::ReadOutcome::kRead:
      break;
    case host::ReadOutcome::kMissing:
      flags |= SQLITE_OPEN_CREATE;
      break;
    case host::ReadOutcome::kDamaged:
      return OpenResult::kDamaged;
    case host::ReadOutcome::kCannotReadNow:
      return OpenResult::kCannotReadNow;
  }
  // SQLite usually hands back a handle even when opening fails, so database_ may be set here on an
  // error and must still be closed.
  int rc = sqlite3_open_v2(path.c_str(), &database_, flags, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(database_, kBusyTimeoutMs);
    // Only cache lives here: a write need not wait for the disk, and damage is repaired on open.
    sqlite3_exec(database_, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    rc = sqlite3_exec(database_, kCreateSQL, nullptr, nullptr, nullptr);
  }
  // The table must hold the four columns, and the file must read back whole.
  sqlite3_stmt** const statements[] = {&insertStatement_,
                                       &updateStatement_,
                                       &selectByKeyStatement_,
                                       &selectByKeyFragmentStatement_,
                                       &selectExcludingKeyFragmentStatement_,
                                       &removeByKeyStatement_,
                                       &removeByRowidStatement_,
                                       &trimStatement_};
  // Runs in step with the list above: texts[i] is compiled into statements[i]. A new statement
  // belongs in both lists and in the one in closeDatabase.
  const char* const texts[] = {
      kInsertSQL, kUpdateSQL,    kSelectByKeySQL, kSelectByFragmentSQL, kSelectExcludingFragmentSQL,
      kDeleteSQL, kDeleteRowSQL, kTrimSQL};
  for (size_t i = 0; rc == SQLITE_OK && i < std::size(statements); ++i) {
    rc = sqlite3_prepare_v2(database_, texts[i], -1, statements[i], nullptr);
    if (rc != SQLITE_OK) expect(SQLITE_OK, rc);
  }
  bool whole = true;
  if (rc == SQLITE_OK) {
    sqlite3_stmt* check = nullptr;
    rc = sqlite3_prepare_v2(database_, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(check);
      // quick_check answers a single row "ok" for a sound file and a description of the trouble
      // otherwise. Other text leaves rc at SQLITE_OK with whole false, which ends as kDamaged
      // below.
      whole = rc == SQLITE_ROW && ColumnText(check, 0) == "ok";
      if (rc == SQLITE_ROW) rc = SQLITE_OK;
    }
    sqlite3_finalize(check);
  }
  if (rc == SQLITE_OK && whole) return OpenResult::kOpen;
  // Classified before closing, because classifyOpenFailure asks the open handle for the system
  // error.
  const OpenResult result = rc == SQLITE_OK ? OpenResult::kDamaged : classifyOpenFailure(rc);
  closeDatabase();
  return result;
}

// Sorts a failure by what may be done with the file: kBusy is tried again later, kCannotReadNow
// leaves the file where it is, and only kDamaged lets openOrRepair replace it. A passing system
// fault taken for damage would cost the whole cache.
FBCacheIndex::OpenResult FBCacheIndex::classifyOpenFailure(int result) {
  const int primary = result & 0xff;
  if (IsBusy(result)) return OpenResult::kBusy;
  // The file was read and is no database of ours (or a statement of ours does not fit its tables).
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT ||
      primary == SQLITE_ERROR || primary == SQLITE_MISMATCH)
    return OpenResult::kDamaged;
  // Any other failure is the system's (no permission, no descriptor, no memory, an I/O error): the
  // operating system's own error decides, by the one rule every store follows.
  const int system = database_ ? sqlite3_system_errno(database_) : 0;
  const std::string path = folder_ + "/cache.db";
  const host::ErrorPtr error = host::MakePosixError(system, path + ": " + sqlite3_errstr(result));
  switch (host::NoteStoreReadAndLog(path, error, kTag)) {
    case host::ReadOutcome::kDamaged:
      return OpenResult::kDamaged;
    case host::ReadOutcome::kMissing:  // its folder went away: nothing there to keep
      host::Log::Errorf(kTag, "%s could not be made (%s); the cache keeps nothing on disk this run",
                        path.c_str(), error->description().c_str());
      return OpenResult::kCannotReadNow;
    default:
      return OpenResult::kCannotReadNow;
  }
}

// True only with an open database. A busy one changes nothing but the log flag, so the next call
// tries again; one that cannot be read sets cannotReadNow_, after which ensureOpen gives up at
// once.
bool FBCacheIndex::openOrRepair() {
  switch (openDatabase()) {
    case OpenResult::kOpen:
      busyLogged_ = false;
      return true;
    case OpenResult::kBusy:
      if (!busyLogged_)
        host::Log::Warningf(kTag,
                            "cache.db is locked by another connection; the cache waits until it is free");
      busyLogged_ = true;
      return false;
    case OpenResult::kCannotReadNow:
      // Said once by the probe or the classification; the database stays as it is this run.
      cannotReadNow_ = true;
      return false;
    case OpenResult::kDamaged:
      break;
  }
  return resetDatabase("cache.db could not be used");
}

// Lets a later call recover from a failed open. The sweep catches up on what initWithCacheFolder
// skipped when the database did not open.
bool FBCacheIndex::ensureOpen() {
  if (database_) return true;
  if (cannotReadNow_) return false;
  if (!openOrRepair()) return false;
  sweepAndRecount();
  // The sweep may itself find damage and fail to replace the database, so the handle is looked at
  // again.
  return database_ != nullptr;
}

// Brings the folder and the usage count in line with the table. Usage is summed from the rows and
// not from the files on disk.
void FBCacheIndex::sweepAndRecount() {
  removeUnnamedFiles();
  fetchCurrentDiskUsage();
}

// Deletes data files that neither a row nor a store in progress names, such as a body whose row
// was never written because the program ended in between.
void FBCacheIndex::removeUnnamedFiles() {
  if (!database_) return;
  std::set<std::string> named;
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(database_, kNamedFilesSQL, -1, &s, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) named.insert(ColumnText(s, 0));
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) {  // the index cannot be read whole: no file is taken for unnamed
    expect(SQLITE_DONE, rc);
    repairIfDamaged(rc);
    return;
  }
  {
    // storeFileForKey lists a UUID here before its file is queued and takes it out after the row
    // write. Without this a new body that has no row yet would be swept away. Rows are written on
    // this same queue, so none can change between the query above and this read.
    std::lock_guard<std::mutex> lock(pendingMutex_);
    named.insert(pendingFiles_.begin(), pendingFiles_.end());
  }
  int removed = 0;
  if (DIR* dir = opendir(folder_.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      // The name test skips cache.db, its journals and the dot entries, so only data files can go.
      if (isValidFileName(name) && !named.count(name) && !host::RemoveFile(folder_ + "/" + name)) ++removed;
    }
    closedir(dir);
  }
  if (removed > 0) host::Log::Infof(kTag, "removed %d data files that the index does not name", removed);
}

// Finalizes the statements first, since sqlite3_close refuses while one is left. Nulling the
// pointers makes prepare compile them again and lets this run on a database that is half open or
// already closed.
void FBCacheIndex::closeDatabase() {
  for (sqlite3_stmt** s : {&insertStatement_, &selectByKeyStatement_, &selectByKeyFragmentStatement_,
                           &selectExcludingKeyFragmentStatement_, &trimStatement_, &updateStatement_,
                           &removeByKeyStatement_, &removeByRowidStatement_}) {
    // sqlite3_finalize repeats the error of the statement's last failed step, so a warning here
    // need not mean a new failure.
    if (*s) expect(SQLITE_OK, sqlite3_finalize(*s));
    *s = nullptr;
  }
  if (database_) sqlite3_close(database_);
  database_ = nullptr;
}

// The flag stops a loop: replaceDatabase ends in removeUnnamedFiles, which can call
// repairIfDamaged and so arrive here again.
bool FBCacheIndex::resetDatabase(const char* why) {
  if (resetting_) return false;  // a new database that fails at once is not replaced again
  resetting_ = true;
  const bool replaced = replaceDatabase(why);
  resetting_ = false;
  return replaced;
}

bool FBCacheIndex::replaceDatabase(const char* why) {
  // Raised before anything is closed, and even if the replacement then fails, so that callers
  // holding an old statement or entry notice and stop.
  ++generation_;
  closeDatabase();
  host::MakeFolders(folder_);
  // What stands at cache.db is kept for inspection, as every store keeps a damaged file, with the
  // journal files that belong to it: a journal left beside the new database would be played into it.
  std::string failure;
  const std::string path = folder_ + "/cache.db";
  struct stat st{};
  std::string keptAs;
  // lstat looks at the path itself, so a symbolic link is found and moved even when its target is
  // missing.
  if (lstat(path.c_str(), &st) == 0) {
    if (host::ErrorPtr error = host::MoveFileAside(path, &keptAs)) failure = error->description();
  }
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    if (lstat((path + suffix).c_str(), &st) != 0) continue;
    // Only the first failure is kept for the log, as the later ones often follow from it.
    if (host::ErrorPtr error = host::MoveFileAside(path + suffix); error && failure.empty())
      failure = error->description();
  }
  // Entries of the old database must not be written back into the new one.
  cachedEntries_.setEvictionCallback(nullptr);
  cachedEntries_.removeAll();
  // Tasks that drain during destruction can come through here; weak_from_this then gives an
  // expired pointer where shared_from_this would throw.
  std::weak_ptr<FBCacheIndex> weak = weak_from_this();
  cachedEntries_.setEvictionCallback([weak](const std::string&, const FBCacheEntityInfoPtr& entry) {
    if (std::shared_ptr<FBCacheIndex> self = weak.lock()) self->onEvict(entry);
  });
  currentDiskUsage_ = 0;
  const OpenResult reopened = openDatabase();
  // Ends the tries for good, as in openOrRepair; the other failures below leave room for a later
  // call.
  if (reopened == OpenResult::kCannotReadNow) {
    cannotReadNow_ = true;
    return false;
  }
  if (reopened != OpenResult::kOpen) {
    // Nothing was replaced: say so once, and try again on a later call.
    if (!replaceFailureLogged_)
      host::Log::Errorf(kTag,
                        "%s; the cache database could not be replaced%s%s; the cache is off until it can be",
                        why, failure.empty() ? "" : ": ", failure.c_str());
    replaceFailureLogged_ = true;
    return false;
  }
  replaceFailureLogged_ = false;
  busyLogged_ = false;
  if (keptAs.empty())
    host::Log::Warningf(kTag, "%s; the cache database and its files were made anew", why);
  else
    host::Log::Warningf(kTag, "%s; it is kept as %s, and the cache database and its files were made anew",
                        why, keptAs.c_str());
  // The new index names no file: the old bodies go, except those being stored now.
  removeUnnamedFiles();
  return true;
}

// Writes back an access time that fileNameForKey changed only in memory, so a read costs no
// database write until its entry is evicted.
void FBCacheIndex::onEvict(const FBCacheEntityInfoPtr& entry) {
  if (!entry->dirty()) return;
  // dirty is tested again on the queue because a removal or another write may have cleared it
  // meanwhile; without that test a removed key would be inserted again.
  databaseQueue_->Async([this, entry, generation = generation_] {
    // An entry of a database since made anew names a file that is gone.
    if (entry->dirty() && generation == generation_) writeEntryInDatabase(entry);
  });
}

// Builds an entry from the current row, or drops the row and returns null. Dropping can end in a
// new database, which finalizes s, so the caller must compare generation_ before it touches s
// again.
FBCacheEntityInfoPtr FBCacheIndex::createCacheEntityInfo(sqlite3_stmt* s) {
  const std::string uuid = ColumnText(s, 0);
  const bool keyPresent = sqlite3_column_type(s, 1) == SQLITE_TEXT;
  const std::optional<uint32_t> size = ColumnSize(s, 3);
  if (!isValidFileName(uuid) || !keyPresent || !size) {
    dropBadRow(s);
    return nullptr;
  }
  double accessTime = sqlite3_column_double(s, 2);
  // A time that is not finite becomes 0, the start of 2001, which puts the entry among the first
  // to be trimmed.
  if (!std::isfinite(accessTime)) accessTime = 0;
  return std::make_shared<FBCacheEntityInfo>(ColumnText(s, 1), uuid, accessTime, *size);
}

void FBCacheIndex::dropBadRow(sqlite3_stmt* s) {
  // Deleted by its own key and uuid values; no file is touched.
  if (!removeByRowidStatement_) return;
  sqlite3_reset(removeByRowidStatement_);
  sqlite3_clear_bindings(removeByRowidStatement_);
  // Bound with the values' own types, so a key that is no text still matches its row. The order is
  // key, then uuid, as kDeleteRowSQL has it.
  sqlite3_bind_value(removeByRowidStatement_, 1, sqlite3_column_value(s, 1));
  sqlite3_bind_value(removeByRowidStatement_, 2, sqlite3_column_value(s, 0));
  const int rc = sqlite3_step(removeByRowidStatement_);
  sqlite3_reset(removeByRowidStatement_);
  host::Log::Warningf(kTag, "dropped %s", BadRowWhy().c_str());
  if (!expect(SQLITE_DONE, rc)) repairIfDamaged(rc);
}

// Null stands for no row, a bad row that was dropped, or a failed read. writeEntryOnce compares
// generation_ afterwards, since null alone does not show that the database was replaced.
FBCacheEntityInfoPtr FBCacheIndex::readEntryFromDatabase(const std::string& key) {
  if (!prepare(&selectByKeyStatement_, kSelectByKeySQL)) return nullptr;
  sqlite3_stmt* s = selectByKeyStatement_;
  sqlite3_reset(s);
  // SQLITE_TRANSIENT makes SQLite copy the text, as the statement stays bound after the caller's
  // string is gone. The explicit length keeps zero bytes inside a key.
  sqlite3_bind_text(s, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(s);
  FBCacheEntityInfoPtr entry;
  const uint64_t generation = generation_;
  if (rc == SQLITE_ROW) {
    entry = createCacheEntityInfo(s);
    // A changed generation means that s was finalized along with the old database, so it may not
    // even be reset.
    if (generation != generation_) return nullptr;
  } else if (rc != SQLITE_DONE) {
    expect(SQLITE_ROW, rc);
    // Reset before the repair, which may finalize s and leave this local pointer dangling.
    sqlite3_reset(s);
    repairIfDamaged(rc);
    return nullptr;
  }
  if (selectByKeyStatement_) sqlite3_reset(selectByKeyStatement_);
  return entry;
}

std::vector<FBCacheEntityInfoPtr> FBCacheIndex::readEntriesFromDatabase(const std::string& fragment,
                                                                        bool excluding) {
  std::vector<FBCacheEntityInfoPtr> out;
  // A pointer to the member, not a copy of it, because prepare may have to fill the slot.
  sqlite3_stmt** slot = excluding ? &selectExcludingKeyFragmentStatement_ : &selectByKeyFragmentStatement_;
  if (!prepare(slot, excluding ? kSelectExcludingFragmentSQL : kSelectByFragmentSQL)) return out;
  sqlite3_stmt* s = *slot;
  sqlite3_reset(s);
  sqlite3_bind_text(s, 1, fragment.c_str(), static_cast<int>(fragment.size()), SQLITE_TRANSIENT);
  const uint64_t generation = generation_;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    // Rejected rows are left out, so callers never meet a null entry in the list.
    if (FBCacheEntityInfoPtr e = createCacheEntityInfo(s)) out.push_back(std::move(e));
    if (generation != generation_) return out;  // the database was made anew
  }
  if (rc != SQLITE_DONE) {
    expect(SQLITE_DONE, rc);
    sqlite3_reset(s);
    repairIfDamaged(rc);
    return out;
  }
  sqlite3_reset(s);
  return out;
}

// Tries at most twice. The second try needs both a changed generation and an open database; a
// plain failure, such as a lock held by another connection, is not repeated.
FBCacheIndex::WriteResult FBCacheIndex::writeEntryInDatabase(const FBCacheEntityInfoPtr& entry) {
  const uint64_t generation = generation_;
  WriteResult result = writeEntryOnce(entry);
  // A database found damaged on the way was made anew: the entry goes into the new one.
  if (!result.written && generation != generation_ && database_) result = writeEntryOnce(entry);
  return result;
}

// Looks the key up, then updates its row or inserts one. The result tells whether the row was
// written and which size it replaced, -1 for a new key; storeFileForKey needs both to keep the
// usage right.
FBCacheIndex::WriteResult FBCacheIndex::writeEntryOnce(const FBCacheEntityInfoPtr& entry) {
  const uint64_t generation = generation_;
  FBCacheEntityInfoPtr existing = readEntryFromDatabase(entry->key());
  // If the lookup replaced the database, its null says nothing about the key, so the retry is left
  // to writeEntryInDatabase.
  if (generation != generation_) return {};
  if (existing) {
    if (!updateEntryInDatabaseForKey(entry->key(), entry)) return {};
    // A different UUID means a new body was stored under the key, and the old file goes only once
    // the row names the new one. With the same UUID only the access time changed and the file must
    // stay.
    if (existing->uuid() != entry->uuid()) {
      if (FBCacheIndexFileDelegate* d = delegate()) d->cacheIndexDeleteFile(*this, existing->uuid());
    }
    return {true, existing->fileSize()};
  }
  if (!prepare(&insertStatement_, kInsertSQL)) return {};
  sqlite3_stmt* s = insertStatement_;
  sqlite3_reset(s);
  sqlite3_bind_text(s, 1, entry->uuid().c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 2, entry->key().c_str(), static_cast<int>(entry->key().size()), SQLITE_TRANSIENT);
  sqlite3_bind_double(s, 3, entry->accessTime());
  sqlite3_bind_int64(s, 4, entry->fileSize());
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  if (!expect(SQLITE_DONE, rc)) {
    repairIfDamaged(rc);
    return {};
  }
  entry->setDirty(false);
  return {true, -1};
}

// Also true when no row has the key, since an UPDATE that matches nothing still ends in
// SQLITE_DONE; the caller must have seen the row first.
bool FBCacheIndex::updateEntryInDatabaseForKey(const std::string& key, const FBCacheEntityInfoPtr& entry) {
  if (!prepare(&updateStatement_, kUpdateSQL)) return false;
  sqlite3_stmt* s = updateStatement_;
  sqlite3_reset(s);
  sqlite3_bind_text(s, 1, entry->uuid().c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_double(s, 2, entry->accessTime());
  sqlite3_bind_int64(s, 3, entry->fileSize());
  sqlite3_bind_text(s, 4, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  if (!expect(SQLITE_DONE, rc)) {
    repairIfDamaged(rc);
    return false;
  }
  // Cleared only once the row holds the values, so that a failed write leaves the entry dirty for
  // its eviction.
  entry->setDirty(false);
  return true;
}

void FBCacheIndex::removeEntryFromDatabaseForKey(const std::string& key) {
  if (!prepare(&removeByKeyStatement_, kDeleteSQL)) return;
  sqlite3_stmt* s = removeByKeyStatement_;
  sqlite3_reset(s);
  sqlite3_bind_text(s, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  if (!expect(SQLITE_DONE, rc)) repairIfDamaged(rc);
}

void FBCacheIndex::fetchCurrentDiskUsage() {
  if (!database_) return;
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(database_, kUsageSQL, -1, &s, nullptr);
  if (!expect(SQLITE_OK, rc)) {
    sqlite3_finalize(s);
    repairIfDamaged(rc);
    return;
  }
  rc = sqlite3_step(s);
  if (expect(SQLITE_ROW, rc)) {
    const int64_t sum = sqlite3_column_int64(s, 0);
    // SUM over an empty table is NULL, which reads as 0. The clamp keeps larger totals at the top
    // of the 32-bit counter where a cast would wrap.
    currentDiskUsage_ =
        static_cast<uint32_t>(std::clamp<int64_t>(sum, 0, std::numeric_limits<uint32_t>::max()));
  }
  sqlite3_finalize(s);
  // The repair waits until the local statement is finalized, because the old database cannot close
  // while it exists.
  if (rc != SQLITE_ROW) repairIfDamaged(rc);
}

void FBCacheIndex::dropTrimmingTable() {
  if (!database_) return;
  sqlite3_stmt* s = nullptr;
  if (!expect(SQLITE_OK, sqlite3_prepare_v2(database_, kDropTrimmedSQL, -1, &s, nullptr))) return;
  const int rc = sqlite3_step(s);
  expect(SQLITE_DONE, rc);
  sqlite3_finalize(s);
}

// Selects the oldest rows into the trimmed table, deletes their files, then their rows, and lowers
// the usage by what went. Does nothing while usage is within the capacity.
void FBCacheIndex::trimDatabase() {
  if (!ensureOpen() || currentDiskUsage_ <= diskCapacity_) return;
  // kTrimSQL creates the table without IF NOT EXISTS, so one left by a trim that was cut short
  // would make it fail.
  dropTrimmingTable();
  // Aims at 80 percent of the capacity, so that the next store does not trim again at once. Usage
  // 110 with capacity 100 gives 110 - 80 = 30: with the oldest sizes 20 and 20, the totals are 20
  // and 40, so only the first goes and 90 remains.
  const int64_t target = static_cast<int64_t>(static_cast<double>(currentDiskUsage_.load()) -
                                              0.8 * static_cast<double>(diskCapacity_.load()));
  if (!prepare(&trimStatement_, kTrimSQL)) return;
  sqlite3_reset(trimStatement_);
  sqlite3_bind_int64(trimStatement_, 1, target);
  int rc = sqlite3_step(trimStatement_);
  sqlite3_reset(trimStatement_);
  if (!expect(SQLITE_DONE, rc)) {
    repairIfDamaged(rc);
    return;
  }
  sqlite3_stmt* select = nullptr;
  rc = sqlite3_prepare_v2(database_, kTrimSelectSQL, -1, &select, nullptr);
  if (!expect(SQLITE_OK, rc)) {
    sqlite3_finalize(select);
    repairIfDamaged(rc);
    return;
  }
  uint64_t sum = 0;
  while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
    const std::string uuid = ColumnText(select, 0);
    const std::string key = ColumnText(select, 1);
    const std::optional<uint32_t> size = ColumnSize(select, 2);
    // Leaves the entry cache too, or entryForKey would go on naming a deleted file. It is marked
    // clean first so that an eviction write already queued does not put the row back.
    if (std::optional<FBCacheEntityInfoPtr> cached = cachedEntries_.get(key)) {
      (*cached)->setDirty(false);
      cachedEntries_.remove(key);
    }
    if (isValidFileName(uuid)) {
      if (FBCacheIndexFileDelegate* d = delegate()) d->cacheIndexDeleteFile(*this, uuid);
    }
    if (size) sum += *size;
  }
  sqlite3_finalize(select);
  // Rows are deleted by way of the trimmed table, so this must come before that table is dropped.
  sqlite3_stmt* remove = nullptr;
  if (expect(SQLITE_OK, sqlite3_prepare_v2(database_, kTrimDeleteSQL, -1, &remove, nullptr))) {
    rc = sqlite3_step(remove);
    expect(SQLITE_DONE, rc);
    sqlite3_finalize(remove);
  }
  // The counter is unsigned and would wrap below zero, so a sum larger than it leads to a fresh
  // count from the table.
  if (sum > currentDiskUsage_)
    fetchCurrentDiskUsage();
  else
    currentDiskUsage_ -= static_cast<uint32_t>(sum);
  dropTrimmingTable();
}

// Answers from memory when it can. Otherwise the caller waits behind the work already on the
// database queue; a miss is not remembered, so the next call asks the database again.
FBCacheEntityInfoPtr FBCacheIndex::entryForKey(const std::string& key) {
  if (std::optional<FBCacheEntityInfoPtr> cached = cachedEntries_.get(key)) return *cached;
  FBCacheEntityInfoPtr entry;
  databaseQueue_->Sync([&] { entry = readEntryFromDatabase(key); });
  if (entry) cachedEntries_.set(key, entry);
  return entry;
}

// Asking for the name counts as a use: the access time moves on, which delays the entry's
// trimming.
std::optional<std::string> FBCacheIndex::fileNameForKey(const std::string& key) {
  FBCacheEntityInfoPtr entry = entryForKey(key);
  if (!entry) return std::nullopt;
  entry->registerAccess();
  return entry->uuid();
}

// Returns before anything is on disk. The entry can be found in memory at once, while the file and
// the row are written later, each on its own queue.
std::string FBCacheIndex::storeFileForKey(const std::string& key, const host::Bytes& data) {
  const std::string uuid = host::crypto::Uuid::Random().ToString();
  // No row can be written this run: the body is not written either.
  if (cannotReadNow_) return uuid;
  const uint32_t size =
      static_cast<uint32_t>(std::min<size_t>(data.size(), std::numeric_limits<uint32_t>::max()));
  auto entry = std::make_shared<FBCacheEntityInfo>(key, uuid, 0.0, size);
  entry->registerAccess();
  {
    // Must come before the file is queued, or removeUnnamedFiles could run between the file write
    // and the row write and delete the new body.
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pendingFiles_.insert(uuid);
  }
  // The file is queued before its row, so that a failed row write deletes it after it is written.
  if (FBCacheIndexFileDelegate* d = delegate()) d->cacheIndexWriteFile(*this, uuid, data);
  cachedEntries_.set(key, entry);
  databaseQueue_->Async([this, entry, size] {
    const WriteResult written = writeEntryInDatabase(entry);
    {
      std::lock_guard<std::mutex> lock(pendingMutex_);
      pendingFiles_.erase(entry->uuid());
    }
    if (!written.written) {
      // No row names the file: it goes, and so does the entry unless a later store replaced it.
      if (std::optional<FBCacheEntityInfoPtr> cached = cachedEntries_.get(entry->key());
          cached && *cached == entry) {
        // Clean, so that a queued eviction write cannot add a row for the file that is about to be
        // deleted.
        entry->setDirty(false);
        cachedEntries_.remove(entry->key());
      }
      if (FBCacheIndexFileDelegate* d = delegate()) d->cacheIndexDeleteFile(*this, entry->uuid());
      return;
    }
    const int64_t old = written.replacedSize;
    // Storing over a key replaces its old size.
    if (old >= 0 && currentDiskUsage_ < old) {
      fetchCurrentDiskUsage();
    } else {
      // Worked out in 64 bits and then capped, so it cannot wrap. Usage 100, a replaced size of 30
      // and a new size of 50 give 120; for a new key the -1 counts as 0.
      const uint64_t usage =
          uint64_t{currentDiskUsage_.load()} - static_cast<uint64_t>(std::max<int64_t>(old, 0)) + size;
      currentDiskUsage_ =
          static_cast<uint32_t>(std::min<uint64_t>(usage, std::numeric_limits<uint32_t>::max()));
    }
    if (currentDiskUsage_ > diskCapacity_) trimDatabase();
  });
  return uuid;
}

// Forgets the entry in memory at once and leaves the row and the file to the queue. The entry is
// looked up first because its size and UUID are needed there; an unknown key is ignored.
void FBCacheIndex::removeEntryForKey(const std::string& key) {
  FBCacheEntityInfoPtr entry = entryForKey(key);
  if (!entry) return;
  // An eviction write may already be queued for this entry; clearing the flag keeps it from
  // inserting the row again after the deletion.
  entry->setDirty(false);
  const uint32_t size = entry->fileSize();
  cachedEntries_.remove(key);
  databaseQueue_->Async([this, key, size, uuid = entry->uuid()] {
    removeEntryFromDatabaseForKey(key);
    if (currentDiskUsage_ < size)
      fetchCurrentDiskUsage();
    else
      currentDiskUsage_ -= size;
    if (FBCacheIndexFileDelegate* d = delegate()) d->cacheIndexDeleteFile(*this, uuid);
  });
}

// Removes the entries whose key contains the fragment, or with excludingFragment those whose key
// does not. Without a fragment nothing is removed.
void FBCacheIndex::removeEntries(const std::optional<std::string>& fragment, bool excludingFragment) {
  if (!fragment) return;
  std::vector<FBCacheEntityInfoPtr> entries;
  databaseQueue_->Sync([&] { entries = readEntriesFromDatabase(*fragment, excludingFragment); });
  for (const FBCacheEntityInfoPtr& entry : entries) {
    // Cached so that removeEntryForKey finds it without another wait for the database. An entry
    // already cached is kept, since it may be newer than the row just read.
    if (!cachedEntries_.get(entry->key())) cachedEntries_.set(entry->key(), entry);
    removeEntryForKey(entry->key());
  }
}

// --- FBDataDiskCache ---

namespace {
// Guards the making, stopping and replacing of gShared, not the use of the cache it points to.
std::mutex gSharedMutex;
std::unique_ptr<FBDataDiskCache> gShared;
}  // namespace

// Made on first use. The reference outlives the lock and stays valid until
// resetSharedCacheForTesting destroys the object.
FBDataDiskCache& FBDataDiskCache::sharedCache() {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  if (!gShared)
    gShared = std::make_unique<FBDataDiskCache>(host::Paths::Current().caches() + "/DataDiskCache");
  return *gShared;
}

// The index queue stops first because its tasks add work to the file queue. Both are stopped even
// if the first fails, each with the full deadline, so the call can take about twice deadlineMs. No
// cache is made just to be stopped.
bool FBDataDiskCache::stopSharedCacheWorkers(double deadlineMs) {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  if (!gShared) return true;
  const bool index = !gShared->cacheIndex_ || gShared->cacheIndex_->stopDatabaseQueue(deadlineMs);
  const bool files = gShared->fileQueue_->Stop(deadlineMs, *host::Clock::Real());
  return index && files;
}

void FBDataDiskCache::resetSharedCacheForTesting(const std::string& folder) {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  // The old cache is destroyed before the new one is made, so the two never work in one folder at
  // the same time.
  gShared.reset();
  if (!folder.empty()) gShared = std::make_unique<FBDataDiskCache>(folder);
}

FBDataDiskCache::FBDataDiskCache(const std::string& folder)
    : dataCachePath_(folder), fileQueue_(std::make_unique<host::SerialQueue>("File Cache Queue")) {
  // Comes first because the index opens cache.db inside this folder.
  host::MakeFolders(dataCachePath_);
  cacheIndex_ = FBCacheIndex::initWithCacheFolder(dataCachePath_);
  if (cacheIndex_) {
    cacheIndex_->setDiskCapacity(kDefaultDiskCapacity);
    cacheIndex_->setDelegate(this);
  }
  inMemoryCache_.setTotalCostLimit(kDefaultMemoryCapacity);
}

FBDataDiskCache::~FBDataDiskCache() {
  // The index goes first: its destructor lets the queued database tasks finish, and these call
  // back into this object to queue file work, so fileQueue_ must still be there.
  cacheIndex_.reset();
  fileQueue_.reset();
}

// Same order as in the destructor: finishing the database tasks can add file tasks, which the
// second wait then covers.
void FBDataDiskCache::waitForPendingWork() {
  if (cacheIndex_) cacheIndex_->waitForDatabaseQueue();
  fileQueue_->Sync([] {});
}

std::string FBDataDiskCache::tokenDigest(const std::string& token) {
  return host::crypto::HexEncode(host::crypto::Sha256(token));
}

// Looks in memory, then in the file the index names, and puts a body read from disk back into
// memory. Any failure, an exception included, comes out as a miss.
std::optional<host::Bytes> FBDataDiskCache::dataForURL(const std::string& url) {
  std::optional<host::Bytes> result;
  try {
    std::optional<std::shared_ptr<const host::Bytes>> body = inMemoryCache_.get(url);
    if (body && *body) result = **body;
    // Asked even when memory has the body, so that the access time moves on and a page in steady
    // use is not trimmed as old.
    std::optional<std::string> name = cacheIndex_ ? cacheIndex_->fileNameForKey(url) : std::nullopt;
    if (!result && name && FBCacheIndex::isValidFileName(*name)) {
      host::Bytes bytes;
      if (host::ReadStoreFile(dataCachePath_ + "/" + *name, bytes, kMaxEntryFileBytes, kTag) ==
          host::ReadOutcome::kRead) {
        auto shared = std::make_shared<const host::Bytes>(bytes);
        // The cost is the byte count, which is what the total cost limit set in the constructor is
        // measured in.
        inMemoryCache_.set(url, shared, shared->size());
        result = std::move(bytes);
      }
    }
  } catch (const std::exception& e) {
    host::Log::Errorf(kTag, "FBDiskCache error: %s", e.what());
  }
  return result;
}

void FBDataDiskCache::setData(const host::Bytes& data, const std::string& url) {
  try {
    // A body above the file limit is kept in memory only, as dataForURL passes the same limit when
    // it reads a file back.
    if (cacheIndex_ && data.size() <= kMaxEntryFileBytes) cacheIndex_->storeFileForKey(url, data);
    auto shared = std::make_shared<const host::Bytes>(data);
    inMemoryCache_.set(url, shared, shared->size());
  } catch (const std::exception& e) {
    host::Log::Errorf(kTag, "FBDiskCache error: %s", e.what());
  }
}

void FBDataDiskCache::removeDataForUrl(const std::string& url) {
  try {
    inMemoryCache_.remove(url);
    if (cacheIndex_) cacheIndex_->removeEntryForKey(url);
  } catch (const std::exception& e) {
    host::Log::Errorf(kTag, "FBDiskCache error: %s", e.what());
  }
}

// Works in two steps: first every entry whose key lacks "access_token" goes, then those whose key
// contains the digest of this session's token. Entries with another token's digest stay on disk.
void FBDataDiskCache::removeDataForSession(const FBSession* session) {
  if (!session || !cacheIndex_) return;
  cacheIndex_->removeEntries(std::string("access_token"), true);
  if (session->accessTokenData() && !session->accessToken().empty())
    cacheIndex_->removeEntries(tokenDigest(session->accessToken()), false);
}

void FBDataDiskCache::cacheIndexWriteFile(FBCacheIndex&, const std::string& name, const host::Bytes& data) {
  if (!FBCacheIndex::isValidFileName(name)) return;
  const std::string path = dataCachePath_ + "/" + name;
  // The path and the body are copied into the task, so it depends on neither the caller's buffer
  // nor this object.
  fileQueue_->Async([path, data] { host::WriteFileAtomically(path, data); });
}

void FBDataDiskCache::cacheIndexDeleteFile(FBCacheIndex&, const std::string& name) {
  if (!FBCacheIndex::isValidFileName(name)) return;
  const std::string path = dataCachePath_ + "/" + name;
  // Runs on the same serial queue as the writes, so a deletion asked for after a write also
  // happens after it and the file does not reappear.
  fileQueue_->Async([path] { host::RemoveFile(path); });
}

}  // namespace fbsdk
