// Fuzz target for the archive decoder: any bytes must give a value or an error, never a crash
// or an absurd allocation. A decoded value must encode again and decode to the same shape.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/core/Archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::Value v;
  if (host::Archive::Decode(data, size, v)) return 0;
  host::Bytes again = host::Archive::Encode(v);
  host::Value back;
  if (again.empty() || host::Archive::Decode(again, back) != nullptr) abort();
  // Encoding is canonical: a second round gives the same bytes.
  if (host::Archive::Encode(back) != again) abort();
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  using host::Value;
  using host::ValueArray;
  using host::ValueDictionary;
  const Value samples[] = {
      Value(),
      Value(int64_t{-1234567890123}),
      Value("text"),
      Value(ValueDictionary{{"ScoresCache", Value(ValueArray{Value(ValueDictionary{
                                                {"board.survival", Value(int64_t{1200})}})})}}),
      Value(ValueDictionary{{"serializationVersion", Value(1)},
                            {"startTime", Value::Date(1.7e9)},
                            {"eventCounts", Value(ValueDictionary{{"zap", Value(int64_t{3})}})},
                            {"eventLog", Value(ValueArray{Value(ValueDictionary{{"name", Value("start")},
                                                                                {"timed", Value(false)}})})},
                            {"latitude", Value(52.5)},
                            {"crashReportData", Value::Data(host::Bytes{0, 1, 2, 3, 0xff})}}),
      Value(ValueArray{Value(ValueArray{Value(ValueArray{Value(true)})}), Value(int64_t{70000})}),
  };
  std::vector<std::vector<uint8_t>> seeds;
  for (const Value& v : samples) seeds.push_back(host::Archive::Encode(v));
  return seeds;
}
