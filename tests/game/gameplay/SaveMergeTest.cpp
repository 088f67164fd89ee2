// The merge of copies of the settings file is a join on what the player owns (the battery count, the
// ledger of purchases as a set, the best records): copies of every form (no ledger, an earlier version's
// tail of keys, this version's ledger, a mix that earlier merges made, ledgers near and past the file's
// bound) merged pairwise in every order and every grouping end as one, and a copy merged with itself, or
// with what already holds it, is unchanged. Where the newer was made on top of the older, its own count
// stands. A purchase one copy holds by its key alone and another with its batteries is counted once, in
// every order; where a copy without it meets the first before the second, the orders end with one ledger,
// counts between the largest copy's and one that counts each purchase once, and settle on one count as
// the results meet. Copies of the files that are the player's whole (the ad removal, the two-player
// records, the achievements) that differ only in bytes their readers ignore merge to the writer's bytes
// in either order, and random copies of the achievements of both forms join in every order and grouping
// (a copy holding a progress below 0 is refused). Random copies from a fixed seed (named in every
// failure), and the rows of copies the players met.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/gameplay/SaveCodec.h"
#include "game/gameplay/SaveMerge.h"
#include "tests/game/gameplay/LeWriter.h"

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

// The key of purchase n: 20 bytes of n.
ExampleGame::PurchaseKey KeyOf(int n) {
  ExampleGame::PurchaseKey k{};
  k.fill(static_cast<uint8_t>(n));
  return k;
}
// A copy of this version: its count, and its ledger of purchases by key number (0: held by its key alone,
// as merges of an earlier version's copies keep it).
host::Bytes Ledger(int32_t batteries, std::vector<std::pair<int, int32_t>> purchases) {
  savefile::Settings s;
  s.batteries = batteries;
  for (const auto& [n, brought] : purchases) s.credited.push_back({KeyOf(n), brought});
  return savefile::EncodeSettings(s);
}
// An earlier version's copy: its count, then the keys alone.
host::Bytes Earlier(int32_t batteries, std::vector<int> keys) {
  savefile::Settings s;
  s.batteries = batteries;
  host::Bytes bytes = savefile::EncodeSettings(s);
  bytes.push_back(static_cast<uint8_t>(keys.size()));
  for (int n : keys) bytes.insert(bytes.end(), savefile::kPurchaseKeySize, static_cast<uint8_t>(n));
  return bytes;
}

// The concurrent merge, `newer` the newer.
host::Bytes Join(const host::Bytes& newer, const host::Bytes& older, Lineage lineage = Lineage::kConcurrent) {
  host::Bytes merged;
  std::string why;
  EXPECT_EQ(savefile::MergeSettings(newer, older, lineage, merged, why), savefile::Merge::kMerged) << why;
  return merged;
}

// Every result of merging `copies` pairwise in every order and grouping (each merge's left side the
// newer), each sub-merge made once; by `join` (the settings' concurrent merge unless given).
class EveryMerge {
 public:
  using JoinOf = std::function<host::Bytes(const host::Bytes& newer, const host::Bytes& older)>;
  explicit EveryMerge(
      const std::vector<host::Bytes>& copies,
      JoinOf join = [](const host::Bytes& newer, const host::Bytes& older) { return Join(newer, older); })
      : copies_(copies), join_(std::move(join)) {}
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
            out.push_back(join_(l, r));
            ++merges_;
          }
        }
      }
    }
    return made_[name] = std::move(out);
  }
  const std::vector<host::Bytes>& copies_;
  JoinOf join_;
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

