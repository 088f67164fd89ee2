// The report of MemoryReport.h.
#include "app/MemoryReport.h"

#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/gl/TextureStorage.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator figures (its interface header is not always installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" size_t __sanitizer_get_heap_size();
extern "C" size_t __sanitizer_get_free_bytes();
#endif

namespace app {
namespace {

// The fields of /proc/self/status the report carries, in KiB.
constexpr const char* kStatusFields[] = {"RssAnon", "RssFile", "VmRSS", "VmHWM"};

}  // namespace

// Lines come out in the order the kernel lists them, not in the order of kStatusFields. A field
// the kernel does not list gives no line, and when the status file cannot be opened the report
// simply starts with the heap figures.
std::string MemoryReportText() {
  std::ostringstream out;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    for (const char* field : kStatusFields) {
      const std::string prefix = std::string(field) + ":";
      // Searching back from position 0 can only match at the start, so this is a prefix test. From
      // "VmRSS:     1234 kB" the scan skips the blanks, stops before "kB" and gives "VmRSS_kib
      // 1234".
      if (line.rfind(prefix, 0) != 0) continue;
      long long kib = 0;
      std::sscanf(line.c_str() + prefix.size(), "%lld", &kib);
      out << field << "_kib " << kib << "\n";
    }
  }
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's allocator stands in for the C library's (whose figures stay at zero).
  out << "heap_in_use " << __sanitizer_get_current_allocated_bytes() << "\n";
  out << "heap_mapped " << __sanitizer_get_heap_size() << "\n";
  out << "heap_free " << __sanitizer_get_free_bytes() << "\n";
#else
  const struct mallinfo2 heap = mallinfo2();
  // The C library counts blocks it mapped singly in hblkhd, outside the arena, so they are added
  // to both sums. With an arena of 1000 bytes, 300 of them free, and one mapped block of 5000,
  // this gives 5700 in use, 6000 mapped and 300 free.
  out << "heap_in_use " << heap.uordblks + heap.hblkhd << "\n";
  out << "heap_mapped " << heap.arena + heap.hblkhd << "\n";
  out << "heap_free " << heap.fordblks << "\n";
#endif
  const host::gl::TextureStorageFigures textures = host::gl::TextureStorage();
  out << "texture_bytes " << textures.liveBytes << "\n";
  out << "texture_generated_bytes " << textures.generatedBytes << "\n";
  out << "texture_peak_bytes " << textures.peakBytes << "\n";
  out << "textures " << textures.liveTextures << "\n";
  out << "texture_uploads " << textures.uploads << "\n";
  out << "texture_uploaded_bytes " << textures.uploadedBytes << "\n";
  for (const host::gl::LiveTexture& t : host::gl::LiveTextures())
    out << "texture " << t.name << " " << t.width << " " << t.height << " " << t.bytes << " "
        << t.generatedBytes << "\n";
  return out.str();
}

bool WriteMemoryReport(const std::string& file, std::string* error) {
  const std::string text = MemoryReportText();
  // Cleared so that an error left by an earlier call is not reported as the reason here.
  errno = 0;
  FILE* out = std::fopen(file.c_str(), "w");
  bool written = out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // Taken before fclose, which may change errno.
  int why = errno;
  // Buffered bytes may reach the disk only at the close, so a full disk can show up here first.
  // The test of written comes last so that an opened file is closed in every case, while an
  // earlier write error keeps its own reason.
  if (out != nullptr && std::fclose(out) != 0 && written) {
    written = false;
    why = errno;
  }
  if (!written && error != nullptr) {
    *error = "cannot write " + file + ": " + (why != 0 ? std::strerror(why) : "write failed");
  }
  return written;
}

MemoryReports::MemoryReports(std::vector<std::pair<int64_t, std::string>> at) {
  for (auto& [frame, file] : at) at_.push_back({frame, std::move(file), false, {}});
}

void MemoryReports::AfterTick(int64_t frame) {
  for (At& report : at_) {
    if (report.frame != frame || report.done) continue;
    // Marked before the write, so a failed write is not tried again and Finish gives its failure
    // text instead of the "run ended" line.
    report.done = true;
    std::string error;
    if (!WriteMemoryReport(report.file, &error)) {
      report.failure = "memory report of frame " + std::to_string(frame) + ": " + error;
    }
  }
}

std::vector<std::string> MemoryReports::Finish(int64_t ticks) const {
  std::vector<std::string> failures;
  for (const At& report : at_) {
    if (!report.done) {
      failures.push_back("memory report of frame " + std::to_string(report.frame) + " (" + report.file +
                         ") not written: the run ended at frame " + std::to_string(ticks));
    } else if (!report.failure.empty()) {
      failures.push_back(report.failure);
    }
  }
  return failures;
}

}  // namespace app
