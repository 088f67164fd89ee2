// Achievement record strings from the account service: parsing, then the merge into a full
// local list. Checks that the merge only ever keeps or lowers an unlock and never clears one,
// and that the record string written afterwards parses back to the merged list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <list>
#include <string>
#include <utility>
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

// Seeds: record strings written by the manager itself: every achievement locked; a few unlocked,
// one at the largest time a record holds; the latter cut short of its last entry (not merged) and
// with one entry too many.
std::vector<std::vector<uint8_t>> FuzzSeeds() {
  AchievementManager::ResetForTests();
  AchievementManager* manager = AchievementManager::GetInstance();
  auto written = [&](const std::vector<std::pair<int, uint64_t>>& unlocks) {
    manager->InitializeToAllLocked();
    std::list<AchievementInfo> other;
    for (int i = 0; i < AchievementManager::kCount; ++i) other.push_back({i, 0});
    for (const auto& [number, time] : unlocks) {
      for (AchievementInfo& a : other)
        if (a.number == number) a.unlockTime = time;
    }
    manager->MergeAchievements(other);
    return manager->SerializeToDBString();
  };
  const std::string locked = written({});
  const std::string unlocked =
      written({{0, 1}, {3, 1700000000}, {7, 1700000000}, {24, std::numeric_limits<uint64_t>::max()}});
  const std::string cut = unlocked.substr(0, unlocked.rfind(',', unlocked.size() - 2) + 1);
  AchievementManager::ResetForTests();
  std::vector<std::vector<uint8_t>> seeds;
  for (const std::string& text : {locked, unlocked, cut, unlocked + "42,"})
    seeds.emplace_back(text.begin(), text.end());
  return seeds;
}
