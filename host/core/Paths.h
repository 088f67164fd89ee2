// Paths: the folders one run of the program works in: the read-only bundle of assets, and the
// data folders (documents, caches, application support, preferences, pasteboards, temp) under
// one data root. The program configures them at start-up; tests install their own instance.
// Data folders are created (mode 0700) the first time they are asked for. Stands on Error,
// AtomicFile and Log.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "host/core/Error.h"

namespace host {

class Paths {
 public:
  // Individual folders; an empty entry is derived from the data root (or, for the bundle,
  // left as it was).
  struct Folders {
    std::string bundle;
    std::string documents;
    std::string caches;
    std::string applicationSupport;
    std::string preferences;
    std::string pasteboards;
    std::string temp;
  };

  // Data under DefaultDataRoot(), bundle at DefaultBundle().
  Paths();
  // Data under dataRoot; bundle as given, or DefaultBundle() when empty.
  explicit Paths(const std::string& dataRoot, const std::string& bundle = {});

  // The process-wide instance (created with the defaults on first use).
  static Paths& Current();
  // Installs paths as the process-wide instance and returns the previous one; null restores
  // a fresh default instance. Only the program's start-up and tests call this.
  static std::shared_ptr<Paths> SetCurrent(std::shared_ptr<Paths> paths);

  // $XDG_DATA_HOME/skyvexer when set, else $HOME/.local/share/skyvexer.
  static std::string DefaultDataRoot();
  // $SKYVEXER_BUNDLE when set, else the folder "bundle" beside the running executable.
  static std::string DefaultBundle();

  // Re-derives every data folder from dataRoot: Documents, Library/Caches,
  // Library/Application Support, Library/Preferences, Pasteboards and tmp. A non-empty
  // bundle replaces the bundle folder.
  void Configure(const std::string& dataRoot, const std::string& bundle = {});
  // Replaces the folders given (non-empty entries) and keeps the others.
  void Configure(const Folders& folders);

  const std::string& dataRoot() const { return dataRoot_; }
  // The bundle is only read, never created.
  std::string bundle() const;
  // Each creates its folder (and missing parents, mode 0700) on first use and returns its
  // path; a folder that cannot be created is logged and its path returned all the same, so
  // the file operation that follows reports the failure.
  std::string documents();
  std::string caches();
  std::string applicationSupport();
  std::string preferences();
  std::string pasteboards();
  std::string temp();

  // The path of name inside the bundle.
  std::string bundleFile(const std::string& name) const;

  // Creates every data folder now and checks that files can be made in each: the program's
  // start-up calls it so that a data root it cannot use stops the start at once. The first
  // failure, naming its folder; null when every folder is ready.
  ErrorPtr CreateDataFolders();

 private:
  std::string Ensure(std::string Folders::*field);

  mutable std::mutex mutex_;
  std::string dataRoot_;
  Folders folders_;
};

// Creates path and any missing parents with mode 0700 (existing folders keep their mode).
ErrorPtr MakeFolders(const std::string& path);

}  // namespace host
