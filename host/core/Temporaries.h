// Temporaries: the one rule of the program's temporary files, for every writer and every sweep. A
// temporary of the file `<name>` lies beside it as ".<name>.skyvexer-tmp-XXXXXX": the mark in its
// name is one no other program writes, and it is held with an advisory lock for as long as its
// writer lives. A sweep removes a file only when its name carries the mark, its target is a file
// the program keeps there, it is a regular file (not a link, wherever one leads), and no writer
// holds it: what is left of a writer that was killed. Nothing else is ever removed, a file of the
// older form ".<name>.XXXXXX" included (it cannot be told from a person's own). The atomic writes
// (AtomicFile) and the crash reporter's live report make their temporaries here; the program's
// start sweeps its folders. A copy to be met, ".<name>.skyvexer-copy-<C>-<O>-XXXXXX", is no temporary:
// it holds what an exchange took out of a file's place (AtomicWriter::CommitOver), which may be another
// program's bytes, and no sweep ever removes it; the next write of the file meets it (PlayerFile.h).
// Stands on Error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/core/Error.h"

namespace host {

// What stands between a temporary's target name and its six random letters or digits.
inline constexpr char kTemporaryMark[] = ".skyvexer-tmp-";

// The folder of `path` ("." for a bare name, "/" for one at the root), where its temporaries lie,
// and its last name, which they are named after.
std::string FolderOfPath(const std::string& path);
std::string NameOfPath(const std::string& path);

// The target name of a temporary's name (".<target>.skyvexer-tmp-" and six letters or digits), or
// "" for any other name.
std::string TargetOfTemporary(const std::string& name);

// What stands between the name of a file and the rest of the name of a copy of it to be met:
// "<C>-<O>-XXXXXX", the inode numbers (hexadecimal) of the file the writer compared and of the writer's
// own copy, which the name was given before the exchange, and six random letters or digits. Whichever
// of the two a copy turns out to be (a run killed just after its exchange, or just before it), it holds
// nothing another program wrote. The target name of such a copy's name ("" for any other name), and
// the two inode numbers in it.
inline constexpr char kCopyToMeetMark[] = ".skyvexer-copy-";
std::string TargetOfCopyToMeet(const std::string& name, uint64_t* compared = nullptr,
                               uint64_t* own = nullptr);
// The name of a copy to be met of `target` (its path), with those inode numbers and the six letters.
std::string CopyToMeetName(const std::string& target, uint64_t compared, uint64_t own,
                           const std::string& letters);

// The copies to be met of the file at `target` that lie beside it (their paths), the one taken out
// of its place first first (by their change times, which the renames that named them set).
std::vector<std::string> CopiesToMeet(const std::string& target);

// Creates a new temporary of the file at `target` beside it (in target's folder, mode 0600, open
// for reading and writing, close-on-exec) and locks it before it is handed out. On success *fd and
// *path hold it; the lock goes with the last descriptor of it, so a writer that closes its
// descriptor before the temporary is renamed or removed keeps a duplicate until then. Where the
// file system has no locks the temporary goes unlocked: no sweep there can lock, and so remove,
// anything either.
ErrorPtr CreateTemporary(const std::string& target, int* fd, std::string* path);

// Removes the temporaries in folder (that folder only) that no writer holds, of the targets `kept`
// accepts: the files the program keeps there. Returns how many were removed.
int RemoveLeftoverTemporaries(const std::string& folder,
                              const std::function<bool(const std::string& target)>& kept);

// The same in each of `roots` and every folder below it, of any target: trees every file of which
// the program keeps (its Library, its temporary folder). A root that is a link is swept where it
// leads; a link below a root is not followed. The folders of `except` (a folder the player shares,
// swept by its own list) and the folders below them are left out, and each folder is swept once
// however many roots reach it. Returns how many were removed.
int RemoveLeftoverTemporariesBelow(const std::vector<std::string>& roots,
                                   const std::vector<std::string>& except = {});

}  // namespace host
