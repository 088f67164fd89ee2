/*
 * Keeps two process-wide sets of paths, one of held files and one of files already reported, both
 * guarded by one mutex. Each path goes through PathSpelling before it is stored or looked up, so
 * different spellings of a path meet in one entry. Releasing a hold does not make its file
 * reportable again.
 */
#include "host/core/FileHolds.h"

#include <errno.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "host/core/FileHoldsForTesting.h"

namespace host {

namespace {

std::mutex gLock;
std::set<std::string> gHeld;  // normalised paths that could not be read now
std::set<std::string> gSaid;  // those whose line was written this run

}  // namespace

std::string PathSpelling(const std::string& path) {
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  // When no absolute form can be made, the path is normalised as given. The work is on the text
  // alone, so symbolic links are not resolved.
  if (absolute.empty()) absolute = path;
  return absolute.lexically_normal().string();
}

void Hold(const std::string& path) {
  std::lock_guard<std::mutex> lock(gLock);
  gHeld.insert(PathSpelling(path));
}

void Release(const std::string& path) {
  std::lock_guard<std::mutex> lock(gLock);
  gHeld.erase(PathSpelling(path));
}

bool IsHeld(const std::string& path) {
  std::lock_guard<std::mutex> lock(gLock);
  return gHeld.count(PathSpelling(path)) != 0;
}

bool HoldsInside(const std::string& folder) {
  std::string prefix = PathSpelling(folder);
  // The closing slash keeps "/a/bc" from counting as inside "/a/b".
  if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
  std::lock_guard<std::mutex> lock(gLock);
  // The set is sorted, so if any path starts with the prefix, the first entry not below it does;
  // one compare decides.
  auto it = gHeld.lower_bound(prefix);
  return it != gHeld.end() && it->compare(0, prefix.size(), prefix) == 0;
}

ErrorPtr HeldError(const std::string& path) {
  return MakePosixError(EBUSY, path + " could not be read this run and is left as it is");
}

bool FirstSayingOf(const std::string& path) {
  std::lock_guard<std::mutex> lock(gLock);
  return gSaid.insert(PathSpelling(path)).second;
}

void ReleaseHoldsForTesting() {
  std::lock_guard<std::mutex> lock(gLock);
  gHeld.clear();
  gSaid.clear();
}

}  // namespace host
