// OstrelAutoIncrement: per-kind counters under one lock.
#include "analytics/OstrelAutoIncrement.h"

// Hands out running numbers per kind from one process-wide map in which an absent kind counts as
// zero, so clearing the map starts every kind at 1 again.
OstrelAutoIncrement& OstrelAutoIncrement::instance() {
  static OstrelAutoIncrement* counters = new OstrelAutoIncrement();
  return *counters;
}

int32_t OstrelAutoIncrement::nextCountFor(int32_t kind) {
  std::lock_guard<std::mutex> lock(mu_);
  auto found = counters_.find(kind);
  // Added as unsigned, so going past 2147483647 wraps to a negative number instead of overflowing
  // a signed integer.
  int32_t next =
      found == counters_.end() ? 1 : static_cast<int32_t>(static_cast<uint32_t>(found->second) + 1u);
  counters_[kind] = next;
  return next;
}

void OstrelAutoIncrement::resetAll() {
  std::lock_guard<std::mutex> lock(mu_);
  counters_.clear();
}

std::map<int32_t, int32_t> OstrelAutoIncrement::counters() const {
  std::lock_guard<std::mutex> lock(mu_);
  return counters_;
}

void OstrelAutoIncrement::setCounters(std::map<int32_t, int32_t> counters) {
  std::lock_guard<std::mutex> lock(mu_);
  counters_ = std::move(counters);
}
