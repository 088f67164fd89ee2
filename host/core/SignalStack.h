// SignalStack: an alternate signal stack for the calling thread, so that a handler of a fatal
// signal (the crash reporter's) still runs when the thread has used up its own stack. The
// thread helpers (SerialQueue's worker, the engine's SpawnThread) and the long-lived threads of
// the network monitor and the overlay's ticker install one when their thread starts; it is
// switched off and unmapped when the thread ends. Any other thread may call
// EnsureThreadSignalStack() itself. Stands on sigaltstack and mmap.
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
