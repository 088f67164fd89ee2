// What only tests do with AtomicFile: make one step of the following atomic writes fail, as a disk
// that fails there would, or act at a step of a write or a read as another program may. Stands on
// AtomicFile.
#pragma once

#include <functional>
#include <string>

#include "host/core/AtomicFile.h"

namespace host {

// The steps of an atomic write (WriteFileAtomically's, an AtomicWriter's), for tests that make one
// of them fail.
enum class AtomicWriteStep { None, Create, Write, Sync, Close, Rename, PutBack };
// Makes every following atomic write fail at step (with EIO) until reset with
// AtomicWriteStep::None.
void SetAtomicWriteFailureForTesting(AtomicWriteStep step);
// The same for the writes whose target path satisfies `only` (null: every write); the others
// succeed.
void SetAtomicWriteFailureForTesting(AtomicWriteStep step, std::function<bool(const std::string& path)> only);

// Runs `hook` (null: nothing) in every following atomic write right after its rename, with the
// target written: what another program may do at that moment (put its own file there) before the
// writer takes the identity of what it wrote.
void SetAfterRenameForTesting(std::function<void(const std::string& target)> hook);

// Runs `hook` (null: nothing) in every following atomic write as it comes to `step`, with the target
// written: what another program may do at that moment. Create: before the temporary is made (right
// after a file of the player's was compared, PlayerFile.h); Sync: as the temporary is flushed to
// disk (a slow disk's long wait); Rename: just before the file is named into place, after the last
// compare there is (CommitOver's, whose copy has its name to be met by then, before its exchange); PutBack:
// as a file taken out of its place is put back, after the look that found the writer's file there and before
// the exchange (SwappedOut::PutBack). One hook a step; None clears them all.
void SetAtWriteStepForTesting(AtomicWriteStep step, std::function<void(const std::string& target)> hook);

// Makes every following CommitOver take the file system for one that cannot exchange two files (its
// fallback: a compare just before an ordinary rename), until called with false.
void SetNoExchangeForTesting(bool noExchange);

// Runs `hook` (null: nothing) in every following read that takes the identity of the file it read
// (ReadFile with an identity), between the read and the note of that identity, with the path read:
// what another program may do at that moment (put its own file there).
void SetAfterReadForTesting(std::function<void(const std::string& path)> hook);

}  // namespace host