// A purchase held by its key alone in one copy (its batteries inside that copy's count) and with its
// batteries in the other is counted once, whichever copy is the newer: a save of 410 naming K with 400
// met by a copy of 410 holding K by its key gives 410, where 810 once stood; a pack of 150 held in each
// form by two copies of 160 gives 160, not 310. The merged ledger names the batteries, and merging the
// result with either copy again changes nothing.
TEST(SettingsMerge, APurchaseHeldInEitherFormIsCountedOnce) {
  struct Row {
    const char* what;
    host::Bytes a;
    host::Bytes b;
    int32_t batteries;
    std::map<ExampleGame::PurchaseKey, int32_t> ledger;
  };
  const Row rows[] = {
      {"410 naming K with 400, 410 holding K by its key",
       Ledger(410, {{1, 400}}),
       Earlier(410, {1}),
       410,
       {{KeyOf(1), 400}}},
      {"a pack of 150 in each form, 160 each",
       Ledger(160, {{1, 150}}),
       Ledger(160, {{1, 0}}),
       160,
       {{KeyOf(1), 150}}},
      {"the copy holding its key alone played on",
       Ledger(410, {{1, 400}}),
       Earlier(500, {1}),
       500,
       {{KeyOf(1), 400}}},
      {"the copy naming its batteries played on",
       Ledger(600, {{1, 400}}),
       Earlier(410, {1}),
       600,
       {{KeyOf(1), 400}}},
      {"its batteries spent where its key alone is held",
       Ledger(410, {{1, 400}}),
       Earlier(50, {1}),
       410,
       {{KeyOf(1), 400}}},
      // K1 (150) in both, K2 only by its key, K3 (100) only named: 500 - 150 = 350 that no purchase
      // explains, and the ledger's 250.
      {"purchases of each's own besides",
       Ledger(460, {{1, 150}, {3, 100}}),
       Earlier(500, {1, 2}),
       600,
       {{KeyOf(1), 150}, {KeyOf(2), 0}, {KeyOf(3), 100}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const bool aNewer : {true, false}) {
      SCOPED_TRACE(aNewer ? "the first the newer" : "the second the newer");
      const host::Bytes& newer = aNewer ? row.a : row.b;
      const host::Bytes& older = aNewer ? row.b : row.a;
      host::Bytes merged;
      std::string why;
      ASSERT_EQ(savefile::MergeCopies("save59.rms", newer, older, Lineage::kConcurrent, merged, why),
                savefile::Merge::kMerged)
          << why;
      const Owned owned = OwnedOf(merged);
      EXPECT_EQ(owned.batteries, row.batteries) << owned;
      EXPECT_EQ(owned.ledger, row.ledger) << owned;
      for (const host::Bytes* side : {&newer, &older}) {
        EXPECT_EQ(Join(merged, *side), merged) << "merged again with a copy it holds";
        EXPECT_EQ(OwnedOf(Join(*side, merged)), owned) << "a copy merged with the result";
      }
    }
  }
}

// Random sets of copies whose purchases are held in either form. Each purchase of a pool brings its
// batteries; a copy holds it by its key alone (an earlier version's file, or its ledger's 0) or with its
// batteries, and in some sets a copy names other batteries for it than another does. Its count holds the
// batteries of every purchase it holds, what it played, earned or spent besides. In half of the sets some
// purchases are held by every copy, in either form, and each other purchase in one form: sets on which
// the join is associative (SaveMerge.h). Every set ends, in every order and grouping, with one ledger (each
// purchase once, with the most batteries any copy names for it), a count no smaller than any copy's, and
// no purchase counted twice: no more than the largest count a copy leaves unexplained by its purchases
// (each held by its key alone taken at the fewest batteries named for it) with the ledger's batteries.
// Where the join is associative every order and grouping gives one result, which counts each purchase at
// the ledger's batteries, and which a copy merged either way round leaves as it is; elsewhere the results
// merged together settle on one copy that every copy and result leaves as it is, whose count is the
// largest of them. The sets of both kinds are counted.
class EitherForm {
 public:
  explicit EitherForm(uint64_t seed) : random_(seed) {
    for (int i = 0; i < 10; ++i) {
      ExampleGame::PurchaseKey key{};
      for (uint8_t& b : key) b = static_cast<uint8_t>(random_());
      pool_.push_back({key, static_cast<int32_t>(Uniform(1, 300))});
    }
  }
  std::vector<host::Bytes> Make(int count, bool tidy, std::string& said) {
    std::vector<size_t> order(pool_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::shuffle(order.begin(), order.end(), random_);
    const size_t shared = tidy ? static_cast<size_t>(Uniform(1, 3)) : 0;
    std::vector<bool> byKeyAlone(pool_.size());
    for (size_t i = 0; i < pool_.size(); ++i) byKeyAlone[i] = Uniform(0, 2) == 0;
    std::vector<host::Bytes> copies;
    for (int c = 0; c < count; ++c) {
      const bool earlierFile = Uniform(0, 3) == 0;
      std::vector<P> ledger;
      int64_t brought = 0;  // the batteries of the purchases the copy holds
      for (size_t n = 0; n < order.size(); ++n) {
        const size_t i = order[n];
        const P& p = pool_[i];
        int32_t value = 0;
        if (n < shared) {
          value = earlierFile || Uniform(0, 1) == 0 ? 0 : p.batteries;
        } else {
          if (Uniform(0, 1) == 0) continue;
          if (tidy) {
            if (earlierFile && !byKeyAlone[i]) continue;
            value = byKeyAlone[i] ? 0 : p.batteries;
          } else if (!earlierFile) {
            const int64_t form = Uniform(0, 5);
            value = form < 2 ? 0 : form < 5 ? p.batteries : static_cast<int32_t>(Uniform(1, 300));
          }
        }
        if (earlierFile && ledger.size() == static_cast<size_t>(savefile::kMaxOldFormCredited)) break;
        ledger.push_back({p.key, value});
        brought += value > 0 ? value : p.batteries;
      }
      std::shuffle(ledger.begin(), ledger.end(), random_);
      savefile::Settings s;
      s.language = static_cast<int32_t>(Uniform(0, 4));
      for (int mode = 0; mode < 4; ++mode) {
        s.best[mode].bestScore = static_cast<int32_t>(Uniform(0, 5000));
        s.best[mode].bestTime = static_cast<float>(Uniform(0, 100000)) / 100.0f;
        s.best[mode].lowerTimeIsBetter = mode == 1 || mode == 2;
      }
      s.batteries = static_cast<int32_t>(std::max<int64_t>(0, brought + Uniform(-brought, 3000)));
      said += std::string(earlierFile ? "earlier" : "ledger") + "(" + std::to_string(s.batteries) + ":";
      for (const P& p : ledger) said += " " + KeyStart(p.key) + "=" + std::to_string(p.batteries);
      said += ") ";
      if (!earlierFile || ledger.empty()) {
        s.credited = ledger;
        copies.push_back(savefile::EncodeSettings(s));
        continue;
      }
      host::Bytes bytes = savefile::EncodeSettings(s);
      bytes.push_back(static_cast<uint8_t>(ledger.size()));
      for (const P& p : ledger) bytes.insert(bytes.end(), p.key.begin(), p.key.end());
      copies.push_back(bytes);
    }
    return copies;
  }
  int64_t Uniform(int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random_);
  }

 private:
  std::mt19937_64 random_;
  std::vector<P> pool_;
};

// What a set of copies must end with, worked out from the copies alone.
struct Expected {
  std::map<ExampleGame::PurchaseKey, int32_t> ledger;  // each purchase at the most batteries named for it
  int64_t largest = 0;                                 // the largest copy's count
  int64_t atMost = 0;                                  // no purchase counted twice
  int64_t counted = 0;                                 // each purchase at the ledger's batteries
  bool associative = true;  // each purchase held in both forms is held by every copy, at one value
  bool oneValue = true;     // no two copies name other batteries for one purchase
};

Expected ExpectedOf(const std::vector<host::Bytes>& copies) {
  std::vector<Owned> owned;
  for (const host::Bytes& c : copies) owned.push_back(OwnedOf(c));
  std::map<ExampleGame::PurchaseKey, std::set<int32_t>> named;
  std::map<ExampleGame::PurchaseKey, size_t> holders;
  std::set<ExampleGame::PurchaseKey> byKeyAlone;
  for (const Owned& o : owned) {
    for (const auto& [key, batteries] : o.ledger) {
      ++holders[key];
      named[key];
      if (batteries > 0) {
        named[key].insert(batteries);
      } else {
        byKeyAlone.insert(key);
      }
    }
  }
  Expected e;
  int64_t inLedger = 0;
  for (const auto& [key, values] : named) {
    e.ledger[key] = values.empty() ? 0 : *values.rbegin();
    inLedger += e.ledger[key];
    e.oneValue = e.oneValue && values.size() <= 1;
    if (byKeyAlone.count(key) != 0 && !values.empty())
      e.associative = e.associative && holders[key] == copies.size() && values.size() == 1;
  }
  int64_t restMost = INT64_MIN;
  int64_t restAtMost = INT64_MIN;
  for (const Owned& o : owned) {
    int64_t atLedger = o.batteries;
    int64_t atFewest = o.batteries;
    for (const auto& [key, batteries] : o.ledger) {
      const std::set<int32_t>& values = named[key];
      atLedger -= batteries > 0 ? batteries : e.ledger[key];
      atFewest -= batteries > 0 ? batteries : values.empty() ? 0 : *values.begin();
    }
    restMost = std::max(restMost, atLedger);
    restAtMost = std::max(restAtMost, atFewest);
    e.largest = std::max<int64_t>(e.largest, o.batteries);
  }
  e.counted = restMost + inLedger;
  e.atMost = restAtMost + inLedger;
  return e;
}

TEST(SettingsMerge, RandomCopiesHoldingPurchasesInEitherFormCountEachOnceInEveryOrderAndGrouping) {
  int associative = 0;
  int settled = 0;
  for (int n = 0; n < 2000 && !::testing::Test::HasFailure(); ++n) {
    const uint64_t seed = kSeed + 2000000 + static_cast<uint64_t>(n);
    EitherForm random(seed);
    const int count = static_cast<int>(random.Uniform(2, 4));
    std::string said;
    const std::vector<host::Bytes> copies = random.Make(count, n % 2 == 0, said);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (case " + std::to_string(n) + "): " + said);
    const Expected expected = ExpectedOf(copies);
    EveryMerge every(copies);
    const std::vector<host::Bytes> results = every.All();
    std::vector<Owned> owned;
    for (const host::Bytes& r : results) {
      owned.push_back(OwnedOf(r));
      const Owned& o = owned.back();
      ASSERT_EQ(o.ledger, expected.ledger) << o;
      ASSERT_GE(o.batteries, expected.largest) << o;
      ASSERT_LE(o.batteries, expected.atMost) << "a purchase counted twice: " << o;
    }
    for (const host::Bytes& c : copies) ASSERT_EQ(OwnedOf(Join(c, c)), OwnedOf(c)) << "merged with itself";
    if (expected.associative) {
      ++associative;
      for (size_t r = 0; r < owned.size(); ++r)
        ASSERT_EQ(owned[r], owned.front())
            << "merge " << r << " of " << owned.size() << " differs from the first";
      ASSERT_EQ(owned.front().batteries, expected.counted) << owned.front();
      for (const host::Bytes& c : copies) {
        ASSERT_EQ(OwnedOf(Join(results.front(), c)), owned.front())
            << "the result merged with a copy it holds";
        ASSERT_EQ(OwnedOf(Join(c, results.front())), owned.front()) << "a copy merged with the result";
      }
      continue;
    }
    ++settled;
    host::Bytes one = results.front();
    for (const host::Bytes& r : results) one = Join(one, r);
    const Owned settledOn = OwnedOf(one);
    int32_t largest = 0;
    for (const Owned& o : owned) largest = std::max(largest, o.batteries);
    ASSERT_EQ(settledOn.batteries, largest) << settledOn;
    if (expected.oneValue) {
      ASSERT_EQ(settledOn.batteries, expected.counted) << settledOn;
    }
    for (const std::vector<host::Bytes>* all : {&copies, &results}) {
      for (const host::Bytes& x : *all) {
        ASSERT_EQ(OwnedOf(Join(one, x)), settledOn) << "the settled copy merged with a copy or result";
        ASSERT_EQ(OwnedOf(Join(x, one)), settledOn) << "a copy or result merged with the settled copy";
      }
    }
  }
  RecordProperty("associative", associative);
  RecordProperty("settled", settled);
  EXPECT_GE(associative, 800) << "too few sets on which the join is associative";
  EXPECT_GE(settled, 300) << "too few sets on which it cannot be";
}

// The set no rule on these files can merge as one whatever the order (SaveMerge.h): X = 410 without
// purchase K, A = 410 holding K by its key alone, B = 410 naming K with 400. Merged with B first, X's 410
// stands beside K's 400; merged with A first, K's batteries may be in X's count as far as the file can
// tell, and the 400 B names are taken from it. Every order keeps K once with its 400 and at least 410,
// none counts K twice (above 810), and the results settle on 810 when they meet.
TEST(SettingsMerge, ACopyWithoutAPurchaseMetBeforeItsTwoFormsSettlesOnTheLargerCount) {
  const std::vector<host::Bytes> copies = {Ledger(410, {}), Earlier(410, {1}), Ledger(410, {{1, 400}})};
  EveryMerge every(copies);
  const std::vector<host::Bytes> results = every.All();
  std::set<int32_t> counts;
  host::Bytes one = results.front();
  for (const host::Bytes& r : results) {
    const Owned owned = OwnedOf(r);
    EXPECT_EQ(owned.ledger, (std::map<ExampleGame::PurchaseKey, int32_t>{{KeyOf(1), 400}})) << owned;
    counts.insert(owned.batteries);
    one = Join(one, r);
  }
  EXPECT_EQ(counts, (std::set<int32_t>{410, 810}));
  EXPECT_EQ(OwnedOf(one).batteries, 810);
  for (const host::Bytes& r : results) EXPECT_EQ(OwnedOf(Join(r, copies[0])).batteries, 810);
}

// Copies of the files that are the player's whole which differ only in bytes their readers ignore (a
// byte after the ad removal's, the padding of a record, an earned flag other than 1, an earlier
// version's 30 achievements) merge to what the writer writes, in either order and either lineage; that
// copy merged again with either, and a copy merged with itself, stays as it is. Among them the save
// files' fuzz target's two copies of the ad removal, "02" and "02 00" (its inputs 09 04 56 02 02 00 and
// 09 04 55 02 02 00), which once merged to the older copy in each order.
TEST(SaveFileMerges, CopiesThatDifferOnlyInBytesTheirReadersIgnoreMergeToTheWritersBytes) {
  savefile::Record records[5];
  records[ExampleGame::MODE_RACE].bestScore = 5;
  records[ExampleGame::MODE_RACE].bestTime = 12.5f;
  records[ExampleGame::MODE_BATTLE].bestScore = 2;
  const host::Bytes versus = savefile::EncodeVersus(records);
  host::Bytes versusPadded = versus;
  versusPadded[9] = 0xAB;  // the padding after the first record's flag
  host::Bytes versusNegativeZero = versus;
  versusNegativeZero[12 + 7] = 0x80;  // the second record's time of 0 as -0
  savefile::Achievement earned[savefile::kAchievementRecords];
  earned[3] = {true, 40};
  earned[12] = {false, 7};
  const host::Bytes achievements = savefile::EncodeAchievements(earned);
  host::Bytes achievementsPadded = achievements;
  achievementsPadded[4 + 8 * 3 + 2] = 0x11;
  host::Bytes achievementsTwo = achievements;
  achievementsTwo[4 + 8 * 3] = 2;
  host::Bytes achievementsAfter = achievements;
  achievementsAfter.push_back(0);
  host::Bytes achievementsThirty(achievements.begin(), achievements.begin() + 4 + 8 * 30);
  achievementsThirty[0] = 30;
  const char* const kAdRemoval = savefile::kPurchaseFile;
  struct Row {
    const char* what;
    const char* file;
    host::Bytes a;
    host::Bytes b;
    host::Bytes written;
  };
  const Row rows[] = {
      {"the ad removal paid, a byte after one", kAdRemoval, {2}, {2, 0}, {2}},
      {"the ad removal paid, a byte after each", kAdRemoval, {2, 0}, {2, 1}, {2}},
      {"the ad removal not paid, a byte after one", kAdRemoval, {1, 0}, {1}, {1}},
      {"paid on one side, bytes after both", kAdRemoval, {1, 0}, {2, 5}, {2}},
      {"two-player records, padding", savefile::kVersusFile, versus, versusPadded, versus},
      {"two-player records, a time of -0", savefile::kVersusFile, versusNegativeZero, versus, versus},
      {"achievements, padding", savefile::kAchievementsFile, achievementsPadded, achievements, achievements},
      {"achievements, an earned flag of 2", savefile::kAchievementsFile, achievementsTwo, achievements,
       achievements},
      {"achievements, a byte after them", savefile::kAchievementsFile, achievements, achievementsAfter,
       achievements},
      {"achievements, an earlier version's 30", savefile::kAchievementsFile, achievementsThirty, achievements,
       achievements},
  };
  auto merge = [](const char* file, const host::Bytes& newer, const host::Bytes& older, Lineage lineage) {
    host::Bytes merged;
    std::string why;
    EXPECT_EQ(savefile::MergeCopies(file, newer, older, lineage, merged, why), savefile::Merge::kMerged)
        << why;
    return merged;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const Lineage lineage : {Lineage::kConcurrent, Lineage::kNewerDescends}) {
      EXPECT_EQ(merge(row.file, row.a, row.b, lineage), row.written);
      EXPECT_EQ(merge(row.file, row.b, row.a, lineage), row.written);
      for (const host::Bytes* side : {&row.a, &row.b, &row.written}) {
        EXPECT_EQ(merge(row.file, row.written, *side, lineage), row.written);
        EXPECT_EQ(merge(row.file, *side, *side, lineage), *side);
      }
    }
  }
}

