#include "vuz/common/Thread.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "host/core/SignalStack.h"

namespace {

// One release pool: the pool it was opened inside.
struct ReleasePool {
  ReleasePool* outer;
};

// The pools this thread holds open; a thread that ends with pools still open has them freed.
struct OpenPools {
  ReleasePool* innermost = nullptr;
  ~OpenPools() {
    while (innermost != nullptr) {
      ReleasePool* outer = innermost->outer;
      delete innermost;
      innermost = outer;
    }
  }
};
thread_local OpenPools t_Pools;

// What a spawned thread runs: the caller's function, started once the thread has its alternate
// signal stack (so a stack overflow in it still reaches the crash reporter).
struct ThreadStart {
  VUZ::Common::Threads::ThreadFunction fn;
  void* data;
};

void* RunThreadStart(void* start) {
  ThreadStart run = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  host::EnsureThreadSignalStack();
  return run.fn(run.data);
}

}  // namespace

void* AUTORELEASEPOOL_ALLOC() {
  auto* pool = new ReleasePool{t_Pools.innermost};
  t_Pools.innermost = pool;
  return pool;
}

void AUTORELEASEPOOL_RELEASE(void* handle) {
  if (handle == nullptr) return;
  auto* pool = static_cast<ReleasePool*>(handle);
  // Only pools this thread holds open are released, and the handle is compared before it is read:
  // a pool of another thread, or one already released, is refused.
  bool open = false;
  for (ReleasePool* p = t_Pools.innermost; p != nullptr; p = p->outer) {
    if (p == pool) {
      open = true;
      break;
    }
  }
  if (!open) {
    std::printf("Threads: release pool is not open on this thread\n");
    return;
  }
  // Releasing an outer pool closes the pools opened inside it.
  while (t_Pools.innermost != pool) {
    ReleasePool* inner = t_Pools.innermost;
    t_Pools.innermost = inner->outer;
    delete inner;
  }
  t_Pools.innermost = pool->outer;
  delete pool;
}

namespace VUZ::Common {

bool Threads::SpawnThread(ThreadFunction fn, void* data, int /*priority*/, pthread_t* handle) {
  if (fn == nullptr) return false;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  // The default time-sharing policy at its lowest priority, set at creation so the thread never
  // runs above the main thread.
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_OTHER);
  bool ok = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED) == 0 &&
            pthread_attr_setschedpolicy(&attr, SCHED_OTHER) == 0 &&
            pthread_attr_setschedparam(&attr, &param) == 0 &&
            pthread_attr_setdetachstate(
                &attr, handle != nullptr ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED) == 0;
  pthread_t thread{};
  auto* start = new (std::nothrow) ThreadStart{fn, data};
  ok = ok && start != nullptr;
  if (ok) ok = pthread_create(&thread, &attr, RunThreadStart, start) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) {
    delete start;
    return false;
  }
  if (handle != nullptr) *handle = thread;
  return true;
}

bool Threads::JoinThread(pthread_t handle, void** result) {
  if (pthread_equal(handle, pthread_self())) return false;
  return pthread_join(handle, result) == 0;
}

void* Threads::AllocAutoReleasePool() {
  return AUTORELEASEPOOL_ALLOC();
}

void Threads::ReleaseAutoReleasePool(void* pool) {
  AUTORELEASEPOOL_RELEASE(pool);
}

void Threads::SleepThread(int milliseconds) {
  if (milliseconds < 1000) return;
  // A signal cuts sleep short; the rest of the time is slept again.
  unsigned left = static_cast<unsigned>(milliseconds / 1000);
  while (left > 0) left = sleep(left);
}

int Threads::OpenAutoReleasePools() {
  int n = 0;
  for (ReleasePool* p = t_Pools.innermost; p != nullptr; p = p->outer) ++n;
  return n;
}

}  // namespace VUZ::Common
