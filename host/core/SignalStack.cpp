// SignalStack: one mapping per thread (a guard page, then the stack), held by a thread-local
// record whose destructor switches the stack off and unmaps it when the thread ends.
#include "host/core/SignalStack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace host {
namespace {

// Read once at start, so that mapping and unmapping are system calls only.
const size_t g_pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));

struct ThreadSignalStack {
  void* stack = nullptr;

  ~ThreadSignalStack() {
    if (stack == nullptr) return;
    // Switched off only while it is still the thread's stack (somebody may have installed
    // another since); never while a handler runs on it.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0) {
      if (current.ss_flags & SS_ONSTACK) return;  // leaked rather than pulled from under a handler
      if (!(current.ss_flags & SS_DISABLE) && current.ss_sp == stack) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        if (sigaltstack(&off, nullptr) != 0) return;
      }
    }
    UnmapSignalStack(stack);
  }
};

thread_local ThreadSignalStack t_stack;

}  // namespace

void* MapSignalStack() {
  const size_t page = g_pageSize;
  void* mapping =
      mmap(nullptr, page + kThreadSignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  // The lowest page faults, so a handler that overruns the stack cannot write past it.
  if (mprotect(mapping, page, PROT_NONE) != 0) {
    munmap(mapping, page + kThreadSignalStackSize);
    return nullptr;
  }
  return static_cast<char*>(mapping) + page;
}

void UnmapSignalStack(void* stack) {
  if (stack == nullptr) return;
  const size_t page = g_pageSize;
  munmap(static_cast<char*>(stack) - page, page + kThreadSignalStackSize);
}

bool ThreadHasSignalStack() {
  stack_t current{};
  return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

bool EnsureThreadSignalStack() {
  if (ThreadHasSignalStack()) return true;
  ThreadSignalStack& mine = t_stack;
  if (mine.stack == nullptr) mine.stack = MapSignalStack();
  if (mine.stack == nullptr) return false;
  stack_t stack{};
  stack.ss_sp = mine.stack;
  stack.ss_size = kThreadSignalStackSize;
  stack.ss_flags = 0;
  return sigaltstack(&stack, nullptr) == 0;
}

}  // namespace host
