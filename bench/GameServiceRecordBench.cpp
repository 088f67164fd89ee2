// The game service's record of reports when another program wrote it since this service last read
// or wrote it: one score report joins this service's reports with the other's (each report once)
// before the record is written. Each side holds N reports, three quarters of them shared, so the
// join holds 1.25 N. Measured: that report; reference: the same report on the same record with
// nothing to join (a plain write of it). The join is one pass over each side through a keyed index,
// so the ratio stays near the reads and writes it adds, whatever N (a join that looked each report
// up by a scan took 26.8 s at 4,000 reports a side, on the main thread).
// Goal: at 4,000 reports a side, the joined report under 10 times the plain one.
// The second row: a report on a record at its bound (GameService::kMaxRecordedReports, reports of two
// months), which settles the oldest report no answer needs before the record is written, against a
// report on a record of one report less, which settles nothing. Goal: under 1.5 times.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/Folder.h"
#include "bench/Rounds.h"
#include "host/core/Clock.h"
#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/core/Value.h"
#include "host/services/GameService.h"

namespace {

namespace fs = std::filesystem;

host::Value Score(int n) {
  return host::Value(host::ValueDictionary{{"player", host::Value("Ada")},
                                           {"category", host::Value("board.main")},
                                           {"value", host::Value(int64_t{n})},
                                           {"date", host::Value(1.7e9 + n)}});
}

// A record of the reports numbered first to first + count - 1.
host::Value RecordOf(int first, int count) {
  host::ValueArray scores;
  for (int n = first; n < first + count; ++n) scores.push_back(Score(n));
  return host::Value(host::ValueDictionary{{"scores", host::Value(std::move(scores))},
                                           {"achievements", host::Value(host::ValueArray{})}});
}

void JoinAnotherProgramsRecord(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const int own = side / 4;
  host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>()));
  bench::Folder folder;
  const std::string record = folder.File(host::services::GameService::kReportsFileName);
  const host::Value ours = RecordOf(0, side);
  const host::Value theirs = RecordOf(own, side);  // shares side - own with ours
  std::shared_ptr<host::services::GameService> service;
  auto start = [&](bool anotherProgramWrote) {
    service.reset();
    fs::remove(record);
    host::PropertyList::WriteToFile(record, ours, host::PropertyListFormat::Binary);
    service = host::services::GameService::Create(folder.path(), "Ada");
    service->Authenticate();
    host::RunLoop::Main().RunUntilIdle();
    if (anotherProgramWrote) {
      fs::remove(record);
      host::PropertyList::WriteToFile(record, theirs, host::PropertyListFormat::Binary);
    }
  };
  auto report = [&](size_t expected) {
    host::ErrorPtr error;
    service->ReportScore(1, "board.main", [&](const host::ErrorPtr& e) { error = e; });
    host::RunLoop::Main().RunUntilIdle();
    if (error) return "not recorded: " + error->description();
    if (service->scoreReports().size() != expected)
      return "holds " + std::to_string(service->scoreReports().size()) + " reports, not " +
             std::to_string(expected);
    return std::string();
  };
  const size_t plain = static_cast<size_t>(side) + 1;
  const size_t joined = static_cast<size_t>(side + own) + 1;
  bench::MeasuredOverReference(state, {[&] { start(false); }, [&] { return report(plain); }},
                               {[&] { start(true); }, [&] { return report(joined); }});
  service.reset();
  host::RunLoop::Main().RunUntilIdle();
  host::RunLoop::SetMain(nullptr);
  state.counters["reports_a_side"] = side;
}

void ReportOnAFullRecord(benchmark::State& state) {
  host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>(0.0, 1.7e9)));
  bench::Folder folder;
  const std::string record = folder.File(host::services::GameService::kReportsFileName);
  const size_t full = host::services::GameService::kMaxRecordedReports;
  auto recordOf = [](size_t count) {
    host::ValueArray scores;
    uint64_t seed = 7;
    for (size_t n = 0; n < count; ++n) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      scores.push_back(host::Value(host::ValueDictionary{
          {"player", host::Value("Ada")},
          {"category", host::Value(n % 2 ? "board.main" : "board.blitz")},
          {"value", host::Value(static_cast<int64_t>((seed >> 33) % 100000))},
          {"date", host::Value(1.7e9 - 60 * 86400.0 + static_cast<double>(n) * 60 * 86400.0 / count)}}));
    }
    return host::Value(host::ValueDictionary{{"scores", host::Value(std::move(scores))},
                                             {"achievements", host::Value(host::ValueArray{})}});
  };
  const host::Value records[2] = {recordOf(full - 1), recordOf(full)};
  std::shared_ptr<host::services::GameService> service;
  auto start = [&](int which) {
    service.reset();
    fs::remove(record);
    host::PropertyList::WriteToFile(record, records[which], host::PropertyListFormat::Binary);
    service = host::services::GameService::Create(folder.path(), "Ada");
    service->Authenticate();
    host::RunLoop::Main().RunUntilIdle();
  };
  auto report = [&] {
    host::ErrorPtr error;
    service->ReportScore(1, "board.main", [&](const host::ErrorPtr& e) { error = e; });
    host::RunLoop::Main().RunUntilIdle();
    if (error) return "not recorded: " + error->description();
    if (service->scoreReports().size() != full)
      return "holds " + std::to_string(service->scoreReports().size()) + " reports";
    return std::string();
  };
  bench::MeasuredOverReference(state, {[&] { start(0); }, report}, {[&] { start(1); }, report});
  service.reset();
  host::RunLoop::Main().RunUntilIdle();
  host::RunLoop::SetMain(nullptr);
}

}  // namespace

BENCHMARK(ReportOnAFullRecord)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(JoinAnotherProgramsRecord)->Arg(1000)->Arg(4000)->Iterations(4)->Unit(benchmark::kMillisecond);
