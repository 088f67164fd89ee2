// PlayerFile: the one rule for a file of the player's that the program reads and writes whole (the
// game's saves, the cloud choice and the mirror's record, the store's state, the preferences, the game
// service's record, the failed-reports cache). One program owns a data folder at a time, yet such a
// file can still change under a run: a second program let in by a lock file removed, a backup put
// back, a file replaced by hand. So for each of them the run remembers what it last read from the
// file or wrote to it (the bytes, and the identity of the file that read or write used, taken from
// its own descriptor), and every write goes through one sequence:
//   1. the data folder's lock is rechecked (RecheckDataFolderLock);
//   2. the file on disk is compared with that memory: the same file (or none) is written over;
//   3. anything else there is read by StoreFile's rule, and
//      - read: handed, with what the run knew of the file and what it would write, to the store's
//        merge rule (the one part each store brings); what the rule answers is written, or nothing
//        is when it holds (the store says why in its own line);
//      - damaged (no file of ours, or one the rule refuses): set aside as "<path>.corrupt", and the
//        store's copy written; one that cannot be set aside (every such name taken, or the move
//        fails) is not written over: nothing is written (one line), and the next write tries again;
//      - cannot be read now: nothing is written; the file stays held, and the next write reads it
//        again: once it reads, it is merged like another program's, so one failed read stops no
//        store's writes for the rest of the run;
//   A file of which the store never read a byte, because its read found it unreadable (or held by
//   another read) before any was read, is not written for the rest of the run at all: what the store
//   holds stands on its defaults, and no merge can tell its own changes from them.
//   4. the compare and the write are one step: the copy, flushed to disk, is exchanged with the file
//      compared (AtomicWriter::CommitOver), and what comes out is looked at. Another program's file
//      named there after the compare (during a slow disk's flush, say) is not replaced unread: it is
//      met as in 3, with what the write would have written as the store's copy, and the answer named
//      into place again. What an exchange takes out lies at once as a copy to be met beside the file
//      (Temporaries.h), a name no sweep removes, until a copy that holds it stands: a run killed at any
//      step leaves it there, and a write that cannot go on puts back the one it took out last and
//      keeps every other there. Each write first meets the copies left so (as in 3, each in turn), so
//      nothing another program wrote is lost. In a folder shared (1) what comes out is read as well.
//      Where the file system cannot exchange two files, the compare is made once more just before an
//      ordinary rename;
//   5. what was written is remembered, with the identity its writer took after naming it into place.
// Stands on AtomicFile, StoreFile, FileHolds, FileIdentity, FolderLock and Log.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "host/core/AtomicFile.h"
#include "host/core/Error.h"
#include "host/core/FileIdentity.h"
#include "host/core/StoreFile.h"
#include "host/core/Value.h"

namespace host {

// What a store's merge rule answers for a file on disk that is not the one this run left there.
struct PlayerFileMerge {
  enum class Kind {
    kWrite,    // write `bytes` (the store's own copy, the one on disk, or their merge)
    kHold,     // write nothing this time (`why` for the log); the store keeps what it holds
    kRefused,  // the file on disk is no file of the store's (`why`): set aside, the store's copy written
  };
  Kind kind = Kind::kWrite;
  Bytes bytes;
  std::string why;
  // What the store does once `bytes` stand on disk (kWrite only): a copy kept aside, a notice, a
  // flag. Run by Write after the write stands, and never when it fails or holds. A rule may be asked
  // more than once in one write (another copy met after the first): each answer is made on the copy
  // before it (`ours`), and the `then` of every answer is run, in order.
  std::function<void()> then;

