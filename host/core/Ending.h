// Ending: the process-wide mark that the program has begun to end. Every wait of the host that
// could hold the end up looks at it (a name look-up, a synchronous request, the launch wait) and
// gives up as soon as it is set. The stop signal's handler sets it (async-signal-safe), and so does
// the program's end. An end that only the waiting thread can see (the window's close, in a queue
// only the main thread may pump) is found by a look the program gives, which such a wait makes
// every kEndingLookMs. The end asked for is taken later, when the application terminates: from
// then on the end's own work on the thread that takes it (the save written at the end) makes the
// store reads the start gives up (host/core/StoreFile.h); other threads' reads stay given up (a
// worker's leftover work, the analytics agent's last report, which takes what it holds from memory).
// Used by host/net's look-ups and requests, the stores' reads and the application's launch; set by
// app/. Stands on nothing.
#pragma once

namespace host {

// How often a wait looks for the end.
inline constexpr double kEndingLookMs = 10.0;

// The program is ending: every wait that looks gives up now, and later ones at once.
// Async-signal-safe.
void BeginEnding();
bool IsEnding();

// What a wait calls on its own thread every kEndingLookMs (a look that finds the end calls
// BeginEnding); null (the default): nothing. Any thread may set it.
void SetEndingLook(void (*look)());
// The look (when one is set), then IsEnding(): what a wait asks between its slices.
bool LookForEnding();

// The end is taken on the calling thread: the application terminates (or, when it never launched,
// the program stops its workers), and the end's own work on that thread reads what it needs again (a
// store read the start would give up, host/core/StoreFile.h). Implies BeginEnding(). The first
// thread to take it is the one that took it.
void TakeTheEnd();
bool IsTheEndTaken();
// Whether the end is taken and the calling thread took it: the end's own work runs here.
bool TookTheEnd();

// Sleeps `seconds` on the calling thread, looking for the end between slices of kEndingLookMs;
// false when it stopped early because the program is ending.
bool SleepUnlessEnding(double seconds);

}  // namespace host
