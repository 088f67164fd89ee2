// Fuzz target for the disk cache's database: any bytes as cache.db must give a working cache
// (made anew when damaged), whose lookups, stores, trims and removals never crash and never
// touch a file outside the cache folder.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "ios-sdk/src/FBDataDiskCache.h"

namespace fs = std::filesystem;

namespace {

// The process id keeps the folders of fuzz processes running side by side apart, and every call
// within one process gives the same path.
std::string Root() {
  return fs::temp_directory_path() / ("disk-cache-fuzz-" + std::to_string(getpid()));
}

// Runs its body on the first input alone; the folder and the outside file then serve all later
// inputs until the exit handler deletes them.
void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  host::Log::SetSink([](host::LogLevel, std::string_view, std::string_view) {});
  fs::create_directories(Root() + "/cache");
  // Lies beside the cache folder, so a stored file name of "../victim" resolves to it from inside
  // the cache.
  std::ofstream(Root() + "/victim") << "outside";
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(Root(), ignored);
  });
}

// Builds a real database on disk and returns its bytes, so mutation starts from a file SQLite
// accepts.
std::vector<uint8_t> SeedDatabase() {
  const std::string path =
      fs::temp_directory_path() / ("disk-cache-seed-" + std::to_string(getpid()) + ".db");
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // The sizes sum to 13,000,010, far over the capacity of 1000 set in the run; the second uuid
  // climbs out of the cache folder, and the third key matches the "access_token" removal.
  sqlite3_exec(
      db,
      "CREATE TABLE IF NOT EXISTS cache_index (uuid TEXT, key TEXT PRIMARY KEY, access_time REAL, file_size "
      "INTEGER);"
      "INSERT INTO cache_index VALUES ('00000000-0000-4000-8000-000000000001', 'https://a/1', 1.0, 9000000);"
      "INSERT INTO cache_index VALUES ('../victim', 'https://a/2', 2.0, 10);"
      "INSERT INTO cache_index VALUES ('00000000-0000-4000-8000-000000000003', 'access_token=x', 3.0, "
      "4000000);",
      nullptr, nullptr, nullptr);
  sqlite3_close(db);
  host::Bytes bytes;
  host::ReadFile(path, bytes);
  fs::remove(path);
  return bytes;
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  return {SeedDatabase()};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  const std::string folder = Root() + "/cache";
  // Emptying the folder first makes a run depend on its own input and not on files left by the
  // last one.
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
  // The temporary stream is closed at the end of this statement, so the whole file is on disk
  // before the cache opens it.
  std::ofstream(folder + "/cache.db", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  {
    fbsdk::FBDataDiskCache cache(folder);
    if (!cache.cacheIndex()) abort();
    cache.cacheIndex()->setDiskCapacity(1000);
    (void)cache.dataForURL("https://a/1");
    (void)cache.dataForURL("https://a/2");
    // This removal and the next cover one exact key and a key fragment.
    cache.removeDataForUrl("https://a/1");
    cache.cacheIndex()->removeEntries(std::string("access_token"), true);
    cache.setData(host::Bytes(700, 8), "https://b/other");
    cache.waitForPendingWork();
    // The 700 bytes fit within the capacity of 1000, so the new entry must still be there,
    // whatever the database held.
    if (cache.dataForURL("https://b/other") != host::Bytes(700, 8)) abort();
  }
  // Checked after the block has destroyed the cache, so work done by its destructor counts too.
  if (!fs::exists(Root() + "/victim")) abort();
  return 0;
}
