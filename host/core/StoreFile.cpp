#include "host/core/StoreFile.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <set>
#include <system_error>

#include "host/core/AtomicFile.h"
#include "host/core/Ending.h"
#include "host/core/FileHolds.h"
#include "host/core/Log.h"

namespace host {

namespace {

// The paths whose last read this run ended as read or missing, by one spelling as FileHolds takes
// them: their stores hold what the file held then, or their defaults where there was none, and
// whatever stands there since is the run's own (one program owns a data folder at a time).
std::mutex gReadMutex;
std::set<std::string>& Known() {
  static auto* paths = new std::set<std::string>();
  return *paths;
}

void NoteLastRead(const std::string& path, ReadOutcome outcome) {
  std::string key = PathSpelling(path);
  std::lock_guard<std::mutex> lock(gReadMutex);
  if (outcome == ReadOutcome::kRead || outcome == ReadOutcome::kMissing) {
    Known().insert(std::move(key));
  } else {
    Known().erase(key);
  }
}

// A read the program gives up because it is ending (the end asked, not yet taken: the start or a
// frame reads on): it ends as one that cannot be read now, so that its store keeps what it holds
// and nothing is written over the file in this run, unless this run knows what stands there (its
// last read of it read it whole or found none: the save at the end may write it). One line says
// so, the first time.
ReadOutcome GiveUpForTheEnd(const std::string& path, const char* tag, ErrorPtr* error) {
  static std::atomic<bool> said{false};
  const std::string key = PathSpelling(path);
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(gReadMutex);
    known = Known().count(key) != 0;
  }
  if (!known) Hold(path);
  if (error) *error = MakePosixError(ECANCELED, "the program is ending");
  if (!said.exchange(true))
    Log::Infof(tag, "the program is ending: %s and the store files after it are left unread", path.c_str());
  return ReadOutcome::kCannotReadNow;
}

}  // namespace

ReadOutcome OutcomeOf(const ErrorPtr& error) {
  if (!error) return ReadOutcome::kRead;
  if (error->domain() != kPosixErrorDomain) return ReadOutcome::kDamaged;
  switch (error->code()) {
    case ENOENT:
    case ENOTDIR:
      return ReadOutcome::kMissing;
    case EISDIR:     // a folder
    case EINVAL:     // a FIFO or a device (ReadFile refuses them once open)
    case ENXIO:      // a socket, or a device with nothing behind it
    case ELOOP:      // a symbolic link that never ends in a file
    case EFBIG:      // larger than any file of the store
    case EOVERFLOW:  // larger than the system lets this process open
      return ReadOutcome::kDamaged;
    default:
      return ReadOutcome::kCannotReadNow;
  }
}

const char* OutcomeName(ReadOutcome outcome) {
  switch (outcome) {
    case ReadOutcome::kRead:
      return "read";
    case ReadOutcome::kMissing:
      return "missing";
    case ReadOutcome::kDamaged:
      return "damaged";
    case ReadOutcome::kCannotReadNow:
      return "cannot be read now";
  }
  return "?";
}

std::ostream& operator<<(std::ostream& os, ReadOutcome outcome) {
  return os << OutcomeName(outcome);
}

namespace {

// How a read ended, noted by the rule: the path held on kCannotReadNow, a hold let go on kRead.
ReadOutcome NoteStoreRead(const std::string& path, const ErrorPtr& error) {
  const ReadOutcome outcome = OutcomeOf(error);
  NoteLastRead(path, outcome);
  if (outcome == ReadOutcome::kRead) {
    Release(path);
  } else if (outcome == ReadOutcome::kCannotReadNow) {
    Hold(path);
  }
  return outcome;
}

// The one door of every read of a store's file: the end's look before the read begins (once the
// end is taken only the thread that took it reads on), then the read, then its note (with the line
// of a file that cannot be read now when `say`).
ReadOutcome ThroughTheDoor(const std::string& path, const char* tag, bool say, bool atSave, ErrorPtr* error,
                           const std::function<ErrorPtr()>& read) {
  if (LookForEnding() && !TookTheEnd()) return GiveUpForTheEnd(path, tag, error);
  ErrorPtr err = read();
  if (error) *error = err;
  return say ? NoteStoreReadAndLog(path, err, tag, atSave) : NoteStoreRead(path, err);
}

}  // namespace

bool GivenUpForTheEnd(const ErrorPtr& error) {
  return error && error->domain() == kPosixErrorDomain && error->code() == ECANCELED;
}

ReadOutcome ReadStoreFile(const std::string& path, Bytes& out, size_t maxBytes, const char* tag,
                          ErrorPtr* error, FileIdentity* identity, bool atSave) {
  out.clear();
  return ThroughTheDoor(path, tag, true, atSave, error,
                        [&] { return ReadFile(path, out, maxBytes, identity); });
}

ReadOutcome ReadStoreFileQuietly(const std::string& path, Bytes& out, size_t maxBytes, const char* tag,
                                 ErrorPtr* error) {
  out.clear();
  return ThroughTheDoor(path, tag, false, false, error, [&] { return ReadFile(path, out, maxBytes); });
}

ReadOutcome ReadStoreFileBy(const std::string& path, const char* tag, const std::function<ErrorPtr()>& read,
                            ErrorPtr* error) {
  return ThroughTheDoor(path, tag, false, false, error, read);
}

ReadOutcome ProbeStoreFile(const std::string& path, const char* tag, ErrorPtr* error) {
  // With no room for a byte, ReadFile opens the file and checks what it is, and refuses a regular
  // file that holds anything (EFBIG) before reading it: that file opens, which is all we ask.
  return ThroughTheDoor(path, tag, true, false, error, [&] {
    Bytes none;
    ErrorPtr err = ReadFile(path, none, 0);
    if (err && err->domain() == kPosixErrorDomain && err->code() == EFBIG) err = nullptr;
    return err;
  });
}

ReadOutcome NoteStoreReadAndLog(const std::string& path, const ErrorPtr& err, const char* tag, bool atSave) {
  const ReadOutcome outcome = NoteStoreRead(path, err);
  if (outcome == ReadOutcome::kCannotReadNow && FirstSayingOf(path)) {
    Log::Errorf(tag, "%s cannot be read now (%s); %s", path.c_str(), err->description().c_str(),
                atSave ? "it is not written over, and the next save reads it again"
                       : "the defaults are used this run and the file is left as it is");
  }
  return outcome;
}

std::string SetAsideDamaged(const std::string& path, const std::string& why, const char* tag) {
  std::string movedTo;
  if (MoveFileAside(path, &movedTo) == nullptr) {
    Log::Errorf(tag, "%s is damaged (%s); kept as %s", path.c_str(), why.c_str(), movedTo.c_str());
    return movedTo;
  }
  Log::Errorf(tag, "%s is damaged (%s) and could not be moved aside", path.c_str(), why.c_str());
  return {};
}

ErrorPtr RemoveFile(const std::string& path) {
  if (IsHeld(path)) return HeldError(path);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return nullptr;
    return MakePosixError(errno, "cannot remove " + path);
  }
  if (S_ISDIR(st.st_mode)) {
    // A folder that holds a file which could not be read now keeps it, and so stays itself.
    if (HoldsInside(path)) return HeldError(path);
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) return MakePosixError(ec.value(), "cannot remove " + path);
    return nullptr;
  }
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return MakePosixError(errno, "cannot remove " + path);
  return nullptr;
}

}  // namespace host
