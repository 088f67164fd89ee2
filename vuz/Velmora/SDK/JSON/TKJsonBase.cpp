// TKJsonBase: error trace, change notice and nesting limit.
#include "vuz/Velmora/SDK/JSON/TKJsonBase.h"

#include <pthread.h>

#include <cstdint>

namespace {

// Lowest address of the calling thread's stack, found once per thread (0 when unknown).
uintptr_t StackLow() {
  // The lambda runs on a thread's first call only; later calls on that thread read the stored
  // address.
  thread_local uintptr_t low = [] {
    uintptr_t result = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0) result = reinterpret_cast<uintptr_t>(addr);
      // Attributes filled by pthread_getattr_np must be destroyed, even when reading the stack
      // from them failed.
      pthread_attr_destroy(&attr);
    }
    return result;
  }();
  return low;
}

// Whether the stack keeps a safe margin below the current frame (stacks grow down here).
bool StackHasRoom() {
  constexpr uintptr_t kMargin = 256 * 1024;
  const uintptr_t low = StackLow();
  // With the stack unknown, only the configured depth limit stops the nesting.
  if (low == 0) return true;
  char probe;
  const auto here = reinterpret_cast<uintptr_t>(&probe);
  // The first comparison keeps the unsigned subtraction from wrapping round to a huge value.
  return here > low && here - low > kMargin;
}

}  // namespace

TKJsonBase::TKJsonBase(TKJsonVariant variant) : variant_(variant) {}

void TKJsonBase::addErrorWithCode(unsigned code, std::string description) {
  {
    std::lock_guard<std::mutex> lock(traceMutex_);
    host::ErrorPtr underlying = errorTrace_.empty() ? nullptr : errorTrace_.back();
    errorTrace_.push_back(host::Error::Make(kTKJSONErrorDomain, code, std::move(description), underlying));
  }
  // The lock is released before the observer runs, so the observer can call errorTrace() or
  // lastError() without deadlocking on the non-recursive mutex.
  notify();
}

void TKJsonBase::clearErrorTrace() {
  {
    std::lock_guard<std::mutex> lock(traceMutex_);
    // Clearing an empty trace changes nothing and sends no notice, whereas setErrorTrace notifies
    // every time.
    if (errorTrace_.empty()) return;
    errorTrace_.clear();
  }
  notify();
}

std::vector<host::ErrorPtr> TKJsonBase::errorTrace() const {
  std::lock_guard<std::mutex> lock(traceMutex_);
  return errorTrace_;
}

host::ErrorPtr TKJsonBase::lastError() const {
  std::lock_guard<std::mutex> lock(traceMutex_);
  return errorTrace_.empty() ? nullptr : errorTrace_.back();
}

void TKJsonBase::setErrorTrace(std::vector<host::ErrorPtr> trace) {
  {
    std::lock_guard<std::mutex> lock(traceMutex_);
    errorTrace_ = std::move(trace);
  }
  notify();
}

void TKJsonBase::setErrorTraceObserver(std::function<void(const std::string& key)> observer) {
  observer_ = std::move(observer);
}

void TKJsonBase::notify() {
  if (observer_) observer_("errorTrace");
}

// The depth rises even when this returns false, so a refused level also needs its leaveLevel to
// restore the count. With a limit of 512, level 512 passes and 513 is refused.
bool TKJsonBase::enterLevel() {
  ++depth_;
  // Read once, so both comparisons use the same value even if another thread calls setMaxDepth.
  const unsigned limit = maxDepth();
  if ((limit != 0 && depth_ > limit) || !StackHasRoom()) {
    addErrorWithCode(kTKJsonErrorDepth, "Nested too deep");
    return false;
  }
  return true;
}
