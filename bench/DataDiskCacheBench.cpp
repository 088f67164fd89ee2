// Disk cache of the social-network client: bodies served from memory, bodies read back from
// their files through the SQLite index, and stores (index row, usage, file write), reported
// as items per second. Reports only; never fails.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "host/core/Log.h"
#include "ios-sdk/src/FBDataDiskCache.h"

namespace {

namespace fs = std::filesystem;

std::string Folder(const char* name) {
  const fs::path path = fs::temp_directory_path() / (std::string("disk-cache-bench-") + name);
  fs::remove_all(path);
  return path.string();
}

std::string Key(int i) {
  return "https://cdn.example/picture/" + std::to_string(i);
}

void BM_MemoryHits(benchmark::State& state) {
  host::Log::SetMinLevel(host::LogLevel::kError);
  const std::string folder = Folder("memory");
  {
    fbsdk::FBDataDiskCache cache(folder);
    for (int i = 0; i < 64; ++i) cache.setData(host::Bytes(4096, static_cast<uint8_t>(i)), Key(i));
    cache.waitForPendingWork();
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(cache.dataForURL(Key(i++ % 64)));
    state.SetItemsProcessed(state.iterations());
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_MemoryHits);

void BM_DiskHits(benchmark::State& state) {
  host::Log::SetMinLevel(host::LogLevel::kError);
  const std::string folder = Folder("disk");
  {
    fbsdk::FBDataDiskCache cache(folder);
    for (int i = 0; i < 256; ++i) cache.setData(host::Bytes(4096, static_cast<uint8_t>(i)), Key(i));
    cache.waitForPendingWork();
    cache.setCacheSizeMemory(1);  // every read goes to the index and the file
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(cache.dataForURL(Key(i++ % 256)));
    state.SetItemsProcessed(state.iterations());
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_DiskHits);

void BM_Stores(benchmark::State& state) {
  host::Log::SetMinLevel(host::LogLevel::kError);
  const std::string folder = Folder("stores");
  {
    fbsdk::FBDataDiskCache cache(folder);
    // Stores return before their index row and file are written; each iteration stores a batch
    // and waits for the queues, so the queued work is timed too.
    constexpr int kBatch = 32;
    int i = 0;
    for (auto _ : state) {
      for (int b = 0; b < kBatch; ++b) cache.setData(host::Bytes(4096, 1), Key(i++));
      cache.waitForPendingWork();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_Stores)->UseRealTime();

}  // namespace
