#include "tests/support/TestBundles.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/mkbundle/Bundle.h"

#if !defined(SKYVEXER_TEST_BUNDLE_THEME0) || !defined(SKYVEXER_TEST_BUNDLE_THEME1)
#include "tests/support/TempDir.h"
#endif

#ifndef SKYVEXER_TEST_THEME1_VERSION
#define SKYVEXER_TEST_THEME1_VERSION "1.2.0"
#endif

namespace fs = std::filesystem;

namespace testsupport {

namespace {

#if !defined(SKYVEXER_TEST_BUNDLE_THEME0) || !defined(SKYVEXER_TEST_BUNDLE_THEME1)
// Built here, once per process, when the build made none; removed when the process ends.
fs::path BuildHere(int theme, const std::string& version) {
  static TempDir dir;
  mkbundle::BundleOptions options;
  options.out = (dir.path() / ("theme" + std::to_string(theme))).string();
  options.theme = theme;
  options.version = version;
  if (host::ErrorPtr error = mkbundle::BuildBundle(options)) {
    std::fprintf(stderr, "mkbundle: %s\n", error->description().c_str());
    std::abort();
  }
  return options.out;
}
#endif

#if defined(SKYVEXER_TEST_BUNDLE_THEME0) || defined(SKYVEXER_TEST_BUNDLE_THEME1)
// A folder the build wrote: its information file (theme 0) or its theme list (theme 1) is there,
// or the build did not finish and nothing should run on it.
fs::path Built(const char* folder, const fs::path& marker) {
  if (!fs::exists(fs::path(folder) / marker)) {
    std::fprintf(stderr, "test bundle %s is missing %s: build the skyvexer_test_bundles target\n", folder,
                 marker.c_str());
    std::abort();
  }
  return folder;
}
#endif

}  // namespace

const fs::path& DefaultBundle() {
#ifdef SKYVEXER_TEST_BUNDLE_THEME0
  static const fs::path path = Built(SKYVEXER_TEST_BUNDLE_THEME0, "Info.plist");
#else
  static const fs::path path = BuildHere(0, mkbundle::BundleOptions().version);
#endif
  return path;
}

const char* DefaultBundleVersion() {
  static const std::string version = mkbundle::BundleOptions().version;
  return version.c_str();
}

const fs::path& ThemeOneBundle() {
#ifdef SKYVEXER_TEST_BUNDLE_THEME1
  static const fs::path path =
      Built(SKYVEXER_TEST_BUNDLE_THEME1, fs::path(mkbundle::kThemeServerFolder) / "theme.txt");
#else
  static const fs::path path = BuildHere(1, ThemeOneVersion());
#endif
  return path;
}

const char* ThemeOneVersion() {
  return SKYVEXER_TEST_THEME1_VERSION;
}

}  // namespace testsupport
