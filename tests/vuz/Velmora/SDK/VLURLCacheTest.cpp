// VLURLCache: HTTP dates, the expiry decision, which responses reach the disk, the index and
// its maintenance, eviction, damaged and hostile index files, and the disabled mode this host
// runs in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "host/core/Archive.h"
#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/PropertyList.h"
#include "host/core/StoreFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnreadableNow.h"
#include "vuz/Velmora/SDK/VLURLCache.h"

namespace {

namespace fs = std::filesystem;
using host::net::CachedResponse;
using host::net::CachePolicy;
using host::net::CacheStoragePolicy;
using host::net::HttpHeaders;
using host::net::HttpRequest;

// The tests' clock starts at this instant and Response stamps it as the store time, so an expected
// expiry can be written as kNow plus a number of seconds.
constexpr double kNow = 1700000000.0;  // Tue, 14 Nov 2023 22:13:20 GMT

// Builds a response whose store time is kNow even when a test has already moved now_ on; the URL
// and the user info stay as CachedResponse sets them. It is handed out as const, so a test that
// needs other fields has to copy it first, as the archive test does.
std::shared_ptr<const CachedResponse> Response(int status, HttpHeaders headers, std::string body = "body",
                                               CacheStoragePolicy policy = CacheStoragePolicy::kAllowed) {
  auto r = std::make_shared<CachedResponse>();
  r->response.status = status;
  r->response.headers = std::move(headers);
  r->data.assign(body.begin(), body.end());
  r->storagePolicy = policy;
  r->storedAtSeconds = kNow;
  return r;
}

// Each test gets its own temporary folder and its own now_, and a main run loop is in place before
// a cache is made. A test may make several caches over the same folder one after the other, which
// stands for several runs of the program.
class VLURLCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { host::RunLoop::SetMain(std::make_shared<host::RunLoop>(host::Clock::Real())); }
  void TearDown() override { host::RunLoop::SetMain(nullptr); }

  // The defaults give 100000 bytes of memory, 10000 bytes of disk and a system version with which
  // the disk store is on. The clock callback captures the fixture, so the cache sees a change of
  // now_ at once and must not outlive the test.
  std::shared_ptr<VLURLCache> Make(size_t disk = 10000, std::string version = "4.3") {
    auto cache = std::make_shared<VLURLCache>(100000, disk, dir_.str() + "/VLURLCache", version);
    cache->SetNowForTesting([this] { return now_; });
    return cache;
  }
  // Waits for the cache's disk work before returning, so that a size or a file checked on the next
  // line already shows the result of this store.
  void Store(VLURLCache& cache, const std::string& url, std::shared_ptr<const CachedResponse> response,
             HttpHeaders requestHeaders = {}) {
    HttpRequest request(url);
    request.headers = std::move(requestHeaders);
    cache.StoreCachedResponse(std::move(response), request);
    cache.WaitForIoForTesting();
  }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_.str() + "/VLURLCache", ec))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The cache's folder is a subfolder of this one, which leaves room beside it for a file that the
  // cache must not touch.
  testsupport::TempDir dir_;
  // Moving this forward ages entries and sets new access dates without any real waiting.
  double now_ = kNow;
};

