#include "game/gameplay/SaveMerge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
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

// The bytes of a merge of two copies of a file that is the player's whole (the ad removal, the
// two-player records, the achievements): a copy merged with itself is left as it is, and two that differ
// give what the writer writes for what the merge holds (`written`). Copies that hold the same in
// different bytes (bytes their reader ignores, an earlier version's form) so merge to the same bytes in
// either order and grouping, and a merge of the result with either copy leaves it as it is.
host::Bytes Settled(const host::Bytes& newer, const host::Bytes& older, host::Bytes written) {
  return newer == older ? newer : std::move(written);
}

Merge NotMerged(std::string& why, std::string text) {
  why = std::move(text);
  return Merge::kNewerStandsOlderAside;
}

Merge MergeUpdate(const host::Bytes& newer, const host::Bytes& older, host::Bytes& merged, std::string& why) {
  Update n;
  Update o;
  if (!DecodeUpdate(newer, n, why) || !DecodeUpdate(older, o, why)) return Merge::kNewerStandsOlderAside;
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
  if (!DecodeVersus(newer, n, why) || !DecodeVersus(older, o, why)) return Merge::kNewerStandsOlderAside;
  for (int i = 0; i < 5; ++i) n[i] = BetterRecord(n[i], o[i]);
  merged = Settled(newer, older, EncodeVersus(n));
  return Merge::kMerged;
}

// The race ghost is the trace of the fastest race finished: the older copy's only when it finished
// faster (or the newer holds none).
Merge MergeGhost(const host::Bytes& newer, const host::Bytes& older, host::Bytes& merged, std::string& why) {
  std::vector<GhostSample> n;
  std::vector<GhostSample> o;
  if ((!newer.empty() && !DecodeGhost(newer, n, why)) || (!older.empty() && !DecodeGhost(older, o, why)))
    return Merge::kNewerStandsOlderAside;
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
  if (!DecodePurchase(newer, here, why) || !DecodePurchase(older, there, why))
    return Merge::kNewerStandsOlderAside;
  // The ad removal paid on either side is paid; otherwise the newer's stands.
  merged = Settled(newer, older, EncodePurchase(there == GameApp::APP_TYPE_PAID ? there : here));
  return Merge::kMerged;
}

// What either earned stays earned, and each counter the further, over every record: one that a copy
// lacks (an earlier version's 30) is not earned and at 0, the least the reader takes, so it gives way to
// the other copy's whatever it holds.
Merge MergeAchievements(const host::Bytes& newer, const host::Bytes& older, host::Bytes& merged,
                        std::string& why) {
  Achievement a[kAchievementRecords];
  Achievement b[kAchievementRecords];
  int filledA = 0;
  int filledB = 0;
  if (!DecodeAchievements(newer, a, filledA, why) || !DecodeAchievements(older, b, filledB, why))
    return Merge::kNewerStandsOlderAside;
  for (int i = 0; i < kAchievementRecords; ++i) {
    a[i].earned = a[i].earned || b[i].earned;
    a[i].progress = std::max(a[i].progress, b[i].progress);
  }
  merged = Settled(newer, older, EncodeAchievements(a));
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

namespace {

// One purchase of the union of two ledgers: its key, its batteries as each copy names them (-1: not
// named there), and where it stands in the merged ledger's order (the newer's, then the older's).
struct Entry {
  ExampleGame::PurchaseKey key{};
  int64_t newer = -1;
  int64_t older = -1;
  size_t order = 0;
  int64_t Batteries() const { return std::max<int64_t>({newer, older, 0}); }
};

// The union of two ledgers by key, sorted by key, one entry a key (a copy that names a key twice counts
// it once, at its larger value).
std::vector<Entry> Union(const std::vector<CreditedPurchase>& newer,
                         const std::vector<CreditedPurchase>& older) {
  std::vector<Entry> all;
  all.reserve(newer.size() + older.size());
  for (const CreditedPurchase& p : newer) all.push_back({p.key, p.batteries, -1, all.size()});
  for (const CreditedPurchase& p : older) all.push_back({p.key, -1, p.batteries, all.size()});
  std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
    return a.key != b.key ? a.key < b.key : a.order < b.order;
  });
  std::vector<Entry> out;
  out.reserve(all.size());
  for (const Entry& e : all) {
    if (!out.empty() && out.back().key == e.key) {
      Entry& held = out.back();  // its first place stays
      held.newer = std::max(held.newer, e.newer);
      held.older = std::max(held.older, e.older);
      continue;
    }
    out.push_back(e);
  }
  return out;
}

