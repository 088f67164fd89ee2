// Fuzz target for the analytics agent's archives: a session, the saved-sessions list, the
// sender's block index and the image cache, read from any bytes. A bad archive reads as
// absent; one that reads must give back what it describes when written and read again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "analytics/OstrelDataSender.h"
#include "analytics/OstrelFileCache.h"
#include "analytics/OstrelSession.h"
#include "host/core/Archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::Value v;
  if (host::Archive::Decode(data, size, v)) return 0;
  if (auto session = OstrelSession::Decode(v)) {
    auto record = session->data();
    auto again = OstrelSession::Decode(session->Encode());
    if (!record || !again) abort();
    // The report time of a crash error is "now": compare records without crash data.
    if (!session->crashReportData && again->data() != record) abort();
  }
  for (const auto& item : v.asArray()) (void)item.asData();  // saved sessions: a list of records
  if (auto index = OstrelDataSenderIndex::Decode(v)) {
    auto again = OstrelDataSenderIndex::Decode(index->Encode());
    if (!again || again->indexMap.size() != index->indexMap.size()) abort();
  }
  if (auto cache = OstrelImageCache::decode(v)) {
    if (cache->storedIds().size() != cache->lru().size()) abort();
    auto again = OstrelImageCache::decode(cache->encode());
    if (!again || again->storedIds() != cache->storedIds()) abort();
  }
  (void)OstrelEvent::Decode(v);
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  using host::Value;
  OstrelEvent event;
  event.name = "zap";
  event.started = 1.7e9;
  event.timed = true;
  event.parameters.set("k", "v");
  host::ValueDictionary session{
      {"serializationVersion", 1},
      {"startTime", Value::Date(1.7e9)},
      {"endTime", Value::Date(1.7e9 + 5)},
      {"pauseIntervalMillis", int64_t{10}},
      {"eventCounts", host::ValueDictionary{{"zap", 2}}},
      {"eventLog", host::ValueArray{event.Encode()}},
      {"eventLogComplete", true},
      {"errors", host::ValueArray{Value(host::ValueArray{1, Value::Date(1.7e9), "id", "m", "x", 2,
                                                         Value::Data(host::Bytes{1})})}},
      {"totalErrorCount", 1},
      {"apiKey", "KEY"},
      {"appVersion", "1.0"},
      {"gender", -1},
      {"age", Value::Date(1e9)},
      {"pushToken", "ab"},
  };
  host::ValueDictionary index{
      {"index",
       host::ValueDictionary{{"Data_1_114", host::ValueArray{Value(host::ValueDictionary{
                                                {"identifier", "0F2C35A1-7B3E-4C2D-9E8F-001122334455"},
                                                {"dataSize", 10},
                                                {"creationDate", Value::Date(1.7e9)}})}}}}};
  host::ValueDictionary images{{"index", host::ValueDictionary{{"7", "ostrelImage7"}}},
                               {"maxImageCached", 400},
                               {"lru", host::ValueArray{"7"}},
                               {"cacheUpdateTimestamp", int64_t{5}}};
  std::vector<std::vector<uint8_t>> seeds;
  for (const Value& v : {Value(session), Value(index), Value(images),
                         Value(host::ValueArray{Value::Data(host::Bytes{0, 1, 2})})}) {
    seeds.push_back(host::Archive::Encode(v));
  }
  return seeds;
}