// Random copies of the achievements, of this version's 51 records and an earlier version's 30, with
// progress from 0 to the largest an int32 holds and, in some, below 0 (no counter of the game goes
// there): a copy the reader refuses is refused by the merge too, whichever side it is on, and the copies
// it takes merge in every order and grouping to the same bytes, which merging again with any of them, or
// a copy with itself, leaves as they are. Among them the two earlier copies met first, whose merge once
// stood at 0 for the records they lack and so beat a third copy's -5 there, where the other groupings
// kept -5. Each case's seed is named in a failure.
TEST(SaveFileMerges, RandomAchievementCopiesOfBothFormsMergedInEveryOrderAndGroupingEndAsOne) {
  constexpr int32_t kProgress[] = {0, 1, 7, 15, 1000, 12000, INT32_MAX};
  constexpr int32_t kBelowZero[] = {-5, -1, INT32_MIN};
  auto merge = [](const host::Bytes& newer, const host::Bytes& older, std::string* why = nullptr) {
    host::Bytes merged;
    std::string said;
    const savefile::Merge m =
        savefile::MergeCopies(savefile::kAchievementsFile, newer, older, Lineage::kConcurrent, merged, said);
    if (why != nullptr) *why = said;
    return m == savefile::Merge::kMerged ? merged : host::Bytes{};
  };
  auto join = [&merge](const host::Bytes& newer, const host::Bytes& older) {
    std::string why;
    host::Bytes merged = merge(newer, older, &why);
    EXPECT_FALSE(merged.empty()) << "two copies the reader takes did not merge: " << why;
    return merged;
  };
  int refusedSeen = 0;
  int earlierSeen = 0;
  for (int n = 0; n < 1500 && !::testing::Test::HasFailure(); ++n) {
    const uint64_t seed = kSeed + 2000000 + static_cast<uint64_t>(n);
    std::mt19937_64 random(seed);
    auto uniform = [&random](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    const int count = uniform(2, 4);
    std::vector<host::Bytes> copies;
    std::vector<bool> belowZero;
    std::string said;
    for (int c = 0; c < count; ++c) {
      // The earlier form often, so that two of them meet first in some orders.
      const int records = uniform(0, 2) == 0 ? savefile::kAchievementRecords : 30;
      // A fifth of the copies hold one progress below 0.
      const bool below = uniform(0, 4) == 0;
      const int belowAt = below ? uniform(0, records - 1) : -1;
      gametest::LeWriter w;
      w.i32(records);
      for (int i = 0; i < records; ++i) {
        const int32_t progress = i == belowAt ? kBelowZero[uniform(0, 2)] : kProgress[uniform(0, 6)];
        // Padding as an earlier writer may have left it; an earned flag of 2 reads as earned.
        const int earned = uniform(0, 3);
        w.u8(earned == 3   ? 2
             : earned == 2 ? 1
                           : 0)
            .u8(0)
            .u8(uniform(0, 7) == 0 ? 0x5A : 0)
            .u8(0)
            .i32(progress);
      }
      said += std::to_string(records) + (below ? " (below 0) " : " ");
      copies.push_back(w.bytes);
      belowZero.push_back(below);
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + " (case " + std::to_string(n) + "): " + said);
    std::vector<host::Bytes> taken;
    for (size_t c = 0; c < copies.size(); ++c) {
      savefile::Achievement read[savefile::kAchievementRecords];
      int filled = 0;
      std::string error;
      const bool accepted = savefile::DecodeAchievements(copies[c], read, filled, error);
      EXPECT_EQ(accepted, !belowZero[c]) << "copy " << c << ": " << error;
      if (accepted) {
        taken.push_back(copies[c]);
        earlierSeen += filled == 30 ? 1 : 0;
        continue;
      }
      ++refusedSeen;
      for (const host::Bytes& other : copies) {
        EXPECT_TRUE(merge(copies[c], other).empty()) << "copy " << c << " merged as the newer";
        EXPECT_TRUE(merge(other, copies[c]).empty()) << "copy " << c << " merged as the older";
      }
    }
    if (taken.size() < 2) continue;
    EveryMerge every(taken, join);
    const std::vector<host::Bytes> results = every.All();
    for (size_t r = 1; r < results.size(); ++r) {
      EXPECT_EQ(results[r], results.front())
          << "merge " << r << " of " << results.size() << " differs from the first";
      if (results[r] != results.front()) break;
    }
    for (size_t c = 0; c < taken.size(); ++c) {
      EXPECT_EQ(join(taken[c], taken[c]), taken[c]) << "copy " << c << " merged with itself";
      EXPECT_EQ(join(results.front(), taken[c]), results.front()) << "the result merged with copy " << c;
      EXPECT_EQ(join(taken[c], results.front()), results.front())
          << "copy " << c << " merged with the result";
    }
  }
  EXPECT_GT(refusedSeen, 100) << "copies below 0 drawn";
  EXPECT_GT(earlierSeen, 1000) << "earlier copies drawn";
}

}  // namespace