// The part of a copy's count that no purchase of its own ledger explains, each key counted once: a
// purchase the copy names with its batteries by those, one it names by its key alone (an earlier
// version's, 0) by the batteries the join knows for it (the other copy's; 0 where neither names them).
// Those batteries are in the copy's count, and the merged ledger names them: counted by the ledger, they
// are not counted again as part of what no purchase explains.
int64_t Unexplained(int32_t batteries, const std::vector<Entry>& entries, int64_t Entry::*side) {
  int64_t named = 0;
  for (const Entry& e : entries) {
    const int64_t own = e.*side;
    if (own > 0) {
      named += own;
    } else if (own == 0) {
      named += e.Batteries();
    }
  }
  return batteries - named;
}

// "n purchases of the newer copy (b batteries)".
std::string LeftOut(size_t purchases, int64_t batteries, const char* copy) {
  return std::to_string(purchases) + " purchases of the " + copy + " copy (" + std::to_string(batteries) +
         " batteries)";
}

}  // namespace

Merge MergeSettings(const host::Bytes& newer, const host::Bytes& older, Lineage lineage, host::Bytes& merged,
                    std::string& why, MergeShort* shortOf) {
  Settings n;
  Settings o;
  std::string error;
  if (!DecodeSettings(newer, n, error)) return NotMerged(why, "the newer copy: " + error);
  if (!DecodeSettings(older, o, error)) return NotMerged(why, "the older copy: " + error);
  std::vector<Entry> entries = Union(n.credited, o.credited);
  const int64_t newerRest = Unexplained(n.batteries, entries, &Entry::newer);
  const int64_t olderRest = Unexplained(o.batteries, entries, &Entry::older);
  // Made on top of the older, the newer holds every purchase of it: what else the older counted was
  // given up on the newer's way. One that lacks a purchase of the older was not made on top of it.
  const bool descends =
      lineage == Lineage::kNewerDescends &&
      std::all_of(entries.begin(), entries.end(), [](const Entry& e) { return e.older < 0 || e.newer >= 0; });
  const int64_t rest = descends ? newerRest : std::max(newerRest, olderRest);
  // The smallest keys stay where the union does not fit one file.
  size_t leftOfNewer = 0;
  size_t leftOfOlder = 0;
  int64_t batteriesOfNewer = 0;
  int64_t batteriesOfOlder = 0;
  for (size_t i = static_cast<size_t>(kMaxCreditedPurchases); i < entries.size(); ++i) {
    if (entries[i].newer >= 0) {
      ++leftOfNewer;
      batteriesOfNewer += entries[i].newer;
    }
    if (entries[i].older >= 0) {
      ++leftOfOlder;
      batteriesOfOlder += entries[i].older;
    }
  }
  if (entries.size() > static_cast<size_t>(kMaxCreditedPurchases))
    entries.resize(static_cast<size_t>(kMaxCreditedPurchases));
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
  Settings m = n;
  m.credited.clear();
  m.credited.reserve(entries.size());
  int64_t named = 0;
  for (const Entry& e : entries) {
    m.credited.push_back({e.key, static_cast<int32_t>(e.Batteries())});
    named += e.Batteries();
  }
  m.batteries = static_cast<int32_t>(std::clamp<int64_t>(rest + named, 0, ExampleGame::MAX_BATTERIES));
  for (int i = 0; i < 4; ++i) m.best[i] = BetterRecord(n.best[i], o.best[i]);
  if (shortOf != nullptr) {
    *shortOf = MergeShort();
    if (leftOfNewer > 0 || leftOfOlder > 0) {
      shortOf->ofNewer = leftOfNewer > 0;
      shortOf->ofOlder = leftOfOlder > 0;
      shortOf->kind = kShortOfRoom;
      std::string copies;
      if (leftOfNewer > 0) copies = LeftOut(leftOfNewer, batteriesOfNewer, "newer");
      if (leftOfOlder > 0)
        copies += (copies.empty() ? "" : " and ") + LeftOut(leftOfOlder, batteriesOfOlder, "older");
      shortOf->what = copies + " do not fit one settings file together and are not credited";
    }
  }
  bool same = m.batteries == n.batteries && m.credited == n.credited;
  for (int i = 0; i < 4 && same; ++i) same = SameRecord(m.best[i], n.best[i]);
  if (same) {
    merged = newer;
    return Merge::kMerged;
  }
  host::Bytes bytes = EncodeSettings(m, &error);
  if (bytes.empty()) return NotMerged(why, "the merged settings cannot be written: " + error);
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
                  Lineage lineage, host::Bytes& merged, std::string& why, MergeShort* shortOf) {
  if (shortOf != nullptr) *shortOf = MergeShort();
  if (IsSettingsFileName(name)) return MergeSettings(newer, older, lineage, merged, why, shortOf);
  if (name == kUpdateFile) return MergeUpdate(newer, older, merged, why);
  if (name == kVersusFile) return MergeVersus(newer, older, merged, why);
  if (name == kGhostFile) return MergeGhost(newer, older, merged, why);
  if (name == kPurchaseFile) return MergePurchase(newer, older, merged, why);
  if (name == kAchievementsFile) return MergeAchievements(newer, older, merged, why);
  return Merge::kNewerStands;
}

}  // namespace savefile
