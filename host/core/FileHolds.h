// FileHolds: the run's memory of the store files that could not be read now. A held file is
// neither written, moved nor removed for the rest of the run (AtomicFile's writers refuse it, and
// so do StoreFile's clean-ups), so that what it holds outlives a run that could not see it; a later
// read of it that succeeds lets it go. Paths are compared by one spelling ("a/./b" is "a/b"). Also
// which files the run has already said so of, so that each is said once. StoreFile holds and lets
// go by its read rule. Stands on Error.
#pragma once

#include <string>

#include "host/core/Error.h"

namespace host {

// The one spelling of a path that the run's memories of files compare by: "a/./b" is "a/b", and a
// relative path is made absolute.
std::string PathSpelling(const std::string& path);

// Holds path for the run, as a read that could not be made now does (StoreFile.h); also for a
// store that learns by other means that a file of its own cannot be read now (a theme pack that
// its texture loader could not open).
void Hold(const std::string& path);

// Lets a hold of path go (a read of it succeeded).
void Release(const std::string& path);

// Whether path is held this run (it could not be read now and has not been read since).
bool IsHeld(const std::string& path);

// Whether a held path lies inside folder.
bool HoldsInside(const std::string& folder);

// The error that writes, moves and removals of a held path give (EBUSY, naming the path).
ErrorPtr HeldError(const std::string& path);

// True the first time this run it is asked of path, false after: whether the line that says path
// cannot be read now is still to be written.
bool FirstSayingOf(const std::string& path);

}  // namespace host
