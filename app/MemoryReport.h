// MemoryReport: what the program holds at one moment, for memory benchmarks (--memory-at N:FILE).
// One "key value" line each: the process's anonymous and file pages and its peak (from
// /proc/self/status, in KiB), the allocator's figures (bytes in use, mapped, free), the texture
// storage handed to GL (host/gl/TextureStorage.h), then one "texture NAME W H BYTES GENERATED" line
// per live texture, largest first. Stands on host/gl and the C library's allocator statistics.
#pragma once

#include <string>

namespace app {

// The report as text.
std::string MemoryReportText();
// Writes it to `file`; false when the file cannot be written.
bool WriteMemoryReport(const std::string& file);

}  // namespace app
