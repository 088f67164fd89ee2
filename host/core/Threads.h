// Threads: how our code starts a thread. The body runs with an alternate signal stack already
// installed (SignalStack), so a body that overflows its stack still reaches the fatal-signal
// handlers (the crash reporter's) however late the thread starts. Every thread of ours goes
// through StartThread or StartAsync; a thread that needs its own attributes (pthread) calls
// EnsureThreadSignalStack() first thing instead. Stands on std::thread, std::async and SignalStack.
#pragma once

#include <future>
#include <thread>
#include <type_traits>
#include <utility>

#include "host/core/SignalStack.h"

namespace host {

// Starts a thread running body() on its own stack, with an alternate signal stack for it.
// Throws std::system_error when no thread can be started, as std::thread does.
template <class Fn>
std::thread StartThread(Fn&& body) {
  return std::thread([body = std::forward<Fn>(body)]() mutable {
    EnsureThreadSignalStack();
    body();
  });
}

// std::async(std::launch::async, body) on a thread with an alternate signal stack: the result
// (or exception) comes through the future, whose destruction waits for the thread.
template <class Fn>
auto StartAsync(Fn&& body) -> std::future<std::invoke_result_t<std::decay_t<Fn>&>> {
  return std::async(std::launch::async, [body = std::forward<Fn>(body)]() mutable {
    EnsureThreadSignalStack();
    return body();
  });
}

}  // namespace host
