// The merge of copies of the settings file is a join on what the player owns (the battery count, the
// ledger of purchases as a set, the best records): copies of every form (no ledger, an earlier version's
// tail of keys, this version's ledger, a mix that earlier merges made, ledgers near and past the file's
// bound) merged pairwise in every order and every grouping end as one, and a copy merged with itself, or
// with what already holds it, is unchanged. Where the newer was made on top of the older, its own count
// stands. Random copies from a fixed seed (named in every failure), and the rows of three copies the
// players met.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/gameplay/SaveCodec.h"
#include "game/gameplay/SaveMerge.h"

namespace {

using P = ExampleGame::CreditedPurchase;
using savefile::Lineage;

// What a settings copy holds of the player's: its count, its ledger by key, its records.
struct Owned {
  int32_t batteries = 0;
  std::map<ExampleGame::PurchaseKey, int32_t> ledger;
  std::vector<std::string> records;
  bool operator==(const Owned&) const = default;
};

// The first bytes of a key, in hex.
std::string KeyStart(const ExampleGame::PurchaseKey& key) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 3; ++i) {
    out += kDigits[key[static_cast<size_t>(i)] >> 4];
    out += kDigits[key[static_cast<size_t>(i)] & 15];
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const Owned& o) {
  os << o.batteries << " batteries, " << o.ledger.size() << " purchases (";
  size_t shown = 0;
  for (const auto& [key, batteries] : o.ledger) {
    if (shown++ == 6) {
      os << " ...";
      break;
    }
    os << " " << KeyStart(key) << "=" << batteries;
  }
  os << " ), records";
  for (const std::string& r : o.records) os << " " << r;
  return os;
}

Owned OwnedOf(const host::Bytes& bytes) {
  savefile::Settings s;
  std::string error;
  Owned o;
  EXPECT_TRUE(savefile::DecodeSettings(bytes, s, error)) << error;
  o.batteries = s.batteries;
  for (const P& p : s.credited) o.ledger[p.key] = p.batteries;
  EXPECT_EQ(o.ledger.size(), s.credited.size()) << "a key named twice";
  for (const savefile::Record& r : s.best) {
    std::ostringstream text;
    text << r.bestScore << "/" << r.bestTime << (r.lowerTimeIsBetter ? "-" : "+");
    o.records.push_back(text.str());
  }
  return o;
}

// The concurrent merge, `newer` the newer.
host::Bytes Join(const host::Bytes& newer, const host::Bytes& older, Lineage lineage = Lineage::kConcurrent) {
  host::Bytes merged;
  std::string why;
  EXPECT_EQ(savefile::MergeSettings(newer, older, lineage, merged, why), savefile::Merge::kMerged) << why;
  return merged;
}

