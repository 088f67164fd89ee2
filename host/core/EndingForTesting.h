// What only tests do with the host's end mark (Ending.h): take it away again, so that the next
// test starts with a program that is not ending. Part of host_core_testing, which only tests link;
// the program has no way back from its end. Stands on Ending.
#pragma once

#include "host/core/Ending.h"

namespace host {

// The mark taken away again.
void ResumeAfterEndingForTesting();

}  // namespace host
