// mkbundle: builds the game's application bundle from the recipes in assets/.
//   mkbundle --out DIR [--theme N] [--preview DIR] [--version V] [--theme-url URL]
// --theme 0 builds only the bundle's own theme, --theme 1 only the downloadable theme pack;
// --preview writes PNG contact sheets of every bank and texture.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/mkbundle/Bundle.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: mkbundle --out DIR [--theme N] [--preview DIR] [--version V] [--theme-url URL]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  mkbundle::BundleOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--out") {
      options.out = value;
    } else if (arg == "--theme") {
      char* end = nullptr;
      const long theme = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != 0 || theme < 0 || theme > 1) {
        std::fprintf(stderr, "mkbundle: --theme takes 0 or 1\n");
        return 2;
      }
      options.theme = static_cast<int>(theme);
    } else if (arg == "--preview") {
      options.preview = value;
    } else if (arg == "--version") {
      options.version = value;
    } else if (arg == "--theme-url") {
      options.themeBaseUrl = value;
    } else {
      return Usage();
    }
  }
  if (options.out.empty()) return Usage();
  if (host::ErrorPtr error = mkbundle::BuildBundle(options)) {
    std::fprintf(stderr, "mkbundle: %s\n", error->description().c_str());
    return 1;
  }
  return 0;
}
