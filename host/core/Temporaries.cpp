#include "host/core/Temporaries.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <utility>

namespace host {

namespace {

// mkostemp's suffix: six letters or digits.
constexpr size_t kSuffix = 6;

// How many temporaries a writer makes before it gives up, each taken by another writer's sweep
// before it could lock it; one is taken only in a window of a few system calls.
constexpr int kCreateAttempts = 8;

// How deep below a root, and through how many folders in all, a sweep goes: the program's trees are
// a few folders deep and hold some dozens of folders; a tree past these is not the program's alone.
constexpr int kMaxSweepDepth = 16;
constexpr size_t kMaxSweptFolders = 4096;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary `name` of the folder dirFd unless a writer holds it. A writer locks its
// temporary for as long as it lives; the lock goes with the process, so a temporary whose lock can
// be had was left by a writer that was killed. Only a regular file is taken (the open follows no
// link and waits on no FIFO), and the name is checked again once the lock is had: the writer may
// have renamed it into place meanwhile.
bool RemoveIfAbandoned(int dirFd, const char* name) {
  const int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool removed = false;
  struct stat held, named;
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)) {
    removed = unlinkat(dirFd, name, 0) == 0;
  }
  close(fd);
  return removed;
}

// Whether an entry may be a folder (its type, or an unknown one).
bool MayBeFolder(const dirent* entry) {
  return entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN;
}

bool IsDotOrDotDot(const char* name) {
  return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// One walk of RemoveLeftoverTemporariesBelow: the folders swept so far and those left out.
struct Walk {
  std::set<std::pair<dev_t, ino_t>> seen;
  std::set<std::pair<dev_t, ino_t>> except;
  int removed = 0;
};

// Sweeps the folder open at fd (taken over) and, through descriptors that follow no link, the
// folders below it.
void SweepTree(int fd, int depth, Walk& walk) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || walk.seen.size() >= kMaxSweptFolders ||
      walk.except.count({st.st_dev, st.st_ino}) != 0 || !walk.seen.insert({st.st_dev, st.st_ino}).second) {
    close(fd);
    return;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  while (dirent* entry = readdir(dir)) {
    if (IsDotOrDotDot(entry->d_name)) continue;
    if (!TargetOfTemporary(entry->d_name).empty()) {
      if (RemoveIfAbandoned(dirfd(dir), entry->d_name)) ++walk.removed;
      continue;
    }
    if (depth < kMaxSweepDepth && MayBeFolder(entry)) {
      const int child =
          openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      if (child >= 0) SweepTree(child, depth + 1, walk);
    }
  }
  closedir(dir);
}

}  // namespace

std::string FolderOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TargetOfTemporary(const std::string& name) {
  const size_t mark = sizeof kTemporaryMark - 1;
  // "." + at least one character of the target + the mark + the suffix.
  if (name.size() < 2 + mark + kSuffix || name[0] != '.') return "";
  const size_t at = name.size() - kSuffix - mark;
  if (name.compare(at, mark, kTemporaryMark) != 0) return "";
  if (!std::all_of(name.end() - kSuffix, name.end(),
                   [](char c) { return isalnum(static_cast<unsigned char>(c)) != 0; }))
    return "";
  std::string target = name.substr(1, at - 1);
  // No file of the program has such a name.
  if (target == "." || target == "..") return "";
  return target;
}

std::string TargetOfCopyToMeet(const std::string& name, uint64_t* compared, uint64_t* own) {
  const size_t mark = name.rfind(kCopyToMeetMark);
  if (mark == std::string::npos || name.size() < 1 + 1 + mark || name[0] != '.' || mark < 2) return "";
  // "<C>-<O>-" and the six letters, after the mark.
  const std::string rest = name.substr(mark + sizeof kCopyToMeetMark - 1);
  const size_t first = rest.find('-');
  const size_t second = first == std::string::npos ? first : rest.find('-', first + 1);
  if (second == std::string::npos || rest.size() != second + 1 + kSuffix) return "";
  const auto hex = [](const std::string& text, uint64_t* out) {
    if (text.empty() || text.size() > 16 || !std::all_of(text.begin(), text.end(), [](char c) {
          return isxdigit(static_cast<unsigned char>(c)) != 0;
        }))
      return false;
    if (out) *out = std::stoull(text, nullptr, 16);
    return true;
  };
  if (!hex(rest.substr(0, first), compared) || !hex(rest.substr(first + 1, second - first - 1), own))
    return "";
  if (!std::all_of(rest.end() - kSuffix, rest.end(),
                   [](char c) { return isalnum(static_cast<unsigned char>(c)) != 0; }))
    return "";
  std::string target = name.substr(1, mark - 1);
  if (target == "." || target == "..") return "";
  return target;
}

std::string CopyToMeetName(const std::string& target, uint64_t compared, uint64_t own,
                           const std::string& letters) {
  char numbers[48];
  snprintf(numbers, sizeof numbers, "%llx-%llx-", static_cast<unsigned long long>(compared),
           static_cast<unsigned long long>(own));
  return FolderOfPath(target) + "/." + NameOfPath(target) + kCopyToMeetMark + numbers + letters;
}

std::vector<std::string> CopiesToMeet(const std::string& target) {
  const std::string folder = FolderOfPath(target);
  const std::string name = NameOfPath(target);
  std::vector<std::pair<int64_t, std::string>> found;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return {};
  while (dirent* entry = readdir(dir)) {
    if (TargetOfCopyToMeet(entry->d_name) != name) continue;
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    found.emplace_back(static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
                       folder + "/" + entry->d_name);
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& [changed, path] : found) paths.push_back(std::move(path));
  return paths;
}

ErrorPtr CreateTemporary(const std::string& target, int* fd, std::string* path) {
  const std::string name = NameOfPath(target);
  if (name.empty()) return MakePosixError(EINVAL, "no file name in \"" + target + "\"");
  // Another writer's sweep may take the new file for a leftover in the moment before it is locked;
  // it is gone then once the lock is had, and another is made.
  int err = EAGAIN;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string temporary = FolderOfPath(target) + "/." + name + kTemporaryMark + "XXXXXX";
    const int made = mkostemp(temporary.data(), O_CLOEXEC);
    if (made < 0) {
      err = errno;
      break;
    }
    int locked;
    while ((locked = flock(made, LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat held, named;
    if (locked != 0 ||
        (fstat(made, &held) == 0 && stat(temporary.c_str(), &named) == 0 && SameFile(held, named))) {
      *fd = made;
      *path = std::move(temporary);
      return nullptr;
    }
    close(made);
  }
  return MakePosixError(err, "cannot create a temporary file for " + target);
}

int RemoveLeftoverTemporaries(const std::string& folder,
                              const std::function<bool(const std::string& target)>& kept) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string target = TargetOfTemporary(entry->d_name);
    if (target.empty() || !kept || !kept(target)) continue;
    if (RemoveIfAbandoned(dirfd(dir), entry->d_name)) ++removed;
  }
  closedir(dir);
  return removed;
}

int RemoveLeftoverTemporariesBelow(const std::vector<std::string>& roots,
                                   const std::vector<std::string>& except) {
  Walk walk;
  for (const std::string& folder : except) {
    struct stat st;
    if (!folder.empty() && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      walk.except.insert({st.st_dev, st.st_ino});
  }
  for (const std::string& root : roots) {
    if (root.empty()) continue;
    // The root itself is opened where its links lead: the program writes there through them.
    const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) SweepTree(fd, 0, walk);
  }
  return walk.removed;
}

}  // namespace host
