// EnvironmentClass: the reflected object that describes a level's environment: a time-of-day
// table of 24 opaque ambient sky colours, one per hour (0 = midnight), built by the constructor.
// Levels hear of environment changes through their OnEnvironmentChanged with an EnvironmentInfo.
// Stands on Marshal, Array and Color.
#pragma once

#include <cstdint>

#include "vuz/metadata/Marshal.h"
#include "vuz/types/Array.h"
#include "vuz/types/Color.h"

namespace VUZ::Environment {

class EnvironmentClass : public VUZ::Metadata::Marshal {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "EnvironmentClass", parent "Marshal"
  static void* InstantiateClass();
  static constexpr int kHours = 24;

  // What a level is told when the environment changes: the hour and its sky colour.
  struct EnvironmentInfo {
    int32_t hour = 12;
    VUZ::Types::Color ambient;
  };

  // Builds the hour table.
  EnvironmentClass();

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  VUZ::Types::String GetDescription() override { return "EnvironmentClass Management"; }

  // Empties the hour colours and appends the 24 colours in hour order.
  void CreateHourColors();
  // The colour of an hour (taken modulo 24) and the record for it.
  VUZ::Types::Color GetHourColor(int hour) const;
  EnvironmentInfo GetInfo(int hour) const;

  VUZ::Types::Array<VUZ::Types::Color> m_aHourColors;
};

}  // namespace VUZ::Environment
