#include "game/gameplay/SaveMerge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <set>
#include <vector>

namespace savefile {

namespace {

bool SameRecord(const Record& a, const Record& b) {
  return a.bestScore == b.bestScore && std::memcmp(&a.bestTime, &b.bestTime, sizeof a.bestTime) == 0 &&
         a.lowerTimeIsBetter == b.lowerTimeIsBetter;
}

// A ledger looked up by key: its positions sorted by key, one sort, then a binary search a key.
class LedgerIndex {
 public:
  explicit LedgerIndex(const std::vector<CreditedPurchase>& ledger) : ledger_(ledger), order_(ledger.size()) {
    std::iota(order_.begin(), order_.end(), size_t{0});
    std::sort(order_.begin(), order_.end(),
              [&](size_t a, size_t b) { return ledger_[a].key < ledger_[b].key; });
  }
  // The position of `key` in the ledger, or -1.
  ptrdiff_t Find(const ExampleGame::PurchaseKey& key) const {
    const auto at =
        std::lower_bound(order_.begin(), order_.end(), key,
                         [&](size_t i, const ExampleGame::PurchaseKey& k) { return ledger_[i].key < k; });
    if (at == order_.end() || ledger_[*at].key != key) return -1;
    return static_cast<ptrdiff_t>(*at);
  }