// Every result of merging `copies` pairwise in every order and grouping (each merge's left side the
// newer), each sub-merge made once.
class EveryMerge {
 public:
  explicit EveryMerge(const std::vector<host::Bytes>& copies) : copies_(copies) {}
  std::vector<host::Bytes> All() {
    std::vector<int> order(copies_.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<host::Bytes> all;
    do {
      const std::vector<host::Bytes>& some = Of(order);
      all.insert(all.end(), some.begin(), some.end());
    } while (std::next_permutation(order.begin(), order.end()));
    return all;
  }
  size_t merges() const { return merges_; }

 private:
  const std::vector<host::Bytes>& Of(const std::vector<int>& sequence) {
    const std::string name(sequence.begin(), sequence.end());
    if (const auto at = made_.find(name); at != made_.end()) return at->second;
    std::vector<host::Bytes> out;
    if (sequence.size() == 1) {
      out.push_back(copies_[static_cast<size_t>(sequence[0])]);
    } else {
      for (size_t split = 1; split < sequence.size(); ++split) {
        const std::vector<host::Bytes> left =
            Of({sequence.begin(), sequence.begin() + static_cast<long>(split)});
        const std::vector<host::Bytes> right =
            Of({sequence.begin() + static_cast<long>(split), sequence.end()});
        for (const host::Bytes& l : left) {
          for (const host::Bytes& r : right) {
            out.push_back(Join(l, r));
            ++merges_;
          }
        }
      }
    }
    return made_[name] = std::move(out);
  }
  const std::vector<host::Bytes>& copies_;
  std::map<std::string, std::vector<host::Bytes>> made_;
  size_t merges_ = 0;
};

// Random copies of one player's settings: purchases drawn from one pool in which each key has one value
// (an earlier version's purchase 0, this version's the batteries it brought), as in life.
class Copies {
 public:
  Copies(uint64_t seed, size_t pool, bool nearTheBound) : random_(seed), nearTheBound_(nearTheBound) {
    for (size_t i = 0; i < pool; ++i) {
      ExampleGame::PurchaseKey key{};
      for (uint8_t& b : key) b = static_cast<uint8_t>(random_());
      // A third of the pool an earlier version's purchases; past the bound, this version's alone.
      const bool earlier = !nearTheBound && i % 3 == 0;
      (earlier ? earlier_ : current_).push_back({key, earlier ? 0 : static_cast<int32_t>(Uniform(1, 300))});
    }
  }
  enum class Form { kNone, kEarlier, kCurrent, kMixed };
  static const char* Name(Form form) {
    switch (form) {
      case Form::kNone:
        return "none";
      case Form::kEarlier:
        return "earlier";
      case Form::kCurrent:
        return "ledger";
      case Form::kMixed:
        return "mixed";
    }
    return "?";
  }
  Form AnyForm() { return nearTheBound_ ? Form::kCurrent : static_cast<Form>(Uniform(0, 3)); }

  host::Bytes Make(Form form, std::string& said) {
    savefile::Settings s;
    s.language = static_cast<int32_t>(Uniform(0, 4));
    s.musicOn = Uniform(0, 1) == 1;
    // Each mode keeps one kind of time, as the game does.
    for (int mode = 0; mode < 4; ++mode) {
      s.best[mode].bestScore = static_cast<int32_t>(Uniform(0, 5000));
      s.best[mode].bestTime = static_cast<float>(Uniform(0, 100000)) / 100.0f;
      s.best[mode].lowerTimeIsBetter = mode == 1 || mode == 2;
    }
    std::vector<P> ledger;
    switch (form) {
      case Form::kNone:
        break;
      case Form::kEarlier:
        ledger = Some(earlier_, Uniform(1, std::min<int64_t>(savefile::kMaxOldFormCredited,
                                                             static_cast<int64_t>(earlier_.size()))));
        break;
      case Form::kCurrent:
        ledger = nearTheBound_
                     ? Some(current_, static_cast<int64_t>(savefile::kMaxCreditedPurchases) - Uniform(0, 400))
                     : Some(current_, Uniform(1, static_cast<int64_t>(current_.size())));
        break;
      case Form::kMixed: {
        ledger = Some(earlier_, Uniform(1, static_cast<int64_t>(earlier_.size())));
        const std::vector<P> more = Some(current_, Uniform(1, static_cast<int64_t>(current_.size())));
        ledger.insert(ledger.end(), more.begin(), more.end());
        std::shuffle(ledger.begin(), ledger.end(), random_);
        break;
      }
    }
    int64_t named = 0;
    for (const P& p : ledger) named += p.batteries;
    // Play, spending and earlier purchases: a part no purchase explains, below none too (batteries of
    // purchases spent); near the bound never below, so that no count meets the floor of none.
    const int64_t rest = Uniform(nearTheBound_ ? 0 : -named, 3000);
    s.batteries = static_cast<int32_t>(std::max<int64_t>(0, named + rest));
    said += std::string(Name(form)) + "(" + std::to_string(s.batteries) + ", " +
            std::to_string(ledger.size()) + " purchases) ";
    if (form != Form::kEarlier) {
      s.credited = ledger;
      return savefile::EncodeSettings(s);
    }
    // As an earlier version wrote it: a count byte and the keys alone.
    host::Bytes bytes = savefile::EncodeSettings(s);
    bytes.push_back(static_cast<uint8_t>(ledger.size()));
    for (const P& p : ledger) bytes.insert(bytes.end(), p.key.begin(), p.key.end());
    return bytes;
  }
  int64_t Uniform(int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random_);
  }

