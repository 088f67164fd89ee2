// SignalStack: an alternate signal stack for the calling thread, so that a handler of a fatal
// signal (the crash reporter's) still runs when the thread has used up its own stack. The
// threads our code starts get one as they start: through StartThread and StartAsync
// (Threads.h), or, for a POSIX thread with attributes of its own (the engine's SpawnThread),
// by calling EnsureThreadSignalStack() first thing. It is switched off and unmapped when the
// thread ends. Stands on sigaltstack and mmap.
#pragma once

#include <cstddef>

namespace host {

// Size of the stack a thread gets (a guard page below it is extra).
constexpr size_t kThreadSignalStackSize = 65536;

// Gives the calling thread an alternate signal stack of kThreadSignalStackSize bytes unless it
// already runs with one (its own, or one installed by somebody else, which is left alone).
// The stack lives until the thread ends. False when no stack could be mapped or installed.
bool EnsureThreadSignalStack();

// True when the calling thread has an alternate signal stack installed.
bool ThreadHasSignalStack();

// Maps a stack of kThreadSignalStackSize bytes with a guard page below it and returns its
// lowest usable byte, or null; UnmapSignalStack(stack) gives the whole mapping back. Only
// system calls: safe inside a signal handler, for code that hands out stacks from one.
void* MapSignalStack();
void UnmapSignalStack(void* stack);

}  // namespace host
