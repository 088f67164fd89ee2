// JSON parse and write throughput of both variants of the JSON library against cJSON, on the
// documents the clients meet: an open reply, content units, a 500-friend page, a batch reply
// and a 1 MB mixed document. Each of ours reports `vs_cjson`: its bytes per second over
// cJSON's on the same document (cJSON_Parse + cJSON_Delete, cJSON_PrintUnformatted), measured
// in the same process. Read the ratios, not the absolute numbers.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vuz/Velmora/SDK/JSON/TKJsonParser.h"
#include "vuz/Velmora/SDK/JSON/TKJsonWriter.h"

namespace {

// Builds the reply in memory. The twelve precache addresses are joined with a comma ahead of all
// but the first, so the array stays valid JSON.
std::string OpenReply() {
  std::string s = R"({"error":null,"response":{"session":"c2Vzc2lvbi0xMjM0NTY3ODkw","precache":[)";
  for (int i = 0; i < 12; ++i) {
    if (i) s += ",";
    s += "\"https://media.velmora.example/units/" + std::to_string(1000 + i) + "/template.html?v=3\"";
  }
  return s + R"(],"ttl":3600,"flags":{"metadata":true,"badge":false}}})";
}

std::string ContentUnits() {
  std::string s = "[";
  for (int i = 0; i < 40; ++i) {
    if (i) s += ",";
    s +=
        R"({"frame":{"VL_PORTRAIT":{"x":20,"y":60,"w":280,"h":300},"VL_LANDSCAPE":{"x":40,"y":100,"w":400,"h":180}},)"
        R"("url":"https://media.velmora.example/t/)" +
        std::to_string(i) +
        R"(.html","transition":"VL_DIALOG","close_delay":2.5,"close_ping":"https://api.velmora.example/v3/ping?u=)" +
        std::to_string(i) +
        R"(","context":{"title":"Sky \"Vexer\" \u00e9t\u00e9","rewards":[{"reward":"gems","quantity":50,"receipt":"r)" +
        std::to_string(i) + R"(","signature":"0123456789abcdef0123456789abcdef01234567"}],"price":0.99}})";
  }
  return s + "]";
}

// Five hundred entries with many short members. The picture address spells its slashes as \/,
// which makes a parser leave its plain copy path for a string over and over.
std::string FriendPage() {
  std::string s = R"({"data":[)";
  for (int i = 0; i < 500; ++i) {
    if (i) s += ",";
    // The sum is taken in long long because the ids do not fit 32 bits, and it is sent as a quoted
    // string: friend 2 gets "100001234583728".
    const std::string id = std::to_string(100001234567890LL + i * 7919LL);
    s += R"({"id":")" + id + R"(","name":"Friend Number )" + std::to_string(i) +
         R"(","first_name":"Friend","installed":)" + (i % 3 ? "true" : "false") + R"(,"score":)" +
         std::to_string(i * 37 % 100000) + R"(,"picture":{"data":{"url":"https:\/\/graph.example\/)" + id +
         R"(\/picture?type=square","is_silhouette":false}}})";
  }
  return s + R"(],"paging":{"next":"https://graph.example/me/friends?limit=500&offset=500"}})";
}

std::string BatchReply() {
  std::string s = "[";
  for (int i = 0; i < 50; ++i) {
    if (i) s += ",";
    s += R"({"code":200,"headers":[{"name":"Content-Type","value":"text/javascript; charset=UTF-8"},)"
         R"({"name":"Cache-Control","value":"private, no-cache, no-store, must-revalidate"}],)"
         R"("body":"{\"id\":\")" +
         std::to_string(900000000000000LL + i) + R"(\",\"name\":\"Player\\u00e9 )" + std::to_string(i) +
         R"(\",\"scores\":[1,2,3],\"ok\":true}"})";
  }
  return s + "]";
}

