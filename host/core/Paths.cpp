/*
 * Works out the folders of a run from the environment or from given paths, and creates the data
 * folders on demand. Both Configure methods only store strings; the disk is touched when an
 * accessor goes through Ensure, or when CreateDataFolders runs, and both rely on MakeFolders. Each
 * instance guards its folders with its own mutex_, and a separate global mutex guards which
 * instance is current.
 */
#include "host/core/Paths.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"

namespace host {

namespace {

// Held while a default instance is built, whose constructor takes that instance's mutex_; the
// order is this lock first, then mutex_.
std::mutex gCurrentMutex;
std::shared_ptr<Paths> gCurrent;

std::string Join(const std::string& a, const std::string& b) {
  // An empty root leaves b relative to the working directory. A root that ends in a slash gets no
  // second one: "/data/" and "tmp" give "/data/tmp".
  if (a.empty()) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

}  // namespace

ErrorPtr MakeFolders(const std::string& path) {
  if (path.empty()) return MakePosixError(EINVAL, "empty folder path");
  // Collect the prefixes ending at each separator, then create them in order.
  std::vector<std::string> prefixes;
  // Starting at 1 skips the root slash, and the check of the character before skips repeated or
  // trailing ones: "/a//b/" gives "/a" and "/a//b". The path "/" gives no prefix and succeeds.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (path[i - 1] != '/') prefixes.push_back(path.substr(0, i));
    }
  }
  for (const std::string& prefix : prefixes) {
    if (mkdir(prefix.c_str(), 0700) == 0) continue;
    // Saved at once, since the stat below may overwrite errno.
    int err = errno;
    struct stat st;
    // An existing folder is fine, also one another program made a moment ago; stat follows links,
    // so a link to a folder passes too.
    if (err == EEXIST && stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // Something other than a folder has the name, and ENOTDIR says that better than "exists".
    if (err == EEXIST) err = ENOTDIR;
    return MakePosixError(err, "cannot create folder " + prefix);
  }
  return nullptr;
}

Paths::Paths() : Paths(DefaultDataRoot(), DefaultBundle()) {}

Paths::Paths(const std::string& dataRoot, const std::string& bundle) {
  // Configure ignores an empty bundle, so the default has to be filled in here.
  Configure(dataRoot, bundle.empty() ? DefaultBundle() : bundle);
}

Paths& Paths::Current() {
  std::lock_guard<std::mutex> lock(gCurrentMutex);
  if (!gCurrent) gCurrent = std::make_shared<Paths>();
  // The reference does not keep the instance alive: after SetCurrent, the pointer it returned must
  // be kept while such references are in use.
  return *gCurrent;
}

std::shared_ptr<Paths> Paths::SetCurrent(std::shared_ptr<Paths> paths) {
  std::lock_guard<std::mutex> lock(gCurrentMutex);
  std::shared_ptr<Paths> old = std::move(gCurrent);
  gCurrent = paths ? std::move(paths) : std::make_shared<Paths>();
  return old;
}

std::string Paths::DefaultDataRoot() {
  const char* xdg = getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored and HOME is tried next.
  if (xdg && xdg[0] == '/') return Join(xdg, "skyvexer");
  const char* home = getenv("HOME");
  if (home && home[0] != '\0') return Join(home, ".local/share/skyvexer");
  return "/tmp/skyvexer-" + std::to_string(getuid());
}

std::string Paths::DefaultBundle() {
  const char* env = getenv("SKYVEXER_BUNDLE");
  if (env && env[0] != '\0') return env;
  std::vector<char> buf(4096);
  // readlink adds no terminating zero, so the string is built from the count it returns. An
  // executable "/opt/app/run" gives "/opt/app/bundle".
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "bundle";
  std::string exe(buf.data(), static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "bundle" : exe.substr(0, slash) + "/bundle";
}

// Overwrites folders set one by one, so the overload that takes Folders has to be called after
// this one.
void Paths::Configure(const std::string& dataRoot, const std::string& bundle) {
  std::lock_guard<std::mutex> lock(mutex_);
  dataRoot_ = dataRoot;
  if (!bundle.empty()) folders_.bundle = bundle;
  folders_.documents = Join(dataRoot, "Documents");
  folders_.caches = Join(dataRoot, "Library/Caches");
  folders_.applicationSupport = Join(dataRoot, "Library/Application Support");
  folders_.preferences = Join(dataRoot, "Library/Preferences");
  folders_.pasteboards = Join(dataRoot, "Pasteboards");
  folders_.temp = Join(dataRoot, "tmp");
}

void Paths::Configure(const Folders& folders) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto take = [](std::string& to, const std::string& from) {
    if (!from.empty()) to = from;
  };
  take(folders_.bundle, folders.bundle);
  take(folders_.documents, folders.documents);
  take(folders_.caches, folders.caches);
  take(folders_.applicationSupport, folders.applicationSupport);
  take(folders_.preferences, folders.preferences);
  take(folders_.pasteboards, folders.pasteboards);
  take(folders_.temp, folders.temp);
}

std::string Paths::bundle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return folders_.bundle;
}

std::string Paths::bundleFile(const std::string& name) const {
  return Join(bundle(), name);
}

std::string Paths::Ensure(std::string Folders::*field) {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    path = folders_.*field;
  }
  // Done on each call and outside the lock, so a folder deleted during the run is made again and
  // slow disk work does not block other threads.
  if (ErrorPtr err = MakeFolders(path)) Log::Write(LogLevel::kError, "Paths", err->localizedDescription());
  return path;
}

ErrorPtr Paths::CreateDataFolders() {
  for (std::string Folders::*field : {&Folders::documents, &Folders::caches, &Folders::applicationSupport,
                                      &Folders::preferences, &Folders::pasteboards, &Folders::temp}) {
    std::string path;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      path = folders_.*field;
    }
    if (ErrorPtr err = MakeFolders(path)) return err;
    // Making a file in a folder needs both write and search permission; a folder that already
    // existed may lack either.
    if (access(path.c_str(), W_OK | X_OK) != 0)
      return MakePosixError(errno, "cannot write in folder " + path);
  }
  return nullptr;
}

std::string Paths::documents() {
  return Ensure(&Folders::documents);
}
std::string Paths::caches() {
  return Ensure(&Folders::caches);
}
std::string Paths::applicationSupport() {
  return Ensure(&Folders::applicationSupport);
}
std::string Paths::preferences() {
  return Ensure(&Folders::preferences);
}
std::string Paths::pasteboards() {
  return Ensure(&Folders::pasteboards);
}
std::string Paths::temp() {
  return Ensure(&Folders::temp);
}

}  // namespace host
