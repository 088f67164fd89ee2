#include "host/core/PlayerFile.h"

#include <errno.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>

#include "host/core/AtomicFile.h"
#include "host/core/FileHolds.h"
#include "host/core/FolderLock.h"
#include "host/core/Log.h"

namespace host {

namespace {

// One lock for every player's file's memory and for each write's whole sequence: a store that writes
// from another thread (the preferences) never interleaves its compare and write with another's.
// Recursive: a rule may read or write another player's file (a copy kept aside).
std::recursive_mutex& Mutex() {
  static auto* mutex = new std::recursive_mutex();
  return *mutex;
}

// The save files that Rms and PersistentStorage share, by one spelling of their paths.
std::map<std::string, std::unique_ptr<PlayerFile>>& SharedFiles() {
  static auto* files = new std::map<std::string, std::unique_ptr<PlayerFile>>();
  return *files;
}

// Whether the path names nothing at all (no file, no link, no folder: the system says so, rather
// than failing to say).
bool NothingAt(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

PlayerFileWrite Held(ErrorPtr error = nullptr) {
  PlayerFileWrite result;
  result.outcome = PlayerFileWrite::Outcome::kHeld;
  result.error = std::move(error);
  return result;
}

}  // namespace

PlayerFile::PlayerFile(std::string path) : path_(std::move(path)) {}

PlayerFile& PlayerFile::Shared(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  std::unique_ptr<PlayerFile>& file = SharedFiles()[PathSpelling(path)];
  if (!file) file = std::make_unique<PlayerFile>(path);
  return *file;
}

void PlayerFile::ForgetShared() {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  for (auto& [path, file] : SharedFiles()) file->Forget();
}

ReadOutcome PlayerFile::Read(Bytes& out, size_t maxBytes, const char* tag, ErrorPtr* error) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  FileIdentity identity;
  const ReadOutcome outcome = ReadStoreFile(path_, out, maxBytes, tag, error, &identity);
  switch (outcome) {
    case ReadOutcome::kRead:
      memory_ = {true, out, identity};
      break;
    case ReadOutcome::kMissing:
      memory_ = {true, std::nullopt, FileIdentity{}};
      break;
    case ReadOutcome::kDamaged:
      memory_ = {};
      break;
    case ReadOutcome::kCannotReadNow:
      // What the store holds still stands on its last read or write (if any), and the file is held:
      // the next write reads it before anything is written there. With nothing read of it (never
      // read, or none stood there when it was), the store goes on with its defaults, and the file is
      // not written this run.
      if (!memory_.bytes) memory_.unread = true;
      break;
  }
  return outcome;
}

bool PlayerFile::Unchanged() const {
  return memory_.known && !IsHeld(path_) && IdentityOf(path_) == memory_.identity;
}

PlayerFileWrite PlayerFile::Write(const Bytes& ours, size_t maxBytes, const char* tag,
                                  const PlayerFileRule& rule, mode_t mode) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // A file this store never read, because it could not be read when the store tried (or another
  // read of it, or the store itself, holds it as unreadable), keeps what it holds for the run: what
  // the store holds stands on its defaults, not on the file. Only a hold of this store's own earlier
  // write gives way once the file reads.
  if (memory_.unread || (!memory_.bytes && !memory_.heldByWrite && IsHeld(path_)))
    return Held(HeldError(path_));
  PlayerFileWrite result;
  // A lock file removed or replaced since the start is taken again before the write, or its loss said;
  // in a folder this program no longer holds alone, every write reads the file first.
  const bool folderShared = RecheckDataFolderLock() == FolderLock::Standing::kLost;
  Bytes copy = ours;
  std::function<void()> then;
  // Nothing there is nothing to keep: written without a read (a hold of an earlier read that failed
  // has nothing left to guard either).
  const bool nothingThere = NothingAt(path_);
  if (nothingThere) Release(path_);
  if (!nothingThere && (folderShared || !Unchanged())) {
    const std::optional<Bytes> base = memory_.known ? memory_.bytes : std::nullopt;
    Bytes theirs;
    ErrorPtr error;
    switch (ReadStoreFile(path_, theirs, maxBytes, tag, &error, nullptr, true)) {
      case ReadOutcome::kMissing:
        // Nothing there to keep (a hold of an earlier read that failed has nothing left to guard).
        Release(path_);
        break;
      case ReadOutcome::kCannotReadNow:
        // Held now (the read said so in one line): nothing is written over it until a write reads it.
        memory_.heldByWrite = true;
        return Held(error);
      case ReadOutcome::kDamaged:
        SetAside(error->description(), tag);
        break;
      case ReadOutcome::kRead: {
        // The bytes this store knew (the same file put back, or touched) or its own: nothing to merge.
        if ((base && theirs == *base) || theirs == ours) break;
        PlayerFileMerge merge =
            rule ? rule(base ? &*base : nullptr, ours, theirs) : PlayerFileMerge::Write(ours);
        switch (merge.kind) {
          case PlayerFileMerge::Kind::kHold:
            // Not remembered as read either: the next write asks the rule again.
            Log::Warningf(tag, "%s not written: %s", path_.c_str(), merge.why.c_str());
            return Held();
          case PlayerFileMerge::Kind::kRefused:
            SetAside(merge.why, tag);
            break;
          case PlayerFileMerge::Kind::kWrite:
            copy = std::move(merge.bytes);
            then = std::move(merge.then);
            result.merged = true;
            break;
        }
        break;
      }
    }
  }
  FileIdentity written;
  if (ErrorPtr error = WriteFileAtomically(path_, copy, mode, &written)) {
    result.outcome = PlayerFileWrite::Outcome::kFailed;
    result.error = std::move(error);
    return result;
  }
  memory_ = {true, copy, written};
  result.outcome = PlayerFileWrite::Outcome::kWritten;
  result.stands = std::move(copy);
  if (then) then();
  return result;
}

std::string PlayerFile::SetAside(const std::string& why, const char* tag) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  memory_ = {};
  return SetAsideDamaged(path_, why, tag);
}

std::optional<Bytes> PlayerFile::Known() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return memory_.known ? memory_.bytes : std::nullopt;
}

bool PlayerFile::Knows() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return memory_.known;
}

bool PlayerFile::Changed() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return !Unchanged();
}

void PlayerFile::Forget() {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  memory_ = {};
}

}  // namespace host
