// The analytics agent's costs on the main thread and on its queue: one Ostrel::logEvent with
// the real agent installed (the call is gated, guarded and queued; the target is under 2 µs),
// against a reference that only queues an empty task on a serial queue; and encoding the
// record of a 1000-event session, against a reference copy of the same number of bytes. Read
// the ratios, not the absolute numbers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "analytics/Ostrel.h"
#include "analytics/OstrelImpl.h"
#include "analytics/OstrelServiceAgent.h"
#include "analytics/OstrelSession.h"
#include "host/core/Paths.h"
#include "host/core/SerialQueue.h"

namespace {

// A private data folder for the agent's files.
struct AgentFolder {
  AgentFolder() {
    dir = std::filesystem::temp_directory_path() / ("skyvexer-bench-" + std::to_string(::getpid()));
    host::Paths::SetCurrent(std::make_shared<host::Paths>(dir.string()));
  }
  ~AgentFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
};

void BM_LogEvent(benchmark::State& state) {
  AgentFolder folder;
  Ostrel::SetAgent(std::make_shared<OstrelServiceAgent>());
  Ostrel::startSession("BENCHKEY");
  const host::ValueDictionary parameters{{"level", 3}};
  for (auto _ : state) {
    Ostrel::logEvent("zap", parameters, false);
  }
  OstrelImpl::instance().queue().Sync([] {});
  Ostrel::SetAgent(nullptr);
  OstrelServiceAgent::ResetForTesting();
}
BENCHMARK(BM_LogEvent);

void BM_LogEventReference(benchmark::State& state) {
  host::SerialQueue queue("reference");
  for (auto _ : state) {
    queue.Async([] {});
  }
  queue.Sync([] {});
}
BENCHMARK(BM_LogEventReference);

std::shared_ptr<OstrelSession> ThousandEvents() {
  static AgentFolder folder;
  auto session = std::make_shared<OstrelSession>("BENCHKEY", "1.0", 1.7e9);
  for (int i = 0; i < 1000; ++i)
    session->recordEvent("event" + std::to_string(i % 100),
                         host::ValueDictionary{{"i", i}, {"name", "value"}});
  return session;
}

void BM_EncodeThousandEventSession(benchmark::State& state) {
  auto session = ThousandEvents();
  size_t bytes = 0;
  for (auto _ : state) {
    auto record = session->data();
    bytes = record->size();
    benchmark::DoNotOptimize(record);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeThousandEventSession);

void BM_EncodeReference(benchmark::State& state) {
  auto session = ThousandEvents();
  host::Bytes source = *session->data();
  for (auto _ : state) {
    host::Bytes copy(source.size());
    std::memcpy(copy.data(), source.data(), source.size());
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_EncodeReference);

}  // namespace
