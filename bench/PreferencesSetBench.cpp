// Setting the preferences' keys: 100 keys of a store of 32,000 given new values, against the same on a
// store of 320 keys. A set checks that the value can be written and that the store's file stays within
// its bound without writing the file (the totals that bound it are kept as keys are set), and finds the
// key through a keyed index, so a set costs the same whatever the store holds; the file is written at
// synchronize() only (a set that serialised the whole store took 29 ms at 32,000 keys).
// Goal: the ratio under 3.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/Folder.h"
#include "bench/Rounds.h"
#include "host/core/PropertyList.h"
#include "host/core/UserDefaults.h"

namespace {

std::string Key(int n) {
  return "preference." + std::to_string(n);
}

std::unique_ptr<host::UserDefaults> StoreOf(const std::string& path, int keys) {
  host::ValueDictionary start;
  for (int n = 0; n < keys; ++n) start.append(Key(n), host::Value(n));
  host::PropertyList::WriteToFile(path, host::Value(start), host::PropertyListFormat::Binary);
  return std::make_unique<host::UserDefaults>(path);
}

void SetKeys(benchmark::State& state) {
  constexpr int kSets = 100;
  bench::Folder folder;
  const std::unique_ptr<host::UserDefaults> small = StoreOf(folder.File("small.plist"), 320);
  const std::unique_ptr<host::UserDefaults> large = StoreOf(folder.File("large.plist"), 32000);
  int round = 0;
  auto sets = [&](host::UserDefaults& store, int keys) {
    ++round;
    for (int i = 0; i < kSets; ++i) store.setObject(host::Value(round * kSets + i), Key(i * (keys / kSets)));
    if (store.integerForKey(Key((kSets - 1) * (keys / kSets))) != round * kSets + kSets - 1)
      return std::string("a value set is not held");
    return std::string();
  };
  bench::MeasuredOverReference(state, {{}, [&] { return sets(*small, 320); }},
                               {{}, [&] { return sets(*large, 32000); }});
  state.counters["sets"] = kSets;
}

}  // namespace

BENCHMARK(SetKeys)->Iterations(15)->Unit(benchmark::kMillisecond);
