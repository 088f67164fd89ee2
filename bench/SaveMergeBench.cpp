// Merging two copies of a player's settings file whose ledgers of purchases are long: 42,500
// purchases each, 42,000 shared and 500 of each side's own (a device that bought on both sides
// of a long time apart), and the same at 4,250. The merge keeps each purchase once; it is one
// pass over each ledger, so the time grows with the ledgers, not with their product.
// Goal: the 42,500-key merge under 0.1 s.
#include <benchmark/benchmark.h>

#include <string>

#include "game/gameplay/SaveCodec.h"
#include "game/gameplay/SaveMerge.h"

namespace {

ExampleGame::PurchaseKey Key(int n) {
  ExampleGame::PurchaseKey k{};
  for (int i = 0; i < 4; ++i) k[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
  k[19] = 0xa5;
  return k;
}

void MergeTwoLedgers(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int shared = count - count / 85;
  savefile::Settings newer;
  savefile::Settings older;
  newer.batteries = older.batteries = 100000;
  for (int n = 0; n < count; ++n) {
    newer.credited.push_back({Key(n), 2});
    older.credited.push_back({Key(n < shared ? n : 10000000 + n), 2});
  }
  const host::Bytes a = savefile::EncodeSettings(newer);
  const host::Bytes b = savefile::EncodeSettings(older);
  host::Bytes merged;
  std::string why;
  for (auto _ : state) {
    if (savefile::MergeSettings(a, b, savefile::Lineage::kConcurrent, merged, why) !=
        savefile::Merge::kMerged) {
      state.SkipWithError(("not merged: " + why).c_str());
      return;
    }
    benchmark::DoNotOptimize(merged.data());
  }
  state.counters["purchases"] = static_cast<double>(count);
}

}  // namespace

BENCHMARK(MergeTwoLedgers)->Arg(4250)->Arg(42500)->Unit(benchmark::kMillisecond);