// About 1 MB of nested objects and arrays with integers, fractions, exponents, escapes, non-ASCII
// text, booleans and nulls, from a fixed seed.
std::string MixedDocument() {
  std::mt19937 rng(20240611);
  std::string s;
  s.reserve(1 << 20);
  // A std::function rather than a plain lambda, since the body calls itself by name for nested
  // values.
  std::function<void(int)> value = [&](int depth) {
    // Past depth 5 the pick is limited to the six scalar cases, which ends the recursion:
    // containers open at depths 0 to 5, and with the outer array nesting goes no deeper than
    // seven.
    const unsigned pick = depth > 5 ? rng() % 6 : rng() % 8;
    switch (pick) {
      case 0:
        // The cast to a signed type comes before the sign: rng() returns an unsigned number, and
        // that times -1 would wrap round to a large positive one.
        s += std::to_string(static_cast<int64_t>(rng()) * (rng() % 2 ? 1 : -1));
        break;
      case 1: {
        char buf[40];
        // The largest value is 999999 / 997, printed as 1003.008024, so the buffer has ample room.
        std::snprintf(buf, sizeof buf, "%.6f", (rng() % 1000000) / 997.0);
        s += buf;
        break;
      }
      case 2:
        // The long integer is 2^63, one more than the largest int64_t, so a parser cannot keep it
        // exactly in that type.
        s += rng() % 2 ? "1.5e-7" : "9223372036854775808";
        break;
      case 3:
        s += rng() % 2 ? "true" : (rng() % 2 ? "false" : "null");
        break;
      case 4:
        s += "\"plain text of some length " + std::to_string(rng() % 100000) + "\"";
        break;
      case 5:
        // Three literals make one JSON string. The middle one is not raw, so \xc3\xa9 becomes two
        // real UTF-8 bytes; in a raw literal it would stay as backslash text, which JSON does not
        // allow. The last one is the closing quote.
        s += R"("esc\"aped\\ \/ \n\t \u00fc\u4e2d \ud83d\ude00 caf)"
             "\xc3\xa9"
             R"(")";
        break;
      case 6: {
        s += "[";
        // From 0 to 7 elements, so empty arrays occur too; the same holds for the members of
        // objects below.
        const unsigned n = rng() % 8;
        for (unsigned i = 0; i < n; ++i) {
          if (i) s += ",";
          value(depth + 1);
        }
        s += "]";
        break;
      }
      default: {
        s += "{";
        const unsigned n = rng() % 8;
        for (unsigned i = 0; i < n; ++i) {
          if (i) s += ",";
          // The index in the key keeps the keys of one object distinct even when the random part
          // repeats, as in key0_17 and key1_17.
          s += "\"key" + std::to_string(i) + "_" + std::to_string(rng() % 50) + "\":";
          value(depth + 1);
        }
        s += "}";
      }
    }
  };
  s += "[";
  bool first = true;
  // The size is checked between top-level values, so the text ends past 1,048,576 bytes by
  // whatever the last value added.
  while (s.size() < (1 << 20)) {
    if (!first) s += ",";
    first = false;
    value(0);
  }
  return s + "]";
}

