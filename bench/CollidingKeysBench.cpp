// Readers and caches keyed by bytes from outside, fed keys that all share one value of the standard
// library's unkeyed string hash (tests/support/CollidingKeys.h) against as many ordinary keys of the
// same size, both in turn in one run: the "ratio" counter is the colliding keys' time over the
// ordinary ones' (the median of the rounds). Goal: at most 1.5 for each (their tables are under the keyed
// hash). The rows:
//   * a JSON object of 20,000 keys (about 430 KB, within the ad client's 512 KiB reply), read by
//     both variants of the JSON reader;
//   * a keyed archive whose dictionary holds 20,000 keys, decoded;
//   * the in-memory URL cache, 20,000 responses stored and looked up by their URLs;
//   * the social client's LRU cache, 20,000 entries set and read back.
// For scale, the reference row puts the same keys in a std::unordered_set<std::string>, whose ratio
// is what a table under the standard library's hash pays. Build the release preset for numbers
// that mean anything.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/core/Archive.h"
#include "host/core/Value.h"
#include "host/net/HttpRequest.h"
#include "host/net/MemoryUrlCache.h"
#include "ios-sdk/src/FBLruCache.h"
#include "tests/support/CollidingKeys.h"
#include "vuz/Velmora/SDK/JSON/TKJsonParser.h"
#include "vuz/Velmora/SDK/JSON/TKJsonWriter.h"

namespace {

constexpr size_t kKeys = 20000;
// The URLs' part before the keys: four whole words, as the generator needs.
constexpr const char* kUrlPrefix = "https://media.example/units/?ur=";

const std::vector<std::string>& Keys(bool colliding) {
  static const std::vector<std::string> collide = testsupport::CollidingKeys(kKeys);
  static const std::vector<std::string> ordinary = testsupport::OrdinaryKeys(kKeys);
  return colliding ? collide : ordinary;
}

const std::vector<std::string>& Urls(bool colliding) {
  static const std::vector<std::string> collide = testsupport::CollidingKeys(kKeys, kUrlPrefix);
  static const std::vector<std::string> ordinary = testsupport::OrdinaryKeys(kKeys, kUrlPrefix);
  return colliding ? collide : ordinary;
}

host::Value Object(bool colliding) {
  host::ValueDictionary entries;
  for (const std::string& key : Keys(colliding)) entries.append(key, host::Value(int64_t{1}));
  return host::Value(std::move(entries));
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Runs `work` on the colliding keys and on the ordinary ones in turn (which goes first alternates)
// and reports the median over the rounds of the colliding run's time over the ordinary run's (a
// round that the scheduler interrupts moves it little). `work` says whether it did its job.
void CollidingOverOrdinary(benchmark::State& state, const std::function<bool(bool colliding)>& work) {
  double worst = 0, usual = 0;
  std::vector<double> ratios;
  bool collidingFirst = true;
  for (auto _ : state) {
    double round[2] = {0, 0};
    for (bool colliding : {collidingFirst, !collidingFirst}) {
      const auto t0 = std::chrono::steady_clock::now();
      const bool done = work(colliding);
      round[colliding] = Seconds(t0);
      if (!done) {
        state.SkipWithError(colliding ? "the colliding keys were not all taken"
                                      : "the ordinary keys were not all taken");
        return;
      }
    }
    worst += round[1];
    usual += round[0];
    if (round[0] > 0) ratios.push_back(round[1] / round[0]);
    collidingFirst = !collidingFirst;
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  state.counters["colliding_ms"] = 1e3 * worst / static_cast<double>(state.iterations());
  state.counters["ordinary_ms"] = 1e3 * usual / static_cast<double>(state.iterations());
}

// range(0): 0 the ad client's variant, 1 the social client's.
void JsonObject(benchmark::State& state) {
  const TKJsonVariant variant = state.range(0) == 0 ? TKJsonVariant::AdClient : TKJsonVariant::SocialClient;
  const std::string texts[2] = {*TKJsonWriter(variant).stringWithObject(Object(false)),
                                *TKJsonWriter(variant).stringWithObject(Object(true))};
  state.counters["colliding_bytes"] = static_cast<double>(texts[1].size());
  CollidingOverOrdinary(state, [&](bool colliding) {
    TKJsonParser parser(variant);
    const std::optional<host::Value> read = parser.objectWithString(texts[colliding ? 1 : 0]);
    return read && read->size() == kKeys;
  });
}

void ArchiveDictionary(benchmark::State& state) {
  const host::Bytes archives[2] = {host::Archive::Encode(Object(false)), host::Archive::Encode(Object(true))};
  CollidingOverOrdinary(state, [&](bool colliding) {
    host::Value out;
    return host::Archive::Decode(archives[colliding ? 1 : 0], out) == nullptr && out.size() == kKeys;
  });
}

// The keys are made before the runs are timed (making colliding ones is a search).
void UrlCache(benchmark::State& state) {
  const std::vector<std::string>* urls[2] = {&Urls(false), &Urls(true)};
  auto response = std::make_shared<host::net::CachedResponse>();
  response->data = host::Bytes(64, 'x');
  CollidingOverOrdinary(state, [&](bool colliding) {
    host::net::MemoryUrlCache cache(64u << 20);
    for (const std::string& url : *urls[colliding])
      cache.StoreCachedResponse(response, host::net::HttpRequest(url));
    size_t found = 0;
    for (const std::string& url : *urls[colliding])
      found += cache.CachedResponseForRequest(host::net::HttpRequest(url)) != nullptr;
    return found == kKeys;
  });
}

void SocialLruCache(benchmark::State& state) {
  const std::vector<std::string>* keys[2] = {&Keys(false), &Keys(true)};
  CollidingOverOrdinary(state, [&](bool colliding) {
    fbsdk::FBLruCache<std::string, int> cache;
    for (const std::string& key : *keys[colliding]) cache.set(key, 1, 1);
    size_t found = 0;
    for (const std::string& key : *keys[colliding]) found += cache.get(key).has_value();
    return found == kKeys;
  });
}

// The reference: the keys into an unordered set under the standard library's hash.
void UnkeyedSetReference(benchmark::State& state) {
  const std::vector<std::string>* keys[2] = {&Keys(false), &Keys(true)};
  CollidingOverOrdinary(state, [&](bool colliding) {
    std::unordered_set<std::string> set(keys[colliding]->begin(), keys[colliding]->end());
    return set.size() == kKeys;
  });
}

}  // namespace

BENCHMARK(JsonObject)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(ArchiveDictionary)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(UrlCache)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(SocialLruCache)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(UnkeyedSetReference)->Unit(benchmark::kMillisecond)->Iterations(3);
