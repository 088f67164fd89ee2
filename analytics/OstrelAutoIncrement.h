// OstrelAutoIncrement: running numbers per kind of record (1 errors, 2 events) that the
// session model hands out; a resume that opens a new session restarts them. Process-wide,
// locked. Stands on the standard library.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

class OstrelAutoIncrement {
 public:
  static constexpr int32_t kErrors = 1;
  static constexpr int32_t kEvents = 2;

  static OstrelAutoIncrement& instance();
  int32_t nextCountFor(int32_t kind);
  void resetAll();
  std::map<int32_t, int32_t> counters() const;
  void setCounters(std::map<int32_t, int32_t> counters);

 private:
  mutable std::mutex mu_;
  std::map<int32_t, int32_t> counters_;
};
