// StoreFile: the one rule by which every store of the program (save files, achievements, user
// defaults, pasteboards, service records, saved sessions, theme packs) reads its files, and what it
// may then do to them. A read ends in one of four ways:
//   read              the bytes are in hand;
//   missing           there is no such file (ENOENT, or a path component that is no folder);
//   damaged           the bytes were read and are not the store's (its parser says so), or the path
//                     holds no file of ours: a folder, a FIFO, a device, a socket, a link loop, a file
//                     larger than any the store writes (or than the system lets the process open);
//   cannot read now   any other failure: no descriptor or memory left, no permission, an I/O error.
// Only a damaged file is set aside. A file that cannot be read now is held for the rest of the run
// (FileHolds.h): WriteFileAtomically, MoveFileAside and RemoveFile refuse it, so neither the store's
// defaults nor a clean-up replace what it holds; the store runs on its defaults and says so in one
// log line.
// A later read of the same path that succeeds lets it go (the store then holds what the file holds).
// Stands on AtomicFile, FileHolds and Log.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

#include "host/core/AtomicFile.h"
#include "host/core/Error.h"
#include "host/core/FileHolds.h"
#include "host/core/Value.h"

namespace host {

enum class ReadOutcome {
  kRead,
  kMissing,
  kDamaged,
  kCannotReadNow,
};

// How a read that returned `error` ended: kRead for no error. Errors of the operating system are
// told apart by their code (see above); an error of any other domain is a parser's: damaged.
ReadOutcome OutcomeOf(const ErrorPtr& error);

// "read", "missing", "damaged", "cannot be read now".
const char* OutcomeName(ReadOutcome outcome);
// Writes OutcomeName(outcome), so that messages (and failed checks) show the outcome by its name.
std::ostream& operator<<(std::ostream& os, ReadOutcome outcome);

// Every read of a store's file goes through one door (ReadStoreFile, ReadStoreFileQuietly,
// ReadStoreFileBy, ProbeStoreFile), which looks for the end before the read begins: once the
// program is told to end (host/core/Ending.h) and until the end is taken, nothing is read, as the
// start's reads of the bundle give up, so that a slow disk holds the end up by the read under way at
// most. The read then ends as kCannotReadNow (the store keeps what it holds) with an error of
// ECANCELED, and the path is held unless this run's last read of it read it whole or found none
// (what the store holds stands on that, and on what the run wrote there since: the save at the end
// may write it). One line says so the first time ("the program is ending: <path> and the store
// files after it are left unread"), no line of a fault. Once the end is taken the end's own work on
// the thread that took it (the save written at the end) reads through the door again; every other
// thread's reads (a worker's leftover work, the analytics agent's last report, which takes what it
// holds from memory) stay given up.

// Whether `error` is that of a read the door gave up because the program is ending: no fault of the
// file, of which a store says nothing.
bool GivenUpForTheEnd(const ErrorPtr& error);

// Reads a store's file whole (ReadFile with maxBytes) and classifies the result. On kCannotReadNow
// the path is held for the run and one line is logged under `tag` (once a path per run): "<path>
// cannot be read now (<reason>); the defaults are used this run and the file is left as it is". On
// kRead a hold of the path is let go. kMissing and kDamaged log nothing: a missing file is the
// store's ordinary first start, and what to do with a damaged one (SetAsideDamaged) is the store's.
// *error, when given, receives the error (null on kRead).
// *identity, when given, receives the identity of the file read (ReadFile), on kRead.
// `atSave`: the read is the one a save makes of the file before it writes (PlayerFile.h): its one
// line says what a save does then ("<path> cannot be read now (<reason>); it is not written over,
// and the next save reads it again").
ReadOutcome ReadStoreFile(const std::string& path, Bytes& out, size_t maxBytes, const char* tag,
                          ErrorPtr* error = nullptr, FileIdentity* identity = nullptr, bool atSave = false);

// ReadStoreFile for a store that says in its own one line what it does with a file that cannot be
// read now (a store of many small files, which says it once for them all): the same door, outcomes
// and holds, without the line of a file that cannot be read now.
ReadOutcome ReadStoreFileQuietly(const std::string& path, Bytes& out, size_t maxBytes, const char* tag,
                                 ErrorPtr* error = nullptr);

// The same door for a read a store makes by other means (a file read in slices, a loader of its
// own): `read` runs only when the door lets the read begin, and reports the operating system's error
// (or a parser's) as ReadFile does; how the read ended is classified (OutcomeOf), the path held on
// kCannotReadNow and a hold of it let go on kRead, with no line of a file that cannot be read now:
// the store says in its own one line what it does.
ReadOutcome ReadStoreFileBy(const std::string& path, const char* tag, const std::function<ErrorPtr()>& read,
                            ErrorPtr* error = nullptr);

// Opens a store's file for reading and classifies what stands at the path as ReadStoreFile does,
// without reading a byte of it: for a store whose file a library reads itself (a database), so that
// the library is handed neither a file that is not ours nor one that cannot be read now, and a
// missing file is told from one that is there. kRead: a regular file that opens. kCannotReadNow
// holds the path and logs the line, as ReadStoreFile does.
ReadOutcome ProbeStoreFile(const std::string& path, const char* tag, ErrorPtr* error = nullptr);

// Takes the error of a read of a store's file that a library made itself, once the store let it
// begin through the door (ProbeStoreFile), as ReadStoreFile takes its own: OutcomeOf(error), with
// the hold and the one line on kCannotReadNow and the hold let go on kRead.
ReadOutcome NoteStoreReadAndLog(const std::string& path, const ErrorPtr& error, const char* tag,
                                bool atSave = false);

// Sets a damaged store file aside (MoveFileAside: "<path>.corrupt") and logs one line under `tag`:
// "<path> is damaged (<why>); kept as <copy>", or "... and could not be moved aside". Returns where
// it was kept ("" when it could not be moved).
std::string SetAsideDamaged(const std::string& path, const std::string& why, const char* tag);

// Deletes the file at path (a folder in its place with all it holds). Missing is no error; a held
// path, or a folder that holds one, is refused (EBUSY) and left as it is.
ErrorPtr RemoveFile(const std::string& path);

}  // namespace host
