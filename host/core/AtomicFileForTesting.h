// What only tests do with AtomicFile: make one step of the following atomic writes fail, as a disk
// that fails there would. Stands on AtomicFile.
#pragma once

#include <functional>
#include <string>

#include "host/core/AtomicFile.h"

namespace host {

// The steps of an atomic write (WriteFileAtomically's, an AtomicWriter's), for tests that make one
// of them fail.
enum class AtomicWriteStep { None, Create, Write, Sync, Close, Rename };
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

}  // namespace host
