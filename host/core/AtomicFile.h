// AtomicFile: whole-file reads and all-or-nothing writes. A write goes to a hidden temporary file
// in the target's folder, is flushed to disk, renamed over the target and the folder flushed, so a
// reader (or a crash) sees the old file or the new one, never a mix. A target kept as a symbolic
// link is written where the link points (beside the end of its chain of links), so the link stays
// a link and keeps receiving the file. Every save file, user default, pasteboard, cache and
// picture of the program goes through here: whole (WriteFileAtomically) or as an encoder produces
// it (AtomicWriter). Tests make its steps fail through AtomicFileForTesting.h. Stands on Error,
// FileHolds and Temporaries (whose sweep it brings to its callers).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/core/Error.h"
#include "host/core/FileIdentity.h"
#include "host/core/Temporaries.h"
#include "host/core/Value.h"

namespace host {

// One file written in pieces and named into place whole. The constructor first removes what a
// killed writer of the same file left beside it (its marked temporaries that no live writer
// holds), then creates its own temporary ".<name>.skyvexer-tmp-XXXXXX" beside the target (the end
// of the path's chain of symbolic links, if it is one; a chain that never ends is ELOOP) by the
// rule of Temporaries.h, locked for as long as the writer lives, so that no sweep takes it for a
// leftover. Write appends; Commit gives the temporary its mode, flushes it to disk, closes what
// wrote it, renames it over the target and flushes the folder. Dropped without a successful
// Commit, the writer removes its temporary; a killed one leaves it to the next writer of the path,
// or to the sweep of its folder at the next start.
// The first failure sticks: later Writes do nothing and Commit returns it, so an encoder's output
// callback can write on and its caller looks once. A path held this run because it could not be
// read (FileHolds.h) is refused at construction.
// A writer of a file that must never replace a file it did not compare (a file of the player's,
// PlayerFile.h) commits by CommitOver instead: see there.
class SwappedOut;
class AtomicWriter {
 public:
  explicit AtomicWriter(std::string path, mode_t mode = 0600);
  ~AtomicWriter();
  AtomicWriter(const AtomicWriter&) = delete;
  AtomicWriter& operator=(const AtomicWriter&) = delete;

  // Appends size bytes; the writer's error (null while all is well).
  ErrorPtr Write(const void* data, size_t size);
  // Names the file into place. Null on success: the target then holds what was written. On failure
  // the old file (if any) is untouched and the temporary is gone.
  ErrorPtr Commit();
  // What CommitOver did.
  enum class Over {
    kPlaced,   // the file stands at the target, where `expected` stood (now gone) or nothing did
    kSwapped,  // the file stands at the target, and what stood there is in *out (see SwappedOut)
    kOther,    // nothing was named: the target holds a file that is not `expected` (or one where
               // nothing was expected); the temporary is gone
  };
  // Names the file into place in one step with its compare, so that no file named there since the
  // caller compared it is replaced unseen. After the flush (Commit's steps before the rename), the
  // target is compared with `expected` (the identity of the file the caller compared, its change
  // time included; `present` false: nothing). Where nothing was expected, the file is named into a
  // place still free (RENAME_NOREPLACE: a file made there meanwhile is kOther). Else the temporary
  // first takes the name of a copy to be met (Temporaries.h) and is then exchanged with the target
  // (renameat2 RENAME_EXCHANGE), so that what the exchange takes out of its place lies at once under a
  // name no sweep removes, whenever the program is killed (a kill before the exchange leaves this
  // copy there, which holds what the caller meant to write). What comes out is handed in *out,
  // whatever it is: the caller judges whether it is the file it compared (its change time is the
  // exchange's now: SameFileApartFromChangeTime) and removes it, or reads it.
  // Where the file system cannot exchange two files (EINVAL, ENOSYS, EOPNOTSUPP), the compare just
  // before an ordinary rename is all there is: a file named there between the two is replaced. A
  // link is written at the end of its chain, as Commit writes it. On failure the target is as it
  // was, *over and *out say nothing, and the temporary is gone; a failure to flush the folder after
  // the naming is returned with *over and *out as they stand (the caller puts back what came out).
  ErrorPtr CommitOver(const FileIdentity& expected, Over* over, SwappedOut* out);
  // The first failure so far (null while all is well).
  const ErrorPtr& error() const { return error_; }
  const std::string& path() const { return path_; }
  // The hidden temporary being written ("" once it is renamed or removed).
  const std::string& temporary() const { return temporary_; }
  // Once Commit has succeeded: the identity of the file it named into place, taken from the
  // descriptor that wrote it after the rename (whatever the path names by the time it is asked).
  const FileIdentity& written() const { return written_; }

 private:
  ErrorPtr Fail(const std::string& what);
  void Discard();
  // Commit's steps before the naming: the mode given, the bytes flushed, the writing descriptor closed.
  ErrorPtr Flush();
  // Commit's steps after the naming: the identity written taken, the folder flushed.
  ErrorPtr Named();

