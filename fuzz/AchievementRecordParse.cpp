// Achievement record strings from the account service: parsing, then the merge into a full
// local list. Checks that the merge only ever keeps or lowers an unlock and never clears one,
// and that the record string written afterwards parses back to the merged list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "overlay/VadivOVO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto parsed = AchievementManager::ParseRecordString(text);
  if (parsed.size() > size) std::abort();

  AchievementManager::ResetForTests();
  AchievementManager* manager = AchievementManager::GetInstance();
  manager->InitializeToAllLocked();
  // A local list with a few unlocks, derived from the input's length.
  std::list<AchievementInfo> local;
  for (int i = 0; i < AchievementManager::kCount; ++i)
    local.push_back({i, (i % 3 == 0) ? static_cast<uint64_t>(size) + static_cast<uint64_t>(i) : 0u});
  manager->MergeAchievements(local);
  std::vector<uint64_t> before;
  for (const auto& a : manager->list()) before.push_back(a.unlockTime);

  manager->DeserializeFromDBString(text);
  std::vector<uint64_t> after(AchievementManager::kCount, 0);
  for (const auto& a : manager->list()) {
    if (a.number < 0 || a.number >= AchievementManager::kCount) std::abort();
    after[static_cast<size_t>(a.number)] = a.unlockTime;
  }
  for (int i = 0; i < AchievementManager::kCount; ++i) {
    if (before[i] != 0 && (after[i] == 0 || after[i] > before[i])) std::abort();
  }
  const std::string written = manager->SerializeToDBString();
  auto reread = AchievementManager::ParseRecordString(written);
  if (reread.size() != static_cast<size_t>(AchievementManager::kCount)) std::abort();
  for (const auto& a : reread)
    if (a.unlockTime != after[static_cast<size_t>(a.number)]) std::abort();
  int pairs[PlayerProfile::kAchievementInts];
  manager->getList(pairs);
  return 0;
}
