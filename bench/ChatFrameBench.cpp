// Frame cutting of the chat connection: one received chunk holding 10 to 10,000 frames is cut
// into queued messages. The "ns_per_frame" counter should stay flat as chunks grow.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/ChatPayloads.h"
#include "net/TCPHeader.h"
#include "net/TovanMessenger.h"

namespace {

// Builds `frames` identical frames back to back, each a 92-byte header followed by the same
// serialized chat line. The header announces `length` while the whole payload buffer is appended,
// so frames line up only when serialize() fills exactly getSize() bytes.
std::vector<uint8_t> Stream(int frames) {
  TovanNet::SendChatMessage line("player", "a chat line of ordinary length");
  std::vector<uint8_t> payload(line.getSize());
  size_t length = 0;
  line.serialize(payload.data(), length);
  uint8_t id[36] = {'u'};
  TovanNet::TCPHeader header(static_cast<uint32_t>(length), 1, 0, 0xab, id, id, 40, 1);
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(frames) * (92 + length));
  for (int i = 0; i < frames; ++i) {
    uint8_t head[92];
    size_t n = 0;
    header.serialize(head, n);
    out.insert(out.end(), head, head + 92);
    out.insert(out.end(), payload.begin(), payload.end());
  }
  return out;
}

void BM_FrameCut(benchmark::State& state) {
  int frames = static_cast<int>(state.range(0));
  std::vector<uint8_t> chunk = Stream(frames);
  TovanNet::TovanMessenger messenger;
  TovanNet::NetworkMessage message;
  // The messenger outlives each round, so the inner loop must drain it, or messages would pile up
  // into the next round.
  for (auto _ : state) {
    messenger.appendData(chunk.data(), chunk.size());
    while (messenger.getNextMessage(message)) benchmark::DoNotOptimize(message.length());
  }
  // Inverting the rate gives seconds per frame: 1000 rounds of 100 frames in 0.01 s are 1e7 frames
  // a second, reported as 1e-7, or 100 ns.
  state.counters["ns_per_frame"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_FrameCut)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
