// Threads: the engine's one way to start a background thread (the network code's connectivity
// checker is the user), with a per-thread release pool and a whole-second sleep. Threads run at
// the lowest priority of the system's default scheduling policy so the frame loop on the main
// thread keeps precedence; a caller that asks for the thread's handle can join it, otherwise the
// thread is detached. Each thread gets an alternate signal stack before fn runs, so a stack
// overflow in it still reaches the fatal-signal handlers. Also the engine's empty record of a
// network player, created by the Desktop. Stands on POSIX threads, host's SignalStack, String
// and Array.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "vuz/types/Array.h"
#include "vuz/types/String.h"

namespace VUZ::Common {

class Threads {
 public:
  using ThreadFunction = void* (*)(void*);

  // Starts fn(data) on a new thread at the lowest priority of the default policy. With `handle`
  // the thread is joinable and its handle is stored there (the caller must JoinThread it); without,
  // the thread is detached and frees itself when fn returns. The priority argument has no effect.
  // Returns false (and stores nothing) when no thread could be started.
  static bool SpawnThread(ThreadFunction fn, void* data, int priority, pthread_t* handle = nullptr);
  // Waits for a thread started with a handle to end; its return value goes to `result` when
  // given. Each such handle is joined once. False when the join fails or the handle is the caller.
  static bool JoinThread(pthread_t handle, void** result = nullptr);

  // A release pool for the calling thread; a thread body takes one first and releases it last.
  static void* AllocAutoReleasePool();
  // Releases a pool of AllocAutoReleasePool; null is ignored.
  static void ReleaseAutoReleasePool(void* pool);
  // Sleeps for milliseconds / 1000 whole seconds (so below 1000 it returns at once).
  static void SleepThread(int milliseconds);
  // Number of release pools the calling thread holds open.
  static int OpenAutoReleasePools();
};

}  // namespace VUZ::Common

// Per-thread release pools: nested, and released by the thread that took them.
void* AUTORELEASEPOOL_ALLOC();
void AUTORELEASEPOOL_RELEASE(void* pool);

namespace VUZ {

// One message of a network player; the record keeps none yet.
struct NetMsg {
  int32_t id = 0;
  int32_t value = 0;
};

// The engine's record of a network player: created empty by the Desktop, filled by nothing.
class NetPlayer {
 public:
  NetPlayer() = default;

  int32_t m_nId = 0;
  int32_t m_nState = 0;
  VUZ::Types::String m_Name;
  VUZ::Types::Array<NetMsg> m_Messages;
};

}  // namespace VUZ
