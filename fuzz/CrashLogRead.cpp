// Fuzz target: crash logs through the reader and, when one decodes, the text formatter.
#include <cstddef>
#include <cstdint>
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
  return {full.Log(), bare.Log()};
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