 private:
  std::vector<P> Some(const std::vector<P>& from, int64_t count) {
    std::vector<P> some;
    std::sample(from.begin(), from.end(), std::back_inserter(some), count, random_);
    std::shuffle(some.begin(), some.end(), random_);
    return some;
  }
  std::mt19937_64 random_;
  bool nearTheBound_;
  std::vector<P> earlier_;
  std::vector<P> current_;
};

// Merges `cases` random sets of copies (of 2 to 4 copies of every form; or, `nearTheBound`, 3 ledgers
// each near the file's bound, whose union does not fit it) in every order and grouping and expects one
// result; a copy merged with itself, and the result with each copy either way round, unchanged. Each
// case's seed is named in a failure. The merges made.
size_t MergeInEveryOrder(uint64_t firstSeed, int cases, bool nearTheBound) {
  size_t merges = 0;
  for (int n = 0; n < cases && !::testing::Test::HasFailure(); ++n) {
    const uint64_t seed = firstSeed + static_cast<uint64_t>(n);
    Copies random(seed, nearTheBound ? static_cast<size_t>(savefile::kMaxCreditedPurchases) + 600 : 24,
                  nearTheBound);
    const int count = nearTheBound ? 3 : static_cast<int>(random.Uniform(2, 4));
    std::vector<host::Bytes> copies;
    std::string said;
    for (int i = 0; i < count; ++i) copies.push_back(random.Make(random.AnyForm(), said));
    SCOPED_TRACE("seed " + std::to_string(seed) + " (case " + std::to_string(n) + " from seed " +
                 std::to_string(firstSeed) + "): " + said);
    EveryMerge every(copies);
    const std::vector<host::Bytes> results = every.All();
    merges += every.merges();
    const Owned one = OwnedOf(results.front());
    for (size_t r = 1; r < results.size(); ++r) {
      const Owned other = OwnedOf(results[r]);
      EXPECT_EQ(other, one) << "merge " << r << " of " << results.size() << " differs from the first";
      if (other != one) break;
    }
    for (size_t i = 0; i < copies.size(); ++i) {
      SCOPED_TRACE("copy " + std::to_string(i));
      EXPECT_EQ(OwnedOf(Join(copies[i], copies[i])), OwnedOf(copies[i])) << "merged with itself";
      EXPECT_EQ(OwnedOf(Join(results.front(), copies[i])), one) << "the result merged with a copy it holds";
      EXPECT_EQ(OwnedOf(Join(copies[i], results.front())), one) << "a copy merged with the result";
    }
    EXPECT_EQ(OwnedOf(Join(results.front(), results.back())), one);
  }
  return merges;
}

constexpr uint64_t kSeed = 0x5eed'74'2026ULL;

TEST(SettingsMerge, RandomCopiesOfEveryFormMergedInEveryOrderAndGroupingEndAsOne) {
  RecordProperty("merges", static_cast<int>(MergeInEveryOrder(kSeed, 3000, false)));
}

TEST(SettingsMerge, RandomLedgersPastTheBoundMergedInEveryOrderAndGroupingEndAsOne) {
  RecordProperty("merges", static_cast<int>(MergeInEveryOrder(kSeed + 500000, 4, true)));
}

