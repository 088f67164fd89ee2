#include "host/core/PlayerFile.h"

#include <errno.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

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

// How many times one write names its copy into place: each time another program named its own file
// there in the moment between the compare and the naming, the write meets that one and names again.
constexpr int kNamings = 5;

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
  // in a folder this program no longer holds alone, every write reads the file first, and what its
  // naming replaces is read too (another program may write it in place).
  const bool folderShared = RecheckDataFolderLock() == FolderLock::Standing::kLost;
  // What this run knew of the file: the base of every merge of this write.
  const std::optional<Bytes> base = memory_.known ? memory_.bytes : std::nullopt;
  Bytes copy = ours;
  // What the store does once the copy stands: each answer's, in the order the copies were met (every
  // answer builds on the copy before it, so each one's part stands in the copy written).
  std::vector<std::function<void()>> thens;
  // The file this write compared, which its naming is to replace (none: nothing stands there), and
  // its bytes when they are known.
  FileIdentity expected;
  std::optional<Bytes> expectedBytes;

  // Meets another program's file, read whole: the copy holds all of it already (the bytes this store
  // knew, the same file put back or touched, or its own), or the rule's answer becomes the copy; or
  // the rule holds (said in one line) or refuses the file (`why`).
  // `left`: a copy an earlier write left to be met, which may have been made from anything: its rule is
  // handed no base.
  const auto meet = [&](const Bytes& theirs, std::string* why, bool left = false) {
    if ((base && theirs == *base) || theirs == copy) return PlayerFileMerge::Kind::kWrite;
    const Bytes* known = base && !left ? &*base : nullptr;
    PlayerFileMerge merge = rule ? rule(known, copy, theirs) : PlayerFileMerge::Write(copy);
    switch (merge.kind) {
      case PlayerFileMerge::Kind::kHold:
        // Not remembered as read either: the next write asks the rule again.
        Log::Warningf(tag, "%s not written: %s", path_.c_str(), merge.why.c_str());
        break;
      case PlayerFileMerge::Kind::kRefused:
        *why = merge.why;
        break;
      case PlayerFileMerge::Kind::kWrite:
        copy = std::move(merge.bytes);
        if (merge.then) thens.push_back(std::move(merge.then));
        result.merged = true;
        break;
    }
    return merge.kind;
  };
  // Reads what stands at the path (a file this run does not know) and meets it; the write's end when
  // it holds there.
  const auto takeWhatStands = [&]() -> std::optional<PlayerFileWrite> {
    expected = {};
    expectedBytes.reset();
    Bytes theirs;
    FileIdentity identity;
    ErrorPtr error;
    switch (ReadStoreFile(path_, theirs, maxBytes, tag, &error, &identity, true)) {
      case ReadOutcome::kMissing:
        // Nothing there to keep (a hold of an earlier read that failed has nothing left to guard).
        Release(path_);
        return std::nullopt;
      case ReadOutcome::kCannotReadNow:
        // Held now (the read said so in one line): nothing is written over it until a write reads it.
        memory_.heldByWrite = true;
        return Held(error);
      case ReadOutcome::kDamaged:
        if (!SetAsideForWrite(error->description(), tag)) return Held();
        return std::nullopt;
      case ReadOutcome::kRead:
        break;
    }
    std::string why;
    switch (meet(theirs, &why)) {
      case PlayerFileMerge::Kind::kHold:
        return Held();
      case PlayerFileMerge::Kind::kRefused:
        if (!SetAsideForWrite(why, tag)) return Held();
        return std::nullopt;
      case PlayerFileMerge::Kind::kWrite:
        break;
    }
    expected = identity;
    expectedBytes = std::move(theirs);
    return std::nullopt;
  };

  // Nothing there is nothing to keep: written without a read (a hold of an earlier read that failed
  // has nothing left to guard either).
  const bool nothingThere = NothingAt(path_);
  if (nothingThere) Release(path_);
  if (!nothingThere) {
    if (!folderShared && Unchanged()) {
      expected = memory_.identity;
      expectedBytes = memory_.bytes;
    } else if (std::optional<PlayerFileWrite> held = takeWhatStands()) {
      return *held;
    }
  }

  // Every other program's file this write meets is kept until a copy that holds it stands: the copies
  // an earlier write left to be met (a run killed while it held them), and those this write's
  // exchanges take out of their place. Once the copy stands they are removed. When the write cannot
  // go on, the one this write took out last is put back (the path then holds what another program
  // named there last, as it named it), and every other is kept where it lies, a copy to be met: the
  // next write meets it. Nothing of any of them is lost, and none is set aside as damaged unless its
  // store's reader refuses it.
  std::vector<SwappedOut> taken;
  std::optional<size_t> lastTakenOut;  // the index in `taken` of the one this write took out last
  const auto giveUp = [&](SwappedOut* out) {
    std::string keptAs;
    if (out != nullptr && out->present()) {
      out->PutBack(&keptAs);
    } else if (lastTakenOut) {
      taken[*lastTakenOut].PutBack(&keptAs);
    }
    if (!keptAs.empty())
      Log::Warningf(tag,
                    "%s: a copy another program named there while this run wrote it is kept as %s, for the "
                    "next save to merge",
                    path_.c_str(), keptAs.c_str());
    for (SwappedOut& each : taken) each.Keep();
    taken.clear();
  };
  // The copies an earlier write left to be met, met like a file found at the compare.
  for (SwappedOut& left : SwappedOut::CopiesToMeetOf(path_)) {
    Bytes theirs;
    const ErrorPtr error = left.Read(theirs, maxBytes);
    ReadOutcome outcome = OutcomeOf(error);
    std::string why = error ? error->description() : std::string();
    if (outcome == ReadOutcome::kRead) {
      switch (meet(theirs, &why, true)) {
        case PlayerFileMerge::Kind::kHold:
          left.Keep();
          giveUp(nullptr);
          return Held();
        case PlayerFileMerge::Kind::kRefused:
          outcome = ReadOutcome::kDamaged;
          break;
        case PlayerFileMerge::Kind::kWrite:
          break;
      }
    }
    switch (outcome) {
      case ReadOutcome::kMissing:
        break;
      case ReadOutcome::kCannotReadNow:
        // Kept as it is for a later write, which reads it again (one line).
        Log::Warningf(
            tag, "%s: a copy of it left to be met, %s, cannot be read now (%s); it is kept for a later save",
            path_.c_str(), left.path().c_str(), why.c_str());
        left.Keep();
        break;
      case ReadOutcome::kDamaged:
        if (!SetAsideForWrite(why, tag, &left)) left.Keep();
        break;
      case ReadOutcome::kRead:
        taken.push_back(std::move(left));
        break;
    }
  }

  // The compare and the naming are one step (AtomicWriter::CommitOver): the copy is exchanged with
  // what stands at the path, and what comes out is looked at. The file compared is removed; another
  // program's, named there since the compare, is read and met like one found at the compare, and the
  // copy that holds it named into place again (over this write's own copy, which went over it). Past
  // kNamings namings the write holds.
  for (int naming = 1;; ++naming) {
    AtomicWriter writer(path_, mode);
    writer.Write(copy.data(), copy.size());
    AtomicWriter::Over over = AtomicWriter::Over::kOther;
    SwappedOut out;
    if (ErrorPtr error = writer.CommitOver(expected, &over, &out)) {
      // Not written: the file is as it was (what this write took out of its place goes back).
      giveUp(&out);
      result.outcome = PlayerFileWrite::Outcome::kFailed;
      result.error = std::move(error);
      return result;
    }
    bool stands = over == AtomicWriter::Over::kPlaced;
    if (over == AtomicWriter::Over::kSwapped) {
      // What came out is the file compared when it has its identity (its change time apart: the
      // exchange set it), and, in a folder shared, its bytes.
      bool compared = out.identity().SameFileApartFromChangeTime(expected);
      if (compared && folderShared && expectedBytes) {
        Bytes replaced;
        compared = out.Read(replaced, maxBytes) == nullptr && replaced == *expectedBytes;
      }
      if (compared) {
        out.Remove();
        stands = true;
      } else {
        // Another program's file, named there since the compare: the copy stands over it now.
        Bytes theirs;
        const ErrorPtr error = out.Read(theirs, maxBytes);
        ReadOutcome outcome = OutcomeOf(error);
        std::string why = error ? error->description() : std::string();
        const Bytes before = copy;
        if (outcome == ReadOutcome::kRead) {
          switch (meet(theirs, &why)) {
            case PlayerFileMerge::Kind::kHold:
              giveUp(&out);
              return Held();
            case PlayerFileMerge::Kind::kRefused:
              outcome = ReadOutcome::kDamaged;
              break;
            case PlayerFileMerge::Kind::kWrite:
              break;
          }
        }
        switch (outcome) {
          case ReadOutcome::kMissing:
            // Gone from under its lock: nothing of it to keep.
            out.Remove();
            stands = true;
            break;
          case ReadOutcome::kCannotReadNow:
            // Put back, and held as a file found so at the compare is (one line).
            giveUp(&out);
            NoteStoreReadAndLog(path_, error, tag, true);
            memory_.heldByWrite = true;
            return Held(error);
          case ReadOutcome::kDamaged:
            // No file of the store's: set aside from where it lies, as one found at the compare is.
            if (!SetAsideForWrite(why, tag, &out)) {
              giveUp(&out);
              return Held();
            }
            stands = true;
            break;
          case ReadOutcome::kRead:
            if (copy == before) {
              // The copy that stands holds all of it.
              out.Remove();
              stands = true;
            } else {
              // Named again, over this naming's copy.
              lastTakenOut = taken.size();
              taken.push_back(std::move(out));
              expected = writer.written();
              expectedBytes = before;
            }
            break;
        }
      }
    }
    if (stands) {
      for (SwappedOut& each : taken) each.Remove();
      memory_ = {true, copy, writer.written()};
      result.outcome = PlayerFileWrite::Outcome::kWritten;
      result.stands = std::move(copy);
      for (const std::function<void()>& then : thens) then();
      return result;
    }
    if (over == AtomicWriter::Over::kOther) {
      // Another program named its file there since the compare, and nothing was named over it: it
      // is read and met as at the compare.
      if (std::optional<PlayerFileWrite> held = takeWhatStands()) {
        giveUp(nullptr);
        return *held;
      }
    }
    if (naming == kNamings) {
      giveUp(nullptr);
      Log::Warningf(tag,
                    "%s not written: other programs named their copies there %d times while this run "
                    "wrote it; the next save merges them",
                    path_.c_str(), kNamings);
      return Held();
    }
  }
}

bool PlayerFile::SetAsideForWrite(const std::string& why, const char* tag, SwappedOut* out) {
  std::string keptAs;
  const ErrorPtr error = out != nullptr ? out->MoveAside(&keptAs) : MoveFileAside(path_, &keptAs);
  if (error) {
    Log::Errorf(tag,
                "%s is damaged (%s) and could not be moved aside (%s); it is not written over, and the next "
                "save tries again",
                path_.c_str(), why.c_str(), error->description().c_str());
    return false;
  }
  Log::Errorf(tag, "%s is damaged (%s); kept as %s", path_.c_str(), why.c_str(), keptAs.c_str());
  if (out == nullptr) memory_ = {};
  return true;
}

std::string PlayerFile::SetAside(const std::string& why, const char* tag) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  memory_ = {};
  return SetAsideDamaged(path_, why, tag);
}

bool PlayerFile::HasCopiesToMeet() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return !SwappedOut::CopiesToMeetOf(path_).empty();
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
