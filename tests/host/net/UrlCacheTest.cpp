/*
 * Checks when a stored HTTP response still counts as fresh and what a bounded in-memory cache
 * keeps, refuses and evicts. Entries are found by request, through a key made from the URL without
 * its fragment, and their summed cost is held within the capacity. A successful lookup also marks
 * the entry as recently used, so in these tests the order of lookups decides what a later store
 * evicts.
 */
#include <gtest/gtest.h>

#include "host/net/MemoryUrlCache.h"
#include "host/net/UrlCache.h"

namespace host::net {
namespace {

std::shared_ptr<CachedResponse> Entry(const std::string& url, size_t bodyBytes) {
  auto entry = std::make_shared<CachedResponse>();
  entry->response.status = 200;
  entry->response.url = url;
  entry->data.assign(bodyBytes, 'x');
  return entry;
}

// The age is the time passed since storedAtSeconds. With max-age=60 an entry is fresh at 59 and
// stale at 61; max-age=0 is stale even at age 0, so the age has to be strictly below the limit.
// With no header at all, nothing limits the age.
TEST(CachedResponseTest, FreshnessFollowsTheResponseHeaders) {
  // As seconds since 1970 this lies between the 2001 and 2099 dates below, so one Expires row is
  // past and the other still ahead.
  constexpr double kStored = 1.7e9;
  struct Case {
    const char* name;
    const char* value;
    double ageSeconds;
    bool fresh;
  };
  const Case cases[] = {
      {nullptr, nullptr, 1e6, true},
      {"Cache-Control", "max-age=60", 59, true},
      {"Cache-Control", "public, MAX-AGE = 60", 61, false},
      {"Cache-Control", "max-age=0", 0, false},
      {"Cache-Control", "no-cache", 0, false},
      {"Cache-Control", "no-store", 0, false},
      {"Cache-Control", "max-age=abc", 1e6, true},  // unreadable max-age: no limit from it
      {"Pragma", "no-cache", 0, false},
      {"Expires", "Thu, 01 Jan 2099 00:00:00 GMT", 10, true},
      {"Expires", "Mon, 01 Jan 2001 00:00:00 GMT", 10, false},
      {"Expires", "0", 10, false},  // an unreadable date counts as expired
  };
  for (const Case& c : cases) {
    CachedResponse entry;
    entry.storedAtSeconds = kStored;
    if (c.name != nullptr) entry.response.headers.Set(c.name, c.value);
    EXPECT_EQ(entry.IsFresh(kStored + c.ageSeconds), c.fresh)
        << (c.name ? c.name : "(none)") << ": " << (c.value ? c.value : "") << " age " << c.ageSeconds;
  }
}

TEST(UrlCacheTest, KeyDropsTheFragmentOnly) {
  EXPECT_EQ(UrlCache::KeyForRequest(HttpRequest("http://a/b?c=1#frag")), "http://a/b?c=1");
  EXPECT_EQ(UrlCache::KeyForRequest(HttpRequest("http://a/b")), "http://a/b");
}

// There is room for two entries. After a and b are stored, the lookup of a leaves b as the least
// recently used, so storing c evicts b.
TEST(MemoryUrlCacheTest, EvictsLeastRecentlyUsedToStayWithinCapacity) {
  const std::string a = "http://h/a", b = "http://h/b", c = "http://h/c";
  // Measured instead of written as a number, so the capacity is exactly two entries whatever
  // CostOf counts. The three URLs have equal length and equal bodies, which makes one cost stand
  // for all.
  const size_t cost = MemoryUrlCache::CostOf(*Entry(a, 100));
  MemoryUrlCache cache(cost * 2);
  cache.StoreCachedResponse(Entry(a, 100), HttpRequest(a));
  cache.StoreCachedResponse(Entry(b, 100), HttpRequest(b));
  ASSERT_NE(cache.CachedResponseForRequest(HttpRequest(a)), nullptr);  // a is now the most recent

  cache.StoreCachedResponse(Entry(c, 100), HttpRequest(c));
  EXPECT_NE(cache.CachedResponseForRequest(HttpRequest(a)), nullptr);
  EXPECT_EQ(cache.CachedResponseForRequest(HttpRequest(b)), nullptr);
  EXPECT_NE(cache.CachedResponseForRequest(HttpRequest(c + "#part")), nullptr);
  EXPECT_EQ(cache.entryCount(), 2u);
  EXPECT_EQ(cache.currentUsage(), cost * 2);

  // Replacing an entry charges only the new one.
  cache.StoreCachedResponse(Entry(a, 100), HttpRequest(a));
  EXPECT_EQ(cache.currentUsage(), cost * 2);

  cache.RemoveCachedResponseForRequest(HttpRequest(a));
  EXPECT_EQ(cache.CachedResponseForRequest(HttpRequest(a)), nullptr);
  cache.RemoveAllCachedResponses();
  EXPECT_EQ(cache.entryCount(), 0u);
  EXPECT_EQ(cache.currentUsage(), 0u);
}

// Four refusals share one URL: too large, forbidden by the response's policy, forbidden by the
// request's policy, and null. A single count of zero therefore covers them together.
TEST(MemoryUrlCacheTest, RefusesWhatMayNotOrCannotBeKept) {
  MemoryUrlCache cache(1000);
  const std::string url = "http://h/x";

  cache.StoreCachedResponse(Entry(url, 2000), HttpRequest(url));  // larger than the whole cache
  auto forbidden = Entry(url, 10);
  forbidden->storagePolicy = CacheStoragePolicy::kNotAllowed;
  cache.StoreCachedResponse(forbidden, HttpRequest(url));
  HttpRequest noStore(url);
  noStore.cachePolicy = CachePolicy::kReloadIgnoringLocalAndRemoteCacheData;
  cache.StoreCachedResponse(Entry(url, 10), noStore);
  cache.StoreCachedResponse(nullptr, HttpRequest(url));
  EXPECT_EQ(cache.entryCount(), 0u);

  // An oversized replacement also drops the entry it would have replaced.
  cache.StoreCachedResponse(Entry(url, 10), HttpRequest(url));
  cache.StoreCachedResponse(Entry(url, 2000), HttpRequest(url));
  EXPECT_EQ(cache.CachedResponseForRequest(HttpRequest(url)), nullptr);
  EXPECT_EQ(cache.currentUsage(), 0u);
}

TEST(UrlCacheTest, SharedCacheCanBeInstalledAndRemoved) {
  auto cache = std::make_shared<MemoryUrlCache>(100);
  SetSharedUrlCache(cache);
  EXPECT_EQ(SharedUrlCache(), cache);
  // The shared cache is process-wide, so it is taken out again before other tests run.
  SetSharedUrlCache(nullptr);
  EXPECT_EQ(SharedUrlCache(), nullptr);
}

}  // namespace
}  // namespace host::net