 private:
  const std::vector<CreditedPurchase>& ledger_;
  std::vector<size_t> order_;
};

// A purchase an earlier version recorded by its key alone: its batteries are in the battery count of
// the copy that holds it, and nowhere else. Every purchase this version credits brings some.
bool BatteriesUnknown(const CreditedPurchase& p) {
  return p.batteries == 0;
}

// Whether `ledger` holds a purchase of unknown batteries that `other` lacks.
bool HoldsUnknownTheOtherLacks(const std::vector<CreditedPurchase>& ledger, const LedgerIndex& other) {
  return std::any_of(ledger.begin(), ledger.end(),
                     [&](const CreditedPurchase& p) { return BatteriesUnknown(p) && other.Find(p.key) < 0; });
}

Merge KeepBoth(std::string& why, std::string text) {
  why = std::move(text);
  return Merge::kKeepBoth;
}

Merge MergeUpdate(const host::Bytes& newer, const host::Bytes& older, host::Bytes& merged, std::string& why) {
  Update n;
  Update o;
  if (!DecodeUpdate(newer, n, why) || !DecodeUpdate(older, o, why)) return Merge::kKeepBoth;
  // Counted launches and the messages already shown stay so; the theme chosen is the newer's.
  Update r = n;
  r.launchNumber = std::max(n.launchNumber, o.launchNumber);
  r.rateLinkLaunched = n.rateLinkLaunched || o.rateLinkLaunched;
  r.rewardMessageShown = n.rewardMessageShown || o.rewardMessageShown;
  const bool same = r.launchNumber == n.launchNumber && r.rateLinkLaunched == n.rateLinkLaunched &&
                    r.rewardMessageShown == n.rewardMessageShown;
  merged = same ? newer : EncodeUpdate(r);
  return Merge::kMerged;
}

Merge MergeVersus(const host::Bytes& newer, const host::Bytes& older, host::Bytes& merged, std::string& why) {
  Record n[5];
  Record o[5];
  if (!DecodeVersus(newer, n, why) || !DecodeVersus(older, o, why)) return Merge::kKeepBoth;
  bool changed = false;
  for (int i = 0; i < 5; ++i) {
    const Record better = BetterRecord(n[i], o[i]);
    changed = changed || !SameRecord(better, n[i]);
    n[i] = better;
  }
  merged = changed ? EncodeVersus(n) : newer;
  return Merge::kMerged;
}

// The race ghost is the trace of the fastest race finished: the older copy's only when it finished
// faster (or the newer holds none).
Merge MergeGhost(const host::Bytes& newer, const host::Bytes& older, host::Bytes& merged, std::string& why) {
  std::vector<GhostSample> n;
  std::vector<GhostSample> o;
  if ((!newer.empty() && !DecodeGhost(newer, n, why)) || (!older.empty() && !DecodeGhost(older, o, why)))
    return Merge::kKeepBoth;
  auto finished = [](const std::vector<GhostSample>& g) {
    return !g.empty() && g.back().score >= ExampleGame::RACE_TARGET;
  };
  bool olderStands = false;
  if (!o.empty()) {
    if (n.empty()) {
      olderStands = true;
    } else if (finished(o) != finished(n)) {
      olderStands = finished(o);
    } else {
      olderStands = o.back().tenths < n.back().tenths;
    }
  }
  merged = olderStands ? older : newer;
  return Merge::kMerged;
}

Merge MergePurchase(const host::Bytes& newer, const host::Bytes& older, host::Bytes& merged,
                    std::string& why) {
  int here = 0;
  int there = 0;
  if (!DecodePurchase(newer, here, why) || !DecodePurchase(older, there, why)) return Merge::kKeepBoth;
  // The ad removal paid on either side is paid.
  merged = there == GameApp::APP_TYPE_PAID ? older : newer;
  return Merge::kMerged;
}

// What either earned stays earned, and each counter the further.
Merge MergeAchievements(const host::Bytes& newer, const host::Bytes& older, host::Bytes& merged,
                        std::string& why) {
  Achievement a[kAchievementRecords];
  Achievement b[kAchievementRecords];
  int filledA = 0;
  int filledB = 0;
  if (!DecodeAchievements(newer, a, filledA, why) || !DecodeAchievements(older, b, filledB, why))
    return Merge::kKeepBoth;
  bool changed = filledB > filledA;
  for (int i = 0; i < filledB; ++i) {
    const Achievement was = a[i];
    if (i >= filledA) {
      a[i] = b[i];
      continue;
    }
    a[i].earned = a[i].earned || b[i].earned;
    a[i].progress = std::max(a[i].progress, b[i].progress);
    changed = changed || a[i].earned != was.earned || a[i].progress != was.progress;
  }
  merged = changed ? EncodeAchievements(a) : newer;
  return Merge::kMerged;
}

}  // namespace

Record BetterRecord(const Record& a, const Record& b) {
  Record r = a;
  r.bestScore = std::max(a.bestScore, b.bestScore);
  // Records of one mode keep one kind of time; two that disagree (no copy the game writes) keep a's.
  if (a.lowerTimeIsBetter == b.lowerTimeIsBetter) {
    r.bestTime = a.lowerTimeIsBetter ? std::min(a.bestTime, b.bestTime) : std::max(a.bestTime, b.bestTime);
  }
  return r;
}

Merge MergeSettings(const host::Bytes& newer, const host::Bytes& older, host::Bytes& merged, std::string& why,
                    MergeShort* shortOf) {
  Settings n;
  Settings o;
  std::string error;
  if (!DecodeSettings(newer, n, error)) return KeepBoth(why, "the newer copy: " + error);
  if (!DecodeSettings(older, o, error)) return KeepBoth(why, "the older copy: " + error);
  const LedgerIndex newerIndex(n.credited);
  const LedgerIndex olderIndex(o.credited);
  const bool newerLacksUnknown = HoldsUnknownTheOtherLacks(o.credited, newerIndex);
  const bool olderLacksUnknown = HoldsUnknownTheOtherLacks(n.credited, olderIndex);
  // The copy whose battery count holds every purchase of unknown batteries is the one that stands.
  // Where each counts such a purchase the other lacks, neither does: the larger count stands (as
  // many: the newer's), and the other's are recorded with it, so that none is ever credited again.
  const bool eachLacksUnknown = newerLacksUnknown && olderLacksUnknown;
  const bool olderStands = eachLacksUnknown ? o.batteries > n.batteries : newerLacksUnknown;
  Settings& base = olderStands ? o : n;
  const Settings& other = olderStands ? n : o;
  const LedgerIndex& baseIndex = olderStands ? olderIndex : newerIndex;
  bool changed = false;
  for (int i = 0; i < 4; ++i) {
    const Record better = BetterRecord(base.best[i], other.best[i]);
    changed = changed || !SameRecord(better, base.best[i]);
    base.best[i] = better;
  }
  std::set<ExampleGame::PurchaseKey> added;
  int64_t batteries = base.batteries;
  size_t leftOut = 0;
  int64_t leftOutBatteries = 0;
  for (const CreditedPurchase& p : other.credited) {
    const ptrdiff_t at = baseIndex.Find(p.key);
    if (at >= 0) {
      // Held on both sides: counted once, with its batteries where one side knows them.
      CreditedPurchase& held = base.credited[static_cast<size_t>(at)];
      if (BatteriesUnknown(held) && !BatteriesUnknown(p)) {
        held.batteries = p.batteries;
        changed = true;
      }
      continue;
    }
    if (!added.insert(p.key).second) continue;  // listed twice on the other side: once here
    // A purchase the file has no room to name is not credited here: its batteries are not counted,
    // so that no later merge that finds room can count them twice.
    if (!AddCreditedPurchase(base.credited, p.key, p.batteries)) {
      ++leftOut;
      leftOutBatteries += p.batteries;
      continue;
    }
    batteries += p.batteries;
    changed = true;
  }
  base.batteries = static_cast<int32_t>(std::min<int64_t>(batteries, ExampleGame::MAX_BATTERIES));
  if (shortOf != nullptr) {
    *shortOf = MergeShort();
    shortOf->ofNewer = olderStands;
    if (leftOut > 0) {
      shortOf->kind = kShortOfRoom;
      shortOf->what = std::to_string(leftOut) + " purchases of the " + (olderStands ? "newer" : "older") +
                      " copy (" + std::to_string(leftOutBatteries) +
                      " batteries) do not fit one settings file with the other's and are not credited";
    } else if (eachLacksUnknown) {
      shortOf->kind = kLargerCountStands;
      shortOf->what =
          "each copy counts purchases an earlier version recorded without their batteries that the "
          "other lacks: the larger battery count stands (" +
          std::to_string(base.batteries) + ", the " + (olderStands ? "older" : "newer") +
          " copy's), and the other's purchases are recorded with it";
    }
  }
  if (!changed) {
    merged = olderStands ? older : newer;
    return Merge::kMerged;
  }
  host::Bytes bytes = EncodeSettings(base, &error);
  if (bytes.empty()) return KeepBoth(why, "the merged settings cannot be written: " + error);
  merged = std::move(bytes);
  return Merge::kMerged;
}

bool KeepsEveryPurchase(const std::string& name, const host::Bytes& copy, const host::Bytes& merged) {
  if (!IsSettingsFileName(name) || copy == merged) return true;
  Settings from;
  Settings in;
  std::string error;
  if (!DecodeSettings(copy, from, error)) return true;  // it credits nothing that can be read
  if (!DecodeSettings(merged, in, error)) return false;
  const LedgerIndex index(in.credited);
  return std::all_of(from.credited.begin(), from.credited.end(),
                     [&](const CreditedPurchase& p) { return index.Find(p.key) >= 0; });
}

Merge MergeCopies(const std::string& name, const host::Bytes& newer, const host::Bytes& older,
                  host::Bytes& merged, std::string& why, MergeShort* shortOf) {
  if (shortOf != nullptr) *shortOf = MergeShort();
  if (IsSettingsFileName(name)) return MergeSettings(newer, older, merged, why, shortOf);
  if (name == kUpdateFile) return MergeUpdate(newer, older, merged, why);
  if (name == kVersusFile) return MergeVersus(newer, older, merged, why);
  if (name == kGhostFile) return MergeGhost(newer, older, merged, why);
  if (name == kPurchaseFile) return MergePurchase(newer, older, merged, why);
  if (name == kAchievementsFile) return MergeAchievements(newer, older, merged, why);
  return Merge::kNewerWhole;
}

}  // namespace savefile
