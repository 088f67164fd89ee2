// ResourceName: relative names only.
#include "vuz/scene/ResourceName.h"

#include <cstring>

namespace VUZ::Scene {

bool IsSafeResourceName(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '/') return false;
  if (std::strchr(name, '\\') != nullptr) return false;
  // Every component between slashes must not be "..".
  const char* p = name;
  while (*p != '\0') {
    const char* end = std::strchr(p, '/');
    const size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n == 2 && p[0] == '.' && p[1] == '.') return false;
    if (end == nullptr) break;
    p = end + 1;
  }
  return true;
}

}  // namespace VUZ::Scene