// Built on the first call and kept for the whole process, so the references the benchmarks hold
// stay valid. The keys must match the names in Register(): a lookup with at() throws on an unknown
// one.
const std::map<std::string, std::string>& Documents() {
  static const std::map<std::string, std::string> docs = {
      {"open_reply", OpenReply()},   {"content_units", ContentUnits()}, {"friend_page", FriendPage()},
      {"batch_reply", BatchReply()}, {"mixed_1mb", MixedDocument()},
  };
  return docs;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// cJSON's bytes per second on a document, measured once over at least 0.3 s.
double CjsonRate(const std::string& name, bool write) {
  static std::map<std::string, double> rates;
  const std::string key = name + (write ? "/write" : "/parse");
  if (auto it = rates.find(key); it != rates.end()) return it->second;
  const std::string& doc = Documents().at(name);
  cJSON* tree = cJSON_Parse(doc.c_str());
  // Writing is rated by the bytes cJSON puts out, not by the document's size: escapes such as \/
  // come back in another length.
  const size_t outBytes = [&] {
    char* text = cJSON_PrintUnformatted(tree);
    const size_t n = text ? std::strlen(text) : 0;
    cJSON_free(text);
    return n;
  }();
  size_t runs = 0;
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  // The body runs before the clock is checked, so even a slow document has one full run to count.
  do {
    if (write) {
      char* text = cJSON_PrintUnformatted(tree);
      benchmark::DoNotOptimize(text);
      cJSON_free(text);
    } else {
      cJSON* parsed = cJSON_Parse(doc.c_str());
      benchmark::DoNotOptimize(parsed);
      cJSON_Delete(parsed);
    }
    ++runs;
  } while ((elapsed = SecondsSince(start)) < 0.3);
  cJSON_Delete(tree);
  // For example, 100 parses of a 1,048,576-byte document in 0.5 s give 209,715,200 bytes per
  // second.
  return rates[key] = static_cast<double>(runs) * (write ? outBytes : doc.size()) / elapsed;
}

// Works from wall time over the whole loop, as CjsonRate does, so the two rates can be divided. A
// ratio above 1 means ours is faster; without a reference it is reported as 0.
void Report(benchmark::State& state, double bytesPerRun, double seconds, double reference) {
  const double rate = static_cast<double>(state.iterations()) * bytesPerRun / seconds;
  state.counters["bytes_per_s"] = rate;
  state.counters["vs_cjson"] = reference > 0 ? rate / reference : 0;
}

void BM_Parse(benchmark::State& state, std::string name, TKJsonVariant variant) {
  const std::string& doc = Documents().at(name);
  // Must come before the clock starts, or the 0.3 s of the first cJSON measurement would count as
  // our parsing time.
  const double reference = CjsonRate(name, false);
  TKJsonParser parser(variant);
  parser.setMaxDepth(0);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto value = parser.objectWithString(doc);
    if (!value) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(value);
  }
  Report(state, static_cast<double>(doc.size()), SecondsSince(start), reference);
}

// The tree is parsed once, ahead of the timing, and the document must parse, since the result is
// dereferenced unchecked. Each side is credited with the bytes it writes itself, so the ratio
// compares output rates even where the two texts differ in length.
void BM_Write(benchmark::State& state, std::string name, TKJsonVariant variant) {
  TKJsonParser parser(variant);
  parser.setMaxDepth(0);
  const host::Value value = *parser.objectWithString(Documents().at(name));
  const double reference = CjsonRate(name, true);
  TKJsonWriter writer(variant);
  writer.setMaxDepth(0);
  size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto text = writer.stringWithObject(value);
    if (!text) state.SkipWithError("write failed");
    bytes = text ? text->size() : 0;
    benchmark::DoNotOptimize(text);
  }
  Report(state, static_cast<double>(bytes), SecondsSince(start), reference);
}

