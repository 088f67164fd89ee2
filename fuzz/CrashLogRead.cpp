// Fuzz target: crash logs through the reader and, when one decodes, the text formatter.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "analytics/crash/OstrelQFCrashReport.h"
#include "analytics/crash/OstrelQFCrashReportTextFormatter.h"
#include "tests/analytics/crash/CrashLogFixture.h"

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  CrashLogFixture full;
  CrashLogFixture bare;
  bare.report.machine_info = nullptr;
  bare.report.process_info = nullptr;
  bare.report.exception = nullptr;
  // Numbers no writer of ours puts in a log: a timestamp whose nanoseconds overflow the clock,
  // and enum fields holding numbers their enums do not declare.
  CrashLogFixture late;
  late.system.timestamp = INT64_MAX;
  CrashLogFixture undeclared;
  auto setRaw = [](auto& field, int32_t value) { std::memcpy(&field, &value, sizeof value); };
  setRaw(undeclared.system.operating_system, -1);
  setRaw(undeclared.system.architecture, INT32_MIN);
  undeclared.processor.has_encoding = 1;
  setRaw(undeclared.processor.encoding, -2);
  return {full.Log(), bare.Log(), late.Log(), undeclared.Log()};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::ErrorPtr error;
  auto report = OstrelQFCrashReport::initWithData(data, size, &error);
  if (report) {
    std::string text = OstrelQFCrashReportTextFormatter::stringValueForCrashReport(*report, 0);
    for (const auto& thread : report->threads()) {
      for (const auto& frame : thread->stackFrames()) report->imageForAddress(frame->instructionPointer());
    }
    (void)text;
  }
  return 0;
}