// A newer copy made on top of an older one (purchases added, batteries spent or earned on the way)
// keeps its own count where it holds every purchase of the older; with one of them gone it is no
// descendant, and the two join as concurrent copies do.
TEST(SettingsMerge, ACopyMadeOnTopOfAnotherKeepsItsCountUnlessItLacksAPurchase) {
  for (int n = 0; n < 500 && !::testing::Test::HasFailure(); ++n) {
    const uint64_t seed = kSeed + 1000000 + static_cast<uint64_t>(n);
    SCOPED_TRACE("seed " + std::to_string(seed));
    Copies random(seed, 24, false);
    std::string said;
    const host::Bytes older = random.Make(random.AnyForm(), said);
    savefile::Settings o;
    std::string error;
    ASSERT_TRUE(savefile::DecodeSettings(older, o, error)) << error;
    // The newer: the older's purchases, some more of its own, a count of its own, and records of the
    // newer's (each at least the older's).
    savefile::Settings made = o;
    savefile::Settings extra;
    ASSERT_TRUE(savefile::DecodeSettings(random.Make(Copies::Form::kCurrent, said), extra, error)) << error;
    for (const P& p : extra.credited)
      if (!savefile::HoldsPurchase(made.credited, p.key)) made.credited.push_back(p);
    made.batteries = static_cast<int32_t>(random.Uniform(0, 5000));
    for (int mode = 0; mode < 4; ++mode)
      made.best[mode] = savefile::BetterRecord(o.best[mode], extra.best[mode]);
    const host::Bytes newer = savefile::EncodeSettings(made);
    const host::Bytes onTop = Join(newer, older, Lineage::kNewerDescends);
    EXPECT_EQ(OwnedOf(onTop), OwnedOf(newer)) << said;
    if (o.credited.empty()) continue;
    // One purchase of the older gone from the newer.
    savefile::Settings lacking = made;
    lacking.credited.erase(std::find_if(lacking.credited.begin(), lacking.credited.end(),
                                        [&](const P& p) { return p.key == o.credited.front().key; }));
    const host::Bytes apart = savefile::EncodeSettings(lacking);
    EXPECT_EQ(OwnedOf(Join(apart, older, Lineage::kNewerDescends)), OwnedOf(Join(apart, older))) << said;
  }
}

// Three copies the players met, in every order and grouping, each merge's left side the newer. Among
// them: A = 100 batteries with an earlier version's purchase K1, B = 120 with K2, D = 60 with a purchase
// of 50 (K3): every merge gives 170 (B's 120 unexplained and D's 50), where the larger count once stood
// and (A·D)·B gave 150. Devices of 500 (three earlier purchases), 450 (two, and a pack of 150) and 400
// (one, and a pack of 150): 800 each time, where the order A, B, C once gave 800 and C, B, A 600.
TEST(SettingsMerge, ThreeCopiesMergedInAnyOrderEndAsOne) {
  auto key = [](int n) {
    ExampleGame::PurchaseKey k{};
    k.fill(static_cast<uint8_t>(n));
    return k;
  };
  // An earlier version's copy: its count, then the keys alone.
  auto earlier = [&key](int32_t batteries, std::vector<int> keys) {
    savefile::Settings s;
    s.batteries = batteries;
    host::Bytes bytes = savefile::EncodeSettings(s);
    bytes.push_back(static_cast<uint8_t>(keys.size()));
    for (int n : keys) bytes.insert(bytes.end(), savefile::kPurchaseKeySize, static_cast<uint8_t>(n));
    return bytes;
  };
  auto ledger = [&key](int32_t batteries, std::vector<std::pair<int, int32_t>> purchases) {
    savefile::Settings s;
    s.batteries = batteries;
    for (const auto& [n, brought] : purchases) s.credited.push_back({key(n), brought});
    return savefile::EncodeSettings(s);
  };
  struct Row {
    const char* what;
    std::vector<host::Bytes> copies;
    int32_t batteries;
    size_t purchases;
  };
  const Row rows[] = {
      {"A = 100 {K1}, B = 120 {K2}, D = 60 {K3: 50}",
       {earlier(100, {1}), earlier(120, {2}), ledger(60, {{3, 50}})},
       170,
       3},
      {"500, 450 and 400 of earlier purchases and packs",
       {earlier(500, {1, 2, 3}), ledger(450, {{4, 0}, {5, 0}, {6, 150}}), ledger(400, {{7, 0}, {8, 150}})},
       800,
       8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EveryMerge every(row.copies);
    const std::vector<host::Bytes> results = every.All();
    ASSERT_EQ(results.size(), 12u) << "six orders, two groupings each";
    for (const host::Bytes& result : results) {
      const Owned owned = OwnedOf(result);
      EXPECT_EQ(owned.batteries, row.batteries) << owned;
      EXPECT_EQ(owned.ledger.size(), row.purchases) << owned;
    }
  }
}

}  // namespace
