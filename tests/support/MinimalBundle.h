// MinimalBundle: the smallest bundle the program starts with, for the tests that run the
// program itself: the character list, the first skin's texture pack with the small font's image
// (every glyph a white block) at entry 29, the small font, the "FPS" text and the information
// file carrying the analytics key. Stands on tools/bundle's writers and host::PropertyList.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// Writes the bundle into dir (made when missing); failures are test failures.
void WriteMinimalBundle(const std::filesystem::path& dir, const std::string& analyticsKey);

}  // namespace testsupport
