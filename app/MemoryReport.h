// MemoryReport: what the program holds at one moment, for memory benchmarks (--memory-at N:FILE).
// One "key value" line each: the process's anonymous and file pages and its peak (from
// /proc/self/status, in KiB), the allocator's figures (bytes in use, mapped, free), the texture
// storage handed to GL (host/gl/TextureStorage.h), then one "texture NAME W H BYTES GENERATED" line
// per live texture, largest first. MemoryReports writes the reports a run asks for after their
// frames, with the screenshots' rule: a report that is not written (its frame never reached, its
// file not writable) gives one line naming the frame, and main() ends the run with status 1.
// Stands on host/gl and the C library's allocator statistics.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace app {

// The report as text.
std::string MemoryReportText();
// Writes it to `file`; false, with "cannot write FILE: why" in `error` (when given), when the
// file cannot be written.
bool WriteMemoryReport(const std::string& file, std::string* error = nullptr);

class MemoryReports {
 public:
  // --memory-at N:FILE, in the order given.
  explicit MemoryReports(std::vector<std::pair<int64_t, std::string>> at);

  // The tick numbered `frame` (from 1) has ended: writes the reports of that frame.
  void AfterTick(int64_t frame);
  // After the run, which ended after `ticks` ticks: one line per report that was not written.
  std::vector<std::string> Finish(int64_t ticks) const;

 private:
  struct At {
    int64_t frame;
    std::string file;
    bool done = false;
    std::string failure;  // why it was not written; empty while pending or once written
  };
  std::vector<At> at_;
};

}  // namespace app
