// EndDuringWaits: a close of the program's window seen while the main thread waits (the launch
// wait, the start's configuration fetch, a name), when no frame pumps the window's events. It is
// the host's look for the end (host/core/Ending.h): the window's queue is looked at without taking
// anything from it, and a close request there (the window's close button, the window system's
// quit) marks the program as ending, so that the wait gives up at once; the event stays for the
// window's pump, which then ends the run as it always does. main() installs it on its own thread;
// other threads' waits look at nothing. Stands on host/core's end mark and host/gl's SDL table.
#pragma once

namespace app {

// From now on a wait of the calling thread that looks for the end looks at the window's queue.
void InstallEndDuringWaits();

}  // namespace app
