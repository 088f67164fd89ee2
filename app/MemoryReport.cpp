// The report of MemoryReport.h.
#include "app/MemoryReport.h"

#include <malloc.h>

#include <cstdio>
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

std::string MemoryReportText() {
  std::ostringstream out;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    for (const char* field : kStatusFields) {
      const std::string prefix = std::string(field) + ":";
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

bool WriteMemoryReport(const std::string& file) {
  std::ofstream out(file, std::ios::trunc);
  out << MemoryReportText();
  return static_cast<bool>(out);
}

}  // namespace app
