// Fuzz target for the URL cache's disk store: the input becomes "cacheInfo.plist" (first byte
// even) or an entry file (odd) in a fresh folder; loading, lookups, maintenance, balancing and
// removal must not crash, and no file outside the folder may be touched.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/AtomicFile.h"
#include "host/core/PropertyList.h"
#include "vuz/Velmora/SDK/VLURLCache.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Memory-backed when the machine has it: the cache syncs every file it writes.
  char pattern[64];
  std::snprintf(pattern, sizeof pattern, "%s/adurlcache-XXXXXX",
                access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  if (!mkdtemp(pattern)) return 0;
  const std::string root = pattern;
  const std::string folder = root + "/VLURLCache";
  fs::create_directories(folder);
  // A neighbour of the folder that must survive everything.
  const std::string outside = root + "/outside";
  std::ofstream(outside) << "precious";
  const std::string key = VLURLCache::cacheKeyForURL("http://ads.test/a");
  host::Bytes bytes(data + 1, data + size);
  if (data[0] & 1) {
    // An entry file the index names.
    host::WriteFileAtomically(folder + "/" + key, bytes);
    const host::ValueDictionary info{
        {"diskUsage", host::Value(static_cast<int64_t>(bytes.size()))},
        {"accesses", host::Value(host::ValueDictionary{{key, host::Value::Date(1.6e9)}})},
        {"sizes",
         host::Value(host::ValueDictionary{{key, host::Value(static_cast<int64_t>(bytes.size()))}})}};
    host::Bytes plist;
    host::PropertyList::Serialize(host::Value(info), host::PropertyListFormat::Binary, plist);
    host::WriteFileAtomically(folder + "/cacheInfo.plist", plist);
  } else {
    host::WriteFileAtomically(folder + "/cacheInfo.plist", bytes);
  }
  {
    auto cache = std::make_shared<VLURLCache>(4096, 1 + data[0] * 16, folder, "4.2");
    cache->SetNowForTesting([] { return 1700000000.0; });
    (void)cache->currentDiskUsage();
    (void)cache->CachedResponseForRequest(host::net::HttpRequest("http://ads.test/a"));
    cache->periodicMaintenance();
    cache->WaitForIoForTesting();
    (void)cache->isCached("http://ads.test/a");
    cache->RemoveCachedResponseForRequest(host::net::HttpRequest("http://ads.test/b"));
    cache->WaitForIoForTesting();
  }
  std::ifstream in(outside);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text != "precious") abort();
  fs::remove_all(root);
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  const std::string key = VLURLCache::cacheKeyForURL("http://ads.test/a");
  const host::ValueDictionary info{
      {"diskUsage", host::Value(int64_t{300})},
      {"accesses", host::Value(host::ValueDictionary{{key, host::Value::Date(1.6e9)},
                                                     {"../outside", host::Value::Date(1)}})},
      {"sizes",
       host::Value(host::ValueDictionary{{key, host::Value(int64_t{300})}, {"../outside", host::Value(8)}})}};
  host::Bytes plist;
  host::PropertyList::Serialize(host::Value(info), host::PropertyListFormat::Binary, plist);
  std::vector<std::vector<uint8_t>> out;
  std::vector<uint8_t> seed{0};
  seed.insert(seed.end(), plist.begin(), plist.end());
  out.push_back(seed);
  host::net::CachedResponse r;
  r.response.status = 200;
  r.response.url = "http://ads.test/a";
  r.response.headers.Add("Cache-Control", "max-age=60");
  r.data = {1, 2, 3};
  const host::Bytes archive = VLCachedURLResponse(r).Encode();
  std::vector<uint8_t> entry{1};
  entry.insert(entry.end(), archive.begin(), archive.end());
  out.push_back(entry);
  return out;
}
