// TestBundles: the bundles mkbundle writes for the suites, built once by the build (tests/
// CMakeLists.txt runs mkbundle whenever it or a source under assets/ changes) instead of in every
// test process: the default bundle (theme 0) and the downloadable theme's packs (theme 1, for
// version 1.2.0, the version of the game's test host). Both folders are shared by every test and
// only read; a test that changes files copies them first. Built without the suites (the
// benchmarks), the first call builds the bundle in the process instead. Stands on tools/mkbundle.
#pragma once

#include <filesystem>

namespace testsupport {

// The default bundle (theme 0, mkbundle's default version) as mkbundle writes it.
const std::filesystem::path& DefaultBundle();
// Its version (CFBundleVersion), which a "theme.txt" must list for the packs to fit it.
const char* DefaultBundleVersion();

// A bundle folder holding theme 1 only, made for version ThemeOneVersion(): the packs the theme
// server serves are in its mkbundle::kThemeServerFolder.
const std::filesystem::path& ThemeOneBundle();
const char* ThemeOneVersion();

}  // namespace testsupport
