// AllocationMeter: counts the bytes that operator new hands out while a meter is armed, and refuses
// (std::bad_alloc, or null from the nothrow forms) any allocation that would lift the bytes live
// since arming above the meter's ceiling, so a test of a hostile file fails quickly instead of
// exhausting the machine. Linking this library replaces the global operator new and delete of the
// executable (plain and array forms, with and without nothrow and sizes; over-aligned forms are
// passed through uncounted). Used by the model and level suites and the importer fuzz targets.
#pragma once

#include <cstddef>

namespace testsupport {

class AllocationMeter {
 public:
  // Arms the meter; one meter at a time.
  explicit AllocationMeter(size_t ceiling);
  ~AllocationMeter();
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;

  // The most bytes live at once since arming, above those live at arming.
  size_t Peak() const;
  // Bytes live now, above those live at arming (0 when fewer).
  size_t Live() const;
  // True once an allocation was refused for passing the ceiling.
  bool Refused() const;
};

}  // namespace testsupport
