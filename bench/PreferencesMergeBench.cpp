// The preferences' save when another program wrote their file since this run read it: the keys this
// run changed are set over the other's copy, key by key (a three-way merge), against the same save
// with nothing to merge. 3,000 and 30,000 keys, of which the other changed a tenth and this run ten.
// The merge is one pass over each side's keys through a keyed index; with the reads of both lists and
// the check that the other's is one the store can write back, the merged save reads two lists and
// writes two more than the plain one, each in time that grows with the keys (a merge that looked each
// key up by a scan took 6.1 s at 30,000 keys).
// Goal: at 30,000 keys the merged save under half a second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/Folder.h"
#include "host/core/PropertyList.h"
#include "host/core/UserDefaults.h"

namespace {

namespace fs = std::filesystem;

std::string Key(int n) {
  return "preference." + std::to_string(n);
}

void Synchronize(benchmark::State& state, bool anotherProgramWrote) {
  const int keys = static_cast<int>(state.range(0));
  bench::Folder folder;
  const std::string file = folder.File("prefs.plist");
  host::ValueDictionary start;
  for (int n = 0; n < keys; ++n) start.append(Key(n), host::Value(n));
  host::ValueDictionary theirs = start;
  for (int n = 0; n < keys; n += 10) theirs.replaceValueAt(static_cast<size_t>(n), host::Value(-n));
  for (auto _ : state) {
    state.PauseTiming();
    host::PropertyList::WriteToFile(file, host::Value(start), host::PropertyListFormat::Binary);
    host::UserDefaults mine(file);
    for (int n = 5; n < keys; n += keys / 10) mine.setObject(host::Value(n + 1), Key(n));
    if (anotherProgramWrote) {
      fs::remove(file);
      host::PropertyList::WriteToFile(file, host::Value(theirs), host::PropertyListFormat::Binary);
    }
    state.ResumeTiming();
    if (!mine.synchronize()) {
      state.SkipWithError("not saved");
      return;
    }
  }
  state.counters["keys"] = static_cast<double>(keys);
}

void PlainSave(benchmark::State& state) {
  Synchronize(state, false);
}
void SaveMergedWithAnotherProgramsCopy(benchmark::State& state) {
  Synchronize(state, true);
}

}  // namespace

BENCHMARK(PlainSave)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveMergedWithAnotherProgramsCopy)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);
