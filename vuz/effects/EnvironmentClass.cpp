// EnvironmentClass: the time-of-day colour table.
#include "vuz/effects/EnvironmentClass.h"

namespace VUZ::Environment {

using VUZ::Types::Color;

VUZ::Metadata::ClassDesc* EnvironmentClass::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "EnvironmentClass", "Marshal", "EnvironmentClass", &EnvironmentClass::InstantiateClass, false);

void* EnvironmentClass::InstantiateClass() {
  // The pointer becomes a Marshal pointer before it loses its type, so a receiver must cast the
  // void* back to Marshal, not to EnvironmentClass.
  return static_cast<VUZ::Metadata::Marshal*>(new EnvironmentClass());
}

EnvironmentClass::EnvironmentClass() {
  CreateHourColors();
}

void EnvironmentClass::CreateHourColors() {
  // Red, green, blue of each hour; the evening mirrors the morning.
  static const uint8_t kTable[kHours][3] = {
      {55, 65, 100},   {55, 65, 100},   {55, 65, 100},   {55, 65, 100},   {55, 65, 100},   {55, 65, 100},
      {100, 79, 85},   {138, 104, 78},  {162, 121, 75},  {168, 158, 99},  {133, 173, 147}, {130, 154, 193},
      {229, 229, 255}, {229, 229, 255}, {229, 229, 255}, {229, 229, 255}, {130, 154, 193}, {133, 173, 147},
      {168, 158, 99},  {162, 121, 75},  {138, 104, 78},  {100, 79, 85},   {55, 65, 100},   {55, 65, 100},
  };
  // Without this a second call would append another 24 entries after the constructor's.
  m_aHourColors.clear();
  for (const auto& rgb : kTable) m_aHourColors.Add(Color(rgb[0], rgb[1], rgb[2], 255));
}

Color EnvironmentClass::GetHourColor(int hour) const {
  // The table is public and can be emptied; this also keeps the modulo below from dividing by
  // zero.
  if (m_aHourColors.Length() == 0) return Color::WHITE;
  int h = hour % m_aHourColors.Length();
  // The remainder keeps the sign of hour: -1 gives -1, and adding 24 makes it 23.
  if (h < 0) h += m_aHourColors.Length();
  return m_aHourColors[h];
}

EnvironmentClass::EnvironmentInfo EnvironmentClass::GetInfo(int hour) const {
  EnvironmentInfo info;
  // Wraps by kHours, while GetHourColor wraps by the table's length; the two stay in step while
  // the table holds 24 entries.
  info.hour = ((hour % kHours) + kHours) % kHours;
  info.ambient = GetHourColor(hour);
  return info;
}

}  // namespace VUZ::Environment
