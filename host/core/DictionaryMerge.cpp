#include "host/core/DictionaryMerge.h"

#include <string_view>
#include <unordered_map>

#include "host/core/KeyedHash.h"

namespace host {

namespace {

using Index = std::unordered_map<std::string_view, const Value*, KeyedHash>;

Index IndexOf(const ValueDictionary& d) {
  Index index;
  index.reserve(d.size());
  for (const auto& [key, value] : d.entries()) index.emplace(key, &value);
  return index;
}

const Value* In(const Index& index, std::string_view key) {
  const auto it = index.find(key);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace

ValueDictionary MergeDictionaries(const ValueDictionary* base, const ValueDictionary& ours,
                                  const ValueDictionary& theirs, const ValueDictionary* seen) {
  const Index baseIndex = base != nullptr ? IndexOf(*base) : Index();
  const Index seenIndex = seen != nullptr ? IndexOf(*seen) : Index();
  const Index ourIndex = IndexOf(ours);
  const Index theirIndex = IndexOf(theirs);
  ValueDictionary merged;
  merged.reserve(theirs.size() + ours.size());
  // The other's keys, in its order: each as the other has it, unless this run changed or removed it.
  for (const auto& [key, theirValue] : theirs.entries()) {
    const Value* was = In(baseIndex, key);
    const Value* mine = In(ourIndex, key);
    if (mine == nullptr) {
      // Removed here since this run read it, and left as it was there: removed.
      if (was != nullptr && *was == theirValue) continue;
      merged.append(key, theirValue);
      continue;
    }
    if (was != nullptr && *was == *mine) {
      merged.append(key, theirValue);  // unchanged here: the other's
    } else if (mine->isDictionary() && theirValue.isDictionary() && (was == nullptr || was->isDictionary())) {
      // Changed on both sides (or nothing known of it): key by key.
      const Value* both = In(seenIndex, key);
      merged.append(key, Value(MergeDictionaries(
                             was != nullptr ? &was->asDictionary() : nullptr, mine->asDictionary(),
                             theirValue.asDictionary(),
                             both != nullptr && both->isDictionary() ? &both->asDictionary() : nullptr)));
    } else {
      merged.append(key, *mine);  // changed here (or added on both sides): this run's
    }
  }
  // Keys this run has that the other lacks: this run's own additions, keys the other never saw (its
  // copy is older than them: a backup put back, a program that read the file before this run wrote
  // them), or keys the other removed. Only the last are removed: ones the other's copy was made from
  // (`seen`), which this run left as they were.
  for (const auto& [key, mine] : ours.entries()) {
    if (In(theirIndex, key) != nullptr) continue;
    const Value* was = In(baseIndex, key);
    const Value* both = In(seenIndex, key);
    if (both != nullptr && *both == mine && (was == nullptr || *was == mine)) continue;
    merged.append(key, mine);
  }
  return merged;
}

}  // namespace host
