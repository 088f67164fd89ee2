// What only tests do with FileHolds: start afresh, as a new run does, between cases that make the
// same files unreadable. Stands on FileHolds.
#pragma once

#include "host/core/FileHolds.h"

namespace host {

// Lets every hold go and forgets which files were said to be unreadable.
void ReleaseHoldsForTesting();

}  // namespace host