TEST(VLURLCacheDates, HttpDates) {
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  // The first three rows are the three date forms HTTP allows, all for one instant. The offset is
  // applied: 23:13:20 +0100 less one hour is 22:13:20 GMT, which is kNow. 29 February passes in
  // the leap year 2024, while 30 February is refused and not rolled over into March. Text left
  // over after a complete date makes the whole string invalid.
  const std::vector<Case> cases = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Tue, 14 Nov 2023 22:13:20 GMT", kNow},
      {"Tue, 14 Nov 2023 23:13:20 +0100", kNow},
      {"Thu, 29 Feb 2024 00:00:00 GMT", 1709164800},
      {"Thu, 30 Feb 2024 00:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
      {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT trailing", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VLURLCache::dateFromHttpDateString(c.text), c.seconds) << c.text;
  }
}

TEST(VLURLCacheDates, Expiry) {
  struct Case {
    const char* what;
    int status;
    HttpHeaders headers;
    // No value means that the response has no future expiry: it may not be kept or is already
    // stale.
    std::optional<double> expiry;
  };
  const char* date = "Tue, 14 Nov 2023 22:13:20 GMT";
  // Directives are matched whatever their case and inside a list ("private, No-Store"). A max-age
  // without a number is passed over and Expires decides: 23:13:20 is 3600 s after kNow. A bare 200
  // or 410 gets one hour, a bare 302 or 307 nothing. An Expires or Date that is present but
  // unreadable gives no expiry, unlike a missing one: the 410 row has no Date and still gets its
  // hour. A Last-Modified later than Date also gives none, not the default hour.
  const std::vector<Case> cases = {
      {"404 is never kept", 404, {}, std::nullopt},
      {"pragma", 200, {{"Pragma", "no-cache"}}, std::nullopt},
      {"no-store", 200, {{"Cache-Control", "private, No-Store"}}, std::nullopt},
      {"max-age", 200, {{"Date", date}, {"Cache-Control", "max-age=600"}}, kNow + 600},
      {"max-age 0", 200, {{"Cache-Control", "max-age=0"}}, std::nullopt},
      {"max-age without number",
       200,
       {{"Cache-Control", "max-age"}, {"Expires", "Tue, 14 Nov 2023 23:13:20 GMT"}},
       kNow + 3600},
      {"expires", 200, {{"Date", date}, {"Expires", "Tue, 14 Nov 2023 22:23:20 GMT"}}, kNow + 600},
      {"expires past", 200, {{"Date", date}, {"Expires", "Tue, 14 Nov 2023 22:03:20 GMT"}}, std::nullopt},
      {"expires unreadable", 200, {{"Expires", "0"}}, std::nullopt},
      {"302 bare", 302, {}, std::nullopt},
      {"307 bare", 307, {{"Date", date}}, std::nullopt},
      {"302 max-age", 302, {{"Cache-Control", "max-age=60"}}, kNow + 60},
      {"last-modified 10 h",
       200,
       {{"Date", date}, {"Last-Modified", "Tue, 14 Nov 2023 12:13:20 GMT"}},
       kNow + 36000 * static_cast<double>(0.1f)},
      {"last-modified future",
       200,
       {{"Date", date}, {"Last-Modified", "Wed, 15 Nov 2023 12:13:20 GMT"}},
       std::nullopt},
      {"bare 200", 200, {{"Date", date}}, kNow + 3600},
      {"410", 410, {}, kNow + 3600},
      {"unreadable date", 200, {{"Date", "soon"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The last argument is the present time, which takes the place of a missing Date header: the
    // 302 with max-age=60 and no Date expires at kNow + 60.
    auto got = VLURLCache::expirationDateFromHeaders(c.headers, c.status, kNow);
    // Has to be an ASSERT, as the lines below read *c.expiry whenever a value came back.
    ASSERT_EQ(got.has_value(), c.expiry.has_value());
    if (got) {
      // The tolerance is tight enough to tell the float factor from a double one. Ten hours are
      // 36000 s; times 0.1f widened to double this is about 3600.00005, while a double 0.1 would
      // give 3600 and miss by more than 1e-6.
      EXPECT_NEAR(*got, *c.expiry, 1e-6);
    }
  }
}

TEST_F(VLURLCacheTest, KeysAndCanonicalRequests) {
  // The key is also the entry's file name, so its value is pinned here: if it were derived in
  // another way, entries already on disk would no longer be found.
  EXPECT_EQ(VLURLCache::cacheKeyForURL("http://a/b"), "V3_6d8f296997bfd407d3c82bd950585200");
  EXPECT_TRUE(VLURLCache::IsCacheKey(VLURLCache::cacheKeyForURL("http://a/b")));
  // A key becomes part of a path, so a string with separators or dots in it must not pass as one.
  EXPECT_FALSE(VLURLCache::IsCacheKey("V3_../../etc/passwd00000000000000000"));
  // Length and prefix are right here; the capital letters alone make it no key.
  EXPECT_FALSE(VLURLCache::IsCacheKey("V3_0123456789ABCDEF0123456789abcdef"));
  // The cut is made at the first '#', so everything after it goes, a second '#' included.
  EXPECT_EQ(VLURLCache::canonicalRequestForRequest(HttpRequest("http://a/b#x#y")).url, "http://a/b");
}

TEST_F(VLURLCacheTest, WhatReachesTheDisk) {
  struct Case {
    const char* what;
    std::shared_ptr<const CachedResponse> response;
    HttpHeaders requestHeaders;
    CachePolicy policy;
    bool onDisk;
  };
  // One hour of freshness is enough for the disk. The refused rows that use this each spoil a
  // single other condition, so a failure points at that condition.
  const HttpHeaders fresh{{"Cache-Control", "max-age=3600"}};
  // An Etag gets a response onto the disk although max-age=0 leaves it no lifetime. Without one
  // the remaining lifetime must exceed a minimum: 200 s is too short, 3600 s is enough. Request
  // headers count as well as response headers: an Authorization or Cookie on the request keeps the
  // answer off the disk, as Set-Cookie or private on the response does. The last body is 10000
  // bytes, exactly the disk capacity that Make() sets, and is already too large.
  const std::vector<Case> cases = {
      {"fresh", Response(200, fresh), {}, CachePolicy::kUseProtocolCachePolicy, true},
      {"etag despite max-age 0",
       Response(200, {{"Etag", "\"1\""}, {"Cache-Control", "max-age=0"}}),
       {},
       CachePolicy::kUseProtocolCachePolicy,
       true},
      {"max-age 0",
       Response(200, {{"Cache-Control", "max-age=0"}}),
       {},
       CachePolicy::kUseProtocolCachePolicy,
       false},
      {"expires within the minimum interval",
       Response(200, {{"Cache-Control", "max-age=200"}}),
       {},
       CachePolicy::kUseProtocolCachePolicy,
       false},
      {"302 bare", Response(302, {}), {}, CachePolicy::kUseProtocolCachePolicy, false},
      {"memory only",
       Response(200, fresh, "b", CacheStoragePolicy::kAllowedInMemoryOnly),
       {},
       CachePolicy::kUseProtocolCachePolicy,
       false},
      {"not allowed",
       Response(200, fresh, "b", CacheStoragePolicy::kNotAllowed),
       {},
       CachePolicy::kUseProtocolCachePolicy,
       false},
      {"reload policy", Response(200, fresh), {}, CachePolicy::kReloadIgnoringLocalCacheData, false},
      {"authorization",
       Response(200, fresh),
       {{"Authorization", "Bearer x"}},
       CachePolicy::kUseProtocolCachePolicy,
       false},
      {"cookie", Response(200, fresh), {{"Cookie", "a=b"}}, CachePolicy::kUseProtocolCachePolicy, false},
      {"set-cookie",
       Response(200, {{"Cache-Control", "max-age=3600"}, {"Set-Cookie", "a=b"}}),
       {},
       CachePolicy::kUseProtocolCachePolicy,
       false},
      {"private",
       Response(200, {{"Cache-Control", "private, max-age=3600"}}),
       {},
       CachePolicy::kUseProtocolCachePolicy,
       false},
      {"body of the capacity",
       Response(200, fresh, std::string(10000, 'x')),
       {},
       CachePolicy::kUseProtocolCachePolicy,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto cache = Make();
    HttpRequest request("http://ads.test/unit");
    request.headers = c.requestHeaders;
    request.cachePolicy = c.policy;
    cache->StoreCachedResponse(c.response, request);
    // The file is written in the background, so looking for it before this wait could miss an
    // entry that is still on its way.
    cache->WaitForIoForTesting();
    const bool onDisk =
        fs::exists(dir_.str() + "/VLURLCache/" + VLURLCache::cacheKeyForURL("http://ads.test/unit"));
    EXPECT_EQ(onDisk, c.onDisk);
    // All rows use the same URL and folder, so a file left by one row would make the next refused
    // row look as if it had been stored.
    cache->RemoveAllCachedResponses();
  }
}

// The first cache is destroyed at the end of the inner block, so the second one starts with empty
// memory and can only answer from the disk. Storing with #top and asking with #other also shows
// that the fragment takes no part in the key.
TEST_F(VLURLCacheTest, DiskHitsSurviveANewCacheObject) {
  {
    auto cache = Make();
    Store(*cache, "http://ads.test/page#top", Response(200, {{"Cache-Control", "max-age=3600"}}, "page"));
    EXPECT_TRUE(cache->isCached("http://ads.test/page"));
    EXPECT_GT(cache->currentDiskUsage(), 0u);
  }
  auto cache = Make();
  // 100 s is well inside the lifetime of 3600 s, and it makes the access date differ from the
  // store date, so the two cannot be confused below.
  now_ += 100;
  auto hit = cache->CachedResponseForRequest(HttpRequest("http://ads.test/page#other"));
  ASSERT_TRUE(hit);
  EXPECT_EQ(std::string(hit->data.begin(), hit->data.end()), "page");
  EXPECT_EQ(hit->storedAtSeconds, kNow);  // the store time stays for the freshness check
  EXPECT_EQ(hit->response.headers.GetOr("Cache-Control"), "max-age=3600");
  EXPECT_TRUE(cache->maintenanceTimerScheduled());
  // The access date reaches the index through maintenance.
  cache->periodicMaintenance();
  // The index is written in the background too; reading cacheInfo.plist before this could give the
  // state from before the maintenance.
  cache->WaitForIoForTesting();
  host::Value info;
  host::Bytes bytes;
  ASSERT_EQ(host::ReadFile(dir_.str() + "/VLURLCache/cacheInfo.plist", bytes), nullptr);
  ASSERT_EQ(host::PropertyList::Parse(bytes, info), nullptr);
  // The date is that of the read by the second cache, not the store at kNow.
  EXPECT_EQ(info["accesses"][VLURLCache::cacheKeyForURL("http://ads.test/page")].asDate(), kNow + 100);
  cache->RemoveCachedResponseForRequest(HttpRequest("http://ads.test/page"));
  EXPECT_EQ(cache->currentDiskUsage(), 0u);
  EXPECT_FALSE(cache->isCached("http://ads.test/page"));
}

// Both bodies have 100 bytes and the same headers, so the entry keeps its size. If the old size
// were not taken off when the key is stored again, the usage would come out doubled.
TEST_F(VLURLCacheTest, StoringOverAKeyReplacesItsSize) {
  auto cache = Make();
  Store(*cache, "http://ads.test/a",
        Response(200, {{"Cache-Control", "max-age=3600"}}, std::string(100, 'a')));
  const size_t once = cache->currentDiskUsage();
  Store(*cache, "http://ads.test/a",
        Response(200, {{"Cache-Control", "max-age=3600"}}, std::string(100, 'b')));
  EXPECT_EQ(cache->currentDiskUsage(), once);
}

// Access dates decide who goes, so the test gives the entries distinct ones and then makes the
// first entry stored a recent one. Storing does not evict by itself: the usage stays above the
// budget until maintenance runs.
TEST_F(VLURLCacheTest, BalancingEvictsTheLeastRecentlyUsed) {
  auto cache = Make(3000);
  for (int i = 0; i < 4; ++i) {
    // Entry i is stored at kNow + i, which gives the four entries a strict order of age.
    now_ = kNow + i;
    Store(*cache, "http://ads.test/" + std::to_string(i),
          Response(200, {{"Cache-Control", "max-age=3600"}}, std::string(600, 'x')));
  }
  // An entry's file holds more than the body of 600 bytes. With more than 600 bytes each, five
  // entries surely exceed the budget of 3000, which the check before the maintenance relies on.
  const size_t each = cache->currentDiskUsage() / 4;
  ASSERT_GT(each, 600u);
  // Touch entry 0 so that entry 1 is the oldest.
  cache->memoryCache().RemoveAllCachedResponses();
  // Memory was emptied just above, so this request has to go to the disk entry and renew its date.
  // The dates are then +10 for entry 0, +1 for entry 1, +2 for entry 2 and +3 for entry 3, which
  // puts entry 1 first in line.
  now_ = kNow + 10;
  ASSERT_TRUE(cache->CachedResponseForRequest(HttpRequest("http://ads.test/0")));
  Store(*cache, "http://ads.test/4",
        Response(200, {{"Cache-Control", "max-age=3600"}}, std::string(600, 'x')));
  ASSERT_GT(cache->currentDiskUsage(), 3000u);
  cache->periodicMaintenance();
  cache->WaitForIoForTesting();
  EXPECT_LE(cache->currentDiskUsage(), 3000u);
  // Nothing is said of entries 2 and 3, since how many must go after entry 1 depends on the exact
  // size of a file.
  EXPECT_FALSE(cache->isCached("http://ads.test/1"));
  EXPECT_TRUE(cache->isCached("http://ads.test/4"));
  EXPECT_TRUE(cache->isCached("http://ads.test/0"));
}

// A damaged index (not what its writer writes, or no file) is set aside whole with one line: the
// entry files are not removed but counted again from the files themselves, served, kept under the
// budget, and the next maintenance writes the index they make. Nothing outside the folder is
// touched, whatever the damaged index names.
TEST_F(VLURLCacheTest, ADamagedIndexIsSetAsideAndItsEntriesAreCountedFromTheirFiles) {
  const std::string folder = dir_.str() + "/VLURLCache";
  const std::string index = folder + "/cacheInfo.plist";
  const std::string a = VLURLCache::cacheKeyForURL("http://ads.test/a");
  const std::string b = VLURLCache::cacheKeyForURL("http://ads.test/b");
  // Writes an index that parses as a property list but whose contents are wrong. Its total is
  // always 2^40 bytes, far from the real one, so a cache that took the usage from the index would
  // fail the comparison with the file sizes.
  auto plist = [](host::ValueDictionary accesses, host::ValueDictionary sizes) {
    host::Bytes bytes;
    EXPECT_EQ(host::PropertyList::Serialize(
                  host::Value(host::ValueDictionary{{"diskUsage", host::Value(int64_t{1} << 40)},
                                                    {"accesses", host::Value(std::move(accesses))},
                                                    {"sizes", host::Value(std::move(sizes))}}),
                  host::PropertyListFormat::Binary, bytes),
              nullptr);
    return bytes;
  };
  const struct {
    const char* what;
    // In the last row b has a size but no access date, so the two tables do not name the same
    // entries.
    host::Bytes bytes;  // none: a folder in its place
  } cases[] = {
      {"not a property list", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't'}},
      {"a folder in its place", {}},
      {"an entry naming a path outside the folder",
       plist({{a, host::Value::Date(1)}, {"../outside", host::Value::Date(2)}},
             {{a, host::Value(8)}, {"../outside", host::Value(8)}})},
      {"a size no entry has", plist({{a, host::Value::Date(1)}}, {{a, host::Value(int64_t{1} << 40)}})},
      {"a size without a date",
       plist({{a, host::Value::Date(1)}}, {{a, host::Value(8)}, {b, host::Value(8)}})},
  };
  const HttpHeaders fresh{{"Cache-Control", "max-age=3600"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the whole root and not just the cache's folder, so that nothing set aside by the
    // previous row can satisfy the checks of this one.
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    // This is the file that "../outside" leads to when it is taken relative to the cache's folder.
    std::ofstream(dir_.str() + "/outside") << "precious";
    {
      // The block ends this cache before the index is damaged, so the damage is met by a cache
      // that starts afresh.
      auto cache = Make();
      Store(*cache, "http://ads.test/a", Response(200, fresh, "first"));
      Store(*cache, "http://ads.test/b", Response(200, fresh, "second"));
    }
    // The expected usage comes from the files themselves, the only correct source once the index
    // is damaged.
    const uint64_t entries = fs::file_size(folder + "/" + a) + fs::file_size(folder + "/" + b);
    if (c.bytes.empty()) {
      // The file has to go first, as a directory cannot be created where a file stands. The
      // subfolder makes the directory non-empty and is looked for again under the .corrupt name.
      fs::remove(index);
      fs::create_directories(index + "/inside");
    } else {
      ASSERT_EQ(host::WriteFileAtomically(index, c.bytes), nullptr);
    }

    // Capturing starts before the cache is made, so the line is caught whether it is logged by the
    // constructor or by the first use.
    host::CaptureLog log;
    auto cache = Make();
    EXPECT_EQ(cache->currentDiskUsage(), entries);
    size_t naming = 0;
    // Adds 1 for each line with the index path in it. A line about the .corrupt name would count
    // as well, since that name begins with the same path.
    for (const auto& line : log.lines()) naming += line.message.find(index) != std::string::npos;
    EXPECT_EQ(naming, 1u) << log.text();
    EXPECT_TRUE(log.Contains(index + " is damaged")) << log.text();
    if (c.bytes.empty()) {
      EXPECT_TRUE(fs::is_directory(index + ".corrupt/inside"));
    } else {
      host::Bytes kept;
      ASSERT_EQ(host::ReadFile(index + ".corrupt", kept), nullptr);
      // The damaged bytes are kept exactly as they were found.
      EXPECT_EQ(kept, c.bytes);
    }
    for (const char* url : {"http://ads.test/a", "http://ads.test/b"}) {
      auto hit = cache->CachedResponseForRequest(HttpRequest(url));
      ASSERT_TRUE(hit) << url;
    }
    cache->periodicMaintenance();
    cache->WaitForIoForTesting();
    host::Bytes bytes;
    host::Value info;
    ASSERT_EQ(host::ReadFile(index, bytes), nullptr);
    ASSERT_EQ(host::PropertyList::Parse(bytes, info), nullptr);
    EXPECT_EQ(info["sizes"].asDictionary().size(), 2u);
    // The new index holds the counted total; the 2^40 of the damaged one has not been carried
    // over.
    EXPECT_EQ(info["diskUsage"].intValue(), static_cast<int64_t>(entries));

    // A budget below the entries evicts them, and only them.
    cache.reset();
    // The maintenance above has written a good index, so it is damaged once more. The folder row
    // has no bytes of its own and uses a single 'x' here.
    ASSERT_EQ(host::WriteFileAtomically(index, c.bytes.empty() ? host::Bytes{'x'} : c.bytes), nullptr);
    // With a budget of one byte neither entry fits, so both must be evicted, although the index
    // that would date them is damaged.
    auto small = Make(1);
    EXPECT_EQ(small->currentDiskUsage(), entries);
    small->periodicMaintenance();
    small->WaitForIoForTesting();
    EXPECT_EQ(small->currentDiskUsage(), 0u);
    EXPECT_FALSE(fs::exists(folder + "/" + a));
    EXPECT_TRUE(fs::exists(dir_.str() + "/outside"));
  }
}

// An index that cannot be read at start (no descriptor, no permission) is not an empty index: the
// entries it counts are neither removed as strays nor evicted, it is not written over, one line
// names it, the cache keeps responses in memory for the run, and the next run finds its entries.
TEST_F(VLURLCacheTest, AnIndexThatCannotBeReadNowLeavesTheDiskStoreAsItIsForTheRun) {
  const std::string folder = dir_.str() + "/VLURLCache";
  const std::string index = folder + "/cacheInfo.plist";
  const HttpHeaders fresh{{"Cache-Control", "max-age=3600"}};
  for (const testsupport::UnreadableWay& way : testsupport::kUnreadableWays) {
    SCOPED_TRACE(way.name);
    // A way may have no effect on this machine, for example permission bits when the tests run as
    // root. It is then reported and passed over, not counted as a failure.
    if (auto why = testsupport::CannotMakeUnreadable(way)) {
      std::cout << "[ SKIPPED  ] " << way.name << ": " << *why << "\n";
      continue;
    }
    fs::remove_all(folder);
    // The hold on an unreadable index outlives the cache object, so one left from the previous way
    // would keep this round off the disk.
    host::ReleaseHoldsForTesting();
    // The temporary cache is gone at the end of this statement, which leaves one finished entry
    // and its index on the disk.
    Store(*Make(), "http://ads.test/kept", Response(200, fresh, "kept"));
    const auto before = testsupport::FilesOf(folder);
    ASSERT_EQ(before.size(), 2u);  // the index and the entry

    host::CaptureLog log;
    auto cache = Make(1);  // every entry would be over the budget
    {
      // The cache was constructed while the index could still be read, so it has to read it on the
      // first request, inside this block, to meet the failure. At the end of the block the file is
      // readable again.
      testsupport::Unreadable unreadable(way, index);
      ASSERT_TRUE(unreadable.made());
      EXPECT_FALSE(cache->CachedResponseForRequest(HttpRequest("http://ads.test/kept")));
    }
    // The index is readable again by now, but the decision holds for the whole run: this response
    // stays in memory and adds no file.
    Store(*cache, "http://ads.test/new", Response(200, fresh, "new"));
    EXPECT_TRUE(cache->CachedResponseForRequest(HttpRequest("http://ads.test/new")));  // from memory
    cache->periodicMaintenance();
    cache->RemoveCachedResponseForRequest(HttpRequest("http://ads.test/kept"));
    cache->RemoveAllCachedResponses();
    cache->WaitForIoForTesting();
    cache.reset();
    // Maintenance over the budget, removing one entry and removing all have been tried by now, and
    // the folder is still as it was before.
    EXPECT_EQ(testsupport::FilesOf(folder), before);
    size_t naming = 0;
    for (const auto& line : log.lines()) naming += line.message.find(index) != std::string::npos;
    EXPECT_EQ(naming, 1u) << log.text();
    EXPECT_TRUE(log.Contains(index + " cannot be read now")) << log.text();

    host::ReleaseHoldsForTesting();  // the next run
    // With the hold released a new cache reads the index normally and finds the entry that the
    // previous one reported as missing.
    auto hit = Make()->CachedResponseForRequest(HttpRequest("http://ads.test/kept"));
    ASSERT_TRUE(hit);
    EXPECT_EQ(std::string(hit->data.begin(), hit->data.end()), "kept");
  }
}

TEST_F(VLURLCacheTest, DisabledModeWritesNoFile) {
  // The version is compared as a number: as text "15" would sort before "4.3", which leaves the
  // disk store on. The limit lies above 4.3 and no higher than 5.0, and a suffix such as
  // "-45-generic" does no harm.
  for (const char* version : {"5.0", "6.1.3", "15", "6.8.0-45-generic"}) {
    auto cache = Make(10000, version);
    EXPECT_TRUE(cache->disabled()) << version;
    Store(*cache, "http://ads.test/a", Response(200, {{"Cache-Control", "max-age=3600"}}));
    // The memory part still works in this mode; only the disk part is off, hence a usage of 0
    // after a store.
    EXPECT_TRUE(cache->CachedResponseForRequest(HttpRequest("http://ads.test/a")));
    EXPECT_TRUE(cache->isCached("http://ads.test/a"));
    EXPECT_EQ(cache->currentDiskUsage(), 0u);
    cache->periodicMaintenance();
    cache->RemoveAllCachedResponses();
    // Not even the folder may be created, so its absence is checked and not just that it is empty.
    EXPECT_FALSE(fs::exists(dir_.str() + "/VLURLCache"));
    EXPECT_FALSE(cache->maintenanceTimerScheduled());
  }
  // A version without a number in it, such as "x", leaves the disk store on.
  for (const char* version : {"4.3", "3.1.3", "", "x"}) {
    EXPECT_FALSE(Make(10, version)->disabled()) << version;
  }
}

TEST(VLCachedURLResponseTest, ArchiveRoundTripAndRefusals) {
  auto r = Response(301, {{"Location", "http://x/"}, {"Etag", "e"}}, "data",
                    CacheStoragePolicy::kAllowedInMemoryOnly);
  // Response hands out a const object, so the URL and the user info are set on a copy.
  auto copy = *r;
  copy.response.url = "http://a/";
  copy.userInfo.set("k", host::Value("v"));
  const host::Bytes archive = VLCachedURLResponse(copy).Encode();
  auto back = VLCachedURLResponse::Decode(archive);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->response().response.status, 301);
  EXPECT_EQ(back->response().response.headers.GetOr("Location"), "http://x/");
  EXPECT_EQ(back->response().userInfo.get("k"), host::Value("v"));
  EXPECT_EQ(back->response().storagePolicy, CacheStoragePolicy::kAllowedInMemoryOnly);
  // Bytes that are no archive give an empty result.
  EXPECT_FALSE(VLCachedURLResponse::Decode(host::Bytes{1, 2, 3}));
  // This one is a well-formed archive, but its "data" is a number, so decoding has to check the
  // fields too and not just the container.
  EXPECT_FALSE(VLCachedURLResponse::Decode(
      host::Archive::Encode(host::Value(host::ValueDictionary{{"data", host::Value(1)}}))));
}

}  // namespace