  std::string path_;
  std::string target_;  // path_, or the end of its chain of links
  mode_t mode_;
  std::string temporary_;
  int fd_ = -1;
  ErrorPtr error_;
  FileIdentity written_;
};

// Writes bytes to path atomically with the given permission bits (one AtomicWriter). On failure
// the old file (if any) is untouched and no temporary file is left behind. A path held this run
// because it could not be read (FileHolds.h) is refused. *written, when given, receives the
// identity of the file written (AtomicWriter::written).
ErrorPtr WriteFileAtomically(const std::string& path, const void* data, size_t size, mode_t mode = 0600,
                             FileIdentity* written = nullptr);
ErrorPtr WriteFileAtomically(const std::string& path, const Bytes& bytes, mode_t mode = 0600,
                             FileIdentity* written = nullptr);

// Reads the whole regular file at path into out. A file larger than maxBytes is refused
// (EFBIG) without reading it, so a hostile or damaged file cannot exhaust memory; anything but a
// regular file (a folder: EISDIR; a FIFO, a device or a socket: EINVAL; a link loop: ELOOP) is
// refused without waiting on it, whatever the open itself said. How the error is to be taken
// (missing, damaged, cannot be read now) is StoreFile's OutcomeOf. *identity, when given, receives
// the identity of the file read, from the descriptor that read it; a file that changed while it was
// read (written in place: a copy put back over it) is read again, a few times at most, so that the
// bytes are those of the identity (after the last try it is the identity before that read, which the
// file no longer has: a later compare finds it changed).
inline constexpr size_t kDefaultMaxReadBytes = 64u * 1024u * 1024u;
ErrorPtr ReadFile(const std::string& path, Bytes& out, size_t maxBytes = kDefaultMaxReadBytes,
                  FileIdentity* identity = nullptr);

// Reads the regular file at path from its start to its end a slice at a time (never whole in
// memory), handing each slice to `take` in order; *size, when given, gets the bytes read. The file
// is opened and checked as ReadFile opens and checks it (the same errors for what is no regular
// file, a file larger than maxBytes, and a read that fails), so its end is told by the same rule.
inline constexpr size_t kDefaultReadSliceBytes = 256u * 1024u;
ErrorPtr ReadFileInSlices(const std::string& path, uint64_t maxBytes,
                          const std::function<void(const uint8_t* data, size_t size)>& take,
                          uint64_t* size = nullptr, size_t sliceBytes = kDefaultReadSliceBytes);

// Renames a damaged file to "<path>.corrupt" (or "<path>.corrupt.N" when that name is taken)
// so that it is kept for inspection instead of being overwritten; sets *movedTo when given. A held
// path (StoreFile.h) is refused.
ErrorPtr MoveFileAside(const std::string& path, std::string* movedTo = nullptr);

// A file an exchange took out of its place (AtomicWriter::CommitOver), or one that an earlier write
// of the file left so (CopiesToMeetOf): it lies beside the target as a copy to be met,
// ".<name>.skyvexer-copy-XXXXXX", a name no sweep of leftovers removes, so that a process killed at
// any moment leaves it to the next write of the file (PlayerFile.h) to meet. While it is held here it
// is locked (the file the writer compared, which its owner removes at once, is not opened), so that
// no other write's meeting takes it, until its owner removes it (its bytes are merged, or it is the
// file the writer meant to replace), puts it back, moves it aside or keeps it to be met. An owner
// that drops one taken out of its place without doing any of these puts it back; one that drops a
// copy left by an earlier write keeps it.
class SwappedOut {
 public:
  SwappedOut() = default;
  SwappedOut(SwappedOut&& other) noexcept;
  SwappedOut& operator=(SwappedOut&& other) noexcept;
  SwappedOut(const SwappedOut&) = delete;
  SwappedOut& operator=(const SwappedOut&) = delete;
  ~SwappedOut();

  // The copies to be met that lie beside the file a write of `path` writes (the end of its chain of
  // links), the one taken out first first, each held; those another write holds, and links, are left
  // where they lie. One that its name shows to be its writer's own (the file it compared, or its copy
  // never named: Temporaries.h) holds nothing of another program's and is removed on the way.
  static std::vector<SwappedOut> CopiesToMeetOf(const std::string& path);

  bool present() const { return !path_.empty(); }
  // Where it lies now, and the target it was taken from.
  const std::string& path() const { return path_; }
  const std::string& target() const { return target_; }
  // Its identity as it came out (its change time is the exchange's).
  const FileIdentity& identity() const { return identity_; }
  // Reads it whole, by ReadFile's rules.
  ErrorPtr Read(Bytes& out, size_t maxBytes) const;
  // Removes it.
  void Remove();
  // Leaves it where it lies, a copy for a later write to meet (*keptAs: where).
  void Keep(std::string* keptAs = nullptr);
  // Puts it back at the target, where the writer's file took its place. What stands there is
  // exchanged with it once more: the writer's file (compared apart from its change time) is then
  // removed; any other (named there in the moment between) stays where it came out, a copy to be met,
  // and *keptAs names where. Where nothing stands there, it is named back into the free place; where
  // the target holds another file than the writer's before the exchange, it is not put back over that
  // one but kept where it lies, a copy to be met (*keptAs). Either way nothing is lost.
  ErrorPtr PutBack(std::string* keptAs = nullptr);
  // Moves it aside as MoveFileAside moves a damaged file ("<target>.corrupt", ...): *movedTo.
  ErrorPtr MoveAside(std::string* movedTo = nullptr);

 private:
  friend class AtomicWriter;
  // Opens and locks it; false when another holds its lock (a link or a socket that cannot be opened
  // is kept unopened).
  bool Hold();
  void Drop();
  void Let();
  std::string path_;
  std::string target_;
  int fd_ = -1;  // open on it, holding its lock (-1 when it could not be opened: a link, a socket)
  FileIdentity identity_;
  FileIdentity replacedBy_;  // the writer's file, named into its place
  bool takenOut_ = true;     // taken out by this run's exchange (else left by an earlier write)
};

}  // namespace host