// A plain cJSON row whose bytes per second come from the benchmark library's own timing, apart
// from the rate CjsonRate keeps.
void BM_CjsonParse(benchmark::State& state, std::string name) {
  const std::string& doc = Documents().at(name);
  for (auto _ : state) {
    cJSON* parsed = cJSON_Parse(doc.c_str());
    benchmark::DoNotOptimize(parsed);
    cJSON_Delete(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// CPU time of the calling thread, in nanoseconds.
int64_t ThreadCpuNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  // Widened before the multiplication so that the seconds in nanoseconds fit.
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// CPU time a batch of one side of an interleaved round aims at: long against the clock's
// resolution, short against the scheduler's slices.
constexpr int64_t kInterleavedBatchNanoseconds = 1000000;
// Time each interleaved run takes at least, so the largest document still gets some 60 rounds.
constexpr double kInterleavedMinSeconds = 2.0;

// Times the two parsers in alternating batches and takes a ratio per round, so a change in machine
// speed during the run touches both halves of a ratio. BM_Parse instead divides by a rate measured
// earlier.
void BM_ParseInterleaved(benchmark::State& state, std::string name, TKJsonVariant variant) {
  const std::string& doc = Documents().at(name);
  TKJsonParser parser(variant);
  parser.setMaxDepth(0);
  auto ours = [&] {
    auto value = parser.objectWithString(doc);
    if (!value) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(value);
  };
  auto theirs = [&] {
    cJSON* parsed = cJSON_Parse(doc.c_str());
    benchmark::DoNotOptimize(parsed);
    cJSON_Delete(parsed);
  };
  // The batch size from a warm-up, after a first untimed pair: a pair takes about twice a batch's run.
  ours();
  theirs();
  int64_t pairs = 0;
  const int64_t warmStart = ThreadCpuNanoseconds();
  int64_t warmTime = 0;
  // Ends once at least 2 ms of CPU time have passed, so warmTime cannot be zero in the division
  // below.
  do {
    theirs();
    ours();
    ++pairs;
  } while ((warmTime = ThreadCpuNanoseconds() - warmStart) < 2 * kInterleavedBatchNanoseconds);
  // With 500 pairs in 2,000,000 ns the batch is 2 * 500 * 1,000,000 / 2,000,000 = 500 parses,
  // about 1 ms a side. One pair that takes 20 ms gives 0, which is raised to 1.
  const int64_t batch = std::max<int64_t>(1, 2 * pairs * kInterleavedBatchNanoseconds / warmTime);
  auto timeBatch = [&](auto& parse) {
    const int64_t start = ThreadCpuNanoseconds();
    for (int64_t i = 0; i < batch; ++i) parse();
    return static_cast<double>(ThreadCpuNanoseconds() - start);
  };
  std::vector<double> ratios;
  bool oursFirst = true;
  for (auto _ : state) {
    double oursTime, theirTime;
    if (oursFirst) {
      oursTime = timeBatch(ours);
      theirTime = timeBatch(theirs);
    } else {
      theirTime = timeBatch(theirs);
      oursTime = timeBatch(ours);
    }
    // The sides swap places each round, so the effect of going first does not always favour the
    // same one.
    oursFirst = !oursFirst;
    // Both sides parse the same bytes the same number of times, so their time over ours equals our
    // rate over theirs. A round the clock saw as zero is left out.
    if (oursTime > 0) ratios.push_back(theirTime / oursTime);
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  // Picks by rank from the sorted ratios, rounding down: with 61 of them the quartiles and median
  // are at indices 15, 30 and 45. The list must not be empty, as checked above.
  auto at = [&](double q) { return ratios[static_cast<size_t>(q * static_cast<double>(ratios.size() - 1))]; };
  state.counters["vs_cjson"] = at(0.5);
  state.counters["q1"] = at(0.25);
  state.counters["q3"] = at(0.75);
  state.counters["batch"] = static_cast<double>(batch);
}

// Adds seven rows a document: cJSON's parse, then parse, write and interleaved parse for both
// variants. It passes names rather than texts, so the documents are not built until a benchmark
// asks for them.
int Register() {
  for (const char* name : {"open_reply", "content_units", "friend_page", "batch_reply", "mixed_1mb"}) {
    benchmark::RegisterBenchmark((std::string("cJSON/parse/") + name).c_str(), BM_CjsonParse,
                                 std::string(name));
    for (auto [variant, label] :
         {std::pair{TKJsonVariant::AdClient, "ad"}, std::pair{TKJsonVariant::SocialClient, "social"}}) {
      benchmark::RegisterBenchmark((std::string("TKJson/") + label + "/parse/" + name).c_str(), BM_Parse,
                                   std::string(name), variant);
      benchmark::RegisterBenchmark((std::string("TKJson/") + label + "/write/" + name).c_str(), BM_Write,
                                   std::string(name), variant);
      benchmark::RegisterBenchmark((std::string("interleaved/") + label + "/parse/" + name).c_str(),
                                   BM_ParseInterleaved, std::string(name), variant)
          ->MinTime(kInterleavedMinSeconds);
    }
  }
  return 0;
}
// The initializer is what runs Register(), during static initialization and so ahead of main,
// where the registered benchmarks are run.
const int kRegistered = Register();

}  // namespace