  static PlayerFileMerge Write(Bytes bytes) { return {Kind::kWrite, std::move(bytes), {}, {}}; }
  static PlayerFileMerge Hold(std::string why) { return {Kind::kHold, {}, std::move(why), {}}; }
  static PlayerFileMerge Refused(std::string why) { return {Kind::kRefused, {}, std::move(why), {}}; }
};

// A store's merge rule: `base` is what this run last read from the file or wrote to it (null when it
// knows nothing of it: never read, found missing, or set aside; null too for a copy an earlier write
// left to be met, which may have been made from anything), `ours` what the store would write
// now (asked again in one write, for another copy met after the first answer: that answer, which the
// rule merges in its turn, never the store's first copy again), `theirs` what the other copy holds
// (read whole, not yet judged by the store's reader).
using PlayerFileRule =
    std::function<PlayerFileMerge(const Bytes* base, const Bytes& ours, const Bytes& theirs)>;

// How a write of a player's file ended.
struct PlayerFileWrite {
  enum class Outcome {
    kWritten,  // the file holds `stands`
    kHeld,     // nothing written: the file cannot be read now, or the rule held it
    kFailed,   // the write itself failed (`error`); the file is as it was
  };
  Outcome outcome = Outcome::kFailed;
  // What the file holds now (kWritten): `ours`, or what the rule made of it and the file on disk.
  Bytes stands;
  // Another program's file (or a backup put back) was found and the rule ran.
  bool merged = false;
  ErrorPtr error;

  bool written() const { return outcome == Outcome::kWritten; }
};

// One file of the player's, as one store of the program knows it. Each store keeps its own (two
// stores of one file in a process know it apart, as two programs would); the game's saves, which
// both the save store and the cloud mirror read and write, share the process's one (Shared).
class PlayerFile {
 public:
  explicit PlayerFile(std::string path);
  PlayerFile(const PlayerFile&) = delete;
  PlayerFile& operator=(const PlayerFile&) = delete;

  // The process's one PlayerFile of `path` (paths are compared by one spelling), for stores that share
  // a file. Lives until the process ends.
  static PlayerFile& Shared(const std::string& path);
  // Forgets what every shared one knows (a run started afresh in one process).
  static void ForgetShared();

  const std::string& path() const { return path_; }

  // Reads the file whole by StoreFile's rule (ReadStoreFile: the same outcomes, holds and lines) and
  // remembers what it read (kRead) or that nothing stood there (kMissing). A damaged file is the
  // store's to set aside (SetAside); *error, when given, receives the read's error.
  ReadOutcome Read(Bytes& out, size_t maxBytes, const char* tag, ErrorPtr* error = nullptr);

  // Writes `ours` by the sequence above, with `rule` for a file this run did not leave there (null:
  // the store's copy stands over anything; the compare, the hold and the set-aside still apply).
  // `maxBytes` bounds the read of the file on disk.
  PlayerFileWrite Write(const Bytes& ours, size_t maxBytes, const char* tag, const PlayerFileRule& rule,
                        mode_t mode = 0600);

  // Whether copies of the file that an earlier write took out of its place lie beside it, left to be
  // met (a run killed while it held them; one that was that run's own is removed on the way): a store
  // that reads the file at its start writes it then (Write meets them), so that it goes on with what
  // they hold.
  bool HasCopiesToMeet() const;

  // Sets the damaged file aside (SetAsideDamaged: "<path>.corrupt", one line under `tag`) and forgets
  // what was known of it. Returns where it was kept ("" when it could not be moved).
  std::string SetAside(const std::string& why, const char* tag);

  // What this store last read from or wrote to the file (none when nothing is known: see above).
  std::optional<Bytes> Known() const;
  // Whether this store knows what the file holds: it read it (or found none there) or wrote it.
  bool Knows() const;
  // Whether the file at the path is not the one this store last read or wrote (another program's, a
  // backup put back, one it never read, one held), without reading it.
  bool Changed() const;
  // Forgets what is known of the file.
  void Forget();

 private:
  struct Memory {
    bool known = false;
    std::optional<Bytes> bytes;  // none: no file stood there
    FileIdentity identity;
    bool unread = false;       // the store's read found it unreadable before any of its bytes were read
    bool heldByWrite = false;  // a write of the store's found it unreadable (a later one reads it again)
  };
  bool Unchanged() const;
  // Sets aside a damaged file met by a write: the one at the path, or `out`, taken out of its place
  // by the write (MoveFileAside's names either way), with one line. False, with one line, when it
  // cannot be moved: the write holds, and the next one tries again.
  bool SetAsideForWrite(const std::string& why, const char* tag, SwappedOut* out = nullptr);

  std::string path_;
  Memory memory_;
};

}  // namespace host
