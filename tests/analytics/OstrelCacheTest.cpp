// File and image caches, and page-view counting through the proxy delegates.
#include <gtest/gtest.h>

#include <filesystem>

#include "analytics/OstrelFileCache.h"
#include "analytics/OstrelPageViewDelegate.h"
#include "host/core/Archive.h"
#include "tests/analytics/AnalyticsFixture.h"

namespace {

using analyticstest::AnalyticsFixture;

// Checks how the caches name, version, evict and restore their entries, and how page views are
// counted through proxy delegates. The fixture gives each test an empty data folder and a clock
// that moves only when told, so file checks and the time window for repeated views do not depend
// on earlier runs or real time. The steps within a test build on each other: sizes and counts
// asserted late include everything done before.
class OstrelCacheTest : public AnalyticsFixture {};

TEST_F(OstrelCacheTest, FileCacheNamesAndVersions) {
  // The key holds slashes and dots to show that they are escaped in the file name, so it stays one
  // name inside the cache directory.
  OstrelFileCache cache("K/../1", "114");
  EXPECT_EQ(cache.createFilePath("ostrelImage42", false),
            OstrelUtil::filePathDirectory() + "/ostrelCache_ostrelImage42_K%2F%2E%2E%2F1_.archive");
  // The false argument stores the entry without a version. That is why "a" is still found under
  // version 115 while "b", saved with the default, is not.
  ASSERT_TRUE(cache.save(host::Value("kept"), "a", false));
  ASSERT_TRUE(cache.save(host::Value("versioned"), "b"));
  OstrelFileCache upgraded("K/../1", "115");
  EXPECT_EQ(*upgraded.get("a", false), host::Value("kept"));
  EXPECT_FALSE(upgraded.get("b"));
  // The miss under the newer version must not have deleted the older version's file.
  EXPECT_EQ(*cache.get("b"), host::Value("versioned"));
  EXPECT_TRUE(cache.remove("b"));
  EXPECT_FALSE(cache.remove("b"));
  auto* first = OstrelFileCache::createInstanceWithApiKey("x", "1");
  // The first call decides: later keys and versions are ignored and the same instance comes back.
  EXPECT_EQ(OstrelFileCache::createInstanceWithApiKey("y", "2"), first);
  EXPECT_EQ(OstrelFileCache::instance()->apiKey(), "x");
}

TEST_F(OstrelCacheTest, ImageCacheEvictsTheLeastRecentlyUsed) {
  OstrelFileCache files("K", "114");
  OstrelImageCache images(&files);
  // Fills the cache to its limit of 400; the save of "400" below is the first to push an entry
  // out.
  for (int i = 0; i < 400; ++i) images.save(host::Value(i), std::to_string(i));
  ASSERT_EQ(images.storedIds().size(), 400u);
  EXPECT_EQ(*images.get("0"), host::Value(0));  // now most recently used
  images.save(host::Value(-5), "5");            // re-save evicts nothing
  EXPECT_EQ(images.storedIds().size(), 400u);
  // Entry 401. Reading "0" made it recent, so "1" is now the oldest and has to go, together with
  // its file.
  images.save(host::Value(400), "400");
  EXPECT_EQ(images.storedIds().size(), 400u);
  EXPECT_TRUE(images.get("0"));
  EXPECT_FALSE(images.get("1")) << "the least recently used went";
  EXPECT_FALSE(std::filesystem::exists(files.createFilePath("ostrelImage1", false)));
  EXPECT_FALSE(images.remove("unknown"));
  // Removal lowers the count from 400 to 399, and the stale "3" below lowers it to 398.
  EXPECT_TRUE(images.remove("2"));
  EXPECT_EQ(images.storedIds().size(), 399u);
  // A missing file is a miss and drops the stale entry.
  std::filesystem::remove(files.createFilePath("ostrelImage3", false));
  EXPECT_FALSE(images.get("3"));
  EXPECT_EQ(images.storedIds().size(), 398u);
  // The recency list and the stored ids must shrink together, or eviction would later pick an
  // entry that no longer exists.
  EXPECT_EQ(images.lru().size(), 398u);

  images.setCacheUpdateTimestamp(77);
  auto back = OstrelImageCache::decode(images.encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->cacheUpdateTimestamp(), 77);
  EXPECT_EQ(back->storedIds().size(), 398u);
  host::ValueDictionary bad = images.encode().asDictionary();
  // An index value that is a relative path must make decode refuse the whole cache, not just skip
  // that entry.
  bad.set("index", host::ValueDictionary{{"9", "../../elsewhere"}});
  EXPECT_FALSE(OstrelImageCache::decode(host::Value(bad)));
}

TEST_F(OstrelCacheTest, ImageCacheInstanceLoadsTheStoredCache) {
  auto* files = OstrelFileCache::createInstanceWithApiKey("K", "114");
  OstrelImageCache stored(files);
  stored.save(host::Value(1), "11");
  stored.setCacheUpdateTimestamp(5);
  // Saved without a version and before the instance is created, since the instance reads the
  // stored cache at that moment.
  files->save(stored.encode(), "imageCache", false);
  auto* cache = OstrelImageCache::createInstanceWithFileCache(files);
  EXPECT_EQ(cache->cacheUpdateTimestamp(), 5);
  EXPECT_EQ(cache->fileCache(), files);
  EXPECT_EQ(*cache->get("11"), host::Value(1));
}

struct RecordingTabDelegate : OstrelTabBarControllerDelegate {
  bool tabBarControllerShouldSelectViewController(OstrelTabBarController&, OstrelViewController&) override {
    calls.push_back("should");
    // Refuses on purpose: a true could also be the proxy's own default, so only false shows that
    // the answer was passed on.
    return false;
  }
  void tabBarControllerDidSelectViewController(OstrelTabBarController&, OstrelViewController&) override {
    calls.push_back("did");
  }
  std::vector<std::string> calls;
};

struct RecordingNavigationDelegate : OstrelNavigationControllerDelegate {
  void navigationControllerDidShowViewController(OstrelNavigationController&, OstrelViewController&,
                                                 bool) override {
    // The count is queued after the wrapped delegate heard of the page.
    seenCount = OstrelImpl::instance().pageViewCount();
    ++shown;
  }
  int shown = 0;
  // Starts at -1, so the 0 expected later proves that the callback really read the count.
  int seenCount = -1;
};

TEST_F(OstrelCacheTest, PageViewsAreCountedThroughTheProxies) {
  Ostrel::startSession("KEY");
  OstrelPageController plain;
  Ostrel::logAllPageViews(&plain);
  // A plain page controller gets no proxy, so the count of 4 at the end comes from the later
  // controllers alone.
  EXPECT_EQ(OstrelPageViewDelegate::ProxyCount(), 0u);

  OstrelNavigationController navigation;
  RecordingNavigationDelegate wrapped;
  navigation.setDelegate(&wrapped);
  Ostrel::logAllPageViews(&navigation);
  OstrelViewController page;
  // Called through delegate(), which now returns the proxy; calling the wrapped object directly
  // would count nothing.
  navigation.delegate()->navigationControllerDidShowViewController(navigation, page, true);
  EXPECT_EQ(wrapped.shown, 1);
  EXPECT_EQ(wrapped.seenCount, 0);
  EXPECT_EQ(OstrelImpl::instance().pageViewCount(), 1);

  OstrelTabBarController tabs;
  RecordingTabDelegate tabDelegate;
  tabs.setDelegate(&tabDelegate);
  Ostrel::logAllPageViews(&tabs);
  EXPECT_FALSE(tabs.delegate()->tabBarControllerShouldSelectViewController(tabs, page))
      << "the refusal stands";
  // Moves the clock past the 0.3 s window, so this selection is not dropped as a repeat of the
  // navigation page view.
  AdvanceSeconds(1);
  tabs.delegate()->tabBarControllerDidSelectViewController(tabs, page);
  EXPECT_EQ(tabDelegate.calls, (std::vector<std::string>{"should", "did"}));
  EXPECT_EQ(OstrelImpl::instance().pageViewCount(), 2);

  OstrelTabBarController bare;
  Ostrel::logAllPageViews(&bare);
  // With no delegate to ask, the proxy allows the selection.
  EXPECT_TRUE(bare.delegate()->tabBarControllerShouldSelectViewController(bare, page));
  // Installed twice: one selection counts twice, the second within 0.3 s is dropped.
  Ostrel::logAllPageViews(&bare);
  AdvanceSeconds(1);
  bare.delegate()->tabBarControllerDidSelectViewController(bare, page);
  // Up from 2 by one, although two proxies heard the selection.
  EXPECT_EQ(OstrelImpl::instance().pageViewCount(), 3);
  // One proxy for the navigation controller, one for the first tab bar and two for the bare one.
  EXPECT_EQ(OstrelPageViewDelegate::ProxyCount(), 4u);
}

}  // namespace
